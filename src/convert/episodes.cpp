#include "convert/episodes.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/common.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// A pattern's \d also matches non-ASCII digits; such runs, and runs too long for
// an int, read as 0.
std::int32_t numberOf(std::string_view digits) {
  std::int32_t value = 0;
  auto const [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ptr;
  return ec == std::errc{} ? value : 0;
}

std::int32_t groupNumber(text::Match const& m, int group) {
  return numberOf(m.captured(group));
}

std::int32_t offsetOf(std::size_t offset) {
  return static_cast<std::int32_t>(offset);
}

bool containsAsciiDigit(std::string_view s) {
  for (char c : s) {
    if (c >= '0' && c <= '9') return true;
  }
  return false;
}

MarkerNumbers single(std::int32_t n) {
  return MarkerNumbers{n, 0, 1, true};
}

EpisodeMarker withSeason(std::int32_t season, MarkerNumbers const& n) {
  return EpisodeMarker{season, n.first, n.last, n.count, n.present};
}

// A Chinese numeral from 〇 to 九十九 ("十" is 10, "二十三" 23), or a run
// of ASCII or full-width digits; -1 when the text is neither.
std::int32_t chineseNumber(std::string_view text) {
  std::int32_t digitsValue = 0;
  bool digitsOnly = !text.empty();
  std::int32_t tens = -1;      // set once "十" is seen
  std::int32_t hundreds = -1;  // set once "百" is seen
  std::int32_t unit = -1;
  for (std::size_t p = 0; p < text.size();) {
    char32_t const cp = text::decodeAt(text, p);
    int d = -1;
    if (cp >= U'0' && cp <= U'9') d = static_cast<int>(cp - U'0');
    if (cp >= U'\uFF10' && cp <= U'\uFF19') d = static_cast<int>(cp - U'\uFF10');
    if (d >= 0) {
      if (!digitsOnly || digitsValue > 99999) return -1;
      digitsValue = digitsValue * 10 + d;
      continue;
    }
    digitsOnly = false;
    static constexpr char32_t kDigits[] = {U'\u3007', U'\u4E00', U'\u4E8C', U'\u4E09', U'\u56DB',
                                           U'\u4E94', U'\u516D', U'\u4E03', U'\u516B', U'\u4E5D'};
    int value = -1;
    for (int i = 0; i < 10; ++i) {
      if (kDigits[i] == cp) value = i;
    }
    if (cp == U'\u96F6') value = 0;  // 零
    if (cp == U'\u4E24') value = 2;  // 两
    if (cp == U'\u767E') {           // 百: "一百" is 100, "一百二十" 120
      if (tens >= 0 || hundreds >= 0) return -1;
      hundreds = unit < 0 ? 1 : unit;
      unit = -1;
      continue;
    }
    if (cp == U'\u5341') {  // 十
      if (tens >= 0) return -1;
      tens = unit < 0 ? 1 : unit;
      unit = -1;
      continue;
    }
    if (value < 0 || unit >= 0) return -1;
    unit = value;
  }
  if (digitsOnly) return digitsValue;
  std::int32_t const high = hundreds < 0 ? 0 : hundreds * 100;
  if (tens >= 0) return high + tens * 10 + (unit < 0 ? 0 : unit);
  if (hundreds >= 0) return high + (unit < 0 ? 0 : unit);
  return unit;
}

}  // namespace

CjkNumberedWord cjkSeasonIn(std::string_view text) {
  // 第四季, 第2季, 第十期, 二期, 第二部; full-width digits too.
  static text::Regex const season(
      "\u7B2C[ ]?([0-9\\x{FF10}-\\x{FF19}\u3007\u96F6\u4E00\u4E8C\u4E24\u4E09\u56DB"
      "\u4E94\u516D\u4E03\u516B\u4E5D\u5341]{1,4})[ ]?[\u5B63\u671F\u90E8]"
      "|(?<![\u7B2C0-9\\x{FF10}-\\x{FF19}\u3007\u96F6\u4E00\u4E8C\u4E24\u4E09\u56DB"
      "\u4E94\u516D\u4E03\u516B\u4E5D\u5341])([0-9\\x{FF10}-\\x{FF19}\u4E00\u4E8C\u4E24"
      "\u4E09\u56DB\u4E94\u516D\u4E03\u516B\u4E5D\u5341]{1,3})\u671F",
      text::RegexOptions::None);
  // Every match holds 第 or 期.
  if (isAscii(text)) return {};
  if (text.find("\u7B2C") == std::string_view::npos &&
      text.find("\u671F") == std::string_view::npos) {
    return {};
  }
  text::Match const m = season.match(text, 0);
  if (!m.matched) return {};
  int const group = m.captured(1).empty() ? 2 : 1;
  std::int32_t const n = chineseNumber(m.captured(group));
  if (n <= 0) return {};
  return CjkNumberedWord{n, offsetOf(m.capturedStart(0)), offsetOf(m.capturedEnd(0))};
}

CjkNumberedWord cjkEpisodeIn(std::string_view text) {
  // 第十二话, 第七話, 第四十集, 第5回.
  static text::Regex const episode(
      "\u7B2C[ ]?([0-9\\x{FF10}-\\x{FF19}\u3007\u96F6\u4E00\u4E8C\u4E24\u4E09\u56DB"
      "\u4E94\u516D\u4E03\u516B\u4E5D\u5341\u767E]{1,5})[ ]?[\u8BDD\u8A71\u96C6\u56DE]",
      text::RegexOptions::None);
  // Every match starts with 第.
  if (isAscii(text) || text.find("\u7B2C") == std::string_view::npos) return {};
  text::Match const m = episode.match(text, 0);
  if (!m.matched) return {};
  std::int32_t const n = chineseNumber(m.captured(1));
  if (n < 0) return {};
  return CjkNumberedWord{n, offsetOf(m.capturedStart(0)), offsetOf(m.capturedEnd(0))};
}

MarkerNumbers markerNumbersIn(std::string_view text) {
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 10> words{{
      {"FIRST", 1},
      {"SECOND", 2},
      {"THIRD", 3},
      {"FOURTH", 4},
      {"FIFTH", 5},
      {"SIXTH", 6},
      {"SEVENTH", 7},
      {"EIGHTH", 8},
      {"NINTH", 9},
      {"TENTH", 10},
  }};
  static constexpr std::array<std::pair<std::string_view, std::int32_t>, 9> romans{{
      {"III", 3},
      {"II", 2},
      {"IV", 4},
      {"VI", 6},
      {"VII", 7},
      {"VIII", 8},
      {"IX", 9},
      {"V", 5},
      {"I", 1},
  }};
  static text::Regex const number(R"((\d{1,4}))", text::RegexOptions::None);
  static text::Regex const roman(R"((?:^|[^A-Z])(X{0,1}(?:IX|IV|V?I{0,3}))$)",
                                 text::RegexOptions::None);

  // Cardinals as whole words after a season word ("Season Two"), tried after
  // the ordinals that hold some of them ("SEVENTH").
  static constexpr std::array<std::string_view, 10> cardinals{
      "ONE", "TWO", "THREE", "FOUR", "FIVE", "SIX", "SEVEN", "EIGHT", "NINE", "TEN"};
  static text::Regex const cardinal(
      "(?:SEASON|SAISON|STAFFEL|TEMPORADA|STAGIONE|SEIZOEN|SERIES)[ ._-]+"
      "(ONE|TWO|THREE|FOUR|FIVE|SIX|SEVEN|EIGHT|NINE|TEN)(?![A-Z])",
      text::RegexOptions::None);

  std::string const upper = text::asciiUpper(text);
  if (CjkNumberedWord const cjk = cjkSeasonIn(text); cjk.start >= 0) return single(cjk.number);
  if (CjkNumberedWord const cjk = cjkEpisodeIn(text); cjk.start >= 0) return single(cjk.number);
  if (!containsAsciiDigit(upper)) {
    for (auto const& [word, n] : words) {
      if (upper.find(word) != std::string::npos) return single(n);
    }
    if (text::Match const c = cardinal.match(upper, 0); c.matched) {
      for (std::size_t i = 0; i < cardinals.size(); ++i) {
        if (c.captured(1) == cardinals[i]) return single(static_cast<std::int32_t>(i + 1));
      }
    }
    text::Match const m = roman.match(upper, 0);
    std::string_view const numeral = m.captured(1);
    if (!numeral.empty()) {
      for (auto const& [spelling, n] : romans) {
        if (numeral == spelling) return single(n);
      }
    }
  }

  thread_local std::vector<std::int32_t> numbers;
  numbers.clear();
  if (isAscii(text)) {
    // The matches in ASCII text: each run of digits in pieces of four.
    for (std::size_t i = 0; i < text.size();) {
      if (text[i] < '0' || text[i] > '9') {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < text.size() && end - i < 4 && text[end] >= '0' && text[end] <= '9') ++end;
      numbers.push_back(numberOf(text.substr(i, end - i)));
      i = end;
    }
  } else {
    text::forEachMatch(number, text,
                       [&](text::Match const& m) { numbers.push_back(groupNumber(m, 1)); });
  }
  if (numbers.empty()) return MarkerNumbers{};

  std::size_t run = 1;
  while (run < numbers.size() && numbers[run] > numbers[run - 1]) ++run;
  MarkerNumbers result;
  result.first = numbers[0];
  result.count = static_cast<std::int32_t>(run);
  result.last = run >= 2 ? numbers[run - 1] : 0;
  result.present = true;
  return result;
}

namespace {

// A marker read from the letters and digit runs it writes: the season, the
// first episode and the episodes that continue it, and the byte just past the
// last digit read. Digits that a separator, letter or bracket divides are never
// joined into one number.
struct StructuredMarker {
  EpisodeMarker marker;
  std::size_t end = 0;
};

// Follows the first episode with the episodes the marker itself chains to it:
// "E05E06", "E05-E06", "E05-06", "E05+06", "x07x08", "E01-S01E03". A bare number
// after a plain separator ("S03E04.42") is not part of the marker, nor is a
// number that does not rise or that names another season.
void readEpisodeChain(std::string_view text, StructuredMarker& read) {
  static text::Regex const joined(
      "\\G[ ._]*[-+~&][ ._]*(?:s(\\d{1,4})[ ._-]*|(\\d{1,2})(?=[x\\x{00D7}]))?(?:ep?|x|\\x{00D7})?"
      "[ ._]*(\\d{1,4})(?!\\d)",
      true);
  static text::Regex const lettered(
      "\\G[ ._-]*(?:s(\\d{1,4})[ ._-]*)?(?:ep?|x|\\x{00D7})[ ._]*(\\d{1,4})(?!\\d)", true);

  // The byte after the separators each form allows at `from`: a joining
  // sign for the first, a season or episode letter for the second (or a
  // non-ASCII byte: the "×" sign, or a letter folding onto S).
  auto const byteAfter = [&](std::size_t from, std::string_view separators) -> int {
    while (from < text.size() && separators.find(text[from]) != std::string_view::npos) ++from;
    return from < text.size() ? static_cast<unsigned char>(text[from]) : -1;
  };
  auto const mayJoin = [&](std::size_t from) {
    int const b = byteAfter(from, " ._");
    return b == '-' || b == '+' || b == '~' || b == '&';
  };
  auto const mayLetter = [&](std::size_t from) {
    int const b = byteAfter(from, " ._-");
    return b >= 0x80 || (b >= 0 && std::string_view("sSeExX").find(static_cast<char>(b)) !=
                                       std::string_view::npos);
  };

  EpisodeMarker& m = read.marker;
  std::int32_t previous = m.first;
  for (;;) {
    text::Match next = mayJoin(read.end) ? joined.match(text, read.end) : text::Match{};
    int episodeGroup = 3;
    if (!next.matched) {
      next = mayLetter(read.end) ? lettered.match(text, read.end) : text::Match{};
      episodeGroup = 2;
    }
    if (!next.matched) return;
    for (int g = 1; g < episodeGroup; ++g) {
      if (!next.captured(g).empty() && groupNumber(next, g) != m.season) return;
    }
    std::int32_t const episode = groupNumber(next, episodeGroup);
    if (episode <= previous) return;
    m.last = episode;
    m.count = static_cast<std::int32_t>(std::int64_t{episode} - m.first + 1);
    previous = episode;
    read.end = next.capturedEnd(episodeGroup);
  }
}

// The season and episode words of the languages names are written in, as
// pattern alternatives; the marker reader and the whole-word tests share them.
constexpr char kSeasonWords[] =
    "season|saison|staffel|stagione|temporada|seizoen|sezon|"
    "\\x{0441}\\x{0435}\\x{0437}\\x{043E}\\x{043D}";
constexpr char kEpisodeWords[] =
    "episode|episodio|\\x{00E9}pisode|folge|aflevering|afl|cap(?:\\x{00ED}|i)tulo|"
    "\\x{0441}\\x{0435}\\x{0440}\\x{0438}\\x{044F}|"
    "\\x{044D}\\x{043F}\\x{0438}\\x{0437}\\x{043E}\\x{0434}";

// True when the Chinese or Japanese word found in `text` covers all of it.
bool coversWhole(CjkNumberedWord const& word, std::string_view text) {
  return word.start == 0 && static_cast<std::size_t>(word.end) == text.size();
}

// A season and its episodes in words, the number before or after each word,
// as Cyrillic tracker names write them: "2 сезон 1-8 серии", "Сезон 2, Серия 5",
// "Сезон: 2, Серии: 1-8 из 16", "1 сезон 3 серия". Both a season and an episode
// word must be there; the total after "из" ("of") is no episode.
std::optional<StructuredMarker> wordedSeasonEpisodeIn(std::string_view text) {
  // сезон(а); серия, серии, серий, эпизод(ы); separators include "," and ":".
  static text::Regex const worded(
      "^[ ._-]*(?:(\\d{1,4})[ ._-]*\\x{0441}\\x{0435}\\x{0437}\\x{043E}\\x{043D}\\x{0430}?|"
      "\\x{0441}\\x{0435}\\x{0437}\\x{043E}\\x{043D}[ ._:-]*(\\d{1,4}))"
      "[ ._,:;-]*"
      "(?:(\\d{1,4})(?:[ ]*[-~\\x{2013}][ ]*(\\d{1,4}))?[ ._-]*"
      "(?:\\x{0441}\\x{0435}\\x{0440}\\x{0438}[\\x{044F}\\x{0438}\\x{0439}]|"
      "\\x{044D}\\x{043F}\\x{0438}\\x{0437}\\x{043E}\\x{0434}[\\x{044B}]?)|"
      "(?:\\x{0441}\\x{0435}\\x{0440}\\x{0438}[\\x{044F}\\x{0438}\\x{0439}]|"
      "\\x{044D}\\x{043F}\\x{0438}\\x{0437}\\x{043E}\\x{0434}[\\x{044B}]?)[ ._:-]*"
      "(\\d{1,4})(?:[ ]*[-~\\x{2013}][ ]*(\\d{1,4}))?)"
      "(?:[ ._-]*\\x{0438}\\x{0437}[ ._-]*\\d{1,4})?",
      true);
  // Every match holds the Cyrillic season word, which no ASCII letter folds
  // to, and so its letter "з" or "З".
  if (isAscii(text) || (text.find("\xD0\xB7") == std::string_view::npos &&
                        text.find("\xD0\x97") == std::string_view::npos)) {
    return std::nullopt;
  }
  text::Match const w = worded.match(text, 0);
  if (!w.matched) return std::nullopt;
  StructuredMarker read;
  EpisodeMarker& m = read.marker;
  int const seasonGroup = w.captured(1).empty() ? 2 : 1;
  int const firstGroup = w.captured(3).empty() ? 5 : 3;
  m.season = groupNumber(w, seasonGroup);
  m.first = groupNumber(w, firstGroup);
  m.count = 1;
  m.present = true;
  if (!w.captured(firstGroup + 1).empty()) {
    std::int32_t const last = groupNumber(w, firstGroup + 1);
    if (last > m.first) {
      m.last = last;
      m.count = static_cast<std::int32_t>(std::int64_t{last} - m.first + 1);
    }
  }
  read.end = w.capturedEnd(0);
  return read;
}

// "S03E04", "s02-x05", "Season 2 Episode 5", "S02" (a season alone: not
// present, with the season set),
// "4x07x08"; nothing when the text has no season letter or word and no NxM form.
std::optional<StructuredMarker> structuredMarkerIn(std::string_view text) {
  static text::Regex const seasonHead(
      std::string("(?<![a-z])(?:") + kSeasonWords + "|series|s|t)[ ._-]*(\\d+)(?!\\d)", true);
  static text::Regex const episodeHead(
      std::string("\\G[ ._-]*(?:") + kEpisodeWords + "|x?ep?|x|\\x{00D7})[ ._-]*(\\d{1,4})(?!\\d)",
      true);
  // The digits must end the marker (separators aside), be no year and carry
  // no unit or tag letters ("S01.720p", "S02.2019" are a season alone).
  static text::Regex const bareEpisode(
      "\\G[ ._]+(?!(?:19|20)\\d{2}(?!\\d))(\\d{1,4})(?:v\\d)?(?=[ ._-]*$)", true);
  // A season may be a year ("2012x04") when one or two episode digits follow,
  // which keeps frame sizes such as "2048x858" and "1920x1080" out.
  static text::Regex const cross(
      "(?<!\\d)(?:(\\d{1,2})[ ._-]?[x\\x{00D7}][ ._-]?(\\d{1,4})|((?:19|20)\\d{2})[ "
      "._-]?[x\\x{00D7}][ ._-]?"
      "(\\d{1,2}))(?!\\d)",
      true);

  // In ASCII text a season head needs an S or T (every season word starts
  // with one) and the cross form an X.
  bool seasonLetter = false;
  bool crossLetter = false;
  for (char const ch : text) {
    seasonLetter = seasonLetter || ch == 's' || ch == 'S' || ch == 't' || ch == 'T';
    crossLetter = crossLetter || ch == 'x' || ch == 'X';
    if (static_cast<unsigned char>(ch) >= 0x80) {
      seasonLetter = crossLetter = true;
      break;
    }
  }
  if (!seasonLetter && !crossLetter) return std::nullopt;

  StructuredMarker read;
  EpisodeMarker& m = read.marker;
  if (std::optional<StructuredMarker> worded = wordedSeasonEpisodeIn(text)) return worded;
  if (text::Match const s = seasonLetter ? seasonHead.match(text, 0) : text::Match{}; s.matched) {
    m.season = groupNumber(s, 1);
    read.end = s.capturedEnd(1);
    text::Match e = episodeHead.match(text, read.end);
    // Without an episode word, a second digit run the marker writes after a
    // space, dot or underscore is the episode ("S04.05", "S21 15"); a dash
    // is left out because "S01-03" is a run of seasons.
    if (!e.matched) e = bareEpisode.match(text, read.end);
    if (!e.matched) return read;  // a season and no episode
    m.first = groupNumber(e, 1);
    m.count = 1;
    m.present = true;
    read.end = e.capturedEnd(1);
  } else if (text::Match const c = crossLetter ? cross.match(text, 0) : text::Match{}; c.matched) {
    int const g = c.captured(1).empty() ? 3 : 1;
    m = EpisodeMarker{groupNumber(c, g), groupNumber(c, g + 1), 0, 1, true};
    read.end = c.capturedEnd(g + 1);
  } else {
    return std::nullopt;
  }
  readEpisodeChain(text, read);
  return read;
}

bool onlySeparatorsFrom(std::string_view text, std::size_t from) {
  for (std::size_t i = from; i < text.size(); ++i) {
    char const c = text[i];
    if (c != ' ' && c != '.' && c != '_' && c != '-') return false;
  }
  return true;
}

// The ASCII digit runs of the text, each read on its own.
std::vector<std::string_view> digitRuns(std::string_view text) {
  std::vector<std::string_view> runs;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] < '0' || text[i] > '9') {
      ++i;
      continue;
    }
    std::size_t const start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    runs.push_back(text.substr(start, i - start));
  }
  return runs;
}

// A marker without letters: one digit run ends in the two digits of the
// episode ("0304" is season 3, episode 4; "01010103" the season written
// twice, episodes 1 to 3); two or more runs are season and episode each on
// their own ("3.04").
EpisodeMarker seasonEpisodeMarkerBody(std::string_view text) {
  std::vector<std::string_view> const runs = digitRuns(text);
  if (runs.size() >= 2) return EpisodeMarker{numberOf(runs[0]), numberOf(runs[1]), 0, 1, true};
  std::string_view const d = runs.empty() ? std::string_view() : runs[0];
  std::size_t const n = d.size();
  if (n >= 6 && n % 2 == 0) {
    std::size_t const h = n / 2;
    if (d.substr(0, h - 2) == d.substr(h, h - 2)) {
      std::int32_t const season = numberOf(d.substr(0, h - 2));
      std::int32_t const e1 = numberOf(d.substr(h - 2, 2));
      std::int32_t const e2 = numberOf(d.substr(2 * h - 2, 2));
      if (e2 > e1) return EpisodeMarker{season, e1, e2, e2 - e1 + 1, true};
      return EpisodeMarker{season, e1, 0, 1, true};
    }
  }
  if (n >= 3)
    return EpisodeMarker{numberOf(d.substr(0, n - 2)), numberOf(d.substr(n - 2)), 0, 1, true};
  return withSeason(0, markerNumbersIn(text));
}

}  // namespace

EpisodeMarker episodeMarkerIn(std::string_view text) {
  static text::Regex const episodeWord(R"(^ep(?:isode)?[ ._-]?)", true);
  static text::Regex const of(R"(^(\d{1,4})[ ._-]?of[ ._-]?(\d{1,4})$)", true);

  // A marker that reads whole: "1x05", "Episode 3x12", "S02E10", "4x07x08".
  std::string_view body = text;
  bool const startsWithEp =
      text.size() >= 2 && (text[0] == 'e' || text[0] == 'E') && (text[1] == 'p' || text[1] == 'P');
  if (text::Match const w = startsWithEp ? episodeWord.match(text, 0) : text::Match{}; w.matched) {
    body = text.substr(w.capturedEnd(0));
  }
  if (std::optional<StructuredMarker> const s = structuredMarkerIn(body);
      s && s->marker.count > 0 && onlySeparatorsFrom(body, s->end)) {
    return s->marker;
  }
  // "of" in either case is the only spelling of the word.
  bool hasOf = false;
  for (std::size_t i = 0; i + 1 < text.size() && !hasOf; ++i) {
    hasOf = (text[i] == 'o' || text[i] == 'O') && (text[i + 1] == 'f' || text[i + 1] == 'F');
  }
  text::Match const m = hasOf ? of.match(text, 0) : text::Match{};
  if (m.matched) return EpisodeMarker{0, groupNumber(m, 1), 0, 1, true};
  return withSeason(0, markerNumbersIn(text));
}

namespace {

// The Cyrillic letters a season word begins with (с of "сезон", either case)
// and those an episode word begins with (с of "серия", э of "эпизод").
constexpr char32_t kSeasonStarts[] = {0x0441, 0x0421};
constexpr char32_t kEpisodeStarts[] = {0x0441, 0x0421, 0x044D, 0x042D};

// False when the first character rules out a whole-text word pattern: an
// ASCII one outside `ascii`, a Cyrillic one (a block without digits) outside
// `cyrillic`, or a kana, CJK or Hangul one. Other characters are left to the
// pattern (digits of other scripts, letters folding onto ASCII ones).
template <std::size_t N>
bool mayBeginWordMatch(std::string_view text, std::string_view ascii,
                       char32_t const (&cyrillic)[N]) {
  if (text.empty()) return true;
  auto const first = static_cast<unsigned char>(text[0]);
  if (first < 0x80) return ascii.find(static_cast<char>(first)) != std::string_view::npos;
  std::size_t at = 0;
  char32_t const cp = text::decodeAt(text, at);
  if (cp >= 0x0400 && cp <= 0x04FF) {
    return std::find(std::begin(cyrillic), std::end(cyrillic), cp) != std::end(cyrillic);
  }
  return !text::isHanKanaOrHangul(cp);
}

}  // namespace

namespace {

// True when the last byte of `text` is an ASCII letter.
bool endsInAsciiLetter(std::string_view text) {
  auto const last = static_cast<unsigned char>(text.back());
  return (last | 0x20) >= 'a' && (last | 0x20) <= 'z';
}

// True when ASCII `text` ends in one of the lower-case `words`, in any ASCII case.
bool endsInAnyWord(std::string_view text, std::initializer_list<std::string_view> words) {
  for (std::string_view const word : words) {
    if (word.size() > text.size()) continue;
    std::string_view const tail = text.substr(text.size() - word.size());
    bool same = true;
    for (std::size_t i = 0; i < word.size() && same; ++i) {
      char const c = tail[i];
      same = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c) == word[i];
    }
    if (same) return true;
  }
  return false;
}

}  // namespace

bool isSeasonWord(std::string_view text) {
  static text::Regex const word(
      std::string("^(?:(?:") + kSeasonWords +
          "|s)[ ._-]*\\d{1,4}|(?:" + kSeasonWords +
          ")[ ._-]+(?:one|two|three|four|five|six|seven|eight|nine|ten)|"
          "\\d{1,2}(?:st|nd|rd|th)[ ._-]*season|"
          "(?:first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth)[ ._-]*season)$",
      text::RegexOptions::Caseless);
  // A match ends in a digit (of any script: a byte from 0x80 up), in a number
  // word ("one" to "ten") or in "season", perhaps before the final newline.
  auto const endsLikeSeason = [](std::string_view t) {
    if (t.empty()) return false;
    auto const last = static_cast<unsigned char>(t.back());
    if (last >= 0x80 || last == '\n' || (last >= '0' && last <= '9')) return true;
    return std::string_view("eorxntEORXNT").find(static_cast<char>(last)) != std::string_view::npos;
  };
  // An ASCII text ending in a letter ends a match only in a number word or
  // "season": no character outside ASCII folds onto a letter of such a text.
  auto const mayEndInSeasonWord = [](std::string_view t) {
    return !endsInAsciiLetter(t) || !isAscii(t) ||
           endsInAnyWord(t, {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine",
                             "ten", "season"});
  };
  return (endsLikeSeason(text) && mayBeginWordMatch(text, "sStTfFeEnN0123456789", kSeasonStarts) &&
          mayEndInSeasonWord(text) && word.match(text, 0).matched) ||
         coversWhole(cjkSeasonIn(text), text);
}

bool isEpisodeWord(std::string_view text) {
  static text::Regex const word(
      std::string("^(?:") + kEpisodeWords + "|ep|e|#|cap)[ ._-]*\\d{1,4}(?:v\\d)?$",
      text::RegexOptions::Caseless);
  // A match ends in a digit (of any script: a byte from 0x80 up), perhaps
  // before the final newline "$" allows.
  auto const endsLikeNumber = [](std::string_view t) {
    if (t.ends_with('\n')) return true;
    auto const last = t.empty() ? 0u : static_cast<unsigned char>(t.back());
    return (last >= '0' && last <= '9') || last >= 0x80;
  };
  return (endsLikeNumber(text) && mayBeginWordMatch(text, "eEfFaAcC#", kEpisodeStarts) &&
          word.match(text, 0).matched) ||
         coversWhole(cjkEpisodeIn(text), text);
}

bool statesWordedSeasonAndEpisodes(std::string_view text) {
  return wordedSeasonEpisodeIn(text).has_value();
}

EpisodeMarker seasonEpisodeMarkerIn(std::string_view text) {
  if (std::optional<StructuredMarker> const s = structuredMarkerIn(text)) return s->marker;
  return seasonEpisodeMarkerBody(text);
}

std::size_t seasonEpisodeMarkerEnd(std::string_view text) {
  if (std::optional<StructuredMarker> const s = structuredMarkerIn(text)) return s->end;
  return text.size();
}

namespace {

bool validDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  static constexpr std::array<std::int32_t, 12> days{31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
  if (day <= 0 || year <= 0 || (year & 0xFFFF) == 0 || month < 1 || month > 12) return false;
  bool const leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  std::int32_t const length =
      days[static_cast<std::size_t>(month - 1)] + (month == 2 && leap ? 1 : 0);
  return day <= length;
}

// "%04d-%02d-%02d" for the validated ranges (years 1 to 9999 here).
std::string isoDate(std::int32_t year, std::int32_t month, std::int32_t day) {
  std::string out = "0000-00-00";
  auto put = [&](std::size_t end, std::int32_t value, int width) {
    for (int i = 0; i < width; ++i, value /= 10) {
      out[end - 1 - static_cast<std::size_t>(i)] = static_cast<char>('0' + value % 10);
    }
  };
  put(4, year, 4);
  put(7, month, 2);
  put(10, day, 2);
  return out;
}

// Fills `out` from the match when the date is valid.
bool readDate(text::Match const& m, std::int32_t year, std::int32_t month, std::int32_t day,
              DateReading& out) {
  if (!validDate(year, month, day)) return false;
  out.date.year = static_cast<std::int16_t>(year);
  out.date.month = static_cast<std::uint8_t>(month);
  out.date.day = static_cast<std::uint8_t>(day);
  out.value = isoDate(year, month, day);
  out.text = std::string(m.captured(0));
  out.start = offsetOf(m.capturedStart(0));
  out.end = offsetOf(m.capturedEnd(0));
  return true;
}

// Searches again one character after the start of group 1, so that a rejected
// date's digits can still begin a later one. Stepping a whole character keeps
// the offset on a character boundary when the digit is not ASCII.
std::size_t afterGroupStart(std::string_view text, text::Match const& m) {
  std::size_t position = m.capturedStart(1);
  text::decodeAt(text, position);
  return position;
}

// English month names and their three-letter forms ("Sept" too).
#define MONTHS                                                                    \
  "jan(?:uary)?|feb(?:ruary)?|mar(?:ch)?|apr(?:il)?|may|june?|july?|aug(?:ust)?|" \
  "sep(?:t(?:ember)?)?|oct(?:ober)?|nov(?:ember)?|dec(?:ember)?"

std::int32_t monthOfName(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths{
      "jan", "feb", "mar", "apr", "may", "jun", "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string const key = text::asciiLower(name.substr(0, 3));
  for (std::size_t i = 0; i < kMonths.size(); ++i) {
    if (kMonths[i] == key) return static_cast<std::int32_t>(i + 1);
  }
  return 0;
}

}  // namespace

DateReading dateIn(std::string_view text) {
  static text::Regex const full(R"((?<!\d)((?:19|20)\d{2})[ ._-]?(\d{2})[ ._-]?(\d{2})(?!\d))",
                                text::RegexOptions::None);
  static text::Regex const shortDate(R"((?<!\d)(\d{2})[ ._-](\d{2})[ ._-](\d{2})(?!\d))",
                                     text::RegexOptions::None);
  static text::Regex const packed(R"((?<!\d)(\d{2})(\d{2})(\d{2})(?!\d))",
                                  text::RegexOptions::None);
  static text::Regex const dayFirst(
      R"((?<!\d)(\d{1,2})[ ._-](\d{1,2})[ ._-]((?:19|20)\d{2})(?!\d))", text::RegexOptions::None);
  static text::Regex const namedMonth(
      "(?<![a-z0-9])(?:(\\d{1,2})(?:st|nd|rd|th)?[ ._,-]+(" MONTHS ")|(" MONTHS
      ")[ ._-]+"
      "(\\d{1,2})(?:st|nd|rd|th)?)\\.?[ ._,-]+((?:19|20)\\d{2})(?!\\d)",
      true);

  // The year first ("2019 Sept 4") or two digits last ("21-Mar-18").
  static text::Regex const yearFirstNamed(
      "(?<![a-z0-9])((?:19|20)\\d{2})[ ._,-]+(" MONTHS
      ")\\.?[ ._-]+(\\d{1,2})(?:st|nd|rd|th)?(?![a-z0-9])",
      true);
  static text::Regex const shortYearNamed(
      "(?<![a-z0-9])(\\d{1,2})[ ._-](" MONTHS ")[ ._-](\\d{2})(?![a-z0-9])", true);

  // In ASCII text the patterns need this many ASCII digits: eight for
  // "2021.03.04", six for the day-first, short and packed forms, five for a
  // month name with a year and three with two year digits; the month names
  // need a letter. (A non-ASCII text may hold digits of other scripts and a
  // long s folding to "s", so it goes to every pattern.)
  std::size_t digits = 0;
  bool letter = false;
  bool ascii = true;
  for (char const c : text) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      letter = true;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
    }
  }
  if (!ascii) {
    digits = text.size();
    letter = true;
  }
  if (digits < 3) return DateReading{};
  bool const named = letter;

  DateReading result;
  for (std::size_t o = 0; digits >= 8 && o < text.size();) {
    text::Match const m = full.match(text, o);
    if (!m.matched) break;
    if (readDate(m, groupNumber(m, 1), groupNumber(m, 2), groupNumber(m, 3), result)) return result;
    o = afterGroupStart(text, m);
  }

  // Day first with the year last ("25-06-2023", "15.09.1995"); month first
  // when the day-first reading is impossible ("06.25.2023").
  for (std::size_t o = 0; digits >= 6 && o < text.size();) {
    text::Match const m = dayFirst.match(text, o);
    if (!m.matched) break;
    std::int32_t const a = groupNumber(m, 1);
    std::int32_t const b = groupNumber(m, 2);
    std::int32_t const y = groupNumber(m, 3);
    if (readDate(m, y, b, a, result) || readDate(m, y, a, b, result)) return result;
    o = afterGroupStart(text, m);
  }

  // Month names: "3rd Feb 2022", "17 March 2010", "1st.Sep.2017", "Feb 3 2022",
  // "March 17, 2020".
  for (std::size_t o = 0; named && digits >= 5 && o < text.size();) {
    text::Match const m = namedMonth.match(text, o);
    if (!m.matched) break;
    bool const dayBefore = !m.captured(1).empty();
    std::int32_t const day = groupNumber(m, dayBefore ? 1 : 4);
    std::int32_t const month = monthOfName(m.captured(dayBefore ? 2 : 3));
    std::int32_t const year = groupNumber(m, 5);
    if (readDate(m, year, month, day, result)) return result;
    o = afterGroupStart(text, m);
  }

  for (std::size_t o = 0; named && digits >= 5 && o < text.size();) {
    text::Match const m = yearFirstNamed.match(text, o);
    if (!m.matched) break;
    if (readDate(m, groupNumber(m, 1), monthOfName(m.captured(2)), groupNumber(m, 3), result)) {
      return result;
    }
    o = afterGroupStart(text, m);
  }
  for (std::size_t o = 0; named && o < text.size();) {
    text::Match const m = shortYearNamed.match(text, o);
    if (!m.matched) break;
    if (readDate(m, 2000 + groupNumber(m, 3), monthOfName(m.captured(2)), groupNumber(m, 1),
                 result)) {
      return result;
    }
    o = afterGroupStart(text, m);
  }

  if (digits < 6) return DateReading{};
  bool found = false;
  text::forEachMatch(shortDate, text, [&](text::Match const& m) {
    std::int32_t const yy = groupNumber(m, 1);
    if (yy >= 6 && yy <= 30 &&
        readDate(m, 2000 + yy, groupNumber(m, 2), groupNumber(m, 3), result)) {
      found = true;
    }
    return !found;
  });
  if (found) return result;

  for (std::size_t o = 0; o < text.size();) {
    text::Match const m = packed.match(text, o);
    if (!m.matched) break;
    std::int32_t const yy = groupNumber(m, 1);
    if (readDate(m, yy >= 80 ? 1900 + yy : 2000 + yy, groupNumber(m, 2), groupNumber(m, 3),
                 result)) {
      return result;
    }
    o = afterGroupStart(text, m);
  }
  return DateReading{};
}

#undef MONTHS

namespace {

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// The matches of the year pattern below in an ASCII text, found without the
// matcher: a whole run of four digits starting 189, 19 or 20, not after an
// x, and not before a frame height ("1920 x 1080"). Calls visit(start, end).
template <typename Visit>
void forEachAsciiYear(std::string_view text, Visit&& visit) {
  auto const digit = [&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; };
  std::size_t const n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!digit(i)) {
      ++i;
      continue;
    }
    std::size_t const start = i;
    while (i < n && digit(i)) ++i;
    if (i - start != 4) continue;
    if (start > 0 && (text[start - 1] == 'x' || text[start - 1] == 'X')) continue;
    std::string_view const y = text.substr(start, 4);
    if (!(y.starts_with("189") || y.starts_with("19") || y.starts_with("20"))) continue;
    std::size_t k = i;
    while (k < n && isAsciiSpace(text[k])) ++k;
    if (k < n && (text[k] == 'x' || text[k] == 'X')) {
      ++k;
      while (k < n && isAsciiSpace(text[k])) ++k;
      if (k + 3 <= n && digit(k) && digit(k + 1) && digit(k + 2)) continue;
    }
    visit(start, i);
  }
}

}  // namespace

Reading yearIn(std::string_view text, int excludedFrom, int excludedTo) {
  static text::Regex const range(
      "(?<![\\dxX])((?:189|19\\d|20\\d)\\d)[ ._]*(?:-|\\x{2013}|\\x{2014}|/|~|to|thru|through|bis|"
      "und|and|e|y|a)[ ._]*(?:189|19\\d|20\\d)\\d(?!\\d)",
      true);
  static text::Regex const year(R"((?<![\dxX])((?:189|19\d|20\d)\d)(?![\d]|\s*[xX]\s*\d{3,4}))",
                                text::RegexOptions::None);

  auto const excluded = [&](std::size_t start, std::size_t end) {
    if (excludedFrom < 0) return false;
    return excludedFrom <= static_cast<long long>(start) &&
           static_cast<long long>(end) <= excludedTo;
  };
  auto const reading = [&](std::size_t start, std::size_t end) {
    Reading r;
    r.value = std::string(text.substr(start, end - start));
    r.text = r.value;
    r.start = offsetOf(start);
    r.end = offsetOf(end);
    return r;
  };

  // A range needs two years' eight digits, a year four.
  bool const ascii = isAscii(text);
  std::size_t digits = 0;
  for (char const c : text) digits += (c >= '0' && c <= '9') ? 1 : 0;
  if (ascii && digits < 4) return Reading{};
  if (!ascii || digits >= 8) {
    text::Match const first = range.match(text, 0);
    if (first.matched && !excluded(first.capturedStart(1), first.capturedEnd(1))) {
      return reading(first.capturedStart(1), first.capturedEnd(1));
    }
  }

  Reading result;
  if (ascii) {
    forEachAsciiYear(text, [&](std::size_t start, std::size_t end) {
      if (!excluded(start, end)) result = reading(start, end);
    });
    return result;
  }
  text::forEachMatch(year, text, [&](text::Match const& m) {
    if (!excluded(m.capturedStart(1), m.capturedEnd(1))) {
      result = reading(m.capturedStart(1), m.capturedEnd(1));
    }
  });
  return result;
}

}  // namespace velnor::convert
