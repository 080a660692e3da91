// JSON scalars appended straight to an output buffer, written exactly as the
// nlohmann::json serializer writes them (so output stays byte-identical to
// the earlier tree-based writer).
#pragma once

#include <cstdint>
#include <cstring>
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

// The end of an output string written through a raw pointer: room is made
// in larger steps (need) and the bytes are then stored without a capacity
// check each, which a record's hundred small appends would otherwise pay.
// The string holds spare bytes past what was written until commit() (or the
// destructor) cuts it to the bytes written; until then only this buffer may
// touch it.
class JsonBuffer {
 public:
  explicit JsonBuffer(std::string& out) : out_(out) { resume(); }
  ~JsonBuffer() { commit(); }
  JsonBuffer(JsonBuffer const&) = delete;
  JsonBuffer& operator=(JsonBuffer const&) = delete;

  // Makes room for at least `n` more bytes.
  void need(std::size_t n) {
    if (static_cast<std::size_t>(end_ - p_) < n) grow(n);
  }
  // These store without checking: need() made room for them.
  void put(char c) { *p_++ = c; }
  void put(char const* data, std::size_t n) {
    std::memcpy(p_, data, n);
    p_ += n;
  }
  void put(std::string_view s) { put(s.data(), s.size()); }

  // These make their own room.
  void string(std::string_view s);  // as appendJsonString writes it
  void integer(std::int64_t value);
  void float32(float value);        // as appendJsonFloat32 writes it
  void float64(double value);       // as appendJsonFloat writes it
  void confidence(float value, bool doubleDigits) {
    if (doubleDigits) {
      float64(value);
    } else {
      float32(value);
    }
  }

  // Cuts the string to the bytes written; resume() makes the buffer usable
  // again after the string was appended to directly.
  void commit();
  void resume();

 private:
  void grow(std::size_t n);

  std::string& out_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

// True when `s` is well-formed UTF-8.
bool wellFormedUtf8(std::string_view s);

// `s` with every ill-formed stretch replaced by U+FFFD, as appendJsonString
// replaces it.
std::string replacedUtf8(std::string_view s);

}  // namespace velnor::tool
