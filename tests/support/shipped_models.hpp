// The trained models of the source tree, which the accuracy tests parse with;
// a checkout without them skips those tests.
#pragma once

#include <filesystem>
#include <string>

namespace velnor::testing {

inline std::string const kShippedModels = VELNOR_SOURCE_DIR "/models";

// True when `dir` holds all five model files a parser reads.
inline bool holdsModels(std::filesystem::path const& dir) {
  for (char const* f : {"segmenter.bin", "character_map.bin", "chinese_japanese.bin",
                        "transliteration_japanese.bin", "transliteration_chinese.bin"}) {
    if (!std::filesystem::is_regular_file(dir / f)) return false;
  }
  return true;
}

}  // namespace velnor::testing
