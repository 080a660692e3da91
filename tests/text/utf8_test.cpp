/*
 * Checks the UTF-8 decoder and encoder, the character class predicates, the Unicode range tables,
 * and the case, key and whitespace helpers. Hand-picked edge values come first; a last test then
 * feeds random bytes through most of the same functions and compares results with each other, not
 * with fixed answers. The decoding tests go through one loop that calls the decoder until the text
 * is used up.
 */
#include "text/utf8.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "text/unicode_tables.hpp"

namespace velnor::text {
namespace {

// decodeAt moves pos past what it read, so the loop ends only because even a malformed byte
// advances it by at least one. Steps are appended, so callers pass an empty vector.
std::vector<char32_t> decodeAll(std::string_view s, std::vector<std::size_t>* steps = nullptr) {
  std::vector<char32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t const before = pos;
    out.push_back(decodeAt(s, pos));
    if (steps) steps->push_back(pos - before);
  }
  return out;
}

TEST(Utf8, DecodesWellFormedAndMalformedSequences) {
  struct Case {
    std::string bytes;
    std::vector<char32_t> points;
    // Bytes consumed by each call, one entry per code point; they add up to the length of the
    // text.
    std::vector<std::size_t> steps;
  };
  // A sequence that fails gives up only its lead byte: F0 9F 98 before 'A' yields three
  // replacements and still keeps the 'A'. That literal is split because 'A' is a hex digit and
  // would otherwise join the escape before it.
  std::vector<Case> const cases = {
      {"A\xC3\xA9", {'A', 0xE9}, {1, 2}},
      {"\xC3", {0xFFFD}, {1}},                                   // lead byte at the end
      {"\xE2\x82", {0xFFFD, 0xFFFD}, {1, 1}},                    // cut short, then a stray
      {"\xF0\x9F\x98\x80", {0x1F600}, {4}},
      {"\xF0\x9F\x98" "A", {0xFFFD, 0xFFFD, 0xFFFD, 'A'}, {1, 1, 1, 1}},
      {std::string("\xC0\x80", 2), {0x0}, {2}},                  // overlong accepted
      {"\xED\xA0\x80", {0xD800}, {3}},                           // surrogate accepted
      {"\xF7\xBF\xBF\xBF", {0x1FFFFF}, {4}},
      {"\xFF" "ab", {0xFFFD, 'a', 'b'}, {1, 1, 1}},
      {"\x80", {0xFFFD}, {1}},
  };
  for (auto const& c : cases) {
    std::vector<std::size_t> steps;
    EXPECT_EQ(decodeAll(c.bytes, &steps), c.points) << c.bytes;
    EXPECT_EQ(steps, c.steps) << c.bytes;
  }
}

TEST(Utf8, AppendWritesBackWhatDecodeRead) {
  // Values on both sides of each change in length: 0x7F/0x80, 0x7FF/0x800, and 0x10000 as the
  // first to take four bytes. 0x1FFFFF fills all 21 bits of that form.
  for (char32_t cp : {char32_t{0}, char32_t{0x7F}, char32_t{0x80}, char32_t{0x7FF},
                      char32_t{0x800}, char32_t{0xD800}, char32_t{0xFFFD}, char32_t{0x10000},
                      char32_t{0x10FFFF}, char32_t{0x1FFFFF}}) {
    std::string s;
    appendUtf8(s, cp);
    std::size_t pos = 0;
    EXPECT_EQ(decodeAt(s, pos), cp);
    // Needed for 0xFFFD above all: a failed decode returns the same value, but would stop after
    // one byte instead of three.
    EXPECT_EQ(pos, s.size());
  }
  // A round trip also passes when both sides share a mistake, so one encoding is pinned byte by
  // byte.
  std::string r;
  appendUtf8(r, 0xFFFD);
  EXPECT_EQ(r, "\xEF\xBF\xBD");
}

TEST(CharacterClasses, FollowTheirBlocksAndCategories) {
  EXPECT_FALSE(isLetter(0x3000));
  EXPECT_FALSE(isLetter(0xFF10));
  EXPECT_TRUE(isLetter(0xFF21));
  // Goes by block, not by letter: the ideographic comma counts as foreign script.
  EXPECT_TRUE(isForeignScript(0x3001));
  EXPECT_TRUE(isForeignScript(0x0416));  // Ж
  EXPECT_FALSE(isForeignScript(0x0531)); // Armenian
  EXPECT_FALSE(isForeignScript(0xFFA0));
  // Both edges of the blocks read first and of their neighbours.
  for (auto const& [cp, foreign] : {std::pair<char32_t, bool>{0x036F, false},
                                    {0x0370, true},
                                    {0x052F, true},
                                    {0x0530, false},
                                    {0x2FFF, false},
                                    {0x3000, true},
                                    {0x30FF, true},
                                    {0x3100, false},
                                    {0x4DBF, true},
                                    {0x4DC0, false},
                                    {0x4DFF, false},
                                    {0x4E00, true},
                                    {0x9FFF, true},
                                    {0xA000, false},
                                    {0xAC00, true},
                                    {0x2A6DF, true},
                                    {0x2A6E0, false}}) {
    EXPECT_EQ(isForeignScript(cp), foreign) << std::hex << static_cast<unsigned>(cp);
  }
  EXPECT_TRUE(isLatinLetter(0xE9));
  // The multiplication and division signs lie among the Latin-1 letters and must be left out.
  EXPECT_FALSE(isLatinLetter(0xD7));
  EXPECT_FALSE(isLatinLetter(0xF7));
  EXPECT_TRUE(isLatinLetter(0x24F));
  EXPECT_FALSE(isLatinLetter(0x1E00));
  EXPECT_TRUE(isDecimalDigit(0x0660));
  EXPECT_TRUE(isDecimalDigit('7'));
  // Superscript two is a number but no decimal digit, so it falls to the run letters instead.
  EXPECT_FALSE(isDecimalDigit(0xB2));
  EXPECT_TRUE(isRunLetterCategory(0xB2));
  EXPECT_TRUE(isRunLetterCategory(0x2160));
  EXPECT_TRUE(isRunLetterCategory(0x2EBF0));  // CJK Extension I
  EXPECT_FALSE(isRunLetterCategory('5'));
  EXPECT_FALSE(isRunLetterCategory('_'));
  EXPECT_FALSE(isRunLetterCategory(0x0301));  // combining mark
}

// Both ends of a range are included: 0x30 to 0x39 counts 10.
std::size_t pointCount(CodePointRange const* table, std::size_t n) {
  std::size_t total = 0;
  for (std::size_t i = 0; i < n; ++i) total += table[i].last - table[i].first + 1;
  return total;
}

// Ranges that merely touch fail too: after one ending at 0x39 the next may start at 0x3B at the
// earliest, since 0x3A belongs in the same range.
void expectMaximalSorted(CodePointRange const* table, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    EXPECT_LE(table[i].first, table[i].last);
    if (i > 0) {
      EXPECT_GT(table[i].first, table[i - 1].last + 1) << "ranges " << i - 1 << "," << i;
    }
  }
}

TEST(UnicodeTables, HaveTheGeneratedShape) {
  EXPECT_EQ(kDecimalDigitRangesCount, 64u);
  EXPECT_EQ(pointCount(kDecimalDigitRanges, kDecimalDigitRangesCount), 680u);
  EXPECT_EQ(kRunLetterRangesCount, 710u);
  EXPECT_EQ(pointCount(kRunLetterRanges, kRunLetterRangesCount), 137877u);
  expectMaximalSorted(kDecimalDigitRanges, kDecimalDigitRangesCount);
  expectMaximalSorted(kRunLetterRanges, kRunLetterRangesCount);
  // The mathematical digits U+1D7CE to U+1D7FF are five sets of ten in a row, hence one range of
  // 50; 63 * 10 + 50 gives the 680 above.
  int longDigitRanges = 0;
  for (std::size_t i = 0; i < kDecimalDigitRangesCount; ++i) {
    if (kDecimalDigitRanges[i].last - kDecimalDigitRanges[i].first + 1 > 10) ++longDigitRanges;
  }
  EXPECT_EQ(longDigitRanges, 1);
  EXPECT_EQ(kRunLetterRanges[0].first, 0x41u);
  EXPECT_EQ(kRunLetterRanges[kRunLetterRangesCount - 1].first, 0x31350u);
  EXPECT_EQ(kRunLetterRanges[kRunLetterRangesCount - 1].last, 0x323AFu);
}

TEST(CaseAndKeys, MapOnlyWhatTheyShould) {
  EXPECT_EQ(asciiUpper("straße"), "STRAßE");
  EXPECT_EQ(asciiLower("ÉCOLE"), "École");
  EXPECT_EQ(foldKey("ÀBÇ×"), "àbç×");
  // Ÿ stays although its small form ÿ is in Latin-1.
  EXPECT_EQ(foldKey("ŸΣ"), "ŸΣ");
  EXPECT_EQ(foldKey("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(foldKey("Þ"), "þ");
}

TEST(Whitespace, SimplifiesAndTrimsOnlyAsciiWhitespace) {
  EXPECT_EQ(simplified("  a \t\n b  "), "a b");
  EXPECT_EQ(simplified("a\u00A0b"), "a\u00A0b");
  EXPECT_EQ(simplified(" \t "), "");
  EXPECT_EQ(trimmed(" \t "), "");
  EXPECT_EQ(trimmed("\u3000x "), "\u3000x");
  EXPECT_EQ(trimmed("\r\vab c\f"), "ab c");
  std::string const s = "  keep  ";
  // The result points into s, so it must not outlive it.
  EXPECT_EQ(trimmed(s).data(), s.data() + 2);  // a view, not a copy
}

TEST(TextFunctions, SurviveArbitraryBytes) {
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string s(rng() % 64, '\0');
    for (char& c : s) c = static_cast<char>(rng());
    auto const points = decodeAll(s);
    // Holds because each decoded point uses up at least one byte.
    EXPECT_LE(points.size(), s.size());
    std::string re;
    for (char32_t cp : points) {
      appendUtf8(re, cp);
      (void)isLetter(cp), (void)isDecimalDigit(cp), (void)isRunLetterCategory(cp);
    }
    EXPECT_EQ(asciiUpper(s).size(), s.size());
    EXPECT_EQ(asciiLower(s).size(), s.size());
    // re can be longer than s: a stray FF becomes EF BF BD there, yet both decode to U+FFFD.
    EXPECT_EQ(foldKey(s), foldKey(re));  // the key only sees code points
    auto const simple = simplified(s);
    EXPECT_EQ(simplified(simple), simple);
    EXPECT_EQ(trimmed(simple), simple);
  }
}

}  // namespace
}  // namespace velnor::text
