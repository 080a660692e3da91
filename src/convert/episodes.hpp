// Readers of season and episode markers, episode numbers, air dates and years.
// All take the text of one labelled stretch, keep no state apart from their
// compiled patterns and never throw. Numbers are read from ASCII digits; a digit
// run that does not parse (non-ASCII digits) or does not fit in an int reads as 0.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "convert/common.hpp"
#include "velnor/release.hpp"

namespace velnor::convert {

struct MarkerNumbers {
  std::int32_t first = 0;
  // Last number of the strictly rising run that starts at `first`; 0 when the
  // run holds one number.
  std::int32_t last = 0;
  // Length of that run: 1 or more when present, else 0.
  std::int32_t count = 0;
  bool present = false;

  friend bool operator==(MarkerNumbers const&, MarkerNumbers const&) = default;
};

struct EpisodeMarker {
  // 0 when the text states no season.
  std::int32_t season = 0;
  // First episode, last episode of a range (0 for a single one), number of episodes.
  std::int32_t first = 0;
  std::int32_t last = 0;
  std::int32_t count = 0;
  bool present = false;

  friend bool operator==(EpisodeMarker const&, EpisodeMarker const&) = default;
};

struct DateReading {
  // All zero when no date was found; a found date has a non-zero year.
  Date date;
  // "YYYY-MM-DD".
  std::string value;
  // The whole matched text and its byte offsets in the argument (-1 when none).
  std::string text;
  std::int32_t start = -1;
  std::int32_t end = -1;
};

// A Chinese or Japanese season word and its number.
struct CjkNumberedWord {
  std::int32_t number = 0;
  // Byte offsets of the whole word in the argument; -1 when none was found.
  std::int32_t start = -1;
  std::int32_t end = -1;
};

// The first season word written the Chinese or Japanese way: "第四季",
// "第2季", "第十期", "二期", "第2期", "第二部", with Chinese numerals from
// 一 to 九十九 (〇, 零 and 两 too) or ASCII or full-width digits.
CjkNumberedWord cjkSeasonIn(std::string_view text);

// The first episode word written the Chinese or Japanese way: "第十二话",
// "第七話", "第四十集", "第5回" (numerals up to 九百九十九).
CjkNumberedWord cjkEpisodeIn(std::string_view text);

// Numbers of an episode or part stretch: a Chinese or Japanese season word
// (cjkSeasonIn), ordinal words ("Second") and Roman
// numerals ("II") when the text holds no digit, else every run of up to four
// digits, summarised as the first number and the rising run that follows it
// ("01-03" is 1 to 3).
MarkerNumbers markerNumbersIn(std::string_view text);

// A marker that reads whole: "1x05", "Episode 3x12", "S02E10", "4x07x08"
// (season 4, episodes 7 to 8), "s02-x05"; else "3 of 10" (episode 3); else the
// numbers of markerNumbersIn with no season.
EpisodeMarker episodeMarkerIn(std::string_view text);

// Reads a season/episode marker from the numbers it writes: the season after
// "S", "T" or a season word, or before the "x" of "2x05"; the episode after it;
// and the episodes the marker chains to it ("S02E05+06", "S01E01-E03",
// "S01E01-S01E03", "S01E02E03" are ranges). What follows a plain separator
// ("S03E04.42") is not part of the marker. A second digit run that ends the
// marker after a space, dot or underscore is the episode ("S04.05", "S21 15",
// "S01_15"), unless it reads as a year. A season alone ("S02") is not present
// but keeps its season.
// A marker without letters reads its digits: one run ends in the two digits of
// the episode ("0304"), two runs are season and episode ("3.04"); fewer than
// three digits fall back to markerNumbersIn with no season.
EpisodeMarker seasonEpisodeMarkerIn(std::string_view text);

// True when the whole text is a season word: "Season 2", "Saison.3",
// "Сезон 2", "2nd Season", "Second Season", "S2", "第三季", "二期".
bool isSeasonWord(std::string_view text);
// True when the whole text is an episode word: "Episode 13", "Ep05", "E204",
// "#01", "Folge 3", "Серия 5", "第01話".
bool isEpisodeWord(std::string_view text);

// True when the text states a season and its episodes in words, the number
// before or after each word ("2 сезон 1-8 серии", "Сезон 2, Серия 5").
bool statesWordedSeasonAndEpisodes(std::string_view text);

// The byte just past what seasonEpisodeMarkerIn read as the marker: the text
// after it ("42" of "S03E04.42") is a token of its own. The text's size when
// the marker has no letters.
std::size_t seasonEpisodeMarkerEnd(std::string_view text);

// The first valid date: "2021.03.04" / "20210304", then day first with the
// year last ("25-06-2023"; month first when that is impossible), then month
// names ("3rd Feb 2022", "March 17, 2020"), then "21.03.04" (years 2006 to
// 2030), then "210304" (80-99 are 19xx). Impossible dates are skipped.
DateReading dateIn(std::string_view text);

// The first year of a "2010-2014" range, else the last year (1890-2099) in the
// text, never one inside a longer number or a frame size such as "1920x1080".
// A year is ignored when its digits start at or after byte excludedFrom and
// end (the offset just past them) at or before excludedTo; a negative
// excludedFrom means no year is ignored.
Reading yearIn(std::string_view text, int excludedFrom, int excludedTo);

}  // namespace velnor::convert
