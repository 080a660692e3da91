/*
 * Reads the codec of a span by substring tests on an upper-cased copy, and its HDR format and bit
 * depth through ordered pattern lists. The list is compiled on the first call of hdrValue or
 * bitDepthIn and kept; firstMatch then walks it, and readingOf turns the hit into a label with
 * offsets. Both functions add a fallback for spans the patterns miss. An empty value is the sign
 * of no match, so a label must never be empty.
 */
#include "convert/video.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "convert/source.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// Order is precedence: "HDR10 DV" reads as DV. HDR10+ must stay ahead of HDR10, whose pattern also
// matches the first five characters of "HDR10+", since a word boundary lies before the plus.
constexpr std::array<Spelling, 5> kHdrSpellings{{
    {"\\b(DV|DoVi|D\\.V|Dolby[ ._-]?Vision)(?:[ ._-]?P[578])?\\b", "DV"},
    {"\\b(HDR10\\s*(?:\\+|Plus|P\\b))(?!\\d)", "HDR10+"},
    {"(?:^|[ ._\\-/\\[(,+~&;])(HLG)(?:$|[ ._\\-/\\]),+~&;])", "HLG"},
    {"\\b(HDR(?:10)?)\\b", "HDR10"},
    {"\\b(SDR)\\b", "SDR"},
}};

// The 10-bit patterns come first, so "8bit 10bit" gives "10bit". After a codec name only the
// number is captured: "x265-10" reports the text "10".
constexpr std::array<Spelling, 8> kBitDepthSpellings{{
    {"\\b(10[ ._-]?bits?)\\b", "10bit"},
    {"\\b(10b)\\b", "10bit"},
    {"\\b(Hi10P?)\\b", "10bit"},
    {"(?:HEVC|AVC|VP9|AV1|x26[45]|h[ ._-]?26[45])[ ._-]?(10)\\b", "10bit"},
    {"\\b(Ma(?:in)?10P?)\\b", "10bit"},
    {"\\b(YUV\\d{3}P10)\\b", "10bit"},
    {"\\b(8[ ._-]?bits?)\\b", "8bit"},
    {"\\b(12[ ._-]?bits?)\\b", "12bit"},
}};

// Indexed by the numeric value of HdrFormat, so both must keep the same order. hdrValue also
// searches it backwards, from label to format; a label of kHdrSpellings absent here would yield a
// format past Dv.
constexpr std::array<std::string_view, 5> kHdrLabels{"SDR", "HLG", "HDR10", "HDR10+", "DV"};

bool hasAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return contains(text, part); });
}

// Offsets are those of the group, not of the whole match: " HLG " matches with both spaces but
// gives 1 to 4.
Reading readingOf(text::Match const& m, int group, std::string value) {
  Reading reading;
  reading.value = std::move(value);
  reading.text = std::string(m.captured(group));
  reading.start = static_cast<std::int32_t>(m.capturedStart(group));
  reading.end = static_cast<std::int32_t>(m.capturedEnd(group));
  return reading;
}

}  // namespace

std::vector<CompiledSpelling> compile(std::span<Spelling const> spellings) {
  std::vector<CompiledSpelling> compiled;
  compiled.reserve(spellings.size());
  for (Spelling const& s : spellings) {
    compiled.push_back(CompiledSpelling{text::Regex(s.pattern, true), s.label});
  }
  return compiled;
}

// List order beats position in the text: a later pattern is tried only when the earlier ones match
// nowhere.
Reading firstMatch(std::string_view text, std::vector<CompiledSpelling> const& compiled) {
  for (CompiledSpelling const& spelling : compiled) {
    text::Match const m = spelling.regex.match(text, 0);
    if (m.matched) return readingOf(m, 1, spelling.label);
  }
  return Reading{};
}

std::span<Spelling const> hdrSpellings() {
  return kHdrSpellings;
}
std::span<Spelling const> bitDepthSpellings() {
  return kBitDepthSpellings;
}

// Digits decide first, so "x264", "H.264" and "h264" are all H.264 whatever
// letters surround the number, and "AV1" wins over everything.
VideoCodec codecValue(std::string_view text) {
  std::string const upper = text::asciiUpper(text);
  std::string_view const u = upper;
  if (contains(u, "AV1")) return VideoCodec::Av1;
  if (hasAny(u, {"265", "HEVC"})) return VideoCodec::Hevc;
  if (hasAny(u, {"262", "MPG2"})) return VideoCodec::Mpeg2;
  if (hasAny(u, {"264", "AVC"})) return VideoCodec::H264;
  if (hasAny(u, {"XVID", "DIVX"})) return VideoCodec::Xvid;
  if (hasAny(u, {"MPEG2", "MPEG-2"})) return VideoCodec::Mpeg2;
  if (contains(u, "VP9")) return VideoCodec::Vp9;
  if (hasAny(u, {"VC-1", "VC1"})) return VideoCodec::Vc1;
  // Profile names decide only when no codec was named above: "Hi10P" alone is H.264, but "Hi10P
  // HEVC" has already returned Hevc.
  if (u.starts_with("HI10") || u.starts_with("HI444")) return VideoCodec::H264;
  if (u.starts_with("MAIN10") || u.starts_with("MA10")) return VideoCodec::Hevc;
  if (contains(u, "WMV")) return VideoCodec::Wmv;
  if (hasAny(u, {"VVC", "H266", "H.266"})) return VideoCodec::Vvc;
  if (contains(u, "VP8")) return VideoCodec::Vp8;
  if (hasAny(u, {"RV10", "RV20", "RV30", "RV40", "REALVIDEO"})) return VideoCodec::RealVideo;
  // Must precede the plain "MPEG" test, which would take "MPEG4" for Mpeg2. "MPEG-4 AVC" never
  // gets here, as "AVC" returned H264.
  if (hasAny(u, {"MPEG4", "MPEG-4"})) return VideoCodec::Xvid;
  if (contains(u, "MPEG")) return VideoCodec::Mpeg2;
  return VideoCodec::None;
}

std::string_view hdrFormatLabel(HdrFormat format) {
  auto const index = static_cast<std::size_t>(format);
  return index < kHdrLabels.size() ? kHdrLabels[index] : std::string_view{};
}

HdrReading hdrValue(std::string_view text) {
  static std::vector<CompiledSpelling> const spellings = compile(kHdrSpellings);
  Reading const r = firstMatch(text, spellings);
  if (!r.value.empty()) {
    auto const at = std::find(kHdrLabels.begin(), kHdrLabels.end(), r.value);
    auto const format = static_cast<HdrFormat>(at - kHdrLabels.begin());
    return HdrReading{format, r.value, r.text, r.start, r.end};
  }
  // Glued spellings where the word boundaries fail: "DVHDR", "UHDR10PLUS", "UHDHDR".
  std::string const upper = text::asciiUpper(text);
  std::string_view const u = upper;
  if (u.size() < 2) return HdrReading{};
  // The substring tests give no offsets, so the reading covers the entire span.
  auto const whole = [&](HdrFormat format) {
    return HdrReading{format, std::string(hdrFormatLabel(format)), std::string(text), 0,
                      static_cast<std::int32_t>(text.size())};
  };
  // Same precedence as the patterns: "DVHDR10PLUS" is DV, "UHDR10PLUS" HDR10+ and "UHDHDR" HDR10.
  if (contains(u, "DV") && u != "DV" && contains(u, "HDR")) return whole(HdrFormat::Dv);
  if (u.size() >= 6 && hasAny(u, {"HDR10+", "HDR10P"})) return whole(HdrFormat::Hdr10Plus);
  if (u.size() >= 3 && contains(u, "HDR")) return whole(HdrFormat::Hdr10);
  return HdrReading{};
}

Reading bitDepthIn(std::string_view text) {
  static std::vector<CompiledSpelling> const spellings = compile(kBitDepthSpellings);
  // Anchored at both ends, so a bare number counts only when it is the whole span: " 10 " does,
  // "10 11" does not.
  static text::Regex const bareDepth("^\\s*(8|10|12)\\s*$", text::RegexOptions::None);
  // Every spelling holds a "1" or an "8", which match nothing else.
  if (std::none_of(text.begin(), text.end(), [](char c) { return c == '1' || c == '8'; })) {
    return Reading{};
  }
  Reading r = firstMatch(text, spellings);
  if (!r.value.empty()) return r;
  text::Match const m = bareDepth.match(text, 0);
  // " 10 " gives the value "10bit", as the spellings do, with text "10" at 1 to 3.
  if (m.matched) return readingOf(m, 1, std::string(m.captured(1)) + "bit");
  return Reading{};
}

}  // namespace velnor::convert
