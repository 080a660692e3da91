/*
 * Turns a UTF-8 name into bags of token numbers. decode yields code points, route assigns each a
 * script route with one Chinese or Japanese verdict for the whole name, and appendTokens writes
 * one bag per character between a start and an end bag; expandInto can afterwards split bags
 * holding several letters. The character tables and transliterators are read-only and shared
 * between copies, while the vectors for code points, routes and contextual results are scratch
 * that later calls overwrite. An instance therefore serves one thread at a time, and the steps
 * must run in this order.
 */
#include "model/preprocessing/preprocessor.hpp"

#include <algorithm>

namespace velnor::model::preprocessing {
namespace {

// Stands in for a malformed byte; classToken maps it to the unknown token.
constexpr char32_t kReplacement = 0xFFFD;

// Maps full-width forms to ASCII, U+FF21 - 0xFEE0 = 'A', and the ideographic space to a plain one.
// All results that differ from the input are below 0x80, so a folded value from 0x80 up is the
// original character.
char32_t widthFolded(char32_t c) {
  if (c >= 0xFF01 && c <= 0xFF5E) return c - 0xFEE0;
  if (c == 0x3000) return 0x20;
  return c;
}

// Must agree with the ranges in the detector: route passes on what this accepts, and evaluateOne
// throws for a character outside its own Han and kana ranges.
bool isHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}
bool isKana(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}
// Covers conjoining jamo and syllables. Compatibility jamo (U+3130 to U+318F) fall outside and end
// up in latinOrSentinel.
bool isHangul(char32_t c) {
  return (c >= 0x1100 && c <= 0x11FF) || (c >= 0xAC00 && c <= 0xD7AF);
}
bool isCyrillic(char32_t c) {
  return c >= 0x0400 && c <= 0x052F;
}
bool inLatinRanges(char32_t c) {
  return (c >= 0x00C0 && c <= 0x024F) || (c >= 0x1D00 && c <= 0x1D7F) ||
         (c >= 0x1E00 && c <= 0x1EFF) || (c >= 0x2C60 && c <= 0x2C7F) ||
         (c >= 0xA720 && c <= 0xA7FF);
}

// Route of a width-folded character that is neither ASCII, Han, kana,
// Hangul nor Cyrillic.
Route latinOrSentinel(char32_t c, ReadingTable const& latin) {
  // The table goes before the ranges, so a character with a reading takes the Latin route wherever
  // it lies.
  if (latin.find(c)) return Route::ModifiedLatin;
  // The multiplication and division signs sit inside the first Latin range but are not letters. A
  // letter in range without a reading keeps the Latin route and gets the unknown token there.
  if (c == 0x00D7 || c == 0x00F7 || !inLatinRanges(c)) return Route::Sentinel;
  return Route::ModifiedLatin;
}

// The order of the tests matters: the spaces U+2000 to U+200A, U+2028, U+2029, U+202F and U+205F
// also lie in the punctuation range, so they are tested first. U+2003 is space-like, U+2014
// punctuation.
std::uint16_t classToken(char32_t c) {
  if (c == kReplacement || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return token::kUnknown;
  if (c == 0x2028 || c == 0x2029 || c == 0x00A0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
      c == 0x202F || c == 0x205F) {
    return token::kSpaceLike;
  }
  if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
      (c >= 0x20D0 && c <= 0x20FF)) {
    return token::kCombiningMark;
  }
  if ((c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F)) return token::kPunctuation;
  if ((c >= 0x1F000 && c <= 0x1FAFF) || (c >= 0x20A0 && c <= 0x20CF) ||
      (c >= 0x2100 && c <= 0x27FF)) {
    return token::kSymbol;
  }
  if ((c >= 0x0660 && c <= 0x0669) || (c >= 0x06F0 && c <= 0x06F9)) return token::kArabicIndicDigit;
  return token::kOther;
}

// Tests the character as written, not folded. U+00D7 is left out between the two Latin-1 ranges,
// and capitals beyond Latin-1, such as U+0100, take no marker.
bool takesCapitalMarker(char32_t t) {
  return (t >= 'A' && t <= 'Z') || (t >= 0x00C0 && t <= 0x00D6) || (t >= 0x00D8 && t <= 0x00DE) ||
         t == 0x0401 || (t >= 0x0410 && t <= 0x042F);
}

// Letters of a 5-bit reading as tokens 66 + code; false when the reading is
// absent or has no letters. Counts beyond the packing's capacity are cut to it.
bool pushLetters5(std::optional<std::uint64_t> const& packed, TokenBag& bag) {
  if (!packed) return false;
  // The 4-bit count can say up to 15, but only 12 letters of 5 bits fit above it; reading further
  // would shift past the packed value.
  unsigned const n = std::min(readingLength(*packed), kMaxLetters5);
  if (n == 0) return false;
  for (unsigned k = 0; k < n; ++k) {
    bag.push(static_cast<std::uint16_t>(token::kLetterBase + readingLetter5(*packed, k)));
  }
  return true;
}

// The token of a character on the ASCII route, by its width-folded value,
// and whether the unfolded character takes the capital marker when it is
// that value itself.
struct AsciiToken {
  std::uint16_t token;
  bool capital;
};
struct AsciiTokens {
  std::array<AsciiToken, 128> entries{};
  AsciiTokens() {
    // 'A' gets the token of 'a' with capital set, so case survives only in the marker. Values
    // below 0x20 and 0x7F get the control token.
    for (char32_t w = 0; w < entries.size(); ++w) {
      char32_t const lower = (w >= 'A' && w <= 'Z') ? w + 32 : w;
      auto const tk = static_cast<std::uint16_t>(
          (w >= 0x20 && w <= 0x7E) ? lower - token::kAsciiOffset : token::kControl);
      entries[w] = {tk, takesCapitalMarker(w)};
    }
  }
};
AsciiTokens const kAsciiTokens;

// The bag of a character on the ASCII route whose width-folded value is
// ASCII, the bulk of names: one token by table, and the capital marker for
// an ASCII capital (a full-width one folds to ASCII but takes none). No
// contextual run ever holds such a character.
inline void asciiTokens(char32_t t, TokenBag& bag, Counters* counters) {
  // The folded value indexes a table of 128 entries, so the caller must have checked that it is
  // below 0x80; both callers here do.
  AsciiToken const& a = kAsciiTokens.entries[widthFolded(t)];
  bag.tokens[0] = a.token;
  // Written without a test, since count decides whether it belongs to the bag. 'A' gives count 2;
  // 'a' and the full-width U+FF21 give 1.
  bag.tokens[1] = token::kCapital;
  bag.count = static_cast<std::uint8_t>(1 + (a.capital && t < 0x80 ? 1 : 0));
  if (counters) {
    counters->tokens += bag.count;
    ++counters->bagsByCategory[0];
  }
}

// Counts capacity, which is the memory held, not the elements in use. sizeof does not evaluate
// v[0], so an empty vector is fine.
std::size_t vectorBytes(auto const& v) {
  return v.capacity() * sizeof(v[0]);
}

}  // namespace

std::string_view routeName(Route route) {
  switch (route) {
    case Route::Ascii:
      return "ascii";
    case Route::ModifiedLatin:
      return "modified_latin";
    case Route::Cyrillic:
      return "cyrillic";
    case Route::Hangul:
      return "hangul";
    case Route::ChineseHan:
      return "chinese_han";
    case Route::JapaneseCj:
      return "japanese_cj";
    case Route::Sentinel:
      return "sentinel";
  }
  // Reached only by a value that is none of the enumerators.
  return "sentinel";
}

CharacterPreprocessor::CharacterPreprocessor(std::filesystem::path const& characterMap,
                                             std::filesystem::path const& chineseJapanese,
                                             std::filesystem::path const& transliterationJapanese,
                                             std::filesystem::path const& transliterationChinese)
    : tables_(std::make_shared<CharacterTables const>(CharacterTables::load(characterMap))),
      detector_(chineseJapanese) {
  // An empty path leaves the transliterator null; characters of that route are then read one by
  // one from the tables.
  if (!transliterationJapanese.empty()) {
    japanese_ = std::make_shared<ContextualTransliterator const>(transliterationJapanese);
  }
  if (!transliterationChinese.empty()) {
    chinese_ = std::make_shared<ContextualTransliterator const>(transliterationChinese);
  }
}

// Shares the immutable tables and transliterators but copies the detector, because scoring writes
// to its scratch. The copy starts with empty scratch of its own, so it can work on another thread
// than the original.
CharacterPreprocessor::CharacterPreprocessor(CharacterPreprocessor const& other)
    : tables_(other.tables_),
      detector_(other.detector_),
      japanese_(other.japanese_),
      chinese_(other.chinese_) {}

// Strict UTF-8 decoding that replaces instead of failing: a malformed byte becomes one U+FFFD. It
// returns false, with out empty, just for a name over kMaxNameBytes or one holding a NUL byte.
bool CharacterPreprocessor::decode(std::string_view name, std::vector<char32_t>& out,
                                   Counters* counters) {
  out.clear();
  if (name.size() > kMaxNameBytes) {
    if (counters) ++counters->oversizedNames;
    return false;
  }
  if (name.find('\0') != std::string_view::npos) return false;
  // No byte yields more than one code point, so the vector does not grow again.
  out.reserve(name.size());
  std::uint64_t replaced = 0;
  std::size_t const n = name.size();
  std::size_t i = 0;
  while (i < n) {
    auto const lead = static_cast<unsigned char>(name[i]);
    if (lead < 0x80) {
      out.push_back(lead);
      ++i;
      continue;
    }
    std::size_t length = 0;
    char32_t minimum = 0, cp = 0;
    // Lead bytes outside the three ranges (stray continuations, C0, C1 and F5 upwards) leave
    // length at 0 and are rejected below. E4 B8 AD takes the second branch and builds 0x4, 0x138,
    // then 0x4E2D.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, minimum = 0x80, cp = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, minimum = 0x800, cp = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, minimum = 0x10000, cp = lead & 0x07;
    }
    bool valid = length != 0 && i + length <= n;
    for (std::size_t k = 1; valid && k < length; ++k) {
      auto const next = static_cast<unsigned char>(name[i + k]);
      if ((next & 0xC0) != 0x80) valid = false;
      cp = (cp << 6) | (next & 0x3F);
    }
    // Rejects overlong forms, surrogates and values past U+10FFFF. E0 80 AF would decode to 0x2F,
    // below the minimum of 0x800 for three bytes.
    if (valid && (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) valid = false;
    if (!valid) {
      out.push_back(kReplacement);
      ++replaced;
      // Advances a single byte so that the following ones are tried afresh: E4 B8 41 gives two
      // replacements and then 'A'. codePointByteOffsets counts malformed bytes the same way, and
      // byte offsets depend on both agreeing.
      ++i;
      continue;
    }
    // The multiplication sign is read as the letter x. It stays one code point, so positions are
    // not shifted.
    out.push_back(cp == 0x00D7 ? U'x' : cp);
    i += length;
  }
  if (counters) counters->replacements += replaced;
  return true;
}

// Works in two passes: the first routes everything but Han and kana and gathers those aside, the
// second gives them one common route. Entries of out at the gathered positions hold no meaningful
// value until then.
void CharacterPreprocessor::route(std::span<char32_t const> codePoints, std::vector<Route>& out,
                                  Counters* counters, CjDecision* decision) {
  out.resize(codePoints.size());
  cjCharacters_.clear();
  cjPositions_.clear();
  // Reset before the early return below, so a name without Han or kana reports evaluated as false.
  if (decision) *decision = CjDecision{};
  std::uint32_t kanaCount = 0;
  for (std::size_t i = 0; i < codePoints.size(); ++i) {
    char32_t const c = widthFolded(codePoints[i]);
    // Tested on the folded value, so full-width Latin letters and digits count as ASCII.
    if (c < 128) {
      out[i] = Route::Ascii;
    } else if (bool const kana = isKana(c); kana || isHan(c)) {
      // Joins the characters across whatever stands between them, so the detector sees one stretch
      // and its n-grams can span a gap in the name.
      cjCharacters_.push_back(codePoints[i]);
      cjPositions_.push_back(static_cast<std::uint32_t>(i));
      kanaCount += kana ? 1 : 0;
    } else if (isHangul(c)) {
      out[i] = Route::Hangul;
    } else if (isCyrillic(c)) {
      out[i] = Route::Cyrillic;
    } else {
      out[i] = latinOrSentinel(c, tables_->latinModified);
    }
  }
  if (cjCharacters_.empty()) return;
  // A stretch holding kana is Japanese whatever its Han, which is the
  // detector's own first rule: only a stretch of Han alone needs the detector.
  ChineseJapaneseEvidence const evidence = kanaCount != 0 ? ChineseJapaneseEvidence{1.0, 0.5, true}
                                                          : detector_.evaluateOne(cjCharacters_);
  // Counts actual model runs; a verdict by kana is left out.
  if (!evidence.byKana && counters) ++counters->detectorRuns;
  bool const japanese = evidence.japanese >= evidence.threshold;
  if (decision) {
    decision->evaluated = true;
    decision->byKana = evidence.byKana;
    decision->japanese = japanese;
    decision->score = evidence.japanese;
    decision->threshold = evidence.threshold;
    decision->kanaCount = kanaCount;
    decision->hanCount = static_cast<std::uint32_t>(cjCharacters_.size()) - kanaCount;
  }
  // The verdict holds for the whole name: one kana anywhere sends its separate Han groups down the
  // Japanese route too.
  for (std::uint32_t p : cjPositions_) out[p] = japanese ? Route::JapaneseCj : Route::ChineseHan;
}

// Replaces the content of bags, where appendTokens adds behind it.
void CharacterPreprocessor::emit(std::span<char32_t const> codePoints,
                                 std::span<Route const> routes, std::vector<TokenBag>& bags,
                                 Counters* counters, std::vector<ContextualTrace>* traces) const {
  bags.clear();
  appendTokens(codePoints, routes, bags, counters, traces);
}

void CharacterPreprocessor::appendTokens(std::span<char32_t const> codePoints,
                                         std::span<Route const> routes, std::vector<TokenBag>& bags,
                                         Counters* counters,
                                         std::vector<ContextualTrace>* traces) const {
  // With spans of unequal length only the common part is read.
  std::size_t const n = std::min(codePoints.size(), routes.size());
  if (traces) traces->assign(n, ContextualTrace{});
  // All the name's bags are made empty at once and filled in place:
  // character i's bag is characterBags[i], between the start and end bags.
  std::size_t const first = bags.size();
  // Resizing leaves earlier names' bags in place, which lets batch pack many names into one
  // vector. Three characters add five bags.
  bags.resize(first + n + 2);
  bags[first].push(token::kStart);
  bags[first + n + 1].push(token::kEnd);
  // Taken after the resize, which may move the storage; bags must not grow while this pointer is
  // in use.
  TokenBag* const characterBags = bags.data() + first + 1;
  ContextualRun run;
  for (std::size_t i = 0; i < n; ++i) {
    // Checks the folded value as well as the route, because the routes come from the caller. An
    // ASCII route on any other character goes to otherTokens, which gives it the control token.
    if (routes[i] == Route::Ascii && widthFolded(codePoints[i]) < 0x80) {
      asciiTokens(codePoints[i], characterBags[i], counters);
    } else {
      otherTokens(codePoints.first(n), routes.first(n), i, run, characterBags[i], counters, traces);
    }
  }
  if (counters) {
    counters->characters += n;
    counters->bags += n + 2;
    counters->tokens += 2;
  }
}

// Handles one character for callers that step through a name themselves. They must pass the same
// run and go upwards in i, since contextual_ holds the results of the latest run alone. Though
// const, it overwrites that scratch.
void CharacterPreprocessor::characterTokens(std::span<char32_t const> codePoints,
                                            std::span<Route const> routes, std::size_t i,
                                            ContextualRun& run, TokenBag& bag, Counters* counters,
                                            std::vector<ContextualTrace>* traces) const {
  char32_t const t = codePoints[i];
  if (routes[i] == Route::Ascii && widthFolded(t) < 0x80) {
    asciiTokens(t, bag, counters);
  } else {
    otherTokens(codePoints, routes, i, run, bag, counters, traces);
  }
}

// Builds the bag of a character outside the plain ASCII case: letters of its reading first, then a
// script or class token, then perhaps the capital marker. Han and kana take the reading of a
// contextual match if one covers them, else the one in the tables.
void CharacterPreprocessor::otherTokens(std::span<char32_t const> codePoints,
                                        std::span<Route const> routes, std::size_t i,
                                        ContextualRun& run, TokenBag& bag, Counters* counters,
                                        std::vector<ContextualTrace>* traces) const {
  std::size_t const n = codePoints.size();
  char32_t const t = codePoints[i];
  Route const r = routes[i];
  char32_t const w = widthFolded(t);
  // A run is transliterated once, at its first character. For four Chinese characters at 2 to 5
  // the run is start 2, end 6; indices 3 to 5 then read contextual_[1] to contextual_[3] without
  // another encode.
  if (i >= run.end) {
    // Must be emptied even when no model applies, or this character would pick up a result of the
    // previous run.
    contextual_.clear();
    run.start = i;
    run.end = i + 1;
    ContextualTransliterator const* model = r == Route::ChineseHan   ? chinese_.get()
                                            : r == Route::JapaneseCj ? japanese_.get()
                                                                     : nullptr;
    if (model) {
      while (run.end < n && routes[run.end] == r) ++run.end;
      // The model gets the whole run of equal routes, so that a match can cover several
      // characters.
      model->encode(codePoints.subspan(run.start, run.end - run.start), contextual_);
    }
  }
  ContextualPosition const* position =
      i - run.start < contextual_.size() ? &contextual_[i - run.start] : nullptr;
  bool covered = false;
  if (position) {
    // A match length of 0 means that no match covers this character, which then falls back to the
    // tables.
    if (position->matchLength != 0) {
      covered = true;
      if (counters) {
        // Counts a match once, at its first character, while contextualCharacters counts all it
        // covers.
        if (position->indexInMatch == 0) ++counters->contextualWords;
        ++counters->contextualCharacters;
      }
      // The trace stores where the match begins in the name: index 5 at place 2 of its match gives
      // 3.
      if (traces) {
        (*traces)[i] = {static_cast<std::int32_t>(i - position->indexInMatch),
                        position->matchLength, position->indexInMatch};
      }
    } else if (counters) {
      ++counters->contextualMisses;
    }
  }

  // Selects the bagsByCategory counter and also decides below whether a capital marker is allowed,
  // so renumbering affects the tokens too.
  unsigned category = 0;
  bool missingReading = false;
  // A covered character may have a letter count of 0; its bag then holds the script token alone
  // and is not counted as a missing reading.
  auto pushContextual = [&] {
    unsigned const count = std::min<unsigned>(position->letterCount, 12);
    for (unsigned k = 0; k < count; ++k) {
      bag.push(static_cast<std::uint16_t>(token::kFirstLetter + position->letters[k]));
    }
  };
  // An absent or empty reading becomes the unknown token, still followed by the script token that
  // the caller pushes.
  auto letters5 = [&](std::optional<std::uint64_t> const& packed) {
    if (!pushLetters5(packed, bag)) {
      bag.push(token::kUnknown);
      missingReading = true;
    }
  };
  switch (r) {
    case Route::Ascii:
      if (w >= 0x20 && w <= 0x7E) {
        char32_t const lower = (w >= 'A' && w <= 'Z') ? w + 32 : w;
        bag.push(static_cast<std::uint16_t>(lower - token::kAsciiOffset));
      } else {
        bag.push(token::kControl);
      }
      category = 0;
      break;
    case Route::ModifiedLatin:
      if (auto packed = tables_->latinModified.find(w)) {
        unsigned const count = std::min(readingLength(*packed), kMaxLetters7);
        for (unsigned k = 0; k < count; ++k) {
          unsigned tk = readingLetter7(*packed, k);
          // Shifts the stored numbers 35 to 60 up to 67 to 92; others are used as stored.
          if (tk >= 35 && tk <= 60) tk += 32;
          bag.push(static_cast<std::uint16_t>(tk));
        }
        // The four code points are the capital and small forms of AE and OE; they get the ligature
        // token in place of the modified Latin one.
        bool const ligature = w == 0x00C6 || w == 0x00E6 || w == 0x0152 || w == 0x0153;
        bag.push(ligature ? token::kLigature : token::kModifiedLatin);
        category = 1;
      } else {
        // A letter in the Latin ranges without a table entry. Category 7 also keeps the capital
        // marker from it.
        bag.push(token::kUnknown);
        bag.push(token::kModifiedLatin);
        missingReading = true;
        category = 7;
      }
      break;
    case Route::Cyrillic:
      letters5(tables_->cyrillic.find(w));
      bag.push(token::kCyrillic);
      category = 2;
      break;
    case Route::Hangul:
      letters5(tables_->hangul.find(w));
      bag.push(token::kHangul);
      category = 3;
      break;
    case Route::ChineseHan:
      if (covered) {
        pushContextual();
      } else {
        // Looked up unfolded, which makes no difference, as folding leaves Han unchanged.
        letters5(tables_->hanGeneric.find(t));
      }
      bag.push(token::kChinese);
      category = 4;
      break;
    case Route::JapaneseCj:
      if (covered) {
        pushContextual();
      } else if (isHan(t)) {
        auto packed = tables_->hanJapanese.find(t);
        // The Japanese table takes precedence and the generic one fills its gaps; the unknown
        // token appears only when both lack the character or the reading found is empty.
        letters5(packed ? packed : tables_->hanGeneric.find(t));
      } else {
        letters5(tables_->kanaJapanese.find(t));
      }
      bag.push(token::kJapanese);
      category = 5;
      break;
    case Route::Sentinel:
    default: {
      std::uint16_t const cls = classToken(t);
      bag.push(cls);
      category = cls == token::kUnknown ? 7 : 6;
      break;
    }
  }
  // Categories 0 to 2 are ASCII, Latin with a reading, and Cyrillic. U+0410 thus ends with the
  // Cyrillic token followed by the capital marker.
  if (takesCapitalMarker(t) && category <= 2) bag.push(token::kCapital);
  if (counters) {
    counters->tokens += bag.count;
    ++counters->bagsByCategory[category];
    if (missingReading) ++counters->unknownReadings;
  }
}

// Splits a bag of two or more letters into one bag per letter, repeating its other tokens in each;
// sourceBags records the original index. A bag with z, h, o, n, g and the Chinese token becomes
// five, the first also marked kSplitFirst. The input must not view out.bags, which is cleared
// before the input is read again.
void CharacterPreprocessor::expandInto(std::span<TokenBag const> bags, ExpandedName& out) const {
  auto isLetter = [](std::uint16_t tk) {
    return tk >= token::kFirstLetter && tk <= token::kLastLetter;
  };
  // Counts the resulting bags first, so that both vectors are allocated once at their exact size.
  std::size_t total = 0;
  for (TokenBag const& bag : bags) {
    auto const letters = static_cast<std::size_t>(
        std::count_if(bag.tokens.begin(), bag.tokens.begin() + bag.count, isLetter));
    total += letters >= 2 ? letters : 1;
  }
  out.bags.clear();
  out.sourceBags.clear();
  out.bags.reserve(total);
  out.sourceBags.reserve(total);
  for (std::size_t k = 0; k < bags.size(); ++k) {
    TokenBag const& bag = bags[k];
    auto const view = bag.view();
    auto const letters = std::count_if(view.begin(), view.end(), isLetter);
    // Bags with one letter or none, the start and end bags among them, pass through unchanged.
    if (letters < 2) {
      out.bags.push_back(bag);
      out.sourceBags.push_back(static_cast<std::int32_t>(k));
      continue;
    }
    bool first = true;
    for (std::uint16_t letter : view) {
      if (!isLetter(letter)) continue;
      TokenBag piece;
      piece.push(letter);
      if (first) piece.push(token::kSplitFirst);
      first = false;
      // Copies the bag's other tokens in their order, so no piece loses its script or capital
      // marker.
      for (std::uint16_t tk : view) {
        if (!isLetter(tk)) piece.push(tk);
      }
      out.bags.push_back(piece);
      out.sourceBags.push_back(static_cast<std::int32_t>(k));
    }
  }
}

ExpandedName CharacterPreprocessor::expand(std::span<TokenBag const> bags) const {
  ExpandedName out;
  expandInto(bags, out);
  return out;
}

// Appends one name to bags. A refused name returns false before bags is touched, yet it is already
// counted in names and bytes.
bool CharacterPreprocessor::processOne(std::string_view name, std::vector<TokenBag>& bags,
                                       Counters* counters) {
  if (counters) {
    ++counters->names;
    counters->bytes += name.size();
  }
  if (!decode(name, codePoints_, counters)) return false;
  route(codePoints_, routes_, counters, nullptr);
  appendTokens(codePoints_, routes_, bags, counters, nullptr);
  return true;
}

std::pair<std::vector<TokenBag>, bool> CharacterPreprocessor::process(std::string_view name) {
  std::vector<TokenBag> bags;
  bool const ok = processOne(name, bags, nullptr);
  return {std::move(bags), ok};
}

std::pair<std::vector<TokenBag>, bool> CharacterPreprocessor::process(std::string_view name,
                                                                      Counters& counters) {
  std::vector<TokenBag> bags;
  bool const ok = processOne(name, bags, &counters);
  return {std::move(bags), ok};
}

// Packs the names into one vector: those of name i run from offsets[i] up to offsets[i + 1]. A
// refused name has an empty range and decoded 0, so "Li" followed by a refused name gives the
// offsets 0, 4, 4.
PreprocessedBatch CharacterPreprocessor::batch(std::span<std::string const> names,
                                               Counters* counters) {
  PreprocessedBatch out;
  std::size_t total = 0;
  // An upper bound: at most one bag per byte, plus the start and end bags.
  for (auto const& name : names) total += name.size() + 2;
  out.bags.reserve(total);
  out.offsets.reserve(names.size() + 1);
  out.decoded.reserve(names.size());
  out.offsets.push_back(0);
  for (auto const& name : names) {
    bool const ok = processOne(name, out.bags, counters);
    out.decoded.push_back(ok ? 1 : 0);
    out.offsets.push_back(out.bags.size());
  }
  return out;
}

PreprocessedBatch CharacterPreprocessor::processBatch(std::span<std::string const> names) {
  return batch(names, nullptr);
}

PreprocessedBatch CharacterPreprocessor::processBatch(std::span<std::string const> names,
                                                      Counters& counters) {
  return batch(names, &counters);
}

// Stops after routing and returns the code points, routes and Chinese or Japanese verdict, which
// can be passed on to emit. A refusal by decode becomes an exception here, for a NUL byte as well
// as for the length.
PreparedName CharacterPreprocessor::prepare(std::string_view name) {
  PreparedName out;
  if (!decode(name, out.codePoints, nullptr)) {
    throw std::runtime_error("sample name exceeds preprocessing limit");
  }
  route(out.codePoints, out.routes, nullptr, &out.cj);
  return out;
}

// Answers false for a name that decode refuses, and overwrites the code point scratch. Characters
// on the sentinel route count as non-Latin too, so U+2014 gives true unless the Latin table holds
// it.
bool CharacterPreprocessor::containsNonLatinScript(std::string_view name) {
  if (!decode(name, codePoints_, nullptr)) return false;
  for (char32_t cp : codePoints_) {
    char32_t const c = widthFolded(cp);
    if (c <= 0x7F) continue;
    if (isHan(c) || isKana(c) || isHangul(c) || isCyrillic(c)) return true;
    if (latinOrSentinel(c, tables_->latinModified) == Route::Sentinel) return true;
  }
  return false;
}

// Memory the scratch vectors keep between names, by capacity; the shared tables and models are not
// included.
std::size_t CharacterPreprocessor::reusableScratchBytes() const {
  return vectorBytes(codePoints_) + vectorBytes(cjCharacters_) + vectorBytes(cjPositions_) +
         vectorBytes(routes_) + vectorBytes(contextual_) + detector_.scratchBytes();
}

// A transliterator that was not loaded counts as 0.
std::size_t CharacterPreprocessor::contextualModelFileBytes() const {
  return static_cast<std::size_t>((japanese_ ? japanese_->modelFileBytes() : 0) +
                                  (chinese_ ? chinese_->modelFileBytes() : 0));
}

std::size_t CharacterPreprocessor::contextualRuntimeTableBytes() const {
  return (japanese_ ? japanese_->runtimeTableBytes() : 0) +
         (chinese_ ? chinese_->runtimeTableBytes() : 0);
}

}  // namespace velnor::model::preprocessing
