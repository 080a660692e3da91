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

Kind kindOf(char32_t c) {
  if (c < 0x80) {
    if (c >= '0' && c <= '9') return Kind::Digit;
    bool const run = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '!' || c == '?';
    return run ? Kind::Run : Kind::None;
  }
  if (text::isDecimalDigit(c)) return Kind::Digit;
  return isRunCharacter(c) ? Kind::Run : Kind::None;
}

// Writes `value` from `from` to at least `to`, in blocks of kFillBlock
// that may go up to kFillBlock - 1 past `to`.
constexpr std::size_t kFillBlock = 8;
void fillBlocks(std::int32_t* from, std::int32_t* to, std::int32_t value) {
  for (; from < to; from += kFillBlock) {
    for (std::size_t j = 0; j < kFillBlock; ++j) from[j] = value;
  }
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
      alone[tk] = singlePosition(role & kAscii ? t : -1, role & kMarker ? t : -1,
                                 role & kClass ? t : -1, role & kOutright ? t : -1,
                                 (role & kCapital) != 0);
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

// Kinds of the code points of the Basic Multilingual Plane, two bits each
// (16 KiB), looked up instead of searched in the Unicode ranges. Made once by
// painting the same ranges kindOf searches: run letters and the run marks,
// then decimal digits over them (a digit is never a run character).
class KindTable {
 public:
  KindTable() {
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
  }
  Kind operator()(char32_t c) const {
    if (c >= kCovered) return kindOf(c);
    return static_cast<Kind>((packed_[c / 4] >> (2 * (c % 4))) & 3);
  }

 private:
  static constexpr char32_t kCovered = 0x10000;
  void set(char32_t c, Kind kind) {
    unsigned const shift = 2 * (c % 4);
    packed_[c / 4] = static_cast<std::uint8_t>((packed_[c / 4] & ~(3u << shift)) |
                                               (static_cast<unsigned>(kind) << shift));
  }
  std::array<std::uint8_t, kCovered / 4> packed_{};
};

}  // namespace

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
  out.cj = preprocessing::CjDecision{};
  preprocessor_.route(out.codePoints, routes_, nullptr, &out.cj);
  if (stages) t2 = Clock::now();
  preprocessor_.emit(out.codePoints, routes_, bags_, nullptr, nullptr);
  if (stages) t3 = Clock::now();

  // Every bag gives at most as many positions as it has tokens: the vectors
  // are sized for that, filled bag by bag and cut to what was written.
  std::size_t bound = 0;
  for (TokenBag const& bag : bags_) bound += bag.count;
  out.characters.resize(bound);
  out.scripts.resize(bound);
  out.cases.resize(bound);
  firstPositions_.resize(bags_.size());
  std::size_t m = 0;
  for (std::size_t k = 0; k < bags_.size(); ++k) {
    firstPositions_[k] = static_cast<std::int32_t>(m);
    m += writePositions(bags_[k], out.characters.data() + m, out.scripts.data() + m,
                        out.cases.data() + m);
  }
  out.characters.resize(m);
  out.scripts.resize(m);
  out.cases.resize(m);
  // Without the start bag, firstPositions_[s] is the first position of code
  // point s and firstPositions_[n] the end bag's.
  std::span<std::int32_t const> const firsts =
      std::span<std::int32_t const>(firstPositions_).subspan(1);

  static KindTable const kinds;
  auto const& cps = out.codePoints;
  std::size_t const n = cps.size();
  // Tokens: runs of decimal digits, or runs of run characters that are not
  // digits. A run starts where the kind changes to Digit or Run and ends
  // where it changes from one; both are written every step and kept by
  // advancing a count, since names do not let a branch guess run boundaries.
  // Found into scratch first so that each result vector is allocated once.
  tokenRanges_.resize(n + 1);
  std::size_t started = 0, ended = 0;
  Kind previous = Kind::None;
  for (std::size_t s = 0; s < n; ++s) {
    Kind const kind = kinds(cps[s]);
    bool const change = kind != previous;
    tokenRanges_[ended].second = static_cast<std::int32_t>(s);
    ended += (change && previous != Kind::None) ? 1 : 0;
    tokenRanges_[started].first = static_cast<std::int32_t>(s);
    started += (change && kind != Kind::None) ? 1 : 0;
    previous = kind;
  }
  if (previous != Kind::None) tokenRanges_[ended++].second = static_cast<std::int32_t>(n);
  tokenRanges_.resize(started);
  std::size_t const tokens = tokenRanges_.size();
  out.tokenCount = static_cast<std::int32_t>(tokens == 0 ? 1 : tokens);
  // Token k covers the positions from the first after token k - 1 (so the
  // separators before it) to the first position of its last character; the
  // rest keep tokenCount. Each position is written once.
  // Filled in blocks of eight that may run up to seven past their end, into
  // positions a later block rewrites, or into the slack cut off at the end:
  // one predictable step for most tokens instead of a loop per position.
  out.tokenOfCharacter.resize(m + kFillBlock);
  out.tokenStarts.resize(tokens);
  out.tokenSpans.assign(tokenRanges_.begin(), tokenRanges_.end());
  std::int32_t* const owner = out.tokenOfCharacter.data();
  std::size_t previousEnd = 0, covered = 0;
  for (std::size_t k = 0; k < tokens; ++k) {
    auto const b = static_cast<std::size_t>(tokenRanges_[k].first);
    auto const e = static_cast<std::size_t>(tokenRanges_[k].second);
    auto const from = static_cast<std::size_t>(firsts[previousEnd]);
    auto const to = static_cast<std::size_t>(firsts[e - 1]);
    fillBlocks(owner + covered, owner + from, out.tokenCount);
    fillBlocks(owner + from, owner + to + 1, static_cast<std::int32_t>(k));
    out.tokenStarts[k] = firsts[b];
    previousEnd = e;
    covered = to + 1;
  }
  fillBlocks(owner + covered, owner + m, out.tokenCount);
  out.tokenOfCharacter.resize(m);

  auto const t4 = Clock::now();
  out.routeMicros = stages ? static_cast<float>(nanosSince(t1, t2)) / 1000.0f : 0.0f;
  out.emitMicros = stages ? static_cast<float>(nanosSince(t2, t3)) / 1000.0f : 0.0f;
  out.totalMicros = static_cast<float>(nanosSince(t0, t4)) / 1000.0f;
  return true;
}

}  // namespace velnor::model
