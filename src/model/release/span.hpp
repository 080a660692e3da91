// The builder's own span: a typed stretch of the name, without the network's
// class label. Private to the release builder.
//
// The builder copies, splits, joins and retypes its spans many times a name;
// a span here is four plain numbers, copied as bytes, where a SegmentedSpan
// also carries a string that no rule reads.
#pragma once

#include <cstdint>
#include <type_traits>

#include "velnor/release.hpp"

namespace velnor::model::release {

struct Span {
  SpanType type = SpanType::None;
  std::int32_t start = 0;
  std::int32_t end = 0;
  float confidence = 0.0f;
};
static_assert(std::is_trivially_copyable_v<Span>);

}  // namespace velnor::model::release
