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

}  // namespace

namespace {

bool foldsToAscii(unsigned long c) {
  return c == 0x212A || c == 0x17F;
}

// Length of the UTF-8 sequence led by byte `b` (1 for a stray byte).
std::size_t sequenceLength(unsigned char b) {
  if (b >= 0xF0) return 4;
  if (b >= 0xE0) return 3;
  if (b >= 0xC0) return 2;
  return 1;
}

// The code point of the UTF-8 sequence at the start of `s` (0 if malformed).
unsigned long codePointAt(std::string_view s) {
  unsigned char const b = static_cast<unsigned char>(s[0]);
  std::size_t const n = sequenceLength(b);
  if (n == 1 || s.size() < n) return 0;
  unsigned long c = b & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

// A quantifier at `j`: where it ends, and whether it allows zero repeats.
// No quantifier: end == j.
std::size_t quantifierEnd(std::string_view p, std::size_t j, bool& optional) {
  optional = false;
  if (j >= p.size()) return j;
  std::size_t k = j;
  if (p[j] == '?' || p[j] == '*') {
    optional = true;
    k = j + 1;
  } else if (p[j] == '+') {
    k = j + 1;
  } else if (p[j] == '{') {
    // {m}, {m,} or {m,n}; anything else is a literal brace.
    std::size_t i = j + 1;
    std::size_t digits = 0;
    unsigned long minimum = 0;
    while (i < p.size() && p[i] >= '0' && p[i] <= '9') {
      minimum = minimum * 10 + static_cast<unsigned long>(p[i] - '0');
      ++i;
      ++digits;
    }
    if (digits == 0) return j;
    if (i < p.size() && p[i] == ',') {
      ++i;
      while (i < p.size() && p[i] >= '0' && p[i] <= '9') ++i;
    }
    if (i >= p.size() || p[i] != '}') return j;
    optional = minimum == 0;
    k = i + 1;
  } else {
    return j;
  }
  if (k < p.size() && (p[k] == '?' || p[k] == '+')) ++k;  // lazy or possessive
  return k;
}

enum class Found { Literals, Impossible, Nothing, Unsafe };

Found requiredLiterals(std::string_view a, std::vector<std::string>& out);

// Literals of which every match of the group body `inner` holds one.
Found groupLiterals(std::string_view inner, std::vector<std::string>& out) {
  std::vector<std::string_view> alternatives;
  if (!splitAlternatives(inner, alternatives)) return Found::Unsafe;
  std::vector<std::string> all;
  for (std::string_view alternative : alternatives) {
    Found const f = requiredLiterals(alternative, all);
    if (f == Found::Unsafe || f == Found::Nothing) return f;
  }
  if (all.empty()) return Found::Impossible;
  out.insert(out.end(), all.begin(), all.end());
  return Found::Literals;
}

// One alternative, element by element: the first run of ASCII letters and
// digits that every match contains (elements that may repeat zero times are
// passed over, a required group gives the literals of all its alternatives),
// or Impossible when a required non-ASCII character (folding to no ASCII one)
// rules out every ASCII text.
Found requiredLiterals(std::string_view a, std::vector<std::string>& out) {
  std::string run;
  auto finishRun = [&] {
    out.push_back(run);
    return Found::Literals;
  };
  std::size_t i = 0;
  while (i < a.size()) {
    char const c = a[i];
    std::size_t j = i + 1;  // end of the element
    enum { Plain, Skip, NonAscii, Group } kind = Skip;
    std::string_view inner;
    if (c == '\\') {
      if (a.substr(i, 3) == "\\x{") {
        std::size_t const close = a.find('}', i);
        if (close == std::string_view::npos) return Found::Unsafe;
        unsigned long const value = std::strtoul(std::string(a.substr(i + 3)).c_str(), nullptr, 16);
        kind = (value >= 0x80 && !foldsToAscii(value)) ? NonAscii : Skip;
        j = close + 1;
      } else {
        if (i + 1 >= a.size() || a[i + 1] == 'Q') return Found::Unsafe;
        char const e = a[i + 1];
        j = i + 2;
        auto isHex = [](char h) {
          return (h >= '0' && h <= '9') || (h >= 'a' && h <= 'f') || (h >= 'A' && h <= 'F');
        };
        if (e == 'x') {
          while (j < a.size() && j < i + 4 && isHex(a[j])) ++j;  // \xhh
        } else if (e >= '0' && e <= '9') {
          while (j < a.size() && a[j] >= '0' && a[j] <= '9') ++j;  // octal or back reference
        } else if (e == 'c') {
          j = i + 3;
        } else if ((e == 'p' || e == 'P' || e == 'N' || e == 'g' || e == 'k' || e == 'o') &&
                   j < a.size() && (a[j] == '{' || a[j] == '<' || a[j] == '\'')) {
          char const end = a[j] == '{' ? '}' : (a[j] == '<' ? '>' : '\'');
          std::size_t const close = a.find(end, j + 1);
          if (close == std::string_view::npos) return Found::Unsafe;
          j = close + 1;
        }
        if (j > a.size()) return Found::Unsafe;
      }
    } else if (c == '[') {
      std::size_t k = classStart(a, i) + 1;
      while (k < a.size() && a[k] != ']') k += a[k] == '\\' ? 2 : 1;
      if (k >= a.size()) return Found::Unsafe;
      j = k + 1;
    } else if (c == '(') {
      std::size_t const close = closing(a, i);
      if (close == std::string_view::npos) return Found::Unsafe;
      std::string_view const body = a.substr(i + 1, close - i - 1);
      j = close + 1;
      if (!body.starts_with("?")) {
        kind = Group;
        inner = body;
      } else if (body.starts_with("?:")) {
        kind = Group;
        inner = body.substr(2);
      } else if (body.starts_with("?=") || body.starts_with("?!") || body.starts_with("?<=") ||
                 body.starts_with("?<!")) {
        kind = Skip;  // zero-width
      } else {
        return Found::Unsafe;  // options, named or atomic groups, comments
      }
    } else if (c == '.' || c == '^' || c == '$') {
      kind = Skip;
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      unsigned long const value = codePointAt(a.substr(i));
      j = i + sequenceLength(static_cast<unsigned char>(c));
      kind = (value >= 0x80 && !foldsToAscii(value)) ? NonAscii : Skip;
    } else if (isAsciiAlnum(c)) {
      kind = Plain;
    }
    bool optional = false;
    std::size_t const next = quantifierEnd(a, j, optional);
    bool const repeated = next != j && !optional;
    if (kind == Plain && !optional) {
      run.push_back(upperOf(c));
      if (repeated) return finishRun();
      i = next;
      continue;
    }
    if (!run.empty()) return finishRun();
    if (!optional) {
      if (kind == NonAscii) return Found::Impossible;
      if (kind == Group) {
        Found const f = groupLiterals(inner, out);
        if (f == Found::Unsafe || f == Found::Literals || f == Found::Impossible) return f;
      }
    }
    i = next;
  }
  if (!run.empty()) return finishRun();
  return Found::Nothing;
}

}  // namespace

LiteralFilter::LiteralFilter(std::string_view pattern) {
  // Inline options could switch caselessness off.
  std::vector<std::string> literals;
  if (pattern.find("(?-") != std::string_view::npos) {
    always_ = true;
    return;
  }
  Found const f = groupLiterals(pattern, literals);
  if (f == Found::Unsafe || f == Found::Nothing) {
    always_ = true;
    return;
  }
  for (std::string& literal : literals) {
    Literal l{std::move(literal), 0};
    for (char c : l.upper) l.characters |= characterBit(c);
    shared_ &= l.characters;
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

bool LiteralFilter::holdsLiteral(Text const& text) const {
  for (Literal const& literal : literals_) {
    if ((literal.characters & ~text.present) != 0) continue;
    if (text.upper.find(literal.upper) != std::string::npos) return true;
  }
  return false;
}

}  // namespace velnor::convert
