/*
 * Lends parsers to batch workers and takes them back, so that a later batch reuses idle ones
 * before making more from the model set. The mutex guards the spare list alone and is released
 * before a new parser is made.
 */
#include "engine.hpp"

#include <algorithm>
#include <thread>

#include "velnor/batch_parser.hpp"

namespace velnor::node {

Engine::Engine(std::string const& directory, int accuracy)
    : claim_(accuracy), models_(ModelSet::load(directory)), primary_(models_->newParser()) {}

std::unique_ptr<velnor::Parser> Engine::takeParser() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!spare_.empty()) {
      auto parser = std::move(spare_.back());
      spare_.pop_back();
      return parser;
    }
  }
  return models_->newParser();
}

void Engine::giveBack(std::unique_ptr<velnor::Parser> parser) {
  std::lock_guard<std::mutex> lock(mutex_);
  spare_.push_back(std::move(parser));
}

int workerThreads(int requested) {
  if (requested > 0) return std::min(requested, velnor::BatchParser::maxThreads());
  unsigned const hardware = std::thread::hardware_concurrency();
  // Eight hardware threads give 4 workers, three give 1; an unknown count is reported as 0 and
  // also gives 1.
  return hardware > 3 ? static_cast<int>(hardware / 2) : 1;
}

}  // namespace velnor::node
