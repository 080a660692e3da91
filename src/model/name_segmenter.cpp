// Placeholder until the analysis layer (encoder, network, schema) is wired in:
// construction reports that no segmenter can be built, so callers see a load
// failure rather than wrong results.
#include "model/name_segmenter.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include "model/kernels/kernels.hpp"

namespace velnor::model {

struct NameSegmenter::Implementation {};

namespace {
std::string& kernelFailurePath() {
  static std::string path;
  return path;
}
}  // namespace

NameSegmenter::NameSegmenter(std::string_view /*modelDirectory*/) {
  throw std::runtime_error("segmenter: name segmenter is not available");
}

NameSegmenter::NameSegmenter(std::string_view /*modelDirectory*/, NameSegmenter const& /*shared*/) {
  throw std::runtime_error("segmenter: name segmenter is not available");
}

NameSegmenter::NameSegmenter(NameSegmenter&& other) noexcept = default;
NameSegmenter& NameSegmenter::operator=(NameSegmenter&& other) noexcept = default;
NameSegmenter::~NameSegmenter() = default;

Analysis NameSegmenter::analyze(std::string_view /*name*/) {
  return Analysis{};
}

void NameSegmenter::rememberKernelFailures(std::string_view path) {
  std::string& kept = kernelFailurePath();
  kept.assign(path);
  kernels::rememberBadPaths(kept.c_str());
}

}  // namespace velnor::model
