// Parses the hand-written names of names.jsonl with the shipped models and
// scores every expected field. The names were written from how releases are
// really named; none comes from the training corpus.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "text/utf8.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

using nlohmann::json;

// Share of expected fields the shipped models must get right.
constexpr double kRequiredShare = 0.90;

std::string const kModels = VELNOR_SOURCE_DIR "/models";

bool haveShippedModels() {
  for (char const* f : {"segmenter.bin", "character_map.bin", "chinese_japanese.bin",
                        "transliteration_japanese.bin", "transliteration_chinese.bin"}) {
    if (!std::filesystem::is_regular_file(std::filesystem::path(kModels) / f)) return false;
  }
  return true;
}

json number(std::optional<std::int32_t> const& v) { return v ? json(*v) : json(); }

json text(std::string_view s) { return s.empty() ? json() : json(std::string(s)); }

// The record's value for one expected key, in the file's spelling.
json valueOf(ReleaseInfo const& r, std::string const& key) {
  if (key == "title") return text(r.title);
  if (key == "year") return number(r.year);
  if (key == "season") return number(r.season);
  if (key == "lastSeason") return number(r.lastSeason);
  if (key == "episode") return number(r.episode);
  if (key == "lastEpisode") return number(r.lastEpisode);
  if (key == "absoluteEpisode") return number(r.absoluteEpisode);
  if (key == "resolution") return text(label(r.resolution));
  if (key == "source") return text(label(r.source));
  if (key == "videoCodec") return text(label(r.videoCodec));
  if (key == "audioCodec") return text(r.audioCodec);
  if (key == "audioChannels") return text(r.audioChannels);
  if (key == "releaseGroup") return text(r.releaseGroup);
  if (key == "container") return text(r.container);
  if (key == "platform") return text(r.platform);
  if (key == "edition") return text(label(r.edition));
  if (key == "languages") return r.languages;
  if (key == "airDate") {
    if (r.airDate.empty()) return json();
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{r.airDate.year},
                  unsigned{r.airDate.month}, unsigned{r.airDate.day});
    return buffer;
  }
  ADD_FAILURE() << "unknown expected key " << key;
  return json();
}

bool matches(std::string const& key, json const& expected, json const& got) {
  if (key == "title" && expected.is_string() && got.is_string()) {
    // Titles are compared without regard to letter case.
    return text::foldKey(expected.get<std::string>()) == text::foldKey(got.get<std::string>());
  }
  return expected == got;
}

TEST(RealNames, ShippedModelsGetTheExpectedFields) {
  if (!haveShippedModels()) GTEST_SKIP() << "no shipped segmenter in models/";
  Parser parser(kModels);
  std::ifstream in(VELNOR_SOURCE_DIR "/tests/realnames/names.jsonl");
  ASSERT_TRUE(in);

  struct Tally {
    int right = 0;
    int total = 0;
  };
  Tally all;
  std::map<std::string, Tally> byFamily, byField;
  std::vector<std::string> misses;
  int names = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.empty()) continue;
    json const entry = json::parse(line);
    std::string const name = entry["name"];
    std::string const family = entry["family"];
    ReleaseInfo const record = parser.parse(name).info;
    ++names;
    for (auto const& [key, expected] : entry["expect"].items()) {
      json const got = valueOf(record, key);
      bool const ok = matches(key, expected, got);
      for (Tally* t : {&all, &byFamily[family], &byField[key]}) {
        t->total += 1;
        t->right += ok ? 1 : 0;
      }
      if (!ok) misses.push_back(family + " | " + key + ": expected " + expected.dump() + ", got " +
                                got.dump() + " | " + name);
    }
  }
  ASSERT_GE(names, 150);
  double const share = static_cast<double>(all.right) / all.total;
  std::printf("real names: %d names, %d of %d fields right (%.1f%%)\n", names, all.right,
              all.total, 100.0 * share);
  for (auto const& [family, t] : byFamily) {
    if (t.right < t.total) std::printf("  family %-16s %3d/%3d\n", family.c_str(), t.right, t.total);
  }
  for (auto const& [field, t] : byField) {
    std::printf("  field  %-16s %3d/%3d\n", field.c_str(), t.right, t.total);
  }
  for (auto const& m : misses) std::printf("  miss: %s\n", m.c_str());
  EXPECT_GE(share, kRequiredShare);
}

}  // namespace
}  // namespace velnor::testing
