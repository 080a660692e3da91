// Pieces shared by the value normalisers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/regex.hpp"

namespace velnor::convert {

// A canonical value with the place of the text it was read from. Nothing
// found: both strings empty and start = end = -1.
struct Reading {
  std::string value;  // canonical value, e.g. "10bit"
  std::string text;   // the matched source text
  std::int32_t start = -1;
  std::int32_t end = -1;

  bool found() const { return !value.empty(); }
};

// True when every byte of `text` is ASCII. Patterns that need a character of
// another script in every match skip such text without running.
bool isAscii(std::string_view text);

// Removes in place every byte of `s` that occurs in `set`, keeping the order of the rest.
void eraseCharacters(std::string& s, std::string_view set);

// A copy of `text` with every match of the match scan cut out.
std::string eraseMatches(std::string_view text, text::Regex const& pattern);

}  // namespace velnor::convert
