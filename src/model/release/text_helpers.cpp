#include "model/release/text_helpers.hpp"

#include <charconv>
#include <cstdint>
#include <utility>

#include "text/utf8.hpp"

namespace velnor::model::release {

bool containsInsensitive(std::string_view text, std::string_view needle) {
  if (needle.empty()) return true;
  return text::foldKey(text).find(text::foldKey(needle)) != std::string::npos;
}

namespace {

// True when lower-case ASCII `word` occurs in ASCII `text` in any case.
bool holdsAsciiWord(std::string_view text, std::string_view word) {
  auto const lower = [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  if (word.size() > text.size()) return false;
  for (std::size_t i = 0; i + word.size() <= text.size(); ++i) {
    std::size_t k = 0;
    while (k < word.size() && lower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
    if (k == word.size()) return true;
  }
  return false;
}

bool holdsNonAscii(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return true;
  }
  return false;
}

}  // namespace

bool mayHoldCaseless(std::string_view text, std::string_view word) {
  return holdsNonAscii(text) || holdsAsciiWord(text, word);
}

bool mayHoldAnyCaseless(std::string_view text, std::initializer_list<std::string_view> words) {
  if (holdsNonAscii(text)) return true;
  auto const lower = [](unsigned char c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  };
  // One pass over the text: each word is compared only where its first
  // letter stands. The words' first letters (ASCII, as the text is) are bits
  // of two masks, so most bytes are passed over with one test.
  std::uint64_t firsts[2] = {0, 0};
  for (std::string_view const word : words) {
    if (word.empty()) return true;
    auto const b = static_cast<unsigned char>(word[0]);
    if (b < 0x80) firsts[b >> 6] |= std::uint64_t{1} << (b & 63);
  }
  for (std::size_t i = 0; i < text.size(); ++i) {
    auto const first = static_cast<unsigned char>(lower(static_cast<unsigned char>(text[i])));
    if (((firsts[first >> 6] >> (first & 63)) & 1) == 0) continue;
    for (std::string_view const word : words) {
      if (static_cast<unsigned char>(word[0]) != first || word.size() > text.size() - i) continue;
      std::size_t k = 1;
      while (k < word.size() && lower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
      if (k == word.size()) return true;
    }
  }
  return false;
}

void appendUnique(std::vector<std::string>& list, std::string value) {
  // Nothing to compare with: no key to fold. Room for a few more is made at
  // once: names that state one language or group often state several.
  if (list.empty()) {
    list.reserve(4);
    list.push_back(std::move(value));
    return;
  }
  std::string const key = text::foldKey(value);
  for (std::string const& present : list) {
    if (text::foldKey(present) == key) return;
  }
  list.push_back(std::move(value));
}

std::string join(std::vector<std::string> const& parts, std::string_view separator) {
  std::string out;
  for (std::string const& part : parts) {
    // Tests the text so far, not the index: with "-", {"", "a"} gives "a" but {"a", "", "b"} gives
    // "a--b".
    if (!out.empty()) out += separator;
    out += part;
  }
  return out;
}

bool isBracketed(std::string_view name, Span const& span) {
  if (span.start < 0 || span.end < 0) return false;
  auto before = static_cast<std::size_t>(span.start);
  auto after = static_cast<std::size_t>(span.end);
  if (before > name.size() || after > name.size()) return false;
  while (before > 0 && name[before - 1] == ' ') --before;
  while (after < name.size() && name[after] == ' ') ++after;
  if (before == 0 || after >= name.size()) return false;
  char const open = name[before - 1];
  char const close = name[after];
  return (open == '(' && close == ')') || (open == '[' && close == ']');
}

std::int32_t leadingInt32(std::string_view digits) {
  std::int32_t value = 0;
  auto const [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // "12v2" gives 12; "3000000000" is out of range and gives 0.
  if (error != std::errc() || ptr == digits.data()) return 0;
  return value;
}

}  // namespace velnor::model::release
