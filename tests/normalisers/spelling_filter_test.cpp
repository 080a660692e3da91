// The edition rows skip texts their literal filter rules out; a filter must
// never rule out a text its pattern matches, and the readers must answer as
// the plain scan over every row does.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "convert/editions.hpp"
#include "convert/literal_filter.hpp"
#include "convert/video.hpp"
#include "../digests/result_dump.hpp"

namespace velnor::convert {
namespace {

// Builds the texts that both comparison tests walk. Each listed spelling appears as written and
// lower-cased, each of those in four settings, so one entry gives eight texts. Corpus names
// follow, whole and cut into pieces.
std::vector<std::string> texts() {
  // Near the end stand the Kelvin sign U+212A before "ino" and the long s U+017F before
  // "pecial.Edition". Caseless Unicode matching folds them onto k and s, so a pattern in plain
  // letters can match a text where that letter is not an ASCII byte.
  std::vector<std::string> words = {"Director's Cut",
                                    "Directors.Cut",
                                    "DC",
                                    "Extended.Edition",
                                    "EXT",
                                    "Langfassung",
                                    "Deutsche.Kinofassung",
                                    "IMAX",
                                    "IMAX.Enhanced",
                                    "Redux",
                                    "Theatrical",
                                    "Uncut",
                                    "UC",
                                    "Unrated",
                                    "Remastered",
                                    "REMAST",
                                    "RM",
                                    "AI.RM",
                                    "Arrow.Video",
                                    "Criterion",
                                    "CC",
                                    "Open.Matte",
                                    "iNTERNAL",
                                    "iNT",
                                    "LIMITED",
                                    "DIRFIX",
                                    "WS",
                                    "RETAIL",
                                    "UNCEN",
                                    "Sin Censura",
                                    "Collector's Edition",
                                    "CE",
                                    "SE",
                                    "Special.Edition",
                                    "Gold.Edition",
                                    "Deluxe",
                                    "2in1",
                                    "2.in.1",
                                    "Pre-Air",
                                    "FINAL",
                                    "Final.Cut",
                                    "Original",
                                    "Org.Vers",
                                    "Fix",
                                    "SyncFix",
                                    "PROOF",
                                    "Complete.Edition",
                                    "Convert",
                                    "Re-Encoded",
                                    "2ed",
                                    "25th.Anniversary.Edition",
                                    "3rd Edition",
                                    "US.Version",
                                    "Hong Kong Cut",
                                    "Hi-Res",
                                    "Ultimate.Cut",
                                    "Fan.Edit",
                                    "Bootleg",
                                    "BONUS.Disc",
                                    "Extras.Disc",
                                    "EXTRA",
                                    "Alternate.Ending.Cut",
                                    "Recut",
                                    "Leaked",
                                    "Standard.Edition",
                                    "NCOP1",
                                    "NCED",
                                    "Textless",
                                    "Taylor's Version",
                                    "Director's.Commentary",
                                    "Explicit",
                                    "Re Issue",
                                    "OAR",
                                    "Restored",
                                    "Colourised",
                                    "In.Color",
                                    "FS",
                                    "Full.Screen",
                                    "2DISC",
                                    "3 DVDs",
                                    "Multi-Disc",
                                    "\xE5\xAF\xBC\xE6\xBC\x94\xE5\x89\xAA\xE8\xBE\x91\xE7\x89\x88",
                                    "DL\xE7\x89\x88",
                                    "\xE7\x89\xB9\xE8\xA3\x85\xE7\x89\x88",
                                    "\xE2\x84\xAA"
                                    "ino",
                                    "\xC5\xBF"
                                    "pecial.Edition",
                                    "Vers\xC3\xA3o Estendida"};
  std::vector<std::string> out;
  for (std::string const& w : words) {
    std::string lower = w;
    // Only A to Z are lowered, by adding 32, as in 'D' 68 to 'd' 100. Bytes of multi-byte
    // characters fall outside that range whether char is signed or not, so UTF-8 sequences stay
    // whole.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
    for (std::string const& v : {w, lower}) {
      out.push_back(v);
      out.push_back("Movie.2019." + v + ".1080p");
      // Letters glued to both ends take away the word boundaries. A pattern that asks for them
      // need not match here although its literal is present, and the filter may still let the text
      // through.
      out.push_back("x" + v + "y");
      out.push_back("[" + v + "]");
    }
  }
  auto const names = testing::identityNames(VELNOR_SOURCE_DIR);
  for (std::size_t n = 0; n < names.size(); n += 10) {
    std::string const& name = names[n];
    out.push_back(name);
    // The cuts are the start, each separator and the end. "A.B.C" gives 0, 1, 3 and 5, hence the
    // pieces "A", "A.B", ".B", ".B.C" and ".C". A name that begins with a separator has 0 twice
    // and so adds an empty text as well.
    std::vector<std::size_t> cuts = {0};
    for (std::size_t i = 0; i < name.size(); ++i) {
      if (std::string_view(" ._-[]()").find(name[i]) != std::string_view::npos) cuts.push_back(i);
    }
    cuts.push_back(name.size());
    for (std::size_t a = 0; a + 1 < cuts.size(); ++a) {
      for (std::size_t b = a + 1; b < cuts.size() && b <= a + 2; ++b) {
        out.push_back(name.substr(cuts[a], cuts[b] - cuts[a]));
      }
    }
  }
  return out;
}

// The promise is one-sided: letting through a text the pattern does not match costs only a wasted
// regex run, but a wrong refusal would lose an edition.
TEST(SpellingFilter, NeverRulesOutATextItsPatternMatches) {
  auto const spellings = editionSpellings();
  std::vector<CompiledSpelling> const rows = compile(spellings);
  std::vector<LiteralFilter> filters;
  // The index k below has to mean the same spelling in rows, filters and spellings, so the filters
  // are built in the order of the list that was compiled.
  for (Spelling const& s : spellings) filters.emplace_back(s.pattern);
  std::size_t matches = 0, skipped = 0;
  for (std::string const& text : texts()) {
    LiteralFilter::Text const prepared = LiteralFilter::prepare(text);
    for (std::size_t k = 0; k < rows.size(); ++k) {
      bool const matched = rows[k].regex.match(text, 0).matched;
      bool const may = filters[k].mayMatch(prepared);
      if (matched) ++matches;
      if (!may) ++skipped;
      ASSERT_TRUE(may || !matched) << spellings[k].pattern << "\n" << text;
    }
  }
  // Without these counts the test could pass for nothing: texts that match no row, or a filter
  // that says yes to everything, would never trip the assertion above. Both count pairs of text
  // and row.
  EXPECT_GT(matches, 300u);
  EXPECT_GT(skipped, matches);  // the filter does rule out texts
}

TEST(SpellingFilter, EditionReadersAnswerAsThePlainScan) {
  std::vector<CompiledSpelling> const rows = compile(editionSpellings());
  for (std::string const& text : texts()) {
    std::vector<EditionKind> all;
    for (CompiledSpelling const& row : rows) {
      if (!row.regex.match(text, 0).matched) continue;
      EditionKind const kind = editionOfLabel(row.label);
      if (kind != EditionKind::None && std::find(all.begin(), all.end(), kind) == all.end()) {
        all.push_back(kind);
      }
    }
    // editionsIn has to return its kinds in ascending enum order and without repeats, while the
    // scan finds them in row order, so the list is sorted before comparing.
    std::sort(all.begin(), all.end());
    ASSERT_EQ(editionsIn(text), all) << text;
    // The single reading is held to firstMatch over the compiled rows, not to the front of the
    // sorted list, because sorting has lost the row order.
    ASSERT_EQ(editionIn(text), editionOfLabel(firstMatch(text, rows).value)) << text;
  }
}

TEST(SpellingFilter, ReadsRequiredLiteralsAndLetsUnreadableShapesPass) {
  LiteralFilter::Text const nothing = LiteralFilter::prepare("nothing here");
  // (Cut)? can match the empty text and \w+ names no fixed letters, so neither has a literal to
  // require. (?i)Cut and \QCut\E do need "Cut", yet they must pass too: a shape the filter does
  // not read may not rule anything out.
  for (char const* pattern : {R"((Cut)?)", R"((\w+))", R"((?-i)(Cut))", R"((?i)Cut)",
                              R"((?<n>Cut))", R"(a*)", R"(\QCut\E)"}) {
    EXPECT_TRUE(LiteralFilter(pattern).mayMatch(nothing)) << pattern;
  }
  struct Case {
    char const* pattern;
    char const* matching;  // a text holding a required literal
  };
  // Only what every match must contain may be required: "cut" or "edition" for the alternation,
  // "us" for USA? as the A is optional, "y" for X{0,2}Y as X may occur zero times, "ab" for \x41B
  // as hex 41 is A. The lower-case texts show that case does not count.
  for (Case const& c : {Case{R"((Cut)|Edition)", "x.edition"}, Case{R"(\d+(Cut))", "2cut"},
                        Case{R"((?:Deutsche)?[ ._-]?Langfassung)", "langfassung"},
                        Case{R"(USA?)", "us"}, Case{R"(\x41B)", "ab"}, Case{R"(X{0,2}Y)", "y"},
                        Case{R"((?<!AI )(RM(?=$)|Arrow(?:Video)?))", "arrow"}}) {
    LiteralFilter const filter(c.pattern);
    EXPECT_FALSE(filter.mayMatch(nothing)) << c.pattern;
    EXPECT_TRUE(filter.mayMatch(LiteralFilter::prepare(c.matching))) << c.pattern;
    // This text holds none of the literals but must pass, because a non-ASCII character may fold
    // onto a letter of the pattern.
    EXPECT_TRUE(filter.mayMatch(LiteralFilter::prepare("\xC3\xA9t\xC3\xA9"))) << c.pattern;
  }
  // Alternatives that need a non-ASCII character cannot match ASCII text.
  EXPECT_FALSE(LiteralFilter("(\\x{5BFC}\\x{6F14}|\xE7\x89\x88)").mayMatch(nothing));
  // U+212A folds to k: it rules nothing out.
  EXPECT_TRUE(LiteralFilter(R"((\x{212A}))").mayMatch(nothing));
}

}  // namespace
}  // namespace velnor::convert
