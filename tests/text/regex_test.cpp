#include "text/regex.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "convert/common.hpp"
#include "text/utf8.hpp"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

// Counting allocator: a search must not allocate once its thread has searched.
// Sanitizers bring their own allocator, so the count is kept only without them.
#if defined(__SANITIZE_ADDRESS__)
#define VELNOR_COUNT_MALLOC 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// The check is nested because a compiler without __has_feature could not parse its call in the
// same condition as the defined() test.
#define VELNOR_COUNT_MALLOC 0
#endif
#endif
#ifndef VELNOR_COUNT_MALLOC
#define VELNOR_COUNT_MALLOC 1
#endif

#if VELNOR_COUNT_MALLOC
namespace {
// Counted per thread, so allocations on other threads cannot disturb the test that compares two
// readings.
thread_local long mallocCalls = 0;
}
// The C library's own entry point to its allocator; calling malloc from the replacement would
// recurse forever.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* malloc(std::size_t size) {
  ++mallocCalls;
  return __libc_malloc(size);
}
#endif

namespace velnor::text {
namespace {

// The unclosed group is noticed at the end of the four-byte pattern, hence offset 4. The size
// check in the last expectation keeps size() - 9 from wrapping around on a short message.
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

// Simple folding maps one code point to one code point, so ß cannot match the two letters SS,
// while é and É do match.
TEST(Regex, CaselessMatchingFoldsUnicodeSimply) {
  EXPECT_FALSE(Regex("straße", true).match("STRASSE").matched);
  EXPECT_TRUE(Regex("é", true).match("É").matched);
  EXPECT_FALSE(Regex("é", RegexOptions::None).match("É").matched);
  EXPECT_TRUE(Regex("x", RegexOptions(3)).match("X").matched);  // other bits ignored
}

TEST(Regex, OffsetsAndUnicodeClasses) {
  // A start offset equal to the size is valid and lets "$" match emptily at 3; one past it finds
  // nothing.
  Regex const end("$", false);
  EXPECT_FALSE(end.match("abc", 4).matched);
  auto const m = end.match("abc", 3);
  ASSERT_TRUE(m.matched);
  EXPECT_EQ(m.capturedStart(0), 3u);
  EXPECT_EQ(m.capturedEnd(0), 3u);

  // The two Arabic-Indic digits take two bytes each, so the match runs from byte 1 to byte 5.
  auto const digits = Regex("\\d+", false).match("a٣٤b");
  ASSERT_TRUE(digits.matched);
  EXPECT_EQ(digits.offsets[0], (std::pair<std::size_t, std::size_t>{1, 5}));

  // Lookbehind sees the bytes before the start offset.
  auto const behind = Regex("(?<=a)b", false).match("ab", 1);
  EXPECT_TRUE(behind.matched);

  // The bad byte spoils the whole subject, even where the valid part before it would match.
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
  // After the empty match at 0 the scan steps to byte 1, the middle of é, so the end position 2 is
  // not visited.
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
  // Every match of "x*" here is empty, so the scan must move on without dropping the characters it
  // steps over.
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
  // The target already holds a compiled pattern of its own; matching "bbb" shows that it was
  // replaced.
  c = std::move(b);
  EXPECT_EQ(c.match("abbb").captured(0), "bbb");
}

#if VELNOR_COUNT_MALLOC
TEST(Regex, SearchAllocatesNothingAfterTheFirst) {
  Regex const pattern("(\\d{3,4})p", true);
  Regex const other("S(\\d+)E(\\d+)", true);
  (void)pattern.match("warm up 1080p");
  // Read after the warm-up, which used just one of the two patterns: the first search by the other
  // must not allocate either, so the memory has to belong to the thread and not to the pattern.
  long const before = mallocCalls;
  for (int i = 0; i < 100; ++i) {
    (void)pattern.match("Show.Name.S01E02.1080P.WEB");
    (void)other.match("Show.Name.S01E02.1080P.WEB", 3);
  }
  EXPECT_EQ(mallocCalls, before);
}
#endif

// Each run with seed 7 draws the same subjects, so all four threads must reach the total of the
// single-threaded run. Adding or reordering rng() calls changes the subjects for all runs alike.
TEST(Regex, SurvivesArbitrarySubjectsOnManyThreads) {
  Regex const patterns[] = {Regex("(\\d+)[xX](\\d+)", false), Regex("\\b\\w+\\b", true),
                            Regex("(?<=\\.)[^.]*$", false), Regex("", false)};
  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    long total = 0;
    for (int round = 0; round < 2000; ++round) {
      std::string s(rng() % 48, '\0');
      // About a third of the bytes are arbitrary. Index 6 of the literal is just the first byte of
      // é, so many subjects are malformed.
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
  // t is captured by value because the loop changes it; each thread writes its own element of a
  // vector sized beforehand, so no lock is needed.
  for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { results[t] = work(7); });
  for (auto& t : threads) t.join();
  for (long r : results) EXPECT_EQ(r, single);
}

// The wrapper rules texts out before the matcher runs (too short, no
// required byte, no possible first byte, a start-anchored pattern searched
// from later on) and checks UTF-8 itself. Its answers must be the plain
// matcher's on every text: caseless units in both cases (a caseless class's
// required unit "p" must still let "1O8Op" through), inline options, the
// letters that fold onto ASCII from elsewhere (K, ſ), lookbehind before the
// offset and malformed UTF-8 included.
TEST(Regex, AnswersAsThePlainMatcherDoes) {
  struct Pattern {
    char const* text;
    bool caseless;
  };
  Pattern const patterns[] = {
      {"\\d{3,4}PI?$", true},
      {"0[pP]", false},
      {"(?<!\\d)(\\d{3,4})[pi](?:\\d{2,3})?\\b", true},
      {"^\\d{1,4}(?:v\\d)?$", true},
      {"^(?:CHS|CHT|BIG5)$", true},
      {"^(?:ep|e)[ ._-]*\\d{1,4}$", false},
      {"(?i)^kb$", false},
      {"x(?i)k", false},
      {"(?i:s)e", false},
      {"^s", true},
      {"k", true},
      {"(?<=a)b", false},
      {"^a|b", false},
      {"^(a|b)c", false},
      {"第([0-9]{1,4})[话話集]", false},
      {"(?<![a-z])(?:season|s)[ ._-]*(\\d+)", true},
      {"\\b(10b)\\b", true},
      {"[\\s(\\[{:;|/\\-]+$", false},
      {"é+", true},
      {"\\G[ ._-]*(\\d{1,4})", true},
      {"(?=.*z)a", false},
      {"^$", false},
      {"", false},
  };
  auto plain = [](Pattern const& p, std::string const& s, std::size_t offset) {
    std::uint32_t const options = PCRE2_UTF | PCRE2_UCP | (p.caseless ? PCRE2_CASELESS : 0u);
    int error = 0;
    PCRE2_SIZE at = 0;
    pcre2_code* code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(p.text), PCRE2_ZERO_TERMINATED,
                                     options, &error, &at, nullptr);
    pcre2_match_data* data = pcre2_match_data_create(16, nullptr);
    int const rc = pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), offset, 0,
                               data, nullptr);
    std::vector<std::size_t> out;
    if (rc > 0) {
      PCRE2_SIZE const* o = pcre2_get_ovector_pointer(data);
      out.assign(o, o + 2 * rc);
    }
    pcre2_match_data_free(data);
    pcre2_code_free(code);
    return out;
  };
  char const* const pieces[] = {"1O8Op", "1080P", "720i", "k", "K", "\xE2\x84\xAA", "\xC5\xBF", "s",
                                "S", "e", "EP", " ", ".", "-", "a", "b", "c", "z", "10b", "CHS",
                                "big5", "v2", "第", "12", "話", "é", "É", "\xFF", "\xC3", "["};
  std::mt19937 rng(11);
  for (Pattern const& p : patterns) {
    Regex const wrapped(p.text, p.caseless);
    for (int round = 0; round < 400; ++round) {
      std::string s;
      for (int n = static_cast<int>(rng() % 6); n > 0; --n) s += pieces[rng() % std::size(pieces)];
      std::size_t const offset = rng() % 3 == 0 ? rng() % (s.size() + 1) : 0;
      Match const m = wrapped.match(s, offset);
      std::vector<std::size_t> got;
      for (int g = 0; g < m.count; ++g) {
        got.push_back(m.offsets[static_cast<std::size_t>(g)].first);
        got.push_back(m.offsets[static_cast<std::size_t>(g)].second);
      }
      ASSERT_EQ(got, plain(p, s, offset)) << p.text << " on \"" << s << "\" from " << offset;
    }
  }
}

// The wrapper skips the matcher's own UTF-8 check for texts its check
// passes, so the two must agree on every text: the matcher's answer for an
// empty pattern is the reference.
TEST(Regex, UtfCheckAgreesWithTheMatcher) {
  int error = 0;
  PCRE2_SIZE at = 0;
  pcre2_code* code =
      pcre2_compile(reinterpret_cast<PCRE2_SPTR>(""), 0, PCRE2_UTF, &error, &at, nullptr);
  pcre2_match_data* data = pcre2_match_data_create(1, nullptr);
  unsigned char const bytes[] = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF,
                                 0xC0, 0xC1, 0xC2, 0xDF, 0xE0, 0xE1, 0xEC, 0xED, 0xEE,
                                 0xEF, 0xF0, 0xF1, 0xF3, 0xF4, 0xF5, 0xFF};
  std::mt19937 rng(5);
  for (int round = 0; round < 200000; ++round) {
    std::string s;
    // Mostly short texts; some start with an ASCII run that the word-wise
    // scan passes whole.
    if (rng() % 4 == 0) s.assign(rng() % 17, 'a');
    for (int n = static_cast<int>(rng() % 7); n > 0; --n) {
      s.push_back(static_cast<char>(bytes[rng() % std::size(bytes)]));
    }
    int const rc =
        pcre2_match(code, reinterpret_cast<PCRE2_SPTR>(s.data()), s.size(), 0, 0, data, nullptr);
    ASSERT_EQ(isWellFormedUtf8(s), rc >= 0) << testing::PrintToString(s);
  }
  pcre2_match_data_free(data);
  pcre2_code_free(code);
}

}  // namespace
}  // namespace velnor::text
