// Readers of the C interface over records filled by hand.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "api/c_handles.hpp"
#include "velnor/release.hpp"
#include "velnor/velnor.h"

namespace velnor {
namespace {

// Releases through the C call, so the tests free results in the way a C caller does.
struct ResultDeleter {
  void operator()(rp_result* r) const { rp_result_free(r); }
};
using ResultPtr = std::unique_ptr<rp_result, ResultDeleter>;

// Puts a hand-made record behind the C handle, with no parser or model involved. A result wrapped
// inside an expression dies at the end of that statement, so text pointers taken from it must not
// be kept.
ResultPtr wrap(ReleaseInfo info, std::uint32_t tokenCount = 0) {
  auto* r = new rp_result{};
  r->result.info = std::move(info);
  r->result.analysis.tokenCount = tokenCount;
  return ResultPtr(r);
}

// Null turns into a visible marker, because a std::string cannot be built from null and because
// null and an empty text have to stay distinct in comparisons.
std::string str(rp_result const* r, int key) {
  char const* text = rp_str(r, key);
  return text ? std::string(text) : std::string("<null>");
}

// Each row fills one member and then reads the whole key range, so a key wired to the wrong member
// fails twice: once for its own row and once for the other.
TEST(CReaders, StrKeysReadTheirOwnMemberOnly) {
  using TextMember = std::string ReleaseInfo::*;
  struct Case {
    int key;
    TextMember member;
  };
  Case const texts[] = {
      {RP_STR_TITLE, &ReleaseInfo::title},
      {RP_STR_PLATFORM, &ReleaseInfo::platform},
      {RP_STR_AUDIO_CODEC, &ReleaseInfo::audioCodec},
      {RP_STR_HDR, &ReleaseInfo::hdr},
      {RP_STR_RELEASE_GROUP, &ReleaseInfo::releaseGroup},
      {RP_STR_CONTAINER, &ReleaseInfo::container},
      {RP_STR_AUDIO_CHANNELS, &ReleaseInfo::audioChannels},
      {RP_STR_AUDIO_PROFILE, &ReleaseInfo::audioProfile},
  };
  for (auto const& c : texts) {
    ReleaseInfo info;
    info.*c.member = "value";
    auto r = wrap(info);
    // The range runs one past the valid keys at both ends, and -1 and 14 must read as null.
    for (int key = -1; key <= 14; ++key) {
      EXPECT_EQ(str(r.get(), key), key == c.key ? "value" : "<null>") << c.key << " " << key;
    }
  }
}

TEST(CReaders, StrLabelKeys) {
  ReleaseInfo info;
  // wrap receives a copy, so this result keeps its defaults while info is filled in below.
  auto empty = wrap(info);
  for (int key : {RP_STR_RESOLUTION, RP_STR_SOURCE, RP_STR_VIDEO_CODEC, RP_STR_EDITION,
                  RP_STR_MEDIUM, RP_STR_SUBTITLE_FORMAT}) {
    // An unset enum reads as null, not as a label for its zero value.
    EXPECT_EQ(rp_str(empty.get(), key), nullptr) << key;
  }
  info.resolution = ResolutionTier::P1080;
  info.source = SourceKind::WebDl;
  info.videoCodec = VideoCodec::H264;
  info.edition = EditionKind::DirectorsCut;
  info.medium = MediumKind::Video;
  info.subtitleFormat = SubtitleFormat::Ass;
  auto r = wrap(info);
  EXPECT_EQ(str(r.get(), RP_STR_RESOLUTION), "1080p");
  EXPECT_EQ(str(r.get(), RP_STR_SOURCE), "WEB-DL");
  EXPECT_EQ(str(r.get(), RP_STR_VIDEO_CODEC), "H.264");
  EXPECT_EQ(str(r.get(), RP_STR_EDITION), "Director's Cut");
  EXPECT_EQ(str(r.get(), RP_STR_MEDIUM), "video");
  EXPECT_EQ(str(r.get(), RP_STR_SUBTITLE_FORMAT), "ASS");
  // A label pointer is static: it outlives the result.
  char const* codec = rp_str(r.get(), RP_STR_VIDEO_CODEC);
  // The result is freed here while codec is still held and read on the next line.
  r.reset();
  EXPECT_STREQ(codec, "H.264");

  // A number outside the table reads as not set rather than as garbage.
  ReleaseInfo odd;
  odd.edition = static_cast<EditionKind>(200);
  // The reader has to check the range before it looks up a label, because an enum can hold a
  // number that has no enumerator.
  EXPECT_EQ(rp_str(wrap(odd).get(), RP_STR_EDITION), nullptr);
}

TEST(CReaders, IntKeysAndPresentBits) {
  using NumberMember = std::optional<std::int32_t> ReleaseInfo::*;
  struct Case {
    int key;
    NumberMember member;
    int presentBit;
  };
  Case const cases[] = {
      {RP_INT_YEAR, &ReleaseInfo::year, 0},
      {RP_INT_SEASON, &ReleaseInfo::season, 1},
      {RP_INT_LAST_SEASON, &ReleaseInfo::lastSeason, 2},
      {RP_INT_EPISODE, &ReleaseInfo::episode, 3},
      {RP_INT_LAST_EPISODE, &ReleaseInfo::lastEpisode, 4},
      {RP_INT_ABSOLUTE_EPISODE, &ReleaseInfo::absoluteEpisode, 5},
      {RP_INT_LAST_ABSOLUTE_EPISODE, &ReleaseInfo::lastAbsoluteEpisode, 6},
      {RP_INT_EPISODE_COUNT, &ReleaseInfo::episodeCount, 7},
  };
  for (auto const& c : cases) {
    ReleaseInfo info;
    info.*c.member = 42;
    // The token count of 9 differs from both 42 and 0, so its key cannot be confused with the
    // member under test.
    auto r = wrap(info, 9);
    for (int key = -1; key <= 9; ++key) {
      // The key under test reads 42, the token count reads 9 in every row, and anything else reads
      // 0.
      int const expected = key == c.key ? 42 : key == RP_INT_TOKEN_COUNT ? 9 : 0;
      EXPECT_EQ(rp_int(r.get(), key), expected) << c.key << " " << key;
    }
    rp_release_view view{};
    ASSERT_EQ(rp_view(r.get(), &view), 0);
    // Comparing the whole mask also proves that no other bit is set. The year gives 1 << 0 = 1 and
    // the episode count 1 << 7 = 128.
    EXPECT_EQ(view.present, 1u << c.presentBit) << c.key;
  }
  // Engaged at zero is still present.
  ReleaseInfo zero;
  zero.season = 0;
  rp_release_view view{};
  ASSERT_EQ(rp_view(wrap(zero).get(), &view), 0);
  // Presence follows the optional, not its value, so season 0 gives 1 << 1 = 2 and differs from a
  // missing season.
  EXPECT_EQ(view.present, 1u << 1);
  EXPECT_EQ(view.season, 0);
}

// A present bit can also come from an origin that carries a value, even when the number itself is
// not set. Origins of fields that are not numbers, such as the title, add no bit.
TEST(CReaders, PresentBitsFromProvenanceWithAValue) {
  struct Case {
    Field field;
    char const* value;
    std::uint32_t expected;
  };
  Case const cases[] = {
      {Field::Year, "2019", 1u << 0},
      {Field::Season, "1", 1u << 1},
      {Field::Episode, "12", 1u << 3},  // episode moved to the absolute number
      {Field::AbsoluteEpisode, "120", 1u << 5},
      {Field::Episode, "", 0},  // refused value
      {Field::Title, "Show", 0},
      {Field::PackMarker, "yes", 0},
  };
  for (auto const& c : cases) {
    ReleaseInfo info;
    // The last member marks a refused value, so here it is true exactly when the value is empty.
    info.origins.push_back({c.field, c.value, "t", 0, 1, 0.5f, c.value[0] == '\0'});
    auto r = wrap(info);
    rp_release_view view{};
    ASSERT_EQ(rp_view(r.get(), &view), 0);
    EXPECT_EQ(view.present, c.expected) << fieldName(c.field) << " '" << c.value << "'";
    // The bit alone does not supply a number: with an episode origin of "12", bit 3 is set and
    // episode still reads 0.
    EXPECT_EQ(view.episode, 0);
  }
}

TEST(CReaders, FlagKeysReadTheirOwnMemberOnly) {
  using FlagMember = bool ReleaseInfo::*;
  // The position in this array is both the flag key and the bit in view.flags, so the order is
  // part of the test. The 17 entries give keys 0 to 16.
  FlagMember const byKey[] = {
      &ReleaseInfo::hasTitle,   &ReleaseInfo::pack,        &ReleaseInfo::special,
      &ReleaseInfo::complete,   &ReleaseInfo::remux,       &ReleaseInfo::proper,
      &ReleaseInfo::repack,     &ReleaseInfo::tenBit,      &ReleaseInfo::dualAudio,
      &ReleaseInfo::multiAudio, &ReleaseInfo::multiSubs,   &ReleaseInfo::hardSubs,
      &ReleaseInfo::englishDub, &ReleaseInfo::lightEncode, &ReleaseInfo::aiUpscale,
      &ReleaseInfo::fallback,   &ReleaseInfo::anime,
  };
  for (int k = 0; k < 17; ++k) {
    ReleaseInfo info;
    info.*byKey[k] = true;
    auto r = wrap(info);
    // Keys -1, 17 and 18 lie outside the table and must read as false.
    for (int key = -1; key <= 18; ++key) {
      EXPECT_EQ(rp_flag(r.get(), key), key == k) << k << " " << key;
    }
    rp_release_view view{};
    ASSERT_EQ(rp_view(r.get(), &view), 0);
    // Setting remux, at position 4, gives 1 << 4 = 16 and nothing else.
    EXPECT_EQ(view.flags, 1u << k);
    // These four flags also have members of their own in the view, which must agree with the bit
    // mask.
    EXPECT_EQ(view.has_title, k == RP_FLAG_HAS_TITLE);
    EXPECT_EQ(view.pack, k == RP_FLAG_PACK);
    EXPECT_EQ(view.special, k == RP_FLAG_SPECIAL);
    EXPECT_EQ(view.fallback, k == RP_FLAG_FALLBACK);
    EXPECT_EQ(rp_anime(r.get()), k == RP_FLAG_ANIME ? 1 : 0);
  }
  // These reach C callers only through provenance.
  ReleaseInfo hidden;
  hidden.hybrid = hidden.threeD = hidden.downscaled = true;
  auto r = wrap(hidden);
  rp_release_view view{};
  ASSERT_EQ(rp_view(r.get(), &view), 0);
  // Hybrid, 3D and downscaled have no flag key, so setting them leaves the mask at zero.
  EXPECT_EQ(view.flags, 0u);
}

TEST(CReaders, HdrBitsVerdictsAndEnumGetters) {
  ReleaseInfo info;
  info.hdr10 = true;
  info.hlg = true;
  info.contentKind = ContentKind::Series;
  info.adultKind = AdultKind::NotAdult;
  info.numberingKind = NumberingKind::Date;
  info.packScope = PackScope::MultiSeason;
  info.specialKind = SpecialKind::Ova;
  info.resolution = ResolutionTier::P4320;
  info.source = SourceKind::HdRip;
  info.videoCodec = VideoCodec::Vvc;
  info.medium = MediumKind::Game;
  info.subtitleFormat = SubtitleFormat::Pgs;
  info.contentConfidence = 0.1f;
  info.adultConfidence = 0.2f;
  info.numberingConfidence = 0.3f;
  info.packConfidence = 0.4f;
  info.specialConfidence = 0.5f;
  info.animeConfidence = 0.6f;
  auto r = wrap(info);
  // Both formats share one mask, and the braces make the expected value unsigned like the result.
  EXPECT_EQ(rp_hdr_formats(r.get()), unsigned{RP_HDR_HDR10 | RP_HDR_HLG});
  // Plain numbers are used here on purpose: C callers store and compare them, so renumbering a C++
  // enum has to fail this test.
  EXPECT_EQ(rp_content(r.get()), 12);
  EXPECT_EQ(rp_adult(r.get()), 1);
  EXPECT_EQ(rp_numbering(r.get()), 4);
  EXPECT_EQ(rp_pack(r.get()), 5);
  EXPECT_EQ(rp_special(r.get()), 2);
  EXPECT_EQ(rp_screen_size(r.get()), 6);
  EXPECT_EQ(rp_source(r.get()), 11);
  EXPECT_EQ(rp_video_codec_value(r.get()), 9);
  EXPECT_EQ(rp_medium(r.get()), 7);
  EXPECT_EQ(rp_subtitle_format_value(r.get()), 4);
  // Indexed by the verdict key: content, adult, numbering, pack, special, anime. The values are
  // copied without arithmetic, so exact comparison holds.
  float const expected[] = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
  for (int which = 0; which < 6; ++which) {
    EXPECT_EQ(rp_verdict_confidence(r.get(), which), expected[which]) << which;
  }
  // The first key past either end reads as zero.
  EXPECT_EQ(rp_verdict_confidence(r.get(), 6), 0.0f);
  EXPECT_EQ(rp_verdict_confidence(r.get(), -1), 0.0f);

  // Covers the two formats that the first record leaves unset.
  ReleaseInfo dolby;
  dolby.dolbyVision = dolby.hdr10Plus = true;
  EXPECT_EQ(rp_hdr_formats(wrap(dolby).get()), unsigned{RP_HDR_DOLBY_VISION | RP_HDR_HDR10_PLUS});
}

// The date is packed with the day from bit 24, the month from bit 16 and the year in the low 16
// bits. A record without a date reads as 0.
TEST(CReaders, PackedDate) {
  ReleaseInfo info;
  EXPECT_EQ(rp_date_value(wrap(info).get()), 0u);
  info.airDate = {2019, 3, 7};
  // 7 << 24 is 117440512 and 3 << 16 is 196608; adding 2019 gives 117639139.
  EXPECT_EQ(rp_date_value(wrap(info).get()), 117639139u);
  info.airDate = {-1, 12, 31};  // the year's bits stay in the low half
  // As 16 bits, -1 is 0xFFFF. If it were widened with its sign first, its upper bits would
  // overwrite the month and the day.
  EXPECT_EQ(rp_date_value(wrap(info).get()), (31u << 24) | (12u << 16) | 0xFFFFu);
}

TEST(CReaders, Lists) {
  ReleaseInfo info;
  info.editions = {EditionKind::Imax, EditionKind::Restored};
  info.alternativeTitles = {"Other Name", ""};
  info.releaseGroups = {"GRP", "ALT"};
  info.languages = {"en", "ja"};
  info.subtitleLanguages = {"de"};
  info.title = "";
  auto r = wrap(info);
  auto const* p = r.get();
  EXPECT_EQ(rp_edition_count(p), 2u);
  EXPECT_EQ(rp_edition_at(p, 0), 1);
  // The number is spelled out because C callers see it as it is.
  EXPECT_EQ(rp_edition_at(p, 1), 61);
  // Reading past the end gives 0 here, where the text lists give null.
  EXPECT_EQ(rp_edition_at(p, 2), 0);
  EXPECT_EQ(rp_alternative_title_count(p), 2u);
  EXPECT_STREQ(rp_alternative_title_at(p, 0), "Other Name");
  // An empty element is an empty string, while an empty title reads as null.
  ASSERT_NE(rp_alternative_title_at(p, 1), nullptr);
  EXPECT_STREQ(rp_alternative_title_at(p, 1), "");
  EXPECT_EQ(rp_str(p, RP_STR_TITLE), nullptr);
  EXPECT_EQ(rp_alternative_title_at(p, 2), nullptr);
  EXPECT_EQ(rp_release_group_count(p), 2u);
  EXPECT_STREQ(rp_release_group_at(p, 1), "ALT");
  EXPECT_EQ(rp_release_group_at(p, 2), nullptr);
  EXPECT_EQ(rp_language_count(p), 2u);
  EXPECT_STREQ(rp_language_at(p, 1), "ja");
  // The largest size_t catches a bounds test that adds one to the index and wraps to 0.
  EXPECT_EQ(rp_language_at(p, static_cast<size_t>(-1)), nullptr);
  EXPECT_EQ(rp_subtitle_language_count(p), 1u);
  EXPECT_STREQ(rp_subtitle_language_at(p, 0), "de");
  EXPECT_EQ(rp_subtitle_language_at(p, 1), nullptr);
}

// Three shapes of origin: an accepted value with its text, a refused value that still has its
// text, and a value with no place in the name, marked by offsets of -1. The end offset is
// exclusive, so the nine bytes of "Show.Name" run from 0 to 9.
ReleaseInfo withOrigins() {
  ReleaseInfo info;
  info.origins.push_back({Field::Title, "Show Name", "Show.Name", 0, 9, 0.9f, false});
  info.origins.push_back({Field::Year, "", "20", 10, 12, 0.2f, true});
  info.origins.push_back({Field::ContentKind, "series", "", -1, -1, 0.7f, false});
  return info;
}

TEST(CReaders, OriginAt) {
  auto r = wrap(withOrigins());
  EXPECT_EQ(rp_origin_count(r.get()), 3u);
  rp_origin o;
  ASSERT_EQ(rp_origin_at(r.get(), 0, &o), 0);
  // Field numbers are part of the C interface and are therefore written as literals: 0, 4 and 41
  // in this test.
  EXPECT_EQ(o.field, 0u);
  EXPECT_STREQ(o.value, "Show Name");
  EXPECT_STREQ(o.text, "Show.Name");
  EXPECT_EQ(o.start, 0);
  EXPECT_EQ(o.end, 9);
  EXPECT_EQ(o.confidence, 0.9f);
  EXPECT_EQ(o.empty, 0u);
  ASSERT_EQ(rp_origin_at(r.get(), 1, &o), 0);
  EXPECT_EQ(o.field, 4u);
  // An origin's empty value is an empty string and not null, so callers may read it without a
  // check. The same holds for its text below.
  ASSERT_NE(o.value, nullptr);
  EXPECT_STREQ(o.value, "");
  EXPECT_EQ(o.empty, 1u);
  ASSERT_EQ(rp_origin_at(r.get(), 2, &o), 0);
  EXPECT_EQ(o.field, 41u);
  ASSERT_NE(o.text, nullptr);
  EXPECT_STREQ(o.text, "");
  EXPECT_EQ(o.start, -1);

  // Failures write nothing.
  rp_origin untouched;
  // A known pattern makes any write by a failing call visible.
  std::memset(&untouched, 0x5A, sizeof untouched);
  rp_origin copy = untouched;
  // Index 3 equals the count, the first one out of range. The call returns 1 on failure and 0 on
  // success.
  EXPECT_EQ(rp_origin_at(r.get(), 3, &untouched), 1);
  EXPECT_EQ(rp_origin_at(nullptr, 0, &untouched), 1);
  EXPECT_EQ(rp_origin_at(r.get(), 0, nullptr), 1);
  EXPECT_EQ(std::memcmp(&untouched, &copy, sizeof copy), 0);
}

TEST(CReaders, OriginsFillWritesMinOfCountAndCapacityInOrder) {
  auto r = wrap(withOrigins());
  struct Case {
    size_t capacity;
    size_t written;
  };
  // The capacities cover zero, fewer than the three origins, exactly three, and more than there
  // are.
  for (Case c : {Case{0, 0}, Case{2, 2}, Case{3, 3}, Case{5, 3}}) {
    // Six entries exceed the largest capacity of 5, so an overrun by one lands inside the buffer
    // and shows up in the tail check.
    rp_origin buffer[6];
    std::memset(buffer, 0x5A, sizeof buffer);
    ASSERT_EQ(rp_origins_fill(r.get(), buffer, c.capacity), c.written);
    for (size_t i = 0; i < c.written; ++i) {
      EXPECT_EQ(buffer[i].field, static_cast<std::uint32_t>(r->result.info.origins[i].field));
    }
    unsigned char const* tail = reinterpret_cast<unsigned char const*>(buffer + c.written);
    // The entries after the last one written must still hold the fill pattern. With capacity 2
    // that is four entries of 40 bytes, 160 in all. The assertion stops at the first bad byte
    // instead of reporting each one.
    for (size_t b = 0; b < (6 - c.written) * sizeof(rp_origin); ++b) ASSERT_EQ(tail[b], 0x5A);
  }
  rp_origin one;
  EXPECT_EQ(rp_origins_fill(nullptr, &one, 1), 0u);
  // A null buffer writes nothing and reports 0, whatever the capacity.
  EXPECT_EQ(rp_origins_fill(r.get(), nullptr, 3), 0u);
}

TEST(CReaders, ViewCopiesEveryMemberAndLeavesPaddingAlone) {
  ReleaseInfo info = withOrigins();
  info.title = "Show Name";
  info.episodeTitle = "Pilot";
  info.franchisePrefix = "Saga";
  info.platform = "Windows";
  info.audioCodec = "DDP";
  info.audioChannels = "5.1";
  info.audioProfile = "Atmos";
  info.hdr = "SDR";
  info.container = "mkv";
  // The eight numbers run 2019 and then 1 to 7, all different, so two members copied into each
  // other's place cannot pass.
  info.year = 2019;
  info.season = 1;
  info.lastSeason = 2;
  info.episode = 3;
  info.lastEpisode = 4;
  info.absoluteEpisode = 5;
  info.lastAbsoluteEpisode = 6;
  info.episodeCount = 7;
  info.revision = 2;
  info.realCount = 3;
  info.resolution = ResolutionTier::P720;
  info.source = SourceKind::BluRay;
  info.videoCodec = VideoCodec::Hevc;
  info.medium = MediumKind::Music;
  info.contentKind = ContentKind::AnimatedSeries;
  info.numberingKind = NumberingKind::Absolute;
  info.specialKind = SpecialKind::Special;
  info.adultKind = AdultKind::Adult;
  info.packScope = PackScope::Season;
  info.subtitleFormat = SubtitleFormat::Vtt;
  info.hasTitle = true;
  info.airDate = {2020, 11, 30};
  // The six confidences are distinct and exactly representable in binary.
  info.contentConfidence = 0.25f;
  info.adultConfidence = 0.5f;
  info.numberingConfidence = 0.75f;
  info.packConfidence = 1.0f;
  info.specialConfidence = 0.125f;
  info.animeConfidence = 0.375f;
  // The lists hold one to five entries, a different length each, so a count taken from the wrong
  // list is noticed.
  info.editions = {EditionKind::Uncut};
  info.releaseGroups = {"A", "B"};
  info.languages = {"en", "fr", "de"};
  info.subtitleLanguages = {"en", "fr", "de", "es"};
  info.alternativeTitles = {"x", "y", "z", "w", "v"};
  info.hdr10 = true;
  info.remux = true;
  auto r = wrap(info, 17);

  rp_release_view v;
  // Fills the padding as well, so the byte checks further down can tell whether the call touched
  // it.
  std::memset(&v, 0xA5, sizeof v);
  ASSERT_EQ(rp_view(r.get(), &v), 0);
  EXPECT_STREQ(v.title, "Show Name");
  EXPECT_STREQ(v.episode_title, "Pilot");
  EXPECT_STREQ(v.franchise_prefix, "Saga");
  EXPECT_STREQ(v.platform, "Windows");
  EXPECT_STREQ(v.audio_codec, "DDP");
  EXPECT_STREQ(v.audio_channels, "5.1");
  EXPECT_STREQ(v.audio_profile, "Atmos");
  EXPECT_STREQ(v.hdr, "SDR");
  EXPECT_STREQ(v.container, "mkv");
  // Must stay in the same order as expectedNumbers, which is compared by index.
  int32_t const numbers[] = {
      v.year,         v.season,           v.last_season,           v.episode,
      v.last_episode, v.absolute_episode, v.last_absolute_episode, v.episode_count};
  int32_t const expectedNumbers[] = {2019, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(numbers[i], expectedNumbers[i]) << i;
  EXPECT_EQ(v.token_count, 17u);
  EXPECT_EQ(v.revision, 2);
  EXPECT_EQ(v.real_count, 3);
  EXPECT_EQ(v.resolution, 2);
  EXPECT_EQ(v.source, 1);
  EXPECT_EQ(v.video_codec, 2);
  EXPECT_EQ(v.medium, 2);
  EXPECT_EQ(v.content_kind, 4);
  EXPECT_EQ(v.numbering_kind, 2);
  EXPECT_EQ(v.special_kind, 3);
  EXPECT_EQ(v.adult_kind, 2);
  EXPECT_EQ(v.pack_scope, 4);
  EXPECT_EQ(v.subtitle_format, 5);
  EXPECT_EQ(v.has_title, 1);
  EXPECT_EQ(v.pack, 0);
  EXPECT_EQ(v.special, 0);
  EXPECT_EQ(v.fallback, 0);
  EXPECT_EQ(v.air_year, 2020);
  EXPECT_EQ(v.air_month, 11);
  EXPECT_EQ(v.air_day, 30);
  EXPECT_EQ(v.content_confidence, 0.25f);
  EXPECT_EQ(v.adult_confidence, 0.5f);
  EXPECT_EQ(v.numbering_confidence, 0.75f);
  EXPECT_EQ(v.pack_confidence, 1.0f);
  EXPECT_EQ(v.special_confidence, 0.125f);
  EXPECT_EQ(v.anime_confidence, 0.375f);
  EXPECT_EQ(v.edition_count, 1u);
  EXPECT_EQ(v.release_group_count, 2u);
  EXPECT_EQ(v.language_count, 3u);
  EXPECT_EQ(v.subtitle_language_count, 4u);
  EXPECT_EQ(v.alternative_title_count, 5u);
  // These come from withOrigins, which supplied the starting record.
  EXPECT_EQ(v.origin_count, 3u);
  // The whole mask is compared, so a flag set by mistake fails as well.
  EXPECT_EQ(v.flags, (1u << RP_FLAG_HAS_TITLE) | (1u << RP_FLAG_REMUX));
  EXPECT_EQ(v.hdr_formats, unsigned{RP_HDR_HDR10});
  // All eight optional numbers are set, which fills bits 0 to 7. The refused year origin makes no
  // difference, since the year itself is present.
  EXPECT_EQ(v.present, 0xFFu);

  unsigned char const* bytes = reinterpret_cast<unsigned char const*>(&v);
  // Bytes 134 and 135 lie between the air date and the confidences at 136, and 196 to 199 between
  // the present mask and the pointer at 200. Clearing or assigning the struct as a whole could
  // overwrite them.
  for (size_t b : {size_t{134}, size_t{135}, size_t{196}, size_t{197}, size_t{198}, size_t{199}}) {
    EXPECT_EQ(bytes[b], 0xA5) << b;
  }

  // Empty texts read as null in the view.
  rp_release_view empty;
  // The view starts uninitialised and must be filled entirely by the call. The temporary result is
  // gone after this statement, which does no harm as the text members checked below are null.
  ASSERT_EQ(rp_view(wrap(ReleaseInfo{}).get(), &empty), 0);
  EXPECT_EQ(empty.title, nullptr);
  EXPECT_EQ(empty.hdr, nullptr);
  EXPECT_EQ(empty.container, nullptr);
  // The revision defaults to 1, unlike the other numbers checked here.
  EXPECT_EQ(empty.revision, 1);
  EXPECT_EQ(empty.present, 0u);
  EXPECT_EQ(empty.flags, 0u);

  EXPECT_EQ(rp_view(nullptr, &empty), 1);
  EXPECT_EQ(rp_view(r.get(), nullptr), 1);
}

// These sizes and offsets are fixed for C callers compiled separately and assume 8-byte pointers.
// Moving a member or changing its type breaks such callers even if the code still compiles.
TEST(CReaders, LayoutOfTheRecords) {
  EXPECT_EQ(sizeof(rp_origin), 40u);
  // The 4-byte field number is followed by 4 bytes of padding, so the first pointer starts at 8.
  EXPECT_EQ(offsetof(rp_origin, value), 8u);
  EXPECT_EQ(offsetof(rp_origin, empty), 36u);
  // The checksum pointer at 200 takes 8 bytes and ends the view at 208.
  EXPECT_EQ(sizeof(rp_release_view), 208u);
  EXPECT_EQ(offsetof(rp_release_view, air_year), 130u);
  EXPECT_EQ(offsetof(rp_release_view, content_confidence), 136u);
  EXPECT_EQ(offsetof(rp_release_view, present), 192u);
  EXPECT_EQ(offsetof(rp_release_view, crc32), 200u);
}

// The checksum reaches the view only where the caller's view has room for it:
// a program built against the 200-byte view must never see bytes 200 on written.
TEST(CReaders, ViewChecksumOnlyWhereTheCallerHasRoom) {
  ReleaseInfo info;
  info.crc32 = "ABCD1234";
  auto const r = wrap(info);

  rp_release_view view;
  // Written with the full view, so the checksum member has room and is filled.
  ASSERT_EQ(rp_view(r.get(), &view), 0);
  ASSERT_NE(view.crc32, nullptr);
  EXPECT_STREQ(view.crc32, "ABCD1234");

  // Stands in for a caller with the shorter view, with eight marked bytes after its end.
  unsigned char bytes[sizeof(rp_release_view)];
  std::memset(bytes, 0xA5, sizeof bytes);
  auto* old = reinterpret_cast<rp_release_view*>(bytes);
  ASSERT_EQ(rp_view_sized(r.get(), old, RP_RELEASE_VIEW_SIZE_V1), 0);
  // The parentheses stop a function-like macro of this name from expanding, so the function itself
  // is called. That is what an already compiled program reaches, and it must keep to the shorter
  // size.
  ASSERT_EQ((rp_view)(r.get(), old), 0);
  for (size_t b = RP_RELEASE_VIEW_SIZE_V1; b < sizeof bytes; ++b) EXPECT_EQ(bytes[b], 0xA5) << b;
  // Shows that the shorter view was really filled, and not merely left alone.
  EXPECT_EQ(old->revision, 1);

  // A size below the first layout is refused, since not even the older members would fit.
  EXPECT_EQ(rp_view_sized(r.get(), &view, RP_RELEASE_VIEW_SIZE_V1 - 1), 1);
  EXPECT_EQ(rp_view_sized(nullptr, &view, sizeof view), 1);
  // A missing checksum reads as null, like the other unset texts.
  EXPECT_EQ(rp_str(wrap(ReleaseInfo{}).get(), RP_STR_CRC32), nullptr);
  EXPECT_STREQ(rp_str(r.get(), RP_STR_CRC32), "ABCD1234");
}

TEST(CReaders, BatchAccessors) {
  // Owned through the raw pointer until rp_batch_free below.
  auto* batch = new rp_batch{};
  batch->results.resize(2);
  batch->results[1].result.info.title = "Second";
  EXPECT_EQ(rp_batch_size(batch), 2u);
  // The result belongs to the batch, so it must not be passed to rp_result_free and is valid only
  // until the batch is freed.
  EXPECT_STREQ(rp_str(rp_batch_at(batch, 1), RP_STR_TITLE), "Second");
  EXPECT_EQ(rp_batch_at(batch, 2), nullptr);
  EXPECT_EQ(rp_batch_size(nullptr), 0u);
  EXPECT_EQ(rp_batch_at(nullptr, 0), nullptr);
  rp_batch_free(batch);
  // Both free calls must accept null, so a caller can clean up after a failed call without testing
  // the pointer.
  rp_batch_free(nullptr);
  rp_result_free(nullptr);
}

}  // namespace
}  // namespace velnor
