// Readers of language and subtitle spans. All are pure apart from their
// compiled patterns, may run on any thread and never throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "text/regex.hpp"
#include "velnor/release.hpp"

namespace velnor::convert {

// The language codes a span states ("Multi.ENG.FRE" -> "eng", "fra"), each
// once, in the order of the language table (not of the text); empty when none.
// Subtitle words around a language ("EngSubs") and case changes
// ("EngSubFre") are looked through.
std::vector<std::string> languageCodesOfToken(std::string_view text);

// The subtitle format a span names; None when it names none.
SubtitleFormat subtitleFormatValue(std::string_view text);

// True when the span is nothing but a subtitle statement ("SUBS", "2xSRT").
bool statesSubtitlesOnly(std::string_view text);

// True when the span states several subtitle tracks ("MultiSubs", "SRT x3").
bool statesSeveralSubtitles(std::string_view text);

// One compiled row of the language table: its spelling alternatives, caseless,
// between delimiters.
struct LanguageMatcher {
  text::Regex pattern;
  std::string code;
};

// The compiled language table, built on first use, in table order.
std::vector<LanguageMatcher> const& compiledLanguageTags();

// Appends the code of every row that matches somewhere in `text` and whose
// code `codes` does not hold yet.
void appendCodes(std::string_view text, std::vector<std::string>& codes);

// `text` with every subtitle word ("SUBS", "SRT", "DUB", "2x", ...) cut out,
// also from inside longer words, then trimmed.
std::string withoutSubtitleDecoration(std::string_view text);

}  // namespace velnor::convert
