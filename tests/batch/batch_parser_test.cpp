/*
 * Checks that parsing many names at once gives the same records, in the same order, as parsing
 * them one by one, through the C++ batch parser and through the C interface. Each test gets a
 * freshly written model directory, builds its parsers from it and compares the batch with a single
 * parser or with the text it expects. The timing of the last run shows how the work was divided
 * and how many names failed inside. Errors are caused by a damaged model file, by a fault hook
 * and, in a child process, by a lack of address space.
 */
#include "velnor/batch_parser.hpp"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "../support/model_directory.hpp"
#include "api/c_handles.hpp"
#include "model/release/fault_injection.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace velnor::testing {
namespace {

// Cycles through nine pieces and gives every third name, from index 1 on, its index as a suffix.
// As 9 is a multiple of 3, the same three pieces always get the suffix, so indexes 1 and 10 end in
// .1 and .10 while indexes 0 and 9 are equal.
std::vector<std::string> variedNames(std::size_t count) {
  // The piece with the byte FF, which is never valid in UTF-8, is written as two literals because
  // a hex escape would otherwise take the letters a and b as further digits.
  std::vector<std::string> const pieces = {
      "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP", "[Group] Title - 05 [1080p][ABCD1234].mkv",
      "中文字 東京", "Москва (2020) WEB-DL 1080p", "한국", "\xFF" "ab", "", "x",
      "The.Movie.2019.2160p.UHD.BluRay.x265.10bit.HDR.TrueHD.7.1.Atmos-GRP"};
  std::vector<std::string> names;
  for (std::size_t i = 0; i < count; ++i) {
    std::string name = pieces[i % pieces.size()];
    if (i % 3 == 1) name += "." + std::to_string(i);  // vary the lengths
    names.push_back(name);
  }
  return names;
}

void expectSameRecord(ParseResult const& a, ParseResult const& b, std::string const& name) {
  EXPECT_EQ(a.info.input, b.info.input) << name;
  EXPECT_EQ(a.info.title, b.info.title) << name;
  EXPECT_EQ(a.info.releaseGroup, b.info.releaseGroup) << name;
  EXPECT_EQ(a.info.origins.size(), b.info.origins.size()) << name;
  // ASSERT leaves only this helper, not the test that called it. It guards the indexing below, and
  // the caller goes on with its next name.
  ASSERT_EQ(a.analysis.spans.size(), b.analysis.spans.size()) << name;
  for (std::size_t i = 0; i < a.analysis.spans.size(); ++i) {
    EXPECT_EQ(a.analysis.spans[i].start, b.analysis.spans[i].start) << name;
    EXPECT_EQ(a.analysis.spans[i].end, b.analysis.spans[i].end) << name;
    // The confidences are compared for exact equality, with no tolerance: how the names are
    // batched may not change the arithmetic.
    EXPECT_EQ(a.analysis.spans[i].confidence, b.analysis.spans[i].confidence) << name;
  }
  EXPECT_EQ(a.analysis.contentField.label, b.analysis.contentField.label) << name;
  EXPECT_EQ(a.analysis.contentField.confidence, b.analysis.contentField.confidence) << name;
}

class Batch : public ::testing::Test {
 protected:
  void SetUp() override { writeModelDirectory(dir.path()); }
  std::string path() const { return dir.path().string(); }
  // As a member the directory lives as long as the fixture, so parsers can be built from it at any
  // point of a test.
  TempDir dir{"batch"};
};

TEST_F(Batch, EqualsOneByOneInInputOrder) {
  std::vector<std::string> const names = variedNames(100);
  // One parser makes all the reference records, before any batch parser exists.
  Parser single(path());
  std::vector<ParseResult> expected;
  for (auto const& n : names) expected.push_back(single.parse(n));

  for (int workers : {1, 2, 8}) {
    BatchParser batch(path(), workers);
    EXPECT_EQ(batch.threads(), workers);
    // The same batch parser runs both bucket sizes, so anything left over from the first run would
    // show in the second.
    for (int bucket : {1, 32}) {
      batch.setBucketSize(bucket);
      auto const results = batch.parse(names);
      ASSERT_EQ(results.size(), names.size());
      for (std::size_t i = 0; i < names.size(); ++i) expectSameRecord(results[i], expected[i], names[i]);
      BatchTiming const t = batch.lastTiming();
      EXPECT_EQ(t.names, names.size());
      EXPECT_EQ(t.workers, workers);
      // A single worker takes everything as one bucket. Otherwise 100 names in buckets of 1 make
      // 100, and in buckets of 32 they make 4: three full ones and one of 4 names.
      EXPECT_EQ(t.buckets, workers == 1 ? 1 : bucket == 1 ? 100 : 4);
      EXPECT_GT(t.wallMilliseconds, 0.0);
      EXPECT_GT(t.encodeMilliseconds, 0.0);
      EXPECT_GT(t.networkMilliseconds, 0.0);
      // One worker, or buckets of one name, must report no slack at all. Buckets of 32 names with
      // unequal lengths must report some, but less than 100 percent.
      if (workers == 1 || bucket == 1) {
        EXPECT_EQ(t.bucketSlackPercent, 0.0);
      } else {
        EXPECT_GT(t.bucketSlackPercent, 0.0);
        EXPECT_LT(t.bucketSlackPercent, 100.0);
      }
    }
  }
}

TEST_F(Batch, SizesAndEdgeCounts) {
  BatchParser batch(path(), 3);
  EXPECT_EQ(batch.bucketSize(), 32);
  // Zero and negative sizes are not errors; the size still reads 32 after them. 1 is accepted as
  // it is.
  batch.setBucketSize(0);
  EXPECT_EQ(batch.bucketSize(), 32);
  batch.setBucketSize(-5);
  EXPECT_EQ(batch.bucketSize(), 32);
  batch.setBucketSize(1);
  EXPECT_EQ(batch.bucketSize(), 1);

  // An empty batch is an ordinary success, with an empty result and a timing of zero.
  EXPECT_TRUE(batch.parse({}).empty());
  EXPECT_EQ(batch.lastTiming().names, 0u);
  EXPECT_EQ(batch.lastTiming().wallMilliseconds, 0.0);

  std::vector<std::string> const one = {"Lone.Name.2020"};
  auto const r = batch.parse(one);
  ASSERT_EQ(r.size(), 1u);
  // Three threads were asked for, but one name gives work to one worker only.
  EXPECT_EQ(batch.lastTiming().workers, 1);
  EXPECT_EQ(batch.lastTiming().buckets, 1);
  EXPECT_EQ(batch.lastTiming().bucketSlackPercent, 0.0);

  // The lengths 5, 50 and 20 are in neither rising nor falling order, so results handed back in
  // order of length would land in the wrong places.
  std::vector<std::string> const lengths = {std::string(5, 'a'), std::string(50, 'b'),
                                            std::string(20, 'c')};
  auto const ordered = batch.parse(lengths);
  for (std::size_t i = 0; i < lengths.size(); ++i) EXPECT_EQ(ordered[i].info.input, lengths[i]);

  unsigned const h = std::thread::hardware_concurrency();
  BatchParser automatic(path(), 0);
  // 0 asks for an automatic count: half the hardware threads when there are more than 3, otherwise
  // 1. So 8 gives 4, 4 gives 2 and 3 gives 1, as does the 0 that the standard library returns when
  // it does not know the number.
  EXPECT_EQ(automatic.threads(), h > 3 ? static_cast<int>(h / 2) : 1);

  BatchParser moved = std::move(automatic);
  EXPECT_GT(moved.threads(), 0);
}

// Every worker builds a parser before the first name, so a huge count must not
// be taken as it is; and a batch never runs more workers than names.
TEST_F(Batch, WorkerCountIsCapped) {
  int const cap = BatchParser::maxThreads();
  unsigned const h = std::thread::hardware_concurrency();
  // An unknown hardware count of 0 is taken as 1, so the cap is never below 4; with 8 hardware
  // threads it is 32.
  EXPECT_EQ(cap, 4 * static_cast<int>(h > 0 ? h : 1));
  // The values start just past the cap and go up to the largest int, where any further arithmetic
  // on the raw count could overflow.
  for (int asked : {cap + 1, 100000, std::numeric_limits<int>::max()}) {
    EXPECT_EQ(BatchParser(path(), asked).threads(), cap) << asked;
  }
  BatchParser batch(path(), cap);
  std::vector<std::string> const three = {"A.2001", "B.2002", "C.2003"};
  // Buckets of one name give three separate pieces of work. The cap is at least 4, so the number
  // of names, not of threads, is what limits the workers to 3.
  batch.setBucketSize(1);
  ASSERT_EQ(batch.parse(three).size(), 3u);
  EXPECT_EQ(batch.lastTiming().workers, 3);

  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(path().c_str(), &parser), RP_OK);
  // A count that is too large is accepted and lowered to the cap; the caller gets no error.
  EXPECT_EQ(rp_set_batch_threads(parser, std::numeric_limits<int>::max()), RP_OK);
  EXPECT_EQ(parser->batch->threads(), cap);
  rp_parser_free(parser);
}

// A Chinese transliteration word whose readings do not cover its characters
// makes encoding "中文字" throw, which fails that one name.
void breakChineseTransliteration(std::filesystem::path const& dir) {
  TransliteratorWriter broken;
  // Two readings stand against three characters, which is the mismatch the expected reason text
  // comes from.
  broken.word(U"\u4E2D\u6587\u5B57", {"zhong", "wen"});
  writeFile(dir / "transliteration_chinese.bin", broken.bytes());
  std::filesystem::remove(dir / "sha256sums");  // the directory is edited by hand
}

// A name whose parse meets an error inside the library gets its fallback
// record, counted, and every other name its own record: one broken name
// never costs the batch.
TEST_F(Batch, AFailingNameGetsItsFallbackRecordAndTheOthersTheirs) {
  // The file is damaged before any parser is made, so the single parser, the batch workers and the
  // C handle all load the same broken word.
  breakChineseTransliteration(dir.path());
  std::vector<std::string> names(60, "Plain.Name.2020.1080p");
  names[37] = "中文字 01";
  std::string const reason =
      "internal error: contextual terminal does not preserve source positions";
  Parser single(path());
  ParseResult const plain = single.parse(names[0]);
  // The plain record is the reference for the other 59 names, so it must not be a fallback itself.
  ASSERT_FALSE(plain.info.fallback);
  for (int workers : {1, 4}) {
    SCOPED_TRACE(workers);
    BatchParser batch(path(), workers);
    std::vector<ParseResult> const results = batch.parse(names);
    ASSERT_EQ(results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (i == 37) continue;
      expectSameRecord(results[i], plain, names[i]);
    }
    ReleaseInfo const& broken = results[37].info;
    EXPECT_TRUE(broken.fallback);
    EXPECT_EQ(broken.fallbackReason, reason);
    EXPECT_TRUE(fellBackAfterInternalError(broken));
    EXPECT_EQ(broken.input, names[37]);
    // The fallback record still has a title, which for this name is the whole input.
    EXPECT_EQ(broken.title, "中文字 01");
    EXPECT_EQ(batch.lastTiming().internalErrors, 1u);
  }

  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(path().c_str(), &parser), RP_OK);
  rp_result* one = nullptr;
  // An internal error on a name is not a failed call: the status is RP_OK, and only the flag and
  // the reason in the record tell of it.
  ASSERT_EQ(rp_parse(parser, names[37].c_str(), &one), RP_OK);
  EXPECT_TRUE(rp_flag(one, RP_FLAG_FALLBACK));
  EXPECT_EQ(rp_fallback_reason(one), reason);
  rp_result_free(one);

  // The pointers borrow the text of names, which therefore must stay unchanged until the calls are
  // done.
  std::vector<char const*> pointers;
  for (auto const& n : names) pointers.push_back(n.c_str());
  rp_batch* out = nullptr;
  ASSERT_EQ(rp_parse_batch(parser, pointers.data(), pointers.size(), &out), RP_OK);
  ASSERT_EQ(rp_batch_size(out), names.size());
  EXPECT_EQ(rp_batch_internal_errors(out), 1u);
  EXPECT_EQ(rp_fallback_reason(rp_batch_at(out, 37)), reason);
  // A neighbour of the broken name has no reason at all, which the C interface reports as null.
  EXPECT_EQ(rp_fallback_reason(rp_batch_at(out, 36)), nullptr);
  char const* const title = rp_str(rp_batch_at(out, 36), RP_STR_TITLE);
  // A null title on the C side is read as empty, so that it can be compared with the string of the
  // C++ record.
  EXPECT_EQ(title != nullptr ? title : "", plain.info.title);
  EXPECT_STREQ(rp_last_error_message(parser), "");
  rp_batch_free(out);
  // The counters and getters accept a null handle and answer 0 or null.
  EXPECT_EQ(rp_batch_internal_errors(nullptr), 0u);
  EXPECT_EQ(rp_fallback_reason(nullptr), nullptr);
  rp_parser_free(parser);
}

// The testing hook makes the builder fail on one name: a batch of 1,000
// names through the C interface still gives all 1,000 records.
TEST_F(Batch, ThousandNamesWithOneInternalErrorGiveEveryRecord) {
  std::vector<std::string> names = variedNames(1000);
  // This name differs from every generated one, so the hook can hit exactly one record.
  names[613] = "Hooked.Name.2011.720p";
  model::release::setFaultName(names[613]);
  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(path().c_str(), &parser), RP_OK);
  ASSERT_EQ(rp_set_batch_threads(parser, 4), RP_OK);
  std::vector<char const*> pointers;
  for (auto const& n : names) pointers.push_back(n.c_str());
  rp_batch* out = nullptr;
  // The status is stored and the hook cleared before the first check on the outcome, because a
  // failing ASSERT returns from the test at once and would leave the hook set for later tests.
  int const status = rp_parse_batch(parser, pointers.data(), pointers.size(), &out);
  model::release::setFaultName("");
  ASSERT_EQ(status, RP_OK);
  ASSERT_EQ(rp_batch_size(out), names.size());
  EXPECT_EQ(rp_batch_internal_errors(out), 1u);
  std::size_t fallbacks = 0;
  // Every record is visited, so the count of 1 shows both that index 613 fell back and that
  // nothing else did.
  for (std::size_t i = 0; i < names.size(); ++i) {
    rp_result const* r = rp_batch_at(out, i);
    ASSERT_NE(r, nullptr);
    if (rp_fallback_reason(r) != nullptr) ++fallbacks;
  }
  EXPECT_EQ(fallbacks, 1u);
  rp_result const* hooked = rp_batch_at(out, 613);
  EXPECT_STREQ(rp_fallback_reason(hooked),
               "internal error: fault injected by VELNOR_TESTING_FAULT_NAME");
  // Even after the fault the record is of use: the title is the name with its dots turned into
  // spaces, and the year is still read from it.
  EXPECT_STREQ(rp_str(hooked, RP_STR_TITLE), "Hooked Name 2011 720p");
  EXPECT_EQ(rp_int(hooked, RP_INT_YEAR), 2011);
  rp_batch_free(out);
  rp_parser_free(parser);
}

// Worker threads that cannot be started cost nothing but speed: the calling
// thread parses their buckets. A child process caps its address space below
// what one more thread stack needs, after the parsers are made; the
// sanitizers reserve far more address space than any cap leaves.
TEST_F(Batch, ThreadsThatCannotStartLeaveTheBatchToTheCallingThread) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space caps do not work under the sanitizers";
#else
  std::vector<std::string> const names = variedNames(40);
  // The limit set below cannot be raised again by an ordinary process, so it is set in a child and
  // the test process keeps its own. The child leaves through _exit, which skips the exit handlers
  // and stream buffers it inherited, and its codes 10 to 15 tell which step failed.
  pid_t const child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    BatchParser batch(path(), 4);
    Parser single(path());
    std::vector<ParseResult> expected;
    for (auto const& n : names) expected.push_back(single.parse(n));
    // One name runs on the calling thread and makes its scratch.
    (void)batch.parse(std::span<std::string const>(names.data(), 1));
    long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    // The first number in statm is the total size of the process in pages, the same quantity that
    // RLIMIT_AS restricts.
    if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(10);
    std::fclose(statm);
    // The limit is the present size plus 4 MiB. With 50,000 pages of 4,096 bytes that is
    // 204,800,000 plus 4,194,304, or 208,994,304 bytes, which leaves the parsing itself some room.
    rlim_t const limit =
        static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) + (rlim_t{4} << 20);
    rlimit const cap{limit, limit};
    if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(11);
    std::vector<ParseResult> results;
    // An exception must not travel up into the child's copy of the test runner, so it becomes an
    // exit code.
    try {
      results = batch.parse(names);
    } catch (...) {
      ::_exit(12);
    }
    if (results.size() != names.size()) ::_exit(13);
    // The references were made before the limit was set, so only the batch has to work under it.
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (results[i].info.title != expected[i].info.title ||
          results[i].info.origins.size() != expected[i].info.origins.size()) {
        ::_exit(14);
      }
    }
    // Nothing was left to threads when none could start.
    ::_exit(batch.lastTiming().workers == 4 ? 0 : 15);
  }
  int raw = 0;
  ASSERT_EQ(::waitpid(child, &raw, 0), child);
  // A child ended by a signal has no exit code. This check catches that case first and prints the
  // raw status.
  ASSERT_TRUE(WIFEXITED(raw)) << raw;
  EXPECT_EQ(WEXITSTATUS(raw), 0);
#endif
}

TEST_F(Batch, CInterface) {
  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(path().c_str(), &parser), RP_OK);

  // The output starts as a pointer that must not be used, so the size check after the call is
  // meaningful only if the call replaced it.
  rp_batch* batch = reinterpret_cast<rp_batch*>(1);
  // A null array is allowed when the count is 0; with a count of 2 it is refused below.
  EXPECT_EQ(rp_parse_batch(parser, nullptr, 0, &batch), RP_OK);
  EXPECT_EQ(rp_batch_size(batch), 0u);
  rp_batch_free(batch);

  batch = nullptr;
  EXPECT_EQ(rp_parse_batch(parser, nullptr, 2, &batch), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_last_error_message(parser),
               "parser, output pointer, and non-empty input array are required");
  char const* withNull[] = {"a", nullptr};
  EXPECT_EQ(rp_parse_batch(parser, withNull, 2, &batch), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_last_error_message(parser), "batch contains a null name");
  // Neither of the two refused calls may leave anything in the output pointer, so there is nothing
  // to free.
  EXPECT_EQ(batch, nullptr);

  EXPECT_EQ(rp_set_batch_threads(parser, -1), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_last_error_message(parser), "parser is required and threads must be >= 0");
  // Without a parser there is no handle to keep the message, so it goes to the global error
  // instead.
  EXPECT_EQ(rp_set_batch_threads(nullptr, 2), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), "parser is required and threads must be >= 0");
  ASSERT_EQ(rp_set_batch_threads(parser, 3), RP_OK);
  // A successful call clears the message that the refused count left on this parser.
  EXPECT_STREQ(rp_last_error_message(parser), "");

  std::vector<std::string> const names = variedNames(30);
  std::vector<char const*> pointers;
  for (auto const& n : names) pointers.push_back(n.c_str());
  ASSERT_EQ(rp_parse_batch(parser, pointers.data(), pointers.size(), &batch), RP_OK);
  ASSERT_EQ(rp_batch_size(batch), names.size());
  // The size is the first index past the end and must give null.
  EXPECT_EQ(rp_batch_at(batch, names.size()), nullptr);
  for (std::size_t i = 0; i < names.size(); ++i) {
    rp_result* one = nullptr;
    ASSERT_EQ(rp_parse(parser, pointers[i], &one), RP_OK);
    rp_result const* fromBatch = rp_batch_at(batch, i);
    char const* a = rp_str(one, RP_STR_TITLE);
    char const* b = rp_str(fromBatch, RP_STR_TITLE);
    // Both titles must be missing or both present; the text is compared only when there are two to
    // compare.
    EXPECT_EQ(a == nullptr, b == nullptr);
    if (a && b) {
      EXPECT_STREQ(a, b);
    }
    EXPECT_EQ(rp_int(one, RP_INT_TOKEN_COUNT), rp_int(fromBatch, RP_INT_TOKEN_COUNT));
    rp_result_free(one);
  }
  rp_parser_free(parser);  // the batch outlives its parser
  EXPECT_EQ(rp_batch_size(batch), names.size());
  rp_batch_free(batch);
}

}  // namespace
}  // namespace velnor::testing
