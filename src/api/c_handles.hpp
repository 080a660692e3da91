// The objects behind the C interface's opaque handles. Internal: the C header
// exposes only their names.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"
#include "velnor/release.hpp"
#include "velnor/velnor.h"

struct rp_parser {
  std::string modelDirectory;
  std::string lastError;  // empty when the last call on this parser succeeded
  std::unique_ptr<velnor::Parser> parser;
  std::unique_ptr<velnor::BatchParser> batch;  // created on first batch use
};

struct rp_result {
  velnor::ParseResult result;
};

struct rp_batch {
  std::vector<rp_result> results;
  std::uint64_t internalErrors = 0;  // results that fell back after an internal error
};

namespace velnor::capi {

// Maps the exception being handled to a status code and a message: to the
// parser's last error when `parser` is not null, else to this thread's global
// error. Outside a catch block it reports "missing exception detail".
int failWithCurrentException(rp_parser* parser) noexcept;

}  // namespace velnor::capi
