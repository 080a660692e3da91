// Builder rules for tag spans whose type the name contradicts: flag tags and
// web addresses taken for groups, bare words after the tags, encoders inside a
// technical bracket, channel layouts cut in two, sizes and codec versions read
// as layouts. Spans are given by hand, so these hold whatever the models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using enum SpanType;
using Codes = std::vector<std::string>;

struct Tags {
  std::string group;
  Codes groups;
  bool dualAudio = false;
  bool multiSubs = false;
  Codes languages;
  Codes subtitleLanguages;
};

TEST(BuilderTagSpans, FlagTagsSitesAndBareWordsAreNoGroups) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    Tags expected;
  };
  std::vector<Case> const cases = {
      {"[Dual Audio] Quiet Harbour (2001) [BD 1080p]",
       {{ReleaseGroup, "Dual Audio"},
        {MainTitle, "Quiet Harbour"},
        {Year, "2001"},
        {SourceType, "BD"}},
       {"", {}, true}},
      {"[Grp] Title - 05 [1080p] [MultiSubs]",
       {{ReleaseGroup, "Grp"},
        {MainTitle, "Title"},
        {EpisodeMarker, "05"},
        {Resolution, "1080p"},
        {ReleaseGroup, "MultiSubs"}},
       {"Grp", {"Grp"}, false, true}},
      // A long s folds onto "s" in a caseless reading, as in any other tag.
      {"[Grp] Title - 05 [1080p] [Multi\u017Fubs]",
       {{ReleaseGroup, "Grp"},
        {MainTitle, "Title"},
        {EpisodeMarker, "05"},
        {Resolution, "1080p"},
        {ReleaseGroup, "Multi\u017Fubs"}},
       {"Grp", {"Grp"}, false, true}},
      {"[Grp] Title - 05 [Dual\u00B7Audio]",
       {{ReleaseGroup, "Grp"}, {MainTitle, "Title"}, {ReleaseGroup, "Dual\u00B7Audio"}},
       {"Grp", {"Grp", "Dual\u00B7Audio"}}},
      {"[Grp] Title - 05 [1080p] [Eng-Subs]",
       {{ReleaseGroup, "Grp"},
        {MainTitle, "Title"},
        {EpisodeMarker, "05"},
        {ReleaseGroup, "Eng-Subs"}},
       {"Grp", {"Grp"}, false, false, {}, {"eng"}}},
      // Read as an audio language, a subtitle tag still names the subtitles.
      {"[Grp] Title - 05 [Eng-Subs]",
       {{ReleaseGroup, "Grp"}, {MainTitle, "Title"}, {AudioLanguage, "Eng-Subs"}},
       {"Grp", {"Grp"}, false, false, {}, {"eng"}}},
      {"Quiet Harbour 2019 1080p BluRay x264 Lektor PL [Dublado]",
       {{MainTitle, "Quiet Harbour"},
        {Codec, "x264"},
        {AudioLanguage, "Lektor PL"},
        {ReleaseGroup, "Dublado"}},
       {"", {}, false, false, {"pol", "por"}}},
      // Fansub groups that end in "Subs" stay groups.
      {"Show.S08E09.1080p.WEB-DL.AAC2.0.H.265-Cat-Subs",
       {{MainTitle, "Show"}, {Codec, "H.265"}, {ReleaseGroup, "Cat-Subs"}},
       {"Cat-Subs", {"Cat-Subs"}}},
      {"Show.2023.1080p.NF.WEB-DL.DD.5.1.SUBSET",
       {{MainTitle, "Show"}, {AudioChannels, "5.1"}, {ReleaseGroup, "SUBSET"}},
       {"SUBSET", {"SUBSET"}}},
      {"Quiet Harbour (2019) [1080p] [BluRay] [ENG+JPN] [GRP]",
       {{MainTitle, "Quiet Harbour"},
        {SourceType, "BluRay"},
        {ReleaseGroup, "ENG+JPN"},
        {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}, false, false, {"eng", "jpn"}}},
      // Chinese subtitle tags typed as a source or glued to the audio codec.
      {"[Orenji] [Kaizoku Ramen] [1007] [1080p] [CHT]",
       {{ReleaseGroup, "Orenji"},
        {MainTitle, "Kaizoku Ramen"},
        {Resolution, "1080p"},
        {SourceType, "CHT"}},
       {"Orenji", {"Orenji"}, false, false, {}, {"zho"}}},
      {"[Orenji] [Kaizoku Ramen] [1007] [1080p] [big5]",
       {{ReleaseGroup, "Orenji"},
        {MainTitle, "Kaizoku Ramen"},
        {Resolution, "1080p"},
        {TrackerTag, "big5"}},
       {"Orenji", {"Orenji"}, false, false, {}, {"zho"}}},
      // Three codes joined; four are no list.
      {"Quiet Harbour (2019) [BluRay] [Rus/Eng&Jpn] [GRP]",
       {{MainTitle, "Quiet Harbour"},
        {SourceType, "BluRay"},
        {ReleaseGroup, "Rus/Eng&Jpn"},
        {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}, false, false, {"eng", "jpn", "rus"}}},
      {"Quiet Harbour (2019) [BluRay] [RUS+ENG+JPN+FRE] [GRP]",
       {{MainTitle, "Quiet Harbour"},
        {SourceType, "BluRay"},
        {ReleaseGroup, "RUS+ENG+JPN+FRE"},
        {ReleaseGroup, "GRP"}},
       {"RUS+ENG+JPN+FRE", {"RUS+ENG+JPN+FRE", "GRP"}}},
      {"[Grp] Star Harbour - 05 (BD 1920x1080 x264 AAC CHT).mkv",
       {{ReleaseGroup, "Grp"},
        {MainTitle, "Star Harbour"},
        {Codec, "x264"},
        {AudioCodec, "AAC CHT"}},
       {"Grp", {"Grp"}, false, false, {}, {"zho"}}},
      // A web address in brackets is a site.
      {"Quiet Harbour 2019 1080p WEBRip x264 [www.SiteName.net]",
       {{MainTitle, "Quiet Harbour"},
        {Codec, "x264"},
        {SourceType, "www"},
        {ReleaseGroup, "SiteName"},
        {ReleaseGroup, "net"}},
       {}},
      {"Quiet Harbour 2019 WEBRip [SiteName.io]",
       {{MainTitle, "Quiet Harbour"}, {SourceType, "WEBRip"}, {ReleaseGroup, "SiteName"}},
       {}},
      // A bare word after the tags of a spaced name; a bracketed or dashed one is the group.
      {"Quiet Harbour 2004 DVDRip XviD WORD",
       {{MainTitle, "Quiet Harbour"},
        {SourceType, "DVDRip"},
        {Codec, "XviD"},
        {ReleaseGroup, "WORD"}},
       {}},
      {"Quiet Harbour 2004 DVDRip XviD-WORD",
       {{MainTitle, "Quiet Harbour"}, {Codec, "XviD"}, {ReleaseGroup, "WORD"}},
       {"WORD", {"WORD"}}},
      {"Quiet Harbour (2019) (1080p BluRay x265 HEVC 10bit AAC 5.1 GRP)",
       {{MainTitle, "Quiet Harbour"}, {AudioChannels, "5.1"}, {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}}},
      {"Quiet.Harbour.2019.1080p.WEB.x264.GRP",
       {{MainTitle, "Quiet.Harbour"}, {Codec, "x264"}, {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}}},
      // The group after a technical bracket wins over the encoder inside it.
      {"Quiet Harbour (2019) (1080p WEB-DL x265 10bit EAC3 - Encoder) [GRP]",
       {{MainTitle, "Quiet Harbour"},
        {AudioCodec, "EAC3"},
        {ReleaseGroup, "Encoder"},
        {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}}},
      {"Quiet Harbour (2019) (1080p WEB-DL DDP 5.1 Encoder) GRP",
       {{MainTitle, "Quiet Harbour"},
        {AudioChannels, "5.1"},
        {ReleaseGroup, "Encoder"},
        {ReleaseGroup, "GRP"}},
       {"GRP", {"GRP"}}},
      // The language before a subtitle file's extension; a lone group stays.
      {"Quiet.Harbour.2019.1080p.BluRay.x264-GRP.CHT.SRT",
       {{Codec, "x264"}, {ReleaseGroup, "GRP"}, {ReleaseGroup, "CHT"}, {FileExtension, "SRT"}},
       {"GRP", {"GRP"}, false, false, {}, {"zho"}}},
      {"Quiet.Harbour.2019.1080p.BluRay.x264-GRP.es-419.srt",
       {{Codec, "x264"}, {ReleaseGroup, "GRP"}, {ReleaseGroup, "es-419"}, {FileExtension, "srt"}},
       {"GRP", {"GRP"}, false, false, {}, {"spa"}}},
      {"Quiet.Harbour.2019.1080p.BluRay.x264-GRP_track5_[swe].srt",
       {{Codec, "x264"},
        {ReleaseGroup, "GRP"},
        {ReleaseGroup, "track5"},
        {TrackerTag, "swe"},
        {FileExtension, "srt"}},
       {"GRP", {"GRP"}, false, false, {}, {"swe"}}},
      {"Quiet.Harbour.2019.1080p.BluRay.x264-GRP.mkv",
       {{Codec, "x264"}, {ReleaseGroup, "GRP"}, {FileExtension, "mkv"}},
       {"GRP", {"GRP"}}},
      // A subtitle language after a re-encode word is no group either.
      {"Show.2010.720p.WEBCap.x264.Rip.CHT.sup",
       {{Codec, "x264"}, {Other, "Rip"}, {SubtitleLanguage, "CHT"}, {FileExtension, "sup"}},
       {"", {}, false, false, {}, {"zho"}}},
      {"[Eng-Subs] Quiet Harbour (2019) [1080p]",
       {{ReleaseGroup, "Eng-Subs"}, {MainTitle, "Quiet Harbour"}, {Year, "2019"}},
       {"", {}, false, false, {}, {"eng"}}},
      // At the start, "X-Subs" names a fansub group.
      {"[Chi-Subs] Title - 11 [WEB 1080p]",
       {{ReleaseGroup, "Chi-Subs"}, {MainTitle, "Title"}, {EpisodeMarker, "11"}},
       {"Chi-Subs", {"Chi-Subs"}}},
      // "Rip" ending a group's own name is no re-encode tag before a repost suffix.
      {"Show.2009.1080p.BluRay.x264-Kudos-Rip-BUYMORE",
       {{Codec, "x264"}, {ReleaseGroup, "Kudos-Rip"}, {Other, "BUYMORE"}},
       {"Kudos-Rip", {"Kudos-Rip"}}},
      // Two leading groups keep their order.
      {"[A1]_[B2]_Title_-_05",
       {{ReleaseGroup, "A1"}, {ReleaseGroup, "B2"}, {MainTitle, "Title"}},
       {"A1", {"A1", "B2"}}},
  };
  for (Case const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    Tags const& e = c.expected;
    EXPECT_EQ(r.releaseGroup, e.group) << c.name;
    EXPECT_EQ(r.releaseGroups, e.groups) << c.name;
    EXPECT_EQ(r.dualAudio, e.dualAudio) << c.name;
    EXPECT_EQ(r.multiSubs, e.multiSubs) << c.name;
    EXPECT_EQ(r.languages, e.languages) << c.name;
    EXPECT_EQ(r.subtitleLanguages, e.subtitleLanguages) << c.name;
  }
}

TEST(BuilderTagSpans, SourceSpellingTakenForAGroupIsTheSource) {
  ReleaseInfo const r = build("Quiet.Harbour.2019.CAMHD.x264-GRP", {{MainTitle, "Quiet.Harbour"},
                                                                    {ReleaseGroup, "CAMHD"},
                                                                    {Codec, "x264"},
                                                                    {ReleaseGroup, "GRP"}});
  EXPECT_EQ(r.source, SourceKind::Cam);
  EXPECT_EQ(r.releaseGroup, "GRP");
  // Leading fansub groups keep their names, whatever they spell.
  for (std::string const name : {"[SCR] Title (2015) [WEB][1080p][H265].mkv",
                                 "[CobwebSubs] Title (16) [WEB][1080p][H265].mkv"}) {
    std::string const group = name.substr(1, name.find(']') - 1);
    ReleaseInfo const g = build(name, {{ReleaseGroup, group},
                                       {MainTitle, "Title"},
                                       {SourceType, "WEB"},
                                       {Resolution, "1080p"},
                                       {Codec, "H265"}});
    EXPECT_EQ(g.releaseGroup, group) << name;
    EXPECT_EQ(g.source, SourceKind::Web) << name;
  }
}

TEST(BuilderTagSpans, ChannelLayoutsSizesAndCodecVersions) {
  struct Case {
    std::string name;
    std::vector<Piece> pieces;
    std::string channels;
    Codes subtitleLanguages = {};
  };
  std::vector<Case> const cases = {
      {"Quiet.Harbour.2019.1080p.WEB-DL.DDP5.1ch.x264-GRP",
       {{AudioCodec, "DDP"}, {AudioChannels, "5"}, {AudioChannels, "1ch"}, {Codec, "x264"}},
       "5.1"},
      {"Quiet.Harbour.2019.BluRay.DTS-HD.MA.7.1.4-GRP",
       {{AudioCodec, "DTS-HD.MA"}, {AudioChannels, "7"}, {AudioChannels, "1.4"}},
       "7.1.4"},
      {"Quiet.Harbour.2019.WEB.AAC.1Ch-GRP", {{AudioCodec, "AAC"}, {AudioChannels, "1Ch"}}, "1.0"},
      {"Quiet.Harbour.2019.WEB.DDP5.0-GRP", {{AudioCodec, "DDP"}, {AudioChannels, "5.0"}}, "5.0"},
      // Sizes and versions are no layouts; a later layout still counts.
      {"Quiet.Harbour.2019.1080p.WEB-DL.1.4.GB.x264-GRP",
       {{AudioChannels, "1.4"}, {SubtitleLanguage, "GB"}, {Codec, "x264"}},
       ""},
      {"Quiet.Harbour.2019.WEB.2.0 GB.DD.5.1-GRP",
       {{AudioChannels, "2.0"}, {AudioCodec, "DD"}, {AudioChannels, "5.1"}},
       "5.1"},
      {"Quiet.Harbour.2004.DVDRip.DIVX5.2.1-GRP", {{Codec, "DIVX5"}, {AudioChannels, "2.1"}}, ""},
      {"Quiet.Harbour.2004.DVDRip.XviD.AC3.2.1-GRP",
       {{Codec, "XviD"}, {AudioCodec, "AC3"}, {AudioChannels, "2.1"}},
       "2.1"},
      // "GB" after no number is the simplified-Chinese subtitle tag.
      {"[Grp] Title [1080p GB]", {{Resolution, "1080p"}, {SubtitleLanguage, "GB"}}, "", {"zho"}},
      {"[Grp] Title [2160p FLACx2 GB]",
       {{AudioCodec, "FLACx2"}, {SubtitleLanguage, "GB"}},
       "",
       {"zho"}},
  };
  for (Case const& c : cases) {
    ReleaseInfo const r = build(c.name, c.pieces);
    EXPECT_EQ(r.audioChannels, c.channels) << c.name;
    EXPECT_EQ(r.subtitleLanguages, c.subtitleLanguages) << c.name;
  }
}

// Stretches the segmenter ran together or read whole: a source run on into
// the group after it, a leading group read as a source, a year read as a
// title before the title, a file name read with its extension, an episode
// word and a season word in one stretch.
TEST(BuilderTagSpans, StretchesRunTogetherAreReadApart) {
  ReleaseInfo const tail = build("Night.Watch.S01E09.1080p.WEB-DL-GRP",
                                 {{MainTitle, "Night.Watch"},
                                  {SeasonEpisodeMarker, "S01E09"},
                                  {Resolution, "1080p"},
                                  {SourceType, "WEB-DL-GRP"}});
  EXPECT_EQ(tail.releaseGroup, "GRP");
  EXPECT_EQ(label(tail.source), "WEB-DL");
  // A source spelling with a dash keeps its last word.
  ReleaseInfo const rip = build("Quiet.Harbour.2019.WEB-DL-Rip",
                                {{MainTitle, "Quiet.Harbour"}, {Year, "2019"}, {SourceType, "WEB-DL-Rip"}});
  EXPECT_EQ(rip.releaseGroup, "");
  ReleaseInfo const leading =
      build("[Grp]小猫Q传 [1080p]", {{SourceType, "Grp"}, {MainTitle, "小猫Q传"}, {Resolution, "1080p"}});
  EXPECT_EQ(leading.releaseGroup, "Grp");
  ReleaseInfo const year =
      build("2021.星之港.mp4", {{MainTitle, "2021"}, {MainTitle, "星之港"}, {FileExtension, "mp4"}});
  EXPECT_EQ(year.title, "星之港");
  EXPECT_EQ(year.year, 2021);
  // A title that is a number of its own stays one ("1917.Harbour" has no second title span).
  ReleaseInfo const film = build("1917.2019.mkv", {{MainTitle, "1917"}, {Year, "2019"}, {FileExtension, "mkv"}});
  EXPECT_EQ(film.title, "1917");
  ReleaseInfo const whole = build("2_English.srt", {{MainTitle, "2_English.srt"}});
  EXPECT_EQ(whole.container, "srt");
  ReleaseInfo const words =
      build("猫ジョッキー 第01话第四季", {{MainTitle, "猫ジョッキー"}, {EpisodeMarker, "第01话第四季"}});
  EXPECT_EQ(words.season, 4);
  EXPECT_EQ(words.episode ? words.episode : words.absoluteEpisode, 1);
}

}  // namespace
}  // namespace velnor::testing
