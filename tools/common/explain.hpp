// The explained view (--explain): each name with its labelled stretches
// marked, then every value with the stretch it came from and its confidence.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "velnor/release.hpp"

namespace velnor::tool {

// Appends the explained view of one parse. With `color` each stretch is
// underlined and coloured by its span type (ANSI escapes) and a legend names
// the types; without it each stretch is written as {type: text}. Lines are
// kept within `width` columns (0: 80). Control characters of the name are
// shown escaped (\t, \x1b), never sent to the terminal. A blank line goes
// before every name but the `first`.
void appendExplained(std::string& out, ParseResult const& result, bool color, std::size_t width,
                     bool first);

// Appends the explained view of a line that was not parsed: its beginning
// and why.
void appendExplainedError(std::string& out, std::string_view shown, std::string_view error,
                          bool color, bool first);

}  // namespace velnor::tool
