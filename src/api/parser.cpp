#include "velnor/parser.hpp"

#include <cstdint>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "api/model_directory.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "model/name_segmenter.hpp"
#include "model/release/fallback.hpp"
#include "model/release/folders.hpp"
#include "model/release/release_builder.hpp"
#include "text/utf8.hpp"

namespace velnor {

Parser::Parser() : Parser(api::defaultModelDirectoryOrThrow()) {}

Parser::Parser(std::string_view modelDirectory)
    : segmenter_(std::make_unique<model::NameSegmenter>(modelDirectory)) {}

namespace {
model::NameSegmenter const& segmenterOf(std::unique_ptr<model::NameSegmenter> const& segmenter) {
  if (!segmenter) throw std::invalid_argument("parser: the shared parser holds no segmenter");
  return *segmenter;
}
}  // namespace

Parser::Parser(std::string_view modelDirectory, Parser const& shared)
    : segmenter_(
          std::make_unique<model::NameSegmenter>(modelDirectory, segmenterOf(shared.segmenter_))) {}

Parser::Parser(Parser&& other) noexcept = default;
Parser& Parser::operator=(Parser&& other) noexcept = default;
Parser::~Parser() = default;

namespace {

ParseResult parseName(model::NameSegmenter& segmenter, std::string const& trimmedName) {
  ParseResult result;
  result.analysis = segmenter.analyze(trimmedName);
  result.info = model::releaseInfoFromAnalysis(trimmedName, result.analysis);
  // The encoder refused the name (too long): read what the whole name says.
  if (!result.analysis.valid) model::fillFallbackRecord(trimmedName, result.info);
  return result;
}

ParseResult parseTrimmed(model::NameSegmenter& segmenter, std::string const& trimmedName) {
  // The encoder cannot take a NUL byte; such a name is answered with itself.
  if (trimmedName.find('\0') != std::string::npos) {
    ParseResult result;
    result.info.input = trimmedName;
    return result;
  }

  // One choice of routines for the whole parse: an accuracy switched
  // meanwhile applies to the parses that start after it.
  model::kernels::PinnedRoutines const pinned;
  return model::release::parsePath(
      trimmedName, [&segmenter](std::string const& part) { return parseName(segmenter, part); });
}

// The record of a name whose parse met an internal error: what the whole
// name says, read without the network, and the error as the reason. When even
// that fails, the record holds the name and the reason alone.
ParseResult afterInternalError(std::string const& trimmedName, char const* what) {
  std::string reason(kInternalErrorReason);
  reason += ": ";
  reason += what;
  ParseResult result;
  try {
    model::fillFallbackRecord(trimmedName, result.info, reason);
  } catch (std::bad_alloc const&) {
    throw;
  } catch (...) {
    result.info = ReleaseInfo{};
    result.info.input = trimmedName;
    result.info.fallback = true;
    result.info.fallbackReason = std::move(reason);
  }
  return result;
}

}  // namespace

ParseResult Parser::parse(std::string_view name) {
  // A moved-from parser has nothing to parse with; refuse rather than crash.
  if (!segmenter_) throw std::logic_error("parser: no segmenter (moved-from parser)");

  std::string const trimmedName(text::trimmed(name));
  // No name fails: an error inside the segmenter or the builder is a fault
  // of the library, and the name still gets a record. Memory exhaustion is
  // no fault of either and is left to the caller.
  try {
    return parseTrimmed(*segmenter_, trimmedName);
  } catch (std::bad_alloc const&) {
    throw;
  } catch (std::exception const& error) {
    return afterInternalError(trimmedName, error.what());
  } catch (...) {
    return afterInternalError(trimmedName, "unknown exception");
  }
}

bool Parser::modelsVerified() const noexcept {
  return segmenter_ && segmenter_->modelsVerified();
}

void Parser::rememberKernelFailures(std::string_view path) {
  model::NameSegmenter::rememberKernelFailures(path);
}

void setAccuracy(Accuracy accuracy) {
  bool const fast = accuracy == Accuracy::Fast;
  model::useAccuracy(fast ? model::kernels::Accuracy::Fast : model::kernels::Accuracy::Exact,
                     fast ? model::FloatMode::Fast : model::FloatMode::Baseline);
}

Accuracy accuracy() {
  return model::kernels::accuracy() == model::kernels::Accuracy::Fast ? Accuracy::Fast
                                                                      : Accuracy::Exact;
}

}  // namespace velnor
