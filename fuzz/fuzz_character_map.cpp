// Arbitrary bytes into the character map reader, then a few lookups.
#include <cstddef>
#include <cstdint>
#include <stdexcept>

#include "model/preprocessing/character_map.hpp"

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  using velnor::model::preprocessing::CharacterTables;
  // Only std::runtime_error counts as a refusal of the bytes; any other exception leaves the
  // function and stops the fuzzer.
  try {
    auto t = CharacterTables::loadFromBytes({data, size}, "fuzz");
    // Zero and 0xFFFFFFFF, far above Unicode's last code point 0x10FFFF, try the extreme keys.
    for (char32_t cp : {U'\u00C9', U'\u4E2D', U'\u0416', char32_t{0}, char32_t{0xFFFFFFFF}}) {
      (void)t.hanGeneric.find(cp);
      (void)t.latinModified.find(cp);
    }
    (void)t.bytes();
  } catch (std::runtime_error const&) {
  }
  return 0;
}
