// The check every record passes before it leaves the builder and the parser:
// each provenance entry names a stretch of the name it was parsed from.
#pragma once

#include <string_view>

#include "velnor/release.hpp"

namespace velnor::model {

// Checks that every provenance entry of `info` either is a verdict (start and
// end -1) or lies inside `name` (0 <= start <= end <= name.size()). Builds
// with VELNOR_CHECK_OFFSETS defined (debug builds, the sanitizer and fuzz
// builds) also check that a stretch holds the text its entry says it was
// read from, and abort with a message on standard error on the first entry
// that fails, so that a test or a fuzzer stops at the fault. Other builds
// throw std::logic_error naming the entry; the parser then answers the name
// with its fallback record.
void checkOrigins(std::string_view name, ReleaseInfo const& info);

}  // namespace velnor::model
