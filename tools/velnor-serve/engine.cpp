/*
 * Parses names along two paths that wait on separate locks. A single name borrows a parser from
 * the pool with take, runs through parseInto and hands the parser back with giveBack, which wakes
 * one waiter. A batch holds the one batch parser under a timed mutex, and turns to a pool parser
 * only when the batch throws.
 */
#include "engine.hpp"

#include <exception>
#include <thread>

namespace velnor::serve {

namespace {

// A positive request is capped at BatchParser::maxThreads(). Otherwise 8 hardware threads give 4,
// while 3 or fewer, or 0 when the count is unknown, give 1.
int resolveThreads(int threads) {
  if (threads > 0) return std::min(threads, BatchParser::maxThreads());
  unsigned const h = std::thread::hardware_concurrency();
  return h > 3 ? static_cast<int>(h / 2) : 1;
}

// Turns what the parse throws into an error text, so that callers go on to giveBack and the pool
// keeps its parser. A failed outcome still carries its input name.
void parseInto(Parser& parser, std::string const& name, Outcome& out) {
  try {
    out.result = parser.parse(name);
    out.error.clear();
  } catch (std::exception const& e) {
    out.result = ParseResult{};
    out.result.info.input = name;
    out.error = e.what();
  } catch (...) {
    out.result = ParseResult{};
    out.result.info.input = name;
    out.error = "parse failed";
  }
}

}  // namespace

Engine::Engine(std::string const& modelDirectory, int threads)
    : threads_(resolveThreads(threads)) {
  auto first = std::make_unique<Parser>(modelDirectory);
  verified_ = first->modelsVerified();
  // Counts from 1 because `first` is itself one of the threads_ parsers. It joins the pool last,
  // since the others are constructed from it.
  for (int i = 1; i < threads_; ++i) {
    pool_.push_back(std::make_unique<Parser>(modelDirectory, *first));
  }
  pool_.push_back(std::move(first));
  batch_ = std::make_unique<BatchParser>(modelDirectory, threads_);
}

std::unique_ptr<Parser> Engine::take(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock lock(poolMutex_);
  if (!poolReady_.wait_until(lock, deadline, [&] { return !pool_.empty(); })) return nullptr;
  auto parser = std::move(pool_.back());
  pool_.pop_back();
  return parser;
}

void Engine::giveBack(std::unique_ptr<Parser> parser) {
  {
    std::lock_guard lock(poolMutex_);
    pool_.push_back(std::move(parser));
  }
  poolReady_.notify_one();
}

bool Engine::parse(std::string const& name, std::chrono::steady_clock::time_point deadline,
                   Outcome& out) {
  auto parser = take(deadline);
  if (!parser) return false;
  parseInto(*parser, name, out);
  giveBack(std::move(parser));
  return true;
}

bool Engine::parseBatch(std::span<std::string const> names,
                        std::chrono::steady_clock::time_point deadline, std::vector<Outcome>& out) {
  out.assign(names.size(), Outcome{});
  if (names.empty()) return true;
  bool failed = false;
  {
    // The lock ends with this block, so another request's batch can run while a failed one is
    // parsed name by name.
    std::unique_lock lock(batchMutex_, deadline);
    if (!lock.owns_lock()) return false;
    try {
      std::vector<ParseResult> results = batch_->parse(names);
      for (std::size_t i = 0; i < results.size() && i < out.size(); ++i) {
        out[i].result = std::move(results[i]);
      }
    } catch (...) {
      failed = true;
    }
  }
  if (failed) {
    // Some name broke the batch: find it by parsing them one at a time.
    auto const forever = std::chrono::steady_clock::time_point::max();
    // take returns null only once its deadline passes, so this parser is used without a check.
    auto parser = take(forever);
    for (std::size_t i = 0; i < names.size(); ++i) parseInto(*parser, names[i], out[i]);
    giveBack(std::move(parser));
  }
  return true;
}

}  // namespace velnor::serve
