/*
 * Tests pieces of a release name against caseless patterns and answers with a yes or no, a number,
 * or the pattern itself, from which a caller reads the captured groups. Three of the patterns have
 * a cheaper byte test to run first: false lets the caller skip the search, while true only means
 * that the matcher has to decide. A pattern and its byte test must change together, since a new
 * spelling unknown to the test would be dropped before the matcher sees it.
 */
#include "model/release/detectors.hpp"

#include <array>

#include "model/release/text_helpers.hpp"

namespace velnor::model::release {
namespace {

using text::Regex;
using text::RegexOptions;

bool found(Regex const& pattern, std::string_view text) {
  return pattern.match(text).matched;
}

// A text without a match gives 0, so statedRevisionIn can compare its two numbers without asking
// which pattern matched.
std::int32_t group1Number(Regex const& pattern, std::string_view text) {
  text::Match const m = pattern.match(text);
  if (!m.matched) return 0;
  return leadingInt32(m.captured(1));
}

}  // namespace

bool isHybrid(std::string_view text) {
  static Regex const pattern(R"((?:^|[ ._\-/\[(,+~&;])Hybrid(?:$|[ ._\-/\]),+~&;]))",
                             RegexOptions::Caseless);
  return mayHoldCaseless(text, "hybrid") && found(pattern, text);
}

// A bare "MULTi" counts too, unless "Sub" follows it with at most one separator between:
// "MULTi.1080p" matches, "MULTi.Subs" does not.
bool hasMultiAudioTag(std::string_view text) {
  static Regex const pattern(R"(\b(?:Multi[ ._-]?Audio|MULTi(?![ ._-]?Sub))\b)",
                             RegexOptions::Caseless);
  return found(pattern, text);
}

bool isBareDubTag(std::string_view text) {
  static Regex const pattern(R"(^[\[\(]?\s*dub(?:bed)?\s*[\]\)]?$)", RegexOptions::Caseless);
  return found(pattern, text);
}

// Nothing is asked of the character before the word, so "FanDub" counts; the one after it must not
// be a letter, which keeps "Dublin" out.
bool isDubTag(std::string_view text) {
  static Regex const pattern(R"(dub(?:bed)?(?:$|[^a-z]))", RegexOptions::Caseless);
  return found(pattern, text);
}

bool isProper(std::string_view text) {
  static Regex const pattern(R"((?:^|[ ._\-\[(])(?:REAL[ ._-]+)?PROPER(?:FIX)?(?:$|[^A-Za-z]))",
                             RegexOptions::Caseless);
  return found(pattern, text);
}

bool isRepack(std::string_view text) {
  static Regex const pattern(
      R"((?:^|[ ._\-\[(])(?:REPACK(?:ED)?|RERIP(?:PED)?)[ ._-]?\d?(?:$|[^A-Za-z]))",
      RegexOptions::Caseless);
  return found(pattern, text);
}

bool isAiUpscale(std::string_view text) {
  static Regex const pattern(
      R"(\b(AI[ ._-]?(?:upscal\w*|enhanced?|generated?)|Topaz|upscaled?)\b|AI增强|AI生成|AI強化)",
      RegexOptions::Caseless);
  return found(pattern, text);
}

bool isLightEncode(std::string_view text) {
  static Regex const pattern(
      R"((?:^|[ ._\-\[(])(?:Version[ ._-]?Light|Light[ ._-]?Version|LightEncode)(?:$|[^A-Za-z]))",
      RegexOptions::Caseless);
  return found(pattern, text);
}

bool isThreeD(std::string_view text) {
  static Regex const pattern(
      R"((?:^|[ ._\-])(3D|(?:Half|Full)[ ._-]?SBS|HSBS|SBS|(?:Half|Full)[ ._-]?OU|HOU|OU|TAB)(?:$|[ ._\-]))",
      RegexOptions::Caseless);
  return found(pattern, text);
}

bool isRemux(std::string_view text) {
  static Regex const pattern(R"(\b(?:BD|UHD|Blu[ ._-]?Ray)?[ ._-]*REMUX(?=$|[ ._\-]|x26[45]))",
                             RegexOptions::Caseless);
  return found(pattern, text);
}

// Both patterns are tried because one text can hold both: "v2 REPACK3" gives 2 and 3, so the
// result is 3. A plain "REPACK" has no digit and adds nothing.
std::int32_t statedRevisionIn(std::string_view text) {
  static Regex const version(R"((?:^|[ ._\-\[(])v(\d{1,2})(?:$|[^A-Za-z0-9]))",
                             RegexOptions::Caseless);
  static Regex const numbered(
      R"((?:^|[ ._\-\[(])(?:REPACK|RERIP|PROPER)[ ._-]?(\d)(?:$|[^A-Za-z0-9]))",
      RegexOptions::Caseless);
  std::int32_t const a = group1Number(version, text);
  std::int32_t const b = group1Number(numbered, text);
  return a > b ? a : b;
}

std::int32_t realCountIn(std::string_view text) {
  static Regex const pattern(R"((?:^|[ ._\-\[(])(REAL)(?:$|[^A-Za-z]))", RegexOptions::Caseless);
  std::int32_t count = 0;
  std::size_t offset = 0;
  while (offset <= text.size()) {
    text::Match const m = pattern.match(text, offset);
    if (!m.matched) break;
    ++count;
    // The search resumes after the word, not after the whole match, because the separator that
    // closes one tag may also open the next: in "REAL.REAL" the second search starts at 4 and
    // needs the dot there to reach a count of 2.
    std::size_t const next = m.capturedEnd(1);
    // Group 1 is never empty, so the search always moves on.
    if (next == text::Match::kUnset || next <= offset) break;
    offset = next;
  }
  return count;
}

Regex const& arrowGapPattern() {
  static Regex const pattern(R"(^[ ._\-]*(?:to|->|>)[ ._\-]*$)", RegexOptions::Caseless);
  return pattern;
}

// The separators before the arrow belong to the match, so its start is where the bare text ends: 4
// in "720p ->".
Regex const& arrowTailPattern() {
  static Regex const pattern(R"([ ._\-]*(?:to|->|>)$)", RegexOptions::Caseless);
  return pattern;
}

Regex const& englishSubsPattern() {
  static Regex const pattern(R"(\bE[ ._-]?Subs?\b)", RegexOptions::Caseless);
  return pattern;
}

Regex const& noSubsPattern() {
  static Regex const pattern(R"(\bwithout\b|\bno\b)", RegexOptions::Caseless);
  return pattern;
}

Regex const& softSubsPattern() {
  static Regex const pattern(R"(\bsoft[ ._-]?subs?\b)", RegexOptions::Caseless);
  return pattern;
}

Regex const& threeDAfterTitlePattern() {
  static Regex const pattern(
      R"((?:^|[ ._\-])(3D|(?:Half|Full)[ ._-]?SBS|HSBS|(?:Half|Full)[ ._-]?OU|HOU)(?=$|[ ._\-]))",
      RegexOptions::Caseless);
  return pattern;
}

// Group 2 holds the season's digits. The episode's are in group 4 after "e" but in group 5 after
// "x", so a reader has to look at both: "S01x02" leaves group 4 unset.
Regex const& seasonEpisodePattern() {
  // "x" takes exactly two digits so that a codec ("S01.x264") is no episode.
  static Regex const pattern(R"((?:^|[^A-Za-z0-9])(s(\d{1,2}))[ ._-]?(e(\d{1,4})|x(\d{2})(?!\d)))",
                             RegexOptions::Caseless);
  return pattern;
}

// The end anchor leaves room for a single extension: "-rip.A.B" matches with "B" as group 3,
// "-rip.A.B.C" does not match at all.
Regex const& reencodeTailPattern() {
  static Regex const pattern(
      R"([-.](re[ ._-]?enc(?:oded?|odes)?|rip)[.-]([A-Za-z0-9][A-Za-z0-9_]*)(?:\.([A-Za-z0-9]{1,9}))?$)",
      RegexOptions::Caseless);
  return pattern;
}

namespace {

char upperAscii(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// The byte tests compare ASCII letters and would miss U+017F (bytes C5 BF), so its mere presence
// makes them answer true.
bool holdsLongS(std::string_view text) {
  return text.find("\xC5\xBF") != std::string_view::npos;
}

}  // namespace

bool mayHoldThreeDTag(std::string_view text) {
  // Every alternative ends in "3D", "SBS" or "OU" right before the end of the
  // text, a separator or the final newline "$" allows. One pass looks at each
  // such word end.
  static constexpr auto kEndsWord = [] {
    std::array<bool, 256> ends{};
    for (unsigned char const c : std::string_view(" ._-\n")) ends[c] = true;
    return ends;
  }();
  // `at` is the index just past the word and must be at least 2. The third letter back exists only
  // from 3 on, hence the guard for a text that is just "BS".
  auto const at3 = [&text](std::size_t at) {
    char const a = upperAscii(text[at - 2]);
    char const b = upperAscii(text[at - 1]);
    return (a == '3' && b == 'D') || (a == 'O' && b == 'U') ||
           (a == 'B' && b == 'S' && at >= 3 && upperAscii(text[at - 3]) == 'S');
  };
  // Each alternative's pair begins with "3", "O" or "B" (in either case), so
  // only the word ends two bytes after one of those are looked at; the
  // matcher's byte search finds them, where a test of every byte cost more.
  for (char const c : {'3', 'o', 'O', 'b', 'B'}) {
    // A pair cut off by the end of the text stops the loop, as later hits would be cut off too. In
    // "Half-SBS" the "B" at 6 gives at = 8, the text's size, and the test passes. "You" passes as
    // well and is left for the matcher to reject.
    for (std::size_t j = text.find(c); j != std::string_view::npos && j + 2 <= text.size();
         j = text.find(c, j + 1)) {
      std::size_t const at = j + 2;
      if ((at == text.size() || kEndsWord[static_cast<unsigned char>(text[at])]) && at3(at)) {
        return true;
      }
    }
  }
  return holdsLongS(text);
}

bool mayHoldSeasonEpisode(std::string_view text) {
  // "s" and a digit of any script (its UTF-8 begins with a byte from 0x80).
  for (char const s : {'s', 'S'}) {
    for (std::size_t i = text.find(s); i != std::string_view::npos; i = text.find(s, i + 1)) {
      if (i + 1 >= text.size()) break;
      auto const next = static_cast<unsigned char>(text[i + 1]);
      if ((next >= '0' && next <= '9') || next >= 0x80) return true;
    }
  }
  return holdsLongS(text);
}

bool mayHoldReencodeTail(std::string_view text) {
  // "-re", "-ri", ".re" or ".ri" in any case: each "r" is looked at.
  for (char const r : {'r', 'R'}) {
    // The search starts at 1 because the byte before each "r" is read, and the pattern needs one
    // there. U+017F needs no check here: the letters tested include no "s".
    for (std::size_t i = text.find(r, 1); i != std::string_view::npos; i = text.find(r, i + 1)) {
      if (i + 1 >= text.size()) break;
      if (text[i - 1] != '-' && text[i - 1] != '.') continue;
      char const third = upperAscii(text[i + 1]);
      if (third == 'E' || third == 'I') return true;
    }
  }
  return false;
}

}  // namespace velnor::model::release
