// Parsing many names at once on worker threads.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnor/release.hpp"

namespace velnor {

// Where the time of the last BatchParser::parse went. All zero before the
// first parse and after a parse of no names.
struct BatchTiming {
  std::uint64_t names = 0;
  std::int32_t workers = 0;   // 1 on the sequential path
  std::int32_t buckets = 0;   // 1 on the sequential path
  double wallMilliseconds = 0;
  double encodeMilliseconds = 0;  // sums over the results' analyses
  double networkMilliseconds = 0;
  // The three stage sums stay 0 unless the stage profile is on
  // (VELNOR_PROFILE=1, see Analysis).
  double convolutionMilliseconds = 0;
  double matrixMilliseconds = 0;
  double attentionMilliseconds = 0;
  // Share of (longest length x bucket size) that the names of each bucket
  // leave unused; 0 on the sequential path.
  double bucketSlackPercent = 0;
  // Names answered with the fallback record because reading them met an
  // internal error (fellBackAfterInternalError); the other names are parsed
  // as ever.
  std::uint64_t internalErrors = 0;
};

// A fixed set of parsers, one per worker thread, sharing one network. Names
// are sorted by length, longest first, and handed out in buckets; results come
// back in input order. Movable, not copyable; one parse call at a time.
class BatchParser {
 public:
  // `threads` > 0 workers, at most maxThreads(); for 0 and below half the
  // hardware threads when there are more than three, else one. Every worker
  // holds a parser of its own, built here. Throws what Parser's constructors
  // throw.
  BatchParser(std::string_view modelDirectory, int threads);

  // The most workers a batch parser takes: four per hardware thread (four when
  // the count is unknown). Larger requests are lowered to it, since every
  // worker costs a parser's memory before the first name.
  static int maxThreads();
  BatchParser(BatchParser&&) noexcept;
  BatchParser& operator=(BatchParser&&) noexcept;
  BatchParser(BatchParser const&) = delete;
  BatchParser& operator=(BatchParser const&) = delete;
  ~BatchParser();

  int threads() const;
  // Names per bucket; 0 and below mean the default, 32.
  void setBucketSize(int size);
  int bucketSize() const;
  BatchTiming lastTiming() const;

  // One result per name, in the order of `names`, each equal to what
  // Parser::parse gives: every name gets a record, a name whose parse met an
  // internal error its fallback record (counted in lastTiming()). Runs
  // min(names, threads()) workers; when a worker thread cannot be started the
  // calling thread parses in its place. Only memory exhaustion
  // (std::bad_alloc) stops the batch; it is rethrown once all workers have
  // finished, and no results are returned then.
  std::vector<ParseResult> parse(std::span<std::string const> names);

  struct Implementation;

 private:
  std::unique_ptr<Implementation> impl_;
};

}  // namespace velnor
