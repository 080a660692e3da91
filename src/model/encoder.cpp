/*
 * Encodes a name in stages: decode to code points, route them, emit token bags, expand the bags,
 * then read each expanded bag as a symbol, script and case. A second pass splits the code points
 * into digit and letter runs and maps those runs onto the expanded positions through
 * firstPositions_. Each stage reads what the previous one left in the member buffers, so the order
 * is fixed and calls on one encoder must not overlap.
 */
#include "model/encoder.hpp"

#include <chrono>

#include "model/floats/floats.hpp"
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

// The listed marks join the letters they touch: "K-ON!" gives the tokens "K" and "ON!".
bool isRunCharacter(char32_t c) {
  switch (c) {
    case U'!':
    case U'?':
    case 0x3002:
    case 0x301C:
    case 0xFE0F:
    case 0xFF01:
    case 0xFF1F:
    case 0xFF5E:
      return true;
    default:
      return text::isRunLetterCategory(c);
  }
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

// Reduces a bag to one triple. The first token of each group wins, whatever follows it, while a
// capital token may stand anywhere in the bag. Padding-like special tokens are not merged with
// others: 1, start and end return at once with scripts of their own.
Position readBag(TokenBag const& bag, bool first) {
  int ascii = -1, marker = -1, cls = -1;
  bool capital = false;
  for (std::uint16_t tk : bag.view()) {
    if (tk == 1) return {1, 4, 1};
    if (tk == token::kStart) return {tk, 5, 1};
    if (tk == token::kEnd) return {tk, 6, 1};
    if (tk >= 2 && tk <= 96) {
      if (ascii < 0) ascii = tk;
    } else if (tk >= token::kChinese && tk <= token::kLigature) {
      if (marker < 0) marker = tk;
    } else if (tk >= token::kOther && tk <= token::kControl) {
      if (cls < 0) cls = tk;
    } else if (tk == token::kCapital) {
      capital = true;
    }
  }
  // A printable symbol outranks a class token, and a bag with neither becomes unknown.
  std::int32_t const symbol = ascii >= 0 ? ascii : cls >= 0 ? cls : token::kUnknown;
  bool const letter = symbol >= token::kFirstLetter && symbol <= token::kLastLetter;
  std::int32_t const casing = letter ? (capital ? 3 : 2) : 1;
  std::int32_t script;
  if (marker >= 0) {
    // A marker decides the script before the symbol is considered. For kChinese the first bag of a
    // character gets 9 and later ones 10, so the network input shows where a character begins.
    script = OriginScript[marker - token::kChinese] - (first ? 1 : 0);
  } else if (symbol >= token::kOther && symbol <= token::kControl) {
    script = 2;
  } else if (symbol == token::kUnknown) {
    script = 3;
  } else {
    script = 1;
  }
  return {symbol, script, casing};
}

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
  if (!preprocessing::CharacterPreprocessor::decode(name, codePoints_, nullptr)) {
    return false;
  }
  Clock::time_point t1{}, t2{}, t3{};
  if (stages) t1 = Clock::now();
  // Cleared because out may be a reused result that still holds the previous name's decision.
  out.cj = preprocessing::CjDecision{};
  preprocessor_.route(codePoints_, routes_, nullptr, &out.cj);
  if (stages) t2 = Clock::now();
  preprocessor_.emit(codePoints_, routes_, bags_, nullptr, nullptr);
  if (stages) t3 = Clock::now();
  preprocessor_.expandInto(bags_, expanded_);
  out.codePoints.assign(codePoints_.begin(), codePoints_.end());

  std::size_t const m = expanded_.bags.size();
  out.characters.resize(m);
  out.scripts.resize(m);
  out.cases.resize(m);
  firstPositions_.clear();
  for (std::size_t p = 0; p < m; ++p) {
    // Expansion can turn one source bag into several positions; a change of source index marks the
    // first of them. This leaves exactly one firstPositions_ entry per run of equal source
    // indices, which the code point lookup below relies on.
    bool const first = p == 0 || expanded_.sourceBags[p] != expanded_.sourceBags[p - 1];
    if (first) firstPositions_.push_back(static_cast<std::int32_t>(p));
    Position const pos = readBag(expanded_.bags[p], first);
    out.characters[p] = pos.symbol;
    out.scripts[p] = pos.script;
    out.cases[p] = pos.casing;
  }
  // Without the start bag, firstPositions_[s] is the first position of code
  // point s and firstPositions_[n] the end bag's.
  std::span<std::int32_t const> const firsts =
      std::span<std::int32_t const>(firstPositions_).subspan(1);

  auto const& cps = codePoints_;
  std::size_t const n = cps.size();
  // Tokens: runs of decimal digits, or runs of run characters that are not
  // digits. Found into scratch first so that each result vector is allocated once.
  tokenRanges_.clear();
  for (std::size_t s = 0; s < n;) {
    Kind const kind = kindOf(cps[s]);
    if (kind == Kind::None) {
      ++s;
      continue;
    }
    std::size_t const b = s;
    // The increment comes first because the kind at b is already known. The loop stops on the
    // first code point of another kind, which the outer loop then examines afresh.
    while (++s < n && kindOf(cps[s]) == kind) {
    }
    tokenRanges_.emplace_back(static_cast<std::int32_t>(b), static_cast<std::int32_t>(s));
  }
  std::size_t const tokens = tokenRanges_.size();
  // A name without tokens still reports a count of 1, although tokenStarts and tokenSpans stay
  // empty.
  out.tokenCount = static_cast<std::int32_t>(tokens == 0 ? 1 : tokens);
  // Every position starts as uncovered; the loop below overwrites the covered ones.
  out.tokenOfCharacter.assign(m, out.tokenCount);
  out.tokenStarts.clear();
  out.tokenStarts.reserve(tokens);
  out.tokenSpans.assign(tokenRanges_.begin(), tokenRanges_.end());
  std::size_t previousEnd = 0;
  for (std::size_t k = 0; k < tokens; ++k) {
    auto const b = static_cast<std::size_t>(tokenRanges_[k].first);
    auto const e = static_cast<std::size_t>(tokenRanges_[k].second);
    // A token also takes the separators before it, back to the end of the previous token. With one
    // position per character, "a.b" has its start bag at 0 and its characters at 1 to 3: token 0
    // covers position 1, token 1 covers 2 and 3, and both end bags keep the value 2. tokenStarts
    // still points at the letters, 1 and 3.
    auto const from = static_cast<std::size_t>(firsts[previousEnd]);
    auto const to = static_cast<std::size_t>(firsts[std::min(n, e) - 1]);
    for (std::size_t p = from; p <= to; ++p) out.tokenOfCharacter[p] = static_cast<std::int32_t>(k);
    out.tokenStarts.push_back(firsts[b]);
    previousEnd = e;
  }

  auto const t4 = Clock::now();
  out.routeMicros = stages ? static_cast<float>(nanosSince(t1, t2)) / 1000.0f : 0.0f;
  // Covers emit alone; the time for expansion, reading the bags and finding tokens appears only in
  // the total.
  out.emitMicros = stages ? static_cast<float>(nanosSince(t2, t3)) / 1000.0f : 0.0f;
  out.totalMicros = static_cast<float>(nanosSince(t0, t4)) / 1000.0f;
  return true;
}

}  // namespace velnor::model
