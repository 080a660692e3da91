#include "model/release/release_builder.hpp"

#include <algorithm>
#include <vector>

#include "convert/episodes.hpp"
#include "convert/source.hpp"
#include "model/release/builder.hpp"
#include "model/release/fault_injection.hpp"
#include "model/release/origin_check.hpp"
#include "model/release/readings.hpp"
#include "model/release/stretches.hpp"
#include "model/release/tag_spans.hpp"
#include "model/schema.hpp"
#include "text/utf8.hpp"

namespace velnor::model {
namespace {

// True when the name holds a letter or a digit: a name of nothing but
// separators (or nothing at all) says nothing about its medium, whatever the
// network's content verdict for it.
bool holdsLetterOrDigit(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    // An ASCII byte is a whole code point: no decoding needed.
    if (auto const b = static_cast<unsigned char>(name[i]); b < 0x80) {
      if ((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) return true;
      ++i;
      continue;
    }
    char32_t const cp = text::decodeAt(name, i);
    if (text::isDecimalDigit(cp) || text::isRunLetterCategory(cp)) return true;
  }
  return false;
}

using release::Builder;

// The verdict the segmenter mapped, or the schema's reading of its label when
// it mapped none.
template <typename Kind>
Kind verdictOf(Kind mapped, SegmentedField const& field, std::uint8_t (*lookup)(std::string_view)) {
  if (mapped != Kind::None) return mapped;
  // The cast relies on the schema lookup returning the same numbers as the enum's own values.
  return static_cast<Kind>(lookup(field.label));
}

void dispatch(Builder& builder, release::Span const& span, std::string_view text) {
  switch (span.type) {
    case SpanType::MainTitle:
    case SpanType::AltTitle:
    case SpanType::SubtitlePart:
    case SpanType::FranchisePrefix:
    case SpanType::EpisodeTitle:
      builder.title(span, text);
      break;
    case SpanType::PackMarker:
    case SpanType::SpecialMarker:
    case SpanType::VolumeMarker:
      builder.marker(span, text);
      break;
    case SpanType::Year:
      builder.yearOrDate(span, text);
      break;
    case SpanType::SeasonMarker:
      builder.seasonMarker(span, text);
      break;
    case SpanType::EpisodeMarker:
      builder.episodeMarker(span, text);
      break;
    case SpanType::SeasonEpisodeMarker:
      builder.seasonEpisodeMarker(span, text);
      break;
    case SpanType::ReleaseGroup:
    case SpanType::SiteBanner:
    case SpanType::TrackerTag:
    case SpanType::Crc32:
      builder.groupOrTag(span, text);
      break;
    case SpanType::Resolution:
    case SpanType::FrameSize:
      builder.resolution(span, text);
      break;
    case SpanType::SourceType:
      builder.source(span, text);
      break;
    case SpanType::Platform:
      builder.platform(span, text);
      break;
    case SpanType::Codec:
      builder.codec(span, text);
      break;
    case SpanType::BitDepth:
      builder.bitDepth(span, text);
      break;
    case SpanType::Hdr:
      builder.hdr(span, text);
      break;
    case SpanType::AudioCodec:
    case SpanType::AudioFeature:
    case SpanType::AudioChannels:
      builder.audio(span, text);
      break;
    case SpanType::AudioLanguage:
      builder.audioLanguage(span, text);
      break;
    case SpanType::SubtitleLanguage:
      builder.subtitleLanguage(span, text);
      break;
    case SpanType::DualAudioTag:
      builder.dualAudio(span, text);
      break;
    case SpanType::HardsubTag:
      builder.hardSubs(span, text);
      break;
    case SpanType::Edition:
      builder.edition(span, text);
      break;
    case SpanType::Container:
    case SpanType::FileExtension:
      builder.container(span, text);
      break;
    case SpanType::Other: {
      // Sources the segmenter was never taught as such ("VHS", "HDDVD") are
      // still the source when nothing else said one.
      // Both spellings hold a "V".
      if (text.find_first_of("vV") == std::string_view::npos) break;
      SourceKind const v = convert::sourceValue(text);
      if (v == SourceKind::Vhs || v == SourceKind::HdDvd) builder.source(span, text);
      break;
    }
    default:
      // Size tags, other words, outside and unknown types carry nothing we keep.
      break;
  }
}

bool isMarkerType(SpanType type) {
  return type == SpanType::EpisodeMarker || type == SpanType::SeasonEpisodeMarker;
}

// Two marker spans that touch, the first a bare number and the second
// beginning with the "x" of an NxM marker.
bool continuesCrossMarker(std::string_view name, release::Span const& first,
                          release::Span const& second) {
  if (!isMarkerType(first.type) || !isMarkerType(second.type) || second.start != first.end) {
    return false;
  }
  std::string_view const a = name.substr(static_cast<std::size_t>(first.start),
                                         static_cast<std::size_t>(first.end - first.start));
  std::string_view const b = name.substr(static_cast<std::size_t>(second.start),
                                         static_cast<std::size_t>(second.end - second.start));
  bool const number =
      !a.empty() && a.size() <= 2 && a.find_first_not_of("0123456789") == std::string_view::npos;
  bool const cross = b.size() >= 2 && (b[0] == 'x' || b[0] == 'X') && b[1] >= '0' && b[1] <= '9';
  return number && cross;
}

// A game states what makes it one: a platform, a version or build, a group,
// a file that is no video. A name the segmenter calls a game that writes
// nothing but a title, a year, numbering and perhaps a video file extension
// ("Harbour Lights (2010)", "Show.S01E01", "Title.mkv") is a film, or a series
// when it states an episode or a season; a "program" with series numbering is
// a series too.
ContentKind videoOfBareName(ContentKind content, bool anime, MediumKind medium,
                            std::vector<release::Span> const& spans) {
  if (content != ContentKind::Game && content != ContentKind::Software) return content;
  if (medium != MediumKind::None && medium != MediumKind::Video) return content;
  bool numbered = false;
  bool titled = false;
  for (release::Span const& span : spans) {
    switch (span.type) {
      case SpanType::MainTitle:
      case SpanType::AltTitle:
        titled = true;
        break;
      case SpanType::SeasonMarker:
      case SpanType::EpisodeMarker:
      case SpanType::SeasonEpisodeMarker:
        numbered = true;
        break;
      case SpanType::Year:
      case SpanType::FileExtension:
      case SpanType::Outside:
        break;
      default:
        return content;
    }
  }
  if (!titled) return content;
  if (numbered) return anime ? ContentKind::AnimatedSeries : ContentKind::Series;
  // A program is often named by its title and year alone ("Office 2019").
  if (content == ContentKind::Software) return content;
  return anime ? ContentKind::AnimatedMovie : ContentKind::Movie;
}

// The segmenter's class label of the video kinds videoOfBareName gives.
std::string_view videoLabel(ContentKind kind) {
  switch (kind) {
    case ContentKind::AnimatedSeries:
      return "animated_series";
    case ContentKind::AnimatedMovie:
      return "animated_movie";
    case ContentKind::Series:
      return "series";
    default:
      return "movie";
  }
}

}  // namespace

ReleaseInfo releaseInfoFromAnalysis(std::string_view name, Analysis const& analysis) {
  release::throwIfFaultName(name);
  ReleaseInfo info;
  info.input = std::string(text::trimmed(name));
  if (!analysis.valid) return info;

  ContentKind const content =
      verdictOf(analysis.contentKind, analysis.contentField, &schema::contentKind);
  NumberingKind numbering =
      verdictOf(analysis.numberingKind, analysis.numberingField, &schema::numberingKind);
  PackScope const pack = verdictOf(analysis.packScope, analysis.packField, &schema::packScope);
  SpecialKind const special =
      verdictOf(analysis.specialKind, analysis.specialField, &schema::specialKind);
  info.contentKind = content;
  info.numberingKind = numbering;
  info.packScope = pack;
  info.specialKind = special;
  info.adultKind = verdictOf(analysis.adultKind, analysis.adultField, &schema::adultKind);
  info.contentConfidence = release::statedConfidence(analysis.contentField.confidence);
  info.numberingConfidence = release::statedConfidence(analysis.numberingField.confidence);
  info.packConfidence = release::statedConfidence(analysis.packField.confidence);
  info.specialConfidence = release::statedConfidence(analysis.specialField.confidence);
  info.adultConfidence = release::statedConfidence(analysis.adultField.confidence);
  info.anime = analysis.anime;
  info.animeConfidence = release::statedConfidence(analysis.animeField.confidence);

  // One origin per recorded span and verdict, in one allocation.
  info.origins.reserve(analysis.spans.size() + 8);
  Builder builder(name, info);
  auto const usable = [&name](SegmentedSpan const& span) {
    return span.start >= 0 && span.end > span.start &&
           static_cast<std::size_t>(span.end) <= name.size();
  };
  // The spans the builder reads live in buffers of the thread, reused from
  // one name to the next: no call below parses another name, so one set of
  // buffers per thread is never used twice at once. They carry no class
  // label (see model/release/span.hpp): no rule reads one.
  thread_local std::vector<release::Span> inside;
  thread_local std::vector<release::Span> readable;
  inside.clear();
  inside.reserve(analysis.spans.size());
  for (SegmentedSpan const& span : analysis.spans) {
    if (!usable(span)) continue;
    inside.push_back(release::Span{span.type, span.start, span.end, span.confidence});
  }
  release::readableSpans(name, inside, readable);
  release::mendTagSpans(name, readable);
  std::vector<release::Span> const& spans = readable;
  builder.episodeMarked =
      std::any_of(spans.begin(), spans.end(), [&name](release::Span const& span) {
        if (span.type != SpanType::EpisodeMarker && span.type != SpanType::SeasonEpisodeMarker) {
          return false;
        }
        std::string_view const text = text::trimmed(name.substr(
            static_cast<std::size_t>(span.start), static_cast<std::size_t>(span.end - span.start)));
        if (span.type == SpanType::EpisodeMarker) {
          return release::rememberedEpisodeMarker(text).present;
        }
        if (span.type == SpanType::SeasonEpisodeMarker) {
          return release::rememberedSeasonEpisodeMarker(text).present;
        }
        return false;
      });
  for (std::size_t i = 0; i < spans.size(); ++i) {
    release::Span span = spans[i];
    // One NxM marker the segmenter cut in two ("6" and "x10x11x12") is read
    // as one, so that its season and episodes are not read apart.
    if (i + 1 < spans.size() && continuesCrossMarker(name, span, spans[i + 1])) {
      span.end = spans[i + 1].end;
      span.type = SpanType::EpisodeMarker;
      span.confidence = std::min(span.confidence, spans[i + 1].confidence);
      ++i;
    }
    std::string_view const text = builder.stretchText(span);
    if (text.empty()) continue;
    dispatch(builder, span, text);
  }
  builder.finishWalk();

  builder.titleFromAlternatives();
  builder.titleFromSpecialMarker();
  builder.threeDAfterTitle();
  builder.numbersFromWholeName();
  builder.groupAfterReencodeTag();
  builder.checksumFromWholeName();
  builder.yearFromAirDate();
  builder.revision();
  builder.hdrFlags();
  builder.audioTexts();
  builder.multiAudioFromLanguages();
  bool const named = holdsLetterOrDigit(name);
  // The content verdict as recorded: the network's, unless read otherwise
  // below (copied only then).
  SegmentedField changedContent;
  SegmentedField const* contentField = &analysis.contentField;
  if (ContentKind const video = videoOfBareName(content, info.anime, info.medium, spans);
      video != content) {
    info.contentKind = video;
    changedContent =
        SegmentedField{std::string(videoLabel(video)), analysis.contentField.confidence};
    contentField = &changedContent;
  }
  if (named) {
    builder.mediumFromContent(info.contentKind);
  } else {
    // Nothing to read: no content kind, whatever the network's verdict.
    info.contentKind = ContentKind::None;
    info.contentConfidence = 0.0F;
    changedContent = SegmentedField{};
    contentField = &changedContent;
  }
  // "SDR" says that a video states no HDR format; a record of another known
  // medium has no picture to say it of. An HDR format the name states is
  // kept, and so is "SDR" where the medium is unknown.
  if (info.medium != MediumKind::None && info.medium != MediumKind::Video && info.hdr == "SDR") {
    info.hdr.clear();
  }

  // A season-and-episode marker outweighs an absolute-numbering verdict when
  // it gave a usable episode.
  bool numberingCorrected = false;
  if (builder.seasonFromMarker && numbering == NumberingKind::Absolute && info.season &&
      info.episode && *info.episode > 0) {
    numbering = NumberingKind::SeasonEpisode;
    info.numberingKind = numbering;
    numberingCorrected = true;
  }

  if (info.medium != MediumKind::None) {
    builder.verdict(Field::Medium,
                    SegmentedField{std::string(label(info.medium)), info.contentConfidence});
  }
  builder.verdict(Field::ContentKind, *contentField);
  builder.verdict(Field::AdultKind, analysis.adultField);
  if (numberingCorrected) {
    builder.verdict(Field::NumberingKind,
                    SegmentedField{"season_episode", analysis.numberingField.confidence});
  } else {
    builder.verdict(Field::NumberingKind, analysis.numberingField);
  }
  builder.verdict(Field::PackScope, analysis.packField);
  builder.verdict(Field::SpecialKind, analysis.specialField);

  switch (pack) {
    case PackScope::EpisodeBatch:
    case PackScope::Volume:
    case PackScope::Season:
    case PackScope::MultiSeason:
      info.pack = true;
      break;
    case PackScope::Complete:
      info.pack = true;
      info.complete = true;
      break;
    default:
      break;
  }
  if (special == SpecialKind::Ova || special == SpecialKind::Special) info.special = true;

  if (numbering == NumberingKind::Absolute && info.episode && *info.episode > 0) {
    info.absoluteEpisode = info.episode;
    info.lastAbsoluteEpisode = info.lastEpisode;
    info.episode.reset();
    info.lastEpisode.reset();
  }

  builder.editionsOrder();
  info.hasTitle = !info.title.empty();
  checkOrigins(name, info);
  return info;
}

}  // namespace velnor::model
