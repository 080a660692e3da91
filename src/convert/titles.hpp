// Cleaning of the free-text fields of a release (title, release group) and
// small yes/no tests on spans. All functions are pure apart from their
// compiled patterns and never throw.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "convert/common.hpp"

namespace velnor::convert {

// Display text of a title span: dots and underscores become spaces, a title
// written twice ("A B C A B C") is kept once, trailing separators and opening
// brackets go, and a title in two scripts keeps its Latin words.
std::string titleText(std::string_view text);

// When the text has foreign-script words and Latin words, keeps the words
// (stripped of their foreign characters) that still hold a letter or digit;
// otherwise returns the text with its whitespace collapsed.
std::string preferLatinTitle(std::string_view text);

// The other script's version of the title that titleText drops when it keeps
// the Latin words ("進撃の巨人" of "進撃の巨人 Attack on Titan"); empty when
// titleText keeps the whole title.
std::string otherScriptTitle(std::string_view text);

// A release-group span without its brackets, leading dashes and one file
// extension; empty when nothing usable (or only digits) is left.
std::string groupText(std::string_view text);

// True for words that are never a release group (codecs, sources, languages,
// containers, ...), for episode tags such as "S01", "E12", "EP101", "s02-x05",
// and for re-encode tags ("reenc", "re-enc", "reencoded") that stand where a
// group would.
bool isNeverAGroup(std::string_view text);

// True when the text is a season marker on its own: "S02", "S02E05",
// "s02-x05", "2x05", "S01E01-E02".
bool isSeasonMarker(std::string_view text);

// True for a re-encode tag written where a group would stand: "reenc",
// "re-enc", "reencoded", "re-encode". ("Rip" is also a group's name, so it
// is only taken for a tag when a group follows it.)
bool isReencodeTag(std::string_view text);

// Canonical code of a streaming-platform tag ("Netflix" -> "NF"); an unknown
// tag comes back upper-cased without spaces.
std::string platformValue(std::string_view text);

// True when the text is exactly eight hexadecimal digits, bracket, dash, dot,
// underscore and space separators aside ("[1A2B3C4D]").
bool isChecksum(std::string_view text);

// The eight hexadecimal digits of a checksum tag, upper-cased ("[1a2b3c4d]"
// gives "1A2B3C4D"); empty when isChecksum is false.
std::string checksumValue(std::string_view text);

// The first checksum tag in brackets ("[ABCD1234]", "(deadbeef)") holding at
// least one of the letters A to F, anywhere in a text: `value` is its eight
// digits upper-cased, `text` and the offsets cover the brackets.
Reading bracketedChecksumIn(std::string_view text);

// True when the text states a software bitness ("64bit", "x86", "x86_64").
bool statesSoftwareBitness(std::string_view text);

// Maximal runs of bytes other than the space 0x20, in order.
std::vector<std::string> words(std::string_view text);

}  // namespace velnor::convert
