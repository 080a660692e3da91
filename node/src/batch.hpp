// Parsing a batch of names on worker threads, off the JavaScript thread.
//
// The names are copied out of JavaScript on its thread; worker threads (each
// with a parser of its own, all sharing one network) take chunks of them by
// turns. Finished chunks are turned into records on the JavaScript thread
// while later chunks are still being parsed, and their native results are
// freed as soon as they are, so the conversion overlaps the parse.
#pragma once

#include <napi.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine.hpp"

namespace velnor::node {

// Starts parsing `names` with `threads` workers (workerThreads' rule) and
// returns the promise of the array of records, in input order. A failure
// rejects it with an Error carrying a code. `cancelled` is raised when the
// environment ends: the workers then stop at the next name.
Napi::Promise startBatch(Napi::Env env, Napi::Object owner, std::shared_ptr<Engine> engine,
                         std::vector<std::string> names, int threads, std::uint32_t flags,
                         std::shared_ptr<std::atomic<bool>> cancelled);

}  // namespace velnor::node
