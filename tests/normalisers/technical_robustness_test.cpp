// Every normaliser must answer any input, valid UTF-8 or not and of any
// length, without throwing or crashing, and give the same answers from many
// threads at once as from one.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <latch>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "convert/audio.hpp"
#include "convert/editions.hpp"
#include "convert/resolution.hpp"
#include "convert/source.hpp"
#include "convert/video.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// All results for one text in one string, so runs can be compared.
std::string describe(std::string_view text) {
  std::string out;
  // The bar closes each part so that neighbouring numbers cannot run together: 1 then 12 gives
  // "1|12|", 11 then 2 gives "11|2|".
  auto const add = [&](std::string_view part) {
    out.append(part);
    out.push_back('|');
  };
  auto const addNumber = [&](long long n) { add(std::to_string(n)); };
  // Offsets go in beside the value, so a run that finds the same value at another place counts as
  // different.
  auto const addReading = [&](Reading const& r) {
    add(r.value);
    add(r.text);
    addNumber(r.start);
    addNumber(r.end);
  };

  addNumber(static_cast<int>(resolutionValue(text)));
  for (StatedSize const& s : statedSizes(text)) {
    addNumber(s.width);
    addNumber(s.height);
    add(s.text);
    addNumber(s.start);
    addNumber(s.end);
  }
  addNumber(static_cast<int>(sourceValue(text)));
  addNumber(sourceTokenIsRemux(text));
  addNumber(sourceTokenIsLightEncode(text));
  addNumber(sourceTokenIsBareUhd(text));
  SourceTokenExtras const extras = sourceTokenExtras(text);
  // Packs three results into one number without overlap: the flags add at most 3, below the step
  // of 4. A tier numbered 5 with only hdr set gives 5 * 4 + 2 = 22.
  addNumber(static_cast<int>(extras.resolution) * 4 + extras.hdr * 2 + extras.dolbyVision);
  add(cleanedSourceToken(text));
  addNumber(isDiscSpelling(text));
  add(containerValue(text));
  addNumber(static_cast<int>(mediumOfContainer(text)));
  addNumber(static_cast<int>(codecValue(text)));
  HdrReading const hdr = hdrValue(text);
  addNumber(static_cast<int>(hdr.format));
  add(hdr.value);
  add(hdr.text);
  addNumber(hdr.start);
  addNumber(hdr.end);
  addReading(bitDepthIn(text));
  add(audioCodecValue(text));
  add(audioProfileValue(text));
  add(audioChannelsValue(text));
  addNumber(statesAudioSampleDepth(text));
  addNumber(static_cast<int>(editionIn(text)));
  addNumber(static_cast<int>(editionOfLabel(text)));
  for (EditionKind k : editionsIn(text)) addNumber(static_cast<int>(k));
  return out;
}

// Pieces that reach deep into the rules, mixed with random characters.
constexpr std::array<std::string_view, 40> kPieces{"1080p",
                                                   "1O8Op",
                                                   "1920x1080",
                                                   "4K",
                                                   "4\xD0\xBA",
                                                   "UHD",
                                                   "Ultra HD",
                                                   "8K",
                                                   "2160",
                                                   "x",
                                                   "WEB-DL",
                                                   "BluRay",
                                                   "REMUX",
                                                   "AMZN",
                                                   "Rip",
                                                   "HDTV",
                                                   "DVD",
                                                   "SCR",
                                                   "x265",
                                                   "HEVC",
                                                   "HDR10+",
                                                   "DV",
                                                   "Dolby Vision",
                                                   "10bit",
                                                   "Hi10P",
                                                   "DDP5.1",
                                                   "ATMOS",
                                                   "DTS-HD",
                                                   "MA",
                                                   "7.1",
                                                   "ch",
                                                   "24bit",
                                                   "96kHz",
                                                   "Director's Cut",
                                                   "Extended",
                                                   "IMAX",
                                                   "\xE7\x84\xA1\xE4\xBF\xAE\xE6\xAD\xA3",
                                                   "Alternate",
                                                   ".mkv",
                                                   "2in1"};
constexpr std::string_view kSeparators = " ._-[]()+~&;/,\t\n";

// The count is of pieces, not bytes, and each piece is appended whole, so the result stays valid
// UTF-8. The generator is passed by reference and moves on with each draw; an added draw changes
// the inputs made after it.
std::string randomValidUtf8(std::mt19937& rng, std::size_t pieces) {
  std::string s;
  for (std::size_t i = 0; i < pieces; ++i) {
    switch (rng() % 4) {
      case 0:
        s.append(kPieces[rng() % kPieces.size()]);
        break;
      case 1:
        s.push_back(kSeparators[rng() % kSeparators.size()]);
        break;
      case 2:
        s.push_back(static_cast<char>('0' + rng() % 10));
        break;
      default: {
        // Any scalar value: ASCII, Latin, Cyrillic, CJK, astral planes.
        static constexpr std::array<std::pair<char32_t, char32_t>, 5> kRanges{
            {{0x20, 0x7E}, {0xA0, 0x24F}, {0x400, 0x4FF}, {0x3000, 0x9FFF}, {0x10000, 0x10FFFF}}};
        auto const [lo, hi] = kRanges[rng() % kRanges.size()];
        // The + 1 makes the upper end reachable: 0x20 to 0x7E spans 95 values, so the remainder
        // runs from 0 to 94. No range touches the surrogates D800 to DFFF, which have no valid
        // UTF-8 form.
        char32_t const cp = lo + static_cast<char32_t>(rng() % (hi - lo + 1));
        text::appendUtf8(s, cp);
      }
    }
  }
  return s;
}

std::string randomBytes(std::mt19937& rng, std::size_t size) {
  std::string s(size, '\0');
  // All 256 byte values can come up, null and stray continuation bytes included.
  for (char& c : s) c = static_cast<char>(rng() & 0xFF);
  return s;
}

std::string repeated(std::string_view piece, std::size_t times) {
  std::string s;
  s.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) s.append(piece);
  return s;
}

std::vector<std::string> inputs() {
  // The fixed seed makes each call return the same list; the draws use plain remainders, not
  // library distributions, whose results may differ between standard libraries.
  std::mt19937 rng(20261218);
  // Made by hand: a null byte, given by count because a plain literal would end there, lead bytes
  // whose sequence is cut short, and 0xFF, which no UTF-8 text contains. "1O\xFF" is split from
  // "8Op" since 8 is a hex digit and would be read into the escape.
  std::vector<std::string> texts{"",
                                 " ",
                                 std::string(1, '\0'),
                                 "\xFF",
                                 "\xC3",
                                 "\xE2\x82",
                                 "\xF0\x9F\x98",
                                 "1O\xFF"
                                 "8Op",
                                 "ATMOS\xFF"};
  for (int i = 0; i < 300; ++i) texts.push_back(randomValidUtf8(rng, 1 + rng() % 12));
  // Sizes run from 0 to 39, so empty texts can recur here, while the loop above appends at least
  // one piece.
  for (int i = 0; i < 300; ++i) texts.push_back(randomBytes(rng, rng() % 40));
  // Long texts: random, and runs that each pattern family has to walk, about
  // as long as the longest name the library accepts.
  texts.push_back(randomValidUtf8(rng, 4000));
  for (std::string_view piece : {"1O", "O", "9", "1920x", "4K.", "ATMOS", "AT", "x2", "ch ", "DD",
                                 "10", "Directors ", "\t", "\xE6\x97\xA0"}) {
    // The repeat count is set by bytes and rounds down: "1920x" is repeated 3276 times, for 16380
    // bytes.
    texts.push_back(repeated(piece, 16384 / piece.size()));
  }
  // A digit run this long fits no integer type, so a reader that converts it must cope with
  // overflow.
  texts.push_back("DDP" + repeated("5", 16384));
  return texts;
}

// Far longer texts that nothing matches, or that are not UTF-8 at all.
std::vector<std::string> hugeInputs() {
  std::mt19937 rng(7);
  return {repeated("\xC3\xA9", 500000), randomBytes(rng, 1000000), repeated("a.", 500000) + "DTS"};
}

TEST(Normalisers, NeverThrowOnAnyInput) {
  for (std::string const& text : inputs()) {
    EXPECT_NO_THROW(describe(text)) << "input of " << text.size() << " bytes";
  }
  for (std::string const& text : hugeInputs()) {
    EXPECT_NO_THROW(describe(text)) << "input of " << text.size() << " bytes";
  }
  // Not throwing is not enough at this length: the height sits in the last of 1000006 bytes and
  // must still be found.
  std::string const longName = std::string(1000000, 'a') + " 1080p";
  EXPECT_EQ(resolutionValue(longName), ResolutionTier::P1080);
}

TEST(Normalisers, SameAnswersFromManyThreads) {
  std::vector<std::string> const texts = inputs();
  // The threads start together, so in a fresh process they also race to
  // compile the patterns on first use.
  constexpr int kThreads = 8;
  // All lists exist before the threads start. Each thread appends only to its own and the outer
  // vector never changes size, so no lock is needed.
  std::vector<std::vector<std::string>> results(kThreads);
  // The count must equal the number of threads started; with fewer arrivals, those waiting would
  // block for ever.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and has to outlive the threads, which the joins below ensure.
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      // Each thread walks the inputs from a different place.
      for (std::size_t i = 0; i < texts.size(); ++i) {
        // Thread 2 starts at input 74 and wraps round at the end, so each thread still covers each
        // input once.
        std::size_t const k = (i + static_cast<std::size_t>(t) * 37) % texts.size();
        results[static_cast<std::size_t>(t)].push_back(describe(texts[k]));
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The lists are read only after the joins, when they are complete.
  for (int t = 0; t < kThreads; ++t) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Has to repeat the formula used in the threads, as result i belongs to input k, not to
      // input i. The expected value is then computed afresh on this one thread.
      std::size_t const k = (i + static_cast<std::size_t>(t) * 37) % texts.size();
      ASSERT_EQ(results[static_cast<std::size_t>(t)][i], describe(texts[k]))
          << "thread " << t << ", input " << k;
    }
  }
}

}  // namespace
}  // namespace velnor::convert
