// How the builder reads tag spans whose type the text around them contradicts,
// before it dispatches them. Private to the release builder.
#pragma once

#include <string_view>
#include <vector>

#include "model/release/span.hpp"
#include "velnor/release.hpp"

namespace velnor::model::release {

// Mends, in place, the types of spans where the name shows what they are;
// spans keep their order and never grow past their neighbours. `name` is the
// analysed name; every span lies inside it.
// - Channel pieces cut at a dot ("5" ".1ch", "7" ".1.4") are one layout.
// - A channel layout followed by a size unit ("1.4.GB"), or glued by a dot to
//   a codec that ends in a digit ("DIVX5.2.1": a codec version), is none; a
//   size unit read as a language after such a number ("GB") is no language.
// - A release-group span that is a flag tag ("Dual Audio", "MultiSubs",
//   "Lektor PL", "Dublado", "Eng-Subs"; "Ita-Subs" and the like only after the
//   name's first span, where "X-Subs" names a fansub group) is that flag or
//   language.
// - A Chinese subtitle tag (CHS, CHT, BIG5, JPSC, JPTC) typed as another tag, or
//   glued to the end of a technical span ("AAC CHT"), is a subtitle language.
// - A release-group span of joined language codes ("ENG+JPN") is the audio
//   languages.
// - A release-group span inside a web address ("[www.Site.net]") is the site.
// - In a subtitle file, release-group or tracker-tag spans right before the
//   extension that read as a language ("GRP.CHT.SRT", "GRP.es-419.srt") are
//   that language, and a track number there ("GRP_track5_[swe].srt") is none.
// - A release-group span between dots or spaces that spells a source
//   ("CAMHD" in ".2019.CAMHD.x264-GRP") is the source, when video or audio
//   tags follow it and it does not open the name.
// - In a spaced name, a release-group span at the end that follows the
//   technical tags after a plain space, with no dash and no bracket, is a bare
//   word, no group ("DVDRip XviD WORD").
// - Of two release-group spans, one inside a bracket of technical tags (an
//   encoder's name) gives way to one after that bracket closes
//   ("(... EAC3 - Encoder) [GRP]").
void mendTagSpans(std::string_view name, std::vector<Span>& spans);

}  // namespace velnor::model::release
