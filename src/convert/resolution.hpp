// Reading a resolution span ("1080p", "1920x1080", "4K", "Full HD", "2160p60")
// into a resolution tier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "velnor/release.hpp"

namespace velnor::convert {

// One size statement found in a text.
struct StatedSize {
  std::int32_t width = 0;   // pixels; 0 when the statement gives none
  std::int32_t height = 0;  // pixels; 0 when the statement gives none
  std::string text;         // the matched text, whitespace-simplified
  std::int32_t start = 0;   // byte offsets of the match in the corrected text
  std::int32_t end = 0;
  bool numeric = false;  // written with digits
  bool uhdWord = false;  // the word "UHD" or "Ultra HD"
};

// The highest tier among all size statements of `text`, each snapped to the
// nearest tier by its height or the 16:9 height of its width; None when there
// is no statement of at least 200 lines. Never throws.
ResolutionTier resolutionValue(std::string_view text);

// Internal, exposed for tests: every size statement of `text` in the order the
// rules find them (frame sizes, scan heights, size words, K widths, then bare
// numbers not already covered by an earlier statement). Letters O between
// digits are read as zeros first.
std::vector<StatedSize> statedSizes(std::string_view text);

}  // namespace velnor::convert
