#include "convert/titles.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "convert/generated/groups.hpp"
#include "convert/generated/platforms.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

using Pair = std::pair<std::string, std::string>;

TEST(TitleText, SeparatorsRepeatsAndScripts) {
  Pair const cases[] = {
      {"The.Office_US", "The Office US"},
      {"Title (", "Title"},
      {"Title - ", "Title"},
      {"Title [ {", "Title"},
      {"Ab.Cd.Ab.Cd", "Ab Cd"},
      {"Ab.Cd.Ab", "Ab Cd Ab"},
      // Dotted initialisms keep their dots, the last one included.
      {"The.Man.From.U.N.C.L.E", "The Man From U.N.C.L.E."},
      {"L.A.Confidential", "L.A. Confidential"},
      {"E.T.", "E.T."},
      {"No.6", "No.6"},
      {"Plan.B", "Plan B"},
      {"x.y.z", "x y z"},
      {"Dune Dune", "Dune Dune"},  // repeats need at least four words
      {"Attack on Titan Attack on Titan", "Attack on Titan"},
      {"attack on titan Attack on Titan", "attack on titan Attack on Titan"},  // byte equality
      {"  Spaced \t Out  ", "Spaced Out"},
      {"._The__Show..Name_\n", "The Show Name"},
      {"U.N.C.L.E._\tMan.", "U.N.C.L.E. Man"},
      {"\xE9\x80\xB2\xE6\x92\x83\xE3\x81\xAE\xE5\xB7\xA8\xE4\xBA\xBA.Attack.on.Titan",
       "Attack on Titan"},
      {"", ""},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(titleText(in), out) << in;
}

TEST(PreferLatinTitle, KeepsLatinWordsOnlyWhenBothScriptsAppear) {
  Pair const cases[] = {
      {"Naruto", "Naruto"},
      {"\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88", "\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88"},
      {"\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88 - Naruto -", "Naruto"},
      {"\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88 X", "\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88 X"},
      {"\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88 2", "\xE3\x83\x8A\xE3\x83\xAB\xE3\x83\x88 2"},
      {"\xE6\x9D\xB1\xE4\xBA\xAC"
       "Tokyo",
       "Tokyo"},  // a mixed word keeps its Latin part
      {"\xE6\x9D\xB1\xE4\xBA\xAC/Tokyo: 2", "Tokyo 2"},
      // Cyrillic is foreign script too.
      {"\xD0\x91\xD1\x80\xD0\xB0\xD1\x82 Brother", "Brother"},
      {"\xD0\x91\xD1\x80\xD0\xB0\xD1\x82 \xD0\x91\xD1\x80\xD0\xB0\xD1\x82",
       "\xD0\x91\xD1\x80\xD0\xB0\xD1\x82 \xD0\x91\xD1\x80\xD0\xB0\xD1\x82"},
      {"  a   b ", "a b"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(preferLatinTitle(in), out) << in;
}

// Latin letters inside a Chinese or Japanese phrase keep the whole title; a
// Latin title of its own beside one keeps the Latin words. A piece of a
// bracket the span began or ended in never stays in the title.
TEST(TitleText, TwoScriptTitlesAndBracketPieces) {
  Pair const cases[] = {
      {"Grp]\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7", "\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7"},
      {"\u67D0\u5267SP", "\u67D0\u5267SP"},
      {"\u65C5\u4EBA\uFF01\u2606ROAD SONG\uFF01\u7684\u65C5\u7A0B",
       "\u65C5\u4EBA\uFF01\u2606ROAD SONG\uFF01\u7684\u65C5\u7A0B"},
      {"\u30C0\u30A4\u30E4\u306Ea oad", "\u30C0\u30A4\u30E4\u306Ea oad"},
      {"Star Harbour \u661F\u4E4B\u6E2F", "Star Harbour"},
      {"New Show \u65B0\u756A", "New Show"},
      {"]New Show", "New Show"},
      {"\u2605[", "\u2605"},
      {"Title]", "Title"},
      {"Title [Grp", "Title"},
      {"Title (US)", "Title (US)"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(titleText(in), out) << in;
}

TEST(OtherScriptTitle, WhatTitleTextDrops) {
  Pair const cases[] = {
      {"Star Harbour \u661F\u4E4B\u6E2F", "\u661F\u4E4B\u6E2F"},
      {"\u9032\u6483\u306E\u5DE8\u4EBA.Attack.on.Titan", "\u9032\u6483\u306E\u5DE8\u4EBA"},
      {"\u30C6\u30CB\u30B9 BEST GAMES!!", "\u30C6\u30CB\u30B9"},
      {"\u67D0\u5267SP", ""},  // kept whole: nothing dropped
      {"Naruto", ""},
      {"\u30CA\u30EB\u30C8", ""},
      {"", ""},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(otherScriptTitle(in), out) << in;
}

TEST(GroupText, BracketsDashesExtensionsAndDigits) {
  Pair const cases[] = {
      {"[GROUP]", "GROUP"},
      {"( [GROUP] )", "GROUP"},
      {"-GROUP", "GROUP"},
      {"--GROUP", "GROUP"},
      {"GROUP.MKV", "GROUP"},
      {"GROUP.mkv.mp4", "GROUP.mkv"},
      {"[Sub-Group]", "Sub-Group"},
      {"2160", ""},
      {"[1080]", ""},
      {"  ", ""},
      {"", ""},
      {"[]", ""},
      // Digits of other scripts count as digits; a bracket inside stays.
      {"\xD9\xA1\xD9\xA2", ""},
      {"12a", "12a"},
      {"Grp]X", "Grp]X"},
      {"Grp)", "Grp"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(groupText(in), out) << in;
}

TEST(IsNeverAGroup, TableAndEpisodeTags) {
  std::pair<std::string, bool> const cases[] = {
      {"x264", true},    {"X264", true},  {"WEB", true},     {"S02E03", true}, {"S13", true},
      {"e12", true},     {"EP101", true}, {"EP1234", false}, {"NTb", false},   {"GROUP", false},
      {"8bit", true},    {"xvid", true},  {"", false},       {"webb", false},  {"10bit", true},
      {"s02-x05", true}, {"2x05", true},  {"reenc", true},   {"re-enc", true}, {"reencoded", true},
      {"RIp", false},  // a group's name; only taken for a tag when a group follows
      {"D", true},       {"A", true},     {"7", true},       {"DA", false},  // one character: a tag
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(isNeverAGroup(in), out) << in;
}

// The markers are read caselessly over Unicode: the long s folds onto s, so a
// marker may begin with a non-ASCII letter; words are ruled out by their first
// letter alone.
TEST(IsSeasonMarker, FoldedAndRuledOutFirstLetters) {
  struct Case {
    std::string text;
    bool marker, neverGroup;
  };
  Case const cases[] = {
      {"\u017F02E03", true, true},  {"\u017F13", true, true},   {"\uFF3302E03", false, false},
      {"s02e03", true, true},       {"12x05", true, true},       {"x02", false, false},
      {"Dragon", false, false},     {"\u00E902", false, false}, {"rEEnc", false, true},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(isSeasonMarker(c.text), c.marker) << c.text;
    EXPECT_EQ(isNeverAGroup(c.text), c.neverGroup) << c.text;
  }
}

TEST(PlatformValue, AliasesAndFallback) {
  Pair const cases[] = {
      {"Netflix", "NF"},
      {"amzn", "AMZN"},
      {"Disney+", "DSNP"},
      {"ip", "iP"},
      {"B-Global", "B-GLOBAL"},
      {"Some-Thing", "SOME-THING"},
      {"Apple TV+", "ATVP"},
      {" it ", "iTunes"},
      {"Paramount+", "PARAMOUNT+"},
      {"bbc.iplayer", "iP"},
      {"", ""},
      {"YTB", "YT"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(platformValue(in), out) << in;
}

TEST(IsChecksum, EightHexDigitsBetweenSeparators) {
  std::pair<std::string, bool> const cases[] = {
      {"[1A2B3C4D]", true}, {"(deadbeef)", true}, {"1A2B-3C4D", true},  {"12345678", true},
      {"1234 5678", true},  {"[1A2B3C4]", false}, {"1A2B3C4DE", false}, {"[1A2B3C4G]", false},
      {"ABCDEFGH", false},  {"", false},          {"[]", false},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(isChecksum(in), out) << in;
  EXPECT_EQ(checksumValue("[1a2b3c4d]"), "1A2B3C4D");
  EXPECT_EQ(checksumValue("(DEAD-beef)"), "DEADBEEF");
  EXPECT_EQ(checksumValue("[1A2B3C4G]"), "");
}

TEST(StatesSoftwareBitness, TagsAndWordBoundaries) {
  std::pair<std::string, bool> const cases[] = {
      {"64bit", true}, {"32-bits", true},       {"x86", true},     {"x64", true}, {"x86_64", true},
      {"X64", true},   {"Win x64 Setup", true}, {"164bit", false}, {"64", false}, {"x265", false},
      {"", false},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(statesSoftwareBitness(in), out) << in;
}

TEST(Words, SplitsOnSpacesOnly) {
  EXPECT_EQ(words("  a  b\tc "), (std::vector<std::string>{"a", "b\tc"}));
  EXPECT_TRUE(words("   ").empty());
}

TEST(SpellingTables, StrictlySortedWithTheirSizes) {
  auto const& groups = generated::rejectedGroups;
  EXPECT_EQ(groups.size(), 131u);
  EXPECT_TRUE(std::adjacent_find(groups.begin(), groups.end(),
                                 [](auto a, auto b) { return !(a < b); }) == groups.end());
  for (auto g : groups) EXPECT_EQ(g, text::asciiLower(g)) << g;

  auto const& platforms = generated::platformAliases;
  EXPECT_EQ(platforms.size(), 40u);
  EXPECT_TRUE(std::adjacent_find(platforms.begin(), platforms.end(), [](auto a, auto b) {
                return !(a.first < b.first);
              }) == platforms.end());
  // Every alias must be reachable: lookups use the upper-cased tag without
  // separators.
  for (auto const& [alias, code] : platforms) {
    EXPECT_EQ(platformValue(alias), code) << alias;
    EXPECT_EQ(alias, text::asciiUpper(alias));
    EXPECT_EQ(alias.find_first_of("-.+_ "), std::string_view::npos);
  }
}

// The first bracketed checksum with a letter; the closing brackets are
// looked for a word at a time, so the texts put them at every offset.
TEST(BracketedChecksum, FirstWithALetterAtEveryOffset) {
  struct Case {
    std::string text;
    std::string value;
    int start;
  };
  Case const cases[] = {
      {"[ABCD1234]", "ABCD1234", 0},
      {"Show (deadbeef).mkv", "DEADBEEF", 5},
      {"x [12345678] [1a2b3c4d]", "1A2B3C4D", 13},  // eight decimal digits are skipped
      {"[ABCD1234)", "ABCD1234", 0},
      {"[ABCD123]", "", -1},
      {"", "", -1},
  };
  for (Case const& c : cases) {
    Reading const r = bracketedChecksumIn(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
  }
  for (std::size_t pad = 0; pad < 24; ++pad) {
    std::string const text = std::string(pad, '.') + "[0badF00d]" + std::string(pad % 9, '_');
    Reading const r = bracketedChecksumIn(text);
    EXPECT_EQ(r.value, "0BADF00D") << pad;
    EXPECT_EQ(r.start, static_cast<int>(pad));
    EXPECT_EQ(r.end, static_cast<int>(pad) + 10);
    EXPECT_EQ(r.text, "[0badF00d]");
  }
}

// Full-width and CJK brackets count as brackets; a lone lead byte, a cut
// sequence or a bracket's bytes inside other characters do not.
TEST(TitleText, BracketsOfOtherScripts) {
  Pair const cases[] = {
      {"Title \u3010Grp", "Title"},
      {"Grp\u3011Title", "Title"},
      {"Title\uFF08Grp", "Title"},
      {"Grp\uFF09 Title", "Title"},
      {"\uFF3BGrp\uFF3D Title \uFF3B", "\uFF3BGrp\uFF3D Title"},
      {"Title \xE3\x80", "Title \xE3\x80"},
      {"Title\xEF\xBC\x8A x", "Title x"},
      {"\xE3\x80\x90", ""},
      {"Ti\xF0\xE3\x80\x91tle", "tle"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(titleText(in), out) << in;
}

}  // namespace
}  // namespace velnor::convert
