#include "convert/editions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace velnor::convert {
namespace {

TEST(EditionIn, FirstRowInTableOrder) {
  using enum EditionKind;
  struct Case {
    std::string_view text;
    EditionKind expected;
  };
  Case const cases[] = {
      {"Director's Cut", DirectorsCut},
      {"Directors.Cut", DirectorsCut},
      {"DC", DirectorsCut},
      {"Extended", Extended},
      {"EXTENDED.EDITION", Extended},
      {"Langfassung", Extended},
      {"UNCUT", Uncut},
      {"Unrated", Unrated},
      {"Remastered", Remastered},
      // Only the short Remastered row refuses a preceding "AI"; the long one matches.
      {"AI.Remastered", Remastered},
      {"AI.REMAST", None},
      {"REMAST", Remastered},
      {"IMAX", Imax},
      {"iNTERNAL", Internal},
      {"LIMITED", Limited},
      {"Criterion Collection", Criterion},
      {"Open Matte", OpenMatte},
      // "FINAL" is refused before "Cut".
      {"Final Cut", FinalCut},
      {"FINAL", Final},
      {"2in1", TwoInOne},
      {"25th Anniversary Edition", Anniversary},
      {"3rd Edition", NumberedEdition},
      {"3 Discs", MultiDisc},
      {"Taylor's Version", ReRecorded},
      // Rows are tried in table order, not by position in the text: Extended's
      // row comes before IMAX's.
      {"IMAX.Extended", Extended},
      // A spelling glued to letters does not count.
      {"Uncutting", None},
      {"XDC", None},
      {"REPACK", None},
      {"", None},
      // Chinese and Japanese spellings.
      {"\xE5\xB0\x8E\xE6\xBC\x94\xE5\x89\xAA\xE8\xBC\xAF\xE7\x89\x88", DirectorsCut},
      {"\xE6\x97\xA0\xE7\xA0\x81", Uncensored},
      {"\xE7\x89\xB9\xE8\xA3\x85\xE7\x89\x88", SpecialEdition},
      {"\xE7\x84\xA1\xE4\xBF\xAE\xE6\xAD\xA3", Uncensored},
      {"\xEF\xBC\xA4\xEF\xBC\xAC\xE7\x89\x88", Download},
  };
  for (auto const& c : cases) EXPECT_EQ(editionIn(c.text), c.expected) << c.text;
}

TEST(EditionsIn, EveryEditionOnceLowestNumberFirst) {
  using enum EditionKind;
  struct Case {
    std::string_view text;
    std::vector<EditionKind> expected;
  };
  Case const cases[] = {
      {"Extended.Remastered", {Remastered, Extended}},
      {"UNCUT.UNRATED", {Unrated, Uncut}},
      // "Enhanced" is also a Remastered spelling.
      {"IMAX.Enhanced", {Imax, Remastered}},
      {"Director's Cut Extended", {Extended, DirectorsCut}},
      {"Final Cut", {FinalCut}},
      // Three Remastered rows match; the edition is listed once.
      {"Remastered.Remasterizado.Arrow", {Remastered}},
      {"Extended Extended", {Extended}},
      {"", {}},
  };
  for (auto const& c : cases) EXPECT_EQ(editionsIn(c.text), c.expected) << c.text;
}

TEST(EditionTable, EveryRowNamesAnEdition) {
  auto const rows = editionSpellings();
  EXPECT_EQ(rows.size(), 78u);
  std::vector<bool> seen(62, false);
  for (Spelling const& row : rows) {
    EditionKind const kind = editionOfLabel(row.label);
    EXPECT_NE(kind, EditionKind::None) << row.label;
    seen[static_cast<std::size_t>(kind)] = true;
  }
  // Every edition kind has at least one row.
  std::size_t reachable = 0;
  for (bool s : seen) reachable += s ? 1 : 0;
  EXPECT_EQ(reachable, 61u);
  EXPECT_EQ(editionOfLabel("Director's Cut"), EditionKind::DirectorsCut);
  EXPECT_EQ(editionOfLabel("director's cut"), EditionKind::None);
  EXPECT_EQ(editionOfLabel(""), EditionKind::None);
}

// editionIn answers the same whether or not editionsIn read the text just
// before (it keeps the first matching row of its last text).
TEST(EditionIn, SameAfterEditionsInReadTheText) {
  for (std::string_view text :
       {"Extended.Directors.Cut", "Remastered.UNCUT", "DC", "Theatrical", "plain", "",
        "\u5BFC\u6F14\u526A\u8F91\u7248", "Special.Edition.SE"}) {
    editionsIn("Criterion");  // another text read last
    EditionKind const fresh = editionIn(text);
    editionsIn(text);
    EXPECT_EQ(editionIn(text), fresh) << text;
  }
}

}  // namespace
}  // namespace velnor::convert
