// Contextual transliteration ("transliteration_japanese.bin",
// "transliteration_chinese.bin"): a dictionary trie of Han/kana words with the
// letters each character contributes to its word's reading. Encoding takes the
// longest word (at most 12 characters) at each position, left to right.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velnor::model::preprocessing {

// One source character's share of a word; all zero when no word covers it.
struct ContextualPosition {
  std::array<std::uint8_t, 12> letters{};  // letter IDs, 0 = "a" .. 25 = "z"
  std::uint8_t letterCount = 0;
  std::uint8_t indexInMatch = 0;  // position within its word
  std::uint8_t matchLength = 0;   // word length in characters; 0 = not covered
};

class ContextualTransliterator {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  static constexpr std::size_t kMaxWord = 12;

  struct Node {
    std::uint32_t firstEdge = 0;
    std::uint32_t terminal = kNone;
    std::uint16_t edgeCount = 0;
  };
  struct Edge {
    std::uint32_t label = 0;  // code point; a node's edges are sorted by label
    std::uint32_t target = 0;
  };
  struct Terminal {
    std::uint32_t firstBagRef = 0;
    std::uint16_t bagRefCount = 0;  // the word's length in characters
  };
  struct Bag {
    std::uint32_t firstLetter = 0;
    std::uint16_t letterCount = 0;  // at most 12
  };

  // The largest file the path constructor accepts; the shipped ones are
  // under 5 MiB.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;  // 256 MiB

  // Loads and validates the file, which must be a regular file of at most
  // kMaxFileBytes; throws std::runtime_error ("cannot open contextual
  // transliteration model ...", also for a directory, FIFO or device,
  // "contextual transliteration model ... is larger than ...", "cannot read
  // contextual transliteration model ...", "... magic", "... version",
  // "truncated ...", "... payload", "... is out of bounds", "... non-Latin
  // letter ID").
  explicit ContextualTransliterator(std::filesystem::path const& path);
  // The same over bytes in memory (fileBytes is their number).
  static ContextualTransliterator fromBytes(std::span<std::uint8_t const> bytes);

  // Resizes `out` to the stretch's length and fills it. Throws
  // std::runtime_error "contextual terminal does not preserve source
  // positions" when a matched word's length differs from its bag count.
  void encode(std::span<char32_t const> stretch, std::vector<ContextualPosition>& out) const;
  // Target of the node's edge labelled `cp`, or kNone.
  std::uint32_t child(std::uint32_t node, char32_t cp) const;
  // Fills out[start, start + length) from the terminal's bags; throws as encode.
  void copyMatch(std::uint32_t terminal, std::size_t start, std::size_t length,
                 std::vector<ContextualPosition>& out) const;

  std::uint64_t modelFileBytes() const { return fileBytes_; }
  std::size_t runtimeTableBytes() const;

 private:
  ContextualTransliterator() = default;
  void parse(std::span<std::uint8_t const> bytes);

  std::uint64_t fileBytes_ = 0;
  std::vector<Node> nodes_;
  std::vector<Edge> edges_;
  std::vector<Terminal> terminals_;
  std::vector<std::uint32_t> bagRefs_;
  std::vector<Bag> bags_;
  std::vector<std::uint8_t> letters_;
  // The root's edges by blocks of 256 code points: rootPages_[b] is the index
  // (into edges_) of the root's first edge labelled at or above 256 * b, for
  // every block up to the last label's and one past it. Every word starts at
  // the root, whose edges are by far the most numerous.
  std::vector<std::uint32_t> rootPages_;
  // Which code points of each such block label a root edge, 256 bits a
  // block: the edge is then found by counting the bits below its own, in
  // place of a search through the block's edges (which misses the caches
  // once a step inside a parse). Empty when two root edges share a label or
  // a label is no code point.
  std::vector<std::array<std::uint64_t, 4>> rootBits_;
  // Edge e's label with what its target node holds, for the walks of encode.
  struct Step {
    std::uint32_t label = 0;
    std::uint32_t firstEdge = 0;
    std::uint32_t terminal = kNone;
    std::uint16_t edgeCount = 0;
  };
  std::vector<Step> steps_;
  // The index of the root's edge labelled `cp`, or kNone; needs rootPages_.
  std::uint32_t rootEdge(char32_t cp) const;
};

}  // namespace velnor::model::preprocessing
