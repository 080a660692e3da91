// The checksum manifest of a model directory: a file named "sha256sums" beside
// the model files, in the format sha256sum(1) writes and checks, one line per
// file:
//
//   <64 lower- or upper-case hexadecimal digits><space><space or '*'><file name>
//
// Blank lines are ignored. Regenerate it after replacing a model file with
//   (cd models && sha256sum *.bin > sha256sums)
// and check it by hand with `sha256sum -c sha256sums` in the directory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace velnor::model {

inline constexpr char const* kManifestFileName = "sha256sums";

// The SHA-256 digest of `bytes` as 64 lower-case hexadecimal digits (OpenSSL's
// libcrypto). Throws std::runtime_error if the library cannot compute it.
std::string sha256Hex(std::span<std::uint8_t const> bytes);

// Checks every file of `files` in `directory` against the directory's
// manifest. Returns false, having read nothing, when the directory holds no
// manifest; true when every file's digest is the one listed. Throws
// std::runtime_error beginning "model files: " when the manifest cannot be
// read or has a malformed line, lists no digest for one of the files, or a
// file cannot be read or differs from its digest; the message names the file.
bool verifyModelFiles(std::filesystem::path const& directory, std::span<char const* const> files);

}  // namespace velnor::model
