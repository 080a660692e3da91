// A cheap test that rules out most texts a caseless spelling pattern cannot
// match, so that tables of such patterns need not run every regex.
//
// From a pattern of the shape  prefix ( alt1 | alt2 | ... ) suffix  (one
// capturing group that every match passes through, no top-level
// alternation) it takes the literal start of every alternative: the ASCII
// letters and digits before the first special character. Any match holds one
// of them, caselessly. For ASCII text, where caseless letters match only
// their two ASCII cases, a text without any of them cannot match. An
// alternative starting with a non-ASCII character cannot match ASCII text at
// all. Patterns of any other shape, alternatives without a literal start, and
// texts with non-ASCII bytes always pass.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace velnor::convert {

class LiteralFilter {
 public:
  explicit LiteralFilter(std::string_view pattern);

  // `upper` is the text with ASCII letters in upper case; `ascii` tells
  // whether it holds only ASCII bytes. False only when the pattern cannot
  // match the text.
  bool mayMatch(std::string_view upper, bool ascii) const;

  // The text's ASCII upper-case form and whether it is all ASCII.
  static bool prepare(std::string_view text, std::string& upper);

 private:
  bool always_ = false;
  std::vector<std::string> literals_;  // upper case
};

}  // namespace velnor::convert
