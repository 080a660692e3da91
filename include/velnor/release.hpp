// The release record and its vocabularies: what a parse returns.
//
// Every type here is a plain value type. The numbering of every enumeration is
// part of the ABI: the C interface hands out the same numbers and labels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor {

// One field of the release record; the key of provenance entries.
enum class Field : std::uint8_t {
  Title = 0, Subtitle, AlternateTitle, EpisodeTitle, Year, AirDate, Season, Episode,
  AbsoluteEpisode, PackMarker, SpecialMarker, Quality, ReleaseSource, Platform, Edition,
  Codec, Hdr, BitDepth, Remux, Proper, Repack, AiUpscale, Hybrid, LightEncode, ThreeD,
  Downscaled, Audio, AudioLanguage, SubtitleLanguage, DualAudio, MultiAudio, MultiSubs,
  EnglishDub, HardSubs, SubtitleFormat, ReleaseGroup, SiteBanner, TrackerTag, Container,
  Crc32, Medium, ContentKind, AdultKind, NumberingKind, PackScope, SpecialKind,
  FranchisePrefix,  // 46
};

// The type of a labelled stretch of a name.
enum class SpanType : std::uint8_t {
  None = 0, MainTitle, AltTitle, SubtitlePart, FranchisePrefix, EpisodeTitle, PackMarker,
  SpecialMarker, Year, Edition, Resolution, FrameSize, SourceType, Platform, Codec, BitDepth,
  Hdr, AudioCodec, AudioFeature, AudioChannels, AudioLanguage, SubtitleLanguage, DualAudioTag,
  HardsubTag, ReleaseGroup, SiteBanner, TrackerTag, SeasonMarker, EpisodeMarker, VolumeMarker,
  Container, FileExtension, SizeTag, Crc32, Other, Outside,
  SeasonEpisodeMarker,  // 36
};

enum class ResolutionTier : std::uint8_t { None = 0, P480, P720, P1080, P1440, P2160, P4320 };

enum class SourceKind : std::uint8_t {
  None = 0, BluRay, WebDl, WebRip, Hdtv, Dvd, Cam, Screener, Dcp, Film, Web, HdRip, HdDvd, Vhs,
};

enum class VideoCodec : std::uint8_t {
  None = 0, Av1, Hevc, H264, Xvid, Mpeg2, Vp9, Vc1, Wmv, Vvc, Vp8, RealVideo,
};

enum class MediumKind : std::uint8_t {
  None = 0, Video, Music, Audiobook, Book, Comic, Software, Game, Image, Subtitle, Archive,
};

enum class SubtitleFormat : std::uint8_t { None = 0, Srt, Ass, VobSub, Pgs, Vtt, Smi };

// The number is also the priority when several editions are found: lowest first.
enum class EditionKind : std::uint8_t {
  None = 0, Imax, Criterion, OpenMatte, Remastered, Unrated, Uncut, Uncensored, SpecialEdition,
  Deluxe, Redux, Extended, DirectorsCut, FinalCut, Theatrical, Despecialized, AssemblyCut,
  Anniversary, Signature, Imperial, Diamond, TwoInOne, Preair, Internal, Limited, Untouched,
  Dirfix, Custom, Widescreen, Download, Retail, Collector, Final, Original, Fix,
  CompleteEdition, Unabridged, ReEncode, NumberedEdition, Regional, HighQuality, Ultimate,
  Censored, FanEdit, Bootleg, Unofficial, Bonus, Festival, MultiDisc, AlternateCut, Shortened,
  Leaked, Colorized, Fullscreen, Standard, Creditless, ReRecorded, Commentary, Explicit,
  Reissue, OriginalAspectRatio,
  Restored,  // 61
};

// The global verdicts; numbers are those of the segmenter's schema tables.
enum class ContentKind : std::uint8_t {
  None = 0, LiveActionMovie, LiveActionSeries, AnimatedMovie, AnimatedSeries, Music,
  BookDocument, ComicManga, Software, Game, Other, Movie, Series,
};
enum class AdultKind : std::uint8_t { None = 0, NotAdult, Adult };
enum class NumberingKind : std::uint8_t { None = 0, SeasonEpisode, Absolute, Volume, Date, NoNumbering };
enum class PackScope : std::uint8_t { None = 0, Single, EpisodeBatch, Volume, Season, MultiSeason, Complete };
enum class SpecialKind : std::uint8_t { None = 0, NotSpecial, Ova, Special, Movie };

// Labels. Each view points to static, NUL-terminated storage. Out-of-table
// values, and None, give an empty view ("unknown" for spanTypeName).
std::string_view spanTypeName(SpanType type);
std::string_view label(SpanType type);  // spanTypeName(type)
std::string_view label(ResolutionTier value);
std::string_view label(SourceKind value);
std::string_view label(VideoCodec value);
std::string_view label(MediumKind value);
std::string_view label(SubtitleFormat value);
std::string_view label(EditionKind value);
// The verdicts by the segmenter's class labels, as the tool writes them:
// "live_action_movie", "false"/"true", "season_episode", "single", "none".
std::string_view label(ContentKind value);
std::string_view label(AdultKind value);
std::string_view label(NumberingKind value);
std::string_view label(PackScope value);
std::string_view label(SpecialKind value);
// label(Field) is memberName(Field).
std::string_view label(Field field);

// Two names for each field, equal for most. fieldName() is the field's own
// word, as provenance entries of earlier releases named it ("quality",
// "release_source", "codec", "audio"); memberName() is the record member the
// field's value goes to, the name every interface uses for it ("resolution",
// "source", "video_codec", "audio_codec"). They differ for Subtitle ("subtitle"
// / "title": a subtitle part is joined to the title), AlternateTitle
// ("alternate_title" / "alternative_titles"), PackMarker ("pack_marker" /
// "pack"), SpecialMarker ("special_marker" / "special"), Quality, ReleaseSource,
// Codec, BitDepth ("bit_depth" / "ten_bit"), Audio, AudioLanguage
// ("audio_language" / "languages") and SubtitleLanguage ("subtitle_language" /
// "subtitle_languages"). An Audio entry's value goes to audio_codec,
// audio_channels or audio_profile by the kind of its stretch; memberName gives
// audio_codec, and the tool names such an entry by its stretch. SiteBanner and
// TrackerTag name stretches the record keeps no member for.
std::string_view fieldName(Field field);
std::string_view memberName(Field field);

// A calendar date; all zero means no date.
struct Date {
  std::int16_t year = 0;
  std::uint8_t month = 0;  // 1-12
  std::uint8_t day = 0;    // 1-31

  bool empty() const { return year == 0 && month == 0 && day == 0; }
  friend bool operator==(Date const&, Date const&) = default;
};

// One typed stretch of the name. Offsets are bytes of the trimmed name; a span
// with start < 0, end <= start or end past the name is treated as empty.
struct SegmentedSpan {
  SpanType type = SpanType::None;
  std::string label;  // the network's class label, e.g. "MAIN"
  std::int32_t start = 0;
  std::int32_t end = 0;
  float confidence = 0.0f;
};

// One global prediction; an empty label means no prediction.
struct SegmentedField {
  std::string label;
  float confidence = 0.0f;
};

// Everything the segmenter produced for one name.
struct Analysis {
  bool valid = false;  // false when the encoder refused the name; then all else is zero
  std::vector<SegmentedSpan> spans;
  SegmentedField contentField, adultField, numberingField, packField, specialField, animeField;
  ContentKind contentKind = ContentKind::None;
  AdultKind adultKind = AdultKind::None;
  bool anime = false;
  NumberingKind numberingKind = NumberingKind::None;
  PackScope packScope = PackScope::None;
  SpecialKind specialKind = SpecialKind::None;
  // Diagnostics; no rule reads them.
  bool cjEvaluated = false;
  bool cjJapanese = false;
  float cjScore = 0.0f;
  std::string kernelPath;
  bool kernelFlag = false;
  std::uint32_t tokenCount = 0;
  float encodeMicros = 0.0f;
  float networkMicros = 0.0f;
  // The network's stage times are taken only with the stage profile on
  // (VELNOR_PROFILE=1 in the environment when the library loads); 0 otherwise.
  float convolutionMicros = 0.0f;
  float matrixMicros = 0.0f;
  float attentionMicros = 0.0f;
};

// Provenance of one value written into, or refused from, the record. An empty
// value marks a refusal; verdicts have no text and offsets -1.
struct FieldOrigin {
  Field field = Field::Title;
  std::string value;
  std::string text;
  std::int32_t start = -1;
  std::int32_t end = -1;
  float confidence = 0.0f;
  bool empty = true;
};

// The release record.
struct ReleaseInfo {
  std::string input;  // the trimmed name that was parsed
  MediumKind medium = MediumKind::None;
  std::string container;
  std::string title;
  std::string episodeTitle;
  std::vector<std::string> alternativeTitles;
  std::string franchisePrefix;
  std::optional<std::int32_t> year;
  Date airDate;
  ResolutionTier resolution = ResolutionTier::None;
  SourceKind source = SourceKind::None;
  std::string platform;
  bool proper = false;
  bool repack = false;
  std::int32_t revision = 1;
  std::int32_t realCount = 0;
  EditionKind edition = EditionKind::None;
  std::vector<EditionKind> editions;  // without repeats, ascending
  VideoCodec videoCodec = VideoCodec::None;
  std::string audioCodec;
  std::string audioChannels;
  std::string audioProfile;
  std::string hdr;  // strongest HDR format, "SDR" when none was found
  std::string releaseGroup;
  std::vector<std::string> releaseGroups;
  // The CRC32 checksum tag of the file ("[ABCD1234]"), as eight upper-case
  // hexadecimal digits; empty when the name carries none.
  std::string crc32;
  std::optional<std::int32_t> season;
  std::optional<std::int32_t> lastSeason;
  std::optional<std::int32_t> episode;
  std::optional<std::int32_t> lastEpisode;
  std::optional<std::int32_t> absoluteEpisode;
  std::optional<std::int32_t> lastAbsoluteEpisode;
  std::optional<std::int32_t> episodeCount;
  bool pack = false;
  bool special = false;
  bool complete = false;
  bool hdr10 = false;
  bool dolbyVision = false;
  bool hdr10Plus = false;
  bool hlg = false;
  bool remux = false;
  bool aiUpscale = false;
  bool tenBit = false;
  bool hybrid = false;
  bool lightEncode = false;
  bool threeD = false;
  bool downscaled = false;
  bool dualAudio = false;
  bool englishDub = false;
  bool multiAudio = false;
  bool multiSubs = false;
  bool hardSubs = false;
  SubtitleFormat subtitleFormat = SubtitleFormat::None;
  std::vector<std::string> languages;
  std::vector<std::string> subtitleLanguages;
  bool anime = false;
  bool hasTitle = false;
  // The record was filled from the whole name alone (the title, the year and
  // the checksum the normalisers read from it), without the network's
  // stretches; fallbackReason says why.
  bool fallback = false;
  // Empty unless `fallback`. kTooLongReason: the name was too long for the
  // network (over 16384 bytes or 256 letter and digit runs). A text that
  // begins with kInternalErrorReason: reading the name met an internal error
  // (a fault of the library, not of the name), which follows after ": ".
  std::string fallbackReason;
  ContentKind contentKind = ContentKind::None;
  NumberingKind numberingKind = NumberingKind::None;
  PackScope packScope = PackScope::None;
  SpecialKind specialKind = SpecialKind::None;
  AdultKind adultKind = AdultKind::None;
  float contentConfidence = 0.0f;
  float animeConfidence = 0.0f;
  float numberingConfidence = 0.0f;
  float packConfidence = 0.0f;
  float specialConfidence = 0.0f;
  float adultConfidence = 0.0f;
  std::vector<FieldOrigin> origins;  // in recording order
};

// The reasons of a fallback record (ReleaseInfo::fallbackReason).
inline constexpr std::string_view kTooLongReason = "too long for the network";
inline constexpr std::string_view kInternalErrorReason = "internal error";

// True when `info` is a fallback record made after an internal error.
inline bool fellBackAfterInternalError(ReleaseInfo const& info) {
  return info.fallback && info.fallbackReason.starts_with(kInternalErrorReason);
}

// What one parse returns.
struct ParseResult {
  ReleaseInfo info;
  Analysis analysis;
};

// The first provenance entry for `field`, or null.
FieldOrigin const* originOf(ReleaseInfo const& info, Field field);

}  // namespace velnor
