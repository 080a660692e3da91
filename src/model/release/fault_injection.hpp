// A testing hook: makes the builder meet an internal error on one chosen
// name, so that the paths that recover from such errors (the fallback record
// and its reason, the counts, the tool's exit status) can be tested through
// every interface, from outside the library too. Off unless asked for.
#pragma once

#include <string>
#include <string_view>

namespace velnor::model::release {

// The environment variable read once, when the library is loaded: a name (a
// whole trimmed name, or one component of a path) the builder then fails on.
// Unset or empty: off.
inline constexpr char kFaultNameVariable[] = "VELNOR_TESTING_FAULT_NAME";

// Replaces the name the builder fails on; empty turns the hook off. Not
// synchronised with parsing: call it while no thread parses.
void setFaultName(std::string name);

// Throws std::logic_error when `name` is the name set; nothing otherwise.
void throwIfFaultName(std::string_view name);

}  // namespace velnor::model::release
