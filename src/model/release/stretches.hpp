// How the builder reads the spans of one analysis before it dispatches them:
// stretches the segmenter cut in pieces are joined, and title-like spans that
// only write a number are read as the markers they are.
// Private to the release builder.
#pragma once

#include <string_view>
#include <vector>

#include "model/release/span.hpp"
#include "velnor/release.hpp"

namespace velnor::model::release {

// Fills `out` (emptied first; its storage is reused) with the spans the
// builder reads, in name order. `name` is the analysed name and every span of
// `spans` must lie inside it; `out` must be another vector than `spans`.
// - A MAIN or ALT span whose whole text is a season or episode word becomes a
//   season or episode marker.
// - A MAIN or ALT span that is only the word of the marker right after it
//   ("Episode" before "05") is no title.
// - Spans of one title-like type (MAIN, ALT, episode title) that follow each
//   other with nothing but spaces, dots and underscores between them are one
//   stretch: a dash or a bracket between them keeps them apart, and so does
//   a MAIN or ALT piece that holds a digit or a tag word ("Complete", "OVA",
//   an edition), which is a marker or tag left in a title span; four digits
//   that are no year continue a title ("Blade Runner" "2049").
// - A MAIN or ALT span that is a bare number ("05", "1071") becomes an
//   episode marker when another MAIN or ALT span holds words and no span
//   marks an episode; a number that reads as a year stays.
// - When a title span before such an episode marker exists and no span is an
//   episode title, the MAIN spans after the marker are the episode's title.
void readableSpans(std::string_view name, std::vector<Span> const& spans,
                   std::vector<Span>& out);

}  // namespace velnor::model::release
