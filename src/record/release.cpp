// Label tables of the record's vocabularies. String literals end in NUL, so the
// C interface can hand out the views' data pointers as C strings.
#include "velnor/release.hpp"

#include <array>
#include <cstddef>

namespace velnor {
namespace {

// Turns an enum value into its position in one of the tables below, so a table's order must follow
// the numeric values of its enum. N is deduced from the table, which lets one bounds check serve
// tables of any length.
template <std::size_t N, typename E>
std::string_view lookup(std::array<std::string_view, N> const& table, E value) {
  // A negative enumerator would wrap to a huge unsigned index here, so the single upper-bound test
  // on the next line rejects it too.
  auto const index = static_cast<std::size_t>(value);
  // An out-of-range value gives a view with null data, while entry 0 of the tables that start with
  // "" gives an empty view whose data points at a NUL. Both compare equal to "", but only the
  // second can be read as a C string.
  return index < N ? table[index] : std::string_view{};
}

// Indexed by SpanType. The declared size catches a surplus name at compile time, but a shortfall
// compiles and leaves null, empty views at the end, so change the count and the names together.
constexpr std::array<std::string_view, 37> kSpanTypeNames{
    "unknown", "MAIN", "ALT", "subtitle_part", "franchise_prefix", "episode_title",
    "pack_marker", "special_marker", "year", "edition", "resolution", "frame_size",
    "source_type", "platform", "codec", "bit_depth", "hdr", "audio_codec", "audio_feature",
    "audio_channels", "audio_language", "subtitle_language", "dual_audio_tag", "hardsub_tag",
    "release_group", "site_banner", "tracker_tag", "season_marker", "episode_marker",
    "volume_marker", "container", "file_extension", "size_tag", "crc32", "other", "O",
    "season_episode_marker"};

constexpr std::array<std::string_view, 7> kResolutionLabels{
    "", "480p", "720p", "1080p", "1440p", "2160p", "4320p"};

// Position is the only link to the enum: value 2 reads "WEB-DL" and value 10 reads "WEB".
// Inserting a label in the middle shifts the meaning of every later value, so a new one goes where
// its enumerator's number puts it.
constexpr std::array<std::string_view, 14> kSourceLabels{
    "", "BluRay", "WEB-DL", "WEBRip", "HDTV", "DVD", "CAM", "Screener", "DCP", "Film", "WEB",
    "HDRip", "HD-DVD", "VHS"};

constexpr std::array<std::string_view, 12> kVideoCodecLabels{
    "", "AV1", "HEVC", "H.264", "XviD", "MPEG-2", "VP9", "VC-1", "WMV", "VVC", "VP8",
    "RealVideo"};

constexpr std::array<std::string_view, 11> kMediumLabels{
    "", "video", "music", "audiobook", "book", "comic", "software", "game", "image",
    "subtitle", "archive"};

constexpr std::array<std::string_view, 7> kSubtitleFormatLabels{
    "", "SRT", "ASS", "VOBSUB", "PGS", "VTT", "SMI"};

// Near-identical labels are separate entries, such as "Final Cut" at 13 and "Final" at 32.
constexpr std::array<std::string_view, 62> kEditionLabels{
    "", "IMAX", "Criterion", "Open Matte", "Remastered", "Unrated", "Uncut", "Uncensored",
    "Special Edition", "Deluxe", "Redux", "Extended", "Director's Cut", "Final Cut",
    "Theatrical", "Despecialized", "Assembly Cut", "Anniversary", "Signature", "Imperial",
    "Diamond", "2in1", "Preair", "Internal", "Limited", "Untouched", "Dirfix", "Custom",
    "Widescreen", "Download", "Retail", "Collector", "Final", "Original", "Fix",
    "Complete Edition", "Unabridged", "Re-encode", "Numbered Edition", "Regional",
    "High Quality", "Ultimate", "Censored", "Fan Edit", "Bootleg", "Unofficial", "Bonus",
    "Festival", "Multi-Disc", "Alternate Cut", "Shortened", "Leaked", "Colorized",
    "Fullscreen", "Standard", "Creditless", "Re-recorded", "Commentary", "Explicit",
    "Reissue", "Original Aspect Ratio", "Restored"};

// Runs parallel to kMemberNames: both are indexed by Field, so a new field needs an entry at the
// same position in each.
constexpr std::array<std::string_view, 47> kFieldNames{
    "title", "subtitle", "alternate_title", "episode_title", "year", "air_date", "season",
    "episode", "absolute_episode", "pack_marker", "special_marker", "quality",
    "release_source", "platform", "edition", "codec", "hdr", "bit_depth", "remux", "proper",
    "repack", "ai_upscale", "hybrid", "light_encode", "three_d", "downscaled", "audio",
    "audio_language", "subtitle_language", "dual_audio", "multi_audio", "multi_subs",
    "english_dub", "hard_subs", "subtitle_format", "release_group", "site_banner",
    "tracker_tag", "container", "crc32", "medium", "content_kind", "adult_kind",
    "numbering_kind", "pack_scope", "special_kind", "franchise_prefix"};

// The segmenter's class labels of the verdicts (the first label of each class
// the schema reads).
constexpr std::array<std::string_view, 13> kContentLabels{
    "", "live_action_movie", "live_action_series", "animated_movie", "animated_series",
    "music", "book_document", "comic_manga", "software", "game", "other", "movie", "series"};
// Three states, not a bool: 1 reads "false" and 2 reads "true", so casting a bool to this enum
// would give the wrong label.
constexpr std::array<std::string_view, 3> kAdultLabels{"", "false", "true"};
// "none" at 5 is a label of its own, distinct from the empty one at 0.
constexpr std::array<std::string_view, 6> kNumberingLabels{
    "", "season_episode", "absolute", "volume", "date", "none"};
constexpr std::array<std::string_view, 7> kPackLabels{
    "", "single", "episode_batch", "volume", "season", "multi_season", "complete"};
constexpr std::array<std::string_view, 5> kSpecialLabels{"", "none", "ova", "special", "movie"};

// The record member each field fills; kFieldNames where they agree.
constexpr std::array<std::string_view, 47> kMemberNames{
    "title", "title", "alternative_titles", "episode_title", "year", "air_date", "season",
    "episode", "absolute_episode", "pack", "special", "resolution", "source", "platform",
    "edition", "video_codec", "hdr", "ten_bit", "remux", "proper", "repack", "ai_upscale",
    "hybrid", "light_encode", "three_d", "downscaled", "audio_codec", "languages",
    "subtitle_languages", "dual_audio", "multi_audio", "multi_subs", "english_dub",
    "hard_subs", "subtitle_format", "release_group", "site_banner", "tracker_tag",
    "container", "crc32", "medium", "content_kind", "adult_kind", "numbering_kind",
    "pack_scope", "special_kind", "franchise_prefix"};

}  // namespace

// Unlike lookup, this never returns an empty view: a value past the table, such as 37, falls back
// to "unknown" at entry 0.
std::string_view spanTypeName(SpanType type) {
  auto const index = static_cast<std::size_t>(type);
  return index >= 1 && index < kSpanTypeNames.size() ? kSpanTypeNames[index] : kSpanTypeNames[0];
}

std::string_view label(ResolutionTier value) { return lookup(kResolutionLabels, value); }
std::string_view label(SourceKind value) { return lookup(kSourceLabels, value); }
std::string_view label(VideoCodec value) { return lookup(kVideoCodecLabels, value); }
std::string_view label(MediumKind value) { return lookup(kMediumLabels, value); }
std::string_view label(SubtitleFormat value) { return lookup(kSubtitleFormatLabels, value); }
std::string_view label(EditionKind value) { return lookup(kEditionLabels, value); }
std::string_view label(ContentKind value) { return lookup(kContentLabels, value); }
std::string_view label(AdultKind value) { return lookup(kAdultLabels, value); }
std::string_view label(NumberingKind value) { return lookup(kNumberingLabels, value); }
std::string_view label(PackScope value) { return lookup(kPackLabels, value); }
std::string_view label(SpecialKind value) { return lookup(kSpecialLabels, value); }
std::string_view label(SpanType type) { return spanTypeName(type); }
// Yields the record member, not the field's own name: the field at index 11 is labelled
// "resolution" here, while fieldName gives "quality".
std::string_view label(Field field) { return memberName(field); }
std::string_view fieldName(Field field) { return lookup(kFieldNames, field); }
// Several fields may share a member: indices 0 and 1 both give "title", so the result cannot be
// mapped back to one field.
std::string_view memberName(Field field) { return lookup(kMemberNames, field); }

// Scans in stored order, so the first entry wins if a field occurs twice. The pointer refers into
// info.origins: it must not outlive info, and a temporary argument would leave it dangling.
FieldOrigin const* originOf(ReleaseInfo const& info, Field field) {
  for (auto const& origin : info.origins) {
    if (origin.field == field) return &origin;
  }
  // Null means no origin is recorded for the field, so callers must test the result before using
  // it.
  return nullptr;
}

}  // namespace velnor
