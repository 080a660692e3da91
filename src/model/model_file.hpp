// Reading one model file whole, safely: only regular files, sized from the
// file's status, refused above a stated limit, and never read past that size.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velnor::model {

// The messages of one model format; each is thrown as std::runtime_error.
struct ModelFileMessages {
  std::string cannotOpen;  // missing, unopenable, or not a regular file
  std::string tooLarge;    // larger than the format's limit
  std::string cannotRead;  // a read error, or the file shrank while being read
};

// Returns the bytes of the regular file at `path` (symbolic links followed).
// A directory, FIFO, socket or device is refused without reading from it (a
// character device such as /dev/zero would otherwise never end), and so is a
// file of more than `maxBytes` bytes. Exactly the size the file's status
// gives is read; bytes appended meanwhile are not.
std::vector<std::uint8_t> readModelFile(std::filesystem::path const& path, std::uint64_t maxBytes,
                                        ModelFileMessages const& messages);

}  // namespace velnor::model
