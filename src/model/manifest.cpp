/*
 * Checks model files against a list of SHA-256 digests kept in the same directory. The manifest is
 * read and parsed completely into a map from file name to digest before any model file is opened,
 * so a malformed line fails the whole check. Each requested file is then read whole, hashed and
 * compared, and the first failure throws. A missing manifest is not an error but a false return,
 * which callers must tell apart from success.
 */
#include "model/manifest.hpp"

#include <openssl/evp.h>

#include <map>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "model/model_file.hpp"

namespace velnor::model {
namespace {

// No model file comes near this; a manifest of five lines is a few hundred bytes.
constexpr std::uint64_t kMaxModelBytes = std::uint64_t{1} << 30;
constexpr std::uint64_t kMaxManifestBytes = std::uint64_t{1} << 20;

bool isHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lower(char c) {
  return (c >= 'A' && c <= 'F') ? static_cast<char>(c - 'A' + 'a') : c;
}

// File name -> lower-case digest. Throws on a malformed line.
std::map<std::string, std::string, std::less<>> parseManifest(std::string_view text,
                                                              std::string const& where) {
  // The transparent comparator std::less<> lets find take a string_view without building a string.
  std::map<std::string, std::string, std::less<>> digests;
  std::size_t lineNumber = 0;
  while (!text.empty()) {
    std::size_t const newline = text.find('\n');
    std::string_view line = text.substr(0, newline);
    // A last line without a newline ends the loop by leaving the text empty.
    text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
    ++lineNumber;
    // Accepts manifests with Windows line endings; the carriage return would otherwise become part
    // of the file name.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty()) continue;
    // 64 digits and two separators make 66 characters, so a longer line has a name of at least
    // one. The size is tested first, which keeps the indexing in range.
    bool wellFormed = line.size() > 66 && line[64] == ' ' && (line[65] == ' ' || line[65] == '*');
    for (std::size_t i = 0; wellFormed && i < 64; ++i) wellFormed = isHex(line[i]);
    if (!wellFormed) {
      throw std::runtime_error("model files: line " + std::to_string(lineNumber) + " of " + where +
                               " is not \"<sha256 digest>  <file name>\"");
    }
    std::string digest(line.substr(0, 64));
    for (char& c : digest) c = lower(c);
    // If a name is listed twice, the later line wins.
    digests[std::string(line.substr(66))] = std::move(digest);
  }
  return digests;
}

}  // namespace

std::string sha256Hex(std::span<std::uint8_t const> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1 ||
      length != 32) {
    throw std::runtime_error("model files: SHA-256 is not available from libcrypto");
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned int i = 0; i < length; ++i) {
    // High half first, so the byte 0xA5 becomes "a5".
    hex += kDigits[digest[i] >> 4];
    hex += kDigits[digest[i] & 0x0F];
  }
  return hex;
}

bool verifyModelFiles(std::filesystem::path const& directory, std::span<char const* const> files) {
  std::filesystem::path const manifestPath = directory / kManifestFileName;
  // Absent: nothing to check against. Anything else named so (a dangling
  // link, a directory) is a manifest that cannot be read.
  std::error_code ec;
  // Looks at the entry itself without following a link, so a dangling link does not count as
  // absent. Other status errors fall through to readModelFile, which throws if it cannot open the
  // file.
  if (std::filesystem::symlink_status(manifestPath, ec).type() ==
      std::filesystem::file_type::not_found) {
    return false;
  }
  std::string const where = manifestPath.string();
  std::vector<std::uint8_t> const manifestBytes =
      readModelFile(manifestPath, kMaxManifestBytes,
                    {"model files: cannot open " + where,
                     "model files: " + where + " is larger than the limit of " +
                         std::to_string(kMaxManifestBytes) + " bytes",
                     "model files: short read from " + where});
  auto const digests = parseManifest(
      std::string_view(reinterpret_cast<char const*>(manifestBytes.data()), manifestBytes.size()),
      where);
  for (char const* name : files) {
    std::string const path = (directory / name).string();
    auto const listed = digests.find(std::string_view(name));
    // A requested file must be listed, while entries for files not requested are ignored.
    if (listed == digests.end()) {
      throw std::runtime_error("model files: " + where + " lists no SHA-256 digest for " + name);
    }
    std::vector<std::uint8_t> const bytes =
        readModelFile(path, kMaxModelBytes,
                      {"model files: cannot open " + path,
                       "model files: " + path + " is larger than the limit of " +
                           std::to_string(kMaxModelBytes) + " bytes",
                       "model files: short read from " + path});
    // Plain text comparison works because both sides are lower case: parseManifest folds the
    // listed digest and sha256Hex writes only lower-case digits.
    if (sha256Hex(bytes) != listed->second) {
      throw std::runtime_error("model files: " + path + " does not match its SHA-256 digest in " +
                               where + " (the file is damaged or was replaced without " +
                               "regenerating the manifest)");
    }
  }
  return true;
}

}  // namespace velnor::model
