/*
 * Parses a character map image into named tables of packed readings and answers code point lookups
 * on them. load reads the file and hands its bytes to loadFromBytes, which walks them with a
 * Cursor, collects the tables by name, moves the six wanted ones into the result and indexes them.
 * find then uses that index to narrow its search to one block of 256 code points. Malformed input
 * leaves as std::runtime_error, so no half-filled CharacterTables is returned.
 */
#include "model/preprocessing/character_map.hpp"

#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "model/model_file.hpp"

namespace velnor::model::preprocessing {
namespace {

// Compared with a little-endian read, so the low byte 0x52 ('R') is the first byte in the file.
constexpr std::uint64_t kMagic = 0x0000314C42544352ull;  // "RCTBL1\0\0"
constexpr std::uint32_t kVersion = 1;

[[noreturn]] void fail(std::string const& message) {
  throw std::runtime_error(message);
}
[[noreturn]] void truncated() {
  fail("truncated character map");
}

class Cursor {
 public:
  explicit Cursor(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}
  // Subtracts instead of adding so that a huge n cannot wrap; pos_ never passes the size, since
  // uint checks first and bytes cuts its read.
  bool has(std::size_t n) const { return n <= bytes_.size() - pos_; }
  // Little-endian: the loop starts at the highest byte, so the bytes 34 12 give 0x1234. A width
  // above 8 would not fit the result.
  std::uint64_t uint(unsigned width) {
    if (!has(width)) truncated();
    std::uint64_t v = 0;
    for (unsigned i = width; i-- > 0;) v = (v << 8) | bytes_[pos_ + i];
    pos_ += width;
    return v;
  }
  // Reads up to n bytes; a short read is noticed by the next read.
  std::string bytes(std::size_t n) {
    std::size_t take = std::min(n, bytes_.size() - pos_);
    std::string s(reinterpret_cast<char const*>(bytes_.data() + pos_), take);
    pos_ += take;
    if (take < n) exhausted_ = true;
    return s;
  }
  std::size_t remaining() const { return exhausted_ ? 0 : bytes_.size() - pos_; }
  bool exhausted() const { return exhausted_; }

 private:
  std::span<std::uint8_t const> bytes_;
  std::size_t pos_ = 0;
  bool exhausted_ = false;
};

}  // namespace

// Needs sorted keys, because k only moves forward and one pass serves all blocks. With a last key
// of 0x9FFF there are 0x9F + 2 = 161 entries, and the final one equals keys.size(), which find
// checks before it uses the index.
void ReadingTable::index() {
  pages.clear();
  fullPages.clear();
  if (keys.empty()) return;
  std::size_t const blocks = (keys.back() >> 8) + 2;
  pages.reserve(blocks);
  std::size_t k = 0;
  for (std::size_t b = 0; b < blocks; ++b) {
    while (k < keys.size() && (keys[k] >> 8) < b) ++k;
    pages.push_back(static_cast<std::uint32_t>(k));
  }
  fullPages.assign(blocks, 0);
  for (std::size_t b = 0; b + 1 < blocks; ++b) {
    std::size_t const lo = pages[b];
    // A count of 256 does not prove the block full, since a duplicate can hide a gap; hence the
    // comparison of the keys with their expected code points.
    if (pages[b + 1] - lo != 256) continue;
    bool full = true;
    for (std::size_t j = 0; j < 256 && full; ++j) full = keys[lo + j] == (b << 8) + j;
    fullPages[b] = full ? 1 : 0;
  }
}

std::optional<std::uint64_t> ReadingTable::find(char32_t cp) const {
  auto first = keys.begin(), last = keys.end();
  if (!pages.empty() && pages.back() == keys.size()) {
    std::size_t const block = static_cast<std::uint32_t>(cp) >> 8;
    if (block + 1 >= pages.size()) return std::nullopt;  // beyond the last key
    std::size_t const lo = pages[block], hi = pages[block + 1];
    // For U+4E2D the block is 0x4E and the offset 0x2D, so the value is 45 places after the
    // block's first key.
    if (fullPages.size() == pages.size() && fullPages[block] != 0) return values[lo + (cp & 0xFF)];
    // In a block that holds every code point (most Han blocks) the key sits
    // at its offset; taken when no equal key comes before it.
    std::size_t const guess = lo + (cp & 0xFF);
    if (guess < hi && keys[guess] == cp && (guess == lo || keys[guess - 1] != cp)) {
      return values[guess];
    }
    first = keys.begin() + static_cast<std::ptrdiff_t>(lo);
    last = keys.begin() + static_cast<std::ptrdiff_t>(hi);
  }
  // lower_bound stops at the first of equal keys, so a duplicated code point yields its earliest
  // entry with or without an index. An empty block has first equal to last and gives nothing.
  auto it = std::lower_bound(first, last, static_cast<std::uint32_t>(cp));
  if (it == last || *it != static_cast<std::uint32_t>(cp)) return std::nullopt;
  return values[static_cast<std::size_t>(it - keys.begin())];
}

std::size_t CharacterTables::bytes() const {
  return hanGeneric.bytes() + hanJapanese.bytes() + kanaJapanese.bytes() + hangul.bytes() +
         cyrillic.bytes() + latinModified.bytes();
}

CharacterTables CharacterTables::load(std::filesystem::path const& path) {
  std::vector<std::uint8_t> const bytes =
      readModelFile(path, kMaxFileBytes,
                    {"cannot open character map " + path.string(),
                     "character map " + path.string() + " is larger than the limit of " +
                         std::to_string(kMaxFileBytes) + " bytes",
                     "cannot read character map " + path.string()});
  return loadFromBytes(bytes, path);
}

CharacterTables CharacterTables::loadFromBytes(std::span<std::uint8_t const> file,
                                               std::filesystem::path const& path) {
  Cursor in(file);
  // The length is tested first so that a file under 8 bytes is reported as bad magic, not as
  // truncated.
  if (!in.has(8) || in.uint(8) != kMagic) {
    fail("invalid character map magic in " + path.string());
  }
  if (in.uint(4) != kVersion) fail("unsupported character map version in " + path.string());
  // Needs no limit of its own: a table takes at least 5 bytes (name length and entry count), so an
  // excessive count runs into truncated().
  auto const tableCount = static_cast<std::uint32_t>(in.uint(4));

  std::map<std::string, ReadingTable, std::less<>> tables;
  for (std::uint32_t t = 0; t < tableCount; ++t) {
    auto const nameLength = static_cast<std::size_t>(in.uint(1));
    std::string name = in.bytes(nameLength);
    if (in.exhausted()) truncated();
    auto const entryCount = static_cast<std::uint32_t>(in.uint(4));
    ReadingTable table;
    // Reserve only what the rest of the file can hold: a hostile count in a
    // small file must end in truncation, not in a huge allocation.
    std::size_t const room = std::min<std::size_t>(entryCount, in.remaining() / 12);
    // An entry takes 12 bytes, 4 of key and 8 of value. With a count of 1000 and 120 bytes left,
    // room is 10 and the eleventh entry throws.
    table.keys.reserve(room);
    table.values.reserve(room);
    for (std::uint32_t e = 0; e < entryCount; ++e) {
      table.keys.push_back(static_cast<std::uint32_t>(in.uint(4)));
      table.values.push_back(in.uint(8));
    }
    // index and the binary search in find both depend on this order. Equal neighbours pass.
    if (!std::is_sorted(table.keys.begin(), table.keys.end())) {
      fail("character map table " + name + " is not sorted");
    }
    // When a name occurs twice the first table is kept and the later one dropped.
    tables.try_emplace(std::move(name), std::move(table));
  }

  CharacterTables result;
  // Paired with names by position: a table added or moved in one array must be so in the other,
  // and the loop bound must follow.
  ReadingTable* members[] = {&result.hanGeneric, &result.hanJapanese, &result.kanaJapanese,
                             &result.hangul,     &result.cyrillic,    &result.latinModified};
  char const* names[] = {"han_generic", "han_japanese", "kana_japanese",
                         "hangul",      "cyrillic",     "latin_modified"};
  for (std::size_t i = 0; i < 6; ++i) {
    auto it = tables.find(names[i]);
    if (it == tables.end()) fail("character map " + path.string() + " lacks table " + names[i]);
    *members[i] = std::move(it->second);
    members[i]->index();
  }
  return result;
}

}  // namespace velnor::model::preprocessing
