// Arbitrary bytes into the contextual transliteration loader; a loaded model
// then encodes a stretch made of the input's own labels.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "model/preprocessing/transliterator.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using velnor::model::preprocessing::ContextualPosition;
  using velnor::model::preprocessing::ContextualTransliterator;
  try {
    auto t = ContextualTransliterator::fromBytes({data, size});
    std::vector<char32_t> stretch;
    for (std::size_t i = 0; i + 4 <= size && stretch.size() < 64; i += 4) {
      stretch.push_back(static_cast<char32_t>(data[i] | (data[i + 1] << 8) | (data[i + 2] << 16) |
                                              (static_cast<std::uint32_t>(data[i + 3]) << 24)));
    }
    std::vector<ContextualPosition> out;
    t.encode(stretch, out);
  } catch (std::runtime_error const&) {
  }
  return 0;
}
