#include "model/release/fault_injection.hpp"

#include <cstdlib>
#include <stdexcept>
#include <utility>

namespace velnor::model::release {
namespace {

std::string fromEnvironment() {
  char const* const value = std::getenv(kFaultNameVariable);
  return value != nullptr ? std::string(value) : std::string();
}

// Read when the library is loaded, never lazily: no parse waits on it.
std::string faultName = fromEnvironment();

}  // namespace

void setFaultName(std::string name) {
  faultName = std::move(name);
}

void throwIfFaultName(std::string_view name) {
  if (faultName.empty() || name != faultName) return;
  throw std::logic_error("fault injected by " + std::string(kFaultNameVariable));
}

}  // namespace velnor::model::release
