// Titles, year and date, numbering, groups and tags, read from hand-made spans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using T = SpanType;

// Feeds hand-placed spans to the release builder and checks the ReleaseInfo that comes back, so no
// network takes part. A test either loops over a table of names with their expected fields, or
// builds one name and looks into its origins, the entries that tell which stretch of the name gave
// which value. In both, build() first turns the pieces into an Analysis, searching for each text
// after the end of the one before, so pieces must be listed in name order. Table rows are filled
// by position, so a case struct's fields and its rows must change together.
struct TitleCase {
  std::string_view name;
  // A text that is not found after the previous piece adds a test failure and is left out, while
  // the pieces behind it are still placed.
  std::vector<Piece> pieces;
  std::string title;
  std::vector<std::string> alternatives;
  std::string episodeTitle;
  // An empty {} in a row means the year must stay unset, which is not the same as zero.
  std::optional<int> year;
};

// Adjoining is measured in bytes between two spans. In "Prefix - Main Title" the prefix ends at 6
// and the title starts at 9, so the three bytes " - " still join them; " -- " makes four and the
// prefix is lost. " + " is also three bytes, but the plus is no separator. The year rows show both
// sides of the window: 2049 joins the title whether it stands before or after it, while 1889 after
// "Movie" ends up in neither the title nor the year.
TEST(BuilderTitles, PiecesJoinOnlyWhenTheyAdjoin) {
  std::vector<TitleCase> const cases = {
      {"Show.Name.S01E02.720p", {{T::MainTitle, "Show.Name"}}, "Show Name", {}, "", {}},
      // A prefix three separator bytes before the title is put in front of it.
      {"Prefix - Main Title 2019",
       {{T::SubtitlePart, "Prefix"}, {T::MainTitle, "Main Title"}, {T::Year, "2019"}},
       "Prefix Main Title",
       {},
       "",
       2019},
      // Four separator bytes, or any other byte, and the prefix is dropped.
      {"Prefix -- Main Title",
       {{T::SubtitlePart, "Prefix"}, {T::MainTitle, "Main Title"}},
       "Main Title",
       {},
       "",
       {}},
      {"Prefix + Main Title",
       {{T::SubtitlePart, "Prefix"}, {T::MainTitle, "Main Title"}},
       "Main Title",
       {},
       "",
       {}},
      // Only the latest pending prefix counts.
      {"Old.New.Title",
       {{T::SubtitlePart, "Old"}, {T::SubtitlePart, "New"}, {T::MainTitle, "Title"}},
       "New Title",
       {},
       "",
       {}},
      // A piece right after the title extends it; a distant one is an alternative.
      {"Title.Part.Two.1080p",
       {{T::MainTitle, "Title"}, {T::SubtitlePart, "Part.Two"}},
       "Title Part Two",
       {},
       "",
       {}},
      {"Title.1080p.Other",
       {{T::MainTitle, "Title"}, {T::SubtitlePart, "Other"}},
       "Title",
       {"Other"},
       "",
       {}},
      // A piece after the episode title extends the episode title.
      {"Show.S01E02.The.Pilot.Part.One",
       {{T::MainTitle, "Show"},
        {T::SeasonEpisodeMarker, "S01E02"},
        {T::EpisodeTitle, "The.Pilot"},
        {T::SubtitlePart, "Part.One"}},
       "Show",
       {},
       "The Pilot Part One",
       {}},
      // A second main title is an alternative.
      {"First.AKA.Second",
       {{T::MainTitle, "First"}, {T::MainTitle, "Second"}},
       "First",
       {"Second"},
       "",
       {}},
      // Years outside 1890-2035 are title digits.
      {"Blade.Runner.2049.2017",
       {{T::MainTitle, "Blade.Runner"}, {T::Year, "2049"}, {T::Year, "2017"}},
       "Blade Runner 2049",
       {},
       "",
       2017},
      {"2049.Title", {{T::Year, "2049"}, {T::MainTitle, "Title"}}, "2049 Title", {}, "", {}},
      {"Movie.1999", {{T::MainTitle, "Movie"}, {T::Year, "1999"}}, "Movie", {}, "", 1999},
      {"Movie.1889", {{T::MainTitle, "Movie"}, {T::Year, "1889"}}, "Movie", {}, "", {}},
      // A later year span replaces an earlier one.
      {"Movie.1999.2001",
       {{T::MainTitle, "Movie"}, {T::Year, "1999"}, {T::Year, "2001"}},
       "Movie",
       {},
       "",
       2001},
  };
  for (TitleCase const& c : cases) {
    // All rows share the same expectation lines, so the trace is what tells which name failed.
    SCOPED_TRACE(c.name);
    ReleaseInfo const info = build(c.name, c.pieces);
    EXPECT_EQ(info.title, c.title);
    // The order counts too, as the vectors are compared element by element.
    EXPECT_EQ(info.alternativeTitles, c.alternatives);
    EXPECT_EQ(info.episodeTitle, c.episodeTitle);
    EXPECT_EQ(info.year, c.year);
    // Derived from the expected title, so a row cannot ask for a title and a flag that disagree.
    EXPECT_EQ(info.hasTitle, !c.title.empty());
  }
}

// Without a MainTitle span the first AltTitle is promoted and the others keep their order in the
// name.
TEST(BuilderTitles, AlternativeBecomesTitleWhenNoMainTitle) {
  ReleaseInfo const info =
      build("Alpha / Beta / Gamma",
            {{T::AltTitle, "Alpha"}, {T::AltTitle, "Beta"}, {T::AltTitle, "Gamma"}});
  EXPECT_EQ(info.title, "Alpha");
  EXPECT_THAT(info.alternativeTitles, ElementsAre("Beta", "Gamma"));
  // Three spans give three entries: the promoted one is filed under Title and not a second time as
  // an alternative. The assertion must stop the test here, since the lines below index up to 2.
  ASSERT_EQ(info.origins.size(), 3u);
  EXPECT_EQ(info.origins[0].field, Field::Title);
  EXPECT_EQ(info.origins[1].field, Field::AlternateTitle);
  EXPECT_EQ(info.origins[2].field, Field::AlternateTitle);
}

// Neither year lies within 1890-2035, but they leave different traces: 2049 extends the title and
// is recorded there, while 1889 is recorded as a year that gave no value.
TEST(BuilderTitles, YearAndTitleRecordings) {
  ReleaseInfo const info =
      build("Blade.Runner.2049.1889",
            {{T::MainTitle, "Blade.Runner"}, {T::Year, "2049"}, {T::Year, "1889"}});
  auto const titles = originsFor(info, Field::Title);
  // One entry for "Blade.Runner" and one for the digits that extended it.
  ASSERT_EQ(titles.size(), 2u);
  EXPECT_EQ(titles[1].value, "Blade Runner 2049");  // the whole new title
  // The text is only what this span covered, so value and text differ when a span extends an
  // earlier title.
  EXPECT_EQ(titles[1].text, "2049");
  auto const years = originsFor(info, Field::Year);
  ASSERT_EQ(years.size(), 1u);
  // An empty entry marks a span that was read as this field but refused; its text still shows what
  // stood there.
  EXPECT_TRUE(years[0].empty);
  EXPECT_EQ(years[0].text, "1889");
}

// "Two" has no span, so two entries are expected rather than three. A later prefix adds an entry
// but does not change the field.
TEST(BuilderTitles, FranchisePrefixFirstWinsAndEveryOneIsRecorded) {
  ReleaseInfo const info =
      build("Saga - One - Two - Title",
            {{T::FranchisePrefix, "Saga"}, {T::FranchisePrefix, "One"}, {T::MainTitle, "Title"}});
  EXPECT_EQ(info.franchisePrefix, "Saga");
  EXPECT_EQ(originsFor(info, Field::FranchisePrefix).size(), 2u);
}

// A full date inside a Year span goes to airDate at once, while the year is taken from it only
// after all spans are read, and only if none gave a year.
TEST(BuilderDates, DateSetsAirDateAndYearAtTheEnd) {
  ReleaseInfo const dated =
      build("Show.2019.03.07.720p", {{T::MainTitle, "Show"}, {T::Year, "2019.03.07"}});
  EXPECT_EQ(dated.airDate, (Date{2019, 3, 7}));
  EXPECT_EQ(dated.year, 2019);
  // originOf gives a null pointer when a field has no entry, so this must hold before the next
  // line reads through it.
  ASSERT_NE(originOf(dated, Field::AirDate), nullptr);
  EXPECT_EQ(originOf(dated, Field::AirDate)->value, "2019-03-07");
  // The year was derived from the date and not read from a span of its own, so it has no entry.
  EXPECT_EQ(originOf(dated, Field::Year), nullptr);

  // A year span keeps its year; a later date replaces an earlier one.
  ReleaseInfo const both = build("Show.2018.2019.03.07.2019.03.08", {{T::MainTitle, "Show"},
                                                                     {T::Year, "2018"},
                                                                     {T::Year, "2019.03.07"},
                                                                     {T::Year, "2019.03.08"}});
  // The dates say 2019, but the span "2018" has already settled the year.
  EXPECT_EQ(both.year, 2018);
  EXPECT_EQ(both.airDate, (Date{2019, 3, 8}));
}

struct NumberingCase {
  std::string_view name;
  std::vector<Piece> pieces;
  // {"", "absolute"} leaves the content verdict empty and sets the numbering one, which the
  // fixture gives a confidence of 0.7. Plain {} means no verdicts at all.
  Verdicts verdicts;
  // These seven are filled in this order in every row, and {} means the field must stay unset.
  // "[01-12]" reads {}, {}, 1, 12, 12: no seasons, first episode 1, last episode 12, twelve
  // episodes.
  std::optional<int> season, lastSeason, episode, lastEpisode, episodeCount, absolute, lastAbsolute;
  // In this table pack goes with more than one episode or season, and complete is set only on rows
  // where pack is set as well.
  bool pack;
  bool complete;
};

// A run grows only by the next number of the same season: 05 then 06 gives 5 to 6, but 05 then 07
// stays at episode 5 with no last episode or count, and S01E05 then S02E06 stays at 5 because the
// season changed. For complete, brackets and reach are both needed: "[01-08]" has the brackets but
// ends below 10, and a bare "01-12" reaches 12 without them.
TEST(BuilderNumbering, RunsRangesAndAbsoluteNumbers) {
  std::vector<NumberingCase> const cases = {
      {"Show.S01E02.720p",
       {{T::SeasonEpisodeMarker, "S01E02"}},
       {},
       1,
       {},
       2,
       {},
       {},
       {},
       {},
       false,
       false},
      // Successive single episodes extend a run; a gap does not.
      {"Show.05.06",
       {{T::EpisodeMarker, "05"}, {T::EpisodeMarker, "06"}},
       {},
       {},
       {},
       5,
       6,
       2,
       {},
       {},
       true,
       false},
      {"Show.05.06.07",
       {{T::EpisodeMarker, "05"}, {T::EpisodeMarker, "06"}, {T::EpisodeMarker, "07"}},
       {},
       {},
       {},
       5,
       7,
       3,
       {},
       {},
       true,
       false},
      {"Show.05.07",
       {{T::EpisodeMarker, "05"}, {T::EpisodeMarker, "07"}},
       {},
       {},
       {},
       5,
       {},
       {},
       {},
       {},
       false,
       false},
      // A later marker of another season does not extend the run.
      {"Show.S01E05.S02E06",
       {{T::EpisodeMarker, "S01E05"}, {T::EpisodeMarker, "S02E06"}},
       {},
       1,
       {},
       5,
       {},
       {},
       {},
       {},
       false,
       false},
      // Ranges; a bracketed range reaching 10 or beyond is a complete batch.
      {"Show [01-12] 1080p",
       {{T::EpisodeMarker, "01-12"}},
       {},
       {},
       {},
       1,
       12,
       12,
       {},
       {},
       true,
       true},
      {"Show [ 01-12 ] 1080p",
       {{T::EpisodeMarker, "01-12"}},
       {},
       {},
       {},
       1,
       12,
       12,
       {},
       {},
       true,
       true},
      {"Show 01-12 1080p",
       {{T::EpisodeMarker, "01-12"}},
       {},
       {},
       {},
       1,
       12,
       12,
       {},
       {},
       true,
       false},
      {"Show [01-08] 1080p",
       {{T::EpisodeMarker, "01-08"}},
       {},
       {},
       {},
       1,
       8,
       8,
       {},
       {},
       true,
       false},
      {"Show.S01E01-S01E03",
       {{T::SeasonEpisodeMarker, "S01E01-S01E03"}},
       {},
       1,
       {},
       1,
       3,
       3,
       {},
       {},
       true,
       false},
      {"Show.S01-S03.1080p",
       {{T::SeasonMarker, "S01-S03"}},
       {},
       1,
       3,
       {},
       {},
       {},
       {},
       {},
       true,
       false},
      // The first season marker wins.
      {"Show.S02.S03",
       {{T::SeasonMarker, "S02"}, {T::SeasonMarker, "S03"}},
       {},
       2,
       {},
       {},
       {},
       {},
       {},
       {},
       false,
       false},
      // Absolute numbering moves the episode numbers...
      {"Show - 12 [1080p]",
       {{T::EpisodeMarker, "12"}},
       {"", "absolute"},
       {},
       {},
       {},
       {},
       {},
       12,
       {},
       false,
       false},
      {"Show - 12-13 [1080p]",
       {{T::EpisodeMarker, "12-13"}},
       {"", "absolute"},
       {},
       {},
       {},
       {},
       2,
       12,
       13,
       true,
       false},
      // ...unless a season-and-episode marker says otherwise.
      {"Show.S01E02.720p",
       {{T::SeasonEpisodeMarker, "S01E02"}},
       {"", "absolute"},
       1,
       {},
       2,
       {},
       {},
       {},
       {},
       false,
       false},
      // Season and episode found in the whole name when no span gave them.
      {"show.s02e05.720p", {}, {}, 2, {}, 5, {}, {}, {}, {}, false, false},
      {"Show.S03.s02e05", {{T::SeasonMarker, "S03"}}, {}, 3, {}, 5, {}, {}, {}, {}, false, false},
  };
  for (NumberingCase const& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseInfo const info = build(c.name, c.pieces, c.verdicts);
    // A span outranks the search of the whole name, which fills only what is unset:
    // "Show.S03.s02e05" keeps season 3 and takes just episode 5 from "s02e05".
    EXPECT_EQ(info.season, c.season);
    EXPECT_EQ(info.lastSeason, c.lastSeason);
    EXPECT_EQ(info.episode, c.episode);
    EXPECT_EQ(info.lastEpisode, c.lastEpisode);
    // Counted with both ends included: 05.06.07 gives 7 - 5 + 1 = 3. A single episode leaves it
    // unset instead of 1.
    EXPECT_EQ(info.episodeCount, c.episodeCount);
    // Absolute numbering moves the numbers rather than copying them: "12-13" leaves episode and
    // lastEpisode unset and gives 12 and 13 here, while the count of 2 and the pack flag stay.
    EXPECT_EQ(info.absoluteEpisode, c.absolute);
    EXPECT_EQ(info.lastAbsoluteEpisode, c.lastAbsolute);
    EXPECT_EQ(info.pack, c.pack);
    EXPECT_EQ(info.complete, c.complete);
  }
}

// The S01E02 marker overrules the network's "absolute", and both the field and its entry must show
// the corrected kind, so that a reader of the origins never sees the overruled one.
TEST(BuilderNumbering, CorrectedVerdictIsReportedAsSeasonEpisode) {
  ReleaseInfo const info =
      build("Show.S01E02.720p", {{T::SeasonEpisodeMarker, "S01E02"}}, {"", "absolute"});
  EXPECT_EQ(info.numberingKind, NumberingKind::SeasonEpisode);
  FieldOrigin const* numbering = originOf(info, Field::NumberingKind);
  ASSERT_NE(numbering, nullptr);
  EXPECT_EQ(numbering->value, "season_episode");
  // Correcting the label leaves the confidence alone; 0.7 is what the fixture gives a numbering
  // verdict.
  EXPECT_FLOAT_EQ(numbering->confidence, 0.7f);
}

// With no spans at all, the numbers come from the search of the whole name. It splits one marker
// into two entries: "show." fills bytes 0 to 4, so "s02" is 5 to 8, end excluded, and "e05"
// follows at 8.
TEST(BuilderNumbering, WholeNameMarkersCarryTheirPlace) {
  std::string_view const name = "show.s02e05.720p";
  ReleaseInfo const info = build(name, {});
  FieldOrigin const* season = originOf(info, Field::Season);
  FieldOrigin const* episode = originOf(info, Field::Episode);
  ASSERT_NE(season, nullptr);
  ASSERT_NE(episode, nullptr);
  EXPECT_EQ(season->value, "2");
  EXPECT_EQ(season->text, "s02");
  EXPECT_EQ(season->start, 5);
  EXPECT_EQ(season->end, 8);
  // Full confidence, as the value comes from a text match and not from a network span.
  EXPECT_FLOAT_EQ(season->confidence, 1.0f);
  EXPECT_EQ(episode->value, "5");
  EXPECT_EQ(episode->text, "e05");
  // Cuts the name at the recorded start, which proves the offset belongs to the name itself.
  EXPECT_EQ(name.substr(static_cast<std::size_t>(episode->start), 3), "e05");
}

// The words "Season" and "Episode" hold no number, so their spans are refused. A refused span must
// not count as having set the field, or the search would skip "s01e01".
TEST(BuilderNumbering, RefusedMarkersLeaveEmptyEntries) {
  ReleaseInfo const info = build("Show.Season.Episode.s01e01",
                                 {{T::SeasonMarker, "Season"}, {T::EpisodeMarker, "Episode"}});
  auto const seasons = originsFor(info, Field::Season);
  // At least one, not exactly one: the search fills the season as well, and only the first entry,
  // from the refused span, is pinned down.
  ASSERT_GE(seasons.size(), 1u);
  EXPECT_TRUE(seasons[0].empty);
  EXPECT_EQ(seasons[0].text, "Season");
  auto const episodes = originsFor(info, Field::Episode);
  ASSERT_GE(episodes.size(), 1u);
  EXPECT_TRUE(episodes[0].empty);
  // The whole-name search still fills both, since no span set them.
  EXPECT_EQ(info.season, 1);
  EXPECT_EQ(info.episode, 1);
}

// A pack marker such as "Complete.Series" sets both pack and complete, whereas a volume marker
// sets pack alone.
TEST(BuilderMarkers, PackVolumeAndSpecialMarkers) {
  ReleaseInfo const complete = build("Show.Complete.Series", {{T::PackMarker, "Complete.Series"}});
  EXPECT_TRUE(complete.pack);
  EXPECT_TRUE(complete.complete);
  ASSERT_NE(originOf(complete, Field::PackMarker), nullptr);
  // Marker text is recorded as written, dots included, unlike titles, where they become spaces.
  EXPECT_EQ(originOf(complete, Field::PackMarker)->value, "Complete.Series");

  ReleaseInfo const volume = build("Manga.Vol.03", {{T::VolumeMarker, "Vol.03"}});
  EXPECT_TRUE(volume.pack);
  EXPECT_FALSE(volume.complete);

  ReleaseInfo const special = build("Show.OVA", {{T::SpecialMarker, "OVA"}});
  EXPECT_TRUE(special.special);
  EXPECT_EQ(originOf(special, Field::SpecialMarker)->value, "OVA");
}

// "x264" is refused, so the main group is the first accepted one, "GRP". Brackets are stripped and
// case is ignored when looking for repeats, so "[grp]" adds nothing to the list and the first
// spelling stays.
TEST(BuilderGroups, RefusedRepeatedAndAcceptedGroups) {
  ReleaseInfo const info =
      build("Movie.2019.1080p.x264-GRP [grp] [Other]", {{T::ReleaseGroup, "x264"},
                                                        {T::ReleaseGroup, "GRP"},
                                                        {T::ReleaseGroup, "[grp]"},
                                                        {T::ReleaseGroup, "[Other]"}});
  EXPECT_EQ(info.releaseGroup, "GRP");
  EXPECT_THAT(info.releaseGroups, ElementsAre("GRP", "Other"));
  auto const groups = originsFor(info, Field::ReleaseGroup);
  // One entry per span, whether refused, repeated or accepted.
  ASSERT_EQ(groups.size(), 4u);
  EXPECT_TRUE(groups[0].empty);
  EXPECT_EQ(groups[0].text, "x264");
  EXPECT_EQ(groups[2].value, "grp");  // recorded, though stored once

  // Text that reads as a season and episode is refused as a group even when it is the only
  // candidate.
  ReleaseInfo const episodeLike = build("Show-S01E02", {{T::ReleaseGroup, "S01E02"}});
  EXPECT_THAT(episodeLike.releaseGroups, IsEmpty());
  EXPECT_TRUE(originOf(episodeLike, Field::ReleaseGroup)->empty);
}

// Banners, tags and checksums keep their brackets in the recorded value, while release groups lose
// theirs.
TEST(BuilderGroups, BannersTagsAndChecksums) {
  ReleaseInfo const info =
      build("[Site.org] Show - 01 [TAG] [1A2B3C4D] [1A2B3C4]", {{T::SiteBanner, "[Site.org]"},
                                                                {T::TrackerTag, "[TAG]"},
                                                                {T::Crc32, "[1A2B3C4D]"},
                                                                {T::Crc32, "[1A2B3C4]"}});
  EXPECT_EQ(originOf(info, Field::SiteBanner)->value, "[Site.org]");
  EXPECT_EQ(originOf(info, Field::TrackerTag)->value, "[TAG]");
  auto const sums = originsFor(info, Field::Crc32);
  ASSERT_EQ(sums.size(), 2u);
  EXPECT_EQ(sums[0].value, "[1A2B3C4D]");
  // Seven hex digits are one short of the eight a CRC-32 takes, so the span leaves an empty entry.
  EXPECT_TRUE(sums[1].empty);
  EXPECT_FALSE(info.threeD);

  // A "checksum" that names a 3D layout.
  ReleaseInfo const layout = build("Movie.2010.HSBS.1080p", {{T::Crc32, "HSBS"}});
  EXPECT_TRUE(layout.threeD);
  // Null and not an empty entry: a layout is recorded under ThreeD instead, with nothing left
  // under Crc32.
  EXPECT_EQ(originOf(layout, Field::Crc32), nullptr);
  EXPECT_EQ(originOf(layout, Field::ThreeD)->value, "yes");
}

// No span covers the layout here, so it has to be found in the text behind the title and year.
// Case does not matter, as "hou" shows, and the end of the name or a "-" closes a word as well as
// a dot does. "YOUNG" contains OU, and "3DS" and "SBSX" begin with a layout, but none of them is a
// whole word.
TEST(BuilderGroups, ThreeDLayoutAfterTheTitleEndsAWord) {
  struct Case {
    std::string name;
    bool threeD;
  };
  Case const cases[] = {
      {"Movie.2010.Half-SBS.1080p", true},
      {"Movie 2010 3D", true},
      {"Movie.2010.hou", true},
      {"Movie.2010.Full.OU-GRP", true},
      // Letters of a layout inside a word.
      {"Movie.2010.YOUNG.1080p", false},
      {"Movie.2010.3DS.SBSX", false},
  };
  for (Case const& c : cases) {
    ReleaseInfo const info = build(c.name, {{T::MainTitle, "Movie"}, {T::Year, "2010"}});
    EXPECT_EQ(info.threeD, c.threeD) << c.name;
  }
}

}  // namespace
}  // namespace velnor::testing
