// Words that are never a release group: codecs, sources, languages,
// containers, season tags and other tokens that end up behind the last dash.
#pragma once

#include <array>
#include <string_view>

namespace velnor::convert::generated {

inline constexpr std::size_t kRejectedGroupCount = 131;

// Lower-case, sorted ascending in byte order for binary search.
extern std::array<std::string_view, kRejectedGroupCount> const rejectedGroups;

}  // namespace velnor::convert::generated
