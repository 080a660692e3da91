// Loaded model sets, shared by every parser of the process that reads the
// same directory, and the errors loading them gives.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "velnor/parser.hpp"

namespace velnor::node {

// A failure with the stable code JavaScript callers test (error.code).
class CodedError : public std::runtime_error {
 public:
  CodedError(std::string code, std::string const& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  std::string const& code() const { return code_; }

 private:
  std::string code_;
};

// The models of one directory, loaded once per process. The first parser
// built from the files is never used to parse: it only hands its network and
// tables to the parsers made from it, so making one never races a parse.
class ModelSet {
 public:
  // The loaded models of `directory` (shared while any parser of it lives;
  // reloaded when one of its files changed). Throws CodedError
  // VELNOR_MODEL_MISSING when the directory or one of its files is missing,
  // VELNOR_MODEL_INVALID when a file cannot be read as a model.
  static std::shared_ptr<ModelSet> load(std::string const& directory);

  // A parser of its own, sharing this set's network and tables. Thread-safe.
  std::unique_ptr<velnor::Parser> newParser();

  std::string const& directory() const { return directory_; }

  // The file names a model directory must hold.
  static std::vector<std::string_view> const& fileNames();

 private:
  ModelSet(std::string directory, velnor::Parser root)
      : directory_(std::move(directory)), root_(std::move(root)) {}

  std::string directory_;
  std::mutex mutex_;
  velnor::Parser root_;
};

// Parsers hold one of these while they live. The network's accuracy is
// process-wide, so a parser that asks for another one than the living
// parsers use is refused (CodedError VELNOR_ACCURACY_CONFLICT); with no
// parser alive the accuracy is switched.
class AccuracyClaim {
 public:
  // `requested` < 0 takes the accuracy in force.
  explicit AccuracyClaim(int requested);
  ~AccuracyClaim();
  AccuracyClaim(AccuracyClaim const&) = delete;
  AccuracyClaim& operator=(AccuracyClaim const&) = delete;

  velnor::Accuracy accuracy() const { return accuracy_; }

 private:
  velnor::Accuracy accuracy_;
};

}  // namespace velnor::node
