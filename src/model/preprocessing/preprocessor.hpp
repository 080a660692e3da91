// The character preprocessor: turns a name's UTF-8 text into token bags over
// the segmenter's small alphabet. decode (UTF-8 to code points, with limits),
// route (one of seven routes per character by script, deciding Chinese
// against Japanese once per name), emit/appendTokens (a bag of reading
// letters and marker tokens per character) and expand (one bag per letter).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/preprocessing/character_map.hpp"
#include "model/preprocessing/cj_detector.hpp"
#include "model/preprocessing/transliterator.hpp"

namespace velnor::model::preprocessing {

enum class Route : std::uint8_t {
  Ascii = 0,
  ModifiedLatin = 1,
  Cyrillic = 2,
  Hangul = 3,
  ChineseHan = 4,
  JapaneseCj = 5,
  Sentinel = 6,
};

// "ascii", "modified_latin", "cyrillic", "hangul", "chinese_han",
// "japanese_cj", "sentinel".
std::string_view routeName(Route route);

// Tokens of the segmenter alphabet.
namespace token {
inline constexpr std::uint16_t kAsciiOffset = 30;  // printable ASCII c is c - 30
inline constexpr std::uint16_t kLetterBase = 66;   // 5-bit letter code c is 66 + c
inline constexpr std::uint16_t kFirstLetter = 67;  // "a"
inline constexpr std::uint16_t kLastLetter = 92;   // "z"
inline constexpr std::uint16_t kChinese = 123;
inline constexpr std::uint16_t kJapanese = 124;
inline constexpr std::uint16_t kHangul = 125;
inline constexpr std::uint16_t kCyrillic = 126;
inline constexpr std::uint16_t kModifiedLatin = 127;
inline constexpr std::uint16_t kLigature = 128;
inline constexpr std::uint16_t kOther = 129;
inline constexpr std::uint16_t kArabicIndicDigit = 130;
inline constexpr std::uint16_t kCombiningMark = 131;
inline constexpr std::uint16_t kSymbol = 132;
inline constexpr std::uint16_t kPunctuation = 133;
inline constexpr std::uint16_t kSpaceLike = 134;
inline constexpr std::uint16_t kControl = 135;
inline constexpr std::uint16_t kCapital = 136;
inline constexpr std::uint16_t kUnknown = 137;
inline constexpr std::uint16_t kStart = 138;
inline constexpr std::uint16_t kEnd = 139;
inline constexpr std::uint16_t kSplitFirst = 140;
}  // namespace token

// Up to 16 tokens of one character.
struct TokenBag {
  std::array<std::uint16_t, 16> tokens{};
  std::uint8_t count = 0;

  // Throws std::runtime_error "token bag overflow" for a seventeenth token.
  void push(std::uint16_t t) {
    if (count >= tokens.size()) throw std::runtime_error("token bag overflow");
    tokens[count++] = t;
  }
  std::span<std::uint16_t const> view() const { return {tokens.data(), count}; }
  bool operator==(TokenBag const& other) const {
    return count == other.count &&
           std::equal(tokens.begin(), tokens.begin() + count, other.tokens.begin());
  }
};

struct CjDecision {
  bool evaluated = false;  // the name had Han or kana and the detector ran
  bool byKana = false;
  bool japanese = false;
  double score = 0.0;  // the evidence's Japanese probability
  double threshold = 0.5;
  std::uint32_t hanCount = 0;
  std::uint32_t kanaCount = 0;
};

// Which contextual word covers a character; all zero when none does.
struct ContextualTrace {
  std::int32_t matchStart = 0;
  std::uint16_t matchLength = 0;
  std::uint16_t indexInMatch = 0;
};

// Statistics; the entry points that take a pointer add to them.
struct Counters {
  std::uint64_t names = 0;
  std::uint64_t bytes = 0;
  std::uint64_t characters = 0;
  std::uint64_t bags = 0;  // including start and end bags
  std::uint64_t tokens = 0;
  std::uint64_t replacements = 0;     // invalid UTF-8 sequences replaced
  std::uint64_t unknownReadings = 0;  // token 137 in place of a reading
  std::uint64_t detectorRuns = 0;     // Han stretches scored by the linear model
  std::uint64_t contextualWords = 0;
  std::uint64_t contextualCharacters = 0;
  std::uint64_t contextualMisses = 0;
  std::uint64_t oversizedNames = 0;
  // By bag category: 0 ASCII, 1 modified Latin, 2 Cyrillic, 3 Hangul,
  // 4 Chinese, 5 Japanese, 6 other, 7 unknown reading.
  std::array<std::uint64_t, 8> bagsByCategory{};
};

// The stretch [start, end) of one name's characters that the last contextual
// dictionary read covered, carried from one character to the next by
// characterTokens; a fresh one starts each name.
struct ContextualRun {
  std::size_t start = 0;
  std::size_t end = 0;
};

struct PreparedName {
  std::vector<char32_t> codePoints;
  std::vector<Route> routes;
  CjDecision cj;
};

struct ExpandedName {
  std::vector<TokenBag> bags;
  std::vector<std::int32_t> sourceBags;  // input bag of each output bag
};

struct PreprocessedBatch {
  std::vector<TokenBag> bags;          // all names' bags back to back
  std::vector<std::uint64_t> offsets;  // name k: bags[offsets[k], offsets[k + 1])
  std::vector<std::uint8_t> decoded;   // 1 accepted, 0 rejected (no bags)
};

// Names longer than this many bytes are rejected.
inline constexpr std::size_t kMaxNameBytes = 16384;

// Owns the character tables, the detector and the optional transliterators,
// and scratch reused from name to name: one object serves one thread at a time.
class CharacterPreprocessor {
 public:
  // Loads the character map, the detector, then each transliterator whose
  // path is not empty. Load errors propagate.
  CharacterPreprocessor(std::filesystem::path const& characterMap,
                        std::filesystem::path const& chineseJapanese,
                        std::filesystem::path const& transliterationJapanese,
                        std::filesystem::path const& transliterationChinese);
  // A second preprocessor for another thread: shares the other one's
  // read-only character tables and transliterators, takes its own copy of
  // the detector (which keeps scratch) and starts with empty scratch.
  CharacterPreprocessor(CharacterPreprocessor const& other);
  CharacterPreprocessor& operator=(CharacterPreprocessor const&) = delete;
  CharacterPreprocessor(CharacterPreprocessor&&) noexcept = default;
  CharacterPreprocessor& operator=(CharacterPreprocessor&&) noexcept = default;

  // UTF-8 to code points. False (and `out` empty) for a name over 16384 bytes
  // (counted as oversized) or holding a zero byte. Each invalid byte becomes
  // U+FFFD; U+00D7 becomes "x".
  static bool decode(std::string_view name, std::vector<char32_t>& out,
                     Counters* counters = nullptr);
  // One route per character; Han and kana share one decision per name.
  void route(std::span<char32_t const> codePoints, std::vector<Route>& out,
             Counters* counters = nullptr, CjDecision* decision = nullptr);
  // Clears `bags`, then appendTokens.
  void emit(std::span<char32_t const> codePoints, std::span<Route const> routes,
            std::vector<TokenBag>& bags, Counters* counters = nullptr,
            std::vector<ContextualTrace>* traces = nullptr) const;
  // Appends the start bag, one bag per character and the end bag. Throws
  // "token bag overflow" and transliteration errors; the bags appended are
  // unspecified then.
  void appendTokens(std::span<char32_t const> codePoints, std::span<Route const> routes,
                    std::vector<TokenBag>& bags, Counters* counters = nullptr,
                    std::vector<ContextualTrace>* traces = nullptr) const;
  // The bag of character i alone, as appendTokens makes it, into `bag`,
  // which must be empty. Characters of one name must come in increasing
  // order with the same `run`, which starts fresh for each name; `traces`,
  // when given, must hold a trace per character. Throws as appendTokens.
  void characterTokens(std::span<char32_t const> codePoints, std::span<Route const> routes,
                       std::size_t i, ContextualRun& run, TokenBag& bag,
                       Counters* counters = nullptr,
                       std::vector<ContextualTrace>* traces = nullptr) const;
  // Splits every bag of two or more letters into one bag per letter.
  ExpandedName expand(std::span<TokenBag const> bags) const;
  // The same into a caller's result, reusing its capacity.
  void expandInto(std::span<TokenBag const> bags, ExpandedName& out) const;

  // decode, route, append (counting the name and its bytes); false when the
  // name is rejected.
  bool processOne(std::string_view name, std::vector<TokenBag>& bags, Counters* counters = nullptr);
  std::pair<std::vector<TokenBag>, bool> process(std::string_view name);
  std::pair<std::vector<TokenBag>, bool> process(std::string_view name, Counters& counters);
  PreprocessedBatch processBatch(std::span<std::string const> names);
  PreprocessedBatch processBatch(std::span<std::string const> names, Counters& counters);
  // decode and route; throws std::runtime_error "sample name exceeds
  // preprocessing limit" for a rejected name.
  PreparedName prepare(std::string_view name);
  // Whether some character is Han, kana, Cyrillic, Hangul or otherwise not
  // Latin; false for a rejected name.
  bool containsNonLatinScript(std::string_view name);

  ChineseJapaneseDetector& chineseJapaneseDetector() { return detector_; }
  ChineseJapaneseDetector const& chineseJapaneseDetector() const { return detector_; }
  CharacterTables const& tables() const { return *tables_; }

  std::size_t reusableScratchBytes() const;
  std::size_t contextualModelFileBytes() const;
  std::size_t contextualRuntimeTableBytes() const;
  std::size_t characterTableBytes() const { return tables_->bytes(); }

 private:
  PreprocessedBatch batch(std::span<std::string const> names, Counters* counters);
  // characterTokens for any character but an ASCII one on the ASCII route.
  void otherTokens(std::span<char32_t const> codePoints, std::span<Route const> routes,
                   std::size_t i, ContextualRun& run, TokenBag& bag, Counters* counters,
                   std::vector<ContextualTrace>* traces) const;

  // Read-only after loading, so shared by the preprocessors made from this one.
  std::shared_ptr<CharacterTables const> tables_;
  ChineseJapaneseDetector detector_;
  std::shared_ptr<ContextualTransliterator const> japanese_;
  std::shared_ptr<ContextualTransliterator const> chinese_;

  std::vector<char32_t> codePoints_;
  std::vector<char32_t> cjCharacters_;
  std::vector<std::uint32_t> cjPositions_;
  std::vector<Route> routes_;
  mutable std::vector<ContextualPosition> contextual_;
};

}  // namespace velnor::model::preprocessing
