// Compiled regular expressions over UTF-8 text (PCRE2 with UTF and Unicode
// properties, JIT-compiled). Searches allocate nothing: each thread reuses one
// match-data block.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace velnor::text {

enum class RegexOptions : std::uint8_t { None = 0, Caseless = 1 };

// The result of one search. Offsets are bytes into `subject`, which is a view
// of the searched text, not a copy.
struct Match {
  static constexpr std::size_t kUnset = ~std::size_t{0};

  bool matched = false;
  // 0 when not matched; else the highest group that took part plus one (16
  // when there were more groups than room).
  std::int32_t count = 0;
  std::string_view subject;
  struct Offsets {
    std::size_t first;
    std::size_t second;
    operator std::pair<std::size_t, std::size_t>() const { return {first, second}; }
    friend bool operator==(Offsets const& a, std::pair<std::size_t, std::size_t> const& b) {
      return a.first == b.first && a.second == b.second;
    }
  };
  // Pair 0 is the whole match, pair k group k; a group that did not take part
  // holds kUnset in both members. Only the first `count` pairs are written
  // (none without a match): they are left uninitialised rather than cleared,
  // since clearing all sixteen cost more than many a match itself.
  std::array<Offsets, 16> offsets;

  // kUnset for a negative group, no match, a group >= count or an unset group.
  std::size_t capturedStart(int group) const;
  std::size_t capturedEnd(int group) const;
  // A view into `subject`; empty (null data) where capturedStart is kUnset.
  std::string_view captured(int group) const;
};

class Regex {
 public:
  // Throws std::invalid_argument("velnor regex: <message> at offset <n> in: <pattern>")
  // when the pattern does not compile.
  Regex(std::string_view pattern, RegexOptions options);
  Regex(std::string_view pattern, bool caseless);
  Regex(Regex&&) noexcept;
  Regex& operator=(Regex&&) noexcept;
  ~Regex();

  // First match starting at or after byte `offset`; lookbehind may see the
  // bytes before it. Any matching error, such as invalid UTF-8 in `text`, is
  // reported as no match.
  Match match(std::string_view text, std::size_t offset = 0) const;

  // As match, for a text already known to be valid UTF-8 (a search of it from
  // offset 0 has succeeded), so the UTF-8 check is not repeated: the match
  // scan would otherwise check the rest of the text again at every match. An
  // offset inside a character gives no match, as match reports it.
  Match matchValidText(std::string_view text, std::size_t offset) const;

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The match scan: calls `visit(match)` for every match from left to right,
// stepping one byte past empty matches so the scan always ends. `visit` may
// return false to stop early (a void visitor visits all).
template <typename Visitor>
void forEachMatch(Regex const& pattern, std::string_view text, Visitor&& visit) {
  std::size_t offset = 0;
  while (offset <= text.size()) {
    Match const m = offset == 0 ? pattern.match(text, 0) : pattern.matchValidText(text, offset);
    if (!m.matched) return;
    auto const [start, end] = m.offsets[0];
    if constexpr (std::is_same_v<decltype(visit(m)), bool>) {
      if (!visit(m)) return;
    } else {
      visit(m);
    }
    offset = end + (start >= end ? 1 : 0);
  }
}

// Search counts per pattern, for finding which patterns run most and match
// least. Kept only in builds configured with -DVELNOR_REGEX_STATS=ON (the
// counting costs an atomic add per search); elsewhere regexStats() is empty.
struct RegexStatsRow {
  std::string pattern;
  bool caseless = false;
  std::uint64_t calls = 0;     // calls of match / matchValidText
  std::uint64_t searches = 0;  // calls that ran the matcher (not ruled out beforehand)
  std::uint64_t matches = 0;
  // Texts the pre-checks ruled out that the matcher matched: 0 unless the
  // pre-checks are wrong.
  std::uint64_t missed = 0;
};
bool regexStatsEnabled();
// One row per compiled pattern, in no particular order.
std::vector<RegexStatsRow> regexStats();
// Sets every count back to zero.
void resetRegexStats();

}  // namespace velnor::text
