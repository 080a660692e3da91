// The character map ("character_map.bin"): Latin readings of the non-ASCII
// characters the segmenter sees, as six sorted code point tables of packed
// readings.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace velnor::model::preprocessing {

// A packed reading holds its letter count n in the low 4 bits and the letters
// from bit 4 upwards, 5 bits each (letter codes, 12 fit) or, in the
// "latin_modified" table, 7 bits each (token numbers, 8 fit).
inline constexpr unsigned kMaxLetters5 = 12;
inline constexpr unsigned kMaxLetters7 = 8;
inline unsigned readingLength(std::uint64_t packed) {
  return static_cast<unsigned>(packed & 0xF);
}
inline unsigned readingLetter5(std::uint64_t packed, unsigned k) {
  return static_cast<unsigned>((packed >> (4 + 5 * k)) & 0x1F);
}
inline unsigned readingLetter7(std::uint64_t packed, unsigned k) {
  return static_cast<unsigned>((packed >> (4 + 7 * k)) & 0x7F);
}

struct ReadingTable {
  std::vector<std::uint32_t> keys;    // code points, non-decreasing
  std::vector<std::uint64_t> values;  // packed reading of the key at the same index
  // Optional index by blocks of 256 code points: pages[b] is the index of the
  // first key at or above 256 * b, for every block up to the last key's and
  // one past it. Made by index(); a table without one, or whose index no
  // longer ends at keys.size(), is searched whole.
  std::vector<std::uint32_t> pages{};
  // Made with pages: 1 for a block that holds each of its 256 code points
  // once, whose value is then found by offset alone, without its key.
  std::vector<std::uint8_t> fullPages{};

  // The value at the first key equal to `cp`, or nothing. Searches only the
  // block of `cp` when the table is indexed.
  std::optional<std::uint64_t> find(char32_t cp) const;
  // Builds `pages` and `fullPages` over the current keys (again after
  // changing them).
  void index();
  // The entries' bytes; the index adds pageBytes() and a byte a block for
  // fullPages.
  std::size_t bytes() const { return 4 * keys.size() + 8 * values.size(); }
  std::size_t pageBytes() const { return 4 * pages.size(); }
};

struct CharacterTables {
  ReadingTable hanGeneric;     // "han_generic"
  ReadingTable hanJapanese;    // "han_japanese"
  ReadingTable kanaJapanese;   // "kana_japanese"
  ReadingTable hangul;         // "hangul"
  ReadingTable cyrillic;       // "cyrillic"
  ReadingTable latinModified;  // "latin_modified"

  // The largest file load accepts; the shipped map is under 1 MiB.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;  // 256 MiB

  // Reads and checks the whole file, which must be a regular file of at most
  // kMaxFileBytes; throws std::runtime_error ("cannot open character map ...",
  // also for a directory, FIFO or device, "character map ... is larger than
  // ...", "cannot read character map ...", "invalid character map magic in ...", "unsupported
  // character map version in ...", "truncated character map", "character map
  // table ... is not sorted", "character map ... lacks table ...").
  static CharacterTables load(std::filesystem::path const& path);
  // The same over bytes in memory; `path` only names the source in messages.
  static CharacterTables loadFromBytes(std::span<std::uint8_t const> bytes,
                                       std::filesystem::path const& path);

  std::size_t bytes() const;
};

}  // namespace velnor::model::preprocessing
