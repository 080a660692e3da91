// The record of a name the segmenter could not analyse.
#pragma once

#include <string_view>

#include "velnor/release.hpp"

namespace velnor::model {

// Fills `info` from the whole trimmed name alone: `input`, `fallback` = true,
// `fallbackReason` = `reason`, the title the title normaliser makes of the
// whole name, the last year the year reader finds (any four-digit year it
// accepts, with no window), the bracketed checksum, and `hasTitle`. Other
// members are left as they are. Never throws of its own.
void fillFallbackRecord(std::string_view trimmedName, ReleaseInfo& info,
                        std::string_view reason = kTooLongReason);

}  // namespace velnor::model
