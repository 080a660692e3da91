// Turns the segmenter's analysis of one name into the release record.
#pragma once

#include <string_view>

#include "velnor/release.hpp"

namespace velnor::model {

// Reads every typed span of `analysis` with the normaliser of its type,
// settles competing spans, records provenance for every value it considered
// (refusals with an empty value), applies the cross-field rules and records
// the global verdicts.
//
// `name` is the trimmed name that was analysed; span offsets are bytes of it.
// Spans with offsets outside the name, or empty ones, are skipped. When the
// analysis is not valid the record holds only `input`. Every provenance
// entry of the record is checked against `name` (checkOrigins).
//
// Exceptions of the normalisers and the regex wrapper, std::bad_alloc, the
// std::logic_error of checkOrigins and that of the testing hook
// (fault_injection.hpp) propagate; Parser::parse answers all but
// std::bad_alloc with the fallback record. Safe to call from many threads.
ReleaseInfo releaseInfoFromAnalysis(std::string_view name, Analysis const& analysis);

}  // namespace velnor::model
