#include "model/release/builder.hpp"

namespace velnor::model::release {

void Builder::record(Field field, std::string value, SegmentedSpan const& span,
                     std::string_view text) {
  FieldOrigin origin;
  origin.field = field;
  origin.empty = value.empty();
  origin.value = std::move(value);
  origin.text = std::string(text);
  origin.start = span.start;
  origin.end = span.end;
  origin.confidence = statedConfidence(span.confidence);
  info_.origins.push_back(std::move(origin));
}

void Builder::verdict(Field field, SegmentedField const& source) {
  if (source.label.empty()) return;
  FieldOrigin origin;
  origin.field = field;
  origin.value = source.label;
  origin.start = -1;
  origin.end = -1;
  origin.confidence = statedConfidence(source.confidence);
  origin.empty = false;
  info_.origins.push_back(std::move(origin));
}

}  // namespace velnor::model::release
