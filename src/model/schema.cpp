/*
 * Translates label texts into enumeration numbers by scanning constant tables, and checks a
 * network's labels against the same tables. The public lookups each hand their own table to one
 * shared template. Validation goes through those lookups, directly for span types and by function
 * pointer for the global fields, so it knows exactly the labels the lookups know. It stops at the
 * first mismatch by throwing.
 */
#include "model/schema.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "velnor/release.hpp"

namespace velnor::model::schema {
namespace {

using Entry = std::pair<std::string_view, std::uint8_t>;

// Returns the number of the first entry with the same text. No table may use 0 as a number,
// because callers read 0 as "unknown".
template <std::size_t N>
std::uint8_t lookup(std::array<Entry, N> const& table, std::string_view label) {
  for (auto const& [text, number] : table) {
    if (text == label) return number;
  }
  return 0;
}

// The number counts, not the position: "season_episode_marker" is 36 although it stands between 28
// and 29. A number above 36 would also need a larger `seen` array in validate.
constexpr std::array<Entry, 36> kSpanTypes{{
    {"MAIN", 1},
    {"ALT", 2},
    {"subtitle_part", 3},
    {"franchise_prefix", 4},
    {"episode_title", 5},
    {"pack_marker", 6},
    {"special_marker", 7},
    {"year", 8},
    {"edition", 9},
    {"resolution", 10},
    {"frame_size", 11},
    {"source_type", 12},
    {"platform", 13},
    {"codec", 14},
    {"bit_depth", 15},
    {"hdr", 16},
    {"audio_codec", 17},
    {"audio_feature", 18},
    {"audio_channels", 19},
    {"audio_language", 20},
    {"subtitle_language", 21},
    {"dual_audio_tag", 22},
    {"hardsub_tag", 23},
    {"release_group", 24},
    {"site_banner", 25},
    {"tracker_tag", 26},
    {"season_marker", 27},
    {"episode_marker", 28},
    {"season_episode_marker", 36},
    {"volume_marker", 29},
    {"container", 30},
    {"file_extension", 31},
    {"size_tag", 32},
    {"crc32", 33},
    {"other", 34},
    {"O", 35},
}};

constexpr std::array<Entry, 12> kContentKinds{{
    {"movie", 11},
    {"series", 12},
    {"live_action_movie", 1},
    {"live_action_series", 2},
    {"animated_movie", 3},
    {"animated_series", 4},
    {"music", 5},
    {"book_document", 6},
    {"comic_manga", 7},
    {"software", 8},
    {"game", 9},
    {"other", 10},
}};

// Three spellings share each number, so a network can use one of the pairs. Listing both "false"
// and "0" yields 1 twice, which validate refuses as a repeat.
constexpr std::array<Entry, 6> kAdultKinds{{
    {"false", 1},
    {"true", 2},
    {"False", 1},
    {"True", 2},
    {"0", 1},
    {"1", 2},
}};

constexpr std::array<Entry, 6> kAnimeKinds{{
    {"False", 1},
    {"True", 2},
    {"false", 1},
    {"true", 2},
    {"0", 1},
    {"1", 2},
}};

constexpr std::array<Entry, 5> kNumberingKinds{{
    {"season_episode", 1},
    {"absolute", 2},
    {"volume", 3},
    {"date", 4},
    {"none", 5},
}};

constexpr std::array<Entry, 6> kPackScopes{{
    {"single", 1},
    {"episode_batch", 2},
    {"volume", 3},
    {"season", 4},
    {"multi_season", 5},
    {"complete", 6},
}};

constexpr std::array<Entry, 4> kSpecialKinds{{
    {"none", 1},
    {"ova", 2},
    {"special", 3},
    {"movie", 4},
}};

using Lookup = std::uint8_t (*)(std::string_view);

struct ExpectedField {
  std::string_view name;
  Lookup lookup;
};

// The order is part of the rule: validate compares field i with entry i. Only the last entry can
// be left out, by giving five fields.
constexpr std::array<ExpectedField, 6> kExpectedFields{{
    {"content_kind", &contentKind},
    {"adult", &adultKind},
    {"numbering_kind", &numberingKind},
    {"pack_scope", &packScope},
    {"special_kind", &specialKind},
    {"anime", &animeKind},
}};

[[noreturn]] void fail(std::string message) {
  throw std::runtime_error(message);
}

}  // namespace

std::uint8_t spanType(std::string_view label) {
  return lookup(kSpanTypes, label);
}
std::uint8_t contentKind(std::string_view label) {
  return lookup(kContentKinds, label);
}
std::uint8_t adultKind(std::string_view label) {
  return lookup(kAdultKinds, label);
}
std::uint8_t animeKind(std::string_view label) {
  return lookup(kAnimeKinds, label);
}
std::uint8_t numberingKind(std::string_view label) {
  return lookup(kNumberingKinds, label);
}
std::uint8_t packScope(std::string_view label) {
  return lookup(kPackScopes, label);
}
std::uint8_t specialKind(std::string_view label) {
  return lookup(kSpecialKinds, label);
}

void validate(std::vector<std::string> const& spanTypes, std::vector<FieldLabels> const& fields) {
  // Indexed by span type number, so slot 0 stays unused and 36 is the last slot.
  std::array<bool, 37> seen{};
  for (std::string const& label : spanTypes) {
    std::uint8_t const number = spanType(label);
    if (number == 0) fail("segmenter schema has unknown span type: " + label);
    if (seen[number]) fail("segmenter schema repeats span type: " + label);
    seen[number] = true;
  }
  // "subtitle_part" (3) and "season_episode_marker" (36) are optional.
  for (int number = 1; number <= 35; ++number) {
    if (number == 3 || seen[static_cast<std::size_t>(number)]) continue;
    fail("segmenter schema is missing span type: " +
         std::string(spanTypeName(static_cast<SpanType>(number))));
  }
  // Must come before the loop, whose index also reaches into the six expected fields.
  if (fields.size() != 5 && fields.size() != 6) {
    fail("segmenter schema needs five or six global fields");
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    ExpectedField const& expected = kExpectedFields[i];
    FieldLabels const& field = fields[i];
    if (field.name != expected.name) {
      fail("segmenter schema expected global field " + std::string(expected.name) + ", found " +
           std::string(field.name));
    }
    // Without a class list only the field's name and place are checked.
    if (field.classes == nullptr) continue;
    // One slot for every std::uint8_t value, so no lookup result falls outside. Absent classes are
    // accepted: "movie" and "series" alone (11 and 12) pass.
    std::array<bool, 256> classSeen{};
    for (std::string const& label : *field.classes) {
      std::uint8_t const number = expected.lookup(label);
      if (number == 0) {
        fail("segmenter schema has unknown " + std::string(expected.name) + " class: " + label);
      }
      if (classSeen[number]) {
        fail("segmenter schema repeats " + std::string(expected.name) + " class: " + label);
      }
      classSeen[number] = true;
    }
  }
}

}  // namespace velnor::model::schema
