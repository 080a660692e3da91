#include "model/release/origin_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#if !defined(NDEBUG) && !defined(VELNOR_CHECK_OFFSETS)
#define VELNOR_CHECK_OFFSETS 1
#endif

namespace velnor::model {
namespace {

// What is wrong with `origin` as a stretch of `name`; null when nothing (no
// text is built for the entries that are sound, nearly all of them).
char const* faultOf(std::string_view name, FieldOrigin const& origin) {
  if (origin.start == -1 && origin.end == -1) return nullptr;
  if (origin.start < 0 || origin.end < origin.start ||
      static_cast<std::size_t>(origin.end) > name.size()) {
    return "offsets outside the name";
  }
#ifdef VELNOR_CHECK_OFFSETS
  // The text of an entry is its stretch as written, without the whitespace
  // around it: it must lie inside the stretch.
  std::string_view const stretch = name.substr(
      static_cast<std::size_t>(origin.start), static_cast<std::size_t>(origin.end - origin.start));
  if (stretch.find(origin.text) == std::string_view::npos) return "text not in its stretch";
#endif
  return nullptr;
}

}  // namespace

void checkOrigins(std::string_view name, ReleaseInfo const& info) {
  for (FieldOrigin const& origin : info.origins) {
    char const* const fault = faultOf(name, origin);
    if (fault == nullptr) continue;
    std::string const message = "provenance of " + std::string(fieldName(origin.field)) + " (" +
                                std::to_string(origin.start) + ", " + std::to_string(origin.end) +
                                ", \"" + origin.text + "\"): " + fault;
#ifdef VELNOR_CHECK_OFFSETS
    std::fprintf(stderr, "velnor: %s, in the name \"%.*s\"\n", message.c_str(),
                 static_cast<int>(name.size()), name.data());
    std::abort();
#else
    throw std::logic_error(message);
#endif
  }
}

}  // namespace velnor::model
