#include "convert/literal_filter.hpp"

#include <cstdlib>

namespace velnor::convert {
namespace {

bool isAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

char upperOf(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// A class opened at `open`: a ']' first (after an optional '^') is a
// literal. Returns the index of the last character not to scan again.
std::size_t classStart(std::string_view p, std::size_t open) {
  std::size_t i = open;
  if (i + 1 < p.size() && p[i + 1] == '^') ++i;
  if (i + 1 < p.size() && p[i + 1] == ']') ++i;
  return i;
}

// Where the group opened at `open` closes, or npos.
std::size_t closing(std::string_view p, std::size_t open) {
  int depth = 0;
  bool inClass = false;
  for (std::size_t i = open; i < p.size(); ++i) {
    char const c = p[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
      i = classStart(p, i);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth == 0) return i;
    }
  }
  return std::string_view::npos;
}

// The top-level pieces of `p` between '|' (outside groups and classes).
bool splitAlternatives(std::string_view p, std::vector<std::string_view>& out) {
  int depth = 0;
  bool inClass = false;
  std::size_t begin = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    char const c = p[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
      i = classStart(p, i);
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (--depth < 0) return false;
    } else if (c == '|' && depth == 0) {
      out.push_back(p.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  if (depth != 0 || inClass) return false;
  out.push_back(p.substr(begin));
  return true;
}

std::uint64_t characterBit(char c) {
  if (c >= 'A' && c <= 'Z') return std::uint64_t{1} << (c - 'A');
  if (c >= '0' && c <= '9') return std::uint64_t{1} << (26 + c - '0');
  return 0;
}

bool isQuantifier(char c) {
  return c == '?' || c == '*' || c == '{';
}

}  // namespace

LiteralFilter::LiteralFilter(std::string_view pattern) {
  std::vector<std::string_view> top;
  // Inline options could switch caselessness off; quoting hides specials.
  if (pattern.find("(?-") != std::string_view::npos ||
      pattern.find("\\Q") != std::string_view::npos || !splitAlternatives(pattern, top) ||
      top.size() != 1) {
    always_ = true;
    return;
  }
  // The first capturing group at depth 0: '(' not followed by '?'.
  std::size_t open = std::string_view::npos;
  {
    int depth = 0;
    bool inClass = false;
    for (std::size_t i = 0; i < pattern.size() && open == std::string_view::npos; ++i) {
      char const c = pattern[i];
      if (c == '\\') {
        ++i;
      } else if (inClass) {
        if (c == ']') inClass = false;
      } else if (c == '[') {
        inClass = true;
        i = classStart(pattern, i);
      } else if (c == '(') {
        if (depth == 0 && (i + 1 >= pattern.size() || pattern[i + 1] != '?')) open = i;
        ++depth;
      } else if (c == ')') {
        --depth;
      }
    }
  }
  std::size_t const close = open == std::string_view::npos ? open : closing(pattern, open);
  // The group must be required: not followed by a quantifier.
  if (close == std::string_view::npos ||
      (close + 1 < pattern.size() &&
       (isQuantifier(pattern[close + 1]) || pattern[close + 1] == '+'))) {
    always_ = true;
    return;
  }
  std::vector<std::string_view> alternatives;
  if (!splitAlternatives(pattern.substr(open + 1, close - open - 1), alternatives)) {
    always_ = true;
    return;
  }
  for (std::string_view a : alternatives) {
    if (!a.empty() && static_cast<unsigned char>(a[0]) >= 0x80) {
      // A raw non-ASCII first character: none of the pattern's folds to
      // ASCII unless it is U+212A or U+017F (E2 84 AA, C5 BF).
      if (a.starts_with("\xE2\x84\xAA") || a.starts_with("\xC5\xBF")) always_ = true;
      continue;
    }
    if (a.starts_with("\\x{")) {
      unsigned long const value = std::strtoul(std::string(a.substr(3)).c_str(), nullptr, 16);
      if (value < 0x80 || value == 0x212A || value == 0x17F) always_ = true;
      continue;
    }
    std::string literal;
    for (std::size_t i = 0; i < a.size() && isAsciiAlnum(a[i]); ++i) {
      if (i + 1 < a.size() && isQuantifier(a[i + 1])) break;
      literal.push_back(upperOf(a[i]));
      if (i + 1 < a.size() && a[i + 1] == '+') break;
    }
    if (literal.empty()) {
      always_ = true;
      return;
    }
    Literal l{std::move(literal), 0};
    for (char c : l.upper) l.characters |= characterBit(c);
    literals_.push_back(std::move(l));
  }
}

LiteralFilter::Text LiteralFilter::prepare(std::string_view text) {
  Text out;
  out.upper.assign(text);
  for (char& c : out.upper) {
    if (static_cast<unsigned char>(c) >= 0x80) out.ascii = false;
    c = upperOf(c);
    out.present |= characterBit(c);
  }
  return out;
}

bool LiteralFilter::mayMatch(Text const& text) const {
  if (always_ || !text.ascii) return true;
  for (Literal const& literal : literals_) {
    if ((literal.characters & ~text.present) != 0) continue;
    if (text.upper.find(literal.upper) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velnor::convert
