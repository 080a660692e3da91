#include "model/release/builder.hpp"

#include "text/utf8.hpp"

namespace velnor::model::release {

std::string_view Builder::stretchText(Span const& span) const {
  std::string_view const stretch = name_.substr(static_cast<std::size_t>(span.start),
                                                static_cast<std::size_t>(span.end - span.start));
  text::ByteRange const kept = text::trimmedRange(stretch);
  return stretch.substr(kept.begin, kept.end - kept.begin);
}

std::size_t Builder::textStart(Span const& span) const {
  std::string_view const stretch = name_.substr(static_cast<std::size_t>(span.start),
                                                static_cast<std::size_t>(span.end - span.start));
  return static_cast<std::size_t>(span.start) + text::trimmedRange(stretch).begin;
}

void Builder::record(Field field, std::string value, Span const& span,
                     std::string_view text) {
  // Filled where it lies: no entry is built and then moved.
  FieldOrigin& origin = info_.origins.emplace_back();
  origin.field = field;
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
  origin.start = -1;
  origin.end = -1;
  origin.confidence = statedConfidence(source.confidence);
  origin.empty = false;
}

}  // namespace velnor::model::release
