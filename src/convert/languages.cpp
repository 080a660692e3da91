#include "convert/languages.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "convert/common.hpp"
#include "convert/generated/languages.hpp"
#include "convert/literal_filter.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {

namespace {

// A row's alternatives between the delimiters of a tag.
std::string rowPattern(std::string_view alternatives) {
  std::string pattern = R"((?:^|[ ._\-/\[(,+~&;|])(?:)";
  pattern += alternatives;
  pattern += R"()(?:$|[ ._\-/\]),+~&;|]))";
  return pattern;
}

}  // namespace

std::vector<LanguageMatcher> const& compiledLanguageTags() {
  static std::vector<LanguageMatcher> const tags = [] {
    std::vector<LanguageMatcher> out;
    out.reserve(generated::languages.size());
    for (auto const& row : generated::languages) {
      out.push_back(
          LanguageMatcher{text::Regex(rowPattern(row.alternatives), true), std::string(row.code)});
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

// Most rows spell their language with plain words and a few optional
// separators ("EN[ ._-]?US", "ZH[ ._-]?(?:HANS|HANT)"): their alternatives
// stand for a short list of literal spellings. A text then matches such a row
// exactly when one spelling, compared caselessly, starts at the start of the
// text or after an opening delimiter and ends at its end (or before a final
// newline) or before a closing delimiter, as the delimiters the row is
// compiled with say. That is settled by looking up each piece of the text
// between such places in one sorted list of every row's spellings.
//
// ASCII letters match caselessly; a character of the table that has no case
// (kana, CJK ideographs, Hangul syllables) matches only itself. A spelling
// with another non-ASCII character (Cyrillic, accented letters) is caseless
// in Unicode's sense: it cannot match ASCII text, and its row goes to the
// pattern for any other text. Texts holding U+212A or U+017F (which fold to
// K and S) and malformed UTF-8 (which no pattern matches) always go to the
// patterns.

// The literal spellings an alternative list stands for, ASCII letters
// upper-cased; false when it uses anything but literal characters, \x{...},
// escaped punctuation, classes of single characters, "?" and (?:...) groups,
// or stands for too many spellings or for an empty one.
class SpellingExpander {
 public:
  explicit SpellingExpander(std::string_view pattern) : p_(pattern) {}

  bool expand(std::vector<std::string>& out) {
    if (!alternation(out) || i_ != p_.size()) return false;
    for (std::string const& s : out) {
      if (s.empty()) return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kMaxSpellings = 1024;

  bool alternation(std::vector<std::string>& out) {
    for (;;) {
      std::vector<std::string> sequenceSpellings;
      if (!sequence(sequenceSpellings)) return false;
      out.insert(out.end(), sequenceSpellings.begin(), sequenceSpellings.end());
      if (out.size() > kMaxSpellings) return false;
      if (i_ < p_.size() && p_[i_] == '|') {
        ++i_;
        continue;
      }
      return true;
    }
  }

  bool sequence(std::vector<std::string>& out) {
    out.assign(1, std::string());
    while (i_ < p_.size() && p_[i_] != '|' && p_[i_] != ')') {
      std::vector<std::string> choices;
      if (!atom(choices)) return false;
      if (i_ < p_.size() && p_[i_] == '?') {
        ++i_;
        choices.emplace_back();
      }
      if (i_ < p_.size() && std::string_view("?*+{").find(p_[i_]) != std::string_view::npos) {
        return false;
      }
      std::vector<std::string> joined;
      for (std::string const& head : out) {
        for (std::string const& tail : choices) joined.push_back(head + tail);
      }
      if (joined.size() > kMaxSpellings) return false;
      out = std::move(joined);
    }
    return true;
  }

  bool atom(std::vector<std::string>& out) {
    char const c = p_[i_];
    if (c == '(') {
      if (p_.substr(i_, 3) != "(?:") return false;
      i_ += 3;
      if (!alternation(out) || i_ >= p_.size() || p_[i_] != ')') return false;
      ++i_;
      return true;
    }
    if (c == '[') {
      ++i_;
      if (i_ < p_.size() && (p_[i_] == '^' || p_[i_] == ']')) return false;
      while (i_ < p_.size() && p_[i_] != ']') {
        char const member = p_[i_];
        bool const rangeDash = member == '-' && i_ + 1 < p_.size() && p_[i_ + 1] != ']';
        if (member == '\\' || member == '[' || rangeDash ||
            static_cast<unsigned char>(member) >= 0x80) {
          return false;
        }
        out.emplace_back(1, upper(member));
        ++i_;
      }
      if (i_ >= p_.size()) return false;
      ++i_;
      return true;
    }
    std::string one;
    if (c == '\\') {
      if (p_.substr(i_, 3) == "\\x{") {
        std::size_t const close = p_.find('}', i_);
        if (close == std::string_view::npos) return false;
        std::string_view const hex = p_.substr(i_ + 3, close - i_ - 3);
        if (hex.empty() || hex.size() > 6) return false;
        char32_t value = 0;
        for (char h : hex) {
          int digit = -1;
          if (h >= '0' && h <= '9') digit = h - '0';
          if (h >= 'a' && h <= 'f') digit = h - 'a' + 10;
          if (h >= 'A' && h <= 'F') digit = h - 'A' + 10;
          if (digit < 0) return false;
          value = value * 16 + static_cast<char32_t>(digit);
        }
        if (value > 0x10FFFF) return false;
        text::appendUtf8(one, value);
        i_ = close + 1;
      } else {
        if (i_ + 1 >= p_.size()) return false;
        char const escaped = p_[i_ + 1];
        bool const punctuation = static_cast<unsigned char>(escaped) < 0x80 &&
                                 !text::isAsciiLetter(static_cast<unsigned char>(escaped)) &&
                                 !text::isAsciiDigit(static_cast<unsigned char>(escaped));
        if (!punctuation) return false;
        one.push_back(escaped);
        i_ += 2;
      }
    } else if (static_cast<unsigned char>(c) >= 0x80) {
      std::size_t at = i_;
      text::decodeAt(p_, at);
      one.assign(p_.substr(i_, at - i_));
      i_ = at;
    } else if (std::string_view(".^$*+?{}|)]").find(c) != std::string_view::npos) {
      return false;
    } else {
      one.push_back(upper(c));
      ++i_;
    }
    out.push_back(std::move(one));
    return true;
  }

  static char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

  std::string_view p_;
  std::size_t i_ = 0;
};

// True when every non-ASCII character of the spelling has no case.
bool onlyCaselessNonAscii(std::string_view spelling) {
  for (std::size_t p = 0; p < spelling.size();) {
    char32_t const cp = text::decodeAt(spelling, p);
    if (cp >= 0x80 && !text::isHanKanaOrHangul(cp)) return false;
  }
  return true;
}

struct LiteralRows {
  RowSet anyText;    // rows settled by their spellings for every text
  RowSet asciiText;  // rows settled by their spellings for ASCII text
  // Every spelling without a cased non-ASCII character, with the rows
  // holding it; sorted by spelling.
  std::vector<std::pair<std::string, RowSet>> spellings;
  std::size_t longest = 0;
};

LiteralRows const& literalRows() {
  static LiteralRows const rows = [] {
    LiteralRows out;
    std::vector<std::pair<std::string, std::size_t>> all;
    for (std::size_t k = 0; k < generated::languages.size(); ++k) {
      std::vector<std::string> expanded;
      if (!SpellingExpander(generated::languages[k].alternatives).expand(expanded)) continue;
      bool caselessOnly = true;
      for (std::string& s : expanded) {
        if (!onlyCaselessNonAscii(s)) {
          caselessOnly = false;
          continue;  // never matches ASCII text
        }
        all.emplace_back(std::move(s), k);
      }
      out.asciiText.set(k);
      if (caselessOnly) out.anyText.set(k);
    }
    std::sort(all.begin(), all.end());
    for (auto& [spelling, k] : all) {
      if (out.spellings.empty() || out.spellings.back().first != spelling) {
        out.longest = std::max(out.longest, spelling.size());
        out.spellings.emplace_back(std::move(spelling), RowSet{});
      }
      out.spellings.back().second.set(k);
    }
    return out;
  }();
  return rows;
}

bool isClosingDelimiter(char c) {
  switch (c) {
    case ' ':
    case '.':
    case '_':
    case '-':
    case '/':
    case ']':
    case ')':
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

// The rows of `literal` whose spellings `text` holds between delimiters.
RowSet spelledRows(LiteralRows const& literal, std::string_view text) {
  thread_local std::string upper;
  upper.assign(text);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  std::size_t const n = text.size();
  auto const isEnd = [&](std::size_t j) {
    return j == n || (j + 1 == n && text[j] == '\n') || isClosingDelimiter(text[j]);
  };
  RowSet rows;
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && !isTagDelimiter(text[i - 1])) continue;
    std::size_t const last = std::min(n, i + literal.longest);
    for (std::size_t j = i + 1; j <= last; ++j) {
      if (!isEnd(j)) continue;
      std::string_view const piece = std::string_view(upper).substr(i, j - i);
      auto const found = std::lower_bound(
          literal.spellings.begin(), literal.spellings.end(), piece,
          [](auto const& entry, std::string_view key) { return entry.first < key; });
      if (found != literal.spellings.end() && found->first == piece) rows |= found->second;
    }
  }
  return rows;
}

// Which rows the spellings settle for `text`: none for a text holding U+212A
// or U+017F, or malformed UTF-8.
RowSet settledRows(LiteralRows const& literal, std::string_view text, bool ascii) {
  if (ascii) return literal.asciiText;
  if (text.find("\xE2\x84\xAA") != std::string_view::npos ||
      text.find("\xC5\xBF") != std::string_view::npos || !text::isWellFormedUtf8(text)) {
    return RowSet{};
  }
  return literal.anyText;
}

// One literal filter per row, for the rows left to their patterns.
std::vector<LiteralFilter> const& rowFilters() {
  static std::vector<LiteralFilter> const filters = [] {
    std::vector<LiteralFilter> out;
    out.reserve(generated::languages.size());
    for (auto const& row : generated::languages) out.emplace_back(rowPattern(row.alternatives));
    return out;
  }();
  return filters;
}

}  // namespace

void appendCodes(std::string_view text, std::vector<std::string>& codes) {
  std::vector<LanguageMatcher> const& tags = compiledLanguageTags();
  LiteralRows const& literal = literalRows();
  bool const ascii = isAscii(text);
  RowSet const settled = settledRows(literal, text, ascii);
  // Rows the spellings settle match when spelled; the others run their
  // pattern where the word starts allow it.
  RowSet const spelled = settled.any() ? spelledRows(literal, text) & settled : RowSet{};
  RowSet const rows = (candidateRows(text) & ~settled) | spelled;
  if (rows.none()) return;
  std::vector<LiteralFilter> const& filters = rowFilters();
  std::optional<LiteralFilter::Text> prepared;
  // The rows in table order, 64 at a time.
  RowSet const low64(~0ULL);
  for (std::size_t base = 0; base < rows.size(); base += 64) {
    std::uint64_t bits = ((rows >> base) & low64).to_ullong();
    std::uint64_t const spelledBits = ((spelled >> base) & low64).to_ullong();
    while (bits != 0) {
      int const bit = std::countr_zero(bits);
      bits &= bits - 1;
      std::size_t const k = base + static_cast<std::size_t>(bit);
      LanguageMatcher const& tag = tags[k];
      if (std::find(codes.begin(), codes.end(), tag.code) != codes.end()) continue;
      bool matched = ((spelledBits >> bit) & 1) != 0;
      if (!matched) {
        // ASCII text needs one of the row's literal starts.
        if (ascii) {
          if (!prepared) prepared.emplace(LiteralFilter::prepare(text));
          if (!filters[k].mayMatch(*prepared)) continue;
        }
        matched = tag.pattern.match(text, 0).matched;
      }
      if (matched) codes.push_back(tag.code);
    }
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
