// Editions with the release flags stated beside them, containers, and 3D.
#include <algorithm>
#include <array>
#include <string_view>

#include "convert/editions.hpp"
#include "convert/languages.hpp"
#include "convert/source.hpp"
#include "model/release/builder.hpp"
#include "model/release/detectors.hpp"
#include "model/release/readings.hpp"
#include "model/release/text_helpers.hpp"

namespace velnor::model::release {

// Merges one span into what earlier ones left: flags are only set, never cleared, an edition joins
// the list once, the revision keeps its maximum and the REAL counts add up.
void Builder::edition(Span const& span, std::string_view text) {
  EditionReading const& reading = rememberedEdition(text);
  for (EditionKind const kind : reading.editions) {
    if (std::find(info_.editions.begin(), info_.editions.end(), kind) == info_.editions.end()) {
      info_.editions.push_back(kind);
    }
  }
  EditionKind const k = reading.edition;
  // The first edition read stands only until editionsOrder puts the front of the sorted list in
  // its place.
  if (k != EditionKind::None && info_.edition == EditionKind::None) info_.edition = k;

  // The flags' words, at most seven, joined with "+" when no edition names the value.
  std::array<std::string_view, 7> words;
  std::size_t wordCount = 0;
  bool const proper = reading.proper;
  bool const repack = reading.repack;
  if (proper) {
    info_.proper = true;
    words[wordCount++] = "proper";
  }
  if (repack) {
    info_.repack = true;
    words[wordCount++] = "repack";
  }
  statedRevision = std::max(statedRevision, reading.revision);
  if (proper || repack) revisionTagSeen = true;
  info_.realCount += reading.realCount;
  if (reading.aiUpscale) {
    info_.aiUpscale = true;
    words[wordCount++] = "ai upscale";
  }
  if (reading.lightEncode) {
    info_.lightEncode = true;
    words[wordCount++] = "light encode";
  }
  if (reading.hybrid) {
    info_.hybrid = true;
    words[wordCount++] = "hybrid";
  }
  if (reading.threeD) {
    info_.threeD = true;
    words[wordCount++] = "3D";
  }
  if (reading.remux) {
    info_.remux = true;
    words[wordCount++] = "remux";
  }
  std::string value;
  // An edition's label hides the flag words in the entry, though the flags themselves stay set.
  // With no edition, repack and hybrid give "repack+hybrid"; with no flag either, the value stays
  // empty and the entry counts as a refusal.
  if (k != EditionKind::None) {
    value = std::string(label(k));
  } else {
    for (std::size_t i = 0; i < wordCount; ++i) {
      if (i > 0) value.push_back('+');
      value.append(words[i]);
    }
  }
  record(Field::Edition, std::move(value), span, text);
}

// A later container span replaces the container and medium of an earlier one. An empty reading
// leaves both as they were and is still recorded, as a refusal.
void Builder::container(Span const& span, std::string_view text) {
  ContainerReading const& reading = rememberedContainer(text);
  std::string c = reading.container;
  if (!c.empty()) {
    info_.container = c;
    info_.medium = reading.medium;
    // A subtitle format that is already set is kept; the container only fills the gap.
    if (info_.medium == MediumKind::Subtitle && info_.subtitleFormat == SubtitleFormat::None) {
      info_.subtitleFormat = convert::subtitleFormatValue(c);
    }
  }
  record(Field::Container, std::move(c), span, text);
}

void Builder::threeDTag(Span const& span, std::string_view text) {
  info_.threeD = true;
  record(Field::ThreeD, "yes", span, text);
}

void Builder::threeDAfterTitle() {
  // lastTitleEnd is -1 until a title is placed, so the sign is tested before the cast to an
  // unsigned type. A title that ends the name leaves nothing to search.
  if (info_.threeD || lastTitleEnd < 0 || static_cast<std::size_t>(lastTitleEnd) >= name_.size()) {
    return;
  }
  // Searched as a text of its own so that "^" stands right after the title.
  std::string_view const rest = name_.substr(static_cast<std::size_t>(lastTitleEnd));
  if (!mayHoldThreeDTag(rest)) return;
  text::Match const m = threeDAfterTitlePattern().match(rest);
  if (!m.matched) return;
  Span span;
  // The match counts from the title's end, so that offset is added back: with a title ending at 10
  // and ".3D.1080p" after it, group 1 is 1 to 3 and the span 11 to 13.
  span.start = lastTitleEnd + static_cast<std::int32_t>(m.capturedStart(1));
  span.end = lastTitleEnd + static_cast<std::int32_t>(m.capturedEnd(1));
  span.confidence = 1.0f;
  info_.threeD = true;
  record(Field::ThreeD, "yes", span, m.captured(1));
}

// Sorts by enumerator value, so the main edition no longer depends on the order of the spans in
// the name.
void Builder::editionsOrder() {
  if (info_.editions.empty()) return;
  std::sort(info_.editions.begin(), info_.editions.end());
  info_.edition = info_.editions.front();
}

}  // namespace velnor::model::release
