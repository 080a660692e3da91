// Builder rules for spans the segmenter finds on real names but that were
// read wrongly: markers cut or mislabelled, numbers after a marker, season and
// episode words inside Chinese and Japanese titles, groups after re-encode
// tags, checksums. Spans are given by hand, so these hold whatever the models.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using enum SpanType;

struct Numbers {
  std::optional<int> season;
  std::optional<int> episode;
  std::optional<int> lastEpisode;
};

void expectNumbers(ReleaseInfo const& r, Numbers const& n, std::string_view name) {
  EXPECT_EQ(r.season, n.season) << name;
  EXPECT_EQ(r.episode, n.episode) << name;
  EXPECT_EQ(r.lastEpisode, n.lastEpisode) << name;
}

TEST(BuilderRealNames, MarkersCutOrMislabelledKeepTheirNumbers) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    Numbers expected;
  };
  std::vector<Case> const cases = {
      // The segmenter cut one NxM marker in two.
      {"Harbour Lights 6x10x11x12 720p",
       {{MainTitle, "Harbour Lights"}, {EpisodeMarker, "6"}, {EpisodeMarker, "x10x11x12"}},
       {6, 10, 12}},
      {"Harbour Lights - 4x07x08",
       {{MainTitle, "Harbour Lights"}, {EpisodeMarker, "4x07x08"}},
       {4, 7, 8}},
      // A marker taken for a group, for a title, for a season.
      {"Night_Watch-s02-x05",
       {{MainTitle, "Night_Watch"}, {ReleaseGroup, "s02-x05"}},
       {2, 5, std::nullopt}},
      {"Show.Name.S4E6.720p",
       {{MainTitle, "Show.Name"}, {MainTitle, "S4E6"}},
       {4, 6, std::nullopt}},
      {"Show.Name.S10E3.720p",
       {{MainTitle, "Show.Name"}, {SeasonMarker, "S10E3"}},
       {10, 3, std::nullopt}},
      // Season and episodes in words, labelled as a season ("Метод (2 сезон: 1-8 серии из 16)").
      {"\u041C\u0435\u0442\u043E\u0434 (2 \u0441\u0435\u0437\u043E\u043D: 1-8 "
       "\u0441\u0435\u0440\u0438\u0438 \u0438\u0437 16)",
       {{MainTitle, "\u041C\u0435\u0442\u043E\u0434"},
        {SeasonMarker, "2 \u0441\u0435\u0437\u043E\u043D: 1-8 \u0441\u0435\u0440\u0438\u0438"}},
       {2, 1, 8}},
      {"Harbour.Lights.S02E05+06.GERMAN.DL.720p-GRP",
       {{MainTitle, "Harbour.Lights"}, {SeasonEpisodeMarker, "S02E05+06"}},
       {2, 5, 6}},
      // A season marker alone gives no episode.
      {"Show.S02.720p",
       {{MainTitle, "Show"}, {SeasonEpisodeMarker, "S02"}},
       {2, std::nullopt, std::nullopt}},
  };
  for (auto const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    expectNumbers(r, c.expected, c.name);
    EXPECT_TRUE(r.releaseGroup.empty()) << c.name;
    EXPECT_TRUE(r.alternativeTitles.empty()) << c.name;
  }
}

// A season-and-episode marker span: a year season with a long episode, a
// dotted episode letter, two bare digit runs, and a marker followed by tags.
TEST(BuilderRealNames, SeasonEpisodeMarkerSpansReadSeasonThenEpisode) {
  struct Case {
    std::string name;
    std::string marker;
    Numbers expected;
  };
  Case const cases[] = {
      {"Show.S2019E112.720p.HDTV-GRP", "S2019E112", {2019, 112, std::nullopt}},
      {"Show.S2005E246.720p.HDTV-GRP", "S2005E246", {2005, 246, std::nullopt}},
      {"Show.S2016E07.720p.HDTV-GRP", "S2016E07", {2016, 7, std::nullopt}},
      {"Show.S2024E100.720p.HDTV-GRP", "S2024E100", {2024, 100, std::nullopt}},
      {"Show.S9.E8.720p.HDTV-GRP", "S9.E8", {9, 8, std::nullopt}},
      {"Show.S6.E3.720p.HDTV-GRP", "S6.E3", {6, 3, std::nullopt}},
      {"Show.S04.05.720p.HDTV-GRP", "S04.05", {4, 5, std::nullopt}},
      {"Show S21 15 720p HDTV-GRP", "S21 15", {21, 15, std::nullopt}},
      {"Show_S01_15_720p_HDTV-GRP", "S01_15", {1, 15, std::nullopt}},
      {"Show.S02.720p.HDTV-GRP", "S02", {2, std::nullopt, std::nullopt}},
  };
  for (auto const& c : cases) {
    ReleaseInfo const r = build(c.name, {{MainTitle, "Show"},
                                         {SeasonEpisodeMarker, c.marker},
                                         {Resolution, "720p"},
                                         {SourceType, "HDTV"},
                                         {ReleaseGroup, "GRP"}});
    expectNumbers(r, c.expected, c.name);
    EXPECT_EQ(r.title, "Show") << c.name;
  }

  // Tags after the marker leave its numbers alone.
  struct Tagged {
    std::string name;
    std::vector<Piece> pieces;
    Numbers expected;
  };
  std::vector<Tagged> const tagged = {
      {"Weddings.S5E2.Half-SBS.1080p.BluRay.x264-GRP",
       {{MainTitle, "Weddings"},
        {SeasonEpisodeMarker, "S5E2"},
        {Edition, "Half-SBS"},
        {Resolution, "1080p"},
        {SourceType, "BluRay"},
        {Codec, "x264"},
        {ReleaseGroup, "GRP"}},
       {5, 2, std::nullopt}},
      {"Desi.3.S9E7.REAL.PROPER.BD-720.x264-GRP",
       {{MainTitle, "Desi.3"},
        {SeasonEpisodeMarker, "S9E7"},
        {Edition, "REAL.PROPER"},
        {SourceType, "BD"},
        {Resolution, "720"},
        {Codec, "x264"},
        {ReleaseGroup, "GRP"}},
       {9, 7, std::nullopt}},
  };
  for (auto const& c : tagged) expectNumbers(build(c.name, c.pieces), c.expected, c.name);

  // The same markers labelled as a season; a dash still writes a run of seasons.
  struct Seasoned {
    std::string marker;
    Numbers expected;
    std::optional<int> lastSeason;
  };
  Seasoned const seasoned[] = {
      {"S04.05", {4, 5, std::nullopt}, std::nullopt},
      {"S01_15", {1, 15, std::nullopt}, std::nullopt},
      {"S01-03", {1, std::nullopt, std::nullopt}, 3},
  };
  for (auto const& c : seasoned) {
    std::string const name = "Show." + c.marker + ".720p.HDTV-GRP";
    ReleaseInfo const r = build(name, {{MainTitle, "Show"}, {SeasonMarker, c.marker}});
    expectNumbers(r, c.expected, name);
    EXPECT_EQ(r.lastSeason, c.lastSeason) << name;
  }
}

// Bare digits ending in "00" are a long-running show's episode, never a season
// with episode 0; other bare digits keep their season-and-episode reading.
TEST(BuilderRealNames, BareDigitsEndingInZeroZeroAreAnEpisode) {
  struct Case {
    std::string name;
    std::string digits;
    std::optional<int> season;
    int episode;
  };
  Case const cases[] = {
      {"Long Voyage - 500 [1080p].mkv", "500", std::nullopt, 500},
      {"Long Voyage - 1100 [1080p].mkv", "1100", std::nullopt, 1100},
      {"Quiet.Harbour.101.HDTV", "101", 1, 1},
  };
  for (Case const& c : cases) {
    ReleaseInfo const r = build(c.name, {{MainTitle, c.name.substr(0, c.name.find(c.digits) - 1)},
                                         {SeasonEpisodeMarker, c.digits}});
    EXPECT_EQ(r.season, c.season) << c.name;
    EXPECT_EQ(r.episode ? r.episode : r.absoluteEpisode, c.episode) << c.name;
  }
}

TEST(BuilderRealNames, NumberAfterAMarkerBeginsTheEpisodeTitle) {
  std::string const name = "Night.Watch.S03E04.42.Reasons.720p.HDTV-GRP";
  ReleaseInfo const r = build(name, {{MainTitle, "Night.Watch"},
                                     {SeasonEpisodeMarker, "S03E04.42"},
                                     {EpisodeTitle, "Reasons"},
                                     {ReleaseGroup, "GRP"}});
  expectNumbers(r, {3, 4, std::nullopt}, name);
  EXPECT_EQ(r.episodeTitle, "42 Reasons");
}

TEST(BuilderRealNames, SeasonAndEpisodeWordsLeaveChineseTitles) {
  struct Case {
    std::string name;
    std::string titleSpan;
    std::string title;
    Numbers expected;
  };
  // "[Sub] 星之港 第四季 - 03" and friends; the numbering verdict says absolute,
  // and the season word makes the 03 an episode of that season.
  std::string const harbour = "\u661F\u4E4B\u6E2F";
  Case const cases[] = {
      {"[Sub] " + harbour + " \u7B2C\u56DB\u5B63 - 03",
       harbour + " \u7B2C\u56DB\u5B63",
       harbour,
       {4, 3, std::nullopt}},
      {"[Sub] " + harbour + " \u4E8C\u671F - 03",
       harbour + " \u4E8C\u671F",
       harbour,
       {2, 3, std::nullopt}},
      {"[Sub] " + harbour + "(\u7B2C2\u671F) - 03",
       harbour + "(\u7B2C2\u671F)",
       harbour,
       {2, 3, std::nullopt}},
  };
  for (auto const& c : cases) {
    ReleaseInfo const r =
        build(c.name, {{ReleaseGroup, "Sub"}, {MainTitle, c.titleSpan}, {EpisodeMarker, "03"}},
              Verdicts("animated_series", "absolute"));
    EXPECT_EQ(r.title, c.title) << c.name;
    expectNumbers(r, c.expected, c.name);
    EXPECT_FALSE(r.absoluteEpisode) << c.name;
  }

  // An episode word: without a season the absolute verdict holds.
  std::string const seventh = "[Sub] " + harbour + " \u7B2C\u4E03\u8A71 [1080p]";
  ReleaseInfo const e = build(seventh, {{MainTitle, harbour + " \u7B2C\u4E03\u8A71"}},
                              Verdicts("animated_series", "absolute"));
  EXPECT_EQ(e.title, harbour);
  EXPECT_EQ(e.absoluteEpisode, 7);

  // An episode marker span outweighs an episode word inside the title, which
  // then keeps its words: "第1話" names a film of the series here.
  std::string const girls =
      "\u30AC\u30FC\u30EB\u30BA&\u30D1\u30F3\u30C4\u30A1\u30FC \u6700\u7D42\u7AE0 "
      "\u7B2C1\u8A71";
  struct Marked {
    std::string name;
    std::vector<Piece> pieces;
    int episode;
  };
  std::vector<Marked> const marked = {
      {"[Grp] " + girls + " - 23 (The How) [1280x720]",
       {{ReleaseGroup, "Grp"}, {MainTitle, girls}, {EpisodeMarker, "23"}},
       23},
      {"24 - " + girls + " [ADN][WEB-DL][1920x1080]",
       {{EpisodeMarker, "24"}, {MainTitle, girls}},
       24},
      {"[Grp] " + girls + "[\u7B2C03\u56DE][WEB-DL][1080p]",
       {{ReleaseGroup, "Grp"}, {MainTitle, girls}, {EpisodeMarker, "\u7B2C03\u56DE"}},
       3},
  };
  for (auto const& c : marked) {
    ReleaseInfo const m = build(c.name, c.pieces, Verdicts("animated_series", "absolute"));
    EXPECT_EQ(m.title, girls) << c.name;
    EXPECT_EQ(m.absoluteEpisode, c.episode) << c.name;
    EXPECT_FALSE(m.episode) << c.name;
  }

  // A season marker span outweighs the word inside the title.
  std::string const both = "[Sub] " + harbour + "(\u7B2C3\u671F) 4th Season - 24";
  ReleaseInfo const r = build(both, {{MainTitle, harbour + "(\u7B2C3\u671F)"},
                                     {SeasonMarker, "4th Season"},
                                     {EpisodeMarker, "24"}});
  EXPECT_EQ(r.season, 4);
}

TEST(BuilderRealNames, TitleSpanBeganInsideTheGroupBracket) {
  std::string const name = "[Grp]\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7[1080p]";
  ReleaseInfo const r = build(
      name, {{MainTitle, "Grp]\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7"}, {Resolution, "1080p"}});
  EXPECT_EQ(r.title, "\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7");
  EXPECT_EQ(r.releaseGroup, "Grp");
  ASSERT_EQ(originsFor(r, Field::ReleaseGroup).size(), 1u);
  EXPECT_EQ(originsFor(r, Field::ReleaseGroup)[0].text, "Grp");
}

TEST(BuilderRealNames, SpecialMarkerGluedToAChineseWordIsTheMissingTitle) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string title;
  };
  std::vector<Case> const cases = {
      // The whole glued word was taken for the marker: it is the title too.
      {"[Grp] \u67D0\u5267SP [1080p]",
       {{ReleaseGroup, "Grp"}, {SpecialMarker, "\u67D0\u5267SP"}, {Resolution, "1080p"}},
       "\u67D0\u5267SP"},
      // A title span elsewhere stays the title; a Latin marker alone gives none.
      {"[Grp] \u661F\u4E4B\u6E2F \u67D0\u5267SP",
       {{ReleaseGroup, "Grp"},
        {MainTitle, "\u661F\u4E4B\u6E2F"},
        {SpecialMarker, "\u67D0\u5267SP"}},
       "\u661F\u4E4B\u6E2F"},
      {"[Grp] OVA [1080p]", {{ReleaseGroup, "Grp"}, {SpecialMarker, "OVA"}}, ""},
      // Separated words are no single glued word.
      {"[Grp] \u67D0\u5267 SP", {{ReleaseGroup, "Grp"}, {SpecialMarker, "\u67D0\u5267 SP"}}, ""},
  };
  for (Case const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.title, c.title) << c.name;
    EXPECT_TRUE(r.special) << c.name;
  }
}

TEST(BuilderRealNames, DroppedScriptIsAnAlternativeTitle) {
  std::string const name = "[Grp] Star Harbour \u661F\u4E4B\u6E2F - 05 [1080p]";
  ReleaseInfo const r = build(name, {{ReleaseGroup, "Grp"},
                                     {MainTitle, "Star Harbour \u661F\u4E4B\u6E2F"},
                                     {EpisodeMarker, "05"}});
  EXPECT_EQ(r.title, "Star Harbour");
  EXPECT_EQ(r.alternativeTitles, std::vector<std::string>{"\u661F\u4E4B\u6E2F"});
  ASSERT_EQ(originsFor(r, Field::AlternateTitle).size(), 1u);
}

TEST(BuilderRealNames, GroupAfterAReencodeTag) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::vector<std::string> groups;
    bool reencode;
  };
  std::vector<Case> const cases = {
      {"Night.Watch.S01E09.720p.WEB.x265-reenc.GRP",
       {{MainTitle, "Night.Watch"}, {ReleaseGroup, "reenc"}, {FileExtension, "GRP"}},
       {"GRP"},
       true},
      {"Night.Watch.S01E09.720p.WEB.x265-re-enc.GRP",
       {{MainTitle, "Night.Watch"},
        {ReleaseGroup, "re"},
        {ReleaseGroup, "enc"},
        {FileExtension, "GRP"}},
       {"GRP"},
       true},
      {"Night.Watch.S01E09.720p.WEB.x265-reencoded.GRP.mkv",
       {{MainTitle, "Night.Watch"}, {ReleaseGroup, "reencoded"}, {ReleaseGroup, "GRP"}},
       {"GRP"},
       true},
      {"Night.Watch.S01E09.720p.WEB.x265-Rip.GRP",
       {{MainTitle, "Night.Watch"}, {ReleaseGroup, "Rip"}, {FileExtension, "GRP"}},
       {"GRP"},
       false},
      // A group named like the tag, with nothing after it, stays the group.
      {"Show.S09.720p.WEB-DL.H264-RIp",
       {{MainTitle, "Show"}, {ReleaseGroup, "RIp"}},
       {"RIp"},
       false},
      // "-Rip.mkv": an extension follows, not a group.
      {"Show.S09.720p.WEB-Rip.mkv", {{MainTitle, "Show"}, {FileExtension, "mkv"}}, {}, false},
  };
  for (auto const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.releaseGroups, c.groups) << c.name;
    EXPECT_EQ(r.releaseGroup, c.groups.empty() ? "" : c.groups.front()) << c.name;
    bool const reencode =
        std::find(r.editions.begin(), r.editions.end(), EditionKind::ReEncode) != r.editions.end();
    EXPECT_EQ(reencode, c.reencode) << c.name;
  }
}

TEST(BuilderRealNames, ChecksumIsKeptUpperCase) {
  std::string const name = "[Grp] Title - 05 [1080p][abcd1234][12345678].mkv";
  ReleaseInfo const r = build(
      name,
      {{ReleaseGroup, "Grp"}, {MainTitle, "Title"}, {Crc32, "[abcd1234]"}, {Crc32, "[12345678]"}});
  EXPECT_EQ(r.crc32, "ABCD1234");  // the first checksum wins
  EXPECT_TRUE(build("Title.2020.1080p", {{MainTitle, "Title"}}).crc32.empty());

  // Found in the name when no span holds it; eight decimal digits are not taken.
  ReleaseInfo const unlabelled =
      build("[Grp] Title - 05 [20210304][1a2b3c4d].mkv", {{MainTitle, "Title"}});
  EXPECT_EQ(unlabelled.crc32, "1A2B3C4D");
  ASSERT_EQ(originsFor(unlabelled, Field::Crc32).size(), 1u);
  EXPECT_EQ(originsFor(unlabelled, Field::Crc32)[0].start, 27);
  EXPECT_TRUE(build("[Grp] Title [20210304]", {{MainTitle, "Title"}}).crc32.empty());
}

}  // namespace
}  // namespace velnor::testing
