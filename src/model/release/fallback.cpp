/*
 * Reads title, year and checksum straight from the text with the shared converters, so no labelled
 * spans are needed and no origins are recorded.
 */
#include "model/release/fallback.hpp"

#include <charconv>
#include <cstdint>

#include "convert/episodes.hpp"
#include "convert/titles.hpp"

namespace velnor::model {

void fillFallbackRecord(std::string_view trimmedName, ReleaseInfo& info,
                        std::string_view reason) {
  info.input = std::string(trimmedName);
  info.fallback = true;
  info.fallbackReason = std::string(reason);
  info.title = convert::titleText(trimmedName);
  std::string const digits = convert::yearIn(trimmedName, -1, -1).value;
  std::int32_t year = 0;
  // With no year found, digits is empty and from_chars reports invalid_argument, so info.year
  // keeps its earlier value instead of becoming 0.
  auto const [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  if (error == std::errc() && ptr != digits.data()) info.year = year;
  info.crc32 = convert::bracketedChecksumIn(trimmedName).value;
  info.hasTitle = !info.title.empty();
}

}  // namespace velnor::model
