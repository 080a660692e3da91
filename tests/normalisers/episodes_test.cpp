#include "convert/episodes.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "text/regex.hpp"

namespace velnor::convert {
namespace {

struct NumbersCase {
  std::string text;
  MarkerNumbers expected;
};

TEST(CjkSeason, SeasonWordsWithChineseNumeralsAndDigits) {
  struct Case {
    std::string text;
    int number;  // 0: none
    int start;
  };
  Case const cases[] = {
      {"\u7B2C\u56DB\u5B63", 4, 0},
      {"\u661F\u4E4B\u6E2F \u7B2C2\u5B63", 2, 10},
      {"\u7B2C\u4E09\u5B63", 3, 0},
      {"\u7B2C\u5341\u5B63", 10, 0},
      {"\u7B2C\u5341\u4E8C\u671F", 12, 0},
      {"\u7B2C\u4E8C\u5341\u4E09\u5B63", 23, 0},
      {"\u7B2C\u4E5D\u5341\u4E5D\u5B63", 99, 0},
      {"\u4E8C\u671F", 2, 0},
      {"\u7B2C2\u671F", 2, 0},
      {"\u7B2C\u4E8C\u90E8", 2, 0},
      {"\u7B2C\uFF12\u5B63", 2, 0},  // full-width digit
      {"\u7B2C\u3007\u5B63", 0, -1},
      {"\u7B2C05\u8BDD", 0, -1},  // an episode word is no season
      {"\u661F\u4E4B\u6E2F", 0, -1},
  };
  for (auto const& c : cases) {
    CjkNumberedWord const w = cjkSeasonIn(c.text);
    EXPECT_EQ(w.number, c.number) << c.text;
    EXPECT_EQ(w.start, c.start) << c.text;
  }
  EXPECT_EQ(markerNumbersIn("\u7B2C\u56DB\u5B63"), (MarkerNumbers{4, 0, 1, true}));

  std::pair<std::string, int> const episodes[] = {
      {"\u7B2C\u5341\u4E8C\u8BDD", 12},        {"\u7B2C\u4E03\u8A71", 7},
      {"\u7B2C\u56DB\u5341\u96C6", 40},        {"\u7B2C\u4E8C\u5341\u4E94\u8BDD", 25},
      {"\u7B2C\u4E00\u767E\u4E8C\u8BDD", 102}, {"\u7B2C05\u56DE", 5},
  };
  for (auto const& [text, n] : episodes) {
    EXPECT_EQ(cjkEpisodeIn(text).number, n) << text;
    EXPECT_EQ(markerNumbersIn(text), (MarkerNumbers{n, 0, 1, true})) << text;
  }
  EXPECT_EQ(cjkEpisodeIn("\u7B2C\u56DB\u5B63").start, -1);
}

TEST(MarkerNumbers, WordsNumeralsAndRisingRuns) {
  MarkerNumbers const none{};
  NumbersCase const cases[] = {
      {"E05", {5, 0, 1, true}},
      {"01-03", {1, 3, 2, true}},
      {"3-2", {3, 0, 1, true}},
      {"1 2 2 5", {1, 2, 2, true}},
      {"1-2-3-4", {1, 4, 4, true}},
      {"12345", {1234, 0, 1, true}},  // runs are at most four digits
      {"123456789", {1234, 5678, 2, true}},
      {"v1a22", {1, 22, 2, true}},
      {"Part Two", none},               // only ordinal words are known
      {"Season Two", {2, 0, 1, true}},  // and cardinals after a season word
      {"Season.Ten", {10, 0, 1, true}},
      {"Second Part", {2, 0, 1, true}},
      {"third and first", {1, 0, 1, true}},  // table order, not text order
      {"Part II", {2, 0, 1, true}},
      {"VI", {6, 0, 1, true}},
      {"viii", {8, 0, 1, true}},
      {"Part XI", none},               // a leading X is matched but not listed
      {"ZVI", none},                   // a numeral must follow the start or a non-letter
      {"Part 2 II", {2, 0, 1, true}},  // any digit skips words and numerals
      {"", none},
      {"\xD9\xA3", {0, 0, 1, true}},  // an Arabic-Indic digit is matched but reads as 0
  };
  for (auto const& c : cases) {
    EXPECT_EQ(markerNumbersIn(c.text), c.expected) << c.text;
  }
}

struct MarkerCase {
  std::string text;
  EpisodeMarker expected;
};

TEST(EpisodeMarker, CrossSeasonEpisodeOfAndFallback) {
  MarkerCase const cases[] = {
      {"1x05", {1, 5, 0, 1, true}},
      {"Episode 3x12", {3, 12, 0, 1, true}},
      {"ep.2\xC3\x97"
       "07",
       {2, 7, 0, 1, true}},  // multiplication sign
      {"S02E10", {2, 10, 0, 1, true}},
      {"t1e4", {1, 4, 0, 1, true}},
      {"S01xE02", {1, 2, 0, 1, true}},
      {"3 of 10", {0, 3, 0, 1, true}},
      {"E07", {0, 7, 0, 1, true}},
      {"E01-E03", {0, 1, 3, 2, true}},
      {"nothing", {}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(episodeMarkerIn(c.text), c.expected) << c.text;
  }
}

// Each number is a digit run the marker writes; digits a separator, letter or
// bracket divides are never joined, and a number after a plain separator is
// not part of the marker.
TEST(SeasonEpisodeMarker, NumbersAreTheRunsTheMarkerWrites) {
  struct Case {
    std::string text;
    EpisodeMarker expected;
    std::size_t end;
  };
  Case const cases[] = {
      {"S03E04.42", {3, 4, 0, 1, true}, 6},
      {"S02E05+06", {2, 5, 6, 2, true}, 9},
      {"S01E01-E03", {1, 1, 3, 3, true}, 10},
      {"S01E01-03", {1, 1, 3, 3, true}, 9},
      {"S01E05-S02E01", {1, 5, 0, 1, true}, 6},  // another season ends the marker
      {"S01E05v2", {1, 5, 0, 1, true}, 6},
      {"s02-x05", {2, 5, 0, 1, true}, 7},
      {"S02 E05", {2, 5, 0, 1, true}, 7},
      {"Season 2 Episode 5", {2, 5, 0, 1, true}, 18},
      {"S02", {2, 0, 0, 0, false}, 3},  // a season alone: no episode
      {"Staffel 2 Folge 5", {2, 5, 0, 1, true}, 17},
      {"Temporada 1 Capitulo 12", {1, 12, 0, 1, true}, 23},
      {"Stagione 3 Episodio 4", {3, 4, 0, 1, true}, 21},
      {"Seizoen 2 Aflevering 7", {2, 7, 0, 1, true}, 22},
      {"\u0421\u0435\u0437\u043E\u043D 2 \u0421\u0435\u0440\u0438\u044F 5", {2, 5, 0, 1, true}, 25},
      {"4x07x08", {4, 7, 8, 2, true}, 7},
      {"0304", {3, 4, 0, 1, true}, 4},  // no letters: the last two digits
      {"3.04", {3, 4, 0, 1, true}, 4},
      // A second digit run ending the marker is the episode; a dash, a year
      // or a unit after it keeps the season alone.
      {"S04.05", {4, 5, 0, 1, true}, 6},
      {"S21 15", {21, 15, 0, 1, true}, 6},
      {"S01_15", {1, 15, 0, 1, true}, 6},
      {"S02.09v2", {2, 9, 0, 1, true}, 6},
      {"Season 3 07", {3, 7, 0, 1, true}, 11},
      {"S01-03", {1, 0, 0, 0, false}, 3},
      {"S02.2019", {2, 0, 0, 0, false}, 3},
      {"S01.720p", {1, 0, 0, 0, false}, 3},
      {"S03.42.Reasons", {3, 0, 0, 0, false}, 3},
      // A year season with a long episode, a dotted episode letter.
      {"S2019E112", {2019, 112, 0, 1, true}, 9},
      {"S2021E103", {2021, 103, 0, 1, true}, 9},
      {"S2016E07", {2016, 7, 0, 1, true}, 8},
      {"S9.E8", {9, 8, 0, 1, true}, 5},
      {"S5.E2", {5, 2, 0, 1, true}, 5},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(seasonEpisodeMarkerIn(c.text), c.expected) << c.text;
    EXPECT_EQ(seasonEpisodeMarkerEnd(c.text), c.end) << c.text;
  }
}

TEST(EpisodeMarker, CrossChainsAreOneSeasonAndARange) {
  MarkerCase const cases[] = {
      {"4x07x08", {4, 7, 8, 2, true}},      {"6x10x11x12", {6, 10, 12, 3, true}},
      {"s02-x05", {2, 5, 0, 1, true}},      {"1x05-1x06", {1, 5, 6, 2, true}},
      {"1920x1080", {0, 1920, 0, 1, true}},  // a frame size is no season
      {"2012x04", {2012, 4, 0, 1, true}},    // a year as the season
      {"2048x858", {0, 2048, 0, 1, true}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(episodeMarkerIn(c.text), c.expected) << c.text;
  }
}

// Cyrillic tracker names write the season and its episodes in words, the
// number before or after each word, with commas, colons and a total.
TEST(SeasonEpisodeMarker, SeasonAndEpisodesInWords) {
  MarkerCase const cases[] = {
      // "2 сезон 1-8 серии", "2 сезон: 1-8 серии из 16"
      {"2 \u0441\u0435\u0437\u043E\u043D 1-8 \u0441\u0435\u0440\u0438\u0438", {2, 1, 8, 8, true}},
      {"2 \u0441\u0435\u0437\u043E\u043D: 1-8 \u0441\u0435\u0440\u0438\u0438 \u0438\u0437 16",
       {2, 1, 8, 8, true}},
      // "Сезон 2, Серия 5", "Сезон: 2, Серии: 1-8", "1 сезон 3 серия"
      {"\u0421\u0435\u0437\u043E\u043D 2, \u0421\u0435\u0440\u0438\u044F 5", {2, 5, 0, 1, true}},
      {"\u0421\u0435\u0437\u043E\u043D: 2, \u0421\u0435\u0440\u0438\u0438: 1-8",
       {2, 1, 8, 8, true}},
      {"1 \u0441\u0435\u0437\u043E\u043D 3 \u0441\u0435\u0440\u0438\u044F", {1, 3, 0, 1, true}},
      // Upper case; "СЕЗОН 3 СЕРИИ 1-10 ИЗ 12"
      {"\u0421\u0415\u0417\u041E\u041D 3 \u0421\u0415\u0420\u0418\u0418 1-10 \u0418\u0417 12",
       {3, 1, 10, 10, true}},
      // A season word alone states no episode ("Сезон 2").
      {"\u0421\u0435\u0437\u043E\u043D 2", {2, 0, 0, 0, false}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(seasonEpisodeMarkerIn(c.text), c.expected) << c.text;
  }
  EXPECT_TRUE(statesWordedSeasonAndEpisodes(
      "2 \u0441\u0435\u0437\u043E\u043D 1-8 \u0441\u0435\u0440\u0438\u0438"));
  EXPECT_FALSE(statesWordedSeasonAndEpisodes("Season 1-5"));
}

TEST(SeasonEpisodeMarker, DigitsDecideSeasonAndEpisode) {
  MarkerCase const cases[] = {
      {"S01E02", {1, 2, 0, 1, true}},
      {"S1E2", {1, 2, 0, 1, true}},
      {"S01E01-S01E03", {1, 1, 3, 3, true}},
      {"S01E03-S01E01", {1, 3, 0, 1, true}},
      {"S01E02E03", {1, 2, 3, 2, true}},  // a chained episode, not season 102
      {"S2024E100", {2024, 100, 0, 1, true}},
      {"S1E02", {1, 2, 0, 1, true}},
      {"S99999999999E01", {0, 1, 0, 1, true}},  // a season too long for an int reads as 0
      {"", {}},
      {"Special", {}},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(seasonEpisodeMarkerIn(c.text), c.expected) << c.text;
  }
}

struct DateCase {
  std::string text;
  std::string value;  // empty: no date
  int start = -1;
  int end = -1;
};

TEST(DateIn, DayFirstAndMonthNames) {
  DateCase const cases[] = {
      {"25-06-2023", "2023-06-25", 0, 10},
      {"15.09.1995", "1995-09-15", 0, 10},
      {"15_09_1995", "1995-09-15", 0, 10},
      {"06.25.2023", "2023-06-25", 0, 10},  // month first when day first is impossible
      {"31.02.2023", ""},
      {"3rd Feb 2022", "2022-02-03", 0, 12},
      {"17 March 2010", "2010-03-17", 0, 13},
      {"1st.Sep.2017", "2017-09-01", 0, 12},
      {"Feb 3 2022", "2022-02-03", 0, 10},
      {"March 17, 2020", "2020-03-17", 0, 14},
      {"25.September.2006", "2006-09-25", 0, 17},
      {"Mayday 2020", ""},
      // The year first, or two year digits after the month name.
      {"4th Sept 2019", "2019-09-04", 0, 13},
      {"2019 Sept 4", "2019-09-04", 0, 11},
      {"Show.2016.March.13.720p", "2016-03-13", 5, 18},
      {"21-Mar-18", "2018-03-21", 0, 9},
      {"3-Mar-18", "2018-03-03", 0, 8},  // the fewest digits a date is written with
      {"1.2.2023", "2023-02-01", 0, 8},
      {"Show 22-NOV-16 DSR", "2016-11-22", 5, 14},
      {"2019 Sept 31", ""},
      {"2019.Dec.1080p", ""},
      {"Title 12 Mar 180p", ""},
  };
  for (auto const& c : cases) {
    DateReading const r = dateIn(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
  }
}

TEST(DateIn, PassesAndValidation) {
  DateCase const cases[] = {
      {"2021.03.04", "2021-03-04", 0, 10},
      {"2021-03-04", "2021-03-04", 0, 10},
      {"Show 20210304 x", "2021-03-04", 5, 13},
      {"21.03.04", "2021-03-04", 0, 8},
      {"210304", "2021-03-04", 0, 6},
      {"850304", "1985-03-04", 0, 6},
      {"991231", "1999-12-31", 0, 6},
      {"1999.12.31", "1999-12-31", 0, 10},
      {"2000 02 29", "2000-02-29", 0, 10},
      {"1900.02.29", ""},
      {"2021.02.29", ""},
      {"05.06.07", ""},  // short years start at 06; the packed pass needs six digits in a row
      {"2021.13.01 2020.01.02", "2020-01-02", 11, 21},
      {"2021.02.29 then 2024.02.29", "2024-02-29", 16, 26},
      {"12021.03.04", ""},  // part of a longer number
      {"\xD9\xA1\xD9\xA2\xD9\xA3\xD9\xA4\xD9\xA5\xD9\xA6 210304", "2021-03-04", 13, 19},
      {"", ""},
  };
  for (auto const& c : cases) {
    DateReading const r = dateIn(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    if (c.value.empty()) {
      EXPECT_TRUE(r.date.empty()) << c.text;
      EXPECT_EQ(r.start, -1);
      EXPECT_EQ(r.end, -1);
      EXPECT_TRUE(r.text.empty());
    } else {
      EXPECT_EQ(r.start, c.start) << c.text;
      EXPECT_EQ(r.end, c.end) << c.text;
      EXPECT_EQ(r.text, c.text.substr(static_cast<std::size_t>(c.start),
                                      static_cast<std::size_t>(c.end - c.start)));
    }
  }
  DateReading const r = dateIn("Show.2021.03.04.720p");
  EXPECT_EQ(r.date, (Date{2021, 3, 4}));
}

struct YearCase {
  std::string text;
  std::string year;
  int start = -1;
  int excludedFrom = -1;
  int excludedTo = -1;
};

TEST(YearIn, RangesLastYearAndExclusions) {
  YearCase const cases[] = {
      {"Movie 1999", "1999", 6},
      {"Show 2010-2014", "2010", 5},
      {"Show 2010 to 2014", "2010", 5},
      {"Show 2010\xE2\x80\x93"
       "2014",
       "2010", 5},  // en dash
      {"1999 Remake 2021", "2021", 12},
      {"1920x1080", ""},
      {"Film 1999 x 720", ""},  // a frame size, not a year
      {"21990", ""},
      {"x1999", ""},
      {"1889 1890", "1890", 5},
      {"2100", ""},
      // The range holds a year when it starts at or after excludedFrom and its
      // end offset is at most excludedTo.
      {"1999 Remake 2021", "1999", 0, 12, 16},
      {"1999 Remake 2021", "2021", 12, 12, 15},
      {"Show 2010-2014 2020", "2020", 15, 5, 9},
      {"", ""},
  };
  for (auto const& c : cases) {
    Reading const r = yearIn(c.text, c.excludedFrom, c.excludedTo);
    EXPECT_EQ(r.value, c.year) << c.text;
    EXPECT_EQ(r.text, c.year) << c.text;
    EXPECT_EQ(r.start, c.year.empty() ? -1 : c.start) << c.text;
    EXPECT_EQ(r.end, c.year.empty() ? -1 : c.start + 4) << c.text;
  }
}

// Years of ASCII text are found without the matcher; the readings must be
// those of the patterns, exclusions and ranges included.
TEST(YearIn, AsciiScanAgreesWithThePatterns) {
  text::Regex const range(
      "(?<![\\dxX])((?:189|19\\d|20\\d)\\d)[ ._]*(?:-|\\x{2013}|\\x{2014}|/|~|to|thru|through|bis|"
      "und|and|e|y|a)[ ._]*(?:189|19\\d|20\\d)\\d(?!\\d)",
      true);
  text::Regex const year(R"((?<![\dxX])((?:189|19\d|20\d)\d)(?![\d]|\s*[xX]\s*\d{3,4}))", false);
  auto const expected = [&](std::string const& s, int from, int to) {
    auto const excluded = [&](text::Match const& m) {
      return from >= 0 && from <= static_cast<int>(m.capturedStart(1)) &&
             static_cast<int>(m.capturedEnd(1)) <= to;
    };
    text::Match const first = range.match(s, 0);
    if (first.matched && !excluded(first))
      return std::string(first.captured(1)) + "@" + std::to_string(first.capturedStart(1));
    std::string found;
    text::forEachMatch(year, s, [&](text::Match const& m) {
      if (!excluded(m))
        found = std::string(m.captured(1)) + "@" + std::to_string(m.capturedStart(1));
    });
    return found;
  };
  std::string_view const pieces[] = {"1999", "2020", "1890", "1889", "20201", "189", "x",
                                     "X",    " ",    "\t",   "1080", "720",   "-",   "to",
                                     "a",    "0",    "19",   "20",   "."};
  std::mt19937 random(3);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int n = static_cast<int>(random() % 6) + 1; n > 0; --n)
      s += pieces[random() % std::size(pieces)];
    int const from = static_cast<int>(random() % 4 == 0 ? random() % (s.size() + 1) : -1);
    int const to = from < 0 ? -1 : from + static_cast<int>(random() % 6);
    Reading const r = yearIn(s, from, to);
    std::string const got = r.value.empty() ? "" : r.value + "@" + std::to_string(r.start);
    ASSERT_EQ(got, expected(s, from, to)) << '"' << s << "\" " << from << ' ' << to;
  }
}

}  // namespace
}  // namespace velnor::convert
