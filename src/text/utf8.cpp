/*
 * Encodes code points as UTF-8, sorts them into character classes and builds normalised copies of
 * strings. The class tests that need a table share one binary search, inRanges, and answer common
 * code points before reaching it. foldKey reads with decodeAt and writes back through appendUtf8,
 * while the ASCII case mappings and simplified work on bytes and never decode.
 */
#include "text/utf8.hpp"

#include <algorithm>

#include "text/unicode_tables.hpp"

namespace velnor::text {
namespace {

// The table must be sorted and free of overlaps. In kForeign, 0x0560 stops at {0x0590, 0x06FF},
// whose first is above it, so the answer is false; a value past the last range gives end, which is
// tested before it is read.
bool inRanges(CodePointRange const* table, std::size_t count, char32_t cp) {
  auto const* end = table + count;
  // First range whose last code point is not below cp.
  auto const* it = std::lower_bound(table, end, cp, [](CodePointRange const& r, char32_t value) {
    return r.last < value;
  });
  return it != end && it->first <= cp;
}

bool isWhitespace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void appendUtf8(std::string& out, char32_t cp) {
  auto const put = [&](char32_t v) { out.push_back(static_cast<char>(v & 0xFF)); };
  if (cp < 0x80) {
    put(cp);
  } else if (cp < 0x800) {
    // U+00E9 gives 0xC0 | 0x03 and 0x80 | 0x29, the bytes C3 A9.
    put(0xC0 | (cp >> 6));
    put(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    put(0xE0 | (cp >> 12));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  } else {
    put(0xF0 | (cp >> 18));
    put(0x80 | ((cp >> 12) & 0x3F));
    put(0x80 | ((cp >> 6) & 0x3F));
    put(0x80 | (cp & 0x3F));
  }
}

bool isHanKanaOrHangul(char32_t cp) {
  return (cp >= 0x3040 && cp <= 0x30FF) || (cp >= 0x3400 && cp <= 0x4DBF) ||
         (cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF);
}

bool beginsWithHanKanaOrHangul(std::string_view text) {
  // The cast matters where char is signed: 0xE4 would be negative there and pass for ASCII.
  if (text.empty() || static_cast<unsigned char>(text[0]) < 0x80) return false;
  std::size_t at = 0;
  return isHanKanaOrHangul(decodeAt(text, at));
}

bool isForeignScriptAbove0370(char32_t cp) {
  static constexpr CodePointRange kForeign[] = {
      {0x0370, 0x052F}, {0x0590, 0x06FF}, {0x0750, 0x077F},   {0x0900, 0x097F},
      {0x0E00, 0x0E7F}, {0x1100, 0x11FF}, {0x3000, 0x30FF},   {0x3130, 0x318F},
      {0x31F0, 0x31FF}, {0x3400, 0x4DBF}, {0x4E00, 0x9FFF},   {0xA960, 0xA97F},
      {0xAC00, 0xD7FF}, {0xF900, 0xFAFF}, {0xFF01, 0xFF9F},   {0x20000, 0x2A6DF},
  };
  // The blocks most names use first: CJK ideographs, kana, Cyrillic.
  if ((cp >= 0x4E00 && cp <= 0x9FFF) || (cp >= 0x3000 && cp <= 0x30FF) || cp <= 0x052F) {
    // All three shortcuts end here, so one comparison tells Latin from the rest; the answers must
    // agree with kForeign.
    return cp >= 0x0370;
  }
  return inRanges(kForeign, std::size(kForeign), cp);
}

bool isLetter(char32_t cp) {
  if (isLatinLetter(cp)) return true;
  if (cp == 0x3000 || (cp >= 0xFF01 && cp <= 0xFF20)) return false;
  return isForeignScript(cp);
}

bool isDecimalDigit(char32_t cp) {
  if (cp < 0x80) return isAsciiDigit(cp);
  return inRanges(kDecimalDigitRanges, kDecimalDigitRangesCount, cp);
}

bool isRunLetterCategory(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(cp);
  return inRanges(kRunLetterRanges, kRunLetterRangesCount, cp);
}

std::string asciiUpper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 0x20);
  }
  return out;
}

std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
  }
  return out;
}

std::string foldKey(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t position = 0;
  while (position < text.size()) {
    char32_t cp = decodeAt(text, position);
    // 0xD7, the multiplication sign, sits among the capitals but has no lower case. A capital such
    // as 0xC9 becomes 0xE9 and still takes two bytes.
    if ((cp >= 'A' && cp <= 'Z') || (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7)) cp += 0x20;
    appendUtf8(out, cp);
  }
  return out;
}

std::string simplified(std::string_view text) {
  // Copies each run of other bytes whole, with one space before every run
  // but the first.
  std::string out;
  out.reserve(text.size());
  std::size_t const n = text.size();
  std::size_t i = 0;
  while (i < n) {
    while (i < n && isWhitespace(text[i])) ++i;
    if (i == n) break;
    std::size_t const start = i;
    while (i < n && !isWhitespace(text[i])) ++i;
    // An empty out means no run has been copied yet, so leading whitespace adds no space; trailing
    // whitespace leaves the loop before this line.
    if (!out.empty()) out.push_back(' ');
    out.append(text.data() + start, i - start);
  }
  return out;
}

}  // namespace velnor::text
