#include "model/model_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace velnor::model {
namespace {

// Closes the descriptor on every way out.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(Descriptor const&) = delete;
  Descriptor& operator=(Descriptor const&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::vector<std::uint8_t> readModelFile(std::filesystem::path const& path, std::uint64_t maxBytes,
                                        ModelFileMessages const& messages) {
  // Non-blocking, so that opening a FIFO does not wait for a writer; the
  // status of the opened file then decides, with no window between a check of
  // the path and the open.
  Descriptor const file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (file.get() < 0) throw std::runtime_error(messages.cannotOpen);
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
    throw std::runtime_error(messages.cannotOpen);
  }
  auto const size = static_cast<std::uint64_t>(status.st_size);
  if (status.st_size < 0 || size > maxBytes) throw std::runtime_error(messages.tooLarge);

  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t const got = ::read(file.get(), bytes.data() + done, bytes.size() - done);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw std::runtime_error(messages.cannotRead);  // error, or shrank
    done += static_cast<std::size_t>(got);
  }
  return bytes;
}

}  // namespace velnor::model
