// File extensions and the kind of medium each belongs to.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace velnor::convert::generated {

// (extension, medium name), lower case, sorted ascending by extension in byte
// order for binary search. Medium names: "video", "music", "audiobook", "book",
// "comic", "software", "image", "subtitle", "archive" and "other".
extern std::array<std::pair<std::string_view, std::string_view>, 113> const containers;

}  // namespace velnor::convert::generated
