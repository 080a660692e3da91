// The fixed mapping from the network's label texts to the library's
// enumeration numbers, and the check that a loaded network's labels fit it.
//
// Lookups compare the whole label byte for byte (case-sensitive) and return
// the enumeration number, or 0 for a label they do not know. They are pure
// functions over constant tables and may be called from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::model::schema {

std::uint8_t spanType(std::string_view label);       // SpanType
std::uint8_t contentKind(std::string_view label);    // ContentKind
std::uint8_t adultKind(std::string_view label);      // AdultKind
std::uint8_t animeKind(std::string_view label);      // 2 means anime
std::uint8_t numberingKind(std::string_view label);  // NumberingKind
std::uint8_t packScope(std::string_view label);      // PackScope
std::uint8_t specialKind(std::string_view label);    // SpecialKind

// One global output of a network: its name and its class labels in output order.
struct FieldLabels {
  std::string_view name;
  std::vector<std::string> const* classes = nullptr;
};

// Checks a network's span type labels and global fields. Throws
// std::runtime_error with a "segmenter schema ..." message at the first label
// that does not fit: an unknown or repeated span type, a missing required
// span type, a field count other than five or six, a field out of order, or an
// unknown or repeated class of a field.
void validate(std::vector<std::string> const& spanTypes, std::vector<FieldLabels> const& fields);

// Convenience for any field type with `name` and `classes` members (such as
// the network's own description of its global heads).
template <typename GlobalFields>
void validate(std::vector<std::string> const& spanTypes, GlobalFields const& globalFields) {
  std::vector<FieldLabels> fields;
  fields.reserve(globalFields.size());
  for (auto const& field : globalFields) fields.push_back({field.name, &field.classes});
  validate(spanTypes, fields);
}

}  // namespace velnor::model::schema
