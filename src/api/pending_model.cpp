// Temporary stand-ins for the kernel and float-mode settings; removed once
// src/model/kernels and src/model/floats provide them.
#include "api/pending_model.hpp"

#include <atomic>

namespace velnor::model {
namespace {
std::atomic<kernels::Accuracy> gAccuracy{kernels::Accuracy::Exact};
}  // namespace

bool useFastFloats(FloatMode /*mode*/) {
  return false;
}

namespace kernels {
void setAccuracy(Accuracy accuracy) {
  gAccuracy.store(accuracy);
}
Accuracy accuracy() {
  return gAccuracy.load();
}
void rememberBadPaths(char const* /*path*/) {}
}  // namespace kernels

}  // namespace velnor::model
