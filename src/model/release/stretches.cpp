#include "model/release/stretches.hpp"

#include <algorithm>

#include "convert/editions.hpp"
#include "convert/episodes.hpp"
#include "model/release/readings.hpp"
#include "model/release/text_helpers.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::model::release {
namespace {

std::string_view textOf(std::string_view name, Span const& span) {
  return text::trimmed(name.substr(static_cast<std::size_t>(span.start),
                                   static_cast<std::size_t>(span.end - span.start)));
}

bool isTitleType(SpanType type) {
  return type == SpanType::MainTitle || type == SpanType::AltTitle;
}

bool isStretchType(SpanType type) {
  return isTitleType(type) || type == SpanType::EpisodeTitle;
}

// Up to four digits, with an optional version ("05v2").
bool isBareNumber(std::string_view text) {
  static text::Regex const number(R"(^\d{1,4}(?:v\d)?$)", text::RegexOptions::Caseless);
  // Most texts asked about are words. A match holds digits (of any script),
  // a "v" and perhaps the final newline "$" allows, so any other ASCII byte
  // rules the text out; an ASCII text is also no longer than "1234v5\n".
  bool ascii = true;
  for (char const c : text) {
    auto const b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      ascii = false;
    } else if ((b < '0' || b > '9') && b != 'v' && b != 'V' && b != '\n') {
      return false;
    }
  }
  if (ascii && text.size() > 7) return false;
  // Nor has a match more than seven characters.
  std::size_t characters = 0;
  for (char const c : text) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  if (characters > 7 || text::beginsWithHanKanaOrHangul(text)) return false;
  return number.match(text, 0).matched;
}

bool readsAsYear(std::string_view text) {
  if (text.size() != 4) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= 1890 && value <= 2035;
}

// True when only spaces lie between the span and a pair of brackets around it:
// "(2022)", "[2022]", "【2022】".
bool aloneInBrackets(std::string_view name, Span const& span) {
  if (isBracketed(name, span)) return true;
  std::string_view const before = name.substr(0, static_cast<std::size_t>(span.start));
  std::string_view const after = name.substr(static_cast<std::size_t>(span.end));
  std::string_view const b = before.substr(0, before.find_last_not_of(' ') + 1);
  std::string_view const a = after.substr(std::min(after.find_first_not_of(' '), after.size()));
  return b.ends_with("\u3010") && a.starts_with("\u3011");
}

// Separators a date may hold between its parts and its neighbours.
bool onlyDateSeparatorsBetween(std::string_view name, std::int32_t from, std::int32_t to) {
  if (to < from) return false;
  for (auto i = static_cast<std::size_t>(from); i < static_cast<std::size_t>(to); ++i) {
    char const c = name[i];
    if (c != ' ' && c != '.' && c != '_' && c != '-' && c != ',') return false;
  }
  return true;
}

// False when `text` holds no English month name a date could spell: none of
// their first three letters in any ASCII case. (Of those letters only the "s"
// of "sep" matches a character outside ASCII caselessly, U+017F.)
bool mayHoldMonthName(std::string_view text) {
  static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                 "jul", "aug", "sep", "oct", "nov", "dec"};
  auto const lower = [](char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  };
  for (std::size_t i = 0; i + 3 <= text.size(); ++i) {
    char const a = lower(text[i]);
    // Most bytes begin no month name: one test passes over them.
    if (std::string_view("jfmasond").find(a) == std::string_view::npos) continue;
    char const b = lower(text[i + 1]);
    char const c = lower(text[i + 2]);
    for (std::string_view const month : kMonths) {
      if (month[0] == a && month[1] == b && month[2] == c) return true;
    }
  }
  return text.find("\xC5\xBF") != std::string_view::npos;
}

// A date with a month name the segmenter cut into a year and title pieces
// ("4th Sept" "2019", "2019" "Sept 4") is one year span: the title pieces give up the date's
// words, and a piece with nothing else left is dropped.
void joinDatesAcrossTitles(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span const year = spans[i];
    if (year.type != SpanType::Year) continue;
    bool const before = i > 0 && (spans[i - 1].type == SpanType::MainTitle ||
                                  spans[i - 1].type == SpanType::AltTitle) &&
                        onlyDateSeparatorsBetween(name, spans[i - 1].end, year.start);
    bool const after = i + 1 < spans.size() &&
                       (spans[i + 1].type == SpanType::MainTitle ||
                        spans[i + 1].type == SpanType::AltTitle) &&
                       onlyDateSeparatorsBetween(name, year.end, spans[i + 1].start);
    if (!before && !after) continue;
    std::string_view const own = name.substr(static_cast<std::size_t>(year.start),
                                             static_cast<std::size_t>(year.end - year.start));
    if (rememberedYear(own).date.year != 0) continue;
    std::int32_t const from = before ? spans[i - 1].start : year.start;
    std::int32_t const to = after ? spans[i + 1].end : year.end;
    std::string_view const window =
        name.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(to - from));
    // Only a date with a month name joins (see below).
    if (!mayHoldMonthName(window)) continue;
    convert::DateReading const d = convert::dateIn(window);
    // Only a month written as a word joins: digits beside a year are as
    // often a title's ("Fahrenheit.9.11.2004", "7-2.2017").
    if (d.date.year == 0 || std::none_of(d.text.begin(), d.text.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
      continue;
    }
    std::int32_t const start = from + d.start;
    std::int32_t const end = from + d.end;
    if (start > year.start || end < year.end || (start == year.start && end == year.end)) continue;
    // The date begins and ends at word edges, never inside a word.
    auto const separator = [&name](std::int32_t at) {
      return std::string_view(" ._-,").find(name[static_cast<std::size_t>(at)]) !=
             std::string_view::npos;
    };
    if ((start > from && !separator(start - 1)) || (end < to && !separator(end))) continue;
    Span date = year;
    date.start = start;
    date.end = end;
    std::vector<Span> replaced;
    if (before) {
      Span piece = spans[i - 1];
      if (start > piece.start) {
        piece.end = start;
        while (piece.end > piece.start &&
               std::string_view(" ._-,").find(name[static_cast<std::size_t>(piece.end - 1)]) !=
                   std::string_view::npos) {
          --piece.end;
        }
        if (piece.end > piece.start) replaced.push_back(piece);
      }
    }
    replaced.push_back(date);
    if (after) {
      Span piece = spans[i + 1];
      if (end < piece.end) {
        piece.start = end;
        while (piece.start < piece.end &&
               std::string_view(" ._-,").find(name[static_cast<std::size_t>(piece.start)]) !=
                   std::string_view::npos) {
          ++piece.start;
        }
        if (piece.start < piece.end) replaced.push_back(piece);
      }
    }
    std::size_t const first = before ? i - 1 : i;
    std::size_t const last = after ? i + 1 : i;
    // The date never takes the only title ("March.2.1984" is a film).
    bool titleLeft = std::any_of(replaced.begin(), replaced.end(), [](Span const& s) {
      return s.type == SpanType::MainTitle || s.type == SpanType::AltTitle;
    });
    for (std::size_t k = 0; k < spans.size() && !titleLeft; ++k) {
      titleLeft = (k < first || k > last) && (spans[k].type == SpanType::MainTitle ||
                                              spans[k].type == SpanType::AltTitle);
    }
    if (!titleLeft) continue;
    spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(first),
                spans.begin() + static_cast<std::ptrdiff_t>(last + 1));
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(first), replaced.begin(),
                 replaced.end());
    i = first;
  }
}

// A date with a month name that two title pieces hold between them, the day
// ending the first and the rest making the whole second ("Show 21" "Mar-18"):
// the first keeps its other words, the date becomes a year span.
void datesAcrossTitlePieces(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    Span const a = spans[i];
    Span const b = spans[i + 1];
    if (a.type != SpanType::MainTitle || b.type != SpanType::MainTitle ||
        !onlyDateSeparatorsBetween(name, a.end, b.start)) {
      continue;
    }
    std::string_view const window = name.substr(static_cast<std::size_t>(a.start),
                                                 static_cast<std::size_t>(b.end - a.start));
    convert::DateReading const d = convert::dateIn(window);
    if (d.date.year == 0 || std::none_of(d.text.begin(), d.text.end(), [](char c) {
          return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        })) {
      continue;
    }
    std::int32_t const start = a.start + d.start;
    std::int32_t const end = a.start + d.end;
    // The date is the whole second piece, or ends it and begins at a word of
    // the first, which keeps at least one word before it.
    if (end == b.end && start == b.start) {
      spans[i + 1].type = SpanType::Year;
      ++i;
      continue;
    }
    if (end != b.end || start <= a.start || start >= a.end) continue;
    char const before = name[static_cast<std::size_t>(start - 1)];
    if (std::string_view(" ._-,").find(before) == std::string_view::npos) continue;
    Span title = a;
    title.end = start;
    while (title.end > title.start &&
           std::string_view(" ._-,").find(name[static_cast<std::size_t>(title.end - 1)]) !=
               std::string_view::npos) {
      --title.end;
    }
    if (title.end <= title.start) continue;
    Span date = b;
    date.start = start;
    date.type = SpanType::Year;
    spans[i] = title;
    spans[i + 1] = date;
    ++i;
  }
}

// True when `upper` (upper-case ASCII) occurs in `text` in any ASCII case.
bool holdsAsciiCaseless(std::string_view text, std::string_view upper) {
  auto const upperOf = [](char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (std::size_t i = 0; i + upper.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < upper.size() && upperOf(text[i + k]) == upper[k]) ++k;
    if (k == upper.size()) return true;
  }
  return false;
}

// False when splitTrailingTags' pattern cannot match `text`: each of its
// tags ends the text and ends in a word of its own ("series", 全, "hdr10+",
// "ncop" and digits...); of their letters only "s" matches a character
// outside ASCII caselessly.
bool mayEndInTag(std::string_view text) {
  // U+017F matches "s" caselessly: such a text is left to the pattern.
  if (text.find("\xC5\xBF") != std::string_view::npos) return true;
  // The tag ends the text but for separators and the final newline "$"
  // allows, so only the end of the text is looked at.
  std::size_t end = text.size();
  if (end > 0 && text[end - 1] == '\n') --end;
  while (end > 0 && std::string_view(" ._-").find(text[end - 1]) != std::string_view::npos) --end;
  std::string_view word = text.substr(0, end);
  // "36集全", "全36集", "全36话", "全36話".
  for (std::string_view const han : {"\u5168", "\u96C6", "\u8BDD", "\u8A71"}) {
    if (word.ends_with(han)) return true;
  }
  auto const endsWith = [&word](std::string_view lower) {
    if (word.size() < lower.size()) return false;
    std::string_view const tail = word.substr(word.size() - lower.size());
    for (std::size_t i = 0; i < lower.size(); ++i) {
      char c = tail[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != lower[i]) return false;
    }
    return true;
  };
  if (endsWith("series") || endsWith("batch") || endsWith("collection") || endsWith("seasons")) {
    return holdsAsciiCaseless(text, "COMPLETE");
  }
  if (endsWith("hdr") || endsWith("hdr+") || endsWith("hdr10") || endsWith("hdr10+")) return true;
  // "NCOP", "NCED" and up to two digits of any script.
  for (int digits = 0; digits < 2 && !word.empty(); ++digits) {
    auto const last = static_cast<unsigned char>(word.back());
    if (last < 0x80 && (last < '0' || last > '9')) break;
    word.remove_suffix(1);
    if (last >= 0x80) {
      while (!word.empty() && (static_cast<unsigned char>(word.back()) & 0xC0) == 0x80) {
        word.remove_suffix(1);
      }
      if (!word.empty() && static_cast<unsigned char>(word.back()) >= 0xC0) word.remove_suffix(1);
    }
  }
  return endsWith("ncop") || endsWith("nced");
}

// A pack phrase, a special's tag or an HDR tag that ends a title span ("Title
// Complete Series", "Title Complete Batch", "Title 36集全", "Title NCOP",
// "Title HDR") is no title word: it becomes a span of its own type. A single
// "Complete" or "Batch" stays: titles hold such words ("Mission Complete").
void splitTrailingTags(std::string_view name, std::vector<Span>& spans) {
  static text::Regex const trailing(
      "[ ._-]+((?:the[ ._])?complete[ ._](?:series|batch|collection|seasons)|"
      "(?:\\d{1,4}[\\x{96C6}\\x{8BDD}\\x{8A71}]\\x{5168})|"
      "(?:\\x{5168}\\d{1,4}[\\x{96C6}\\x{8BDD}\\x{8A71}])|(nc(?:op|ed)\\d{0,2})|"
      "(hdr(?:10)?\\+?))[ ._-]*$",
      text::RegexOptions::Caseless);
  static text::Regex const wordBefore(R"([\p{L}\p{N}])", text::RegexOptions::None);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span const span = spans[i];
    if (span.type != SpanType::MainTitle && span.type != SpanType::AltTitle) continue;
    std::string_view const text = name.substr(static_cast<std::size_t>(span.start),
                                              static_cast<std::size_t>(span.end - span.start));
    if (!mayEndInTag(text)) continue;
    text::Match const m = trailing.match(text, 0);
    if (!m.matched) continue;
    std::string_view const rest = text.substr(0, m.capturedStart(0));
    if (!wordBefore.match(rest, 0).matched) continue;
    Span title = span;
    title.end = span.start + static_cast<std::int32_t>(m.capturedStart(0));
    Span tag = span;
    tag.start = span.start + static_cast<std::int32_t>(m.capturedStart(1));
    tag.end = span.start + static_cast<std::int32_t>(m.capturedEnd(1));
    tag.type = !m.captured(2).empty()   ? SpanType::SpecialMarker
               : !m.captured(3).empty() ? SpanType::Hdr
                                        : SpanType::PackMarker;
    spans[i] = title;
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i + 1), tag);
    ++i;
  }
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

bool holdsDigit(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    // An ASCII byte is a whole code point, a digit only from "0" to "9".
    if (auto const b = static_cast<unsigned char>(text[i]); b < 0x80) {
      if (b >= '0' && b <= '9') return true;
      ++i;
      continue;
    }
    if (text::isDecimalDigit(text::decodeAt(text, i))) return true;
  }
  return false;
}

// Words that tag a release rather than name it: packs, ends of runs,
// specials ("Complete Series", "Fin", "OVA", "番外篇").
bool holdsTagWord(std::string_view text) {
  static text::Regex const tag(
      "(?:^|[ ._-])(?:complete|batch|fin|end|ova|oad|ona|sp|specials?)(?:$|[ ._-])|"
      "\\x{756A}\\x{5916}|\\x{7279}[\\x{522B}\\x{5225}]\\x{7BC7}|\\x{7E3D}\\x{96C6}\\x{7BC7}|"
      "\\x{603B}\\x{96C6}\\x{7BC7}",
      text::RegexOptions::Caseless);
  return tag.match(text, 0).matched || convert::editionIn(text) != EditionKind::None;
}

// Title pieces join when both are plain words: a piece with digits ("Part.2.of.3",
// "01~26", "3rd Feb") or a tag word is a marker or tag the segmenter left in a
// title span, and stays apart. Episode-title pieces always join ("42" "Reasons").
bool joinable(std::string_view name, Span const& first, Span const& second) {
  if (!isStretchType(second.type) || first.type != second.type ||
      !onlySeparatorsBetween(name, first.end, second.start)) {
    return false;
  }
  if (second.type == SpanType::EpisodeTitle) return true;
  std::string_view const a = textOf(name, first);
  std::string_view const b = textOf(name, second);
  if (holdsDigit(a)) return false;
  // Four digits that are no year continue the title ("Blade Runner" "2049");
  // fewer are an episode number (see below).
  if (isBareNumber(b) && b.size() == 4 && !readsAsYear(b)) return true;
  return !holdsDigit(b) && !holdsTagWord(b);
}

// "Episode", "Folge", "Saison" without a number: the word of the marker that
// follows it.
bool isBareNumberingWord(std::string_view text) {
  static text::Regex const word(
      "^(?:episode|episodio|\\x{00E9}pisode|ep|folge|aflevering|afl|cap|"
      "cap(?:\\x{00ED}|i)tulo|\\x{0441}\\x{0435}\\x{0440}\\x{0438}\\x{044F}|season|saison|"
      "staffel|temporada|stagione|seizoen|\\x{0441}\\x{0435}\\x{0437}\\x{043E}\\x{043D})[ ._-]*$",
      text::RegexOptions::Caseless);
  // A match ends in one of the words or a separator, perhaps before the
  // final newline; none of them ends in an ASCII letter outside "aeglnop".
  if (text.empty()) return false;
  auto const last = static_cast<unsigned char>(text.back());
  if (last < 0x80 && std::string_view(" ._-\naeglnopAEGLNOP").find(static_cast<char>(last)) ==
                         std::string_view::npos) {
    return false;
  }
  if (text::beginsWithHanKanaOrHangul(text)) return false;
  return word.match(text, 0).matched;
}

bool isMarkerType(SpanType type) {
  return marksEpisode(type) || type == SpanType::SeasonMarker;
}

}  // namespace

void readableSpans(std::string_view name, std::vector<Span> const& spans,
                   std::vector<Span>& out) {
  out.clear();
  out.reserve(spans.size());
  // Where a title span was read as an episode marker, if one was.
  std::size_t episodeFromTitle = spans.size();
  for (std::size_t k = 0; k < spans.size(); ++k) {
    Span span = spans[k];
    if (isTitleType(span.type)) {
      std::string_view const t = textOf(name, span);
      if (k + 1 < spans.size() && isMarkerType(spans[k + 1].type) && isBareNumberingWord(t) &&
          onlySeparatorsBetween(name, span.end, spans[k + 1].start)) {
        // The word belongs to the marker after it, not to any title.
        span.type = SpanType::Other;
      } else if (convert::isSeasonWord(t)) {
        span.type = SpanType::SeasonMarker;
      } else if (convert::isEpisodeWord(t)) {
        span.type = SpanType::EpisodeMarker;
        if (episodeFromTitle == spans.size()) episodeFromTitle = out.size();
      }
    }
    if (!out.empty() && joinable(name, out.back(), span)) {
      Span& joined = out.back();
      joined.end = span.end;
      joined.confidence = std::min(joined.confidence, span.confidence);
      continue;
    }
    out.push_back(span);
  }

  joinDatesAcrossTitles(name, out);
  datesAcrossTitlePieces(name, out);
  splitTrailingTags(name, out);

  // A year alone in its brackets beside a worded title ("[Title][2022][05]")
  // is the year, not a piece of title.
  // The worded title spans are counted once, for this rule and the next.
  std::size_t worded = 0;
  bool episodeMarked = false;
  for (Span const& span : out) {
    episodeMarked = episodeMarked || marksEpisode(span.type);
    if (isTitleType(span.type) && !isBareNumber(textOf(name, span))) ++worded;
  }
  if (worded > 0) {
    for (Span& span : out) {
      if (!isTitleType(span.type)) continue;
      std::string_view const t = textOf(name, span);
      if (readsAsYear(t) && aloneInBrackets(name, span)) {
        span.type = SpanType::Year;
      }
    }
  }

  // A bare number beside a title says the episode, unless a marker does.
  // (No span became a marker above.)
  bool const wordedTitle = worded > 0;
  if (!episodeMarked && wordedTitle) {
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (!isTitleType(out[i].type)) continue;
      std::string_view const t = textOf(name, out[i]);
      if (isBareNumber(t) && !readsAsYear(t)) {
        out[i].type = SpanType::EpisodeMarker;
        episodeFromTitle = i;
        break;
      }
    }
  }

  // "Title - Folge 112 - Der Sturm": when a title comes before the number
  // read from a title span, the main title after it is the episode's.
  if (episodeFromTitle < out.size()) {
    bool const titleBefore =
        std::any_of(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(episodeFromTitle),
                    [](Span const& s) { return isTitleType(s.type); });
    bool const episodeTitled = std::any_of(out.begin(), out.end(), [](Span const& s) {
      return s.type == SpanType::EpisodeTitle;
    });
    if (titleBefore && !episodeTitled) {
      for (std::size_t i = episodeFromTitle + 1; i < out.size(); ++i) {
        if (out[i].type == SpanType::MainTitle) out[i].type = SpanType::EpisodeTitle;
      }
    }
  }
}

}  // namespace velnor::model::release
