// Aliases of streaming-platform tags and the canonical code of each.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace velnor::convert::generated {

inline constexpr std::size_t kPlatformAliasCount = 40;

// (alias, code), upper-case aliases sorted ascending in byte order for binary search.
extern std::array<std::pair<std::string_view, std::string_view>, kPlatformAliasCount> const
    platformAliases;

}  // namespace velnor::convert::generated
