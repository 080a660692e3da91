#include "convert/languages.hpp"

#include <algorithm>
#include <array>
#include <bitset>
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

// A cheap necessary condition for a row to match. A row's spelling starts at
// the beginning of the text or right after a delimiter, so the text can match
// it only if one of those word starts holds the first character of one of its
// alternatives, caselessly. An ASCII letter matches itself in either case and,
// for K and S, U+212A and U+017F (the only non-ASCII characters that fold to
// ASCII ones); a non-ASCII character matches only non-ASCII ones, as no
// character of the table is one of those two. Anything else (a group, a
// class, an optional first character) makes the row run on every text.
// Where an alternative starts with two plain ASCII letters, the pair of them
// is kept instead of the first letter: both must stand at the word start.
using LetterPairs = std::bitset<26 * 26>;

std::size_t pairIndex(unsigned char first, unsigned char second) {
  return static_cast<std::size_t>((first & 0xDF) - 'A') * 26 +
         static_cast<std::size_t>((second & 0xDF) - 'A');
}

bool isAsciiLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

struct RowStart {
  std::uint32_t letters = 0;  // bit k: an alternative starts with 'A' + k
  LetterPairs pairs;          // an alternative starts with these two letters
  bool nonAscii = false;      // an alternative starts with a non-ASCII character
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
      // Only a first letter written as itself has its second character next.
      unsigned char const second =
          (after == 1 && a.size() > 1) ? static_cast<unsigned char>(a[1]) : 0;
      bool const secondRequired =
          isAsciiLetter(second) && !(a.size() > 2 && (a[2] == '?' || a[2] == '*' || a[2] == '{'));
      if (secondRequired) {
        row.pairs.set(pairIndex(first, second));
      } else {
        row.letters |= 1u << ((code & 0xDF) - 'A');
      }
    } else {
      row.nonAscii = true;
    }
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
    case ' ':
    case '.':
    case '_':
    case '-':
    case '/':
    case '[':
    case '(':
    case ',':
    case '+':
    case '~':
    case '&':
    case ';':
    case '|':
      return true;
    default:
      return false;
  }
}

// The rows each kind of word start lets through, for picking a text's
// candidate rows with a few set unions.
using RowSet = std::bitset<generated::kLanguageRowCount>;

struct RowIndex {
  std::array<RowSet, 26> byLetter;
  std::array<RowSet, 26 * 26> byPair;
  std::array<RowSet, 26> byPairFirst;  // rows with a pair of this first letter
  RowSet nonAscii, always;
};

RowIndex const& rowIndex() {
  static RowIndex const index = [] {
    RowIndex out;
    std::vector<RowStart> const& rows = rowStarts();
    for (std::size_t k = 0; k < rows.size(); ++k) {
      RowStart const& row = rows[k];
      if (row.always) out.always.set(k);
      if (row.nonAscii) out.nonAscii.set(k);
      for (std::size_t l = 0; l < 26; ++l) {
        if ((row.letters >> l) & 1u) out.byLetter[l].set(k);
      }
      for (std::size_t p = 0; p < row.pairs.size(); ++p) {
        if (!row.pairs.test(p)) continue;
        out.byPair[p].set(k);
        out.byPairFirst[p / 26].set(k);
      }
    }
    return out;
  }();
  return index;
}

// A word starting with the ASCII letter `first`, followed by `rest`: its
// letter's rows, and its pair's (every pair of that letter when a non-ASCII
// character, which might fold to K or S, follows).
void addStart(RowIndex const& index, RowSet& rows, unsigned char first, std::string_view rest) {
  std::size_t const f = static_cast<std::size_t>((first & 0xDF) - 'A');
  rows |= index.byLetter[f];
  if (rest.empty()) return;
  unsigned char const next = static_cast<unsigned char>(rest[0]);
  if (isAsciiLetter(next)) {
    rows |= index.byPair[pairIndex(first, next)];
  } else if (next >= 0x80) {
    rows |= index.byPairFirst[f];
  }
}

// The rows that may match `text`: those its word starts let through (U+212A
// counting as K and U+017F as S), and those that always run.
RowSet candidateRows(std::string_view text) {
  RowIndex const& index = rowIndex();
  RowSet rows = index.always;
  bool atStart = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (atStart) {
      unsigned char const u = static_cast<unsigned char>(c);
      std::string_view const rest = text.substr(i);
      if (isAsciiLetter(u)) {
        addStart(index, rows, u, rest.substr(1));
      } else if (u >= 0x80) {
        rows |= index.nonAscii;
        if (rest.starts_with("\xE2\x84\xAA")) addStart(index, rows, 'K', rest.substr(3));
        if (rest.starts_with("\xC5\xBF")) addStart(index, rows, 'S', rest.substr(2));
      }
    }
    atStart = isTagDelimiter(c);
  }
  return rows;
}

}  // namespace

void appendCodes(std::string_view text, std::vector<std::string>& codes) {
  std::vector<LanguageMatcher> const& tags = compiledLanguageTags();
  RowSet const rows = candidateRows(text);
  if (rows.none()) return;
  for (std::size_t k = 0; k < tags.size(); ++k) {
    if (!rows.test(k)) continue;
    LanguageMatcher const& tag = tags[k];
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

  // A piece equal to the whole text matches no row (the text matched none,
  // nor did its bare form), and a piece seen before has every code it
  // matches in the list already: neither can add anything.
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    std::string_view const piece = pieces[k];
    auto const before = pieces.begin() + static_cast<std::ptrdiff_t>(k);
    if (piece == text || std::find(pieces.begin(), before, piece) != before) continue;
    appendCodesOfPiece(piece, codes);
  }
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
