// Reads the fields of a release record by the keys that the hand-written
// names files (tests/realnames, tests/conventions) use, and compares them with
// the files' expected values.
//
//   json const got = recordField(record, "season");   // null when unset
//   bool ok = fieldMatches("season", expected, got);
//
// Numbers are JSON integers, vocabulary members their canonical labels, text
// members strings, language lists arrays of codes and the air date the text
// YYYY-MM-DD. A member that is not set reads as JSON null, so a file can
// expect null to say that the name states no such value.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/utf8.hpp"
#include "velnor/release.hpp"

namespace velnor::testing {

namespace record_fields_detail {

inline nlohmann::json number(std::optional<std::int32_t> const& v) {
  return v ? nlohmann::json(*v) : nlohmann::json();
}

inline nlohmann::json text(std::string_view s) {
  return s.empty() ? nlohmann::json() : nlohmann::json(std::string(s));
}

}  // namespace record_fields_detail

// The record's value for one expected key, in the names files' spelling. An
// unknown key is a fault of the file: it fails the running test and gives null.
inline nlohmann::json recordField(ReleaseInfo const& r, std::string const& key) {
  using namespace record_fields_detail;
  if (key == "title") return text(r.title);
  if (key == "episodeTitle") return text(r.episodeTitle);
  if (key == "year") return number(r.year);
  if (key == "season") return number(r.season);
  if (key == "lastSeason") return number(r.lastSeason);
  if (key == "episode") return number(r.episode);
  if (key == "lastEpisode") return number(r.lastEpisode);
  if (key == "absoluteEpisode") return number(r.absoluteEpisode);
  if (key == "lastAbsoluteEpisode") return number(r.lastAbsoluteEpisode);
  if (key == "resolution") return text(label(r.resolution));
  if (key == "source") return text(label(r.source));
  if (key == "videoCodec") return text(label(r.videoCodec));
  if (key == "audioCodec") return text(r.audioCodec);
  if (key == "audioChannels") return text(r.audioChannels);
  if (key == "releaseGroup") return text(r.releaseGroup);
  if (key == "container") return text(r.container);
  if (key == "platform") return text(r.platform);
  if (key == "edition") return text(label(r.edition));
  // An empty list reads as the empty array (not null), as the real-names file
  // has always compared it.
  if (key == "languages") return r.languages;
  if (key == "subtitleLanguages") return r.subtitleLanguages;
  if (key == "airDate") {
    if (r.airDate.empty()) return nlohmann::json();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{r.airDate.year},
                  unsigned{r.airDate.month}, unsigned{r.airDate.day});
    return buffer;
  }
  ADD_FAILURE() << "unknown expected key " << key;
  return nlohmann::json();
}

// How language lists are compared: in the record's order, or as sets. The
// record keeps codes in the order its spans and spelling table found them,
// which a hand-written expectation cannot always know.
enum class ListOrder { Exact, Ignored };

// Whether `got` (from recordField) is the expected value. Titles are compared
// without regard to letter case.
inline bool fieldMatches(std::string const& key, nlohmann::json const& expected,
                         nlohmann::json const& got, ListOrder order = ListOrder::Exact) {
  if ((key == "title" || key == "episodeTitle") && expected.is_string() && got.is_string()) {
    return text::foldKey(expected.get<std::string>()) == text::foldKey(got.get<std::string>());
  }
  if (order == ListOrder::Ignored && expected.is_array() && got.is_array()) {
    auto e = expected.get<std::vector<std::string>>();
    auto g = got.get<std::vector<std::string>>();
    std::sort(e.begin(), e.end());
    std::sort(g.begin(), g.end());
    return e == g;
  }
  return expected == got;
}

}  // namespace velnor::testing
