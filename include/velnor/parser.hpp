// The one-name parser and the process-wide arithmetic accuracy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "velnor/release.hpp"

namespace velnor {

namespace model {
class NameSegmenter;
}

// Accuracy requested of the network's arithmetic, process-wide. Fast asks for
// processor-specific kernels and float tables; where none exist the request is
// recorded and results are the same as with Exact.
enum class Accuracy : std::uint8_t { Exact = 0, Fast = 1 };

// Parses release names one at a time. Holds the loaded models of one model
// directory. Movable, not copyable; a moved-from parser may only be destroyed
// or assigned to. One thread at a time per parser; different parsers
// (including ones sharing a network) may run concurrently.
class Parser {
 public:
  // Reads the models of defaultModelDirectory(). Throws std::runtime_error
  // "no model directory found: ..." when that directory lacks one of the five
  // model files, else what the directory constructor throws.
  Parser();

  // Reads every model file of `modelDirectory`. Throws the loader's
  // std::runtime_error for a missing or malformed file, std::bad_alloc on
  // memory exhaustion.
  explicit Parser(std::string_view modelDirectory);

  // Reads the preprocessing files of `modelDirectory` again and shares the
  // network `shared` built, without reading "segmenter.bin". `shared` must
  // hold a segmenter (std::invalid_argument otherwise).
  Parser(std::string_view modelDirectory, Parser const& shared);

  Parser(Parser&& other) noexcept;
  Parser& operator=(Parser&& other) noexcept;
  Parser(Parser const&) = delete;
  Parser& operator=(Parser const&) = delete;
  ~Parser();

  // Parses `name` after trimming surrounding whitespace; every byte offset in
  // the result refers to the trimmed text. A trimmed name holding a NUL byte
  // gives a record with only `input` set. A name too long for the network
  // (over 16384 bytes, or over 256 letter and digit runs) is read without it:
  // `fallback` is set and the title and year come from the whole name, so no
  // name costs more than a few milliseconds. Failures inside the segmenter or
  // the builder leave as exceptions; no partial result is returned.
  ParseResult parse(std::string_view name);

  // Records a file path where the int8 kernels note kernel paths that failed.
  // Process-wide; has no other effect on this parser.
  void rememberKernelFailures(std::string_view path);

 private:
  std::unique_ptr<model::NameSegmenter> segmenter_;
};

// The model directory used when none is given (Parser(), rp_parser_new with a
// null directory): $VELNOR_MODEL_DIR when it is set and not empty, as it is;
// else share/velnor/models of the prefix the library is installed in (found
// from the library's own file, or the program's when it links the static
// library) when that holds the model files; else the models of the source
// tree the library was built from, when they exist; else the configured
// install path, <prefix>/share/velnor/models. Reads the environment on every
// call; never throws except std::bad_alloc.
std::string defaultModelDirectory();

// Sets the process-wide accuracy. Set it before parsing starts, not while
// other threads parse.
void setAccuracy(Accuracy accuracy);

// The process-wide accuracy; until setAccuracy is called, Fast only when the
// environment variable VELNOR_SEGMENTER_ACCURACY is exactly "fast".
Accuracy accuracy();

}  // namespace velnor
