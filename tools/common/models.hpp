// The model directory: where the tool finds it, what a failure to load it
// says, and which model files it holds.
#pragma once

#include <string>
#include <string_view>

namespace velnor::tool {

// The five files a model directory holds.
inline constexpr std::string_view kModelFiles[] = {
    "segmenter.bin", "character_map.bin", "chinese_japanese.bin", "transliteration_japanese.bin",
    "transliteration_chinese.bin"};

// $VELNOR_MODEL_DIR, then share/velnor/models of the prefix this tool is
// installed in, then the source tree it was built from, then the configured
// install prefix.
std::string defaultModelDirectory();

// The loader's message for `directory`, followed, when a model file is
// missing, by the files a model directory needs and how to name one. One line.
std::string modelErrorMessage(std::string_view loaderMessage, std::string const& directory);

// Every model file's format and version as read from its header, one per line.
std::string modelVersions(std::string const& directory);

}  // namespace velnor::tool
