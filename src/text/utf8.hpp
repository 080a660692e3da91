// UTF-8 decoding and encoding, character classes, ASCII case mapping,
// comparison keys and trimming. Pure functions; no locale is ever consulted.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace velnor::text {

// Decodes the code point at `position` (which must be < text.size()) and
// advances `position` by at least one byte. Malformed bytes give U+FFFD one
// byte at a time; overlong forms and surrogates are accepted as they are.
char32_t decodeAt(std::string_view text, std::size_t& position);

// Appends 1 to 4 bytes; writes back exactly what decodeAt read.
void appendUtf8(std::string& out, char32_t codePoint);

bool isAsciiDigit(char32_t cp);
bool isAsciiLetter(char32_t cp);
// ASCII letters and the letters of U+00C0..U+024F.
bool isLatinLetter(char32_t cp);
// Greek, Cyrillic, Hebrew, Arabic, Devanagari, Thai, Hangul, kana, CJK and the
// full-width forms, as whole blocks.
bool isForeignScript(char32_t cp);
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
std::string_view trimmed(std::string_view text);

// Where trimmed(text) lies in `text`, as byte positions: `begin` is the first
// byte kept, `end` one past the last; equal when nothing is kept. Positions,
// not pointers, so that they can be added to the place `text` has in a
// longer name.
struct ByteRange {
  std::size_t begin = 0;
  std::size_t end = 0;
};
ByteRange trimmedRange(std::string_view text);

}  // namespace velnor::text
