#include "model/release/stretches.hpp"

#include <algorithm>

#include "convert/episodes.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::model::release {
namespace {

std::string_view textOf(std::string_view name, SegmentedSpan const& span) {
  return text::trimmed(name.substr(static_cast<std::size_t>(span.start),
                                   static_cast<std::size_t>(span.end - span.start)));
}

bool isTitleType(SpanType type) {
  return type == SpanType::MainTitle || type == SpanType::AltTitle;
}

bool isStretchType(SpanType type) {
  return isTitleType(type) || type == SpanType::EpisodeTitle;
}

// True when the CJK word found in `text` covers all of it.
bool coversWhole(convert::CjkNumberedWord const& word, std::string_view text) {
  return word.start == 0 && static_cast<std::size_t>(word.end) == text.size();
}

// Up to four digits, with an optional version ("05v2").
bool isBareNumber(std::string_view text) {
  static text::Regex const number(R"(^\d{1,4}(?:v\d)?$)", text::RegexOptions::Caseless);
  return number.match(text, 0).matched;
}

bool readsAsYear(std::string_view text) {
  if (text.size() != 4) return false;
  int value = 0;
  for (char c : text) value = value * 10 + (c - '0');
  return value >= 1890 && value <= 2035;
}

bool marksEpisode(SpanType type) {
  return type == SpanType::EpisodeMarker || type == SpanType::SeasonEpisodeMarker;
}

// Spaces, dots and underscores only: the pieces of one stretch.
bool onlySeparatorsBetween(std::string_view name, std::int32_t from, std::int32_t to) {
  if (to < from) return false;
  for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i) {
    char const c = name[i];
    if (c != ' ' && c != '.' && c != '_') return false;
  }
  return true;
}

}  // namespace

bool isSeasonWord(std::string_view text) {
  static text::Regex const word(
      "^(?:(?:season|saison|staffel|temporada|stagione|seizoen|sezon|\\x{0441}\\x{0435}\\x{0437}"
      "\\x{043E}\\x{043D}|s)[ ._-]*\\d{1,4}|\\d{1,2}(?:st|nd|rd|th)[ ._-]*season|"
      "(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)[ ._-]*season)$",
      text::RegexOptions::Caseless);
  return word.match(text, 0).matched || coversWhole(convert::cjkSeasonIn(text), text);
}

bool isEpisodeWord(std::string_view text) {
  static text::Regex const word(
      "^(?:episode|episodio|\\x{00E9}pisode|ep|e|#|folge|aflevering|afl|cap|"
      "cap(?:\\x{00ED}|i)tulo|\\x{0441}\\x{0435}\\x{0440}\\x{0438}\\x{044F}|"
      "\\x{044D}\\x{043F}\\x{0438}\\x{0437}\\x{043E}\\x{0434})[ ._-]*\\d{1,4}(?:v\\d)?$",
      text::RegexOptions::Caseless);
  return word.match(text, 0).matched || coversWhole(convert::cjkEpisodeIn(text), text);
}

std::vector<SegmentedSpan> readableSpans(std::string_view name,
                                         std::vector<SegmentedSpan> const& spans) {
  std::vector<SegmentedSpan> out;
  out.reserve(spans.size());
  for (SegmentedSpan span : spans) {
    if (isTitleType(span.type)) {
      std::string_view const t = textOf(name, span);
      if (isSeasonWord(t)) {
        span.type = SpanType::SeasonMarker;
      } else if (isEpisodeWord(t)) {
        span.type = SpanType::EpisodeMarker;
      }
    }
    if (!out.empty() && isStretchType(span.type) && out.back().type == span.type &&
        onlySeparatorsBetween(name, out.back().end, span.start)) {
      SegmentedSpan& joined = out.back();
      joined.end = span.end;
      joined.confidence = std::min(joined.confidence, span.confidence);
      continue;
    }
    out.push_back(span);
  }

  // A bare number beside a title says the episode, unless a marker does.
  bool episodeMarked = false;
  bool wordedTitle = false;
  for (SegmentedSpan const& span : out) {
    episodeMarked = episodeMarked || marksEpisode(span.type);
    if (isTitleType(span.type) && !isBareNumber(textOf(name, span))) wordedTitle = true;
  }
  if (episodeMarked || !wordedTitle) return out;
  for (SegmentedSpan& span : out) {
    if (!isTitleType(span.type)) continue;
    std::string_view const t = textOf(name, span);
    if (isBareNumber(t) && !readsAsYear(t)) {
      span.type = SpanType::EpisodeMarker;
      break;
    }
  }
  return out;
}

}  // namespace velnor::model::release
