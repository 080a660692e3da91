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

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::convert {

class LiteralFilter {
 public:
  explicit LiteralFilter(std::string_view pattern);

  // A text as the filters read it: ASCII letters in upper case, whether it is
  // all ASCII, and which of A-Z and 0-9 it holds.
  struct Text {
    std::string upper;
    bool ascii = true;
    std::uint64_t present = 0;
  };
  static Text prepare(std::string_view text);

  // False only when the pattern cannot match the text. Inline: tables of
  // patterns ask it of every row, and most rows are ruled out by the
  // characters all of their literals need.
  bool mayMatch(Text const& text) const {
    if (always_ || !text.ascii) return true;
    if ((shared_ & ~text.present) != 0) return false;
    return holdsLiteral(text);
  }

 private:
  struct Literal {
    std::string upper;
    std::uint64_t characters = 0;  // the characters it needs, as in Text::present
  };
  bool holdsLiteral(Text const& text) const;

  bool always_ = false;
  std::vector<Literal> literals_;
  // The characters every literal needs (all of them when there is none).
  std::uint64_t shared_ = ~std::uint64_t{0};
};

}  // namespace velnor::convert
