// The state of one release-builder run and the handlers of its span types.
// Private to the release builder.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/video.hpp"
#include "text/utf8.hpp"
#include "model/release/span.hpp"
#include "velnor/release.hpp"

namespace velnor::model::release {

// A confidence as the record states it: a value that is not finite (a
// network's arithmetic gone wrong) is no confidence at all, 0.
inline float statedConfidence(float confidence) {
  return std::isfinite(confidence) ? confidence : 0.0f;
}

// The first audio codec, channel layout and feature seen in the walk.
struct AccumulatedAudio {
  std::string codec;
  std::string channels;
  std::string profile;
};

class Builder {
 public:
  Builder(std::string_view name, ReleaseInfo& info) : name_(name), info_(info) {}

  // Appends a provenance entry for a value read from `span`; an empty value
  // marks a refusal.
  void record(Field field, std::string value, Span const& span, std::string_view text);
  // Appends a provenance entry for a global verdict; nothing when it has no label.
  void verdict(Field field, SegmentedField const& source);

  // The span's stretch of the name without surrounding whitespace, and where
  // that stretch starts in the name. Every handler gets that stretch as
  // `text`; a position inside `text` is placed in the name by adding it to
  // textStart(span), never by comparing the view's pointer with the name's.
  // (Inline: called for every span.)
  std::string_view stretchText(Span const& span) const {
    std::string_view const stretch = name_.substr(static_cast<std::size_t>(span.start),
                                                  static_cast<std::size_t>(span.end - span.start));
    text::ByteRange const kept = text::trimmedRange(stretch);
    return stretch.substr(kept.begin, kept.end - kept.begin);
  }
  std::size_t textStart(Span const& span) const {
    std::string_view const stretch = name_.substr(static_cast<std::size_t>(span.start),
                                                  static_cast<std::size_t>(span.end - span.start));
    return static_cast<std::size_t>(span.start) + text::trimmedRange(stretch).begin;
  }

  // Span handlers; `text` is stretchText(span).
  void title(Span const& span, std::string_view text);
  void marker(Span const& span, std::string_view text);
  void yearOrDate(Span const& span, std::string_view text);
  void seasonMarker(Span const& span, std::string_view text);
  void episodeMarker(Span const& span, std::string_view text);
  void seasonEpisodeMarker(Span const& span, std::string_view text);
  void groupOrTag(Span const& span, std::string_view text);
  void resolution(Span const& span, std::string_view text);
  void source(Span const& span, std::string_view text);
  void platform(Span const& span, std::string_view text);
  void codec(Span const& span, std::string_view text);
  void bitDepth(Span const& span, std::string_view text);
  void hdr(Span const& span, std::string_view text);
  void audio(Span const& span, std::string_view text);
  void audioLanguage(Span const& span, std::string_view text);
  void subtitleLanguage(Span const& span, std::string_view text);
  void dualAudio(Span const& span, std::string_view text);
  void hardSubs(Span const& span, std::string_view text);
  void edition(Span const& span, std::string_view text);
  void container(Span const& span, std::string_view text);
  // A checksum span that names a 3D layout instead.
  void threeDTag(Span const& span, std::string_view text);

  // Ends the walk: a title piece still held back is recorded as refused.
  void finishWalk() { dropPending(); }

  // Closing steps, in the order the builder runs them.
  void titleFromAlternatives();
  // A special marker glued to a Chinese or Japanese word ("某剧SP") is that
  // word's title when the name has no other title.
  void titleFromSpecialMarker();
  void threeDAfterTitle();
  void numbersFromWholeName();
  // A group written after a re-encode tag ("x265-reenc.GRP") is the group.
  void groupAfterReencodeTag();
  // A bracketed checksum the segmenter did not label still fills crc32.
  void checksumFromWholeName();
  void yearFromAirDate();
  void revision();
  void hdrFlags();
  void audioTexts();
  void multiAudioFromLanguages();
  void mediumFromContent(ContentKind kind);
  void editionsOrder();

  // Identity state.
  std::int32_t lastTitleEnd = -1;
  std::int32_t lastEpisodeTitleEnd = -1;
  std::string pendingPrefix;
  Span pendingSpan;
  std::string pendingText;   // the held span's text, for its provenance entry
  bool pendingHeld = false;  // a span is held back, even if its title text is empty
  // A special marker span that also holds foreign-script letters, kept for
  // titleFromSpecialMarker.
  Span gluedSpecialSpan;
  std::string gluedSpecialText;
  bool seasonSet = false;
  bool episodeSet = false;
  bool seasonFromMarker = false;
  bool seasonFromTitleWord = false;  // `season` came from a season word inside a title
  // The analysis holds an episode marker span that states a number: an episode
  // word inside a title ("最終章 第1話") is then part of the title, not the episode.
  bool episodeMarked = false;
  // Text after a season-and-episode marker, waiting to begin the episode title.
  std::string pendingEpisodePrefix;
  std::int32_t pendingEpisodeEnd = -1;

  // Technical state.
  std::int32_t lastResolutionEnd = -1;
  bool sourceFromBareUhd = false;
  bool revisionTagSeen = false;
  std::int32_t statedRevision = 0;
  std::int32_t bestHdrRank = 0;
  convert::HdrFormat bestHdrKind = static_cast<convert::HdrFormat>(0);
  AccumulatedAudio accumulated;

 private:
  // True when `span` begins within three separator bytes after `end`.
  bool adjoins(Span const& span, std::int32_t end) const;
  void offerHdr(convert::HdrFormat format);
  // Holds a title piece back to put in front of the next main title,
  // recording any piece it displaces as refused.
  void holdPending(std::string prefix, Span const& span, std::string_view text);
  // Records a held piece that was never used, and forgets it.
  void dropPending();
  void clearPending();
  void giveWayToMarker();

  std::string_view name_;
  ReleaseInfo& info_;
};

}  // namespace velnor::model::release
