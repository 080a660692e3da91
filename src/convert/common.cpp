/*
 * Byte-level helpers for the value readers that keep nothing between calls: an ASCII test, a
 * character eraser and a match cutter that copies the gaps between matches.
 */
#include "convert/common.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

namespace velnor::convert {

bool isAscii(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  std::size_t const n = text.size();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t word;
    // Copying the eight bytes avoids an unaligned read; the mask then tests the top bit of each
    // byte, whatever the byte order.
    std::memcpy(&word, p + i, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; i < n; ++i) {
    if (p[i] >= 0x80) return false;
  }
  return true;
}

void eraseCharacters(std::string& s, std::string_view set) {
  // One table lookup per byte rather than a search of the set.
  std::array<bool, 256> erased{};
  for (char c : set) erased[static_cast<unsigned char>(c)] = true;
  s.erase(std::remove_if(s.begin(), s.end(),
                         [&erased](char c) { return erased[static_cast<unsigned char>(c)]; }),
          s.end());
}

std::string eraseMatches(std::string_view text, text::Regex const& pattern) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  text::forEachMatch(pattern, text, [&](text::Match const& m) {
    auto const [start, end] = m.offsets[0];
    if (start > kept) out.append(text.substr(kept, start - kept));
    // The end of the last cut never moves back, so no byte is copied twice: cutting digits from
    // "a1b2" appends "a", then "b".
    kept = std::max(kept, end);
  });
  if (kept < text.size()) out.append(text.substr(kept));
  return out;
}

}  // namespace velnor::convert
