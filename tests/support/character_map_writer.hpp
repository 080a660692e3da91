// Builds character maps ("RCTBL1" version 1) for tests, and packs readings.
//
//   CharacterMapWriter m;                       // the six tables, all empty
//   m.table("cyrillic").push_back({0x0416, pack5("zh")});
//   m.table("latin_modified").push_back({0x00C9, pack7("E")});
//   Bytes file = m.bytes();
#pragma once

#include <utility>

#include "byte_writer.hpp"

namespace velnor::testing {

// A 5-bit reading from small letters ("zh": codes 26, 8); '@' stands for code 0.
inline std::uint64_t pack5(std::string_view letters) {
  std::uint64_t v = letters.size();
  for (std::size_t k = 0; k < letters.size(); ++k) {
    std::uint64_t code = letters[k] == '@' ? 0 : static_cast<std::uint64_t>(letters[k] - 'a' + 1);
    v |= code << (4 + 5 * k);
  }
  return v;
}
// A 7-bit reading of printable ASCII characters, each stored as its code - 30.
inline std::uint64_t pack7(std::string_view chars) {
  std::uint64_t v = chars.size();
  for (std::size_t k = 0; k < chars.size(); ++k) {
    v |= static_cast<std::uint64_t>(static_cast<unsigned char>(chars[k]) - 30) << (4 + 7 * k);
  }
  return v;
}

class CharacterMapWriter {
 public:
  using Entries = std::vector<std::pair<std::uint32_t, std::uint64_t>>;

  CharacterMapWriter() {
    for (char const* name :
         {"han_generic", "han_japanese", "kana_japanese", "hangul", "cyrillic", "latin_modified"}) {
      tables_.push_back({name, {}});
    }
  }
  // The entries of the first table of that name (created at the end if absent).
  Entries& table(std::string const& name) {
    for (auto& t : tables_)
      if (t.first == name) return t.second;
    tables_.push_back({name, {}});
    return tables_.back().second;
  }
  // Appends a table even when one of that name exists.
  Entries& addTable(std::string const& name) {
    tables_.push_back({name, {}});
    return tables_.back().second;
  }
  void removeTable(std::string const& name) {
    std::erase_if(tables_, [&](auto const& t) { return t.first == name; });
  }
  void clear() { tables_.clear(); }

  std::string magic = "RCTBL1";
  std::uint32_t version = 1;

  Bytes bytes() const {
    Bytes out;
    putMagic(out, magic);
    putU32(out, version);
    putU32(out, static_cast<std::uint32_t>(tables_.size()));
    for (auto const& [name, entries] : tables_) {
      putU8(out, static_cast<std::uint32_t>(name.size()));
      putBytes(out, name);
      putU32(out, static_cast<std::uint32_t>(entries.size()));
      for (auto const& [key, value] : entries) {
        putU32(out, key);
        putU64(out, value);
      }
    }
    return out;
  }

 private:
  std::vector<std::pair<std::string, Entries>> tables_;
};

}  // namespace velnor::testing
