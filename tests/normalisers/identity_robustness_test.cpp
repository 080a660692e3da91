// Every normaliser of languages, episodes and titles on arbitrary input: no
// throw, no crash, results that point into the argument, and the same answers
// on many threads as on one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "convert/episodes.hpp"
#include "convert/languages.hpp"
#include "convert/titles.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// Pieces that steer the patterns into their interesting paths, mixed with
// bytes that are not UTF-8 at all.
std::vector<std::string> const& fragments() {
  // The list is built on the first call and then shared by reference, since randomText asks for it
  // on every pick. The NUL piece is given by length because a plain "\0" literal would become an
  // empty string. The malformed pieces include sequences cut short, a lone continuation byte, an
  // overlong NUL and an encoded surrogate.
  static std::vector<std::string> const pieces = {
      "S01",
      "E02",
      "S01E01-S01E03",
      "x",
      "X",
      "\xC3\x97",
      "of",
      "1999",
      "2021.02.29",
      "850304",
      "1920x1080",
      "-",
      ".",
      "_",
      " ",
      "  ",
      "[",
      "]",
      "(",
      ")",
      "{",
      "}",
      "+",
      "|",
      "/",
      "~",
      "&",
      ";",
      ",",
      "ENG",
      "Eng",
      "Sub",
      "SUBS",
      "2x",
      "SRT",
      "DE",
      "fre",
      "VOSTFR",
      "II",
      "Second",
      "mkv",
      ".mkv",
      "Netflix",
      "64bit",
      "x86_64",
      "deadbeef",
      "\xE5\x9B\xBD",
      "\xE7\xB2\xA4",
      "\xE8\xAF\xAD",
      "\xE7\xAE\x80",
      "\xE7\xB9\x81",
      "\xE5\x8F\x8C",
      "\xE8\x8B\xB1",
      "\xE6\x97\xA5",
      "\xE5\xAD\x97\xE5\xB9\x95",
      "\xD1\x80\xD1\x83\xD1\x81",
      "\xD0\xA0\xD0\xA3\xD0\xA1",
      "\xE3\x83\x8A\xE3\x83\xAB",
      "\xED\x95\x9C",
      "\xD9\xA3",
      "\xEF\xBC\x91",
      "\xE2\x80\x93",
      "\xE3\x80\x80",
      "\xF0\x9F\x98\x80",
      "\xFF",
      "\xC3",
      "\xE2\x82",
      "\xF0\x9F\x98",
      "\x80",
      "\xC0\x80",
      "\xED\xA0\x80",
      std::string(1, '\0'),
      "\t",
      "\n",
  };
  return pieces;
}

// Joins the given number of pieces, not bytes: on average one in ten is a raw byte, one a digit
// and eight come from fragments(). Nothing separates them, so "S01" followed by the digit 7
// becomes "S017". Zero pieces give an empty text.
std::string randomText(std::mt19937& rng, std::size_t pieces) {
  std::uniform_int_distribution<std::size_t> pick(0, fragments().size() - 1);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> kind(0, 9);
  std::string out;
  for (std::size_t i = 0; i < pieces; ++i) {
    int const k = kind(rng);
    if (k == 0) {
      out.push_back(static_cast<char>(byte(rng)));
    } else if (k == 1) {
      out.push_back(static_cast<char>('0' + byte(rng) % 10));
    } else {
      out += fragments()[pick(rng)];
    }
  }
  return out;
}

std::vector<std::string> corpus() {
  // The fixed seed gives both tests the same texts in the same order. All draws share this
  // generator, so an added draw changes every random text after it.
  std::mt19937 rng(20261218);
  std::uniform_int_distribution<std::size_t> length(0, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<std::string> texts = {"", " ", std::string(3, '\0')};
  for (int i = 0; i < 1500; ++i) texts.push_back(randomText(rng, length(rng)));
  for (int i = 0; i < 300; ++i) {
    std::string bytes(length(rng) * 2, '\0');
    for (char& c : bytes) c = static_cast<char>(byte(rng));
    texts.push_back(std::move(bytes));
  }
  // Valid UTF-8 of arbitrary code points, mostly below U+3400 where the scripts
  // of the patterns live.
  std::uniform_int_distribution<std::uint32_t> low(1, 0x33FF);
  std::uniform_int_distribution<std::uint32_t> any(1, 0x10FFFF);
  for (int i = 0; i < 500; ++i) {
    std::string utf8;
    for (std::size_t k = length(rng); k > 0; --k) {
      std::uint32_t cp = (k % 4 == 0) ? any(rng) : low(rng);
      // Surrogates have no valid UTF-8 encoding; U+FFFD in their place keeps these texts well
      // formed.
      if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
      text::appendUtf8(utf8, static_cast<char32_t>(cp));
    }
    texts.push_back(std::move(utf8));
  }
  // Long texts, a valid one and one with malformed bytes.
  texts.push_back(randomText(rng, 20000));
  // The unit is 24 bytes long, so the loop ends after 4167 copies, at 100008 bytes, and never
  // inside a character.
  std::string longValid;
  while (longValid.size() < 100000) longValid += "Show.S01E02.\xE5\x9B\xBD\xE7\xB2\xA4.1999 ";
  texts.push_back(longValid);
  texts.push_back(std::string(70000, '1'));
  texts.push_back(std::string(70000, ' ') + "x");
  return texts;
}

// The end offset is exclusive: "1999" found in "x.1999" has start 2 and end 6. A failed fatal
// check leaves only this helper, and answers goes on with its next reading.
void expectPointsInto(std::string_view text, std::string const& found, std::int32_t start,
                      std::int32_t end) {
  if (found.empty()) {
    EXPECT_EQ(start, -1);
    EXPECT_EQ(end, -1);
    return;
  }
  // These checks must precede substr, which throws when start lies past the end; a negative start
  // would become a huge unsigned one.
  ASSERT_GE(start, 0);
  ASSERT_LE(start, end);
  ASSERT_LE(static_cast<std::size_t>(end), text.size());
  EXPECT_EQ(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)),
            found);
}

// All answers for one text as one string, after checking what must hold for any input.
std::string answers(std::string const& text) {
  // Each value is closed with a bar, so an empty finding still leaves its mark and two runs
  // compare as plain strings. The checks here are non-fatal because a fatal one needs a function
  // returning void.
  std::string out;
  auto add = [&](auto const& value) {
    out += std::to_string(value);
    out.push_back('|');
  };
  auto addText = [&](std::string const& value) {
    out += value;
    out.push_back('|');
  };

  for (std::string const& code : languageCodesOfToken(text)) {
    EXPECT_EQ(code.size(), 3u);
    addText(code);
  }
  add(static_cast<int>(subtitleFormatValue(text)));
  add(statesSubtitlesOnly(text));
  add(statesSeveralSubtitles(text));

  MarkerNumbers const n = markerNumbersIn(text);
  EXPECT_EQ(n.present, n.count > 0);
  add(n.first), add(n.last), add(n.count);
  for (EpisodeMarker const& m : {episodeMarkerIn(text), seasonEpisodeMarkerIn(text)}) {
    EXPECT_EQ(m.present, m.count > 0);
    add(m.season), add(m.first), add(m.last), add(m.count);
  }
  DateReading const date = dateIn(text);
  expectPointsInto(text, date.text, date.start, date.end);
  EXPECT_EQ(date.value.empty(), date.date.empty());
  addText(date.value);
  Reading const year = yearIn(text, -1, -1);
  expectPointsInto(text, year.text, year.start, year.end);
  addText(year.value);

  std::string const title = titleText(text);
  EXPECT_LE(title.size(), 3 * text.size());  // malformed bytes may widen to U+FFFD
  addText(title);
  addText(preferLatinTitle(text));
  std::string const group = groupText(text);
  // A group gets no allowance for widened bytes, unlike the title above. For an empty text both
  // limits are zero, so both results must be empty.
  EXPECT_LE(group.size(), text.size());
  addText(group);
  add(isNeverAGroup(text));
  addText(platformValue(text));
  add(isChecksum(text));
  add(statesSoftwareBitness(text));
  return out;
}

TEST(Robustness, ArbitraryInputNeverThrows) {
  for (std::string const& text : corpus()) {
    EXPECT_NO_THROW(answers(text)) << testing::PrintToString(text.substr(0, 80));
  }
}

TEST(Robustness, ThreadsGiveTheAnswersOfOneThread) {
  std::vector<std::string> texts = corpus();
  // The count relies on corpus() pushing its four long texts last; a long text added there has to
  // change it too.
  texts.resize(texts.size() - 4);  // the long texts are covered above

  // The threads run first, so that (in a fresh test process) they race on the
  // first use of every pattern and table.
  constexpr int kThreads = 8;
  // All slots exist before a thread starts and each thread writes only its own, so the results
  // need no lock.
  std::vector<std::vector<std::string>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::size_t const size = texts.size();
      std::vector<std::string>& mine = got[static_cast<std::size_t>(t)];
      mine.resize(size);
      for (std::size_t i = 0; i < size; ++i) {
        // Thread t starts 97 * t texts further on, thread 7 at index 679, and wraps around. Each
        // thread therefore meets the texts in another order but still fills each index exactly
        // once.
        std::size_t const k = (i + static_cast<std::size_t>(t) * 97) % size;
        mine[k] = answers(texts[k]);
      }
    });
  }
  for (auto& thread : threads) thread.join();

  std::vector<std::string> expected;
  for (std::string const& text : texts) expected.push_back(answers(text));
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(got[static_cast<std::size_t>(t)], expected) << t;
}

}  // namespace
}  // namespace velnor::convert
