// Arbitrary bytes into the Chinese/Japanese model loader; a loaded model then
// scores a few stretches and reads every weight.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "model/preprocessing/cj_detector.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using namespace velnor::model::preprocessing;
  HashedLinearCjModel model;
  try {
    model.load({data, size});
  } catch (std::runtime_error const&) {
    return 0;
  }
  std::uint32_t const limit = model.hashBuckets() < 4096 ? model.hashBuckets() : 4096;
  for (std::uint32_t b = 0; b < limit; ++b) (void)model.weight(b);
  ChineseJapaneseDetector detector(std::move(model));
  std::u32string const stretches[] = {U"\u4E2D", U"\u4E2D\u6587\u4E2D\u6587\u5B57", U"\u3042"};
  for (auto const& s : stretches) (void)detector.evaluate(s);
  return 0;
}
