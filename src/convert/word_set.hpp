// A fixed set of words looked up by hash.
//
// The normalisers ask some of their word tables about most spans of a name
// (the names never taken for a group, for one); a binary search of such a
// table costs about eight string comparisons, a lookup here one hash of the
// word and usually one comparison.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace velnor::convert {

class WordSet {
 public:
  // `words` must outlive the set: it keeps views of them. Repeats are fine.
  template <typename Range>
  explicit WordSet(Range const& words) {
    std::size_t count = 0;
    for (std::string_view const word : words) {
      (void)word;
      ++count;
    }
    // At most a quarter full, so that most lookups end at their first slot.
    std::size_t size = 16;
    while (size < count * 4) size *= 2;
    slots_.assign(size, std::string_view());
    mask_ = size - 1;
    for (std::string_view const word : words) {
      std::size_t at = hashOf(word) & mask_;
      while (slots_[at].data() != nullptr && slots_[at] != word) at = (at + 1) & mask_;
      // A view of a literal has an address even when it is empty; an unused
      // slot has none.
      slots_[at] = word.data() != nullptr ? word : std::string_view("", 0);
    }
  }

  bool contains(std::string_view word) const {
    for (std::size_t at = hashOf(word) & mask_; slots_[at].data() != nullptr;
         at = (at + 1) & mask_) {
      if (slots_[at] == word) return true;
    }
    return false;
  }

 private:
  // FNV-1a, its high bits folded onto the low ones the mask keeps.
  static std::size_t hashOf(std::string_view word) {
    std::uint32_t h = 2166136261u;
    for (char const c : word) {
      h ^= static_cast<unsigned char>(c);
      h *= 16777619u;
    }
    return h ^ (h >> 15);
  }

  std::vector<std::string_view> slots_;
  std::size_t mask_ = 0;
};

}  // namespace velnor::convert
