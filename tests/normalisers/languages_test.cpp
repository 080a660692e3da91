/*
 * Pins the language and subtitle readers to fixed answers, first for the whole table and then for
 * chosen texts. The table tests walk the compiled rows and the generated ones by the same index,
 * so both must keep one order. The token tests compare complete code lists, which makes the order
 * of the codes part of the contract: rows decide it within one reading, and text order decides it
 * between parts split at a case change. The remaining tests cover the removal of subtitle words,
 * the subtitle format and the two yes-or-no statements about subtitles. No test depends on another
 * having run.
 */
#include "convert/languages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "convert/generated/languages.hpp"

namespace velnor::convert {
namespace {

using Codes = std::vector<std::string>;

TEST(LanguageTable, EveryRowCompilesInTableOrder) {
  // A row added to or removed from the table has to change this number. The size check after it is
  // fatal too, since the loop indexes both tables.
  ASSERT_EQ(generated::languages.size(), 130u);
  auto const& tags = compiledLanguageTags();
  ASSERT_EQ(tags.size(), generated::languages.size());
  for (std::size_t i = 0; i < tags.size(); ++i) {
    EXPECT_EQ(tags[i].code, generated::languages[i].code) << i;
    EXPECT_EQ(tags[i].code.size(), 3u) << i;
    // A row never matches the empty text: every spelling needs a character.
    EXPECT_FALSE(tags[i].pattern.match("", 0).matched) << i;
  }
  EXPECT_EQ(&compiledLanguageTags(), &tags);  // built once
}

// The plain spellings of every row (alternatives without pattern syntax) are
// found on their own and between delimiters, and never glued to other text.
TEST(LanguageTable, PlainSpellingsMatchOnlyBetweenDelimiters) {
  auto const& tags = compiledLanguageTags();
  std::size_t plain = 0;
  for (std::size_t i = 0; i < tags.size(); ++i) {
    std::string_view rest = generated::languages[i].alternatives;
    // Leaves out the whole row, not just one spelling, because a bar inside a group would be taken
    // for the end of a spelling.
    if (rest.find_first_of("()[]?*\\") != std::string_view::npos) continue;
    while (!rest.empty()) {
      std::size_t const bar = rest.find('|');
      std::string const spelling(rest.substr(0, bar));
      // The last spelling has no bar, and npos + 1 wraps to 0, so without this test the remainder
      // would start over and the loop would never end.
      rest = bar == std::string_view::npos ? std::string_view{} : rest.substr(bar + 1);
      ++plain;
      text::Regex const& row = tags[i].pattern;
      EXPECT_TRUE(row.match(spelling, 0).matched) << i << " " << spelling;
      EXPECT_TRUE(row.match("x." + spelling + "]", 0).matched) << i << " " << spelling;
      // "#" is no delimiter, so a spelling touching it on either side must not match, while the
      // "." and "]" above are accepted.
      EXPECT_FALSE(row.match("#" + spelling, 0).matched) << i << " " << spelling;
      EXPECT_FALSE(row.match(spelling + "#", 0).matched) << i << " " << spelling;
      auto const codes = languageCodesOfToken(spelling);
      // Other rows may match the same spelling, so the code only has to be among the results.
      EXPECT_NE(std::find(codes.begin(), codes.end(), tags[i].code), codes.end()) << spelling;
    }
  }
  // Guards against the row filter above leaving so little that the loop proves nothing.
  EXPECT_GE(plain, 300u);
}

TEST(LanguageCodesOfToken, Spellings) {
  std::pair<std::string, Codes> const cases[] = {
      {"ENG", {"eng"}},
      {"English", {"eng"}},
      {"Multi.ENG.FRE", {"eng", "fra"}},
      {"FRE.ENG", {"eng", "fra"}},  // table order, not text order
      {"VOSTFR", {"fra"}},
      {"TrueFrench", {"fra"}},
      {"iTA", {"ita"}},
      {"PT-BR", {"por"}},
      {"pt br", {"por"}},
      {"ENG-SUB", {"eng"}},
      {"EngSubs", {"eng"}},  // the subtitle word is cut out
      {"SUBITA", {"ita"}},
      {"2xENG", {"eng"}},
      {"FRAN\xC3\x87"
       "AIS",
       {"fra"}},
      {"fran\xC3\xA7"
       "ais",
       {"fra"}},  // caseless beyond ASCII
      {"[ENG+GER]", {"eng", "deu"}},
      {"PORTUGU\xC3\x8AS", {"por"}},
      {"PORT-BR", {"por"}},
      {"zh-Hans", {"zho"}},
      {"zh-TW", {"zho"}},
      {"DUAL.ENG.PT-BR", {"eng", "por"}},
      {"XYZ", {}},
      {"", {}},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(languageCodesOfToken(in), out) << in;
}

TEST(LanguageCodesOfToken, CyrillicAndCjk) {
  // No splitting step cuts inside a CJK run, so where one gives two codes, rows of both languages
  // have to match it. A run that merely contains a known name, like the one before the last case,
  // gives nothing.
  std::pair<std::string, Codes> const cases[] = {
      // русский, РУССКИЙ (caseless Cyrillic), рус
      {"\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9", {"rus"}},
      {"\xD0\xA0\xD0\xA3\xD0\xA1\xD0\xA1\xD0\x9A\xD0\x98\xD0\x99", {"rus"}},
      {"\xD1\x80\xD1\x83\xD1\x81.ENG", {"eng", "rus"}},
      // русская озвучка
      {"\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB0\xD1\x8F "
       "\xD0\xBE\xD0\xB7\xD0\xB2\xD1\x83\xD1\x87\xD0\xBA\xD0\xB0",
       {"rus"}},
      {"\xD0\xB1\xD1\x8A\xD0\xBB\xD0\xB3\xD0\xB0\xD1\x80\xD1\x81\xD0\xBA\xD0\xB8", {"bul"}},
      // 简繁内封
      {"\xE7\xAE\x80\xE7\xB9\x81\xE5\x86\x85\xE5\xB0\x81", {"zho"}},
      // 国粤双语: the Cantonese row comes before the Mandarin one
      {"\xE5\x9B\xBD\xE7\xB2\xA4\xE5\x8F\x8C\xE8\xAF\xAD", {"yue", "cmn"}},
      // 中英字幕
      {"\xE4\xB8\xAD\xE8\x8B\xB1\xE5\xAD\x97\xE5\xB9\x95", {"zho", "eng"}},
      // 国语
      {"\xE5\x9B\xBD\xE8\xAF\xAD", {"zho", "cmn"}},
      // 粤语
      {"\xE7\xB2\xA4\xE8\xAF\xAD", {"yue"}},
      // 简繁日双语
      {"\xE7\xAE\x80\xE7\xB9\x81\xE6\x97\xA5\xE5\x8F\x8C\xE8\xAF\xAD", {"zho", "jpn"}},
      // 国英日多音轨
      {"\xE5\x9B\xBD\xE8\x8B\xB1\xE6\x97\xA5\xE5\xA4\x9A\xE9\x9F\xB3\xE8\xBD\xA8",
       {"cmn", "eng", "jpn"}},
      // 简繁日内封字幕: Japanese included
      {"\xE7\xAE\x80\xE7\xB9\x81\xE6\x97\xA5\xE5\x86\x85\xE5\xB0\x81\xE5\xAD\x97\xE5\xB9\x95",
       {"zho", "jpn"}},
      // 简繁日内封
      {"\xE7\xAE\x80\xE7\xB9\x81\xE6\x97\xA5\xE5\x86\x85\xE5\xB0\x81", {"zho", "jpn"}},
      // 繁日内嵌
      {"\xE7\xB9\x81\xE6\x97\xA5\xE5\x86\x85\xE5\xB5\x8C", {"zho", "jpn"}},
      // 繁體內嵌
      {"\xE7\xB9\x81\xE9\xAB\x94\xE5\x85\xA7\xE5\xB5\x8C", {"zho"}},
      // 内封中英
      {"\xE5\x86\x85\xE5\xB0\x81\xE4\xB8\xAD\xE8\x8B\xB1", {"zho", "eng"}},
      {"JPSC", {"zho", "jpn"}},
      {"JPTC", {"zho", "jpn"}},
      // 한국어
      {"\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4", {"kor"}},
      // 日本語 inside a longer CJK run has no delimiter: nothing
      {"\xE5\x85\xA8\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E", {}},
      // [日本語]
      {"[\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E]", {"jpn"}},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(languageCodesOfToken(in), out) << in;
}

TEST(LanguageCodesOfToken, TwoLetterCodesNeedDelimiters) {
  std::pair<std::string, Codes> const cases[] = {
      {"DE", {"deu"}},
      {"IDE", {}},
      {"DEx", {}},
      {"(DE)", {"deu"}},
      {"en&de", {"eng", "deu"}},
      {"IT", {"ita"}},
      {"EDIT", {}},
      {"NL;PL", {"pol", "nld"}},
      {"ko|ru", {"rus", "kor"}},
      {"CODE.RU", {"rus"}},
      {"ES~LA", {"spa"}},
      {"Temp", {}},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(languageCodesOfToken(in), out) << in;
}

TEST(LanguageCodesOfToken, CaseChangesSplitPieces) {
  // "ENGFRE" stays one piece because no lower-case letter precedes a capital. In "SpaEngSubs" the
  // part "Spa" is read against all rows before "Eng" is, which puts spa first.
  std::pair<std::string, Codes> const cases[] = {
      {"EngSubFre", {"eng", "fra"}},
      {"GerDub", {"deu"}},
      {"SpaEngSubs", {"spa", "eng"}},  // parts are read one by one, in text order
      {"ENGFRE", {}},                  // no case change, no delimiter
      {"Show.EngSubFre", {"eng", "fra"}},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(languageCodesOfToken(in), out) << in;
}

TEST(WithoutSubtitleDecoration, CutsWordsAnywhere) {
  // Counts such as "2x" and "x3" go together with the words, and outer spaces are trimmed. A text
  // made only of such words leaves an empty string, so a caller has to expect one.
  std::pair<std::string, std::string> const cases[] = {
      {"ENGSUBS", "ENG"},    {"SUBITA", "ITA"}, {"2xSRT ENG", "ENG"},
      {"ENG x3", "ENG"},     {"Softsubs", ""},  {"ForcedFRE", "FRE"},
      {"  RUS DUB ", "RUS"}, {"LEGENDADO", ""}, {"ENG", "ENG"},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(withoutSubtitleDecoration(in), out) << in;
}

TEST(SubtitleFormatValue, FirstRuleWins) {
  // One value is returned even when a text names two formats: "SRT+ASS" gives Srt. "SUBS" names no
  // format and gives None.
  std::pair<std::string, SubtitleFormat> const cases[] = {
      {"SRT", SubtitleFormat::Srt},       {"srt", SubtitleFormat::Srt},
      {"VobSub", SubtitleFormat::VobSub}, {"IDX+SUB", SubtitleFormat::VobSub},
      {"SUP", SubtitleFormat::Pgs},       {"PGS", SubtitleFormat::Pgs},
      {"ASS", SubtitleFormat::Ass},       {"SSA", SubtitleFormat::Ass},
      {"WebVTT", SubtitleFormat::Vtt},    {"SAMI smi", SubtitleFormat::Smi},
      {"SRT+ASS", SubtitleFormat::Srt},   {"SUBS", SubtitleFormat::None},
      {"", SubtitleFormat::None},
  };
  for (auto const& [in, out] : cases) EXPECT_EQ(subtitleFormatValue(in), out) << in;
}

TEST(SubtitleStatements, OnlyAndSeveral) {
  // Nothing but subtitle words, counts and delimiters may be present: the language in "ENG SUBS"
  // makes it false, as do the extra letters of "SUBSCRIBE". An empty text states nothing.
  std::pair<std::string, bool> const only[] = {
      {"SUBS", true},        {"2xSRT", true},  {"Softsubs", true}, {"[SRT]", true},
      {" subtitles ", true}, {"SRT x2", true}, {"VOB.SUB", true},  {"ENG SUBS", false},
      {"SUBSCRIBE", false},  {"", false},
  };
  for (auto const& [in, out] : only) EXPECT_EQ(statesSubtitlesOnly(in), out) << in;

  // A count has to exceed one, so "x2" and "x3" qualify and "x1" does not. "Multi" needs a
  // subtitle word beside it.
  std::pair<std::string, bool> const several[] = {
      {"MultiSubs", true}, {"Multi-Subtitles", true}, {"DualSub", true},
      {"MSubs", true},     {"SRT x3", true},          {"ass.x2", true},
      {"SRT x1", false},   {"Subs", false},           {"Multi", false},
      {"", false},
  };
  for (auto const& [in, out] : several) EXPECT_EQ(statesSeveralSubtitles(in), out) << in;
}

}  // namespace
}  // namespace velnor::convert
