/*
 * Runs tables of sample texts through codecValue, hdrValue and bitDepthIn and compares each result
 * with the reading expected for it. The HDR and bit depth readers also report the matched text and
 * its half-open range in the input, with -1 for both ends when nothing matched. The last test
 * compiles a small spelling table and searches it with firstMatch, where the order of the rows
 * outranks position in the text.
 */
#include "convert/video.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velnor::convert {
namespace {

TEST(CodecValue, DigitRulesComeFirst) {
  using enum VideoCodec;
  struct Case {
    std::string_view text;
    VideoCodec expected;
  };
  // Letter case does not matter, and text that names no codec gives None. A bare depth is such
  // text, so "10bit" gives None while "Main10", a profile, gives Hevc.
  Case const cases[] = {
      {"x264", H264},
      {"H.264", H264},
      {"h264", H264},
      {"AVC", H264},
      {"X265", Hevc},
      {"H.265", Hevc},
      {"HEVC", Hevc},
      {"XviD", Xvid},
      {"DivX", Xvid},
      {"mpeg4", Xvid},
      {"MPEG-2", Mpeg2},
      {"x262", Mpeg2},
      {"MPEG", Mpeg2},
      {"VC-1", Vc1},
      {"VP9", Vp9},
      {"VP8", Vp8},
      {"WMV3", Wmv},
      {"H.266", Vvc},
      {"RV40", RealVideo},
      {"AV1", Av1},
      // AV1 beats every other rule; a number beats surrounding letters.
      {"AV1 10bit", Av1},
      {"HEVC x264", Hevc},
      {"AVC.MPEG2", H264},
      // Profile spellings count only at the start.
      {"Hi10P", H264},
      {"Hi444PP", H264},
      {"Main10", Hevc},
      {"x Main10", None},
      {"10bit", None},
      {"", None},
  };
  for (auto const& c : cases) EXPECT_EQ(codecValue(c.text), c.expected) << c.text;
}

TEST(HdrValue, SpellingsThenGluedFallback) {
  using enum HdrFormat;
  struct Case {
    std::string_view text;
    // Sdr is both a reading and the fallback: "SDR" gives the value "SDR" at 0 to 3, while
    // "BT2020" gives the same format with an empty value and -1. The format alone cannot tell a
    // match from none.
    HdrFormat format;
    std::string_view value;
    std::string_view matched;
    int start;
    int end;
  };
  Case const cases[] = {
      {"HDR", Hdr10, "HDR10", "HDR", 0, 3},
      {"HDR10", Hdr10, "HDR10", "HDR10", 0, 5},
      {"HDR10+", Hdr10Plus, "HDR10+", "HDR10+", 0, 6},
      {"HDR10Plus", Hdr10Plus, "HDR10+", "HDR10Plus", 0, 9},
      {"DV", Dv, "DV", "DV", 0, 2},
      {"DoVi", Dv, "DV", "DoVi", 0, 4},
      {"Dolby Vision", Dv, "DV", "Dolby Vision", 0, 12},
      {"x.DV.P8", Dv, "DV", "DV", 2, 4},
      // The DV spelling is tried before HDR wherever it stands.
      {"HDR10.DV", Dv, "DV", "DV", 6, 8},
      {"HLG", Hlg, "HLG", "HLG", 0, 3},
      {"SDR", Sdr, "SDR", "SDR", 0, 3},
      // Word boundaries fail inside glued tokens: the whole text is the evidence.
      {"DVHDR", Dv, "DV", "DVHDR", 0, 5},
      {"UHDR10PLUS", Hdr10Plus, "HDR10+", "UHDR10PLUS", 0, 10},
      {"UHDHDR", Hdr10, "HDR10", "UHDHDR", 0, 6},
      {"BT2020", Sdr, "", "", -1, -1},
      {"D", Sdr, "", "", -1, -1},
      {"", Sdr, "", "", -1, -1},
  };
  for (auto const& c : cases) {
    HdrReading const r = hdrValue(c.text);
    EXPECT_EQ(r.format, c.format) << c.text;
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.text, c.matched) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    EXPECT_EQ(r.end, c.end) << c.text;
  }
  EXPECT_EQ(hdrFormatLabel(Sdr), "SDR");
  EXPECT_EQ(hdrFormatLabel(Dv), "DV");
  // A number cast to the enum can reach the label function, which must answer this one with empty
  // text.
  EXPECT_EQ(hdrFormatLabel(static_cast<HdrFormat>(5)), "");
}

TEST(BitDepthIn, SpellingsThenBareNumber) {
  struct Case {
    std::string_view text;
    std::string_view value;
    std::string_view matched;
    int start;
  };
  Case const cases[] = {
      {"10bit", "10bit", "10bit", 0},
      {"10-bits", "10bit", "10-bits", 0},
      {"8 bit", "8bit", "8 bit", 0},
      {"12bit", "12bit", "12bit", 0},
      {"x265 10", "10bit", "10", 5},
      {"Hi10", "10bit", "Hi10", 0},
      {"Main10", "10bit", "Main10", 0},
      {"YUV420P10", "10bit", "YUV420P10", 0},
      // The 10-bit rows come first wherever they stand.
      {"8bit.10bit", "10bit", "10bit", 5},
      // Bare numbers only when they are the whole text.
      {" 10 ", "10bit", "10", 1},
      {"10", "10bit", "10", 0},
      {"8", "8bit", "8", 0},
      {"16bit", "", "", -1},
      {"10 20", "", "", -1},
      {"", "", "", -1},
  };
  for (auto const& c : cases) {
    Reading const r = bitDepthIn(c.text);
    EXPECT_EQ(r.value, c.value) << c.text;
    EXPECT_EQ(r.text, c.matched) << c.text;
    EXPECT_EQ(r.start, c.start) << c.text;
    // The end follows from the match: "x265 10" starts at 5 and matches two characters, so it ends
    // at 7. Without a match it is -1, not -1 plus a length.
    EXPECT_EQ(r.end, c.start < 0 ? -1 : c.start + static_cast<int>(c.matched.size())) << c.text;
  }
}

TEST(Spellings, FirstMatchingRowInTableOrder) {
  Spelling const rows[] = {{"(b+)", "B"}, {"(a)", "A"}};
  auto const compiled = compile(rows);
  // The "a" stands earlier, at 1, but the b row is first in the table, so "bb" at 3 wins.
  Reading const r = firstMatch("xa bb", compiled);
  EXPECT_EQ(r.value, "B");
  EXPECT_EQ(r.text, "bb");
  EXPECT_EQ(r.start, 3);
  EXPECT_EQ(r.end, 5);
  // Compiled caseless.
  EXPECT_EQ(firstMatch("A", compiled).value, "A");
  EXPECT_FALSE(firstMatch("c", compiled).found());
  EXPECT_EQ(firstMatch("c", compiled).start, -1);

  // The sizes are pinned, so adding or removing a spelling row means changing the number here too.
  EXPECT_EQ(hdrSpellings().size(), 5u);
  EXPECT_EQ(bitDepthSpellings().size(), 8u);
}

}  // namespace
}  // namespace velnor::convert
