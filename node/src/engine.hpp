// One JavaScript Parser's native half: its models, the parser the JavaScript
// thread parses with, and spare parsers for worker threads.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "models.hpp"
#include "velnor/parser.hpp"

namespace velnor::node {

class Engine {
 public:
  // `accuracy` is -1 (the one in force), 0 (exact) or 1 (fast). Throws
  // CodedError as ModelSet::load and AccuracyClaim do.
  Engine(std::string const& directory, int accuracy);

  // The parser of the JavaScript thread that made this engine.
  velnor::Parser& primary() { return *primary_; }

  // A parser for one worker thread; give it back when the work is done.
  std::unique_ptr<velnor::Parser> takeParser();
  void giveBack(std::unique_ptr<velnor::Parser> parser);

  std::string const& directory() const { return models_->directory(); }
  velnor::Accuracy accuracy() const { return claim_.accuracy(); }

 private:
  AccuracyClaim claim_;
  std::shared_ptr<ModelSet> models_;
  std::unique_ptr<velnor::Parser> primary_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<velnor::Parser>> spare_;
};

// The number of worker threads a batch asking for `requested` gets: the
// request capped to the batch parser's limit; 0 and below half the hardware
// threads when there are more than three, else one.
int workerThreads(int requested);

}  // namespace velnor::node
