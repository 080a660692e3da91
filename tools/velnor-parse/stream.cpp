#include "stream.hpp"

#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace velnor::tool {

namespace {

// A chunk is handed on at 64 names or 256 KiB of them: small enough that
// records leave soon and the workers share the load, large enough that the
// hand-over costs nothing per name.
constexpr std::size_t kChunkNames = 64;
constexpr std::size_t kChunkBytes = std::size_t{256} << 10;
// Buffers that grew past this for one huge name are given back.
constexpr std::size_t kKeepCapacity = std::size_t{4} << 20;

// Ends the process at once: other threads may be blocked on input that
// never ends, and nothing they hold needs more than the process's end. It
// allocates nothing, so that it also serves when memory is exhausted.
[[noreturn]] void die(std::string_view message, std::string_view detail = {}) {
  std::string_view const prefix = "velnor-parse: ";
  iovec parts[] = {{const_cast<char*>(prefix.data()), prefix.size()},
                   {const_cast<char*>(message.data()), message.size()},
                   {const_cast<char*>(detail.data()), detail.size()},
                   {const_cast<char*>("\n"), 1}};
  [[maybe_unused]] auto const ignored = ::writev(2, parts, 4);
  std::_Exit(1);
}

constexpr std::string_view kOutOfMemory = "out of memory";

// One line on standard error in one write, so that lines from several
// threads never mix.
void warn(std::string const& line) {
  [[maybe_unused]] auto const ignored = ::write(2, line.data(), line.size());
}

bool writeAll(int fd, std::string_view data, int& error) {
  while (!data.empty()) {
    ssize_t const n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      return false;
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void addLine(Chunk& chunk, char const* data, std::size_t size) {
  if (size > 0 && data[size - 1] == '\r') --size;
  chunk.add(data, size);
}

class Stream {
 public:
  Stream(NameSource& source, Parser& first, Formatter const& formatter,
         StreamSettings const& settings)
      : source_(source),
        first_(first),
        formatter_(formatter),
        settings_(settings),
        capacity_(4 * static_cast<std::size_t>(std::max(settings.workers, 1)) + 2) {}

  int run();

 private:
  void readLoop() noexcept;
  void readNames();
  void workLoop(int worker) noexcept;
  void parseChunks(Parser& parser);
  void writeLoop() noexcept;
  void writeRecords();
  Chunk* takeFree();
  void giveBack(Chunk* chunk);
  void fail(std::string_view message) noexcept;
  void write(std::string_view data);
  void reportInternalError(std::uint64_t position, std::string const& reason);

  NameSource& source_;
  Parser& first_;
  Formatter const& formatter_;
  StreamSettings const& settings_;
  std::size_t const capacity_;

  std::mutex mutex_;
  std::condition_variable freeReady_, workReady_, doneReady_;
  std::vector<std::unique_ptr<Chunk>> storage_;
  std::vector<Chunk*> free_;
  std::deque<Chunk*> work_;
  bool workClosed_ = false;
  std::map<std::uint64_t, Chunk*> done_;
  std::uint64_t dispatched_ = 0;
  bool readerDone_ = false;
  std::string readError_;
  bool failed_ = false;
  // The first failure's message; fixed storage, so that recording it needs
  // no memory.
  char failure_[512] = {};
  std::atomic<std::uint64_t> internalErrors_{0};

  // Touched by the reader thread only until it is joined.
  std::vector<std::thread> workers_;
};

Chunk* Stream::takeFree() {
  std::unique_lock lock(mutex_);
  freeReady_.wait(lock, [&] { return !free_.empty() || storage_.size() < capacity_; });
  if (!free_.empty()) {
    Chunk* c = free_.back();
    free_.pop_back();
    return c;
  }
  storage_.push_back(std::make_unique<Chunk>());
  return storage_.back().get();
}

void Stream::giveBack(Chunk* chunk) {
  if (chunk->out.capacity() > kKeepCapacity) std::string().swap(chunk->out);
  {
    std::lock_guard lock(mutex_);
    free_.push_back(chunk);
  }
  freeReady_.notify_one();
}

void Stream::fail(std::string_view message) noexcept {
  {
    std::lock_guard lock(mutex_);
    if (!failed_) {
      std::size_t const n = std::min(message.size(), sizeof failure_ - 1);
      std::memcpy(failure_, message.data(), n);
      failure_[n] = '\0';
    }
    failed_ = true;
  }
  doneReady_.notify_all();
}

// The record is written as ever (the fallback record); standard error names
// it by its line, as it names an over-long line.
void Stream::reportInternalError(std::uint64_t position, std::string const& reason) {
  internalErrors_.fetch_add(1, std::memory_order_relaxed);
  warn("velnor-parse: line " + std::to_string(position + 1) + " of " + source_.label() + ": " +
       reason + "; its record is the fallback record\n");
}

void Stream::readLoop() noexcept {
  try {
    readNames();
  } catch (std::bad_alloc const&) {
    fail(kOutOfMemory);
  } catch (std::exception const& e) {
    fail(e.what());
  }
}

void Stream::readNames() {
  std::uint64_t namesRead = 0;
  for (;;) {
    Chunk* c = takeFree();
    c->count = 0;
    c->bytes = 0;
    c->first = namesRead;
    NameSource::Status const status = source_.fill(*c);
    namesRead += c->count;
    if (c->count > 0) {
      bool startWorker = false;
      {
        std::lock_guard lock(mutex_);
        c->sequence = dispatched_++;
        work_.push_back(c);
        // One more worker for each of the first chunks: never more workers
        // than chunks, so never more than names.
        std::size_t const running = workers_.size() + 1;  // the calling thread is worker 0
        startWorker =
            running < static_cast<std::size_t>(settings_.workers) && running < dispatched_;
      }
      workReady_.notify_one();
      if (startWorker) {
        try {
          int const k = static_cast<int>(workers_.size()) + 1;
          workers_.emplace_back([this, k] { workLoop(k); });
        } catch (std::system_error const&) {
          // The workers already running carry on with fewer hands.
        } catch (std::bad_alloc const&) {
          // The same: the thread list could not grow.
        }
      }
    } else {
      giveBack(c);
    }
    if (status != NameSource::Status::More) {
      {
        std::lock_guard lock(mutex_);
        readerDone_ = true;
        workClosed_ = true;  // no chunk follows: workers end once the queue is empty
        if (status == NameSource::Status::Failed) readError_ = source_.error();
      }
      workReady_.notify_all();
      doneReady_.notify_all();
      return;
    }
  }
}

void Stream::workLoop(int worker) noexcept {
  try {
    if (worker == 0) {
      parseChunks(first_);
    } else {
      Parser own(settings_.modelDirectory, first_);
      parseChunks(own);
    }
  } catch (std::bad_alloc const&) {
    fail(kOutOfMemory);
  } catch (std::exception const& e) {
    fail(e.what());
  }
}

void Stream::parseChunks(Parser& parser) {
  // Each record is formatted right after its parse, while it is in cache,
  // and its result is gone before the next parse: measured against parsing
  // a chunk's names first and formatting them after (the writer then warm),
  // this order costs less now that the writer's own cost is small.
  for (;;) {
    Chunk* c = nullptr;
    {
      std::unique_lock lock(mutex_);
      workReady_.wait(lock, [&] { return !work_.empty() || workClosed_; });
      if (work_.empty()) return;
      c = work_.front();
      work_.pop_front();
    }
    c->out.clear();
    for (std::size_t i = 0; i < c->count; ++i) {
      std::uint64_t const index = c->first + i;
      if (c->overLong[i] > 0) {
        formatter_.appendOverLong(c->out, c->names[i], c->overLong[i], settings_.maxLineBytes,
                                  index);
        warn("velnor-parse: line " + std::to_string(index + 1) + " of " + source_.label() + ": " +
             std::to_string(c->overLong[i]) + " bytes, longer than --max-line-bytes " +
             std::to_string(settings_.maxLineBytes) + "; written as an error record\n");
        continue;
      }
      ParseResult const result = parser.parse(c->names[i]);
      if (fellBackAfterInternalError(result.info)) {
        reportInternalError(index, result.info.fallbackReason);
      }
      formatter_.appendRecord(c->out, result, index);
    }
    {
      std::lock_guard lock(mutex_);
      done_[c->sequence] = c;
    }
    doneReady_.notify_all();
  }
}

void Stream::write(std::string_view data) {
  int error = 0;
  if (!writeAll(settings_.outputFd, data, error)) {
    die(std::string("cannot write the output: ") + std::strerror(error));
  }
}

void Stream::writeLoop() noexcept {
  try {
    writeRecords();
  } catch (std::bad_alloc const&) {
    die(kOutOfMemory);
  } catch (std::exception const& e) {
    die(e.what());
  }
}

void Stream::writeRecords() {
  bool const table = formatter_.options().format == Format::Table;
  std::string rows;  // the table is laid out once every row is known
  std::uint64_t next = 0;
  std::uint64_t names = 0;
  using Clock = std::chrono::steady_clock;
  auto const start = Clock::now();
  auto lastReport = start;
  auto report = [&](Clock::time_point now) {
    double const seconds = std::chrono::duration<double>(now - start).count();
    char line[128];
    int const n = std::snprintf(line, sizeof line, "\rparsed %llu names, %.0f names/s ",
                                static_cast<unsigned long long>(names),
                                seconds > 0 ? static_cast<double>(names) / seconds : 0.0);
    if (n > 0) {
      [[maybe_unused]] auto const ignored =
          ::write(2, line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    }
  };
  for (;;) {
    Chunk* c = nullptr;
    {
      std::unique_lock lock(mutex_);
      doneReady_.wait(lock, [&] {
        return failed_ || done_.contains(next) || (readerDone_ && next == dispatched_);
      });
      if (failed_) die(failure_);  // ends the process; the lock goes with it
      auto const it = done_.find(next);
      if (it == done_.end()) break;
      c = it->second;
      done_.erase(it);
    }
    if (table) {
      rows += c->out;
    } else {
      write(c->out);
    }
    names += c->count;
    ++next;
    giveBack(c);
    if (settings_.progress) {
      auto const now = Clock::now();
      if (now - lastReport >= std::chrono::milliseconds(250)) {
        lastReport = now;
        report(now);
      }
    }
  }
  if (settings_.progress) {
    report(Clock::now());  // the final count stays on the terminal, also after a short run
    warn("\n");
  }
  if (table) write(formatter_.table(rows));
  write(formatter_.footer(names));
}

int Stream::run() {
  write(formatter_.header());
  std::thread reader, writer;
  try {
    reader = std::thread([this] { readLoop(); });
    writer = std::thread([this] { writeLoop(); });
  } catch (std::system_error const& e) {
    // The reader may be blocked on its input already: the process ends here.
    die("cannot start a thread: ", e.what());
  }
  // The calling thread is the first worker: with one worker the names are
  // parsed on the thread that loaded the models, as an in-process caller
  // parses them (memory a parse allocates on other threads comes from
  // glibc's per-thread arenas, measurably slower for the network's scratch).
  workLoop(0);
  reader.join();  // it has closed the work queue; no worker is started after it ends
  for (auto& w : workers_) w.join();
  writer.join();
  if (!readError_.empty()) {
    std::fprintf(stderr, "velnor-parse: %s\n", readError_.c_str());
    return 1;
  }
  if (std::uint64_t const errors = internalErrors_.load(); errors > 0) {
    std::fprintf(stderr, "velnor-parse: %llu %s met an internal error and got the fallback record\n",
                 static_cast<unsigned long long>(errors), errors == 1 ? "name" : "names");
    return kInternalErrorStatus;
  }
  return 0;
}

}  // namespace

void Chunk::add(char const* data, std::size_t size) {
  if (count < names.size()) {
    std::string& s = names[count];
    if (s.capacity() > kKeepCapacity && size < kKeepCapacity) {
      s = std::string(data, size);
    } else {
      s.assign(data, size);
    }
  } else {
    names.emplace_back(data, size);
    overLong.push_back(0);
  }
  overLong[count] = 0;
  ++count;
  bytes += size;
}

void Chunk::addOverLong(char const* prefix, std::size_t size, std::uint64_t lineBytes) {
  add(prefix, size);
  overLong[count - 1] = lineBytes;
}

bool Chunk::full() const {
  return count >= kChunkNames || bytes >= kChunkBytes;
}

LineSource::LineSource(int fd, std::string label, std::size_t maxLineBytes)
    : fd_(fd), label_(std::move(label)), maxLineBytes_(maxLineBytes), buffer_(1 << 16) {
  struct stat st {};
  if (::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode)) {
    regular_ = true;
    startSize_ = static_cast<std::uint64_t>(st.st_size);
    off_t const at = ::lseek(fd_, 0, SEEK_CUR);
    bytesRead_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    if (bytesRead_ > startSize_) bytesRead_ = startSize_;
  }
}

// A line's end: a name, or the error entry of a line over the limit. `data`
// is the line's last piece, which `partial_` may precede. The limit counts
// the name's bytes: a final '\r', dropped from the name, does not count.
void LineSource::endLine(Chunk& chunk, char const* data, std::size_t size) {
  std::uint64_t const total = partialBytes_ + size;
  char const last = size > 0 ? data[size - 1] : lastByte_;
  std::uint64_t const nameBytes = total - (total > 0 && last == '\r' ? 1 : 0);
  if (nameBytes > maxLineBytes_) {
    if (partial_.size() > kOverLongShown) partial_.resize(kOverLongShown);
    if (partial_.size() < kOverLongShown && size > 0) {
      partial_.append(data, std::min(size, kOverLongShown - partial_.size()));
    }
    chunk.addOverLong(partial_.data(), partial_.size(), nameBytes);
  } else if (partialBytes_ == 0) {
    addLine(chunk, data, size);
  } else {
    if (size > 0) partial_.append(data, size);  // `data` is null at the input's end
    addLine(chunk, partial_.data(), partial_.size());
  }
  partial_.clear();
  partialBytes_ = 0;
}

// True when a regular file ends before where it ended when reading began,
// or before what was read of it.
bool LineSource::shrank() {
  if (!regular_) return false;
  struct stat st {};
  if (::fstat(fd_, &st) != 0) return false;
  auto const size = static_cast<std::uint64_t>(st.st_size);
  if (size >= startSize_ && size >= bytesRead_) return false;
  error_ = "cannot read " + label_ + ": the file shrank while it was read (" +
           std::to_string(startSize_) + " bytes at the start, " + std::to_string(size) + " now)";
  return true;
}

NameSource::Status LineSource::fill(Chunk& chunk) {
  for (;;) {
    while (position_ < length_) {
      char const* const start = buffer_.data() + position_;
      std::size_t const available = length_ - position_;
      auto const* const newline = static_cast<char const*>(std::memchr(start, '\n', available));
      if (newline == nullptr) {
        // Part of a line: held while the line is within the limit (and one
        // byte for a final '\r'); past it only its first bytes are kept and
        // the rest is counted, so that memory does not grow with the line.
        std::uint64_t const total = partialBytes_ + available;
        if (total <= maxLineBytes_ + 1) {
          partial_.append(start, available);
        } else if (partial_.size() > kOverLongShown) {
          partial_.resize(kOverLongShown);
          partial_.shrink_to_fit();
        } else if (partial_.size() < kOverLongShown) {
          partial_.append(start, std::min(available, kOverLongShown - partial_.size()));
        }
        partialBytes_ = total;
        lastByte_ = start[available - 1];
        position_ = length_;
        break;
      }
      auto const size = static_cast<std::size_t>(newline - start);
      position_ += size + 1;
      endLine(chunk, start, size);
      if (chunk.full()) return Status::More;
    }
    // What arrived so far goes to the workers before waiting for more.
    if (chunk.count > 0 && shortRead_) {
      shortRead_ = false;
      return Status::More;
    }
    ssize_t n;
    do {
      n = ::read(fd_, buffer_.data(), buffer_.size());
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
      error_ = "cannot read " + label_ + ": " + std::strerror(errno);
      return Status::Failed;
    }
    if (n == 0) {
      if (shrank()) return Status::Failed;  // the unterminated rest is a fragment
      if (partialBytes_ > 0) endLine(chunk, nullptr, 0);
      return Status::End;
    }
    length_ = static_cast<std::size_t>(n);
    bytesRead_ += length_;
    position_ = 0;
    shortRead_ = length_ < buffer_.size();
  }
}

NameSource::Status ListSource::fill(Chunk& chunk) {
  while (next_ < names_.size() && !chunk.full()) {
    chunk.add(names_[next_].data(), names_[next_].size());
    ++next_;
  }
  return next_ < names_.size() ? Status::More : Status::End;
}

int streamRecords(NameSource& source, Parser& first, Formatter const& formatter,
                  StreamSettings const& settings) {
  Stream stream(source, first, formatter, settings);
  return stream.run();
}

}  // namespace velnor::tool
