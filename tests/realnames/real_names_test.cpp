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

#include "../support/record_fields.hpp"
#include "../support/shipped_models.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

using nlohmann::json;

// Share of expected fields the shipped models must get right.
constexpr double kRequiredShare = 0.90;

// Each expected field counts once in three tallies. If a name expects title and season and only
// the title is right, the total and its family gain 1 of 2, title gains 1 of 1 and season 0 of 1.
TEST(RealNames, ShippedModelsGetTheExpectedFields) {
  if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped segmenter in models/";
  Parser parser(kShippedModels);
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
    // A malformed line throws and fails the test instead of being skipped.
    json const entry = json::parse(line);
    std::string const name = entry["name"];
    std::string const family = entry["family"];
    ReleaseInfo const record = parser.parse(name).info;
    ++names;
    for (auto const& [key, expected] : entry["expect"].items()) {
      json const got = recordField(record, key);
      bool const ok = fieldMatches(key, expected, got);
      // Taking these addresses together works because std::map never moves its elements on
      // insertion; a new key starts at 0 of 0.
      for (Tally* t : {&all, &byFamily[family], &byField[key]}) {
        t->total += 1;
        t->right += ok ? 1 : 0;
      }
      if (!ok)
        misses.push_back(family + " | " + key + ": expected " + expected.dump() + ", got " +
                         got.dump() + " | " + name);
    }
  }
  // Stops a shortened name list from passing on a few easy entries.
  ASSERT_GE(names, 150);
  // The cast comes before the division; integer division would give 0 for any share below 1.
  double const share = static_cast<double>(all.right) / all.total;
  std::printf("real names: %d names, %d of %d fields right (%.1f%%)\n", names, all.right, all.total,
              100.0 * share);
  for (auto const& [family, t] : byFamily) {
    if (t.right < t.total)
      std::printf("  family %-16s %3d/%3d\n", family.c_str(), t.right, t.total);
  }
  for (auto const& [field, t] : byField) {
    std::printf("  field  %-16s %3d/%3d\n", field.c_str(), t.right, t.total);
  }
  for (auto const& m : misses) std::printf("  miss: %s\n", m.c_str());
  // Checked after the printing, so the misses are listed even when the share suffices; 180 of 200
  // just passes.
  EXPECT_GE(share, kRequiredShare);
}

}  // namespace
}  // namespace velnor::testing
