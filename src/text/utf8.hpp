// UTF-8 decoding and encoding, character classes, ASCII case mapping,
// comparison keys and trimming. Pure functions; no locale is ever consulted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace velnor::text {

// Decodes the code point at `position` (which must be < text.size()) and
// advances `position` by at least one byte. Malformed bytes give U+FFFD one
// byte at a time; overlong forms and surrogates are accepted as they are.
// Inline: every character loop of the normalisers calls it, mostly on ASCII.
inline char32_t decodeAt(std::string_view text, std::size_t& position);

// True when `text` is well-formed UTF-8 as the regular-expression matcher
// checks it: no stray continuation bytes, no overlong forms, no surrogates,
// nothing above U+10FFFF. Inline: every search of a pattern asks it.
inline bool isWellFormedUtf8(std::string_view text);

// Appends 1 to 4 bytes; writes back exactly what decodeAt read.
void appendUtf8(std::string& out, char32_t codePoint);

inline bool isAsciiDigit(char32_t cp) {
  return cp >= '0' && cp <= '9';
}
inline bool isAsciiLetter(char32_t cp) {
  return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
}
// ASCII letters and the letters of U+00C0..U+024F.
inline bool isLatinLetter(char32_t cp) {
  if (cp < 0x80) return isAsciiLetter(cp);
  if (cp <= 0xFF) return cp >= 0xC0 && cp != 0xD7 && cp != 0xF7;
  return cp <= 0x24F;
}
// Greek, Cyrillic, Hebrew, Arabic, Devanagari, Thai, Hangul, kana, CJK and the
// full-width forms, as whole blocks.
bool isForeignScriptAbove0370(char32_t cp);
inline bool isForeignScript(char32_t cp) {
  // Every range starts above the Latin blocks, where most code points are.
  return cp >= 0x0370 && isForeignScriptAbove0370(cp);
}
// Latin letters, or foreign script except the ideographic space and the
// full-width punctuation and digits.
bool isLetter(char32_t cp);
// Kana, CJK ideographs and Hangul syllables (U+3040..U+30FF,
// U+3400..U+4DBF, U+4E00..U+9FFF, U+AC00..U+D7AF): letters that are no
// digit of any script and match no ASCII letter in any case.
bool isHanKanaOrHangul(char32_t cp);
// True when `text` begins with such a letter.
bool beginsWithHanKanaOrHangul(std::string_view text);
// Unicode 15.0 general category Nd.
bool isDecimalDigit(char32_t cp);
// Unicode 15.0 general categories Lu, Ll, Lt, Lm, Lo, Nl and No.
bool isRunLetterCategory(char32_t cp);

// Byte-wise ASCII case mapping; other bytes are copied unchanged.
std::string asciiUpper(std::string_view text);
std::string asciiLower(std::string_view text);
// Comparison key: ASCII and Latin-1 capitals lowered, malformed bytes as U+FFFD.
std::string foldKey(std::string_view text);
// Trims whitespace and collapses inner runs of it to one space.
std::string simplified(std::string_view text);
// The sub-view without leading and trailing whitespace (0x09-0x0D, 0x20).
inline std::string_view trimmed(std::string_view text);

// Where trimmed(text) lies in `text`, as byte positions: `begin` is the first
// byte kept, `end` one past the last; equal when nothing is kept. Positions,
// not pointers, so that they can be added to the place `text` has in a
// longer name.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
inline ByteRange trimmedRange(std::string_view text) {
  auto const space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && space(text[begin])) ++begin;
  while (end > begin && space(text[end - 1])) --end;
  return ByteRange{begin, end};
}

inline std::string_view trimmed(std::string_view text) {
  ByteRange const range = trimmedRange(text);
  return text.substr(range.begin, range.end - range.begin);
}

// --- inline definitions ---

inline char32_t decodeAt(std::string_view text, std::size_t& position) {
  auto const size = text.size();
  auto const byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  auto const continuation = [](unsigned char c) { return c >= 0x80 && c <= 0xBF; };
  unsigned char const b = byte(position);
  if (b < 0x80) {
    position += 1;
    return b;
  }
  if ((b & 0xE0) == 0xC0 && position + 1 < size && continuation(byte(position + 1))) {
    char32_t const cp = (char32_t(b & 0x1F) << 6) | (byte(position + 1) & 0x3F);
    position += 2;
    return cp;
  }
  if ((b & 0xF0) == 0xE0 && position + 2 < size && continuation(byte(position + 1)) &&
      continuation(byte(position + 2))) {
    char32_t const cp = (char32_t(b & 0x0F) << 12) | (char32_t(byte(position + 1) & 0x3F) << 6) |
                        (byte(position + 2) & 0x3F);
    position += 3;
    return cp;
  }
  if ((b & 0xF8) == 0xF0 && position + 3 < size && continuation(byte(position + 1)) &&
      continuation(byte(position + 2)) && continuation(byte(position + 3))) {
    char32_t const cp = (char32_t(b & 0x07) << 18) | (char32_t(byte(position + 1) & 0x3F) << 12) |
                        (char32_t(byte(position + 2) & 0x3F) << 6) | (byte(position + 3) & 0x3F);
    position += 4;
    return cp;
  }
  position += 1;
  return 0xFFFD;
}

// Runs of ASCII are passed eight bytes at a time.
inline bool isWellFormedUtf8(std::string_view text) {
  auto const* p = reinterpret_cast<unsigned char const*>(text.data());
  std::size_t const n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (i + 8 <= n) {
      std::uint64_t word;
      std::memcpy(&word, p + i, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        i += 8;
        continue;
      }
    }
    unsigned char const b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // The common three-byte form (U+1000..U+CFFF, U+E000..U+FFFF: most CJK).
    if (b >= 0xE1 && b != 0xED && b <= 0xEF && n - i >= 3 && (p[i + 1] & 0xC0) == 0x80 &&
        (p[i + 2] & 0xC0) == 0x80) {
      i += 3;
      continue;
    }
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      length = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      length = 3;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      length = 4;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (n - i < length) return false;
    if (p[i + 1] < low || p[i + 1] > high) return false;
    for (std::size_t k = 2; k < length; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += length;
  }
  return true;
}

}  // namespace velnor::text
