#include "convert/titles.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "convert/common.hpp"
#include "convert/generated/groups.hpp"
#include "convert/generated/platforms.hpp"
#include "convert/word_set.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// Erases the first match, again and again, until the pattern no longer matches.
void eraseRepeatedly(std::string& s, text::Regex const& pattern) {
  for (;;) {
    text::Match const m = pattern.match(s, 0);
    if (!m.matched || m.offsets[0].second <= m.offsets[0].first) return;
    s.erase(m.offsets[0].first, m.offsets[0].second - m.offsets[0].first);
  }
}

void eraseFirst(std::string& s, text::Regex const& pattern) {
  text::Match const m = pattern.match(s, 0);
  if (m.matched) s.erase(m.offsets[0].first, m.offsets[0].second - m.offsets[0].first);
}

// False when neither end of `s` can be one of the edge separators
// ("/|:;,.-", a dash, a space of any script): an ASCII first and last byte
// outside them. A non-ASCII end is left to the pattern.
bool mayHaveEdgeSeparator(std::string_view s) {
  if (s.empty()) return false;
  auto const separator = [](unsigned char c) {
    return c >= 0x80 || c <= ' ' ||
           std::string_view("/|:;,.-").find(static_cast<char>(c)) != std::string_view::npos;
  };
  return separator(static_cast<unsigned char>(s.front())) ||
         separator(static_cast<unsigned char>(s.back()));
}

// Calls f with each space-separated word of text, as a view into it.
template <typename F>
void forEachWord(std::string_view text, F&& f) {
  std::size_t position = 0;
  while (position < text.size()) {
    std::size_t const start = text.find_first_not_of(' ', position);
    if (start == std::string_view::npos) break;
    std::size_t end = text.find(' ', start);
    if (end == std::string_view::npos) end = text.size();
    f(text.substr(start, end - start));
    position = end;
  }
}

std::string joined(std::vector<std::string> const& parts) {
  std::string out;
  for (std::string const& part : parts) {
    if (!out.empty()) out.push_back(' ');
    out += part;
  }
  return out;
}

bool hasWordCharacter(std::string_view s) {
  for (std::size_t p = 0; p < s.size();) {
    // An ASCII byte is a whole code point: a letter or digit only in "0-9A-Za-z".
    if (auto const b = static_cast<unsigned char>(s[p]); b < 0x80) {
      if ((b >= '0' && b <= '9') || ((b | 0x20) >= 'a' && (b | 0x20) <= 'z')) return true;
      ++p;
      continue;
    }
    char32_t const cp = text::decodeAt(s, p);
    if (text::isLetter(cp) || text::isDecimalDigit(cp)) return true;
  }
  return false;
}

// A title span that began inside a bracket ("Grp]Title") or runs into one
// ("Title [") carries a piece of that bracket: the text up to an unmatched
// closing bracket, or from an unmatched opening one, is not title, unless
// nothing would be left.
// The bracket starting at byte `i` of `s`: 1 for an opening one, -1 for a
// closing one, 0 for none; `length` is its size in bytes. An ASCII byte or a
// lead byte of 0xE3 or 0xEF always starts a character, so reading the
// brackets byte by byte finds the ones the characters hold.
int bracketAt(std::string_view s, std::size_t i, std::size_t& length) {
  auto const b = static_cast<unsigned char>(s[i]);
  length = 1;
  switch (b) {
    case '[':
    case '(':
    case '{':
      return 1;
    case ']':
    case ')':
    case '}':
      return -1;
    case 0xE3:
    case 0xEF:
      break;
    default:
      return 0;
  }
  if (i + 2 >= s.size()) return 0;
  auto const b1 = static_cast<unsigned char>(s[i + 1]);
  auto const b2 = static_cast<unsigned char>(s[i + 2]);
  length = 3;
  if (b == 0xE3 && b1 == 0x80 && (b2 == 0x90 || b2 == 0x91)) {
    return b2 == 0x90 ? 1 : -1;  // U+3010, U+3011
  }
  if (b == 0xEF && b1 == 0xBC) {
    if (b2 == 0xBB || b2 == 0x88) return 1;   // U+FF3B, U+FF08
    if (b2 == 0xBD || b2 == 0x89) return -1;  // U+FF3D, U+FF09
  }
  length = 1;
  return 0;
}

// False when no byte of `s` can start a bracket bracketAt reads: then
// dropUnmatchedBrackets has nothing to do. Most titles hold none, and one
// table test a byte finds that.
bool mayHoldBracket(std::string_view s) {
  static constexpr auto kStarts = [] {
    std::array<bool, 256> starts{};
    for (unsigned char const c : std::string_view("[({])}")) starts[c] = true;
    starts[0xE3] = true;
    starts[0xEF] = true;
    return starts;
  }();
  for (char const c : s) {
    if (kStarts[static_cast<unsigned char>(c)]) return true;
  }
  return false;
}

void dropUnmatchedBrackets(std::string& s) {
  std::size_t closeStart = std::string::npos;  // the last unmatched closing bracket
  std::size_t closeEnd = std::string::npos;
  thread_local std::vector<std::size_t> open;
  open.clear();
  for (std::size_t p = 0; p < s.size();) {
    std::size_t const at = p;
    std::size_t length = 1;
    int const kind = bracketAt(s, p, length);
    p += length;
    if (kind > 0) {
      open.push_back(at);
    } else if (kind < 0) {
      if (open.empty()) {
        closeStart = at;
        closeEnd = p;
      } else {
        open.pop_back();
      }
    }
  }
  if (!open.empty()) {
    std::size_t const from = open.front();
    if (hasWordCharacter(std::string_view(s).substr(0, from))) {
      s.erase(from);
    } else {
      std::size_t p = from;
      text::decodeAt(s, p);
      s.erase(from, p - from);  // a bracket at the front goes alone
    }
  }
  if (closeStart != std::string::npos) {
    if (hasWordCharacter(std::string_view(s).substr(closeEnd))) {
      s.erase(0, closeEnd);
    } else {
      s.erase(closeStart, closeEnd - closeStart);  // "Title]" is a title
    }
  }
}

// True when Latin letters sit inside a phrase of the other script: a run of
// non-foreign characters holding a Latin letter that touches foreign script on
// both sides ("小猫Q传", "旅人！☆ROAD SONG！的"), or whose word glued to the
// foreign script has fewer than three Latin letters ("某剧SP", "ダイヤのa").
// Such a title is one phrase, not two titles; "東京Tokyo" is two.
bool latinInsideForeignPhrase(std::string_view s) {
  std::size_t p = 0;
  bool previousForeign = false;
  while (p < s.size()) {
    std::size_t const at = p;
    if (text::isForeignScript(text::decodeAt(s, p))) {
      previousForeign = true;
      continue;
    }
    // The run of non-foreign characters starting at `at`.
    p = at;
    std::size_t latin = 0;
    std::size_t firstWordLatin = 0;  // Latin letters before the run's first space
    std::size_t lastWordLatin = 0;   // Latin letters after its last space
    bool spaceSeen = false;
    bool startsWithSpace = false;
    char32_t last = 0;
    bool rightForeign = false;
    while (p < s.size()) {
      std::size_t const here = p;
      char32_t const cp = text::decodeAt(s, p);
      if (text::isForeignScript(cp)) {
        rightForeign = last != U' ';
        p = here;
        break;
      }
      if (cp == U' ') {
        if (here == at) startsWithSpace = true;
        spaceSeen = true;
        lastWordLatin = 0;
      } else if (text::isLatinLetter(cp)) {
        ++latin;
        ++lastWordLatin;
        if (!spaceSeen) ++firstWordLatin;
      }
      last = cp;
    }
    bool const leftForeign = previousForeign && !startsWithSpace;
    if (latin > 0) {
      if (leftForeign && rightForeign) return true;
      if (leftForeign && firstWordLatin > 0 && firstWordLatin < 3) return true;
      if (rightForeign && lastWordLatin > 0 && lastWordLatin < 3) return true;
    }
    previousForeign = false;
  }
  return false;
}

// Initialisms written with dots ("U.N.C.L.E", "L.A.", "M.A.S.K") keep them,
// the last one included, as does "No." before a number ("No.6"): their dots
// are set aside as \x01 before the other dots become spaces. Returns whether
// any was (never for a text that holds \x01 itself).
bool protectDottedInitialisms(std::string& s) {
  static text::Regex const initialism(
      R"((?<![\p{L}\p{N}])(?:[A-Z]\.)+[A-Z](?![\p{L}\p{N}])|(?<![\p{L}\p{N}])No\.(?=\d))",
      text::RegexOptions::None);
  if (s.find('.') == std::string::npos || s.find('\x01') != std::string::npos) return false;
  // Every match holds a dot after "A" to "Z" and before "A" to "Z", or "No.".
  bool dotted = false;
  for (std::size_t i = 1; i < s.size() && !dotted; ++i) {
    if (s[i] != '.') continue;
    auto const capital = [](char c) { return c >= 'A' && c <= 'Z'; };
    dotted = (capital(s[i - 1]) && i + 1 < s.size() && capital(s[i + 1])) ||
             (i >= 2 && s[i - 2] == 'N' && s[i - 1] == 'o');
  }
  if (!dotted) return false;
  std::string out;
  std::size_t copied = 0;
  text::forEachMatch(initialism, s, [&](text::Match const& m) {
    std::size_t const start = m.capturedStart(0);
    std::size_t const end = m.capturedEnd(0);
    out.append(s, copied, start - copied);
    for (std::size_t i = start; i < end; ++i) out.push_back(s[i] == '.' ? '\x01' : s[i]);
    // The dot after the last letter is the initialism's; one that was
    // there already stays a separator.
    if (s[end - 1] != '.') out.push_back('\x01');
    copied = end;
  });
  if (copied == 0) return false;
  out.append(s, copied, std::string::npos);
  s = std::move(out);
  return true;
}

// True when the last character of `s` is one of "([{:;|/-" or a space of
// the pattern class \s (ASCII control bytes taken as such too).
bool endsInSeparator(std::string_view s) {
  if (s.empty()) return false;
  auto const last = static_cast<unsigned char>(s.back());
  if (last < 0x80) {
    return last <= ' ' ||
           std::string_view("([{:;|/-").find(static_cast<char>(last)) != std::string_view::npos;
  }
  // The start of the last character.
  std::size_t start = s.size() - 1;
  while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
  std::size_t at = start;
  char32_t const cp = text::decodeAt(s, at);
  if (at != s.size()) return true;  // malformed: left to the pattern
  return cp == 0x85 || cp == 0xA0 || cp == 0x1680 || cp == 0x180E ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F ||
         cp == 0x205F || cp == 0x3000;
}

// The title as titleText builds it before one script is preferred.
std::string cleanTitle(std::string_view text) {
  static text::Regex const trailingSeparators(R"([\s(\[{:;|/\-]+$)", text::RegexOptions::None);

  std::string title(text);
  if (mayHoldBracket(title)) dropUnmatchedBrackets(title);
  bool const initialisms = protectDottedInitialisms(title);
  // Dots and underscores become spaces, the initialisms get their dots back,
  // and the text is simplified (trimmed, runs of whitespace made one space),
  // all in one pass that only ever moves bytes to the left.
  std::size_t kept = 0;
  bool pendingSpace = false;
  for (char const c : title) {
    if (c == ' ' || (c >= '\t' && c <= '\r') || c == '.' || c == '_') {
      pendingSpace = kept > 0;
      continue;
    }
    if (pendingSpace) title[kept++] = ' ';
    pendingSpace = false;
    title[kept++] = (initialisms && c == '\x01') ? '.' : c;
  }
  title.resize(kept);
  // The simplified text is its words joined by single spaces: it holds one
  // word more than spaces, and a title repeated whole ("A B A B") is the
  // same text on both sides of its middle space.
  std::size_t const words =
      title.empty() ? 0 : static_cast<std::size_t>(std::count(title.begin(), title.end(), ' ')) + 1;
  if (words >= 4 && words % 2 == 0) {
    std::size_t middle = 0;
    for (std::size_t seen = 0; middle < title.size(); ++middle) {
      if (title[middle] == ' ' && ++seen == words / 2) break;
    }
    std::string_view const whole(title);
    if (whole.substr(0, middle) == whole.substr(middle + 1)) title.resize(middle);
  }
  // Still simplified: the erased run of separators takes the spaces before
  // it, and a kept half ends with a word.
  // The pattern's run ends the text, so a last character outside its class
  // rules it out.
  if (endsInSeparator(title)) eraseFirst(title, trailingSeparators);
  return title;
}

bool hasForeignScript(std::string_view s) {
  for (std::size_t p = 0; p < s.size();) {
    // Eight ASCII bytes at a time where they are; an ASCII byte is a whole
    // Latin code point: no decoding needed.
    if (p + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + p, 8);
      if ((word & 0x8080808080808080ULL) == 0) {
        p += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[p]) < 0x80) {
      ++p;
      continue;
    }
    if (text::isForeignScript(text::decodeAt(s, p))) return true;
  }
  return false;
}

std::string preferLatin(std::string s);

}  // namespace

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  forEachWord(text, [&out](std::string_view word) { out.emplace_back(word); });
  return out;
}

namespace {

// The last title in a foreign script that titleText read, kept per thread:
// the builder asks otherScriptTitle about the same text right after, and
// both need the cleaned title and its Latin reading.
struct LastForeignTitle {
  bool held = false;
  std::string text;
  std::string cleaned;
  // The Latin reading differs from the cleaned title (otherScriptTitle needs
  // no more of it, so the reading itself is not kept).
  bool latinDiffers = false;
};

LastForeignTitle& lastForeignTitle() {
  thread_local LastForeignTitle last;
  return last;
}

}  // namespace

std::string titleText(std::string_view text) {
  if (!hasForeignScript(text)) return preferLatin(cleanTitle(text));
  LastForeignTitle& last = lastForeignTitle();
  last.held = false;
  last.cleaned = cleanTitle(text);
  std::string preferred = preferLatin(last.cleaned);
  last.latinDiffers = preferred != last.cleaned;
  last.text.assign(text);
  last.held = true;
  return preferred;
}

std::string otherScriptTitle(std::string_view text) {
  static text::Regex const edgeSeparators(
      "^[\\s/|:;,\\.\\-\\x{2013}\\x{2014}]+|[\\s/|:;,\\.\\-\\x{2013}\\x{2014}]+$",
      text::RegexOptions::None);
  // Without foreign script the title keeps every word: nothing is dropped.
  if (!hasForeignScript(text)) return {};
  LastForeignTitle& last = lastForeignTitle();
  if (!last.held || last.text != text) {
    last.held = false;
    last.cleaned = cleanTitle(text);
    last.latinDiffers = preferLatin(last.cleaned) != last.cleaned;
    last.text.assign(text);
    last.held = true;
  }
  std::string const& whole = last.cleaned;
  if (!last.latinDiffers) return {};
  // The words written in the other script, without any Latin letters glued to them.
  std::string foreign;
  forEachWord(whole, [&foreign](std::string_view word) {
    bool hasForeign = false;
    for (std::size_t p = 0; p < word.size() && !hasForeign;) {
      hasForeign = text::isForeignScript(text::decodeAt(word, p));
    }
    if (!hasForeign) return;
    foreign.push_back(' ');
    for (std::size_t p = 0; p < word.size();) {
      char32_t const cp = text::decodeAt(word, p);
      if (text::isLatinLetter(cp)) {
        foreign.push_back(' ');
      } else {
        text::appendUtf8(foreign, cp);
      }
    }
  });
  foreign = text::simplified(foreign);
  if (mayHaveEdgeSeparator(foreign)) eraseRepeatedly(foreign, edgeSeparators);
  return hasWordCharacter(foreign) ? foreign : std::string();
}

std::string preferLatinTitle(std::string_view text) {
  return preferLatin(text::simplified(text));
}

namespace {

// preferLatinTitle of text that is already simplified.
std::string preferLatin(std::string s) {
  static text::Regex const edgeSeparators(
      "^[\\s/|:;,\\.\\-\\x{2013}\\x{2014}]+|[\\s/|:;,\\.\\-\\x{2013}\\x{2014}]+$",
      text::RegexOptions::None);
  // Nothing to drop without a code point of a foreign script; most titles have
  // none, and the byte scan finds that without decoding them.
  if (!hasForeignScript(s)) return s;

  // A code point of a foreign script, and two Latin letters in a row within
  // a word (the space between words is no Latin letter, so one pass over the
  // whole text sees the same pairs); the pass ends once both are seen.
  bool foreign = false;
  bool latin = false;
  bool previousLatin = false;
  for (std::size_t p = 0; p < s.size() && !(foreign && latin);) {
    char32_t const cp = text::decodeAt(s, p);
    if (text::isForeignScript(cp)) foreign = true;
    bool const isLatin = text::isLatinLetter(cp);
    if (isLatin && previousLatin) latin = true;
    previousLatin = isLatin;
  }
  if (!foreign || !latin) return s;
  if (latinInsideForeignPhrase(s)) return s;

  // Each word is read in place, and one buffer takes each stripped word in turn.
  std::vector<std::string> kept;
  std::string stripped;
  forEachWord(s, [&kept, &stripped](std::string_view word) {
    stripped.clear();
    for (std::size_t p = 0; p < word.size();) {
      char32_t const cp = text::decodeAt(word, p);
      if (text::isForeignScript(cp)) {
        stripped.push_back(' ');
      } else {
        text::appendUtf8(stripped, cp);
      }
    }
    std::string candidate = text::simplified(stripped);
    if (mayHaveEdgeSeparator(candidate)) eraseRepeatedly(candidate, edgeSeparators);
    bool meaningful = false;
    for (std::size_t p = 0; p < candidate.size() && !meaningful;) {
      char32_t const cp = text::decodeAt(candidate, p);
      meaningful = text::isLetter(cp) || text::isDecimalDigit(cp);
    }
    if (meaningful) kept.push_back(std::move(candidate));
  });
  return kept.empty() ? s : joined(kept);
}

}  // namespace

std::string groupText(std::string_view text) {
  static text::Regex const brackets(R"(^[\[({]\s*|\s*[\])}]$)", text::RegexOptions::None);
  static text::Regex const fileExtension(R"(\.(mkv|mp4|avi|ts|m2ts|wmv|mov|mp3|flac)$)", true);
  static text::Regex const digitsOnly(R"(^\d+$)", text::RegexOptions::None);

  std::string g(text::trimmed(text));
  // A match is an opening bracket first or a closing one last (perhaps
  // before a final newline).
  auto const mayHaveBracket = [](std::string_view s) {
    if (s.empty()) return false;
    if (s.ends_with('\n')) return true;
    return std::string_view("[({").find(s.front()) != std::string_view::npos ||
           std::string_view("])}").find(s.back()) != std::string_view::npos;
  };
  if (mayHaveBracket(g)) eraseRepeatedly(g, brackets);
  // Trimmed in place: no second copy.
  text::ByteRange const kept = text::trimmedRange(g);
  g.erase(kept.end);
  g.erase(0, kept.begin);
  std::size_t dashes = 0;
  while (dashes < g.size() && g[dashes] == '-') ++dashes;
  g.erase(0, dashes);
  // A match is the last dot and two to four letters or digits, perhaps
  // before a final newline (more bytes where a letter is written in another
  // script that folds onto it, as the Kelvin sign onto k).
  auto const mayEndInExtension = [](std::string_view s) {
    std::size_t const dot = s.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string_view rest = s.substr(dot + 1);
    if (rest.ends_with('\n')) rest.remove_suffix(1);
    return (rest.size() >= 2 && rest.size() <= 4) || !isAscii(rest);
  };
  if (mayEndInExtension(g)) eraseFirst(g, fileExtension);
  if (g.empty()) return {};
  // An ASCII text is only digits (perhaps before a final newline) or has a
  // byte the pattern rules out; other scripts' digits are left to it.
  std::string_view digits = g;
  if (digits.size() > 1 && digits.ends_with('\n')) digits.remove_suffix(1);
  bool onlyAsciiDigits = true;
  bool ascii = true;
  for (char const c : digits) {
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
    if (c < '0' || c > '9') onlyAsciiDigits = false;
  }
  if (ascii ? onlyAsciiDigits : digitsOnly.match(g, 0).matched) return {};
  return g;
}

namespace {

// False only when text cannot begin a match of a pattern anchored at the start
// whose first character is one of the ASCII letters or digits allowed here:
// an ASCII first byte outside them. A non-ASCII first byte is left to the
// pattern, since caseless Unicode matching folds a few other letters onto ASCII
// ones (the long s onto s).
bool mayStartWith(std::string_view text, std::string_view letters, bool digits) {
  if (text.empty()) return false;
  auto const c = static_cast<unsigned char>(text.front());
  if (c >= 0x80) return true;
  if (digits && c >= '0' && c <= '9') return true;
  char const lower = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return letters.find(lower) != std::string_view::npos;
}

}  // namespace

bool isNeverAGroup(std::string_view text) {
  static text::Regex const episodeLike(R"(^(?:S\d{1,2}(?:E\d{1,4})?|E\d{1,4}|EP\d{1,3})$)", true);

  // One letter or digit is a tag ("| D, A": dubbing and voice-over marks of
  // Cyrillic tracker names), never a group's name.
  if (text.size() == 1) return true;
  // The table's key, lowered in a buffer on the stack when it fits.
  std::array<char, 32> buffer;
  std::string longKey;
  std::string_view key;
  if (text.size() <= buffer.size()) {
    for (std::size_t i = 0; i < text.size(); ++i) {
      char const c = text[i];
      buffer[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    }
    key = std::string_view(buffer.data(), text.size());
  } else {
    longKey = text::asciiLower(text);
    key = longKey;
  }
  static WordSet const rejected(generated::rejectedGroups);
  if (rejected.contains(key)) return true;
  // An episode tag is S or E and a digit, or EP and a digit (a non-ASCII
  // byte may be another script's digit or a letter folding onto S).
  auto const mayBeEpisodeTag = [](std::string_view t) {
    if (!mayStartWith(t, "se", false)) return false;
    if (static_cast<unsigned char>(t[0]) >= 0x80) return true;
    auto const second = static_cast<unsigned char>(t[1]);
    bool const e = t[0] == 'e' || t[0] == 'E';
    return second >= 0x80 || (second >= '0' && second <= '9') ||
           (e && (second == 'p' || second == 'P'));
  };
  return (mayBeEpisodeTag(text) && episodeLike.match(text, 0).matched) || isSeasonMarker(text) ||
         isReencodeTag(text);
}

bool isSeasonMarker(std::string_view text) {
  static text::Regex const marker(
      R"(^(?:S\d{1,2}(?:[ ._-]?(?:X?E|X)\d{1,4})?|\d{1,2}X\d{1,4})(?:[ ._-]?[-EX]\d{1,4})*$)",
      true);
  // Most texts asked about are words: the first byte rules them out without
  // running the pattern, and so does the second after an "S" (a digit of
  // any script must follow it).
  if (!mayStartWith(text, "s", true) || text::beginsWithHanKanaOrHangul(text)) return false;
  if ((text[0] == 's' || text[0] == 'S') &&
      (text.size() < 2 ||
       (static_cast<unsigned char>(text[1]) < 0x80 && (text[1] < '0' || text[1] > '9')))) {
    return false;
  }
  // After a leading ASCII digit only the "NxM" form can match: the first
  // byte that is neither an ASCII digit nor part of another script's digit
  // is its "x".
  if (text[0] >= '0' && text[0] <= '9') {
    std::size_t i = 1;
    while (i < text.size() &&
           ((text[i] >= '0' && text[i] <= '9') || static_cast<unsigned char>(text[i]) >= 0x80)) {
      ++i;
    }
    if (i == text.size() || (text[i] != 'x' && text[i] != 'X')) return false;
  }
  return marker.match(text, 0).matched;
}

bool isReencodeTag(std::string_view text) {
  static text::Regex const tag(R"(^re[ ._-]?enc(?:oded?|odes)?$)", true);
  return mayStartWith(text, "r", false) && tag.match(text, 0).matched;
}

std::string platformValue(std::string_view text) {
  std::string tag(text::trimmed(text));
  eraseCharacters(tag, " ");
  std::string const upper = text::asciiUpper(tag);
  std::string key = upper;
  eraseCharacters(key, "-.+_");

  auto const& table = generated::platformAliases;
  auto const found =
      std::lower_bound(table.begin(), table.end(), std::string_view(key),
                       [](auto const& entry, std::string_view k) { return entry.first < k; });
  if (found != table.end() && found->first == key) return std::string(found->second);
  if (key == "IP") return "iP";
  return upper;
}

bool isChecksum(std::string_view text) {
  if (text.empty()) return false;
  std::size_t digits = 0;
  for (char c : text) {
    switch (c) {
      case ' ':
      case '(':
      case ')':
      case '-':
      case '.':
      case '[':
      case ']':
      case '_':
      case '{':
      case '}':
        continue;
      default:
        break;
    }
    bool const hex = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (!hex) return false;
    ++digits;
  }
  return digits == 8;
}

std::string checksumValue(std::string_view text) {
  if (!isChecksum(text)) return {};
  std::string hex;
  for (char c : text) {
    bool const digit = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
    if (digit) hex.push_back(c >= 'a' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  return hex;
}

Reading bracketedChecksumIn(std::string_view text) {
  static text::Regex const bracketed(R"([\[(]([0-9A-Fa-f]{8})[\])])", text::RegexOptions::None);
  Reading found;
  // A match is ten bytes from bracket to bracket.
  // Closing brackets are looked for eight bytes at a time (a word holds one
  // when a byte of it equals "]" or ")").
  auto const holdsByte = [](std::uint64_t word, unsigned char b) {
    std::uint64_t const x = word ^ (0x0101010101010101ULL * b);
    return ((x - 0x0101010101010101ULL) & ~x & 0x8080808080808080ULL) != 0;
  };
  bool bracketPair = false;
  std::size_t i = 9;
  while (i < text.size() && !bracketPair) {
    if (i + 8 <= text.size()) {
      std::uint64_t word;
      std::memcpy(&word, text.data() + i, 8);
      if (!holdsByte(word, ']') && !holdsByte(word, ')')) {
        i += 8;
        continue;
      }
    }
    char const close = text[i];
    if (close == ']' || close == ')') bracketPair = text[i - 9] == '[' || text[i - 9] == '(';
    ++i;
  }
  if (!bracketPair) return found;
  text::forEachMatch(bracketed, text, [&](text::Match const& m) {
    std::string_view const hex = m.captured(1);
    bool letter = false;
    for (char c : hex) letter = letter || c > '9';
    if (!letter) return true;  // eight decimal digits are more often a date or a number
    found.value = checksumValue(hex);
    found.text = std::string(m.captured(0));
    found.start = static_cast<std::int32_t>(m.capturedStart(0));
    found.end = static_cast<std::int32_t>(m.capturedEnd(0));
    return false;
  });
  return found;
}

bool statesSoftwareBitness(std::string_view text) {
  static text::Regex const bitness(R"(\b(?:32|64)[ ._-]?bits?\b|\bx(?:86|64)[ ._-]?(?:32|64)?\b)",
                                   true);
  return bitness.match(text, 0).matched;
}

}  // namespace velnor::convert
