// Temporary stand-ins for the kernel and float-mode settings; removed once
// src/model/kernels and src/model/floats provide them.
#include "api/pending_model.hpp"

#include <atomic>
#include <string>

#include "text/utf8.hpp"

namespace velnor::model {
namespace {
std::atomic<kernels::Accuracy> gAccuracy{kernels::Accuracy::Exact};
}  // namespace

bool useFastFloats(FloatMode /*mode*/) { return false; }

namespace kernels {
void setAccuracy(Accuracy accuracy) { gAccuracy.store(accuracy); }
Accuracy accuracy() { return gAccuracy.load(); }
void rememberBadPaths(char const* /*path*/) {}
}  // namespace kernels

}  // namespace velnor::model

namespace velnor::text {
std::string_view trimmed(std::string_view text) {
  auto const space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}
}  // namespace velnor::text
