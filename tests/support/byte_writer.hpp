// Little-endian byte building for test fixtures of the model file formats.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace velnor::testing {

using Bytes = std::vector<std::uint8_t>;

// Keeps only the low 8 bits of v, so 0x1FF is stored as FF.
inline void putU8(Bytes& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
}
inline void putU16(Bytes& b, std::uint32_t v) {
  putU8(b, v & 0xFF);
  putU8(b, (v >> 8) & 0xFF);
}
// Lowest byte first: 0x01020304 becomes 04 03 02 01. Signed values go in cast to unsigned, so -1
// becomes four FF bytes.
inline void putU32(Bytes& b, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) putU8(b, (v >> (8 * i)) & 0xFF);
}
inline void putU64(Bytes& b, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) putU8(b, static_cast<std::uint32_t>((v >> (8 * i)) & 0xFF));
}
// Copies the bit pattern instead of converting the number: 1.0f is 0x3F800000, written as 00 00 80
// 3F.
inline void putF32(Bytes& b, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  putU32(b, bits);
}
// Writes no length or terminator; a format that needs a length must put it first.
inline void putBytes(Bytes& b, std::string_view s) {
  b.insert(b.end(), s.begin(), s.end());
}
// s must not be b itself, since inserting a vector's own range into it is undefined.
inline void putBytes(Bytes& b, Bytes const& s) {
  b.insert(b.end(), s.begin(), s.end());
}
// An 8-byte magic: the text padded with zero bytes.
inline void putMagic(Bytes& b, std::string_view text) {
  // Text beyond eight characters is dropped, so the field's width is fixed.
  for (std::size_t i = 0; i < 8; ++i)
    putU8(b, i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

inline void writeFile(std::filesystem::path const& path, Bytes const& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<char const*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

// A file that cannot be opened yields an empty vector.
inline Bytes readFile(std::filesystem::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh directory under the system temp dir for one test's files, removed
// when the object goes away.
class TempDir {
 public:
  explicit TempDir(std::string const& tag) {
    // The counter separates directories with the same tag within one process; the process id
    // separates test processes running at once.
    static int serial = 0;
    path_ = std::filesystem::temp_directory_path() /
            ("velnor_" + tag + "_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // A copy would delete the directory while the other object still uses it.
  TempDir(TempDir const&) = delete;
  TempDir& operator=(TempDir const&) = delete;
  std::filesystem::path const& path() const { return path_; }
  std::filesystem::path file(std::string const& name, Bytes const& bytes) const {
    auto p = path_ / name;
    writeFile(p, bytes);
    return p;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace velnor::testing
