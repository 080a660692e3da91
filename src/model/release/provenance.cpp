/*
 * Appends origin entries to the release record: one for each value read from a span, one for each
 * verdict that has a label.
 */
#include "model/release/builder.hpp"

#include "text/utf8.hpp"

namespace velnor::model::release {

void Builder::record(Field field, std::string value, Span const& span,
                     std::string_view text) {
  // Filled where it lies: no entry is built and then moved.
  FieldOrigin& origin = info_.origins.emplace_back();
  origin.field = field;
  // Tested before the move below, which leaves value unspecified.
  origin.empty = value.empty();
  origin.value = std::move(value);
  origin.text.assign(text.data(), text.size());
  origin.start = span.start;
  origin.end = span.end;
  origin.confidence = statedConfidence(span.confidence);
}

void Builder::verdict(Field field, SegmentedField const& source) {
  if (source.label.empty()) return;
  FieldOrigin& origin = info_.origins.emplace_back();
  origin.field = field;
  origin.value = source.label;
  // A verdict belongs to no stretch of the name, so -1 stands where offsets would.
  origin.start = -1;
  origin.end = -1;
  origin.confidence = statedConfidence(source.confidence);
  origin.empty = false;
}

}  // namespace velnor::model::release
