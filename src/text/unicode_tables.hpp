// Code-point range tables generated from the Unicode Character Database 15.0.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velnor::text {

// An inclusive range; tables are sorted, non-overlapping and maximal.
struct CodePointRange {
  std::uint32_t first;
  std::uint32_t last;
};

extern const CodePointRange kDecimalDigitRanges[];
extern const std::size_t kDecimalDigitRangesCount;
extern const CodePointRange kRunLetterRanges[];
extern const std::size_t kRunLetterRangesCount;

}  // namespace velnor::text
