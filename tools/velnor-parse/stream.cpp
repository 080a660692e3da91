#include "stream.hpp"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <map>
#include <mutex>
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
// never ends, and nothing they hold needs more than the process's end.
[[noreturn]] void die(std::string const& message) {
  std::string const line = "velnor-parse: " + message + "\n";
  [[maybe_unused]] auto const ignored = ::write(2, line.data(), line.size());
  std::_Exit(1);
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
  void readLoop();
  void workLoop(int worker);
  void writeLoop();
  Chunk* takeFree();
  void giveBack(Chunk* chunk);
  void fail(std::string message);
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
  std::string failure_;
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

void Stream::fail(std::string message) {
  {
    std::lock_guard lock(mutex_);
    if (!failed_) failure_ = std::move(message);
    failed_ = true;
  }
  doneReady_.notify_all();
}

// The record is written as ever (the fallback record); standard error names
// it by its position, which is also its line in a file of names.
void Stream::reportInternalError(std::uint64_t position, std::string const& reason) {
  internalErrors_.fetch_add(1, std::memory_order_relaxed);
  std::string const line = "velnor-parse: name " + std::to_string(position + 1) + ": " + reason +
                           "; its record is the fallback record\n";
  [[maybe_unused]] auto const ignored = ::write(2, line.data(), line.size());
}

void Stream::readLoop() {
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

void Stream::workLoop(int worker) {
  Parser* parser = &first_;
  std::unique_ptr<Parser> own;
  if (worker > 0) {
    try {
      own = std::make_unique<Parser>(settings_.modelDirectory, first_);
      parser = own.get();
    } catch (std::exception const& e) {
      fail(e.what());
      return;
    }
  }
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
    try {
      for (std::size_t i = 0; i < c->count; ++i) {
        ParseResult const result = parser->parse(c->names[i]);
        if (fellBackAfterInternalError(result.info)) {
          reportInternalError(c->first + i, result.info.fallbackReason);
        }
        formatter_.appendRecord(c->out, result, c->first + i);
      }
    } catch (std::exception const& e) {
      fail(e.what());
      return;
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

void Stream::writeLoop() {
  bool const table = formatter_.options().format == Format::Table;
  std::string rows;  // the table is laid out once every row is known
  std::uint64_t next = 0;
  std::uint64_t names = 0;
  std::uint64_t reported = 0;
  for (;;) {
    Chunk* c = nullptr;
    {
      std::unique_lock lock(mutex_);
      doneReady_.wait(lock, [&] {
        return failed_ || done_.contains(next) || (readerDone_ && next == dispatched_);
      });
      if (failed_) {
        std::string const message = failure_;
        lock.unlock();
        die(message);
      }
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
    if (settings_.progress && names - reported >= 65536) {
      reported = names;
      std::fprintf(stderr, "\rparsed %llu names", static_cast<unsigned long long>(names));
      std::fflush(stderr);
    }
  }
  if (table) write(formatter_.table(rows));
  write(formatter_.footer(names));
  if (reported > 0) std::fputc('\n', stderr);
}

int Stream::run() {
  write(formatter_.header());
  std::thread reader([this] { readLoop(); });
  std::thread writer([this] { writeLoop(); });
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
  }
  ++count;
  bytes += size;
}

bool Chunk::full() const {
  return count >= kChunkNames || bytes >= kChunkBytes;
}

NameSource::Status LineSource::fill(Chunk& chunk) {
  for (;;) {
    while (position_ < length_) {
      char const* const start = buffer_.data() + position_;
      std::size_t const available = length_ - position_;
      auto const* const newline = static_cast<char const*>(std::memchr(start, '\n', available));
      if (newline == nullptr) {
        partial_.append(start, available);
        position_ = length_;
        break;
      }
      auto const size = static_cast<std::size_t>(newline - start);
      position_ += size + 1;
      if (partial_.empty()) {
        addLine(chunk, start, size);
      } else {
        partial_.append(start, size);
        addLine(chunk, partial_.data(), partial_.size());
        partial_.clear();
      }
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
      if (!partial_.empty()) {
        addLine(chunk, partial_.data(), partial_.size());
        partial_.clear();
      }
      return Status::End;
    }
    length_ = static_cast<std::size_t>(n);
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
