// Reading video spans: codec ("x264", "HEVC"), HDR format ("HDR10+", "DoVi")
// and bit depth ("10bit", "Hi10P", "Main10"); and the ordered spelling lists
// that several normalisers share. Every function is pure and never throws.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "convert/common.hpp"
#include "text/regex.hpp"
#include "velnor/release.hpp"

namespace velnor::convert {

enum class HdrFormat : std::uint8_t { Sdr = 0, Hlg, Hdr10, Hdr10Plus, Dv };

struct HdrReading {
  HdrFormat format = HdrFormat::Sdr;  // Sdr both for "SDR" and for nothing found
  std::string value;                  // "DV", "HDR10+", "HLG", "HDR10", "SDR" or empty
  std::string text;                   // the text the decision rests on
  std::int32_t start = -1;            // byte offsets of `text`; -1 when nothing was found
  std::int32_t end = -1;
};

// The codec a span names, None when it names none.
VideoCodec codecValue(std::string_view text);
// The HDR format a span states; an empty value when it states none. Tell SDR
// from nothing by `value`, not by `format`.
HdrReading hdrValue(std::string_view text);
// "SDR", "HLG", "HDR10", "HDR10+" or "DV"; empty for other values.
std::string_view hdrFormatLabel(HdrFormat format);
// A bit-depth statement: value "8bit", "10bit" or "12bit" with the matched text
// and its offsets, or the empty reading.
Reading bitDepthIn(std::string_view text);

// An ordered spelling list: the first pattern that matches gives its label.
// Patterns are compiled caseless and capture the spelling as group 1.
struct Spelling {
  char const* pattern;
  char const* label;
};

struct CompiledSpelling {
  text::Regex regex;
  std::string label;
};

// Compiles every spelling, keeping the order. Throws std::invalid_argument for
// a pattern that does not compile.
std::vector<CompiledSpelling> compile(std::span<Spelling const> spellings);
// Tries the spellings in order, each searched once from offset 0; the first
// that matches gives value = its label, text and offsets = its group 1.
Reading firstMatch(std::string_view text, std::vector<CompiledSpelling> const& compiled);

// Internal, exposed for tests: the HDR and bit-depth spelling lists in the
// order they are tried.
std::span<Spelling const> hdrSpellings();
std::span<Spelling const> bitDepthSpellings();

}  // namespace velnor::convert
