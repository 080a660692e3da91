// The readings the builder remembers per thread are the normalisers' own
// readings of the same text: for texts seen for the first time, for texts seen
// again, after other texts displaced them, and for texts too long to keep.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "convert/audio.hpp"
#include "convert/editions.hpp"
#include "convert/languages.hpp"
#include "convert/resolution.hpp"
#include "convert/episodes.hpp"
#include "convert/titles.hpp"
#include "convert/video.hpp"
#include "model/release/detectors.hpp"
#include "model/release/readings.hpp"

namespace velnor::testing {
namespace {

using namespace model::release;

// Technical words, their spellings in other cases and with other separators,
// glued pairs and words too long to keep: well over the slots of a table.
std::vector<std::string> texts() {
  std::vector<std::string> const words = {
      "1080p", "720p", "2160p", "4K", "UHD", "1920x1080", "480i", "WEB-DL", "WEBRip", "BluRay",
      "BDRemux", "HDTV", "DVDRip", "VHS", "HDLight", "UHD BluRay", "x264", "x265", "HEVC", "AVC",
      "10bit", "H.264", "XviD", "AV1", "AAC", "DDP", "DD+", "TrueHD", "DTS-HD MA", "FLAC",
      "Atmos", "5.1", "7.1", "2.0", "ENG", "FRE", "GER", "ENG+JPN", "Rus", "Multi", "mkv", "MP4",
      "srt", "avi", "2019", "1998", "2020-05-17", "4th Sept 2019", "REPACK", "PROPER", "REPACK2",
      "Remastered", "EXTENDED", "REAL.PROPER", "Hybrid", "3D", "REMUX", "AI Upscale", "GROUP",
      "-GRP", "[SubGroup]", "Never", "sample", "x", "S01E02", "s1e2", "E05", "05", "01-12", "S01",
      "1x03", "Ep 12", "S01E01-E03", "Season 2", "Vol.3", "#07", "500", "06v2", "\u7B2C3\u96C6",
      "12-13", "\u4E2D\u6587", "\u017Fub", "CHS", "", " ", "\xff\xfe",
      "ESubs", "MultiSubs", "Subs", "ass", "PGS", "8bit", "Hi10P", "24bit", "x64", "32-bit",
  };
  // Each word goes in as it stands and in five variants. Words without letters, such as "5.1",
  // give the same text for both cases; the duplicates do no harm, as repeated texts are wanted
  // anyway.
  std::vector<std::string> out = words;
  for (std::string const& w : words) {
    std::string lower = w;
    std::string upper = w;
    // Only ASCII letters are changed. The bytes of the Chinese words and of the invalid UTF-8 text
    // pass through as they are, whatever the locale.
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (char& c : upper) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    out.push_back(lower);
    out.push_back(upper);
    out.push_back(w + ".");
    out.push_back("[" + w + "]");
    out.push_back(w + " " + w + " " + w + " " + w + " " + w);  // too long to keep
  }
  // Neighbours are glued in pairs without overlap, giving "1080p720p", then "2160p4K". The bound i
  // + 1 keeps the second index inside the list, and a last word without a partner is left out.
  for (std::size_t i = 0; i + 1 < words.size(); i += 2) out.push_back(words[i] + words[i + 1]);
  // Numbered markers and years by the thousand, more than the largest table
  // has slots.
  for (int n = 0; n < 2600; ++n) {
    // Even numbers give a bare episode and odd ones a season and episode: 30 becomes "E30", 31
    // becomes "S1E31". The number itself ends the text, so these 2600 texts all differ.
    out.push_back((n % 2 == 0 ? "E" : "S" + std::to_string(n % 30) + "E") + std::to_string(n));
    // Every fourth number adds a year with a suffix. The year runs from 1890 to 2039 and then
    // starts again: 4 gives "1891.4", 596 gives "2039.596" and 600 gives "1890.600". The suffix
    // keeps the texts distinct when the years repeat.
    if (n % 4 == 0) out.push_back(std::to_string(1890 + n / 4 % 150) + "." + std::to_string(n));
  }
  return out;
}

// Each remembered reading is compared with a fresh call of the normaliser for the same text. A new
// field in a reading needs its own comparison here, or a stale or misplaced value in it would go
// unnoticed.
TEST(RememberedReadings, EqualTheNormalisersReadings) {
  std::vector<std::string> const all = texts();
  ASSERT_GT(all.size(), 300u);
  // Every text several times, in an order that lets others displace it.
  std::vector<std::size_t> order;
  // The order holds indices, not copies of the texts, and each index appears four times. After the
  // shuffle, some repeats come soon after the last use and others after many different texts.
  for (int round = 0; round < 4; ++round) {
    for (std::size_t i = 0; i < all.size(); ++i) order.push_back(i);
  }
  // The fixed seed gives the same order on each run with the same standard library, so a failure
  // that depends on the order can be repeated.
  std::mt19937 rng(20270103);
  std::shuffle(order.begin(), order.end(), rng);
  for (std::size_t const i : order) {
    std::string const& t = all[i];
    SCOPED_TRACE(t);
    // This mismatch ends the test at once, while those below are collected, with the text named by
    // the trace.
    ASSERT_EQ(rememberedResolution(t), convert::resolutionValue(t));

    // The reading is held by value, so the lookups that follow cannot change it while it is being
    // checked.
    SourceReading const source = rememberedSource(t);
    EXPECT_EQ(source.source, convert::sourceValue(t));
    EXPECT_EQ(source.bareUhd, convert::sourceTokenIsBareUhd(t));
    EXPECT_EQ(source.remux, convert::sourceTokenIsRemux(t));
    EXPECT_EQ(source.lightEncode, convert::sourceTokenIsLightEncode(t));
    EXPECT_EQ(source.hybrid, isHybrid(t));
    convert::SourceTokenExtras const extras = convert::sourceTokenExtras(t);
    EXPECT_EQ(source.extras.resolution, extras.resolution);
    EXPECT_EQ(source.extras.hdr, extras.hdr);
    EXPECT_EQ(source.extras.dolbyVision, extras.dolbyVision);

    CodecReading const codec = rememberedCodec(t);
    EXPECT_EQ(codec.codec, convert::codecValue(t));
    // The flag stands for exactly "10bit"; another depth, or none, must leave it false.
    EXPECT_EQ(codec.tenBit, convert::bitDepthIn(t).value == "10bit");

    EXPECT_EQ(rememberedAudioCodec(t), convert::audioCodecValue(t));
    EXPECT_EQ(rememberedAudioProfile(t), convert::audioProfileValue(t));
    EXPECT_EQ(rememberedAudioChannels(t), convert::audioChannelsValue(t));

    ContainerReading const container = rememberedContainer(t);
    EXPECT_EQ(container.container, convert::containerValue(t));
    // The medium is compared only when a container was recognised. For other texts the test makes
    // no demand on that field.
    if (!container.container.empty()) {
      EXPECT_EQ(container.medium, convert::mediumOfContainer(container.container));
    }

    EXPECT_EQ(rememberedLanguageCodes(t), convert::languageCodesOfToken(t));

    YearReading const year = rememberedYear(t);
    convert::DateReading const date = convert::dateIn(t);
    EXPECT_EQ(year.date, date.date);
    EXPECT_EQ(year.dateValue, date.value);
    // A year of 0 marks a text without a full date. Only then is the separate year reading
    // compared, because a date already carries its year.
    if (date.date.year == 0) EXPECT_EQ(year.year, convert::yearIn(t, -1, -1).value);

    EditionReading const edition = rememberedEdition(t);
    EXPECT_EQ(edition.editions, convert::editionsIn(t));
    EXPECT_EQ(edition.edition, convert::editionIn(t));
    EXPECT_EQ(edition.proper, isProper(t));
    EXPECT_EQ(edition.repack, isRepack(t));
    EXPECT_EQ(edition.revision, statedRevisionIn(t));
    EXPECT_EQ(edition.realCount, realCountIn(t));
    EXPECT_EQ(edition.aiUpscale, isAiUpscale(t));
    // The light-encode flag of a source is checked against a different function from this one, so
    // the two readings must not be filled from each other.
    EXPECT_EQ(edition.lightEncode, isLightEncode(t));
    EXPECT_EQ(edition.hybrid, isHybrid(t));
    EXPECT_EQ(edition.threeD, isThreeD(t));
    EXPECT_EQ(edition.remux, isRemux(t));

    SubtitleReading const subtitles = rememberedSubtitles(t);
    std::vector<std::string> codes = convert::languageCodesOfToken(t);
    // A text that names no language but matches the English subtitles pattern counts as English.
    // The reading includes that fallback, so the expected codes must be built the same way.
    if (codes.empty() && englishSubsPattern().match(t).matched) codes.emplace_back("eng");
    EXPECT_EQ(subtitles.codes, codes);
    EXPECT_EQ(subtitles.several, convert::statesSeveralSubtitles(t));
    EXPECT_EQ(subtitles.only, convert::statesSubtitlesOnly(t));
    EXPECT_EQ(subtitles.format, convert::subtitleFormatValue(t));

    BitDepthReading const depth = rememberedBitDepth(t);
    std::string const bits = convert::bitDepthIn(t).value;
    EXPECT_EQ(depth.depth, bits);
    EXPECT_EQ(depth.codec, convert::codecValue(t));
    // These questions are asked in order: audio sample depth matters only when no bit depth was
    // found, and software bitness only when the text is not an audio sample depth either. Fields
    // after the first answer are not compared.
    if (bits.empty()) {
      EXPECT_EQ(depth.audioSampleDepth, convert::statesAudioSampleDepth(t));
      if (!depth.audioSampleDepth) {
        EXPECT_EQ(depth.softwareBitness, convert::statesSoftwareBitness(t));
      }
    }

    EXPECT_EQ(rememberedEpisodeMarker(t), convert::episodeMarkerIn(t));
    EXPECT_EQ(rememberedSeasonEpisodeMarker(t), convert::seasonEpisodeMarkerIn(t));
    // The marker numbers are compared member by member, including whether a number was present, so
    // that a missing number is not mistaken for a number that was read.
    convert::MarkerNumbers const numbers = rememberedMarkerNumbers(t);
    convert::MarkerNumbers const expected = convert::markerNumbersIn(t);
    EXPECT_EQ(numbers.first, expected.first);
    EXPECT_EQ(numbers.last, expected.last);
    EXPECT_EQ(numbers.count, expected.count);
    EXPECT_EQ(numbers.present, expected.present);
  }
}

}  // namespace
}  // namespace velnor::testing
