// The segmenter encoder: one name to the network's input, three small
// integers per position of the expanded bag sequence (symbol, script, case)
// and the division of the name into letter and digit tokens.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "model/preprocessing/preprocessor.hpp"

namespace velnor::model {

struct EncoderModels {
  std::filesystem::path characterMap;
  std::filesystem::path chineseJapanese;
  std::filesystem::path transliterationJapanese;
  std::filesystem::path transliterationChinese;
};

// Positions index the expanded bags: start bag, every character's bags, end bag.
struct EncodedName {
  std::vector<std::int32_t> characters;        // symbol per position
  std::vector<std::int32_t> scripts;           // 1 to 18
  std::vector<std::int32_t> cases;             // 1 other, 2 small letter, 3 capital letter
  std::vector<std::int32_t> tokenOfCharacter;  // covering token, tokenCount for none
  std::int32_t tokenCount = 1;                 // number of tokens, at least 1
  std::vector<std::int32_t> tokenStarts;       // first position of each token
  std::vector<std::pair<std::int32_t, std::int32_t>> tokenSpans;  // [begin, end) in code points
  std::vector<char32_t> codePoints;                               // the decoded name
  preprocessing::CjDecision cj;
  float routeMicros = 0;
  float emitMicros = 0;
  float totalMicros = 0;
};

// Owns a preprocessor and scratch; one encoder serves one thread at a time.
class SegmenterEncoder {
 public:
  // Loads the four models; load errors propagate as std::runtime_error.
  explicit SegmenterEncoder(EncoderModels const& models);
  // An encoder for another thread sharing the other's read-only tables
  // (see CharacterPreprocessor's copy), with its own scratch.
  SegmenterEncoder(SegmenterEncoder const& other) : preprocessor_(other.preprocessor_) {}
  SegmenterEncoder& operator=(SegmenterEncoder const&) = delete;
  SegmenterEncoder(SegmenterEncoder&&) noexcept = default;
  SegmenterEncoder& operator=(SegmenterEncoder&&) noexcept = default;

  // Empty for a name the preprocessor rejects (over 16384 bytes or holding a
  // zero byte). Throws "token bag overflow" and transliteration errors.
  std::optional<EncodedName> encode(std::string_view name);
  // The same into an existing result, reusing its vectors; false (and `out`
  // left in an unspecified state) for a rejected name.
  bool encodeInto(std::string_view name, EncodedName& out);

  preprocessing::CharacterPreprocessor& preprocessor() { return preprocessor_; }
  preprocessing::CharacterPreprocessor const& preprocessor() const { return preprocessor_; }

 private:
  preprocessing::CharacterPreprocessor preprocessor_;
  std::vector<preprocessing::Route> routes_;
  std::vector<preprocessing::TokenBag> bags_;
  // Also reused, so that a name in steady state allocates only its result.
  std::vector<std::int32_t> firstPositions_;
  std::vector<std::pair<std::int32_t, std::int32_t>> tokenRanges_;
};

}  // namespace velnor::model
