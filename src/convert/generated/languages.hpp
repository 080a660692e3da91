// Spelling patterns of the language names, codes and tags found in release
// names, one row per pattern; rows sharing a code are kept apart so that the
// order of the rows is the order in which codes are reported.
#pragma once

#include <array>
#include <string_view>

namespace velnor::convert::generated {

struct LanguageRow {
  // Regular-expression alternatives (caseless); delimiters are added around
  // them when the row is compiled.
  std::string_view alternatives;
  // ISO 639-2/3 code.
  std::string_view code;
};

inline constexpr std::size_t kLanguageRowCount = 130;

// Tried in table order.
extern std::array<LanguageRow, kLanguageRowCount> const languages;

}  // namespace velnor::convert::generated
