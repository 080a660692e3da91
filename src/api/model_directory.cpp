#include "api/model_directory.hpp"

#include <dlfcn.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <system_error>

#include "velnor/parser.hpp"

namespace velnor {
namespace api {

bool holdsModelFiles(std::filesystem::path const& directory) noexcept {
  try {
    for (char const* name : kModelFileNames) {
      std::error_code ec;
      if (!std::filesystem::is_regular_file(directory / name, ec)) return false;
    }
    return true;
  } catch (...) {
    return false;  // allocation failure while building a path
  }
}

}  // namespace api

namespace {

namespace fs = std::filesystem;

// The file this code was loaded from: the shared library when a program links
// it, the program itself when it links the static library.
fs::path loadedFrom() {
  Dl_info info{};
  if (::dladdr(reinterpret_cast<void const*>(&defaultModelDirectory), &info) == 0 ||
      info.dli_fname == nullptr || info.dli_fname[0] == '\0') {
    return {};
  }
  std::error_code ec;
  fs::path const file = fs::canonical(info.dli_fname, ec);
  return ec ? fs::path() : file;
}

}  // namespace

std::string defaultModelDirectory() {
  if (char const* env = std::getenv("VELNOR_MODEL_DIR"); env != nullptr && env[0] != '\0') {
    return env;
  }
  // share/velnor/models of the prefix the library (or program) is installed
  // in: lib/, lib64/ or lib/<multiarch>/ below it, or bin/ for a program.
  fs::path const file = loadedFrom();
  if (!file.empty()) {
    fs::path dir = file.parent_path();
    for (int up = 0; up < 3 && dir.has_relative_path(); ++up) {
      dir = dir.parent_path();
      fs::path const candidate = dir / "share" / "velnor" / "models";
      if (api::holdsModelFiles(candidate)) return candidate.string();
    }
  }
  // A library used from its build tree reads the models of its source tree.
  // (Empty in builds made to leave the machine: they name no path of it.)
  if (VELNOR_BUILD_MODEL_DIR[0] != '\0' && api::holdsModelFiles(VELNOR_BUILD_MODEL_DIR)) {
    return VELNOR_BUILD_MODEL_DIR;
  }
  return VELNOR_INSTALL_MODEL_DIR;
}

std::string api::noModelDirectoryMessage(std::string const& directory) {
  return "no model directory found: " + directory +
         " does not hold segmenter.bin, character_map.bin, chinese_japanese.bin, "
         "transliteration_japanese.bin and transliteration_chinese.bin; set VELNOR_MODEL_DIR "
         "to a directory that does";
}

std::string api::defaultModelDirectoryOrThrow() {
  std::string directory = defaultModelDirectory();
  if (!holdsModelFiles(directory)) throw std::runtime_error(noModelDirectoryMessage(directory));
  return directory;
}

}  // namespace velnor
