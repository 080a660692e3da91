// Provenance entries, verdicts and the frame of the builder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using T = SpanType;

// Entries come in span order with the medium last. Eleven pieces give thirteen entries: the marker
// S01E02 adds one for the season and one for the episode, and the medium is recorded without a
// span of its own.
TEST(BuilderProvenance, EverySpanConsideredLeavesOneEntry) {
  std::string_view const name = "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-x264 [XXXX] 1337.mkv";
  std::vector<Piece> const pieces = {
      {T::MainTitle, "Show.Name"}, {T::SeasonEpisodeMarker, "S01E02"},
      {T::Resolution, "1080p"},    {T::SourceType, "WEB-DL"},
      {T::AudioCodec, "DDP"},      {T::AudioChannels, "5.1"},
      {T::Codec, "x264"},          {T::ReleaseGroup, "x264"},
      {T::Crc32, "[XXXX]"},        {T::Year, "1337"},
      {T::Container, "mkv"},
  };
  ReleaseInfo const info = build(name, pieces);
  // The season-and-episode marker leaves two entries; the refused group,
  // checksum and year leave empty ones.
  std::vector<Field> fields;
  for (FieldOrigin const& origin : info.origins) fields.push_back(origin.field);
  EXPECT_THAT(fields,
              ::testing::ElementsAre(Field::Title, Field::Season, Field::Episode, Field::Quality,
                                     Field::ReleaseSource, Field::Audio, Field::Audio, Field::Codec,
                                     Field::ReleaseGroup, Field::Crc32, Field::Year,
                                     Field::Container, Field::Medium));
  for (FieldOrigin const& origin : info.origins) {
    SCOPED_TRACE(fieldName(origin.field));
    // The flag and the value must agree in both directions: a refused entry has no value, and an
    // accepted one is never without.
    EXPECT_EQ(origin.empty, origin.value.empty());
    // The medium has no place in the name. An entry without a place holds -1, which would become a
    // huge offset when cast to size_t and make substr throw.
    if (origin.field == Field::Medium) continue;
    // Span entries carry the span's place and its trimmed text.
    ASSERT_GE(origin.start, 0);
    EXPECT_EQ(name.substr(static_cast<std::size_t>(origin.start),
                          static_cast<std::size_t>(origin.end - origin.start)),
              origin.text);
    // No piece above states a confidence, so the fixture's default must reach the entries
    // unchanged, the refused ones included.
    EXPECT_FLOAT_EQ(origin.confidence, 0.9f);
  }
  // The loop above has already matched these entries' text with the name, so a refusal loses the
  // value but keeps what was read and where.
  EXPECT_TRUE(originOf(info, Field::ReleaseGroup)->empty);
  EXPECT_TRUE(originOf(info, Field::Crc32)->empty);
  EXPECT_TRUE(originOf(info, Field::Year)->empty);
  EXPECT_FALSE(info.year.has_value());
}

// The name is 15 characters long: the title span covers 0 to 8, the year span 8 to 15, and the
// blank span the last three spaces, 12 to 15.
TEST(BuilderProvenance, SpanTextIsTrimmedAndEmptySpansAreSkipped) {
  std::string_view const name = "Movie   2019   ";
  Analysis analysis = analysisOf(name, {{T::MainTitle, "Movie   "}, {T::Year, "2019   "}});
  SegmentedSpan blank;
  blank.type = T::MainTitle;
  blank.start = 12;
  blank.end = 15;  // only spaces
  // The blank span is added by offsets after the fixture has placed the others. It is typed as a
  // title, so if it were not skipped it would show up as a third entry.
  analysis.spans.push_back(blank);
  ReleaseInfo const info = model::releaseInfoFromAnalysis(name, analysis);
  // An assertion that stops the test, because the lines below index the entries.
  ASSERT_EQ(info.origins.size(), 2u);
  EXPECT_EQ(info.origins[0].text, "Movie");
  EXPECT_EQ(info.origins[0].end, 8);  // the span's own offsets, not the trimmed text's
  EXPECT_EQ(info.origins[1].text, "2019");
  EXPECT_EQ(info.year, 2019);
}

TEST(BuilderProvenance, HeldBackAndUnreadablePiecesAreRecordedAsRefused) {
  // A prefix that never reaches a title, one displaced by a later prefix, and
  // digits held back after a distant title all leave refused entries.
  ReleaseInfo const info = build("Lost -- Kept - Title.1080p.2049", {{T::SubtitlePart, "Lost"},
                                                                     {T::SubtitlePart, "Kept"},
                                                                     {T::MainTitle, "Title"},
                                                                     {T::Year, "2049"}});
  // "Kept" replaces "Lost" as the pending prefix and then joins the title, so it is not among the
  // refused entries below.
  EXPECT_EQ(info.title, "Kept Title");
  // The digits were labelled as a year, yet they are recorded under Subtitle, the field they were
  // held back for. Looking them up under Year would miss this entry.
  auto const refused = originsFor(info, Field::Subtitle);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[0].text, "Lost");
  EXPECT_TRUE(refused[0].empty);
  EXPECT_EQ(refused[1].text, "2049");
  // "Lost -- Kept - Title." takes up 0 to 20 and "1080p." 21 to 26, so the digits start at 27. A
  // refused piece keeps its real place.
  EXPECT_EQ(refused[1].start, 27);

  // "SxE" has the shape of a marker but no digits, so no number can be read. The refusal is filed
  // under Episode with the text as it stood.
  ReleaseInfo const unreadable =
      build("Show.SxE.720p", {{T::MainTitle, "Show"}, {T::SeasonEpisodeMarker, "SxE"}});
  ASSERT_NE(originOf(unreadable, Field::Episode), nullptr);
  EXPECT_TRUE(originOf(unreadable, Field::Episode)->empty);
  EXPECT_EQ(originOf(unreadable, Field::Episode)->text, "SxE");
}

// The earliest entry counts even when it was refused. An empty first entry therefore does not mean
// the field has no value: here "x264" is refused, "GRP" becomes the group, and "OTHER" does not
// replace it.
TEST(BuilderProvenance, OriginOfFindsTheEarliestEntry) {
  ReleaseInfo const info =
      build("Movie.x264-x264-GRP-OTHER",
            {{T::ReleaseGroup, "x264"}, {T::ReleaseGroup, "GRP"}, {T::ReleaseGroup, "OTHER"}});
  FieldOrigin const* first = originOf(info, Field::ReleaseGroup);
  ASSERT_NE(first, nullptr);
  // Comparing addresses shows that the result points into the record's own list, so it is valid
  // only while that record lives and its list is unchanged.
  EXPECT_EQ(first, &info.origins.front());
  EXPECT_TRUE(first->empty);
  EXPECT_EQ(info.releaseGroup, "GRP");
  // A field with no entry at all gives a null pointer, which callers must tell apart from an entry
  // that is empty.
  EXPECT_EQ(originOf(info, Field::Platform), nullptr);
}

// Confidences that are not finite (a network gone wrong) are stated as 0,
// never as NaN, in the record's verdicts and in every provenance entry.
TEST(BuilderVerdicts, ConfidencesThatAreNotFiniteAreStatedAsZero) {
  float const nan = std::numeric_limits<float>::quiet_NaN();
  // The bad values enter by two routes: the title's span carries NaN here, and the verdict fields
  // are overwritten after the fixture has filled them.
  Analysis analysis =
      analysisOf("Show.S01E02", {{T::MainTitle, "Show", nan}, {T::SeasonEpisodeMarker, "S01E02"}},
                 {"live_action_series", "season_episode", "single", "none", "false"});
  analysis.packField.confidence = nan;
  analysis.contentField.confidence = std::numeric_limits<float>::infinity();
  analysis.animeField = {"false", -nan};
  ReleaseInfo const info = model::releaseInfoFromAnalysis("Show.S01E02", analysis);
  for (float c : {info.contentConfidence, info.numberingConfidence, info.packConfidence,
                  info.specialConfidence, info.adultConfidence, info.animeConfidence}) {
    EXPECT_TRUE(std::isfinite(c)) << c;
  }
  // Finite is not enough: the stated value must be exactly 0. A NaN would fail this comparison
  // too, since it equals nothing.
  EXPECT_EQ(info.packConfidence, 0.0f);
  EXPECT_EQ(info.contentConfidence, 0.0f);
  // The numbering confidence was left as the fixture set it, which shows that only the bad values
  // are replaced.
  EXPECT_FLOAT_EQ(info.numberingConfidence, 0.7f);
  for (FieldOrigin const& origin : info.origins) {
    EXPECT_TRUE(std::isfinite(origin.confidence)) << fieldName(origin.field);
  }
  EXPECT_EQ(originOf(info, Field::Title)->confidence, 0.0f);
}

// With no spans given, every entry comes from a verdict or from the medium, so the loop below can
// demand the same missing place, -1 and -1 with no text, of them all.
TEST(BuilderVerdicts, VerdictsAreStoredAndRecordedWithoutAPlace) {
  Analysis analysis = analysisOf(
      "Show.S01.Complete", {}, {"live_action_series", "season_episode", "season", "none", "false"});
  analysis.anime = true;
  analysis.animeField = {"true", 0.3f};
  ReleaseInfo const info = model::releaseInfoFromAnalysis("Show.S01.Complete", analysis);
  EXPECT_EQ(info.contentKind, ContentKind::LiveActionSeries);
  EXPECT_EQ(info.numberingKind, NumberingKind::SeasonEpisode);
  EXPECT_EQ(info.packScope, PackScope::Season);
  EXPECT_EQ(info.specialKind, SpecialKind::NotSpecial);
  EXPECT_EQ(info.adultKind, AdultKind::NotAdult);
  EXPECT_TRUE(info.anime);
  EXPECT_FLOAT_EQ(info.animeConfidence, 0.3f);
  EXPECT_FLOAT_EQ(info.contentConfidence, 0.8f);
  EXPECT_FLOAT_EQ(info.adultConfidence, 0.4f);
  EXPECT_TRUE(info.pack);  // from the pack scope
  // The word "Complete" stands in the name, but no span marks it and the pack verdict is "season",
  // so the flag stays off.
  EXPECT_FALSE(info.complete);
  EXPECT_EQ(info.medium, MediumKind::Video);

  std::vector<Field> fields;
  for (FieldOrigin const& origin : info.origins) {
    fields.push_back(origin.field);
    EXPECT_EQ(origin.start, -1);
    EXPECT_EQ(origin.end, -1);
    EXPECT_TRUE(origin.text.empty());
    EXPECT_FALSE(origin.empty);
  }
  // The medium comes first here and the verdicts follow in a fixed order. The anime verdict is
  // stored in the record but adds no entry.
  EXPECT_THAT(fields,
              ::testing::ElementsAre(Field::Medium, Field::ContentKind, Field::AdultKind,
                                     Field::NumberingKind, Field::PackScope, Field::SpecialKind));
  EXPECT_EQ(originOf(info, Field::PackScope)->value, "season");
}

TEST(BuilderVerdicts, MappedVerdictsWinAndScopesSetFlags) {
  Analysis analysis = analysisOf("Show.OVA", {}, {"movie", "", "complete", "ova"});
  // The enum and the label disagree on purpose: the record takes the enum, while the provenance
  // entry keeps the label's text.
  analysis.contentKind = ContentKind::AnimatedSeries;  // takes precedence over the label
  ReleaseInfo const info = model::releaseInfoFromAnalysis("Show.OVA", analysis);
  EXPECT_EQ(info.contentKind, ContentKind::AnimatedSeries);
  EXPECT_EQ(originOf(info, Field::ContentKind)->value, "movie");  // the label as predicted
  // The scope "complete" sets both flags, whereas "season" in the test above sets only the pack
  // flag. The label "ova" sets the special flag.
  EXPECT_TRUE(info.pack);
  EXPECT_TRUE(info.complete);
  EXPECT_TRUE(info.special);
  EXPECT_EQ(originOf(info, Field::NumberingKind), nullptr);  // no prediction, no entry
}

TEST(BuilderVerdicts, NamesOfATitleAndLittleElseAreVideoNeverGames) {
  struct Case {
    std::string_view name;
    std::vector<Piece> pieces;
    std::string content;  // the network's verdict
    ContentKind kind;
    std::string_view label;  // the content kind recorded
  };
  // A "game" or "software" verdict is overruled when the name offers nothing but a title, a year,
  // a marker or a video extension. With a season and episode marker the result is a series,
  // otherwise a movie. A title and year are enough to overrule "game" but not "software".
  Case const cases[] = {
      {"Harbour Lights (2010)",
       {{T::MainTitle, "Harbour Lights"}, {T::Year, "2010"}},
       "game",
       ContentKind::Movie,
       "movie"},
      {"Harbour Lights", {{T::MainTitle, "Harbour Lights"}}, "game", ContentKind::Movie, "movie"},
      {"Show S02E01", {{T::MainTitle, "Show"}, {T::SeasonEpisodeMarker, "S02E01"}}, "software",
       ContentKind::Series, "series"},
      // A program is often named by its title and year alone.
      {"Office 2019", {{T::MainTitle, "Office"}, {T::Year, "2019"}}, "software",
       ContentKind::Software, "software"},
      {"Show.S01E01.mkv",
       {{T::MainTitle, "Show"}, {T::SeasonEpisodeMarker, "S01E01"}, {T::FileExtension, "mkv"}},
       "game",
       ContentKind::Series,
       "series"},
      // What games write keeps the verdict: a group, a version, a platform, a game file.
      {"Harbour.Lights-CODEX",
       {{T::MainTitle, "Harbour.Lights"}, {T::ReleaseGroup, "CODEX"}},
       "game",
       ContentKind::Game,
       "game"},
      {"Harbour.Lights.v1.2", {{T::MainTitle, "Harbour.Lights"}, {T::Other, "v1.2"}}, "game",
       ContentKind::Game, "game"},
      {"Harbour Lights.iso", {{T::MainTitle, "Harbour Lights"}, {T::FileExtension, "iso"}},
       "game", ContentKind::Game, "game"},
      // Other verdicts are the network's.
      {"Harbour Lights (2010)",
       {{T::MainTitle, "Harbour Lights"}, {T::Year, "2010"}},
       "music",
       ContentKind::Music,
       "music"},
  };
  for (Case const& c : cases) {
    ReleaseInfo const info = build(c.name, c.pieces, {c.content});
    EXPECT_EQ(info.contentKind, c.kind) << c.name;
    ASSERT_NE(originOf(info, Field::ContentKind), nullptr) << c.name;
    // An overruled verdict is recorded under its new label: "game" for "Harbour Lights" leaves
    // "movie" in the entry, not the network's word.
    EXPECT_EQ(originOf(info, Field::ContentKind)->value, c.label) << c.name;
    if (c.kind == ContentKind::Movie || c.kind == ContentKind::Series) {
      EXPECT_EQ(info.medium, MediumKind::Video) << c.name;
    }
  }
  Analysis analysis = analysisOf("Show.S01E01", {{T::MainTitle, "Show"}, {T::SeasonEpisodeMarker,
                                                                          "S01E01"}},
                                 {"game"});
  // The same overruling with the anime flag set gives an animated series instead of a plain one.
  analysis.anime = true;
  EXPECT_EQ(model::releaseInfoFromAnalysis("Show.S01E01", analysis).contentKind,
            ContentKind::AnimatedSeries);
}

TEST(BuilderVerdicts, NamesWithoutLettersOrDigitsHaveNoKind) {
  for (std::string_view const name : {"", "  ", "._-", "[]"}) {
    // A "game" verdict is passed in, so these checks show it being dropped altogether: no kind, no
    // entry and a confidence of 0.
    ReleaseInfo const info = build(name, {}, {"game", "none"});
    EXPECT_EQ(info.contentKind, ContentKind::None) << name;
    EXPECT_EQ(info.medium, MediumKind::None) << name;
    EXPECT_EQ(originOf(info, Field::ContentKind), nullptr) << name;
    EXPECT_EQ(info.contentConfidence, 0.0f) << name;
  }
}

TEST(BuilderFrame, InvalidAnalysisGivesOnlyTheInput) {
  // Built without the fixture, this analysis counts as invalid. Its span would otherwise read
  // "Movie" from 0 to 5 as the title.
  Analysis analysis;
  analysis.spans.push_back({T::MainTitle, "MAIN", 0, 5, 0.9f});
  ReleaseInfo const info = model::releaseInfoFromAnalysis("Movie.2019", analysis);
  EXPECT_EQ(info.input, "Movie.2019");
  EXPECT_TRUE(info.title.empty());
  EXPECT_TRUE(info.origins.empty());
  // The HDR field stays empty here, while a valid analysis that finds nothing states "SDR", as the
  // next test shows. That tells an unread name from a plain one.
  EXPECT_TRUE(info.hdr.empty());
  EXPECT_EQ(info.revision, 1);
}

TEST(BuilderFrame, IgnoredSpanTypesLeaveNoTrace) {
  ReleaseInfo const info =
      build("Movie.1.4GB.other.O", {{T::SizeTag, "1.4GB"}, {T::Other, "other"}, {T::Outside, "O"}});
  EXPECT_TRUE(info.origins.empty());
  EXPECT_EQ(info.hdr, "SDR");
}

}  // namespace
}  // namespace velnor::testing
