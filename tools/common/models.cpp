/*
 * Picks a model directory from the environment, the executable's location or two compiled-in
 * paths, and describes the files in a given directory. The error text and the version listing both
 * walk kModelFiles and use the error_code overloads of the filesystem checks, so an absent file
 * becomes part of the text instead of an exception.
 */
#include "models.hpp"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace velnor::tool {

namespace fs = std::filesystem;

std::string defaultModelDirectory() {
  // A non-empty value wins without a check that the directory exists; an empty one counts as
  // unset.
  if (char const* env = std::getenv("VELNOR_MODEL_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  std::error_code ec;
  fs::path const exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two parent_path() calls drop the file name and its directory: /opt/v/bin/tool gives
    // /opt/v/share/velnor/models.
    fs::path const beside = exe.parent_path().parent_path() / "share" / "velnor" / "models";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  if (fs::is_directory(VELNOR_BUILD_MODEL_DIR, ec)) return VELNOR_BUILD_MODEL_DIR;
  return VELNOR_INSTALL_MODEL_DIR;
}

std::string modelErrorMessage(std::string_view loaderMessage, std::string const& directory) {
  std::string message(loaderMessage);
  bool missing = false;
  for (auto const file : kModelFiles) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(directory) / file, ec)) missing = true;
  }
  if (missing) {
    message += "; a model directory holds ";
    for (std::size_t i = 0; i < std::size(kModelFiles); ++i) {
      // With five names, indices 1 to 3 get a comma and index 4 gets " and ".
      message += i == 0 ? "" : i + 1 == std::size(kModelFiles) ? " and " : ", ";
      message += kModelFiles[i];
    }
    message += " (name it with --model DIR or the environment variable VELNOR_MODEL_DIR)";
  }
  return message;
}

std::string modelVersions(std::string const& directory) {
  std::string out;
  for (auto const file : kModelFiles) {
    fs::path const path = fs::path(directory) / file;
    out += "  ";
    out += file;
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) {
      out += ": missing\n";
      continue;
    }
    // Every model file begins with an 8-byte magic padded with zero bytes
    // and a little-endian 32-bit format version.
    unsigned char header[12] = {};
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != sizeof header) {
      out += ": too short\n";
      continue;
    }
    std::string magic;
    for (int i = 0; i < 8 && header[i] != 0; ++i) {
      magic += header[i] >= 0x20 && header[i] < 0x7F ? static_cast<char>(header[i]) : '?';
    }
    // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not fit a
    // signed int. Bytes 2, 1, 0, 0 give 258.
    std::uint32_t const version = header[8] | header[9] << 8 | header[10] << 16 |
                                  static_cast<std::uint32_t>(header[11]) << 24;
    auto const size = fs::file_size(path, ec);
    out += ": " + magic + " version " + std::to_string(version) + ", " +
           (ec ? std::string("?") : std::to_string(size)) + " bytes\n";
  }
  return out;
}

}  // namespace velnor::tool
