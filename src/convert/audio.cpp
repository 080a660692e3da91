#include "convert/audio.hpp"

#include <algorithm>
#include <initializer_list>

#include "convert/common.hpp"
#include "convert/source.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

bool hasAny(std::string_view text, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return contains(text, part); });
}

bool endsWithDigit(std::string_view v) {
  return !v.empty() && v.back() >= '0' && v.back() <= '9';
}

// A trailing digit is retried without it ("DD2" is "DD") at most this many
// times: a codec name never ends in a longer run, and an unbounded retry would
// rescan the whole text once per trailing digit.
constexpr int kMaxDigitRetries = 16;

// The codec a cleaned token names, or empty.
std::string codecOfToken(std::string_view v) {
  if (contains(v, "TRUEHD") || v.starts_with("THD")) return "TrueHD";
  if (hasAny(v, {"DTSHDMA", "DTSHD", "DTSMA", "DTSHR", "DTSMASTER"})) return "DTS-HD MA";
  if (contains(v, "DTSX")) return "DTS:X";
  if (contains(v, "DTS")) return "DTS";
  // "DDP" holds "DD", so the Plus spellings come first.
  if (hasAny(v, {"EAC3", "DDP", "DD+", "DDPA", "DOLBYDIGITALPLUS", "DOLBYDPLUS"})) return "DDP";
  if (hasAny(v, {"AC3", "DOLBYD"}) || v == "DD") return "DD";
  if (contains(v, "AAC") || v == "ACC") return "AAC";
  if (contains(v, "FLAC")) return "FLAC";
  if (contains(v, "OPUS")) return "OPUS";
  if (hasAny(v, {"VORBIS", "OGG"})) return "VORBIS";
  if (contains(v, "ALAC")) return "ALAC";
  if (contains(v, "PCM") || v == "WAV") return "PCM";
  if (contains(v, "MP3")) return "MP3";
  if (contains(v, "WMA")) return "WMA";
  if (v == "APE") return "APE";
  if (contains(v, "MP2")) return "MP2";
  return {};
}

// Removes "ATMOS" until none is left, also where a cut joins a new one
// ("ATATMOSMOS"). The word overlaps no copy of itself, so one pass that cuts
// each copy as soon as it is complete gives the same text.
std::string withoutAtmos(std::string_view u) {
  constexpr std::string_view kAtmos = "ATMOS";
  std::string out;
  out.reserve(u.size());
  for (char const c : u) {
    out.push_back(c);
    if (out.ends_with(kAtmos)) out.resize(out.size() - kAtmos.size());
  }
  return out;
}

// Byte tests that rule out the cleaning patterns. A non-ASCII byte where the
// test looks may be a digit or a space of another script: left to the pattern.

// A channel count ends in "0", "1" or "CH", before spaces.
bool mayEndInChannels(std::string_view u) {
  std::size_t end = u.size();
  while (end > 0 && (u[end - 1] == ' ' || (u[end - 1] >= '\t' && u[end - 1] <= '\r'))) --end;
  if (end == 0) return false;
  auto const last = static_cast<unsigned char>(u[end - 1]);
  return last >= 0x80 || last == '0' || last == '1' || last == 'H' || last == 'h';
}

bool mayStartWithDigit(std::string_view v) {
  if (v.empty()) return false;
  auto const first = static_cast<unsigned char>(v.front());
  return first >= 0x80 || (first >= '0' && first <= '9');
}

// A digit last, perhaps before a final newline.
bool mayEndInDigit(std::string_view v) {
  if (v.ends_with('\n')) v.remove_suffix(1);
  if (v.empty()) return false;
  auto const last = static_cast<unsigned char>(v.back());
  return last >= 0x80 || (last >= '0' && last <= '9');
}

}  // namespace

std::string audioCodecValue(std::string_view text) {
  static text::Regex const trailingChannels(
      "[ ._-]?(?:2[ ._]?0|5[ ._]?1|7[ ._]?1|6[ ._]?CH|\\d[ ._]?\\dch|ch)\\s*$", true);
  static text::Regex const leadingMultiplier("^\\d+[ ._-]?X[ ._-]?", true);
  static text::Regex const trailingMultiplier("[ ._-]?X[ ._-]?\\d+$", true);

  std::string input(text);
  // Each retry starts over on the cleaned token without its last digit; Atmos
  // counts only when stated in the pass that gives up.
  for (int retries = 0;; ++retries) {
    std::string u = text::asciiUpper(text::trimmed(input));
    bool atmos = false;
    if (contains(u, "ATMOS")) {
      atmos = true;
      u = withoutAtmos(u);
      u = std::string(text::trimmed(u));
    }
    std::string v = mayEndInChannels(u) ? eraseMatches(u, trailingChannels) : u;
    if (mayStartWithDigit(v)) v = eraseMatches(v, leadingMultiplier);
    if (mayEndInDigit(v)) v = eraseMatches(v, trailingMultiplier);
    eraseCharacters(v, " _-.");
    if (v.empty()) return atmos ? "Atmos" : "";
    if (std::string codec = codecOfToken(v); !codec.empty()) return codec;
    if (v.size() >= 3 && endsWithDigit(v) && retries < kMaxDigitRetries) {
      v.pop_back();
      input = std::move(v);
      continue;
    }
    return atmos ? "Atmos" : "";
  }
}

std::string audioProfileValue(std::string_view text) {
  std::string k = text::asciiUpper(text::trimmed(text));
  eraseCharacters(k, " -.:_");
  if (contains(k, "ATMOS")) return "Atmos";
  if (contains(k, "DTSX")) return "DTS:X";
  if (contains(k, "AURO3D") || k == "AURO") return "Auro-3D";
  return {};
}

std::string audioChannelsValue(std::string_view text) {
  std::string c = text::asciiUpper(text);
  std::replace(c.begin(), c.end(), ' ', '.');
  std::replace(c.begin(), c.end(), '_', '.');
  if (c.ends_with("CH")) c.resize(c.size() - 2);
  while (c.ends_with('.')) c.pop_back();
  // A bare count names the layout without its low-frequency channel: "1Ch" is mono.
  if (c == "1") return "1.0";
  if (c == "2") return "2.0";
  if (c == "6" || c == "6.0") return "5.1";
  if (c == "8" || c == "8.0") return "7.1";
  // A layout counts its low-frequency channels second (at most two) and its
  // height channels third: "1.4" and "2.5" are sizes or versions, no layout.
  if (!c.empty() && c.find_first_not_of("0123456789.") == std::string::npos) {
    std::size_t const first = c.find('.');
    if (first != std::string::npos) {
      std::size_t const second = c.find('.', first + 1);
      std::string_view const lfe = std::string_view(c).substr(first + 1, second - first - 1);
      bool const third = second != std::string::npos;
      if (lfe.size() != 1 || lfe[0] > '2' ||
          (third && c.find('.', second + 1) != std::string::npos)) {
        return {};
      }
    }
  }
  return c;
}

bool statesAudioSampleDepth(std::string_view text) {
  static text::Regex const sampleDepth(
      "\\b(?:16|24|32)[ ._-]?(?:bits?|BIT)\\b|\\b(?:16|24)[ ._-](?:44|48|88|96|176|192)\\b|"
      "\\b(?:16|24|32)[ ._-]?bits?[ ._-]?(?:\\d+(?:\\.\\d+)?[ ._-]?k?hz)?\\b",
      true);
  return sampleDepth.match(text, 0).matched;
}

}  // namespace velnor::convert
