// The parsers behind the service: a pool of one-name parsers for single
// names and a batch parser for bodies of many, all sharing one network.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"

namespace velnor::serve {

// One name's answer: its result, or why its parse failed.
struct Outcome {
  ParseResult result;
  std::string error;  // empty when parsed
};

class Engine {
 public:
  // Loads the models of `modelDirectory` for `threads` one-name parsers and
  // a batch parser of as many workers (0 and below: half the hardware
  // threads). Throws what Parser's constructors throw.
  Engine(std::string const& modelDirectory, int threads);

  int threads() const { return threads_; }
  // False when the model directory had no checksum manifest to check.
  bool modelsVerified() const { return verified_; }

  // Parses one name on a free parser, waiting for one until `deadline`.
  // False when none became free by then; failures of the parse itself are
  // reported in the outcome.
  bool parse(std::string const& name, std::chrono::steady_clock::time_point deadline,
             Outcome& out);

  // Parses `names` in order, one batch at a time across all requests,
  // waiting for the batch parser until `deadline`. False when it stayed busy
  // until then. When the batch fails, its names are parsed one by one so that
  // only those that fail are answered with an error.
  bool parseBatch(std::span<std::string const> names,
                  std::chrono::steady_clock::time_point deadline, std::vector<Outcome>& out);

 private:
  std::unique_ptr<Parser> take(std::chrono::steady_clock::time_point deadline);
  void giveBack(std::unique_ptr<Parser> parser);

  int threads_;
  bool verified_ = false;
  std::mutex poolMutex_;
  std::condition_variable poolReady_;
  std::vector<std::unique_ptr<Parser>> pool_;
  std::timed_mutex batchMutex_;
  std::unique_ptr<BatchParser> batch_;
};

}  // namespace velnor::serve
