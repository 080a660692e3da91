#include "convert/languages.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "convert/common.hpp"
#include "convert/generated/languages.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {

std::vector<LanguageMatcher> const& compiledLanguageTags() {
  static std::vector<LanguageMatcher> const tags = [] {
    std::vector<LanguageMatcher> out;
    out.reserve(generated::languages.size());
    for (auto const& row : generated::languages) {
      std::string pattern = R"((?:^|[ ._\-/\[(,+~&;|])(?:)";
      pattern += row.alternatives;
      pattern += R"()(?:$|[ ._\-/\]),+~&;|]))";
      out.push_back(LanguageMatcher{text::Regex(pattern, true), std::string(row.code)});
    }
    return out;
  }();
  return tags;
}

namespace {

// A cheap necessary condition for a row to match ASCII text. A row's
// spelling starts at the beginning of the text or right after a delimiter,
// so an ASCII text can match it only if one of those word starts holds,
// caselessly, the first letter of one of its alternatives. Alternatives that
// begin with a non-ASCII character need a non-ASCII text (no non-ASCII
// character of the table folds to an ASCII one: only U+212A and U+017F do,
// and those are refused below). Anything else (a group, a class, an optional
// first letter) makes the row run on every text.
struct RowStart {
  std::uint32_t letters = 0;  // bit k: an alternative starts with 'A' + k
  bool always = false;
};

bool foldsToAscii(char32_t c) {
  return c == 0x212A || c == 0x017F;
}

RowStart rowStartOf(std::string_view alternatives) {
  RowStart row;
  std::size_t begin = 0;
  int depth = 0;
  bool inClass = false;
  auto alternative = [&row](std::string_view a) {
    if (a.empty()) {
      row.always = true;
      return;
    }
    // The first character and the place after it; a quantifier there makes
    // it optional.
    unsigned char const first = static_cast<unsigned char>(a[0]);
    std::size_t after = 1;
    char32_t code = first;
    bool known = true;
    if (first >= 0x80) {
      after = 0;
      code = text::decodeAt(a, after);
    } else if (a.substr(0, 3) == "\\x{" && a.find('}') != std::string_view::npos) {
      after = a.find('}') + 1;
      code = static_cast<char32_t>(std::strtoul(std::string(a.substr(3)).c_str(), nullptr, 16));
    } else if (!((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'))) {
      known = false;
    }
    bool const optional =
        after < a.size() && (a[after] == '?' || a[after] == '*' || a[after] == '{');
    bool const letter = (code >= 'A' && code <= 'Z') || (code >= 'a' && code <= 'z');
    if (!known || optional || foldsToAscii(code) || (code < 0x80 && !letter)) {
      row.always = true;
    } else if (code < 0x80) {
      row.letters |= 1u << ((code & 0xDF) - 'A');
    }
    // A non-ASCII first character (folding to none) needs a non-ASCII text.
  };
  for (std::size_t i = 0; i < alternatives.size(); ++i) {
    char const c = alternatives[i];
    if (c == '\\') {
      ++i;
    } else if (inClass) {
      if (c == ']') inClass = false;
    } else if (c == '[') {
      inClass = true;
    } else if (c == '(') {
      ++depth;
    } else if (c == ')') {
      --depth;
    } else if (c == '|' && depth == 0) {
      alternative(alternatives.substr(begin, i - begin));
      begin = i + 1;
    }
  }
  alternative(alternatives.substr(begin));
  return row;
}

std::vector<RowStart> const& rowStarts() {
  static std::vector<RowStart> const rows = [] {
    std::vector<RowStart> out;
    out.reserve(generated::languages.size());
    for (auto const& row : generated::languages) out.push_back(rowStartOf(row.alternatives));
    return out;
  }();
  return rows;
}

bool isTagDelimiter(char c) {
  switch (c) {
    case ' ': case '.': case '_': case '-': case '/': case '[': case '(':
    case ',': case '+': case '~': case '&': case ';': case '|':
      return true;
    default:
      return false;
  }
}

// The letters at the word starts of `text` (bit k: 'A' + k, either case);
// false when the text holds a non-ASCII byte.
bool asciiWordStarts(std::string_view text, std::uint32_t& letters) {
  letters = 0;
  bool atStart = true;
  for (char c : text) {
    unsigned char const u = static_cast<unsigned char>(c);
    if (u >= 0x80) return false;
    if (atStart && ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z'))) {
      letters |= 1u << ((u & 0xDF) - 'A');
    }
    atStart = isTagDelimiter(c);
  }
  return true;
}

}  // namespace

void appendCodes(std::string_view text, std::vector<std::string>& codes) {
  std::vector<LanguageMatcher> const& tags = compiledLanguageTags();
  std::vector<RowStart> const& starts = rowStarts();
  std::uint32_t letters = 0;
  bool const ascii = asciiWordStarts(text, letters);
  for (std::size_t k = 0; k < tags.size(); ++k) {
    LanguageMatcher const& tag = tags[k];
    if (ascii && !starts[k].always && (starts[k].letters & letters) == 0) continue;
    if (std::find(codes.begin(), codes.end(), tag.code) != codes.end()) continue;
    if (tag.pattern.match(text, 0).matched) codes.push_back(tag.code);
  }
}

std::string withoutSubtitleDecoration(std::string_view text) {
  static text::Regex const decoration(
      R"((?:^\d+[ ._-]?x[ ._-]?)|(?:[ ._-]?x\d+$)|SOFT|HARD|FORCED|FULL|INC|MTL|SUBBED|)"
      R"(SUBTITLES?|SUBS?|TITULKY|TIT|NAPISY|LEGENDA(?:DO|S)?|DUB(?:BED)?|AUDIO|SRT|ASS|SSA|)"
      R"(SUP|PGS|IDX|VOB)",
      true);
  return std::string(text::trimmed(eraseMatches(text, decoration)));
}

namespace {

bool isPieceSeparator(char c) {
  switch (c) {
    case ' ':
    case '.':
    case '_':
    case '-':
    case '+':
    case '|':
    case '&':
    case '/':
    case ',':
    case '(':
    case ')':
    case '[':
    case ']':
      return true;
    default:
      return false;
  }
}

bool isAsciiLowerCase(char c) {
  return c >= 'a' && c <= 'z';
}
bool isAsciiUpperCase(char c) {
  return c >= 'A' && c <= 'Z';
}

// Reads one piece: the spellings it holds, then those left once its subtitle
// words are cut out.
void appendCodesOfPiece(std::string_view piece, std::vector<std::string>& codes) {
  appendCodes(piece, codes);
  std::string const bare = withoutSubtitleDecoration(piece);
  if (!bare.empty() && bare != piece) appendCodes(bare, codes);
}

}  // namespace

std::vector<std::string> languageCodesOfToken(std::string_view text) {
  std::vector<std::string> codes;
  appendCodes(text, codes);
  if (!codes.empty()) return codes;

  std::string const bare = withoutSubtitleDecoration(text);
  if (!bare.empty() && bare != text) appendCodes(bare, codes);
  if (!codes.empty()) return codes;

  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || isPieceSeparator(text[i])) {
      if (i > start) pieces.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }

  // "EngSubFre": every piece with a lower-to-upper case change also adds the
  // parts between the changes, after all the pieces.
  std::size_t const whole = pieces.size();
  for (std::size_t k = 0; k < whole; ++k) {
    std::string_view const piece = pieces[k];
    std::size_t cut = 0;
    bool changed = false;
    for (std::size_t i = 1; i < piece.size(); ++i) {
      if (isAsciiLowerCase(piece[i - 1]) && isAsciiUpperCase(piece[i])) {
        pieces.push_back(piece.substr(cut, i - cut));
        cut = i;
        changed = true;
      }
    }
    if (changed) pieces.push_back(piece.substr(cut));
  }

  for (std::string_view const piece : pieces) appendCodesOfPiece(piece, codes);
  return codes;
}

SubtitleFormat subtitleFormatValue(std::string_view text) {
  std::string const upper = text::asciiUpper(text);
  auto const has = [&](std::string_view spelling) {
    return upper.find(spelling) != std::string::npos;
  };
  if (has("VOBSUB") || has("IDX")) return SubtitleFormat::VobSub;
  if (has("PGS") || has("SUP")) return SubtitleFormat::Pgs;
  if (has("SRT")) return SubtitleFormat::Srt;
  if (has("VTT")) return SubtitleFormat::Vtt;
  if (has("SMI")) return SubtitleFormat::Smi;
  if (has("SSA") || has("ASS")) return SubtitleFormat::Ass;
  return SubtitleFormat::None;
}

bool statesSubtitlesOnly(std::string_view text) {
  static text::Regex const subtitlesOnly(
      R"(^\W*(?:\d+[ ._-]?x[ ._-]?)?(?:ASS|SSA|SRT|SUP|PGS|IDX|VOB[ ._-]?SUB|DVD[ ._-]?SUB|)"
      R"(D[ ._-]?SUB|CC|SOFT[ ._-]?SUBS?|HARD[ ._-]?SUBS?|SOFT|SUBBED|SUBTITLES?|SUBS?|)"
      R"(W[ ._-]?SUBS?|INC[ ._-]?SUBS?)(?:[ ._-]?x?\d+)?\W*$)",
      true);
  return subtitlesOnly.match(text::trimmed(text), 0).matched;
}

bool statesSeveralSubtitles(std::string_view text) {
  static text::Regex const several(
      R"(\b(?:MULTI?[ ._-]?(?:SUBS?|SUBTITLES?|SUBBED)|MULTIPLE[ ._-]?SUBTITLES?|)"
      R"(DUAL[ ._-]?SUBS?|MORE[ ._-]?SUBTITLES?|MSUBS?|MULTI\d)\b)",
      true);
  static text::Regex const subtitleCount(R"(\b(?:ASS|SSA|SRT|SUP|SUB)[ ._-]?x[ ._-]?[2-9]\b)",
                                         true);
  return several.match(text, 0).matched || subtitleCount.match(text, 0).matched;
}

}  // namespace velnor::convert
