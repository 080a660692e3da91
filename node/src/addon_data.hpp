// What the addon keeps per JavaScript environment (the main thread and each
// worker thread load it on their own).
#pragma once

#include <napi.h>

#include <atomic>
#include <memory>

#include "record.hpp"

namespace velnor::node {

struct AddonData {
  RecordEncoder encoder;
  // lib/record.js's decodeChunk(text, numbers, records, first, count).
  Napi::FunctionReference decodeChunk;
  Napi::FunctionReference parserClass;
  // Raised when the environment ends, so that batches still running stop.
  std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
};

// The joined text of encoded records as a JavaScript string; `units` is its
// length in UTF-16 code units.
Napi::Value textValue(Napi::Env env, std::string const& text, std::size_t units);

inline AddonData& addonData(Napi::Env env) {
  return *env.GetInstanceData<AddonData>();
}

}  // namespace velnor::node
