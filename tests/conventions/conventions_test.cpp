// Scores the parser on names.jsonl, hand-written names grouped by the naming
// convention each one exercises (see the "convention" and "form" members of
// every line). The names are measured, never trained on.
//
// The models come from models/ of the source tree, or from the directory named
// by VELNOR_CONVENTIONS_MODELS when that is set, so that a candidate model can
// be scored from the shell with the same binary:
//
//   VELNOR_CONVENTIONS_MODELS=/path/to/models build/release/tests/velnor_conventions_tests
//
// The test prints the share of expected fields that come out right, overall,
// per convention and per field, writes every miss to conventions_misses.txt in
// the build tree and prints the first 40.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "../support/record_fields.hpp"
#include "../support/shipped_models.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

using nlohmann::json;

// Floors that guard against a model or builder change that reads fewer of the
// conventions: the share of all expected fields that must come out right, and
// the share that the weakest convention must reach. The shipped model reads
// 98.7 % and at least 97 % on every convention; the floors are the accuracy the
// parser promises on these forms, with room for a retrained model to differ.
constexpr double kRequiredOverallShare = 0.93;
constexpr double kRequiredWeakestShare = 0.85;

constexpr int kConventions = 18;
constexpr int kMinimumNamesPerConvention = 15;
constexpr std::size_t kMissesShown = 40;

std::filesystem::path const kNames = VELNOR_SOURCE_DIR "/tests/conventions/names.jsonl";

// Keys a line may expect; recordField reads each of them.
std::set<std::string> const kKnownKeys = {"title",
                                          "episodeTitle",
                                          "year",
                                          "season",
                                          "lastSeason",
                                          "episode",
                                          "lastEpisode",
                                          "absoluteEpisode",
                                          "lastAbsoluteEpisode",
                                          "resolution",
                                          "source",
                                          "videoCodec",
                                          "audioCodec",
                                          "audioChannels",
                                          "releaseGroup",
                                          "container",
                                          "platform",
                                          "edition",
                                          "languages",
                                          "subtitleLanguages",
                                          "airDate"};

struct Entry {
  int convention = 0;
  std::string form;
  std::string name;
  json expect;
};

std::vector<Entry> readNames() {
  std::vector<Entry> entries;
  std::ifstream in(kNames);
  EXPECT_TRUE(in) << "cannot read " << kNames;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (line.empty()) continue;
    json const j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("convention") ||
        !j["convention"].is_number_integer() || !j.contains("name") || !j["name"].is_string() ||
        !j.contains("form") || !j["form"].is_string() || !j.contains("expect") ||
        !j["expect"].is_object()) {
      ADD_FAILURE() << "line " << lineNumber << " is not a well-formed entry";
      continue;
    }
    entries.push_back({j["convention"].get<int>(), j["form"].get<std::string>(),
                       j["name"].get<std::string>(), j["expect"]});
  }
  return entries;
}

// The model directory to score and whether it was named explicitly.
std::string modelDirectory(bool& named) {
  char const* chosen = std::getenv("VELNOR_CONVENTIONS_MODELS");
  named = chosen != nullptr && *chosen != '\0';
  return named ? std::string(chosen) : kShippedModels;
}


struct Tally {
  int right = 0;
  int total = 0;
  double share() const { return total == 0 ? 1.0 : static_cast<double>(right) / total; }
};

// The file itself: every line well formed, every convention present often
// enough to be measured, every expected key one that the lookup reads, and no
// name written twice (a copy would count its convention double).
TEST(Conventions, NamesFileCoversEveryConvention) {
  std::vector<Entry> const entries = readNames();
  ASSERT_GE(entries.size(), 600u);
  std::map<int, int> perConvention;
  std::set<std::string> seen;
  for (Entry const& e : entries) {
    EXPECT_TRUE(e.convention >= 1 && e.convention <= kConventions)
        << "convention " << e.convention << ": " << e.name;
    EXPECT_FALSE(e.form.empty()) << e.name;
    EXPECT_FALSE(e.expect.empty()) << "nothing expected of " << e.name;
    EXPECT_TRUE(seen.insert(e.name).second) << "written twice: " << e.name;
    for (auto const& [key, value] : e.expect.items()) {
      EXPECT_TRUE(kKnownKeys.count(key)) << "unknown key " << key << ": " << e.name;
    }
    ++perConvention[e.convention];
  }
  for (int c = 1; c <= kConventions; ++c) {
    EXPECT_GE(perConvention[c], kMinimumNamesPerConvention) << "convention " << c;
  }
}

TEST(Conventions, ModelsReadTheExpectedFields) {
  bool named = false;
  std::string const models = modelDirectory(named);
  if (!holdsModels(models)) {
    // A directory asked for by name must be there; the shipped one may be
    // absent in a source tree without trained models.
    ASSERT_FALSE(named) << "no complete model directory at " << models;
    GTEST_SKIP() << "no shipped segmenter in models/";
  }
  Parser parser(models);
  std::vector<Entry> const entries = readNames();
  ASSERT_FALSE(entries.empty());

  Tally all;
  std::map<int, Tally> byConvention;
  std::map<std::string, Tally> byField;
  std::vector<std::string> misses;
  int namesAllRight = 0;
  for (Entry const& e : entries) {
    ReleaseInfo const record = parser.parse(e.name).info;
    std::size_t const missesBefore = misses.size();
    for (auto const& [key, expected] : e.expect.items()) {
      json const got = recordField(record, key);
      bool const ok = fieldMatches(key, expected, got, ListOrder::Ignored);
      for (Tally* t : {&all, &byConvention[e.convention], &byField[key]}) {
        t->total += 1;
        t->right += ok ? 1 : 0;
      }
      if (!ok) {
        misses.push_back(std::to_string(e.convention) + " " + e.form + " | " + key + ": expected " +
                         expected.dump() + ", got " + got.dump() + " | " + e.name);
      }
    }
    if (misses.size() == missesBefore) ++namesAllRight;
  }

  std::printf("conventions: %zu names, %d of %d fields right (%.1f%%) with %s\n", entries.size(),
              all.right, all.total, 100.0 * all.share(), models.c_str());
  std::printf("  names with every field right: %d (%.1f%%)\n", namesAllRight,
              100.0 * namesAllRight / static_cast<double>(entries.size()));
  int weakest = 0;
  for (auto const& [convention, t] : byConvention) {
    std::printf("  convention %2d %4d/%4d %5.1f%%\n", convention, t.right, t.total,
                100.0 * t.share());
    if (weakest == 0 || t.share() < byConvention[weakest].share()) weakest = convention;
  }
  for (auto const& [field, t] : byField) {
    std::printf("  field %-20s %4d/%4d %5.1f%%\n", field.c_str(), t.right, t.total,
                100.0 * t.share());
  }

  std::filesystem::path const missFile =
      std::filesystem::path(VELNOR_BINARY_DIR) / "conventions_misses.txt";
  std::ofstream out(missFile);
  for (std::string const& m : misses) out << m << '\n';
  std::printf("  %zu misses (all in %s)\n", misses.size(), missFile.string().c_str());
  for (std::size_t i = 0; i < std::min(misses.size(), kMissesShown); ++i) {
    std::printf("  miss: %s\n", misses[i].c_str());
  }

  EXPECT_GE(all.share(), kRequiredOverallShare);
  EXPECT_GE(byConvention[weakest].share(), kRequiredWeakestShare)
      << "weakest convention " << weakest;
}

}  // namespace
}  // namespace velnor::testing
