// Small text helpers of the release builder.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "model/release/span.hpp"
#include "velnor/release.hpp"

namespace velnor::model::release {

// True when the folded `needle` occurs in the folded `text`; an empty needle
// is always contained.
bool containsInsensitive(std::string_view text, std::string_view needle);

// False only when a caseless pattern that needs `word` (lower-case ASCII)
// cannot match: ASCII text without `word` in any case. Text with a byte
// outside ASCII is left to the pattern, since caseless Unicode matching folds
// a few other letters onto ASCII ones (U+017F onto "s", U+212A onto "k").
bool mayHoldCaseless(std::string_view text, std::string_view word);
// mayHoldCaseless for any of `words`, the text's bytes looked at once for
// one outside ASCII.
bool mayHoldAnyCaseless(std::string_view text, std::initializer_list<std::string_view> words);

// Appends `value` unless an element with the same fold key is present.
void appendUnique(std::vector<std::string>& list, std::string value);

// Concatenation with `separator` before every part that follows some text.
std::string join(std::vector<std::string> const& parts, std::string_view separator);

// True when the span stands between "(" and ")" or "[" and "]" in `name`,
// spaces allowed in between.
bool isBracketed(std::string_view name, Span const& span);

// The leading decimal number of `digits`; 0 when there is none or it does not
// fit 32 bits.
std::int32_t leadingInt32(std::string_view digits);

}  // namespace velnor::model::release
