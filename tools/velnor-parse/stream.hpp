// Streaming: names are read in chunks while earlier chunks are parsed and
// written. A reader thread fills chunks, worker threads parse and format
// them, and the calling thread writes them in input order. The number of
// chunks in flight is bounded, so memory stays flat whatever the input size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats.hpp"
#include "velnor/parser.hpp"

namespace velnor::tool {

// A run of consecutive names and, once parsed, their formatted records. A
// chunk is reused for later names: its strings keep their capacity.
struct Chunk {
  std::uint64_t sequence = 0;  // position among the chunks
  std::uint64_t first = 0;     // input position of its first name
  std::size_t count = 0;       // names in use; names[count..] are spare
  std::size_t bytes = 0;
  std::vector<std::string> names;
  // The byte count of each line longer than the line limit, 0 for a name.
  // Such a line's entry in `names` holds only its first bytes and is not
  // parsed: it gets an error record.
  std::vector<std::uint64_t> overLong;
  std::string out;

  void add(char const* data, std::size_t size);
  void addOverLong(char const* prefix, std::size_t size, std::uint64_t lineBytes);
  bool full() const;
};

// The longest line read as a name unless --max-line-bytes says otherwise.
inline constexpr std::size_t kDefaultMaxLineBytes = std::size_t{1} << 20;
// How much of an over-long line its error record shows.
inline constexpr std::size_t kOverLongShown = 256;

// Where names come from.
class NameSource {
 public:
  enum class Status { More, End, Failed };
  virtual ~NameSource() = default;
  // Adds names to `chunk` until it is full, or until no more input is at
  // hand without waiting (so that what was typed or piped so far is parsed
  // at once). Failed leaves the reason in error().
  virtual Status fill(Chunk& chunk) = 0;
  virtual std::string error() const { return {}; }
  // What the names are read from, for messages.
  virtual std::string label() const { return "the arguments"; }
};

// One name per line of a file descriptor; a final '\r' is dropped. A line
// longer than `maxLineBytes` is skipped without being held: only its first
// kOverLongShown bytes are kept, for its error record. A regular file that
// is shorter at its end than when reading began (truncated while read) is
// a read error, and its last, unterminated line is not taken as a name.
class LineSource : public NameSource {
 public:
  LineSource(int fd, std::string label, std::size_t maxLineBytes = kDefaultMaxLineBytes);
  Status fill(Chunk& chunk) override;
  std::string error() const override { return error_; }
  std::string label() const override { return label_; }
  // True when the input is a regular file (not a pipe or a terminal).
  bool regularFile() const { return regular_; }

 private:
  void endLine(Chunk& chunk, char const* data, std::size_t size);
  bool shrank();

  int fd_;
  std::string label_;
  std::size_t maxLineBytes_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t length_ = 0;
  bool shortRead_ = false;
  std::string partial_;
  std::uint64_t partialBytes_ = 0;  // the line's length so far, held or not
  char lastByte_ = 0;               // the last byte of the line so far
  bool regular_ = false;
  std::uint64_t startSize_ = 0;  // a regular file's size when reading began
  std::uint64_t bytesRead_ = 0;
  std::string error_;
};

// Names given on the command line.
class ListSource : public NameSource {
 public:
  explicit ListSource(std::vector<std::string> names) : names_(std::move(names)) {}
  Status fill(Chunk& chunk) override;

 private:
  std::vector<std::string> names_;
  std::size_t next_ = 0;
};

struct StreamSettings {
  std::string modelDirectory;                       // for the workers' parsers beyond the first
  int workers = 1;                                  // at most this many; never more than chunks
  std::size_t maxLineBytes = kDefaultMaxLineBytes;  // for the over-long lines' records
  int outputFd = 1;
  bool progress = false;  // names done and names per second on standard error
};

// The exit status when every record was written but at least one name met an
// internal error of the library and got the fallback record.
inline constexpr int kInternalErrorStatus = 3;

// Parses every name of `source` with `first` and parsers that share its
// network, and writes the records: one for every name. A name whose parse
// met an internal error gets its fallback record and a line on standard
// error naming its position (1-based; its line in a file of names); each
// over-long line is named on standard error too. Returns the exit status: 1
// after a message on standard error for a read error, else
// kInternalErrorStatus after a count on standard error when any name met an
// internal error, else 0. A failed write, a failing parser or worker, memory
// exhaustion or a thread that cannot start ends the process at once with
// status 1 and a message: the reader may be waiting on an input that never
// ends.
int streamRecords(NameSource& source, Parser& first, Formatter const& formatter,
                  StreamSettings const& settings);

}  // namespace velnor::tool
