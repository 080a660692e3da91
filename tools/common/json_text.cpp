#include "json_text.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velnor::tool {

namespace {

// Eight bytes at a time, for the runs of plain bytes that most of a record's
// text is: each helper gives a word whose bytes have their top bit set
// exactly where the byte of `x` matches (no false matches from borrows, so
// the first set byte is the first match).
constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
constexpr std::uint64_t kHigh = 0x8080808080808080ull;
constexpr std::uint64_t kOnes = 0x0101010101010101ull;

constexpr std::uint64_t zeroBytes(std::uint64_t x) {
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

// Bytes below 0x20 (control characters), '"' and '\\'.
constexpr std::uint64_t escapedBytes(std::uint64_t x) {
  std::uint64_t const control = ~(((x & kLow7) + 0x60 * kOnes) | x) & kHigh;
  return control | zeroBytes(x ^ ('"' * kOnes)) | zeroBytes(x ^ ('\\' * kOnes));
}

std::uint64_t load8(char const* p) {
  std::uint64_t x;
  std::memcpy(&x, p, sizeof x);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

std::size_t firstSetByte(std::uint64_t mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / 8;
}

// Each byte's class, for the bytes past the last whole word: 1 for a byte
// JSON escapes, 2 for a byte of 0x80 and above.
constexpr auto kByteClass = [] {
  std::array<std::uint8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' ? 1 : c >= 0x80 ? 2 : 0;
  return t;
}();

// The first position from `i` of a byte that must be escaped, or of a byte
// of 0x80 and above too when `stopAtHigh`; s.size() when there is none.
std::size_t nextSpecial(std::string_view s, std::size_t i, bool stopAtHigh) {
  std::uint64_t const high = stopAtHigh ? kHigh : 0;
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t const x = load8(s.data() + i);
    if (std::uint64_t const m = escapedBytes(x) | (x & high)) return i + firstSetByte(m);
  }
  std::uint8_t const want = stopAtHigh ? 3 : 1;
  for (; i < s.size(); ++i) {
    if (kByteClass[static_cast<unsigned char>(s[i])] & want) return i;
  }
  return s.size();
}

// The longest escape a byte takes: \u00xx.
constexpr std::size_t kLongestEscape = 6;

// Writes the escape of `c`, a byte nextSpecial stops at without stopAtHigh,
// to `to`; returns its length.
std::size_t writeEscape(char* to, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  char short_ = 0;
  switch (c) {
    case '"':
      short_ = '"';
      break;
    case '\\':
      short_ = '\\';
      break;
    case '\b':
      short_ = 'b';
      break;
    case '\f':
      short_ = 'f';
      break;
    case '\n':
      short_ = 'n';
      break;
    case '\r':
      short_ = 'r';
      break;
    case '\t':
      short_ = 't';
      break;
    default:
      to[0] = '\\';
      to[1] = 'u';
      to[2] = '0';
      to[3] = '0';
      to[4] = kHex[c >> 4];
      to[5] = kHex[c & 15];
      return 6;
  }
  to[0] = '\\';
  to[1] = short_;
  return 2;
}

}  // namespace

bool wellFormedUtf8(std::string_view s) {
  auto const* p = reinterpret_cast<unsigned char const*>(s.data());
  std::size_t const n = s.size();
  for (std::size_t i = 0; i < n;) {
    if (i + 8 <= n && (load8(s.data() + i) & kHigh) == 0) {
      i += 8;  // a run of ASCII
      continue;
    }
    unsigned char const b = p[i];
    if (b < 0x80) {
      ++i;
      continue;
    }
    // Well-formed sequences as Unicode's table of them lists them: no
    // overlong forms, no surrogates, nothing above U+10FFFF.
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      len = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
      len = 3;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      len = 4;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      return false;
    }
    if (i + len > n) return false;
    if (p[i + 1] < lo || p[i + 1] > hi) return false;
    for (std::size_t k = 2; k < len; ++k) {
      if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
    }
    i += len;
  }
  return true;
}

namespace {

// The rare path: the serializer itself decides where each replacement goes.
std::string serializedString(std::string_view s) {
  return nlohmann::json(std::string(s))
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

std::string replacedUtf8(std::string_view s) {
  if (wellFormedUtf8(s)) return std::string(s);
  // Serialize, then read the JSON string back: escapes are undone and the
  // replacements stay.
  return nlohmann::json::parse(serializedString(s)).get<std::string>();
}

void appendJsonString(std::string& out, std::string_view s) {
  std::size_t i = nextSpecial(s, 0, true);
  if (i == s.size()) {
    // Plain ASCII throughout, the common case: copied in one piece.
    out.reserve(out.size() + s.size() + 2);
    out += '"';
    out += s;
    out += '"';
    return;
  }
  // Before `i` every byte is ASCII, so the text is well-formed when the
  // rest is.
  if (!wellFormedUtf8(s.substr(i))) {
    out += serializedString(s);
    return;
  }
  out.reserve(out.size() + s.size() + 2);
  out += '"';
  std::size_t run = 0;  // start of the stretch copied unchanged
  for (i = nextSpecial(s, i, false); i < s.size(); i = nextSpecial(s, i + 1, false)) {
    out.append(s.data() + run, i - run);
    run = i + 1;
    char escape[kLongestEscape];
    out.append(escape, writeEscape(escape, static_cast<unsigned char>(s[i])));
  }
  out.append(s.data() + run, s.size() - run);
  out += '"';
}

void appendJsonInteger(std::string& out, std::int64_t value) {
  char buffer[24];
  auto const r = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, r.ptr);
}

void appendJsonFloat(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The serializer's own shortest-digits conversion, so that every float is
  // written with the digits earlier output had.
  char buffer[64];
  char* const end = nlohmann::detail::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, end);
}

}  // namespace velnor::tool

namespace velnor::tool {

namespace {

// Confidences repeat: two in three are exactly 1, and most of the rest are a
// few hundred values just below it. The text of each is kept per thread in
// a small table indexed by the float's bits, so that the shortest-digits
// conversion runs once per value rather than once per record.
struct FloatText {
  std::uint32_t bits;
  std::uint8_t size;  // 0: the slot is empty (no float's text is)
  char text[27];
};
constexpr std::size_t kFloatSlots = 64;

std::size_t shortestFloat32(char* buffer, std::size_t capacity, float value) {
  auto const r = std::to_chars(buffer, buffer + capacity, value);
  auto size = static_cast<std::size_t>(r.ptr - buffer);
  if (std::string_view(buffer, size).find_first_of(".e") == std::string_view::npos) {
    buffer[size++] = '.';
    buffer[size++] = '0';
  }
  return size;
}

}  // namespace

// Writes the text appendJsonFloat32 appends to `to`, which has room for
// kFloatRoom bytes; returns its end.
constexpr std::size_t kFloatRoom = 32;
char* writeJsonFloat32(char* to, float value) {
  if (!std::isfinite(value)) {
    std::memcpy(to, "null", 4);
    return to + 4;
  }
  auto const bits = std::bit_cast<std::uint32_t>(value);
  if (bits == std::bit_cast<std::uint32_t>(1.0f)) {
    std::memcpy(to, "1.0", 3);
    return to + 3;
  }
  thread_local FloatText cache[kFloatSlots];
  FloatText& slot = cache[(bits * 2654435761u) >> 26];
  if (slot.size == 0 || slot.bits != bits) {
    slot.bits = bits;
    slot.size = static_cast<std::uint8_t>(shortestFloat32(slot.text, sizeof slot.text - 2, value));
  }
  std::memcpy(to, slot.text, sizeof slot.text);  // whole slot: a fixed-size copy
  return to + slot.size;
}

void appendJsonFloat32(std::string& out, float value) {
  char buffer[kFloatRoom];
  out.append(buffer, writeJsonFloat32(buffer, value));
}

// A text this long is escaped straight into the string (room for its
// longest escaped form is not made up front, which for a name near the line
// limit would be several times its size).
constexpr std::size_t kLongText = 4096;
// The room made at a time.
constexpr std::size_t kSlack = 1024;

void JsonBuffer::resume() {
  std::size_t const at = out_.size();
  out_.resize(at + kSlack);
  p_ = out_.data() + at;
  end_ = out_.data() + out_.size();
}

void JsonBuffer::commit() {
  if (p_ == nullptr) return;
  out_.resize(static_cast<std::size_t>(p_ - out_.data()));
  p_ = end_ = nullptr;
}

void JsonBuffer::grow(std::size_t n) {
  std::size_t const used = static_cast<std::size_t>(p_ - out_.data());
  out_.resize(used + std::max(n, kSlack));
  p_ = out_.data() + used;
  end_ = out_.data() + out_.size();
}

void JsonBuffer::string(std::string_view s) {
  if (s.size() > kLongText) {
    commit();
    appendJsonString(out_, s);
    resume();
    return;
  }
  std::size_t i = nextSpecial(s, 0, true);
  if (i == s.size()) {
    need(s.size() + 2);
    put('"');
    put(s);
    put('"');
    return;
  }
  if (!wellFormedUtf8(s.substr(i))) {
    std::string const text = serializedString(s);
    need(text.size());
    put(text);
    return;
  }
  need(kLongestEscape * s.size() + 2);
  put('"');
  std::size_t run = 0;
  for (i = nextSpecial(s, i, false); i < s.size(); i = nextSpecial(s, i + 1, false)) {
    put(s.data() + run, i - run);
    run = i + 1;
    p_ += writeEscape(p_, static_cast<unsigned char>(s[i]));
  }
  put(s.data() + run, s.size() - run);
  put('"');
}

void JsonBuffer::integer(std::int64_t value) {
  need(24);
  p_ = std::to_chars(p_, end_, value).ptr;
}

void JsonBuffer::float32(float value) {
  need(kFloatRoom);
  p_ = writeJsonFloat32(p_, value);
}

void JsonBuffer::float64(double value) {
  if (!std::isfinite(value)) {
    need(4);
    put("null", 4);
    return;
  }
  need(64);
  p_ = nlohmann::detail::to_chars(p_, end_, value);
}

}  // namespace velnor::tool
