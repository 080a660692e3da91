#include "model/encoder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/preprocessing_models.hpp"
#include "allocation_counter.hpp"
#include "text/utf8.hpp"

namespace velnor::testing {
namespace {

using model::EncodedName;
using model::EncoderModels;
using model::SegmenterEncoder;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Ints = std::vector<std::int32_t>;
using Spans = std::vector<std::pair<std::int32_t, std::int32_t>>;

// The result is filled by position: character map, Chinese/Japanese detector, then the Japanese
// transliteration before the Chinese one.
EncoderModels modelsIn(std::filesystem::path const& dir) {
  auto p = writePreprocessingModels(dir);
  return {p.characterMap, p.chineseJapanese, p.transliterationJapanese, p.transliterationChinese};
}

class Encoder : public ::testing::Test {
 protected:
  Encoder() : dir_("encoder"), encoder_(modelsIn(dir_.path())) {}

  // A rejected name is reported here and replaced by an empty result, so the caller's comparisons
  // fail normally instead of reading an empty optional.
  EncodedName encode(std::string_view name) {
    auto e = encoder_.encode(name);
    EXPECT_TRUE(e.has_value()) << name;
    return e.value_or(EncodedName{});
  }

  // Must stay declared before encoder_: members are initialised in this order, and building the
  // encoder needs the directory to write the models into.
  TempDir dir_;
  SegmenterEncoder encoder_;
};

TEST_F(Encoder, SymbolsScriptsAndCases) {
  struct Case {
    std::string name;
    Ints characters, scripts, cases;
  };
  // A reading of several letters takes one position per letter. The first carries the script's own
  // number and the later ones the next number: Æ gives a and e (67, 71) with scripts 17 and 18. In
  // cases, 3 marks letters of a capital, 2 other letters and 1 everything else.
  std::vector<Case> cases = {
      {"", {138, 139}, {5, 6}, {1, 1}},
      {"Ab", {138, 67, 68, 139}, {5, 1, 1, 6}, {1, 3, 2, 1}},
      {"A5.", {138, 67, 23, 16, 139}, {5, 1, 1, 1, 6}, {1, 3, 1, 1, 1}},
      {"\xEF\xBC\xA1", {138, 67, 139}, {5, 1, 6}, {1, 2, 1}},          // full-width A
      {"\xC3\x89", {138, 71, 139}, {5, 15, 6}, {1, 3, 1}},             // É
      {"\xC3\xB1", {138, 137, 139}, {5, 15, 6}, {1, 1, 1}},            // ñ: no reading
      {"\xC3\x86", {138, 67, 71, 139}, {5, 17, 18, 6}, {1, 3, 3, 1}},  // Æ
      {"\xC3\xB7\xEF\xBF\xBD\x01", {138, 129, 137, 135, 139}, {5, 2, 3, 2, 6}, {1, 1, 1, 1, 1}},
      {"\xD0\x81", {138, 91, 81, 139}, {5, 13, 14, 6}, {1, 3, 3, 1}},  // Ё
      {"\xD1\x8A", {138, 137, 139}, {5, 13, 6}, {1, 1, 1}},            // ъ
      {"\xED\x95\x9C", {138, 74, 67, 80, 139}, {5, 11, 12, 12, 6}, {1, 2, 2, 2, 1}},
      {"\xE4\xB8\xAD",
       {138, 92, 74, 81, 80, 73, 139},
       {5, 9, 10, 10, 10, 10, 6},
       {1, 2, 2, 2, 2, 2, 1}},
      {"\xE3\x81\x8B", {138, 77, 67, 139}, {5, 7, 8, 6}, {1, 2, 2, 1}},  // か
      {"\xE3\x81\x82", {138, 67, 139}, {5, 7, 6}, {1, 2, 1}},            // あ: one letter
  };
  for (auto const& c : cases) {
    EncodedName e = encode(c.name);
    EXPECT_EQ(e.characters, c.characters) << c.name;
    EXPECT_EQ(e.scripts, c.scripts) << c.name;
    EXPECT_EQ(e.cases, c.cases) << c.name;
  }
}

TEST_F(Encoder, Tokens) {
  struct Case {
    std::string name;
    Spans spans;
    Ints starts;
    std::int32_t count;
    Ints tokenOfCharacter;
  };
  // Spans are half-open ranges of code points, while starts are one higher here because position 0
  // holds the start entry. Positions outside every token get the token count: S01E02 has four
  // tokens, so both ends hold 4. A name without tokens still counts 1.
  std::vector<Case> cases = {
      {"", {}, {}, 1, {1, 1}},
      {"Ab", {{0, 2}}, {1}, 1, {1, 0, 0, 1}},
      {"S01E02", {{0, 1}, {1, 3}, {3, 4}, {4, 6}}, {1, 2, 4, 5}, 4, {4, 0, 1, 1, 2, 3, 3, 4}},
      // Separators belong to the token after them.
      {"Show.Name", {{0, 4}, {5, 9}}, {1, 6}, 2, {2, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2}},
      {"K-On!", {{0, 1}, {2, 5}}, {1, 3}, 2, {2, 0, 1, 1, 1, 1, 2}},
      {"..", {}, {}, 1, {1, 1, 1, 1}},
      {"a.", {{0, 1}}, {1}, 1, {1, 0, 1, 1}},
      // A kana read in two letters: the token reaches the first of them only.
      {"\xE3\x81\x8B", {{0, 1}}, {1}, 1, {1, 0, 1, 1}},
      // Two Han characters read zhong and wen: one token over both, ending
      // at the first bag of the last character.
      {"\xE4\xB8\xAD\xE6\x96\x87", {{0, 2}}, {1}, 1, {1, 0, 0, 0, 0, 0, 0, 1, 1, 1}},
      {"x\xD9\xA3"
       "1",
       {{0, 1}, {1, 3}},
       {1, 2},
       2,
       {2, 0, 1, 1, 2}},  // Arabic-Indic 3 is a digit
      {"\xE2\x85\xA0"
       "2\xEF\xBC\x81",
       {{0, 1}, {1, 2}, {2, 3}},
       {1, 2, 3},
       3,
       {3, 0, 1, 2, 3}},  // Ⅰ (Nl) 2 ！
  };
  for (auto const& c : cases) {
    EncodedName e = encode(c.name);
    EXPECT_EQ(e.tokenSpans, c.spans) << c.name;
    EXPECT_EQ(e.tokenStarts, c.starts) << c.name;
    EXPECT_EQ(e.tokenCount, c.count) << c.name;
    EXPECT_EQ(e.tokenOfCharacter, c.tokenOfCharacter) << c.name;
  }
}

TEST_F(Encoder, WordKindOfEveryCodePoint) {
  // Each code point followed by "1": a digit joins the 1 in one token, a run
  // character makes a token of its own, anything else none.
  auto utf8 = [](char32_t c) {
    std::string s;
    if (c < 0x80) {
      s += static_cast<char>(c);
    } else if (c < 0x800) {
      s += static_cast<char>(0xC0 | (c >> 6));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      s += static_cast<char>(0xE0 | (c >> 12));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      s += static_cast<char>(0xF0 | (c >> 18));
      s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      s += static_cast<char>(0x80 | (c & 0x3F));
    }
    return s;
  };
  std::u32string const marks = U"!?\u3002\u301C\uFE0F\uFF01\uFF1F\uFF5E";
  std::vector<char32_t> points;
  for (char32_t c = 1; c < 0x10000; ++c) {
    // Surrogates cannot be written; U+00D7 is read as "x".
    if ((c < 0xD800 || c > 0xDFFF) && c != 0xD7) points.push_back(c);
  }
  for (char32_t c : {0x1D7CEu, 0x1F600u, 0x20000u, 0x10FFFDu}) points.push_back(c);
  EncodedName e;
  for (char32_t c : points) {
    ASSERT_TRUE(encoder_.encodeInto(utf8(c) + "1", e));
    Spans expected = {{1, 2}};
    if (text::isDecimalDigit(c)) {
      expected = {{0, 2}};
    } else if (marks.find(c) != std::u32string::npos || text::isRunLetterCategory(c)) {
      expected = {{0, 1}, {1, 2}};
    }
    ASSERT_EQ(e.tokenSpans, expected) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST_F(Encoder, RejectedNamesAndDecisions) {
  EXPECT_FALSE(encoder_.encode(std::string(16385, 'a')).has_value());
  // The explicit length keeps the zero byte; without it the string would end after "a" and be
  // accepted.
  EXPECT_FALSE(encoder_.encode(std::string("a\0b", 3)).has_value());
  auto big = encoder_.encode(std::string(16384, 'a'));
  ASSERT_TRUE(big.has_value());
  // 16384 letters plus the start and end entries.
  EXPECT_EQ(big->characters.size(), 16386u);
  EXPECT_EQ(big->tokenSpans, (Spans{{0, 16384}}));

  // The literal is split because a 3 right after the escape would be read as another hex digit.
  EncodedName e = encode(
      "2\xC3\x97"
      "3 \xE4\xB8\xAD");  // 2×3 中
  EXPECT_EQ(std::u32string(e.codePoints.begin(), e.codePoints.end()), U"2x3 \u4E2D");
  EXPECT_TRUE(e.cj.evaluated);
  EXPECT_FALSE(e.cj.japanese);
  EXPECT_EQ(e.cj.hanCount, 1u);
  // The total also covers work outside the two timed parts; the small margin absorbs float
  // rounding.
  EXPECT_GE(e.totalMicros, e.routeMicros + e.emitMicros - 1e-3f);
  EXPECT_FALSE(encode("abc").cj.evaluated);
}

TEST_F(Encoder, SteadyStateAllocatesOnlyTheResult) {
  // Mixed scripts: ASCII, modified Latin, Cyrillic, Hangul, and a Han and
  // kana stretch that runs the detector's kana rule and a contextual word.
  std::vector<std::string> const names = {
      "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
      "\xD0\x81\xD0\xB6.\xC3\x89t\xC3\xA9.2020.\xED\x95\x9C",
      "[Grp] \xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAE\xE4\xB8\xAD - 01 [1080p]",
      "\xE9\x95\xBF\xE5\xA4\xA7\xE4\xB8\xAD\xE6\x96\x87 S02",  // Han only: the linear model
  };
  // The first passes let the reused buffers grow to what these names need; that growth must not
  // fall into the counted calls below.
  for (int warm = 0; warm < 3; ++warm)
    for (auto const& n : names) ASSERT_TRUE(encoder_.encode(n));
  for (auto const& n : names) {
    startCountingAllocations();
    auto e = encoder_.encode(n);
    // Counting stops before the assertions, whose own allocations would otherwise be included.
    std::size_t const allocations = stopCountingAllocations();
    ASSERT_TRUE(e);
    // codePoints, characters, scripts, cases, tokenOfCharacter, tokenStarts, tokenSpans.
    EXPECT_EQ(allocations, 7u) << n;
  }
}

}  // namespace
}  // namespace velnor::testing
