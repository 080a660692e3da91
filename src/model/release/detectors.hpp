// Tag detectors and counters of the release builder. Each pattern is compiled
// caseless once, on first use; all are safe to call from many threads.
#pragma once

#include <cstdint>
#include <string_view>

#include "text/regex.hpp"

namespace velnor::model::release {

bool isHybrid(std::string_view text);
bool hasMultiAudioTag(std::string_view text);
// The whole text is "dub" or "dubbed", optionally bracketed.
bool isBareDubTag(std::string_view text);
bool isDubTag(std::string_view text);
bool isProper(std::string_view text);
bool isRepack(std::string_view text);
bool isAiUpscale(std::string_view text);
bool isLightEncode(std::string_view text);
bool isThreeD(std::string_view text);
bool isRemux(std::string_view text);

// The larger of a "v2"-style version and a "REPACK2"-style number; 0 when none.
std::int32_t statedRevisionIn(std::string_view text);
// How many separate REAL tags the text holds.
std::int32_t realCountIn(std::string_view text);

// Patterns used directly by the handlers.
text::Regex const& arrowGapPattern();     // the whole gap between two resolutions is an arrow
text::Regex const& arrowTailPattern();    // a resolution text ending in an arrow
text::Regex const& englishSubsPattern();  // "ESubs"
text::Regex const& noSubsPattern();       // "no", "without"
text::Regex const& softSubsPattern();     // "softsubs"
// 3D layouts that may follow the title; narrower than isThreeD.
text::Regex const& threeDAfterTitlePattern();
// "s01e02" anywhere in a name.
text::Regex const& seasonEpisodePattern();
// A name ending in a re-encode tag and the group after it ("-reenc.GRP",
// "-Rip.GRP.mkv"): group 1 the tag, group 2 the group, group 3 an extension.
text::Regex const& reencodeTailPattern();

// Byte tests run before the three patterns above, which search whole names
// and seldom match: false only when the pattern cannot match `text`. (Of
// the letters these patterns hold, only "s" matches a character outside
// ASCII caselessly: U+017F.)
bool mayHoldThreeDTag(std::string_view text);      // "3D", "SBS" or "OU" ending a word
bool mayHoldSeasonEpisode(std::string_view text);  // "s" before a digit
bool mayHoldReencodeTail(std::string_view text);   // "-re" or "-ri", "." for "-"

}  // namespace velnor::model::release
