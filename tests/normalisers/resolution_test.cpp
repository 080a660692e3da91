#include "convert/resolution.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "text/regex.hpp"

namespace velnor::convert {
namespace {

struct Case {
  std::string_view text;
  ResolutionTier expected;
};

TEST(ResolutionValue, ReadsEveryKindOfSizeStatement) {
  using enum ResolutionTier;
  Case const cases[] = {
      // Scan heights, caseless, with an optional frame rate glued on.
      {"1080p", P1080},
      {"1080i", P1080},
      {"720P", P720},
      {"2160p60", P2160},
      // Snapping: 576 is nearer 480; 600 lies halfway and takes the lower tier.
      {"576p", P480},
      {"600p", P480},
      {"900p", P720},
      {"1800p", P1440},
      // Frame sizes are judged by the larger of the height and the 16:9 height.
      {"1920x1080", P1080},
      {"1920 X 1080", P1080},
      {"1920*1080", P1080},
      {"3840x2160", P2160},
      {"1280x720", P720},
      {"640x360", P480},
      {"1920x800", P1080},
      {"1440x1080", P1080},
      {"7680x4320", P4320},
      {"160x120", None},
      // Words, with Cyrillic Ka for "4K".
      {"4K", P2160},
      {"4\xD0\xBA", P2160},
      {"4\xD0\x9A", P2160},
      // The Kelvin sign is a caseless K.
      {"4\xE2\x84\xAA", P2160},
      {"5\xE2\x84\xAA", P2160},
      {"UHD", P2160},
      {"Ultra-HD", P2160},
      {"8K", P4320},
      {"FHD", P1080},
      {"Full HD", P1080},
      {"FullHD", P1080},
      {"SD", P480},
      {"HD", None},
      // K widths: 2K is 1152 high, 5K 2880.
      {"2K", P1080},
      {"5K", P2160},
      {"9K", P4320},
      // Large numbers are widths, except 4320, the line count of 8K.
      {"4320p", P4320},
      {"4320", P4320},
      {"3840", P2160},
      {"4096", P2160},
      {"7680", P4320},
      {"2560p", P1440},
      // Bare numbers count only when they are common frame dimensions.
      {"1080", P1080},
      {"1000", None},
      {"10800", None},
      {"x264", None},
      {"", None},
      {"   ", None},
      // Letter O read as zero after a digit (or another O) before a digit, p or i;
      // the lookahead class is not caseless.
      {"1O8Op", P1080},
      {"72Op", P720},
      {"72OP", None},
      {"1o8oi", P1080},
      // A number beats the UHD word; otherwise the highest tier wins.
      {"UHD 1080p", P1080},
      {"Ultra HD 720p", P720},
      {"4K 1080p", P2160},
      {"720p.1080p", P1080},
      {"UHD", P2160},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(resolutionValue(c.text), c.expected) << '"' << c.text << '"';
  }
}

TEST(StatedSizes, DoesNotCountABareNumberTwice) {
  auto const sizes = statedSizes("1920x1080 1080p 1080");
  ASSERT_EQ(sizes.size(), 3u);
  EXPECT_EQ(sizes[0].width, 1920);
  EXPECT_EQ(sizes[0].height, 1080);
  EXPECT_EQ(sizes[0].text, "1920x1080");
  EXPECT_EQ(sizes[1].text, "1080p");
  // Only the lone third "1080" is a bare number.
  EXPECT_EQ(sizes[2].start, 16);
  EXPECT_EQ(sizes[2].end, 20);
  EXPECT_TRUE(sizes[2].numeric);
}

TEST(StatedSizes, WordsKeepTheirDelimitersAndFlags) {
  auto const sizes = statedSizes("Movie.UHD.x265");
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].text, ".UHD.");
  EXPECT_EQ(sizes[0].start, 5);
  EXPECT_EQ(sizes[0].end, 10);
  EXPECT_TRUE(sizes[0].uhdWord);
  EXPECT_FALSE(sizes[0].numeric);
  // The corrected text keeps the original offsets.
  auto const corrected = statedSizes("a 1O8Op");
  ASSERT_EQ(corrected.size(), 1u);
  EXPECT_EQ(corrected[0].text, "1080p");
  EXPECT_EQ(corrected[0].start, 2);
}

// The scan heights and bare numbers of an ASCII text are read without the
// matcher; they must be exactly the matches of the patterns they stand for.
// The texts hold no x, *, K or D, so only those two kinds of statement occur.
TEST(StatedSizes, AsciiDigitScansAgreeWithThePatterns) {
  text::Regex const scanHeight(R"((?<!\d)(\d{3,4})[pi](?:\d{2,3})?\b)", true);
  text::Regex const bareNumber(R"((?<!\d)(\d{3,4})(?!\d))", false);
  auto const expected = [&](std::string const& s) {
    std::vector<std::pair<std::size_t, std::size_t>> found;
    text::forEachMatch(scanHeight, s, [&](text::Match const& m) {
      if (std::stoi(std::string(m.captured(1))) != 0) found.push_back(m.offsets[0]);
    });
    std::size_t const heights = found.size();
    text::forEachMatch(bareNumber, s, [&](text::Match const& m) {
      int const v = std::stoi(std::string(m.captured(1)));
      static constexpr int kKnown[] = {240, 288,  360,  400,  432,  480,  540,  576,  720,
                                       900, 1080, 1440, 2160, 2560, 3840, 4096, 4320, 7680};
      if (std::find(std::begin(kKnown), std::end(kKnown), v) == std::end(kKnown)) return;
      auto const [start, end] = m.offsets[0];
      for (std::size_t k = 0; k < heights; ++k) {
        if (found[k].first <= start && end <= found[k].second) return;
      }
      found.emplace_back(start, end);
    });
    return found;
  };
  // Digit runs of every length around the ones that count, the scan letters
  // in both cases, word and non-word neighbours.
  std::string_view const pieces[] = {"1080", "720", "2160", "480", "10800", "72", "0",
                                     "1",    "p",   "P",    "i",   "I",     "_",  "a",
                                     " ",    ".",   "-",    "60",  "108",   "24"};
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> length(1, 7);
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    for (int n = length(random); n > 0; --n) s += pieces[piece(random)];
    std::vector<std::pair<std::size_t, std::size_t>> got;
    for (StatedSize const& size : statedSizes(s)) {
      EXPECT_TRUE(size.numeric) << s;
      got.emplace_back(size.start, size.end);
    }
    ASSERT_EQ(got, expected(s)) << '"' << s << '"';
  }
}

// A span of three or four digits and "p" or "i" is read directly; with a
// space before it the same span takes the general path, which must agree.
TEST(ResolutionValue, PlainScanHeightsAgreeWithTheGeneralReading) {
  for (int digits : {3, 4}) {
    for (int v = 0; v < (digits == 3 ? 1000 : 10000); ++v) {
      std::string number = std::to_string(v);
      number.insert(0, static_cast<std::size_t>(digits) - number.size(), '0');
      for (char letter : {'p', 'P', 'i', 'I'}) {
        std::string const span = number + letter;
        ASSERT_EQ(resolutionValue(span), resolutionValue(" " + span)) << span;
      }
    }
  }
}

}  // namespace
}  // namespace velnor::convert
