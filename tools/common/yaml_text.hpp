// YAML output through libyaml's emitter: one document per record, holding
// what the JSON record holds, in the same order.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace velnor::tool {

// Appends `record` as one YAML document ("---" first, "..." never).
// Numbers keep their JSON text; strings are plain where a YAML 1.1 or 1.2
// reader reads a plain scalar back as the same string, and quoted where it
// would read a number, a boolean, a null, a date or nothing; lists of
// scalars are written in flow style ([a, b]). Ill-formed UTF-8 must have been
// replaced before (the JSON writer does).
void appendYamlDocument(std::string& out, nlohmann::ordered_json const& record);

}  // namespace velnor::tool
