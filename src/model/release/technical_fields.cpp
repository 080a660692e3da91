// Resolution, source, platform, video codec, bit depth, HDR and audio spans,
// and the closing steps that belong to them.
#include <algorithm>
#include <functional>

#include "convert/audio.hpp"
#include "convert/resolution.hpp"
#include "convert/source.hpp"
#include "convert/titles.hpp"
#include "convert/video.hpp"
#include "model/release/builder.hpp"
#include "model/release/detectors.hpp"
#include "model/release/readings.hpp"

namespace velnor::model::release {
namespace {

// Formats by number: 0 SDR, 1 HLG, 2 HDR10, 3 HDR10+, 4 DV.
constexpr std::uint8_t kHlg = 1;
constexpr std::uint8_t kHdr10 = 2;
constexpr std::uint8_t kHdr10Plus = 3;
constexpr std::uint8_t kDolbyVision = 4;

// Strength of an HDR format when several are stated; SDR and unknown rank 0.
std::int32_t hdrRank(convert::HdrFormat format) {
  switch (static_cast<std::uint8_t>(format)) {
    case kHlg:
      return 2;
    case kHdr10:
      return 1;
    case kHdr10Plus:
      return 3;
    case kDolbyVision:
      return 4;
    default:
      return 0;
  }
}

void setHdrFlag(ReleaseInfo& info, convert::HdrFormat format) {
  switch (static_cast<std::uint8_t>(format)) {
    case kHlg:
      info.hlg = true;
      break;
    case kHdr10:
      info.hdr10 = true;
      break;
    case kHdr10Plus:
      info.hdr10Plus = true;
      break;
    case kDolbyVision:
      info.dolbyVision = true;
      break;
    default:
      break;
  }
}

bool higher(ResolutionTier a, ResolutionTier b) {
  return static_cast<std::uint8_t>(a) > static_cast<std::uint8_t>(b);
}

MediumKind mediumOfContent(ContentKind kind) {
  switch (kind) {
    case ContentKind::LiveActionMovie:
    case ContentKind::LiveActionSeries:
    case ContentKind::AnimatedMovie:
    case ContentKind::AnimatedSeries:
    case ContentKind::Movie:
    case ContentKind::Series:
      return MediumKind::Video;
    case ContentKind::Music:
      return MediumKind::Music;
    case ContentKind::BookDocument:
      return MediumKind::Book;
    case ContentKind::ComicManga:
      return MediumKind::Comic;
    case ContentKind::Software:
      return MediumKind::Software;
    case ContentKind::Game:
      return MediumKind::Game;
    default:
      return MediumKind::None;
  }
}

}  // namespace

void Builder::offerHdr(convert::HdrFormat format) {
  std::int32_t const rank = hdrRank(format);
  if (rank > bestHdrRank) {
    bestHdrRank = rank;
    bestHdrKind = format;
  }
}

void Builder::resolution(Span const& span, std::string_view text) {
  ResolutionTier const v = rememberedResolution(text);
  // "1080p to 720p": the second resolution is what the release holds.
  bool downscale = false;
  if (lastResolutionEnd >= 0 && v != ResolutionTier::None && higher(info_.resolution, v) &&
      lastResolutionEnd < span.start && span.start - lastResolutionEnd <= 8) {
    std::string_view const gap =
        name_.substr(static_cast<std::size_t>(lastResolutionEnd),
                     static_cast<std::size_t>(span.start - lastResolutionEnd));
    downscale = arrowGapPattern().match(gap).matched;
  }
  if (downscale) {
    info_.resolution = v;
    info_.downscaled = true;
    record(Field::Downscaled, "yes", span, text);
  } else if (higher(v, info_.resolution)) {
    info_.resolution = v;
  }
  lastResolutionEnd = span.end;
  text::Match const tail = arrowTailPattern().match(text);
  if (tail.matched) {
    // The arrow counts as part of the gap to the next resolution. Measured
    // from where the trimmed text really starts, so that blanks the span
    // holds around its text do not shift the arrow.
    lastResolutionEnd = static_cast<std::int32_t>(textStart(span) + tail.capturedStart(0));
  }
  record(Field::Quality, std::string(label(v)), span, text);
}

void Builder::source(Span const& span, std::string_view text) {
  SourceReading const& reading = rememberedSource(text);
  SourceKind const v = reading.source;
  bool const bare = reading.bareUhd;
  // A bare UHD statement gives way to the next real source; else the first wins.
  if (v != SourceKind::None && (info_.source == SourceKind::None || (sourceFromBareUhd && !bare))) {
    info_.source = v;
    sourceFromBareUhd = bare;
  }
  bool const remuxToken = reading.remux;
  bool const lightToken = reading.lightEncode;
  info_.remux = info_.remux || remuxToken;
  info_.lightEncode = info_.lightEncode || lightToken;
  if (reading.hybrid) info_.hybrid = true;

  convert::SourceTokenExtras const extras = reading.extras;
  if (extras.resolution != ResolutionTier::None && info_.resolution == ResolutionTier::None) {
    info_.resolution = extras.resolution;
  }
  if (extras.hdr) info_.hdr10 = true;
  if (extras.dolbyVision) info_.dolbyVision = true;
  if (extras.dolbyVision) {
    offerHdr(static_cast<convert::HdrFormat>(kDolbyVision));
  } else if (extras.hdr) {
    offerHdr(static_cast<convert::HdrFormat>(kHdr10));
  }

  std::string value;
  if (v != SourceKind::None) {
    value = std::string(label(v));
  } else if (remuxToken) {
    value = "remux";
  } else if (lightToken) {
    value = "light encode";
  }
  record(Field::ReleaseSource, std::move(value), span, text);
}

void Builder::platform(Span const& span, std::string_view text) {
  std::string p = convert::platformValue(text);
  if (info_.platform.empty()) info_.platform = p;
  record(Field::Platform, std::move(p), span, text);
}

void Builder::codec(Span const& span, std::string_view text) {
  CodecReading const reading = rememberedCodec(text);
  VideoCodec const c = reading.codec;
  if (c != VideoCodec::None && info_.videoCodec == VideoCodec::None) info_.videoCodec = c;
  if (reading.tenBit) info_.tenBit = true;
  record(Field::Codec, std::string(label(c)), span, text);
}

void Builder::bitDepth(Span const& span, std::string_view text) {
  BitDepthReading const& reading = rememberedBitDepth(text);
  if (reading.depth == "10bit") info_.tenBit = true;
  VideoCodec const c = reading.codec;
  if (c != VideoCodec::None && info_.videoCodec == VideoCodec::None) info_.videoCodec = c;
  std::string value = reading.depth;
  if (value.empty()) {
    if (reading.audioSampleDepth) {
      value = "audio sample depth";
      if (info_.medium == MediumKind::None) info_.medium = MediumKind::Music;
    } else if (reading.softwareBitness) {
      value = "software bitness";
      if (info_.medium == MediumKind::None) info_.medium = MediumKind::Software;
    }
  }
  record(Field::BitDepth, std::move(value), span, text);
}

void Builder::hdr(Span const& span, std::string_view text) {
  // Spans end where a token ends, and "+" belongs to no token, so "HDR10+"
  // arrives as "HDR10" with the "+" right behind it in the name.
  std::string hdrText(text);
  auto const after = static_cast<std::size_t>(span.end);
  if (hdrText.ends_with("10") && after < name_.size() && name_[after] == '+') hdrText += '+';
  convert::HdrReading h = convert::hdrValue(hdrText);
  offerHdr(h.format);
  setHdrFlag(info_, h.format);
  record(Field::Hdr, std::move(h.value), span, text);
}

void Builder::audio(Span const& span, std::string_view text) {
  std::string a;
  switch (span.type) {
    case SpanType::AudioCodec: {
      // "DD" directly followed by "+" in the name reads as "DD+".
      std::string codecText(text);
      auto const after = static_cast<std::size_t>(span.end);
      if (after < name_.size() && name_[after] == '+') codecText += '+';
      a = rememberedAudioCodec(codecText);
      if (accumulated.codec.empty()) accumulated.codec = a;
      break;
    }
    case SpanType::AudioFeature:
      a = rememberedAudioProfile(text);
      if (accumulated.profile.empty()) accumulated.profile = a;
      break;
    case SpanType::AudioChannels:
      a = rememberedAudioChannels(text);
      if (accumulated.channels.empty()) accumulated.channels = a;
      break;
    default:
      return;
  }
  record(Field::Audio, std::move(a), span, text);
}

void Builder::revision() {
  info_.revision = std::max(statedRevision, std::int32_t{1}) + (revisionTagSeen ? 1 : 0);
}

void Builder::hdrFlags() {
  setHdrFlag(info_, bestHdrKind);
  info_.hdr = std::string(convert::hdrFormatLabel(bestHdrKind));
}

void Builder::audioTexts() {
  // The accumulated codec is already canonical; reading it again would turn
  // "DTS:X" into "DTS", the colon not being a separator the reader drops.
  // The walk is over: the accumulated texts are moved, not copied, and a
  // name that stated no channels reads nothing (an empty text reads as none).
  info_.audioCodec = std::move(accumulated.codec);
  if (!accumulated.channels.empty()) {
    info_.audioChannels = rememberedAudioChannels(accumulated.channels);
  }
  info_.audioProfile = std::move(accumulated.profile);
}

void Builder::mediumFromContent(ContentKind kind) {
  if (info_.medium == MediumKind::None) info_.medium = mediumOfContent(kind);
}

}  // namespace velnor::model::release
