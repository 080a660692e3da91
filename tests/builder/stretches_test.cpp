// How the builder reads title-like spans the segmenter cut or mislabelled:
// pieces of one stretch are joined, numbering words and bare numbers in title
// spans are read as markers. Spans are given by hand, so these hold whatever
// the models.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using enum SpanType;

struct Expected {
  std::string title;
  std::optional<int> season = {};
  std::optional<int> episode = {};  // episode, or absolute episode
  std::string episodeTitle = {};
  std::vector<std::string> alternatives = {};
};

struct Case {
  std::string name;
  std::vector<Piece> pieces;
  Expected expected;
  Verdicts verdicts = {};
};

void expectRecord(Case const& c) {
  SCOPED_TRACE(c.name);
  ReleaseInfo const r = build(c.name, c.pieces, c.verdicts);
  Expected const& e = c.expected;
  EXPECT_EQ(r.title, e.title);
  EXPECT_EQ(r.season, e.season);
  EXPECT_EQ(r.episode ? r.episode : r.absoluteEpisode, e.episode);
  EXPECT_EQ(r.episodeTitle, e.episodeTitle);
  EXPECT_EQ(r.alternativeTitles, e.alternatives);
}

TEST(BuilderStretches, PiecesOfOneStretchJoinAcrossSeparatorsOnly) {
  std::string const harbour = "\u661F\u4E4B\u6E2F";
  std::vector<Case> const cases = {
      // Two episode-title pieces after a dot.
      {"Night.Watch.S03E04.42.Reasons.720p.HDTV-GRP",
       {{MainTitle, "Night.Watch"},
        {SeasonEpisodeMarker, "S03E04"},
        {EpisodeTitle, "42"},
        {EpisodeTitle, "Reasons"}},
       {.title = "Night Watch", .season = 3, .episode = 4, .episodeTitle = "42 Reasons"}},
      // Title pieces across a space, an underscore, nothing at all.
      {"Blade Runner 2049 1080p",
       {{MainTitle, "Blade Runner"}, {MainTitle, "2049"}},
       {.title = "Blade Runner 2049"}},
      {"Quiet_Harbour_Lights_720p",
       {{MainTitle, "Quiet_Harbour"}, {MainTitle, "Lights"}},
       {.title = "Quiet Harbour Lights"}},
      {"Alt One Two - 01",
       {{AltTitle, "Alt One"}, {AltTitle, "Two"}, {EpisodeMarker, "01"}},
       {.title = "Alt One Two", .episode = 1}},
      // A dash or a bracket keeps them apart, and so does a piece with
      // digits or a tag word: a marker or tag left in a title span.
      {"Main Title - Other Title",
       {{MainTitle, "Main Title"}, {MainTitle, "Other Title"}},
       {.title = "Main Title", .alternatives = {"Other Title"}}},
      {"Main Title [Other Title]",
       {{MainTitle, "Main Title"}, {MainTitle, "Other Title"}},
       {.title = "Main Title", .alternatives = {"Other Title"}}},
      {"Wild.Coasts.Part.2.of.3.1080p",
       {{MainTitle, "Wild.Coasts"}, {MainTitle, "Part.2.of.3"}},
       {.title = "Wild Coasts", .alternatives = {"Part 2 of 3"}}},
      {"Paper Cranes Complete Series 720p",
       {{MainTitle, "Paper Cranes"}, {MainTitle, "Complete Series"}},
       {.title = "Paper Cranes", .alternatives = {"Complete Series"}}},
      {"Salt Roads IMAX Edition (2019)",
       {{MainTitle, "Salt Roads"}, {MainTitle, "IMAX Edition"}},
       {.title = "Salt Roads", .alternatives = {"IMAX Edition"}}},
      // A season word cut off the title is read as the season, not joined.
      {"[Sub] " + harbour + " \u7B2C\u4E09\u5B63 - 03 [720p]",
       {{ReleaseGroup, "Sub"},
        {MainTitle, harbour},
        {MainTitle, "\u7B2C\u4E09\u5B63"},
        {EpisodeMarker, "03"}},
       {.title = harbour, .season = 3, .episode = 3},
       Verdicts("", "absolute")},
  };
  for (Case const& c : cases) expectRecord(c);
}

TEST(BuilderStretches, NumberingWordsInTitleSpansAreMarkers) {
  std::vector<Case> const cases = {
      {"[Sub] \u661F\u4E4B\u6E2F \u7B2C\u5341\u5B63 - 03",
       {{MainTitle, "\u661F\u4E4B\u6E2F"}, {AltTitle, "\u7B2C\u5341\u5B63"}, {EpisodeMarker, "03"}},
       {.title = "\u661F\u4E4B\u6E2F", .season = 10, .episode = 3}},
      {"Iron Orchard - Season 2 - Episode 06 - The Graft",
       {{MainTitle, "Iron Orchard"},
        {MainTitle, "Season 2"},
        {AltTitle, "Episode 06"},
        {EpisodeTitle, "The Graft"}},
       {.title = "Iron Orchard", .season = 2, .episode = 6, .episodeTitle = "The Graft"}},
      {"Ryba - \u0421\u0435\u0437\u043E\u043D 2 - \u0421\u0435\u0440\u0438\u044F 5",
       {{MainTitle, "Ryba"},
        {AltTitle, "\u0421\u0435\u0437\u043E\u043D 2"},
        {AltTitle, "\u0421\u0435\u0440\u0438\u044F 5"}},
       {.title = "Ryba", .season = 2, .episode = 5}},
      {"Garage Heroes - 2nd Season - #14",
       {{MainTitle, "Garage Heroes"}, {MainTitle, "2nd Season"}, {MainTitle, "#14"}},
       {.title = "Garage Heroes", .season = 2, .episode = 14}},
      // The word of the marker after it is no title.
      {"Le Phare - Saison 2 - Episode 05 [VF]",
       {{AltTitle, "Le Phare"},
        {MainTitle, "Saison 2"},
        {MainTitle, "Episode"},
        {EpisodeMarker, "05"}},
       {.title = "Le Phare", .season = 2, .episode = 5}},
      // A number beside another title span is the episode; the other span the title.
      {"Night Watch - 05",
       {{AltTitle, "Night Watch"}, {MainTitle, "05"}},
       {.title = "Night Watch", .episode = 5}},
      {"Show Name 12 [720p]",
       {{MainTitle, "Show Name"}, {MainTitle, "12"}},
       {.title = "Show Name", .episode = 12}},
      // Then a main title after the number is the episode's.
      {"Bergdoktor Junior - Folge 112 - Der Sturm",
       {{AltTitle, "Bergdoktor Junior"}, {MainTitle, "Folge 112"}, {MainTitle, "Der Sturm"}},
       {.title = "Bergdoktor Junior", .episode = 112, .episodeTitle = "Der Sturm"}},
      {"[Grp] Long Anime - 1071 [1080p]",
       {{ReleaseGroup, "Grp"}, {MainTitle, "Long Anime"}, {MainTitle, "1071"}},
       {.title = "Long Anime", .episode = 1071},
       Verdicts("", "absolute")},
  };
  for (Case const& c : cases) expectRecord(c);
}

TEST(BuilderStretches, NumbersThatAreTitlesStayTitles) {
  std::vector<Case> const cases = {
      // Alone, a number is the title.
      {"24.S01E01.720p",
       {{MainTitle, "24"}, {SeasonEpisodeMarker, "S01E01"}},
       {.title = "24", .season = 1, .episode = 1}},
      {"1917.2019.1080p", {{MainTitle, "1917"}, {Year, "2019"}}, {.title = "1917"}},
      // A marker already says the episode: the number stays a title.
      {"86 - Eighty Six - 05",
       {{MainTitle, "86"}, {AltTitle, "Eighty Six"}, {EpisodeMarker, "05"}},
       {.title = "86", .episode = 5, .alternatives = {"Eighty Six"}}},
      // A number that reads as a year is no episode.
      {"Summer - 1994",
       {{AltTitle, "Summer"}, {MainTitle, "1994"}},
       {.title = "1994", .alternatives = {"Summer"}}},
      // A title that only begins with a season word keeps it.
      {"Season 2 of Us", {{MainTitle, "Season 2 of Us"}}, {.title = "Season 2 of Us"}},
  };
  for (Case const& c : cases) expectRecord(c);
}

TEST(BuilderStretches, YearAloneInBracketsBesideATitleIsTheYear) {
  std::string const harbour = "\u661F\u4E4B\u6E2F";
  struct YearCase {
    std::string name;
    std::vector<Piece> pieces;
    std::optional<int> year;
    std::string title;
  };
  std::string const run = "[Grp][" + harbour + "][Star Harbour][2022][1080p][05]";
  std::string const cjk = "\u3010Grp\u3011\u3010" + harbour + "\u3011\u30102022\u3011";
  YearCase const cases[] = {
      {run,
       {{ReleaseGroup, "Grp"}, {AltTitle, harbour}, {MainTitle, "Star Harbour"}, {MainTitle, "2022"},
        {Resolution, "1080p"}, {EpisodeMarker, "05"}},
       2022, "Star Harbour"},
      {cjk, {{ReleaseGroup, "Grp"}, {MainTitle, harbour}, {MainTitle, "2022"}}, 2022, harbour},
      // Alone, unbracketed or no year, the number stays the title's.
      {"[Grp][1917][1080p]", {{ReleaseGroup, "Grp"}, {MainTitle, "1917"}}, std::nullopt, "1917"},
      {"Summer - 1994", {{AltTitle, "Summer"}, {MainTitle, "1994"}}, std::nullopt, "1994"},
      {"[Show][2049]", {{MainTitle, "Show"}, {MainTitle, "2049"}}, std::nullopt, "Show"},
  };
  for (YearCase const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.year, c.year) << c.name;
    EXPECT_EQ(r.title, c.title) << c.name;
  }
}

TEST(BuilderStretches, DatesWithAMonthNameCutIntoTitlePiecesAreOneDate) {
  struct DateCase {
    std::string name;
    std::vector<Piece> pieces;
    Date date;
    std::string title;
  };
  DateCase const cases[] = {
      {"Show 2019 Sept 4 720p",
       {{MainTitle, "Show"}, {Year, "2019"}, {MainTitle, "Sept 4"}, {Resolution, "720p"}},
       {2019, 9, 4}, "Show"},
      {"Show 4th Sept 2019 720p",
       {{MainTitle, "Show"}, {MainTitle, "4th Sept"}, {Year, "2019"}},
       {2019, 9, 4}, "Show"},
      {"Show 4th Sept 2019", {{MainTitle, "Show 4th Sept"}, {Year, "2019"}}, {2019, 9, 4}, "Show"},
      // Digits alone beside a year, or words that are no month, stay the title's.
      {"Fahrenheit.9.11.2004", {{MainTitle, "Fahrenheit.9.11"}, {Year, "2004"}}, {},
       "Fahrenheit 9 11"},
      {"Show 2019 May Day", {{MainTitle, "Show"}, {Year, "2019"}, {MainTitle, "May Day"}}, {},
       "Show"},
      {"Show 21-Mar-18 720p", {{MainTitle, "Show 21"}, {MainTitle, "Mar-18"}}, {2018, 3, 21},
       "Show"},
      {"Show 21 Mar 18", {{MainTitle, "Show"}, {MainTitle, "21 Mar 18"}}, {2018, 3, 21}, "Show"},
      // A date never takes the only title.
      {"March.2.1984", {{MainTitle, "March.2"}, {Year, "1984"}}, {}, "March 2"},
  };
  for (DateCase const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.airDate, c.date) << c.name;
    EXPECT_EQ(r.title, c.title) << c.name;
  }
}

TEST(BuilderStretches, PackSpecialAndHdrWordsLeaveTheEndOfATitle) {
  struct TagCase {
    std::string name;
    std::vector<Piece> pieces;
    std::string title;
    bool pack, complete, special;
    std::string hdr;
  };
  TagCase const cases[] = {
      {"Paper Cranes Complete Series 720p", {{MainTitle, "Paper Cranes Complete Series"}},
       "Paper Cranes", true, true, false, "SDR"},
      {"[Grp] Mahou Kissaten Complete Batch [1080p]",
       {{ReleaseGroup, "Grp"}, {MainTitle, "Mahou Kissaten Complete Batch"}}, "Mahou Kissaten",
       true, true, false, "SDR"},
      {"Title 36\u96C6\u5168", {{MainTitle, "Title 36\u96C6\u5168"}}, "Title", true, false, false,
       "SDR"},
      {"Title NCOP2 1080p", {{MainTitle, "Title NCOP2"}}, "Title", false, false, true, "SDR"},
      {"Title HDR 1080p", {{MainTitle, "Title HDR"}}, "Title", false, false, false, "HDR10"},
      // Digits of another script, a letter outside ASCII that matches "s"
      // caselessly, separators after the tag.
      {"Title NCOP\u0662 1080p", {{MainTitle, "Title NCOP\u0662"}}, "Title", false, false, true,
       "SDR"},
      {"Title Complete Serie\u017F 720p", {{MainTitle, "Title Complete Serie\u017F"}}, "Title",
       true, true, false, "SDR"},
      {"Title 全36話 - 720p", {{MainTitle, "Title 全36話 -"}}, "Title", true, false, false, "SDR"},
      {"Title HDR10+. 1080p", {{MainTitle, "Title HDR10+."}}, "Title", false, false, false,
       "HDR10+"},
      {"Title NCED 1080p", {{MainTitle, "Title NCED"}}, "Title", false, false, true, "SDR"},
      // A single word that titles also hold, and a title that is nothing but a tag, stay.
      {"Mission Complete (2019)", {{MainTitle, "Mission Complete"}, {Year, "2019"}},
       "Mission Complete", false, false, false, "SDR"},
      {"Title Complete 1080p", {{MainTitle, "Title Complete"}}, "Title Complete", false, false,
       false, "SDR"},
      {"Complete Series", {{MainTitle, "Complete Series"}}, "Complete Series", false, false, false,
       "SDR"},
  };
  for (TagCase const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.title, c.title) << c.name;
    EXPECT_EQ(r.pack, c.pack) << c.name;
    EXPECT_EQ(r.complete, c.complete) << c.name;
    EXPECT_EQ(r.special, c.special) << c.name;
    EXPECT_EQ(r.hdr, c.hdr) << c.name;
  }
}

}  // namespace
}  // namespace velnor::testing
