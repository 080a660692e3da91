#include "velnor/batch_parser.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <mutex>
#include <numeric>
#include <thread>
#include <utility>

#include "velnor/parser.hpp"

namespace velnor {

struct BatchParser::Implementation {
  // Has at least one entry, since workerCount never returns less than 1. During a batch, worker w
  // uses entry w alone.
  std::vector<std::unique_ptr<Parser>> parsers;
  BatchTiming timing;
  std::int32_t bucketSize = 32;
};

namespace {

constexpr int kDefaultBucketSize = 32;

int workerCount(int threads) {
  if (threads > 0) return std::min(threads, BatchParser::maxThreads());
  unsigned const hardware = std::thread::hardware_concurrency();
  // Half the hardware threads, or 1 when there are at most three or the count is unknown (0): 8
  // gives 4, 3 gives 1.
  return hardware > 3 ? static_cast<int>(hardware / 2) : 1;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
      .count();
}

void addAnalysisTimes(BatchTiming& timing, std::vector<ParseResult> const& results) {
  for (auto const& r : results) {
    if (fellBackAfterInternalError(r.info)) ++timing.internalErrors;
    timing.encodeMilliseconds += r.analysis.encodeMicros / 1000.0;
    timing.networkMilliseconds += r.analysis.networkMicros / 1000.0;
    timing.convolutionMilliseconds += r.analysis.convolutionMicros / 1000.0;
    timing.matrixMilliseconds += r.analysis.matrixMicros / 1000.0;
    timing.attentionMilliseconds += r.analysis.attentionMicros / 1000.0;
  }
}

// The records' storage (about a kilobyte each) is faulted in by the kernel
// in one call before the records are made in it, rather than one page fault
// at a time as they are made: the making is serial, ahead of the workers.
// Where the call is not known the pages fault in as before.
void prefault(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
  constexpr std::uintptr_t kPage = 4096;
  auto const begin = (reinterpret_cast<std::uintptr_t>(data) + kPage - 1) & ~(kPage - 1);
  auto const end = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(kPage - 1);
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace

BatchParser::BatchParser(std::string_view modelDirectory, int threads)
    : impl_(std::make_unique<Implementation>()) {
  int const count = workerCount(threads);
  impl_->parsers.reserve(static_cast<std::size_t>(count));
  impl_->parsers.push_back(std::make_unique<Parser>(modelDirectory));
  for (int i = 1; i < count; ++i) {
    // The first parser must already be in place here, because each further one is constructed from
    // a reference to it.
    impl_->parsers.push_back(std::make_unique<Parser>(modelDirectory, *impl_->parsers.front()));
  }
}

int BatchParser::maxThreads() {
  unsigned const hardware = std::thread::hardware_concurrency();
  // An unknown hardware count of 0 is raised to 1, so the limit is at least 4. The upper clamp
  // keeps the product within int.
  return 4 * static_cast<int>(std::clamp(hardware, 1u, 1u << 20));
}

BatchParser::BatchParser(BatchParser&&) noexcept = default;
BatchParser& BatchParser::operator=(BatchParser&&) noexcept = default;
BatchParser::~BatchParser() = default;

int BatchParser::threads() const {
  // A moved-from object has no implementation and reports 0.
  return impl_ ? static_cast<int>(impl_->parsers.size()) : 0;
}

void BatchParser::setBucketSize(int size) {
  impl_->bucketSize = size > 0 ? size : kDefaultBucketSize;
}

int BatchParser::bucketSize() const {
  return impl_->bucketSize;
}

BatchTiming BatchParser::lastTiming() const {
  return impl_->timing;
}

std::vector<ParseResult> BatchParser::parse(std::span<std::string const> names) {
  std::size_t const n = names.size();
  std::vector<ParseResult> results;
  results.reserve(n);
  prefault(results.data(), n * sizeof(ParseResult));
  results.resize(n);
  impl_->timing = BatchTiming{};
  if (n == 0) return results;

  auto const start = std::chrono::steady_clock::now();
  std::size_t const workers = std::min(n, impl_->parsers.size());
  BatchTiming timing;
  timing.names = n;

  if (workers <= 1) {
    Parser& parser = *impl_->parsers.front();
    for (std::size_t i = 0; i < n; ++i) results[i] = parser.parse(names[i]);
    timing.workers = 1;
    timing.buckets = 1;
    timing.wallMilliseconds = millisecondsSince(start);
    addAnalysisTimes(timing, results);
    impl_->timing = timing;
    return results;
  }

  // Longest names first, so the expensive ones start early and buckets hold
  // names of similar length.
  std::vector<std::uint32_t> order(n);
  std::iota(order.begin(), order.end(), 0u);
  std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return names[a].size() > names[b].size();
  });
  std::size_t const bucket =
      impl_->bucketSize >= 2 ? static_cast<std::size_t>(impl_->bucketSize) : 1;
  std::size_t const bucketCount = (n + bucket - 1) / bucket;

  std::atomic<std::size_t> nextBucket{0};
  std::atomic<bool> failed{false};
  std::exception_ptr firstError;
  std::mutex errorMutex;

  // Each worker writes its results straight into their slots: no two
  // workers ever touch the same slot, and the calling thread reads them only
  // after joining. Parser::parse gives every name a record; what still
  // leaves it is memory exhaustion, which ends the batch.
  auto work = [&](std::size_t w) {
    try {
      Parser& parser = *impl_->parsers[w];
      while (!failed.load()) {
        std::size_t const b = nextBucket.fetch_add(1);
        if (b >= bucketCount) break;
        std::size_t const end = std::min(n, (b + 1) * bucket);
        for (std::size_t p = b * bucket; p < end; ++p) {
          if (failed.load()) break;
          std::uint32_t const index = order[p];
          results[index] = parser.parse(names[index]);
        }
      }
    } catch (...) {
      std::lock_guard<std::mutex> lock(errorMutex);
      if (!firstError) firstError = std::current_exception();
      failed.store(true);
    }
  };

  std::vector<std::thread> threads;
  std::size_t started = 0;
  try {
    threads.reserve(workers);
    for (; started < workers; ++started) threads.emplace_back(work, started);
  } catch (...) {
    // A thread that cannot be started is no reason to lose the batch: the
    // calling thread takes the buckets left with the parser of the first
    // worker that did not start, which no thread uses.
  }
  if (started < workers) work(started);
  for (auto it = threads.rbegin(); it != threads.rend(); ++it) it->join();
  if (firstError) std::rethrow_exception(firstError);

  double padded = 0;
  double actual = 0;
  for (std::size_t b = 0; b < bucketCount; ++b) {
    std::size_t const first = b * bucket;
    std::size_t const end = std::min(n, first + bucket);
    double const longest = static_cast<double>(names[order[first]].size());
    padded += longest * static_cast<double>(end - first);
    for (std::size_t p = first; p < end; ++p) actual += static_cast<double>(names[order[p]].size());
  }

  timing.workers = static_cast<std::int32_t>(workers);
  timing.buckets = static_cast<std::int32_t>(bucketCount);
  timing.bucketSlackPercent = padded > 0 ? (padded - actual) * 100.0 / padded : 0.0;
  timing.wallMilliseconds = millisecondsSince(start);
  addAnalysisTimes(timing, results);
  impl_->timing = timing;
  return results;
}

}  // namespace velnor
