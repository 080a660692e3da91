// Feeds arbitrary bytes to the segmenter weights reader: it must either load
// or throw std::runtime_error, never read out of bounds or over-allocate, and
// what it loads holds only finite floats.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "model/weights.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  try {
    auto w = velnor::model::Weights::loadFromBytes({data, size}, "fuzz");
    for (auto const& name : w.names()) {
      auto const& t = w.tensor(name);
      (void)t.count();
      (void)t.rowWidth();
      for (float v : t.values) {
        if (!std::isfinite(v)) __builtin_trap();
      }
      for (float v : t.scales) {
        if (!std::isfinite(v)) __builtin_trap();
      }
    }
  } catch (std::runtime_error const&) {
  }
  return 0;
}
