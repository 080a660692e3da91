// Names whose records were once wrong although the segmenter found their
// stretches: joined marker digits, NxM chains, two-script titles, Chinese
// season words, less common sources, groups after re-encode tags, checksums.
// Parsed with the shipped models, end to end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "../support/shipped_models.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace velnor::testing {
namespace {

// Expected members; an unset optional or empty text is not checked.
struct Expected {
  std::string title = {};
  std::optional<int> season = {};
  std::optional<int> episode = {};
  std::optional<int> lastEpisode = {};
  std::string source = {};
  std::string group = {};
  std::string episodeTitle = {};
  std::string alternative = {};  // must be among the alternative titles
  std::string crc32 = {};
  std::string resolution = {};
  std::string audioCodec = {};
  std::string container = {};
};

struct Case {
  std::string name;
  Expected expected;
};

void check(ReleaseInfo const& r, Case const& c) {
  Expected const& e = c.expected;
  std::string const& n = c.name;
  if (!e.title.empty()) {
    EXPECT_EQ(r.title, e.title) << n;
  }
  if (e.season) {
    EXPECT_EQ(r.season, e.season) << n;
  }
  if (e.episode) {
    EXPECT_EQ(r.episode ? r.episode : r.absoluteEpisode, e.episode) << n;
  }
  if (e.lastEpisode) {
    EXPECT_EQ(r.lastEpisode, e.lastEpisode) << n;
  }
  if (!e.source.empty()) {
    EXPECT_EQ(label(r.source), e.source) << n;
  }
  if (!e.group.empty()) {
    EXPECT_EQ(r.releaseGroup, e.group) << n;
  }
  if (!e.episodeTitle.empty()) {
    EXPECT_EQ(r.episodeTitle, e.episodeTitle) << n;
  }
  if (!e.alternative.empty()) {
    EXPECT_NE(std::find(r.alternativeTitles.begin(), r.alternativeTitles.end(), e.alternative),
              r.alternativeTitles.end())
        << n;
  }
  if (!e.crc32.empty()) {
    EXPECT_EQ(r.crc32, e.crc32) << n;
  }
  if (!e.resolution.empty()) {
    EXPECT_EQ(label(r.resolution), e.resolution) << n;
  }
  if (!e.audioCodec.empty()) {
    EXPECT_EQ(r.audioCodec, e.audioCodec) << n;
  }
  if (!e.container.empty()) {
    EXPECT_EQ(r.container, e.container) << n;
  }
  for (char const* bracket : {"[", "]", "\u2605["}) {
    EXPECT_EQ(r.title.find(bracket), std::string::npos) << n;
    EXPECT_EQ(r.releaseGroup.find(bracket), std::string::npos) << n;
  }
}

TEST(RealNameRecords, MarkersTitlesSourcesGroupsAndChecksums) {
  if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped segmenter in models/";
  std::string const harbour = "\u661F\u4E4B\u6E2F";
  std::vector<Case> const cases = {
      // Marker digits are never joined across a separator.
      {"Night.Watch.S03E04.42.Reasons.720p.HDTV-GRP",
       {.title = "Night Watch",
        .season = 3,
        .episode = 4,
        .source = "HDTV",
        .group = "GRP",
        .episodeTitle = "42 Reasons"}},
      {"Harbour.Lights.S02E05+06.GERMAN.DL.720p-GRP",
       {.title = "Harbour Lights", .season = 2, .episode = 5, .lastEpisode = 6, .group = "GRP"}},
      // NxM chains.
      {"Harbour Lights - 4x07x08",
       {.title = "Harbour Lights", .season = 4, .episode = 7, .lastEpisode = 8}},
      {"Night_Watch-s02-x05", {.title = "Night Watch", .season = 2, .episode = 5}},
      {"Harbour Lights 6x10x11x12 720p",
       {.title = "Harbour Lights", .season = 6, .episode = 10, .lastEpisode = 12}},
      // Latin letters inside a Chinese or Japanese title.
      {"[Grp]\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7[1080p]",
       {.title = "\u5C0F\u732BQ\u4F20\uFF1A\u65B0\u7BC7", .group = "Grp"}},
      {"[Grp] \u67D0\u5267SP [1080p]", {.title = "\u67D0\u5267SP", .group = "Grp"}},
      {"[Grp] \u65C5\u4EBA\uFF01\u2606ROAD SONG\uFF01\u7684\u65C5\u7A0B - 03 [1080p]",
       {.title = "\u65C5\u4EBA\uFF01\u2606ROAD SONG\uFF01\u7684\u65C5\u7A0B", .episode = 3}},
      // A Latin title of its own keeps the other script as an alternative.
      {"[Grp] Star Harbour " + harbour + " - 05 [1080p]",
       {.title = "Star Harbour", .episode = 5, .group = "Grp", .alternative = harbour}},
      {"[Grp] New Show \u65B0\u756A - 05 [720p]",
       {.title = "New Show", .episode = 5, .alternative = "\u65B0\u756A"}},
      // Chinese and Japanese season words.
      {"[Sub] " + harbour + " \u7B2C\u56DB\u5B63 - 03 [720p]",
       {.title = harbour, .season = 4, .episode = 3}},
      {"[Sub] " + harbour + " \u7B2C2\u5B63 - 03 [720p]", {.title = harbour, .season = 2}},
      {"[Sub] " + harbour + " \u7B2C\u4E09\u5B63 - 03 [720p]", {.title = harbour, .season = 3}},
      {"[Sub] " + harbour + " \u7B2C\u5341\u5B63 - 03 [720p]", {.title = harbour, .season = 10}},
      {"[Sub] " + harbour + " \u4E8C\u671F - 03 [720p]", {.title = harbour, .season = 2}},
      {"[Sub] " + harbour + " \u7B2C2\u671F - 03 [720p]", {.title = harbour, .season = 2}},
      {"[Sub] " + harbour + " \u7B2C\u4E8C\u90E8 - 03 [720p]", {.title = harbour, .season = 2}},
      // Sources.
      {"Quiet.Harbour.2004.1080p.HDDVD.x264-GRP", {.title = "Quiet Harbour", .source = "HD-DVD"}},
      {"Quiet.Harbour.2004.1080p.HD-DVD.x264-GRP", {.source = "HD-DVD"}},
      {"Quiet.Harbour.1995.VHSRip.XviD-GRP", {.source = "VHS"}},
      {"Quiet.Harbour.1995.PAL.VHS.XviD-GRP", {.source = "VHS"}},
      {"Quiet.Harbour.2004.WEBCap.x264-GRP", {.source = "WEBRip"}},
      {"Quiet.Harbour.2004.WEBDLRip.x264-GRP", {.source = "WEB-DL"}},
      // The group after a re-encode tag; a dash inside an episode title stays.
      {"Night.Watch.S01E09.720p.WEB.x265-reenc.GRP", {.season = 1, .episode = 9, .group = "GRP"}},
      {"Night.Watch.S01E09.720p.WEB.x265-re-enc.GRP", {.group = "GRP"}},
      {"Night.Watch.S01E09.720p.WEB.x265-reencoded.GRP", {.group = "GRP"}},
      {"Night.Watch.S01E09.720p.WEB.x265-Rip.GRP", {.group = "GRP"}},
      {"Night.Watch.S01E09.The.Half-Light.1080p.WEB-DL-GRP",
       {.title = "Night Watch",
        .source = "WEB-DL",
        .group = "GRP",
        .episodeTitle = "The Half-Light"}},
      // Checksums.
      {"[Grp] Title - 05 [1080p][ABCD1234].mkv", {.title = "Title", .crc32 = "ABCD1234"}},
      {"[Grp] Title - 05 [1080p][abcd1234].mkv", {.crc32 = "ABCD1234"}},
  };
  Parser parser(kShippedModels);
  for (Case const& c : cases) check(parser.parse(c.name).info, c);
}

// What the rule layer reads whatever the segmenter cut: short names are video,
// a year alone in its brackets is the year, dates with a month name cut into
// title pieces, dotted initialisms, pack phrases ending a title.
TEST(RealNameRecords, ShortNamesYearsDatesAndTitleEnds) {
  if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped segmenter in models/";
  Parser parser(kShippedModels);
  struct Row {
    std::string name;
    ContentKind kind;  // None: not checked
    std::optional<int> year;
    Date date;  // empty: not checked
    std::string title;
  };
  std::string const harbour = "\u661F\u4E4B\u6E2F";
  Row const rows[] = {
      {"Harbour Lights (2010)", ContentKind::Movie, 2010, {}, "Harbour Lights"},
      {"Harbour.Lights.2010", ContentKind::Movie, 2010, {}, "Harbour Lights"},
      {"Harbour Lights S02E01", ContentKind::Series, std::nullopt, {}, "Harbour Lights"},
      {"Show.S01E01", ContentKind::Series, std::nullopt, {}, "Show"},
      {"[Grp][" + harbour + "][Star Harbour][2022][WEB-DL][1080p][\u7B2C01\u8BDD]",
       ContentKind::None, 2022, {}, "Star Harbour"},
      {"Show 4th Sept 2019 720p", ContentKind::None, 2019, {2019, 9, 4}, "Show"},
      {"Show 2019 Sept 4 720p", ContentKind::None, 2019, {2019, 9, 4}, "Show"},
      {"Show 21-Mar-18 720p", ContentKind::None, 2018, {2018, 3, 21}, "Show"},
      {"M.A.S.K.S01E01.720p", ContentKind::None, std::nullopt, {}, "M.A.S.K."},
      {"The.Man.From.U.N.C.L.E.2015.1080p", ContentKind::None, 2015, {}, "The Man From U.N.C.L.E."},
      {"Paper Cranes Complete Series 720p WEB-DL", ContentKind::None, std::nullopt, {},
       "Paper Cranes"},
  };
  for (Row const& row : rows) {
    ReleaseInfo const r = parser.parse(row.name).info;
    if (row.kind != ContentKind::None) {
      EXPECT_EQ(r.contentKind, row.kind) << row.name;
      EXPECT_EQ(r.medium, MediumKind::Video) << row.name;
    }
    EXPECT_EQ(r.year, row.year) << row.name;
    if (!row.date.empty()) {
      EXPECT_EQ(r.airDate, row.date) << row.name;
    }
    EXPECT_EQ(r.title, row.title) << row.name;
  }
  ReleaseInfo const empty = parser.parse("").info;
  EXPECT_EQ(empty.contentKind, ContentKind::None);
  EXPECT_EQ(empty.medium, MediumKind::None);
}

// Names given as paths: the file name is the release name and the folders fill
// what it does not say; offsets count in the whole input; the C interface and
// the batch parser take paths the same way.
TEST(RealNameRecords, PathsTakeTheFileNameAndTheFolders) {
  if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped segmenter in models/";
  std::vector<Case> const cases = {
      {"Films/Quiet Harbour (2004)/Quiet.Harbour.1080p.BluRay.x264-GRP.mkv",
       {.title = "Quiet Harbour", .source = "BluRay", .group = "GRP"}},
      {"/media/Movies/Quiet Harbour (2004)/abc123def.mkv", {.title = "Quiet Harbour"}},
      {"C:\\Downloads\\Quiet.Harbour.2004.1080p.BluRay.x264-GRP\\grp-qh1080p.mkv",
       {.title = "Quiet Harbour", .group = "GRP"}},
      {"TV/Night Watch/Season 2/05.mkv", {.title = "Night Watch", .season = 2, .episode = 5}},
      {"Series/Night Watch (2019)/Saison 2/Night Watch - 05.mkv",
       {.title = "Night Watch", .season = 2, .episode = 5}},
      {"Night.Watch.S02.1080p.WEB-DL-GRP/Night.Watch.S02E05.1080p.WEB-DL.mkv",
       {.title = "Night Watch", .season = 2, .episode = 5, .group = "GRP"}},
      // An obfuscated file takes the technical fields of its release folder;
      // its container is its own.
      {"Salt.Roads.2019.1080p.WEB-DL.DDP5.1.H.264-FLOW/7f2c1e9a0b.mkv",
       {.title = "Salt Roads",
        .source = "WEB-DL",
        .group = "FLOW",
        .resolution = "1080p",
        .audioCodec = "DDP",
        .container = "mkv"}},
      // A file named by its number and the episode's title.
      {"TV/Iron Orchard - Season 1 (2017)/02 - The Graft.mkv",
       {.title = "Iron Orchard", .season = 1, .episode = 2, .episodeTitle = "The Graft"}},
      {"TV/Night Watch/Season 2/03 - The Bell.mkv",
       {.title = "Night Watch", .season = 2, .episode = 3, .episodeTitle = "The Bell"}},
      // An obfuscated episode file takes the folder's numbers and episode title too.
      {"Harbour.Lights.S02E05.The.Visit.1080p.WEB-DL.x264-GRP/a8f3k29dj3k2.mkv",
       {.title = "Harbour Lights",
        .season = 2,
        .episode = 5,
        .source = "WEB-DL",
        .group = "GRP",
        .episodeTitle = "The Visit",
        .resolution = "1080p"}},
      // A subtitle file named for its track is the release's, in its own language.
      {"Harbour.Lights.S02E05.1080p.WEB-DL.x264-GRP/Subs/2_English.srt",
       {.title = "Harbour Lights",
        .season = 2,
        .episode = 5,
        .source = "WEB-DL",
        .group = "GRP",
        .container = "srt"}},
      {"[Grp] Night Watch - 05 [1080p]/Subs/track3_[swe].ass",
       {.title = "Night Watch", .episode = 5, .group = "Grp", .resolution = "1080p"}},
  };
  Parser parser(kShippedModels);
  for (Case const& c : cases) {
    ReleaseInfo const r = parser.parse(c.name).info;
    check(r, c);
    EXPECT_EQ(r.input, c.name);
    for (FieldOrigin const& o : r.origins) {
      if (o.start < 0) continue;
      EXPECT_EQ(c.name.substr(static_cast<std::size_t>(o.start),
                              static_cast<std::size_t>(o.end - o.start)),
                o.text)
          << c.name << " " << fieldName(o.field);
    }
  }
  EXPECT_EQ(parser.parse("Films/Quiet Harbour (2004)/abc123def.mkv").info.year, 2004);
  ReleaseInfo const track =
      parser.parse("Harbour.Lights.S02E05.1080p.WEB-DL.x264-GRP/Subs/2_English.srt").info;
  EXPECT_EQ(track.subtitleLanguages, std::vector<std::string>{"eng"});
  EXPECT_TRUE(track.languages.empty());
  EXPECT_EQ(parser.parse("[Grp] Night Watch - 05 [1080p]/Subs/track3_[swe].ass")
                .info.subtitleLanguages,
            std::vector<std::string>{"swe"});
  // A subtitle file named like its release keeps its own numbers.
  ReleaseInfo const named =
      parser.parse("Night.Watch.S02.1080p.WEB-DL-GRP/Subs/Night.Watch.S02E07.eng.srt").info;
  EXPECT_EQ(named.episode, 7);
  EXPECT_EQ(parser.parse("/media/Movies/Quiet Harbour (2004)/abc123def.mkv").info.releaseGroup, "");
  EXPECT_EQ(parser.parse("TV/Iron Orchard - Season 1 (2017)/02 - The Graft.mkv").info.year, 2017);
  // A file that says its own technical fields keeps them.
  ReleaseInfo const own =
      parser.parse("Quiet.Harbour.2004.1080p.WEB-DL.x264-GROUP/Quiet.Harbour.2004.720p.HDTV.mkv")
          .info;
  EXPECT_EQ(label(own.resolution), "720p");
  EXPECT_EQ(label(own.source), "HDTV");

  // Odd paths parse without failing, and every offset stays inside the input.
  std::string deep;
  for (int i = 0; i < 200; ++i) deep += "x/";
  for (std::string const& odd : {std::string("////"), std::string("\\\\server\\share\\"),
                                 std::string("/a/b/.mkv"), std::string("C:\\"), deep + "05.mkv",
                                 std::string("Movies/") + std::string(20000, 'a') + "/05.mkv"}) {
    ReleaseInfo const r = parser.parse(odd).info;
    EXPECT_EQ(r.input, odd);
    for (FieldOrigin const& o : r.origins) {
      EXPECT_LE(o.end, static_cast<std::int32_t>(odd.size())) << odd.substr(0, 40);
    }
  }

  rp_parser* handle = nullptr;
  ASSERT_EQ(rp_parser_new(kShippedModels.c_str(), &handle), 0);
  rp_result* result = nullptr;
  ASSERT_EQ(rp_parse(handle, cases[0].name.c_str(), &result), 0);
  EXPECT_STREQ(rp_str(result, RP_STR_TITLE), "Quiet Harbour");
  EXPECT_EQ(rp_int(result, RP_INT_YEAR), 2004);
  rp_result_free(result);
  char const* names[] = {cases[3].name.c_str()};
  rp_batch* batch = nullptr;
  ASSERT_EQ(rp_parse_batch(handle, names, 1, &batch), 0);
  EXPECT_STREQ(rp_str(rp_batch_at(batch, 0), RP_STR_TITLE), "Night Watch");
  EXPECT_EQ(rp_int(rp_batch_at(batch, 0), RP_INT_SEASON), 2);
  rp_batch_free(batch);
  rp_parser_free(handle);
}

}  // namespace
}  // namespace velnor::testing
