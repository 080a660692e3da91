#include "model/encoder.hpp"

#include <algorithm>
#include <array>
#include <chrono>

#include "model/floats/floats.hpp"
#include "text/unicode_tables.hpp"
#include "text/utf8.hpp"

namespace velnor::model {
namespace {

using preprocessing::TokenBag;
namespace token = preprocessing::token;

// Script of the later bags of a character, by route marker - 123; the first
// bag takes one less.
constexpr std::int32_t OriginScript[] = {10, 8, 12, 14, 16, 18};

// A token is a run of characters of one kind: decimal digits, or run
// characters (letters and a few marks that end words, such as "!").
enum class Kind : std::uint8_t { None, Digit, Run };

// Marks that end words and so belong to runs, beside the letters.
constexpr char32_t kRunMarks[] = {U'!', U'?', 0x3002, 0x301C, 0xFE0F, 0xFF01, 0xFF1F, 0xFF5E};

bool isRunCharacter(char32_t c) {
  for (char32_t mark : kRunMarks) {
    if (c == mark) return true;
  }
  return text::isRunLetterCategory(c);
}

// ASCII is settled by plain comparisons; other code points need the Unicode lookups. Because
// digits and letters are different kinds, "S01E02" splits into "S", "01", "E" and "02".
Kind kindOf(char32_t c) {
  if (c < 0x80) {
    if (c >= '0' && c <= '9') return Kind::Digit;
    bool const run = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' || c == '?';
    return run ? Kind::Run : Kind::None;
  }
  if (text::isDecimalDigit(c)) return Kind::Digit;
  return isRunCharacter(c) ? Kind::Run : Kind::None;
}

std::int64_t nanosSince(std::chrono::steady_clock::time_point a,
                        std::chrono::steady_clock::time_point b) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count();
}

struct Position {
  std::int32_t symbol, script, casing;
};

// What a token number means to the position that holds it, as flags.
enum TokenRole : std::uint8_t {
  kAscii = 1,     // 2 to 96: printable ASCII and reading letters, a symbol
  kLetter = 2,    // 67 to 92 (also kAscii): split into a position of its own
  kMarker = 4,    // 123 to 128: the script of a reading
  kClass = 8,     // 129 to 135: the class of a character without reading, a symbol
  kCapital = 16,  // 136
  kOutright = 32  // 1, start 138, end 139: the position's values whatever else
};

std::uint8_t roleOf(unsigned tk) {
  if (tk == 1 || tk == token::kStart || tk == token::kEnd) return kOutright;
  if (tk >= token::kFirstLetter && tk <= token::kLastLetter) return kAscii | kLetter;
  if (tk >= 2 && tk <= 96) return kAscii;
  if (tk >= token::kChinese && tk <= token::kLigature) return kMarker;
  if (tk >= token::kOther && tk <= token::kControl) return kClass;
  if (tk == token::kCapital) return kCapital;
  return 0;  // the split mark 140 and unassigned numbers
}

Position outrightPosition(std::int32_t tk) {
  if (tk == 1) return {1, 4, 1};
  return {tk, tk == token::kStart ? 5 : 6, 1};
}

// The position of a bag that is not split, from the first token of each role.
Position singlePosition(std::int32_t ascii, std::int32_t marker, std::int32_t cls,
                        std::int32_t outright, bool capital) {
  if (outright >= 0) return outrightPosition(outright);
  std::int32_t const symbol = ascii >= 0 ? ascii : cls >= 0 ? cls : token::kUnknown;
  bool const letter = symbol >= token::kFirstLetter && symbol <= token::kLastLetter;
  std::int32_t script;
  if (marker >= 0) {
    script = OriginScript[marker - token::kChinese] - 1;
  } else if (symbol >= token::kOther && symbol <= token::kControl) {
    script = 2;
  } else if (symbol == token::kUnknown) {
    script = 3;
  } else {
    script = 1;
  }
  return {symbol, script, letter ? (capital ? 3 : 2) : 1};
}

struct RoleTable {
  std::array<std::uint8_t, 256> roles{};
  std::array<Position, 256> alone{};  // the position of a bag of that one token
  RoleTable() {
    for (unsigned tk = 0; tk < roles.size(); ++tk) {
      std::uint8_t const role = roleOf(tk);
      roles[tk] = role;
      auto const t = static_cast<std::int32_t>(tk);
      alone[tk] =
          singlePosition(role & kAscii ? t : -1, role & kMarker ? t : -1, role & kClass ? t : -1,
                         role & kOutright ? t : -1, (role & kCapital) != 0);
    }
  }
};

RoleTable const kRoles;

// The positions of one bag, written from the pointers on; returns how many.
// A bag of two or more letters gives one position per letter (the first
// letter's carries the split mark, which changes nothing but its script);
// any other bag gives one. A position's symbol is its bag's first ASCII-range
// token, else its first class token, else "unknown"; a bag holding 1, start
// or end is that token's position outright. The first token of each role is
// picked with selects rather than branches, which names do not predict.
std::size_t writePositions(TokenBag const& bag, std::int32_t* symbols, std::int32_t* scripts,
                           std::int32_t* cases) {
  if (bag.count == 1 && bag.tokens[0] < kRoles.roles.size()) {
    Position const& pos = kRoles.alone[bag.tokens[0]];
    *symbols = pos.symbol, *scripts = pos.script, *cases = pos.casing;
    return 1;
  }
  std::int32_t ascii = -1, marker = -1, cls = -1, outright = -1;
  unsigned seen = 0;
  std::int32_t letters[16];
  std::size_t letterCount = 0;
  for (std::uint8_t k = 0; k < bag.count; ++k) {
    std::uint16_t const tk = bag.tokens[k];
    unsigned const role = tk < kRoles.roles.size() ? kRoles.roles[tk] : 0u;
    unsigned const fresh = role & ~seen;
    ascii = (fresh & kAscii) ? tk : ascii;
    marker = (fresh & kMarker) ? tk : marker;
    cls = (fresh & kClass) ? tk : cls;
    outright = (fresh & kOutright) ? tk : outright;
    seen |= role;
    letters[letterCount] = tk;
    letterCount += (role & kLetter) ? 1 : 0;
  }
  bool const capital = (seen & kCapital) != 0;
  if (letterCount < 2) {
    Position const pos = singlePosition(ascii, marker, cls, outright, capital);
    *symbols = pos.symbol, *scripts = pos.script, *cases = pos.casing;
    return 1;
  }
  if (outright >= 0) {
    Position const pos = outrightPosition(outright);
    for (std::size_t j = 0; j < letterCount; ++j) {
      symbols[j] = pos.symbol, scripts[j] = pos.script, cases[j] = pos.casing;
    }
    return letterCount;
  }
  std::int32_t const later = marker >= 0 ? OriginScript[marker - token::kChinese] : 1;
  std::int32_t const casing = capital ? 3 : 2;
  for (std::size_t j = 0; j < letterCount; ++j) {
    symbols[j] = letters[j], scripts[j] = later, cases[j] = casing;
  }
  if (marker >= 0) scripts[0] = later - 1;
  return letterCount;
}

// Kinds of the code points of the Basic Multilingual Plane, two bits each,
// looked up instead of searched in the Unicode ranges. Made once by painting
// the same ranges kindOf searches: run letters and the run marks, then
// decimal digits over them (a digit is never a run character). Kept as a
// page of 64 bytes per block of 256 code points, equal pages shared, so that
// a name's characters touch a few kilobytes: the Han blocks, for one, are
// all run letters and share one page.
class KindTable {
 public:
  KindTable() {
    std::vector<std::uint8_t> flat(kCovered / 4);
    auto set = [&](char32_t c, Kind kind) {
      unsigned const shift = 2 * (c % 4);
      flat[c / 4] = static_cast<std::uint8_t>((flat[c / 4] & ~(3u << shift)) |
                                              (static_cast<unsigned>(kind) << shift));
    };
    for (char32_t c = 0; c < 0x80; ++c) set(c, kindOf(c));
    auto paint = [&](text::CodePointRange const* ranges, std::size_t count, Kind kind) {
      for (std::size_t r = 0; r < count; ++r) {
        std::uint32_t const first = std::max<std::uint32_t>(ranges[r].first, 0x80);
        std::uint32_t const last = std::min<std::uint32_t>(ranges[r].last, kCovered - 1);
        for (std::uint32_t c = first; c <= last; ++c) set(c, kind);
      }
    };
    paint(text::kRunLetterRanges, text::kRunLetterRangesCount, Kind::Run);
    for (char32_t c : kRunMarks) set(c, Kind::Run);
    paint(text::kDecimalDigitRanges, text::kDecimalDigitRangesCount, Kind::Digit);
    for (std::size_t block = 0; block < kBlocks; ++block) {
      Page page;
      std::copy_n(flat.begin() + static_cast<std::ptrdiff_t>(block * kPageBytes), kPageBytes,
                  page.begin());
      auto const found = std::find(pages_.begin(), pages_.end(), page);
      pageOf_[block] = static_cast<std::uint8_t>(found - pages_.begin());
      if (found == pages_.end()) pages_.push_back(page);
    }
  }
  Kind operator()(char32_t c) const {
    if (c >= kCovered) return kindOf(c);
    std::uint8_t const byte = pages_[pageOf_[c >> 8]][(c & 0xFF) / 4];
    return static_cast<Kind>((byte >> (2 * (c % 4))) & 3);
  }

 private:
  static constexpr char32_t kCovered = 0x10000;
  static constexpr std::size_t kBlocks = kCovered / 256, kPageBytes = 256 / 4;
  using Page = std::array<std::uint8_t, kPageBytes>;
  std::array<std::uint8_t, kBlocks> pageOf_{};
  std::vector<Page> pages_;
};

// The position and word kind of each ASCII character, which always takes the
// ASCII route and gives a bag of one position: made once from the bags the
// preprocessor gives, so that the two cannot differ.
struct AsciiPosition {
  std::uint8_t symbol, script, casing;
  Kind kind;
};
class AsciiPositions {
 public:
  explicit AsciiPositions(preprocessing::CharacterPreprocessor const& preprocessor) {
    for (char32_t c = 0; c < 0x80; ++c) {
      TokenBag bag;
      preprocessing::Route const route = preprocessing::Route::Ascii;
      preprocessing::ContextualRun run;
      preprocessor.characterTokens({&c, 1}, {&route, 1}, 0, run, bag);
      std::int32_t symbol[16], script[16], casing[16];
      writePositions(bag, symbol, script, casing);
      entries_[c] = {static_cast<std::uint8_t>(symbol[0]), static_cast<std::uint8_t>(script[0]),
                     static_cast<std::uint8_t>(casing[0]), kindOf(c)};
    }
  }
  AsciiPosition operator[](char32_t c) const { return entries_[c]; }

 private:
  std::array<AsciiPosition, 0x80> entries_{};
};

}  // namespace

// All four arguments are paths, so swapping two would still compile; keep them in the
// preprocessor's order.
SegmenterEncoder::SegmenterEncoder(EncoderModels const& models)
    : preprocessor_(models.characterMap, models.chineseJapanese, models.transliterationJapanese,
                    models.transliterationChinese) {}

std::optional<EncodedName> SegmenterEncoder::encode(std::string_view name) {
  EncodedName out;
  if (!encodeInto(name, out)) return std::nullopt;
  return out;
}

bool SegmenterEncoder::encodeInto(std::string_view name, EncodedName& out) {
  using Clock = std::chrono::steady_clock;
  // The stage times are taken only while the profile is on; the total always.
  bool const stages = profiling();
  auto const t0 = Clock::now();
  if (!preprocessing::CharacterPreprocessor::decode(name, out.codePoints, nullptr)) {
    return false;
  }
  Clock::time_point t1{}, t2{}, t3{};
  if (stages) t1 = Clock::now();
  auto const& cps = out.codePoints;
  std::size_t const n = cps.size();
  // Or-ed over every byte without stopping, which vectorises.
  unsigned highBits = 0;
  for (char c : name) highBits |= static_cast<unsigned char>(c);
  bool const plain = highBits < 0x80;
  out.cj = preprocessing::CjDecision{};
  // A name of ASCII alone needs no routes (every character takes the ASCII
  // route) and no bags (each character's position comes from a table).
  // Otherwise the bags of the characters beyond ASCII are made first, in
  // order, so that the result vectors can be sized once: a bag gives at most
  // as many positions as it has tokens.
  std::size_t bound = n + 2;
  bags_.clear();
  if (!plain) {
    preprocessor_.route(cps, routes_, nullptr, &out.cj);
    preprocessing::ContextualRun run;
    for (std::size_t s = 0; s < n; ++s) {
      if (cps[s] < 0x80) continue;
      TokenBag& bag = bags_.emplace_back();
      preprocessor_.characterTokens(cps, routes_, s, run, bag);
      bound += bag.count - 1u;
    }
  }
  if (stages) t2 = Clock::now();

  static AsciiPositions const ascii(preprocessor_);
  static KindTable const kinds;
  out.characters.resize(bound);
  out.scripts.resize(bound);
  out.cases.resize(bound);
  out.tokenOfCharacter.resize(bound);
  std::int32_t* const symbols = out.characters.data();
  std::int32_t* const scripts = out.scripts.data();
  std::int32_t* const cases = out.cases.data();
  std::int32_t* const owner = out.tokenOfCharacter.data();
  tokenRanges_.resize(n + 1);
  firstPositions_.resize(n + 1);
  std::int32_t* const tokenStarts = firstPositions_.data();
  std::pair<std::int32_t, std::int32_t>* const ranges = tokenRanges_.data();
  char32_t const* const points = cps.data();
  TokenBag const* const bags = bags_.data();

  // One pass over the characters writes each one's positions and the word
  // tokens. Tokens are runs of decimal digits, or runs of run characters
  // that are not digits. Token k owns the positions from the first after
  // token k - 1 (so the separators before it) to the first position of its
  // last character; the start and end bags and the later positions of a
  // token's last character belong to none and take tokenCount, unknown until
  // the end: they are marked and filled last.
  constexpr std::int32_t kNoToken = -1;
  symbols[0] = token::kStart, scripts[0] = 5, cases[0] = 1, owner[0] = kNoToken;
  std::size_t m = 1, bagIndex = 0, started = 0;
  std::size_t lastFirst = 0;  // first position of the previous character
  Kind previous = Kind::None;
  for (std::size_t s = 0; s < n; ++s) {
    char32_t const c = points[s];
    std::size_t count = 1;
    Kind kind;
    if (c < 0x80) {
      AsciiPosition const pos = ascii[c];
      symbols[m] = pos.symbol, scripts[m] = pos.script, cases[m] = pos.casing;
      kind = pos.kind;
    } else {
      count = writePositions(bags[bagIndex++], symbols + m, scripts + m, cases + m);
      kind = kinds(c);
    }
    if (kind != previous) {
      if (previous != Kind::None) {
        ranges[started - 1].second = static_cast<std::int32_t>(s);
        for (std::size_t p = lastFirst + 1; p < m; ++p) owner[p] = kNoToken;
      }
      if (kind != Kind::None) {
        ranges[started].first = static_cast<std::int32_t>(s);
        tokenStarts[started] = static_cast<std::int32_t>(m);
        ++started;
      }
      previous = kind;
    }
    // Inside token k (started - 1), or a separator before token `started`.
    auto const value = static_cast<std::int32_t>(started - (kind != Kind::None ? 1 : 0));
    owner[m] = value;
    for (std::size_t p = 1; p < count; ++p) owner[m + p] = value;
    lastFirst = m;
    m += count;
  }
  if (previous != Kind::None) {
    ranges[started - 1].second = static_cast<std::int32_t>(n);
    for (std::size_t p = lastFirst + 1; p < m; ++p) owner[p] = kNoToken;
  }
  symbols[m] = token::kEnd, scripts[m] = 6, cases[m] = 1, owner[m] = kNoToken;
  ++m;

  std::size_t const tokens = started;
  auto const tokenCount = static_cast<std::int32_t>(tokens == 0 ? 1 : tokens);
  out.tokenCount = tokenCount;
  // Without tokens every position takes tokenCount, separators included.
  std::int32_t const none = tokens == 0 ? kNoToken + 1 : kNoToken;
  for (std::size_t p = 0; p < m; ++p) owner[p] = owner[p] <= none ? tokenCount : owner[p];
  out.characters.resize(m);
  out.scripts.resize(m);
  out.cases.resize(m);
  out.tokenOfCharacter.resize(m);
  out.tokenStarts.assign(tokenStarts, tokenStarts + tokens);
  out.tokenSpans.assign(tokenRanges_.begin(),
                        tokenRanges_.begin() + static_cast<std::ptrdiff_t>(tokens));
  if (stages) t3 = Clock::now();

  auto const t4 = Clock::now();
  out.routeMicros = stages ? static_cast<float>(nanosSince(t1, t2)) / 1000.0f : 0.0f;
  out.emitMicros = stages ? static_cast<float>(nanosSince(t2, t3)) / 1000.0f : 0.0f;
  out.totalMicros = static_cast<float>(nanosSince(t0, t4)) / 1000.0f;
  return true;
}

}  // namespace velnor::model
