#include "convert/resolution.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <utility>

#include "convert/common.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

int numberOf(std::string_view digits) {
  int value = 0;
  auto const [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  (void)ptr;
  return ec == std::errc{} ? value : 0;
}

// What the rules look for first, gathered in one pass over the text. A
// caseless pattern that needs one of some ASCII letters cannot match an ASCII
// text without them. Text with a non-ASCII byte is left to the patterns,
// since caseless Unicode matching folds a few other letters onto ASCII ones
// (the Kelvin sign onto K), and \d and \b take in other scripts' digits and
// letters.
struct TextSummary {
  bool ascii = true;
  bool scanLetter = false;  // p, P, i or I
  bool kLetter = false;     // k or K
  bool dLetter = false;     // d or D
  bool frameCross = false;  // x, X or *

  explicit TextSummary(std::string_view text) {
    for (char const c : text) {
      switch (c) {
        case 'p':
        case 'P':
        case 'i':
        case 'I':
          scanLetter = true;
          break;
        case 'k':
        case 'K':
          kLetter = true;
          break;
        case 'd':
        case 'D':
          dLetter = true;
          break;
        case 'x':
        case 'X':
        case '*':
          frameCross = true;
          break;
        default:
          if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
          break;
      }
    }
  }
  // False when no match of a pattern needing one of the letters can exist.
  bool mayHaveScanHeight() const { return !ascii || scanLetter; }
  bool mayHaveSizeWord() const { return !ascii || kLetter || dLetter; }
  bool mayHaveKWidth() const { return !ascii || kLetter; }
};

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// A word character of an ASCII text as \b sees it.
bool isAsciiWord(char c) {
  return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

// The end of the run of ASCII digits starting at `i`.
std::size_t digitsEnd(std::string_view text, std::size_t i) {
  while (i < text.size() && isDigit(text[i])) ++i;
  return i;
}

// Mistyped zeros: an O after a digit, or after another O, when a digit, "p" or
// "i" follows. Both sides look at the original text.
std::string withLetterOCorrected(std::string_view text) {
  static text::Regex const letterO("(?<=\\d)[oO](?=[\\dpi])|(?<=[oO])[oO](?=[\\dpi])",
                                   text::RegexOptions::None);
  if (text.find_first_of("oO") == std::string_view::npos) return std::string(text);
  std::string corrected;
  corrected.reserve(text.size());
  std::size_t copied = 0;
  text::forEachMatch(letterO, text, [&](text::Match const& m) {
    auto const [start, end] = m.offsets[0];
    corrected.append(text.substr(copied, start - copied));
    corrected.push_back('0');
    copied = end;
  });
  corrected.append(text.substr(copied));
  return corrected;
}

// Whether the statements carry their matched text (resolutionValue needs
// only the numbers).
enum class WithText : bool { No, Yes };

StatedSize sizeAt(std::string_view text, std::size_t start, std::size_t end, std::int32_t width,
                  std::int32_t height, bool numeric, WithText withText) {
  StatedSize size;
  size.width = width;
  size.height = height;
  if (withText == WithText::Yes) size.text = text::simplified(text.substr(start, end - start));
  size.start = static_cast<std::int32_t>(start);
  size.end = static_cast<std::int32_t>(end);
  size.numeric = numeric;
  return size;
}

StatedSize sizeOf(text::Match const& m, std::int32_t width, std::int32_t height, bool numeric,
                  WithText withText) {
  return sizeAt(m.subject, m.capturedStart(0), m.capturedEnd(0), width, height, numeric, withText);
}

// Numbers this large name a width ("3840" is UHD, "2560p" a 1440p frame),
// except 4320, the line count of 8K: "4320p" is 8K, not a 4320-wide frame.
constexpr int kSmallestWidth = 2560;
constexpr int kLinesOf8K = 4320;

bool isWidth(int v) {
  return v >= kSmallestWidth && v != kLinesOf8K;
}

void addFrameSizes(std::string_view text, TextSummary const& summary,
                   std::vector<StatedSize>& sizes, WithText withText) {
  static text::Regex const frameSize("(?<!\\d)(\\d{3,4})\\s*[xX*]\\s*(\\d{3,4})(?!\\d)",
                                     text::RegexOptions::None);
  if (!summary.frameCross) return;
  text::forEachMatch(frameSize, text, [&](text::Match const& m) {
    int const width = numberOf(m.captured(1));
    int const height = numberOf(m.captured(2));
    if (width != 0 || height != 0) sizes.push_back(sizeOf(m, width, height, true, withText));
  });
}

void addScanHeight(std::string_view text, std::size_t start, std::size_t end, int v,
                   std::vector<StatedSize>& sizes, WithText withText) {
  if (v == 0) return;
  if (isWidth(v)) {
    sizes.push_back(sizeAt(text, start, end, v, 0, true, withText));
  } else {
    sizes.push_back(sizeAt(text, start, end, 0, v, true, withText));
  }
}

// The matches of (?<!\d)(\d{3,4})[pi](?:\d{2,3})?\b (caseless) in an ASCII
// text, found without the matcher: a whole run of three or four digits, a
// "p" or "i", then a run of none, two or three digits (the pattern takes no
// other count) that a non-word character or the end follows.
void addAsciiScanHeights(std::string_view text, std::vector<StatedSize>& sizes, WithText withText) {
  std::size_t const n = text.size();
  std::size_t i = 0;
  while (i < n) {
    if (!isDigit(text[i])) {
      ++i;
      continue;
    }
    std::size_t const start = i;
    std::size_t const digits = digitsEnd(text, i);
    i = digits;
    std::size_t const length = digits - start;
    if (length < 3 || length > 4 || digits == n) continue;
    char const letter = text[digits];
    if (letter != 'p' && letter != 'P' && letter != 'i' && letter != 'I') continue;
    std::size_t const after = digitsEnd(text, digits + 1);
    std::size_t const trailing = after - (digits + 1);
    if (trailing == 1 || trailing > 3 || (after < n && isAsciiWord(text[after]))) continue;
    addScanHeight(text, start, after, numberOf(text.substr(start, length)), sizes, withText);
    i = after;
  }
}

void addScanHeights(std::string_view text, TextSummary const& summary,
                    std::vector<StatedSize>& sizes, WithText withText) {
  static text::Regex const scanHeight("(?<!\\d)(\\d{3,4})[pi](?:\\d{2,3})?\\b", true);
  if (!summary.mayHaveScanHeight()) return;
  if (summary.ascii) {
    addAsciiScanHeights(text, sizes, withText);
    return;
  }
  text::forEachMatch(scanHeight, text, [&](text::Match const& m) {
    addScanHeight(text, m.capturedStart(0), m.capturedEnd(0), numberOf(m.captured(1)), sizes,
                  withText);
  });
}

void addSizeWords(std::string_view text, TextSummary const& summary, std::vector<StatedSize>& sizes,
                  WithText withText) {
  static text::Regex const sizeWord(
      "(?:^|[ ._\\-/\\[(,+~&;])(4K|4\\x{041A}|4\\x{043A}|UHD|Ultra[ ._-]?HD|8K|FHD|FullHD|"
      "Full[ ._-]HD|SD)(?:$|[ ._\\-/\\]),+~&;])",
      true);
  // Every size word holds a K or a D.
  if (!summary.mayHaveSizeWord()) return;
  text::forEachMatch(sizeWord, text, [&](text::Match const& m) {
    std::string word = text::asciiUpper(m.captured(1));
    eraseCharacters(word, " .-_");
    StatedSize size;
    if (word == "8K") {
      size = sizeOf(m, 7680, 4320, false, withText);
    } else if (word == "UHD" || word == "ULTRAHD") {
      size = sizeOf(m, 3840, 2160, false, withText);
      size.uhdWord = true;
    } else if (!word.empty() && word[0] == '4') {
      size = sizeOf(m, 3840, 2160, false, withText);
    } else if (word == "SD") {
      size = sizeOf(m, 720, 480, false, withText);
    } else {
      size = sizeOf(m, 1920, 1080, false, withText);
    }
    sizes.push_back(std::move(size));
  });
}

void addKWidths(std::string_view text, TextSummary const& summary, std::vector<StatedSize>& sizes,
                WithText withText) {
  static text::Regex const kWidth(
      "(?:^|[ ._\\-/\\[(,+~&;])([235679])[ ._-]?K(?:$|[ ._\\-/\\]),+~&;])", true);
  if (!summary.mayHaveKWidth()) return;
  text::forEachMatch(kWidth, text, [&](text::Match const& m) {
    int const width = numberOf(m.captured(1)) * 1024;
    if (width != 0) sizes.push_back(sizeOf(m, width, 0, false, withText));
  });
}

// Bare numbers count only when they are common frame dimensions, and only when
// no earlier statement already contains them ("1080" inside "1920x1080").
void addBareNumbers(std::string_view text, TextSummary const& summary,
                    std::vector<StatedSize>& sizes, WithText withText) {
  static constexpr std::array<int, 18> kKnown{240, 288,  360,  400,  432,  480,  540,  576,  720,
                                              900, 1080, 1440, 2160, 2560, 3840, 4096, 4320, 7680};
  static text::Regex const bareNumber("(?<!\\d)(\\d{3,4})(?!\\d)", text::RegexOptions::None);
  // Reused per thread: most names hold a bare number or a statement.
  thread_local std::vector<StatedSize> bare;
  bare.clear();
  auto const add = [&](std::size_t start, std::size_t end) {
    int const v = numberOf(text.substr(start, end - start));
    if (std::find(kKnown.begin(), kKnown.end(), v) == kKnown.end()) return;
    if (isWidth(v)) {
      bare.push_back(sizeAt(text, start, end, v, 0, true, withText));
    } else {
      bare.push_back(sizeAt(text, start, end, 0, v, true, withText));
    }
  };
  if (summary.ascii) {
    // In ASCII text the matches are the whole runs of three or four digits.
    for (std::size_t i = 0; i < text.size();) {
      if (!isDigit(text[i])) {
        ++i;
        continue;
      }
      std::size_t const end = digitsEnd(text, i);
      if (end - i >= 3 && end - i <= 4) add(i, end);
      i = end;
    }
  } else {
    text::forEachMatch(bareNumber, text,
                       [&](text::Match const& m) { add(m.capturedStart(1), m.capturedEnd(1)); });
  }
  if (bare.empty()) return;
  // Bare numbers are disjoint matches of one scan, so only the statements found
  // before them can cover one. Sorted by start with the running largest end,
  // a cover of [start, end) exists when the largest end among the statements
  // that start at or before `start` reaches `end`.
  thread_local std::vector<std::pair<std::int32_t, std::int32_t>> spans;
  spans.clear();
  for (StatedSize const& s : sizes) spans.emplace_back(s.start, s.end);
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    spans[i].second = std::max(spans[i].second, spans[i - 1].second);
  }
  for (StatedSize& candidate : bare) {
    auto const after =
        std::upper_bound(spans.begin(), spans.end(), candidate.start,
                         [](std::int32_t start, auto const& span) { return start < span.first; });
    bool const covered = after != spans.begin() && std::prev(after)->second >= candidate.end;
    if (!covered) sizes.push_back(std::move(candidate));
  }
}

constexpr std::array<int, 6> kTierHeights{480, 720, 1080, 1440, 2160, 4320};

// Index into kTierHeights of the nearest tier; a height halfway between two
// tiers takes the lower one.
std::size_t nearestTier(int height) {
  std::size_t best = 0;
  for (std::size_t i = 1; i < kTierHeights.size(); ++i) {
    if (std::abs(height - kTierHeights[i]) < std::abs(height - kTierHeights[best])) best = i;
  }
  return best;
}

}  // namespace

namespace {

void collectSizes(std::string_view text, std::vector<StatedSize>& sizes, WithText withText) {
  std::string const corrected = withLetterOCorrected(text);
  TextSummary const summary(corrected);
  addFrameSizes(corrected, summary, sizes, withText);
  addScanHeights(corrected, summary, sizes, withText);
  addSizeWords(corrected, summary, sizes, withText);
  addKWidths(corrected, summary, sizes, withText);
  addBareNumbers(corrected, summary, sizes, withText);
}

}  // namespace

std::vector<StatedSize> statedSizes(std::string_view text) {
  std::vector<StatedSize> sizes;
  collectSizes(text, sizes, WithText::Yes);
  return sizes;
}

namespace {

// The tier of one statement by its height or the 16:9 height of its width;
// -1 below 200 lines.
int tierOf(std::int32_t width, std::int32_t height) {
  if (width > 0) height = std::max(height, width * 9 / 16);
  if (height < 200) return -1;
  return static_cast<int>(nearestTier(height));
}

ResolutionTier tierValue(int tier) {
  return tier < 0 ? ResolutionTier::None : static_cast<ResolutionTier>(tier + 1);
}

// The scan height of a text that is nothing but three or four ASCII digits
// and "p" or "i" ("1080p"), the most common resolution span; -1 for any other
// text. Its only statement is that scan height: the bare number inside it is
// covered by it.
int plainScanHeight(std::string_view text) {
  if (text.size() != 4 && text.size() != 5) return -1;
  char const letter = text.back();
  if (letter != 'p' && letter != 'P' && letter != 'i' && letter != 'I') return -1;
  int v = 0;
  for (char const c : text.substr(0, text.size() - 1)) {
    if (!isDigit(c)) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

ResolutionTier resolutionValue(std::string_view text) {
  if (int const v = plainScanHeight(text); v >= 0) {
    if (v == 0) return ResolutionTier::None;
    return tierValue(isWidth(v) ? tierOf(v, 0) : tierOf(0, v));
  }
  // Reused per thread; the statements' texts are not needed here.
  thread_local std::vector<StatedSize> sizes;
  sizes.clear();
  collectSizes(text, sizes, WithText::No);
  // A number beats the UHD word: "UHD 1080p" is a 1080p encode of a UHD source.
  bool const anyNumeric =
      std::any_of(sizes.begin(), sizes.end(), [](StatedSize const& s) { return s.numeric; });
  int bestTier = -1;
  for (StatedSize const& size : sizes) {
    if (anyNumeric && size.uhdWord) continue;
    bestTier = std::max(bestTier, tierOf(size.width, size.height));
  }
  return tierValue(bestTier);
}

}  // namespace velnor::convert
