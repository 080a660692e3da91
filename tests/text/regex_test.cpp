#include "text/regex.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/common.hpp"

// Counting allocator: a search must not allocate once its thread has searched.
// Sanitizers bring their own allocator, so the count is kept only without them.
#if defined(__SANITIZE_ADDRESS__)
#define VELNOR_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELNOR_COUNT_MALLOC 0
#endif
#endif
#ifndef VELNOR_COUNT_MALLOC
#define VELNOR_COUNT_MALLOC 1
#endif

#if VELNOR_COUNT_MALLOC
namespace {
thread_local long mallocCalls = 0;
}
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t size) {
  ++mallocCalls;
  return __libc_malloc(size);
}
#endif

namespace velnor::text {
namespace {

TEST(Regex, CompileErrorNamesThePattern) {
  try {
    Regex bad("(abc", RegexOptions::None);
    FAIL() << "compiled";
  } catch (std::invalid_argument const& e) {
    std::string const what = e.what();
    EXPECT_EQ(what.rfind("velnor regex: ", 0), 0u) << what;
    EXPECT_NE(what.find(" at offset 4"), std::string::npos) << what;
    EXPECT_TRUE(what.size() > 9 && what.compare(what.size() - 9, 9, " in: (abc") == 0) << what;
  }
}

TEST(Regex, CaselessMatchingFoldsUnicodeSimply) {
  EXPECT_FALSE(Regex("straße", true).match("STRASSE").matched);
  EXPECT_TRUE(Regex("é", true).match("É").matched);
  EXPECT_FALSE(Regex("é", RegexOptions::None).match("É").matched);
  EXPECT_TRUE(Regex("x", RegexOptions(3)).match("X").matched);  // other bits ignored
}

TEST(Regex, OffsetsAndUnicodeClasses) {
  Regex const end("$", false);
  EXPECT_FALSE(end.match("abc", 4).matched);
  auto const m = end.match("abc", 3);
  ASSERT_TRUE(m.matched);
  EXPECT_EQ(m.capturedStart(0), 3u);
  EXPECT_EQ(m.capturedEnd(0), 3u);

  auto const digits = Regex("\\d+", false).match("a٣٤b");
  ASSERT_TRUE(digits.matched);
  EXPECT_EQ(digits.offsets[0], (std::pair<std::size_t, std::size_t>{1, 5}));

  // Lookbehind sees the bytes before the start offset.
  auto const behind = Regex("(?<=a)b", false).match("ab", 1);
  EXPECT_TRUE(behind.matched);

  EXPECT_FALSE(Regex(".*", false).match("ab\xFF").matched);
  EXPECT_FALSE(Regex("b", false).match("\xFF" "b").matched);
}

TEST(Regex, UnsetGroupsAndCounts) {
  auto const m = Regex("(a)|(b)", false).match("b");
  ASSERT_TRUE(m.matched);
  EXPECT_EQ(m.count, 3);
  EXPECT_EQ(m.captured(1).data(), nullptr);
  EXPECT_EQ(m.capturedStart(1), Match::kUnset);
  EXPECT_EQ(m.captured(2), "b");
  EXPECT_EQ(m.capturedStart(5), Match::kUnset);
  EXPECT_EQ(m.capturedStart(-1), Match::kUnset);
  // Pairs past the count are not written; the accessors answer unset there.
  EXPECT_EQ(m.capturedStart(3), Match::kUnset);
  EXPECT_EQ(m.capturedEnd(3), Match::kUnset);

  auto const none = Regex("z", false).match("b");
  EXPECT_FALSE(none.matched);
  EXPECT_EQ(none.count, 0);
  EXPECT_EQ(none.capturedStart(0), Match::kUnset);

  // More groups than pairs: count is 16.
  std::string many;
  for (int i = 0; i < 20; ++i) many += "(a)";
  auto const wide = Regex(many, false).match(std::string(20, 'a'));
  EXPECT_EQ(wide.count, 16);
}

// Texts shorter than any match are answered at once; the shortest match is
// counted in characters, so a multi-byte character counts once.
TEST(Regex, TextsShorterThanAnyMatchDoNotMatchAndTheShortestStillDoes) {
  Regex const three("[a-zé]{3}", false);
  EXPECT_TRUE(three.match("abc").matched);
  EXPECT_FALSE(three.match("ab").matched);
  EXPECT_FALSE(three.match("abc", 1).matched);
  EXPECT_TRUE(three.match("xabc", 1).matched);
  EXPECT_TRUE(three.match("aéb").matched);
  EXPECT_TRUE(Regex("(?<=x)ab", false).match("xab", 1).matched);
}

TEST(Regex, MatchScanStepsOverEmptyMatches) {
  std::vector<std::pair<std::size_t, std::size_t>> found;
  forEachMatch(Regex("a*", false), "xa", [&](Match const& m) { found.push_back(m.offsets[0]); });
  EXPECT_EQ(found, (std::vector<std::pair<std::size_t, std::size_t>>{{0, 0}, {1, 2}, {2, 2}}));

  // Landing inside a multi-byte character ends the scan quietly.
  found.clear();
  forEachMatch(Regex("", false), "é", [&](Match const& m) { found.push_back(m.offsets[0]); });
  EXPECT_EQ(found.size(), 1u);

  // After the first search the scan skips the UTF-8 check; it must still
  // visit every match of a multi-byte text and stop inside a character.
  found.clear();
  forEachMatch(Regex("\\d+", false), "é1ü22ö333", [&](Match const& m) { found.push_back(m.offsets[0]); });
  EXPECT_EQ(found, (std::vector<std::pair<std::size_t, std::size_t>>{{2, 3}, {5, 7}, {9, 12}}));
  EXPECT_FALSE(Regex("", false).matchValidText("é", 1).matched);
  EXPECT_TRUE(Regex("", false).matchValidText("é", 2).matched);

  EXPECT_EQ(convert::eraseMatches("a1b22c", Regex("\\d+", false)), "abc");
  EXPECT_EQ(convert::eraseMatches("abc", Regex("x*", false)), "abc");
  std::string s = "a.b-c_d";
  convert::eraseCharacters(s, "._-");
  EXPECT_EQ(s, "abcd");
}

TEST(Regex, MovedPatternKeepsWorking) {
  Regex a("b+", false);
  Regex b = std::move(a);
  EXPECT_TRUE(b.match("abbb").matched);
  Regex c("x", false);
  c = std::move(b);
  EXPECT_EQ(c.match("abbb").captured(0), "bbb");
}

#if VELNOR_COUNT_MALLOC
TEST(Regex, SearchAllocatesNothingAfterTheFirst) {
  Regex const pattern("(\\d{3,4})p", true);
  Regex const other("S(\\d+)E(\\d+)", true);
  (void)pattern.match("warm up 1080p");
  long const before = mallocCalls;
  for (int i = 0; i < 100; ++i) {
    (void)pattern.match("Show.Name.S01E02.1080P.WEB");
    (void)other.match("Show.Name.S01E02.1080P.WEB", 3);
  }
  EXPECT_EQ(mallocCalls, before);
}
#endif

TEST(Regex, SurvivesArbitrarySubjectsOnManyThreads) {
  Regex const patterns[] = {Regex("(\\d+)[xX](\\d+)", false), Regex("\\b\\w+\\b", true),
                            Regex("(?<=\\.)[^.]*$", false), Regex("", false)};
  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    long total = 0;
    for (int round = 0; round < 2000; ++round) {
      std::string s(rng() % 48, '\0');
      for (char& c : s) c = static_cast<char>(rng() % 3 == 0 ? rng() : "ab1x. é"[rng() % 7]);
      for (auto const& p : patterns) {
        forEachMatch(p, s, [&](Match const& m) {
          total += static_cast<long>(m.captured(0).size());
          EXPECT_LE(m.capturedEnd(0), s.size());
        });
        (void)p.match(s, rng() % (s.size() + 2));
      }
    }
    return total;
  };
  long const single = work(7);
  std::vector<long> results(4);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = work(7); });
  for (auto& t : threads) t.join();
  for (long r : results) EXPECT_EQ(r, single);
}

}  // namespace
}  // namespace velnor::text
