// JSON scalars appended straight to an output buffer, written exactly as the
// nlohmann::json serializer writes them (so output stays byte-identical to
// the earlier tree-based writer).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace velnor::tool {

// A quoted JSON string. '"', '\\' and control characters are escaped (the
// short forms for \b \f \n \r \t, \u00xx otherwise); other bytes are copied,
// and ill-formed UTF-8 is replaced by U+FFFD as the serializer's "replace"
// handler does.
void appendJsonString(std::string& out, std::string_view s);

void appendJsonInteger(std::string& out, std::int64_t value);

// The shortest text that reads back as the same double, with ".0" on whole
// numbers; null for NaN and infinities.
void appendJsonFloat(std::string& out, double value);

// The shortest text that reads back as the same 32-bit float (how a
// confidence, a float, is written), with ".0" on whole numbers; null for NaN
// and infinities.
void appendJsonFloat32(std::string& out, float value);

// A confidence: as a 32-bit float, or with `doubleDigits` as the double it
// widens to (the bytes earlier releases wrote).
inline void appendConfidence(std::string& out, float value, bool doubleDigits) {
  if (doubleDigits) {
    appendJsonFloat(out, value);
  } else {
    appendJsonFloat32(out, value);
  }
}

inline void appendJsonBool(std::string& out, bool value) {
  out += value ? "true" : "false";
}

// True when `s` is well-formed UTF-8.
bool wellFormedUtf8(std::string_view s);

// `s` with every ill-formed stretch replaced by U+FFFD, as appendJsonString
// replaces it.
std::string replacedUtf8(std::string_view s);

}  // namespace velnor::tool
