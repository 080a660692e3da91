// Arbitrary names through the encoder, over small generated model files. The
// result must be consistent: one symbol, script and case per position, every
// token inside the name.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "../tests/support/preprocessing_models.hpp"
#include "model/encoder.hpp"

namespace {

velnor::model::SegmenterEncoder& encoder() {
  // Built on the first call and kept for every later input. The directory is declared before the
  // encoder, so it is destroyed after it.
  static velnor::testing::TempDir dir("fuzz_encode");
  static velnor::model::SegmenterEncoder e([] {
    auto p = velnor::testing::writePreprocessingModels(dir.path());
    return velnor::model::EncoderModels{p.characterMap, p.chineseJapanese,
                                        p.transliterationJapanese, p.transliterationChinese};
  }());
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  std::string_view name(reinterpret_cast<char const*>(data), size);
  auto e = encoder().encode(name);
  if (!e) return 0;
  std::size_t const m = e->characters.size();
  // At least two positions must exist even when there are no tokens, since the first and last
  // never start one.
  if (m < 2 || e->scripts.size() != m || e->cases.size() != m || e->tokenOfCharacter.size() != m ||
      e->tokenStarts.size() != e->tokenSpans.size()) {
    std::abort();
  }
  for (std::size_t k = 0; k < e->tokenSpans.size(); ++k) {
    auto [b, end] = e->tokenSpans[k];
    // Spans are half-open and count code points, not bytes: of five code points, [3,5) passes
    // while [3,3) and [4,6) abort. Testing the sign first keeps the cast from wrapping a negative
    // end.
    if (b < 0 || b >= end || static_cast<std::size_t>(end) > e->codePoints.size()) std::abort();
    // With m = 6, starts 1 to 4 pass; 0 and 5 abort.
    if (e->tokenStarts[k] <= 0 || static_cast<std::size_t>(e->tokenStarts[k]) >= m - 1)
      std::abort();
  }
  for (auto s : e->scripts)
    if (s < 1 || s > 18) std::abort();
  return 0;
}
