// The five files every model directory holds, and the check that a directory
// holds them. Internal to the library.
#pragma once

#include <filesystem>
#include <string>

namespace velnor::api {

inline constexpr char const* kModelFileNames[] = {
    "segmenter.bin", "character_map.bin", "chinese_japanese.bin", "transliteration_japanese.bin",
    "transliteration_chinese.bin"};

// True when every model file is a regular file (symbolic links followed).
// Never throws: a file-system error is a "no".
bool holdsModelFiles(std::filesystem::path const& directory) noexcept;

// "no model directory found: ...", naming `directory`, the five files and
// VELNOR_MODEL_DIR.
std::string noModelDirectoryMessage(std::string const& directory);

// defaultModelDirectory() when it holds the five files; otherwise throws
// std::runtime_error with noModelDirectoryMessage.
std::string defaultModelDirectoryOrThrow();

}  // namespace velnor::api
