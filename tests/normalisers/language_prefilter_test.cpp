// appendCodes skips the language rows that cannot match a text; skipping must
// never change the answer. The reference tries every compiled row, as the
// table's contract says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/generated/languages.hpp"
#include "convert/languages.hpp"
#include "../digests/result_dump.hpp"

namespace velnor::convert {
namespace {

// Reference reading: tries the rows in table order and appends the code of each match to the list
// passed in. Codes already there keep their place and are not added again, so "FRE.ENG" gives eng,
// fra from an empty list but fra, eng when the list starts with fra.
std::vector<std::string> everyRow(std::string_view text, std::vector<std::string> codes) {
  for (LanguageMatcher const& tag : compiledLanguageTags()) {
    if (std::find(codes.begin(), codes.end(), tag.code) != codes.end()) continue;
    if (tag.pattern.match(text, 0).matched) codes.push_back(tag.code);
  }
  return codes;
}

std::vector<std::string> texts() {
  // Some literals are split after an escape because a hex escape takes in every hex digit that
  // follows: without the break, the "a" of "ais" would become part of \xA7.
  std::vector<std::string> out = {"",
                                  ".",
                                  "ENG",
                                  "eng",
                                  "x.EnG.y",
                                  "(fre)",
                                  "[GER]",
                                  "MULTi",
                                  "EngSubFre",
                                  "de",
                                  "DE.",
                                  "ita~jpn",
                                  "spa;lat",
                                  "pt|br",
                                  "en us",
                                  "EN-GB",
                                  "SK+CZ",
                                  "\xE2\x84\xAA"
                                  "OR",
                                  "\xC5\xBF"
                                  "pa",
                                  "Fran\xC3\xA7"
                                  "ais",
                                  "T\xC3\xBC"
                                  "rk\xC3\xA7"
                                  "e",
                                  "\xD1\x80\xD1\x83\xD1\x81"
                                  "\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
                                  "\xE7\xB2\xA4\xE8\xAF\xAD",
                                  "简繁内封",
                                  "国粤语音轨",
                                  "\xFF\xFE"
                                  "ENG",
                                  "ENG\xC3",
                                  "\xD0\x9A\xD0\xB8\xD0\xBD\xD0\xBE.ENG",
                                  "中文.eng",
                                  "x.\xC5\xBF"
                                  "pa",
                                  "\xE2\x84\xAA"
                                  "o",
                                  "日本語 \xE2\x84\xAA"
                                  "OR",
                                  // Spellings with their optional separators,
                                  // a final newline, cased Cyrillic, text
                                  // around a caseless spelling.
                                  "en.us",
                                  "zh-hans",
                                  "ZH HANT]",
                                  "(pt_br)",
                                  "CoreAN",
                                  "eng\n",
                                  "eng\nx",
                                  "\n\nENG",
                                  "\xD0\xA0\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9",
                                  "\xD0\xA0\xD0\xA3\xD0\xA1\xD0\xA1\xD0\x9A\xD0\x98\xD0\x99.eng",
                                  "x[简繁内封]y",
                                  "简繁内封x",
                                  "Fran\xC3\x87"
                                  "ais"};
  // Every plain spelling of the table, alone, between delimiters and glued to
  // other words, in three cases.
  for (auto const& row : generated::languages) {
    std::string_view alternatives = row.alternatives;
    std::size_t start = 0;
    // The index runs one past the end so that the last spelling, which has no bar after it, is
    // closed too. For "a|bc" the cuts fall at 1 and 4.
    for (std::size_t i = 0; i <= alternatives.size(); ++i) {
      if (i < alternatives.size() && alternatives[i] != '|') continue;
      std::string spelling(alternatives.substr(start, i - start));
      // Must move on before the skip below, or a skipped alternative would be glued to the front
      // of the next one.
      start = i + 1;
      // A bar inside a group is cut as well, so a fragment such as "b)" can get through. That does
      // no harm, as the tests only compare two readings of the same text.
      if (spelling.find_first_of("\\[(?") != std::string::npos) continue;
      std::string lower = spelling;
      for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
      // The third form lowers just the first byte, so "ENG" becomes "eNG". substr(1) throws on an
      // empty string, so the table must not hold an empty alternative.
      for (std::string const& s : {spelling, lower, lower.substr(0, 1) + spelling.substr(1)}) {
        out.push_back(s);
        out.push_back("x." + s + ".y");
        out.push_back("Show-" + s + "Subs");
        out.push_back("q" + s);
      }
    }
  }
  // Every tenth name, and every run of one to three of its words.
  auto const names = testing::identityNames(VELNOR_SOURCE_DIR);
  for (std::size_t n = 0; n < names.size(); n += 10) {
    std::string const& name = names[n];
    out.push_back(name);
    // Cuts are the start, the place of each delimiter and the end, so later runs begin with their
    // delimiter. "A.B-C" has cuts 0, 1, 3, 5 and gives "A", "A.B", "A.B-C", ".B", ".B-C" and "-C".
    std::vector<std::size_t> cuts = {0};
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (std::string_view(" ._-[]()").find(name[i]) != std::string_view::npos) cuts.push_back(i);
    }
    cuts.push_back(name.size());
    for (std::size_t a = 0; a + 1 < cuts.size(); ++a) {
      for (std::size_t b = a + 1; b < cuts.size() && b <= a + 3; ++b) {
        out.push_back(name.substr(cuts[a], cuts[b] - cuts[a]));
      }
    }
  }
  return out;
}

// languageCodesOfToken as first written: every row on the text, on its bare
// form, then on every piece and case-change part and their bare forms.
std::vector<std::string> plainCodesOfToken(std::string_view text) {
  // Each stage runs only when the one before found nothing, so a match on the whole text or its
  // bare form keeps the pieces from being read.
  std::vector<std::string> codes = everyRow(text, {});
  if (!codes.empty()) return codes;
  std::string const bare = withoutSubtitleDecoration(text);
  if (!bare.empty() && bare != text) codes = everyRow(bare, codes);
  if (!codes.empty()) return codes;
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() ||
        std::string_view(" ._-+|&/,()[]").find(text[i]) != std::string_view::npos) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  // The loop below appends to the vector it reads. The saved count keeps new parts from being
  // split again, and each view is copied out first because push_back may move the elements.
  std::size_t const whole = pieces.size();
  for (std::size_t k = 0; k < whole; ++k) {
    std::string_view const piece = pieces[k];
    std::size_t cut = 0;
    bool changed = false;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      // Only an ASCII lower-case letter followed by an upper-case one makes a cut. "EngSubFre" is
      // cut at 3 and 6: "Eng" and "Sub" are added here and "Fre" after the loop.
      if (piece[i - 1] >= 'a' && piece[i - 1] <= 'z' && piece[i] >= 'A' && piece[i] <= 'Z') {
        pieces.push_back(piece.substr(cut, i - cut));
        cut = i;
        changed = true;
      }
    }
    if (changed) pieces.push_back(piece.substr(cut));
  }
  for (std::string_view const piece : pieces) {
    codes = everyRow(piece, codes);
    std::string const b = withoutSubtitleDecoration(piece);
    if (!b.empty() && b != piece) codes = everyRow(b, codes);
  }
  return codes;
}

TEST(LanguagePrefilter, TokenReaderAnswersAsThePlainReading) {
  for (std::string const& text :
       {std::string("ESubs"), std::string("EngSubFre"), std::string("ENG.ENG"),
        std::string("Eng-Subs.Eng"), std::string("x.FreSubs.FRE.ger"), std::string("2xSRT.Ita")}) {
    EXPECT_EQ(languageCodesOfToken(text), plainCodesOfToken(text)) << text;
  }
  auto const all = texts();
  // Each table spelling adds twelve texts, four shapes in three cases. A step of three takes four
  // of them and meets every shape once.
  for (std::size_t i = 0; i < all.size(); i += 3) {
    ASSERT_EQ(languageCodesOfToken(all[i]), plainCodesOfToken(all[i])) << all[i];
  }
}

TEST(LanguagePrefilter, LettersFoldedFromOtherScriptsStillCount) {
  // U+017F folds to s and U+212A to k: "ſpa" names Spanish, "Kor" Korean.
  EXPECT_EQ(everyRow("x.\xC5\xBF"
                     "pa",
                     {}),
            std::vector<std::string>{"spa"});
  // The bytes of these two characters include no ASCII letter, so a filter looking only for ASCII
  // letters would drop rows whose patterns do match.
  std::vector<std::string> codes;
  appendCodes(
      "x.\xC5\xBF"
      "pa",
      codes);
  EXPECT_EQ(codes, std::vector<std::string>{"spa"});
  codes.clear();
  appendCodes(
      "x.e\xC5\xBF"
      "p",
      codes);  // "esp" with a long s
  EXPECT_EQ(codes, std::vector<std::string>{"spa"});
  codes.clear();
  appendCodes(
      "\xE2\x84\xAA"
      "OR",
      codes);
  EXPECT_EQ(codes, everyRow("\xE2\x84\xAA"
                            "OR",
                            {}));
  // Equality alone would also hold if both readings found nothing.
  EXPECT_FALSE(codes.empty());
}

TEST(LanguagePrefilter, GivesWhatEveryRowGives) {
  std::size_t checked = 0;
  for (std::string const& text : texts()) {
    // Starting with eng already in the list shows that appendCodes keeps earlier codes in front
    // and does not add one twice.
    for (std::vector<std::string> const& before :
         {std::vector<std::string>{}, std::vector<std::string>{"eng"}}) {
      std::vector<std::string> fast = before;
      appendCodes(text, fast);
      ASSERT_EQ(fast, everyRow(text, before)) << text;
      ++checked;
    }
  }
  // Every text is checked twice, so this demands more than 10000 texts and fails if the sources of
  // texts shrink unnoticed.
  EXPECT_GT(checked, 20000u);
}

}  // namespace
}  // namespace velnor::convert
