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

// True when a caseless pattern that needs one of `letters` cannot match: the
// text is ASCII and holds none of them. Text with a non-ASCII byte is left to
// the pattern, since caseless Unicode matching folds a few other letters onto
// ASCII ones (the Kelvin sign onto K).
bool asciiWithout(std::string_view text, std::string_view letters) {
  return isAscii(text) && text.find_first_of(letters) == std::string_view::npos;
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

StatedSize sizeOf(text::Match const& m, std::int32_t width, std::int32_t height, bool numeric) {
  StatedSize size;
  size.width = width;
  size.height = height;
  size.text = text::simplified(m.captured(0));
  size.start = static_cast<std::int32_t>(m.capturedStart(0));
  size.end = static_cast<std::int32_t>(m.capturedEnd(0));
  size.numeric = numeric;
  return size;
}

// Numbers this large name a width ("3840" is UHD, "2560p" a 1440p frame),
// except 4320, the line count of 8K: "4320p" is 8K, not a 4320-wide frame.
constexpr int kSmallestWidth = 2560;
constexpr int kLinesOf8K = 4320;

bool isWidth(int v) {
  return v >= kSmallestWidth && v != kLinesOf8K;
}

void addFrameSizes(std::string_view text, std::vector<StatedSize>& sizes) {
  static text::Regex const frameSize("(?<!\\d)(\\d{3,4})\\s*[xX*]\\s*(\\d{3,4})(?!\\d)",
                                     text::RegexOptions::None);
  if (text.find_first_of("xX*") == std::string_view::npos) return;
  text::forEachMatch(frameSize, text, [&](text::Match const& m) {
    int const width = numberOf(m.captured(1));
    int const height = numberOf(m.captured(2));
    if (width != 0 || height != 0) sizes.push_back(sizeOf(m, width, height, true));
  });
}

void addScanHeights(std::string_view text, std::vector<StatedSize>& sizes) {
  static text::Regex const scanHeight("(?<!\\d)(\\d{3,4})[pi](?:\\d{2,3})?\\b", true);
  if (asciiWithout(text, "pPiI")) return;
  text::forEachMatch(scanHeight, text, [&](text::Match const& m) {
    int const v = numberOf(m.captured(1));
    if (v == 0) return;
    if (isWidth(v)) {
      sizes.push_back(sizeOf(m, v, 0, true));
    } else {
      sizes.push_back(sizeOf(m, 0, v, true));
    }
  });
}

void addSizeWords(std::string_view text, std::vector<StatedSize>& sizes) {
  static text::Regex const sizeWord(
      "(?:^|[ ._\\-/\\[(,+~&;])(4K|4\\x{041A}|4\\x{043A}|UHD|Ultra[ ._-]?HD|8K|FHD|FullHD|"
      "Full[ ._-]HD|SD)(?:$|[ ._\\-/\\]),+~&;])",
      true);
  // Every size word holds a K or a D.
  if (asciiWithout(text, "kKdD")) return;
  text::forEachMatch(sizeWord, text, [&](text::Match const& m) {
    std::string word = text::asciiUpper(m.captured(1));
    eraseCharacters(word, " .-_");
    StatedSize size;
    if (word == "8K") {
      size = sizeOf(m, 7680, 4320, false);
    } else if (word == "UHD" || word == "ULTRAHD") {
      size = sizeOf(m, 3840, 2160, false);
      size.uhdWord = true;
    } else if (!word.empty() && word[0] == '4') {
      size = sizeOf(m, 3840, 2160, false);
    } else if (word == "SD") {
      size = sizeOf(m, 720, 480, false);
    } else {
      size = sizeOf(m, 1920, 1080, false);
    }
    sizes.push_back(std::move(size));
  });
}

void addKWidths(std::string_view text, std::vector<StatedSize>& sizes) {
  static text::Regex const kWidth(
      "(?:^|[ ._\\-/\\[(,+~&;])([235679])[ ._-]?K(?:$|[ ._\\-/\\]),+~&;])", true);
  if (asciiWithout(text, "kK")) return;
  text::forEachMatch(kWidth, text, [&](text::Match const& m) {
    int const width = numberOf(m.captured(1)) * 1024;
    if (width != 0) sizes.push_back(sizeOf(m, width, 0, false));
  });
}

// Bare numbers count only when they are common frame dimensions, and only when
// no earlier statement already contains them ("1080" inside "1920x1080").
void addBareNumbers(std::string_view text, std::vector<StatedSize>& sizes) {
  static constexpr std::array<int, 18> kKnown{240, 288,  360,  400,  432,  480,  540,  576,  720,
                                              900, 1080, 1440, 2160, 2560, 3840, 4096, 4320, 7680};
  static text::Regex const bareNumber("(?<!\\d)(\\d{3,4})(?!\\d)", text::RegexOptions::None);
  // Reused per thread: most names hold a bare number or a statement.
  thread_local std::vector<StatedSize> bare;
  bare.clear();
  text::forEachMatch(bareNumber, text, [&](text::Match const& m) {
    int const v = numberOf(m.captured(1));
    if (std::find(kKnown.begin(), kKnown.end(), v) == kKnown.end()) return;
    if (isWidth(v)) {
      bare.push_back(sizeOf(m, v, 0, true));
    } else {
      bare.push_back(sizeOf(m, 0, v, true));
    }
  });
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

std::vector<StatedSize> statedSizes(std::string_view text) {
  std::string const corrected = withLetterOCorrected(text);
  std::vector<StatedSize> sizes;
  addFrameSizes(corrected, sizes);
  addScanHeights(corrected, sizes);
  addSizeWords(corrected, sizes);
  addKWidths(corrected, sizes);
  addBareNumbers(corrected, sizes);
  return sizes;
}

ResolutionTier resolutionValue(std::string_view text) {
  std::vector<StatedSize> const sizes = statedSizes(text);
  // A number beats the UHD word: "UHD 1080p" is a 1080p encode of a UHD source.
  bool const anyNumeric =
      std::any_of(sizes.begin(), sizes.end(), [](StatedSize const& s) { return s.numeric; });
  int bestTier = -1;
  for (StatedSize const& size : sizes) {
    if (anyNumeric && size.uhdWord) continue;
    int height = size.height;
    if (size.width > 0) height = std::max(height, size.width * 9 / 16);
    if (height < 200) continue;
    int const tier = static_cast<int>(nearestTier(height));
    if (tier > bestTier) bestTier = tier;
  }
  return bestTier < 0 ? ResolutionTier::None : static_cast<ResolutionTier>(bestTier + 1);
}

}  // namespace velnor::convert
