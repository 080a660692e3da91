// What a request asks for, read from its query and body: the names, and how
// their records are written. Bodies are outside bytes: every failure is a
// message for a 400 answer, never an exception.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "formats.hpp"

namespace velnor::serve {

// The record options of a query, as velnor-parse's options: fields=KEY,KEY
// (--fields), all=1 (--all), origins=1 (--origins), analysis=1 (--analysis).
// `format` is JsonLines or JsonArray. False with `error` set for an unknown
// field or a flag value other than 0, 1, true or false.
bool outputOptions(std::multimap<std::string, std::string> const& query, tool::Format format,
                   tool::OutputOptions& out, std::string& error);

enum class BodyForm { Array, Lines };

// The names of a POST body: a JSON array of strings, or JSON lines of one
// string each (blank lines skipped). The form is the body's: an array when
// its first non-blank byte is '['. At most `maxNames` names (`tooMany` set
// past that). False with `error` set for anything else: bad JSON, ill-formed
// UTF-8, an item that is not a string, an empty body.
bool decodeNames(std::string_view body, std::size_t maxNames, std::vector<std::string>& names,
                 BodyForm& form, bool& tooMany, std::string& error);

// {"error":{"status":N,"message":"..."}} and a newline.
std::string errorBody(int status, std::string_view message);

}  // namespace velnor::serve
