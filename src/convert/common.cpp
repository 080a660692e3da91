#include "convert/common.hpp"

#include <algorithm>

namespace velnor::convert {

bool isAscii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

void eraseCharacters(std::string& s, std::string_view set) {
  s.erase(std::remove_if(s.begin(), s.end(),
                         [set](char c) { return set.find(c) != std::string_view::npos; }),
          s.end());
}

std::string eraseMatches(std::string_view text, text::Regex const& pattern) {
  std::string out;
  out.reserve(text.size());
  std::size_t kept = 0;
  text::forEachMatch(pattern, text, [&](text::Match const& m) {
    auto const [start, end] = m.offsets[0];
    if (start > kept) out.append(text.substr(kept, start - kept));
    kept = std::max(kept, end);
  });
  if (kept < text.size()) out.append(text.substr(kept));
  return out;
}

}  // namespace velnor::convert
