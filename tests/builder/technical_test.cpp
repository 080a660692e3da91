// Resolution, source, codecs, HDR, audio, languages, subtitles, editions,
// containers and 3D, read from hand-made spans.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis_fixture.hpp"

namespace velnor::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using T = SpanType;

// The text between two resolution spans decides. With "to" or "->" there, the second span is the
// result, so 1080p to 720p gives P720 and sets downscaled. With anything else the larger tier wins
// in either order: 1080p.WEB.720p and 720p.1080p both give P1080.
TEST(BuilderResolution, HighestWinsUnlessAnArrowLeadsDown) {
  struct Case {
    std::string_view name;
    std::vector<Piece> pieces;
    ResolutionTier resolution;
    bool downscaled;
  };
  // The last row has no second span to compare with. It reaches P1080 through a FrameSize span, so
  // pixel dimensions have to map to the same tiers as the "p" tokens.
  std::vector<Case> const cases = {
      {"Movie.1080p.to.720p",
       {{T::Resolution, "1080p"}, {T::Resolution, "720p"}},
       ResolutionTier::P720,
       true},
      {"Movie 1080p -> 720p",
       {{T::Resolution, "1080p"}, {T::Resolution, "720p"}},
       ResolutionTier::P720,
       true},
      // The arrow inside the first span still counts as the gap.
      {"Movie.2160p.to.1080p",
       {{T::Resolution, "2160p.to"}, {T::Resolution, "1080p"}},
       ResolutionTier::P1080,
       true},
      // Blanks the first span holds after its arrow do not hide the arrow.
      {"Movie 1080p to  720p",
       {{T::Resolution, "1080p to  "}, {T::Resolution, "720p"}},
       ResolutionTier::P720,
       true},
      {"Movie.1080p.WEB.720p",
       {{T::Resolution, "1080p"}, {T::Resolution, "720p"}},
       ResolutionTier::P1080,
       false},
      {"Movie.720p.1080p",
       {{T::Resolution, "720p"}, {T::Resolution, "1080p"}},
       ResolutionTier::P1080,
       false},
      {"Movie.1920x1080", {{T::FrameSize, "1920x1080"}}, ResolutionTier::P1080, false},
  };
  // All rows share the same assertions, so the trace is what names the failing release.
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseInfo const info = build(c.name, c.pieces);
    EXPECT_EQ(info.resolution, c.resolution);
    EXPECT_EQ(info.downscaled, c.downscaled);
    // Comparing two booleans checks both directions at once: an origin for Downscaled must exist
    // when the flag is set and must be absent when it is not.
    EXPECT_EQ(originOf(info, Field::Downscaled) != nullptr, c.downscaled);
    // A span that loses still leaves its Quality origin. 1080p.WEB.720p keeps one tier but records
    // two origins, and the FrameSize row records its one under Quality as well.
    EXPECT_EQ(originsFor(info, Field::Quality).size(), c.pieces.size());
  }
}

// Sources are settled by order, not by rank as resolutions are. The exception is a bare "UHD",
// which names no disc or stream and so yields to the BluRay behind it.
TEST(BuilderSource, BareUhdGivesWayAndTheFirstRealSourceWins) {
  EXPECT_EQ(build("Movie.UHD.BluRay", {{T::SourceType, "UHD"}, {T::SourceType, "BluRay"}}).source,
            SourceKind::BluRay);
  EXPECT_EQ(
      build("Movie.BluRay.WEB-DL", {{T::SourceType, "BluRay"}, {T::SourceType, "WEB-DL"}}).source,
      SourceKind::BluRay);

  // One source token can state two things. BDRemux has to set the remux flag without a separate
  // edition span saying so.
  ReleaseInfo const remux = build("Movie.2019.BDRemux", {{T::SourceType, "BDRemux"}});
  EXPECT_TRUE(remux.remux);
  // An origin with empty set marks a span that was read but refused, as the unknown container
  // further down shows. This one must count as accepted.
  EXPECT_FALSE(originOf(remux, Field::ReleaseSource)->empty);

  // A compound token brings its resolution and HDR facts.
  ReleaseInfo const compound = build("Movie.UHDRDV", {{T::SourceType, "UHDRDV"}});
  // Neither a Resolution nor an Hdr span is given, so all four facts have to come out of the
  // single token. Both HDR flags are set, while the label keeps only the higher ranked "DV".
  EXPECT_EQ(compound.resolution, ResolutionTier::P2160);
  EXPECT_TRUE(compound.hdr10);
  EXPECT_TRUE(compound.dolbyVision);
  EXPECT_EQ(compound.hdr, "DV");

  // "mHD" tells how the file was encoded, not where it came from. The source therefore stays None,
  // and the origin's value is the one trace of the token under ReleaseSource.
  ReleaseInfo const light = build("Movie.2019.mHD", {{T::SourceType, "mHD"}});
  EXPECT_TRUE(light.lightEncode);
  EXPECT_EQ(light.source, SourceKind::None);
  EXPECT_EQ(originOf(light, Field::ReleaseSource)->value, "light encode");

  // The word sits inside a source span here; the edition tests reach the same flag from an Edition
  // span, so both routes have to keep working.
  ReleaseInfo const hybrid = build("Movie.Hybrid.BluRay", {{T::SourceType, "Hybrid.BluRay"}});
  EXPECT_TRUE(hybrid.hybrid);
}

// The flags add up while the label holds one name. The rows fix these pairs whatever the order in
// the name: Dolby Vision beats HDR10 and HDR10+, HLG beats HDR10, and HDR10+ beats plain HDR.
TEST(BuilderVideo, HdrRanking) {
  struct Case {
    std::string_view name;
    std::vector<Piece> pieces;
    std::string hdr;
    // The rows fill these by position, in this order. Swapping two of them would still compile and
    // would quietly change what each row expects.
    bool hdr10, dolbyVision, hdr10Plus, hlg;
  };
  // HDR10+ does not set hdr10 by itself. In the row with HDR10+ and HDR the flag comes from the
  // bare HDR; in the row with HDR10+ and DV it stays false. With no HDR span at all the label is
  // still "SDR", not empty.
  std::vector<Case> const cases = {
      {"Movie.HDR10.DV", {{T::Hdr, "HDR10"}, {T::Hdr, "DV"}}, "DV", true, true, false, false},
      {"Movie.DV.HDR10", {{T::Hdr, "DV"}, {T::Hdr, "HDR10"}}, "DV", true, true, false, false},
      {"Movie.HDR10.HLG", {{T::Hdr, "HDR10"}, {T::Hdr, "HLG"}}, "HLG", true, false, false, true},
      {"Movie.HDR10+.HDR",
       {{T::Hdr, "HDR10+"}, {T::Hdr, "HDR"}},
       "HDR10+",
       true,
       false,
       true,
       false},
      // A span cut at the token edge still reads the "+" behind it.
      {"Movie.HDR10+.DV", {{T::Hdr, "HDR10"}, {T::Hdr, "DV"}}, "DV", false, true, true, false},
      {"Movie.SDR", {{T::Hdr, "SDR"}}, "SDR", false, false, false, false},
      {"Movie.1080p", {}, "SDR", false, false, false, false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseInfo const info = build(c.name, c.pieces);
    EXPECT_EQ(info.hdr, c.hdr);
    EXPECT_EQ(info.hdr10, c.hdr10);
    EXPECT_EQ(info.dolbyVision, c.dolbyVision);
    EXPECT_EQ(info.hdr10Plus, c.hdr10Plus);
    EXPECT_EQ(info.hlg, c.hlg);
  }
}

// Three spans feed two independent results: the codecs compete for one field, while the bit depth
// between them is kept separately.
TEST(BuilderVideo, CodecAndBitDepth) {
  ReleaseInfo const info = build("Movie.x265.10bit.x264",
                                 {{T::Codec, "x265"}, {T::BitDepth, "10bit"}, {T::Codec, "x264"}});
  EXPECT_EQ(info.videoCodec, VideoCodec::Hevc);  // the first codec wins
  EXPECT_TRUE(info.tenBit);
  EXPECT_EQ(originOf(info, Field::BitDepth)->value, "10bit");
  // The losing x264 is still recorded, so the origins show what was passed over.
  EXPECT_EQ(originsFor(info, Field::Codec).size(), 2u);

  // Some codec tokens carry the depth themselves: Hi10P sets tenBit with no BitDepth span present.
  EXPECT_TRUE(build("Movie.Hi10P", {{T::Codec, "Hi10P"}}).tenBit);

  // Bit depths that are not video: lossless audio and software.
  ReleaseInfo const music = build("Artist - Album (2019) [FLAC 24bit]", {{T::BitDepth, "24bit"}});
  // No content verdict is passed, so Music has to follow from the release name and its one span.
  // The origin's value says that the 24 bits describe audio samples, not video.
  EXPECT_EQ(music.medium, MediumKind::Music);
  EXPECT_EQ(originOf(music, Field::BitDepth)->value, "audio sample depth");
  // The same span type can also mean the word size of a program. x64 has to lead to Software and
  // be recorded as bitness, not as a video depth.
  ReleaseInfo const software = build("Tool.v2.x64", {{T::BitDepth, "x64"}});
  EXPECT_EQ(software.medium, MediumKind::Software);
  EXPECT_EQ(originOf(software, Field::BitDepth)->value, "software bitness");
}

TEST(BuilderAudio, CodecsChannelsAndFeatures) {
  // The span ends before the "+", so the builder has to look at the character behind it in the
  // name to turn DD into DDP.
  ReleaseInfo const plus =
      build("Movie.DD+5.1", {{T::AudioCodec, "DD"}, {T::AudioChannels, "5.1"}});
  EXPECT_EQ(plus.audioCodec, "DDP");
  EXPECT_EQ(plus.audioChannels, "5.1");
  EXPECT_EQ(originOf(plus, Field::Audio)->text, "DD");  // the span's own text

  // With a dot behind it the same span stays DD, which shows that the "+" made the difference
  // above.
  ReleaseInfo const plain = build("Movie.DD.5.1", {{T::AudioCodec, "DD"}});
  EXPECT_EQ(plain.audioCodec, "DD");
  // Spellings are brought to one form: the hyphen in the name becomes a colon in the result.
  EXPECT_EQ(build("Movie.DTS-X.7.1", {{T::AudioCodec, "DTS-X"}}).audioCodec, "DTS:X");

  // The codec and the channel layout are each taken from their first span. Atmos is a feature, so
  // it goes to audioProfile and does not compete with TrueHD for the codec.
  ReleaseInfo const first = build("Movie.TrueHD.Atmos.7.1.AAC.2.0", {{T::AudioCodec, "TrueHD"},
                                                                     {T::AudioFeature, "Atmos"},
                                                                     {T::AudioChannels, "7.1"},
                                                                     {T::AudioCodec, "AAC"},
                                                                     {T::AudioChannels, "2.0"}});
  EXPECT_EQ(first.audioCodec, "TrueHD");
  EXPECT_EQ(first.audioChannels, "7.1");
  EXPECT_EQ(first.audioProfile, "Atmos");
  // Five spans give five origins, including the AAC and 2.0 that did not win.
  EXPECT_EQ(originsFor(first, Field::Audio).size(), 5u);
}

TEST(BuilderLanguages, AudioLanguagesAndDubs) {
  ReleaseInfo const three =
      build("Movie.ENG.FRE.GER",
            {{T::AudioLanguage, "ENG"}, {T::AudioLanguage, "FRE"}, {T::AudioLanguage, "GER"}});
  // Tokens become ISO 639 codes of the terminological set, so FRE turns into "fra" and GER into
  // "deu". They keep the order of the name.
  EXPECT_THAT(three.languages, ElementsAre("eng", "fra", "deu"));
  // The number of languages alone can set the flag: three do, and the two in the next check do
  // not.
  EXPECT_TRUE(three.multiAudio);
  EXPECT_FALSE(
      build("Movie.ENG.FRE", {{T::AudioLanguage, "ENG"}, {T::AudioLanguage, "FRE"}}).multiAudio);

  // Duplicates are found after conversion, not by comparing the raw text: ENG and eng differ as
  // strings but give one entry.
  ReleaseInfo const repeated =
      build("Movie.ENG.eng", {{T::AudioLanguage, "ENG"}, {T::AudioLanguage, "eng"}});
  EXPECT_THAT(repeated.languages, ElementsAre("eng"));

  // The token names no language, yet it sets the flag that otherwise takes three languages.
  ReleaseInfo const multi = build("Movie.MULTi.1080p", {{T::AudioLanguage, "MULTi"}});
  EXPECT_TRUE(multi.multiAudio);
  EXPECT_EQ(originOf(multi, Field::AudioLanguage)->value, "multi audio");

  // "DUBBED" without a language is read as an English dub.
  ReleaseInfo const dubbed = build("Show.DUBBED.720p", {{T::AudioLanguage, "DUBBED"}});
  EXPECT_TRUE(dubbed.englishDub);
  EXPECT_EQ(originOf(dubbed, Field::AudioLanguage)->value, "english dub");

  // One span holds two statements, and both have to be read: "Dual.Audio" and "Eng.Dub" each set
  // their own flag.
  ReleaseInfo const dual =
      build("Show.Dual.Audio.Eng.Dub", {{T::DualAudioTag, "Dual.Audio.Eng.Dub"}});
  EXPECT_TRUE(dual.dualAudio);
  EXPECT_TRUE(dual.englishDub);
  EXPECT_EQ(originOf(dual, Field::DualAudio)->value, "yes");
}

TEST(BuilderLanguages, SubtitlesAndHardSubStatements) {
  // Three spans of one type carry three kinds of fact: a language, a statement that there are
  // several, and a file format. Only the first adds to subtitleLanguages.
  ReleaseInfo const subs = build("Movie.ESubs.Multi.Subs.SRT", {{T::SubtitleLanguage, "ESubs"},
                                                                {T::SubtitleLanguage, "Multi.Subs"},
                                                                {T::SubtitleLanguage, "SRT"}});
  EXPECT_THAT(subs.subtitleLanguages, ElementsAre("eng"));
  EXPECT_TRUE(subs.multiSubs);
  EXPECT_EQ(subs.subtitleFormat, SubtitleFormat::Srt);
  auto const recorded = originsFor(subs, Field::SubtitleLanguage);
  // The size is asserted, not just expected, because the lines below index the vector and would
  // read past its end if an origin were absent.
  ASSERT_EQ(recorded.size(), 3u);
  EXPECT_EQ(recorded[0].value, "eng");
  EXPECT_EQ(recorded[1].value, "several");
  EXPECT_EQ(recorded[2].value, "SRT");
  // The format token is recorded twice, once under the type of its span and once under the field
  // it sets.
  EXPECT_EQ(originOf(subs, Field::SubtitleFormat)->value, "SRT");
  // A word that only says subtitles exist is recorded, but it must not count as several.
  ReleaseInfo const bare = build("Movie.SUBS", {{T::SubtitleLanguage, "SUBS"}});
  EXPECT_EQ(originOf(bare, Field::SubtitleLanguage)->value, "subtitles");
  EXPECT_FALSE(bare.multiSubs);

  struct Case {
    std::string_view text;
    std::string value;
    bool hard;
  };
  std::vector<Case> const cases = {
      {"HC", "yes", true},          {"Hardsub", "yes", true},
      {"No.Hardsubs", "no", false}, {"Without.Hardsubs", "no", false},
      {"Softsubs", "no", false},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    // The name is built around the row's text so that the piece occurs in it.
    std::string const name = "Movie.2019." + std::string(c.text) + ".1080p";
    ReleaseInfo const info = build(name, {{T::HardsubTag, c.text}});
    // A false flag alone cannot tell a refusal such as "Softsubs" from a name that says nothing.
    // The origin's value "no" carries that difference, hence the checks below.
    EXPECT_EQ(info.hardSubs, c.hard);
    ASSERT_NE(originOf(info, Field::HardSubs), nullptr);
    EXPECT_EQ(originOf(info, Field::HardSubs)->value, c.value);
  }
  // A later refusal does not undo an earlier statement.
  EXPECT_TRUE(
      build("Movie.HC.Softsubs", {{T::HardsubTag, "HC"}, {T::HardsubTag, "Softsubs"}}).hardSubs);
}

TEST(BuilderEditions, RevisionTagsAndFlags) {
  struct Case {
    std::string_view text;
    std::string value;
    bool proper, repack;
    int revision;
  };
  // Revisions count from 1, so a plain REPACK or PROPER means 2, and both together still mean 2.
  // REPACK2 is the second repack and gives 3. "v2" sets the number directly, sets neither flag and
  // leaves its origin's value empty.
  std::vector<Case> const cases = {
      {"REPACK.PROPER", "proper+repack", true, true, 2},
      {"REPACK", "repack", false, true, 2},
      {"REPACK2", "repack", false, true, 3},
      {"PROPER", "proper", true, false, 2},
      {"v2", "", false, false, 2},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.text);
    std::string const name = "Show.S01E02." + std::string(c.text) + ".720p";
    ReleaseInfo const info = build(name, {{T::Edition, c.text}});
    EXPECT_EQ(info.proper, c.proper);
    EXPECT_EQ(info.repack, c.repack);
    EXPECT_EQ(info.revision, c.revision);
    EXPECT_EQ(originOf(info, Field::Edition)->value, c.value);
  }
  EXPECT_EQ(build("Show.720p", {}).revision, 1);

  // Each REAL is counted, so two of them in one span give 2, and the PROPER behind them is still
  // read.
  ReleaseInfo const real = build("Movie.REAL.REAL.PROPER", {{T::Edition, "REAL.REAL.PROPER"}});
  EXPECT_EQ(real.realCount, 2);
  EXPECT_TRUE(real.proper);

  ReleaseInfo const flags =
      build("Movie.AI.Upscale.Hybrid.REMUX",
            {{T::Edition, "AI.Upscale"}, {T::Edition, "Hybrid"}, {T::Edition, "REMUX"}});
  EXPECT_TRUE(flags.aiUpscale);
  EXPECT_TRUE(flags.hybrid);
  EXPECT_TRUE(flags.remux);
}

TEST(BuilderEditions, LowestNumberedEditionIsPrimary) {
  ReleaseInfo const info =
      build("Movie.Uncut.Remastered.Uncut",
            {{T::Edition, "Uncut"}, {T::Edition, "Remastered"}, {T::Edition, "Uncut"}});
  // The list is sorted by enumerator number with repeats dropped, not kept in the order of the
  // name. Its first entry is the primary edition, so renumbering the enum would change which one
  // is chosen.
  EXPECT_THAT(info.editions, ElementsAre(EditionKind::Remastered, EditionKind::Uncut));
  EXPECT_EQ(info.edition, EditionKind::Remastered);
  // The origin still shows Uncut, the first tag in the name, even though Remastered became the
  // primary edition.
  EXPECT_EQ(originOf(info, Field::Edition)->value, "Uncut");
}

TEST(BuilderContainers, ContainerSetsMediumAndSubtitleFormat) {
  // A subtitle extension settles three fields at once: container, medium and subtitle format.
  ReleaseInfo const subtitle = build("Movie.2019.srt", {{T::FileExtension, "srt"}});
  EXPECT_EQ(subtitle.container, "srt");
  EXPECT_EQ(subtitle.medium, MediumKind::Subtitle);
  EXPECT_EQ(subtitle.subtitleFormat, SubtitleFormat::Srt);

  // The container's medium replaces the bit depth's and the content kind's.
  ReleaseInfo const video =
      build("Album.24bit.mkv", {{T::BitDepth, "24bit"}, {T::Container, "mkv"}}, {"music"});
  EXPECT_EQ(video.medium, MediumKind::Video);
  FieldOrigin const* medium = originOf(video, Field::Medium);
  ASSERT_NE(medium, nullptr);
  EXPECT_EQ(medium->value, "video");
  EXPECT_FLOAT_EQ(medium->confidence, 0.8f);

  // An unknown extension changes nothing but is recorded as refused.
  ReleaseInfo const unknown = build("Movie.2019.xyz", {{T::Container, "xyz"}}, {"movie"});
  EXPECT_EQ(unknown.container, "");
  EXPECT_EQ(unknown.medium, MediumKind::Video);  // from the content kind
  EXPECT_TRUE(originOf(unknown, Field::Container)->empty);

  // With no spans to go on, the content verdict alone decides the medium, and "other" maps to
  // none.
  EXPECT_EQ(build("Book.epub", {}, {"book_document"}).medium, MediumKind::Book);
  EXPECT_EQ(build("Thing", {}, {"other"}).medium, MediumKind::None);
  // A name with nothing in it has no medium, whatever the content verdict.
  for (std::string_view empty : {"", " ", "...", "[ - ]"}) {
    ReleaseInfo const info = build(empty, {}, {"game"});
    EXPECT_EQ(info.medium, MediumKind::None) << empty;
    EXPECT_EQ(originOf(info, Field::Medium), nullptr) << empty;
  }
  // The same verdict with one real word gives Game, so the None results above come from the names,
  // not from the verdict.
  EXPECT_EQ(build("Game", {}, {"game"}).medium, MediumKind::Game);
}

TEST(BuilderThreeD, LayoutAfterTheTitle) {
  std::string_view const name = "Movie.2010.3D.HSBS.1080p";
  // No span marks the 3D part. The builder has to find it in the text behind the title and year
  // spans.
  ReleaseInfo const info = build(name, {{T::MainTitle, "Movie"}, {T::Year, "2010"}});
  EXPECT_TRUE(info.threeD);
  FieldOrigin const* origin = originOf(info, Field::ThreeD);
  ASSERT_NE(origin, nullptr);
  EXPECT_EQ(origin->text, "3D");
  // Offsets count from zero with the end exclusive: "Movie.2010." takes 11 characters, so "3D"
  // covers 11 up to 13. The HSBS behind it is not part of the recorded text.
  EXPECT_EQ(origin->start, 11);
  EXPECT_EQ(origin->end, 13);
  EXPECT_FLOAT_EQ(origin->confidence, 1.0f);

  // The narrower pattern: a bare "SBS" after the title is not enough, and
  // nothing before the title counts.
  EXPECT_FALSE(build("Movie.SBS.1080p", {{T::MainTitle, "Movie"}}).threeD);
  EXPECT_FALSE(build("3D.Movie.1080p", {{T::MainTitle, "Movie"}}).threeD);
  // An edition span says so itself.
  EXPECT_TRUE(build("Movie.SBS.1080p", {{T::MainTitle, "Movie"}, {T::Edition, "SBS"}}).threeD);
}

TEST(BuilderPlatform, FirstPlatformWins) {
  ReleaseInfo const info =
      build("Show.NF.AMZN.WEB-DL", {{T::Platform, "NF"}, {T::Platform, "AMZN"}});
  EXPECT_EQ(info.platform, "NF");
  // Both platforms are recorded although only the first one is kept.
  EXPECT_EQ(originsFor(info, Field::Platform).size(), 2u);
}

}  // namespace
}  // namespace velnor::testing
