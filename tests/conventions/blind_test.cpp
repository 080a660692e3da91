// Scores the parser on blind_names.jsonl: hand-written names, each tagged with
// the naming convention it exercises (the "convention" member, a short word
// tag, and a "form" for the variant). The names and their expected fields were
// written without looking at the parser's rules or outputs, so the figures
// measure how well the shipped model reads forms it was never tuned to. The
// names are measured, never trained on.
//
// The models come from models/ of the source tree, or from the directory named
// by VELNOR_CONVENTIONS_MODELS, as for names.jsonl; this set alone runs with
//
//   build/release/tests/velnor_conventions_tests --gtest_filter='BlindConventions.*'
//
// The test prints the share of expected fields that come out right, overall
// and per convention, and writes every miss to blind_misses.txt in the build
// tree (the misses are not printed: the set stays blind to whoever reads the
// test log while changing the parser).
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../support/record_fields.hpp"
#include "../support/shipped_models.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

using nlohmann::json;

// Floors: the share of all expected fields that must come out right, and the
// share every single convention must reach. They stand just under what the
// shipped model reaches, so that a change reading fewer of these names fails;
// the aim is 0.90 overall and 0.80 on every convention.
constexpr double kBlindRequiredOverallShare = 0.97;
constexpr double kBlindRequiredConventionShare = 0.88;

constexpr std::size_t kBlindMinimumNames = 520;
constexpr int kBlindMinimumNamesPerConvention = 15;

std::filesystem::path const kBlindNames = VELNOR_SOURCE_DIR "/tests/conventions/blind_names.jsonl";

// The conventions of the set, by tag; a line with another tag is a fault of
// the file.
std::vector<std::string> const kBlindConventions = {
    "lang_codes",       "lang_words",       "sub_markers",     "cjk_sub_tags",
    "flag_tags",        "bare_episodes",    "season_words",    "digit_numbering",
    "episode_ranges",   "film_numbers",     "episode_no_season", "years_beside_numbering",
    "dates",            "title_trailers",   "title_leaders",   "dotted_initialisms",
    "whole_titles",     "episode_titles",   "not_groups",      "last_group_wins",
    "dashed_groups",    "source_sizes",     "channels",        "short_names",
    "folder_values"};

// Keys that record_fields.hpp reads.
std::set<std::string> const kSharedKeys = {
    "title",       "episodeTitle",  "year",          "season",           "lastSeason",
    "episode",     "lastEpisode",   "absoluteEpisode", "lastAbsoluteEpisode", "resolution",
    "source",      "videoCodec",    "audioCodec",    "audioChannels",    "releaseGroup",
    "container",   "platform",      "edition",       "languages",        "subtitleLanguages",
    "airDate"};

std::string_view contentKindLabel(ContentKind k) {
  switch (k) {
    case ContentKind::LiveActionMovie: return "live_action_movie";
    case ContentKind::LiveActionSeries: return "live_action_series";
    case ContentKind::AnimatedMovie: return "animated_movie";
    case ContentKind::AnimatedSeries: return "animated_series";
    case ContentKind::Music: return "music";
    case ContentKind::BookDocument: return "book_document";
    case ContentKind::ComicManga: return "comic_manga";
    case ContentKind::Software: return "software";
    case ContentKind::Game: return "game";
    case ContentKind::Other: return "other";
    case ContentKind::Movie: return "movie";
    case ContentKind::Series: return "series";
    case ContentKind::None: break;
  }
  return "";
}

std::string_view numberingKindLabel(NumberingKind k) {
  switch (k) {
    case NumberingKind::SeasonEpisode: return "season_episode";
    case NumberingKind::Absolute: return "absolute";
    case NumberingKind::Volume: return "volume";
    case NumberingKind::Date: return "date";
    case NumberingKind::NoNumbering: return "none";
    case NumberingKind::None: break;
  }
  return "";
}

// The members this set expects beyond those of record_fields.hpp: flags as
// JSON booleans, labels as their record.md spelling, null when unset.
// "episodeNumber" and "lastEpisodeNumber" are for names that state an episode
// number without saying whether it counts within a season or over the whole
// series (a leading "07 - ", "Title01.mp4"): either member may hold it.
std::set<std::string> const kBlindKeys = {"medium",    "contentKind", "numberingKind", "anime",
                                          "dualAudio", "multiAudio",  "multiSubs",     "englishDub",
                                          "hardSubs",  "subtitleFormat", "crc32",      "pack",
                                          "complete",  "special",     "episodeCount",
                                          "episodeNumber", "lastEpisodeNumber"};

json labelOrNull(std::string_view s) { return s.empty() ? json() : json(std::string(s)); }

json blindField(ReleaseInfo const& r, std::string const& key) {
  if (key == "medium") return labelOrNull(label(r.medium));
  if (key == "contentKind") return labelOrNull(contentKindLabel(r.contentKind));
  if (key == "numberingKind") return labelOrNull(numberingKindLabel(r.numberingKind));
  if (key == "anime") return r.anime;
  if (key == "dualAudio") return r.dualAudio;
  if (key == "multiAudio") return r.multiAudio;
  if (key == "multiSubs") return r.multiSubs;
  if (key == "englishDub") return r.englishDub;
  if (key == "hardSubs") return r.hardSubs;
  if (key == "subtitleFormat") return labelOrNull(label(r.subtitleFormat));
  if (key == "crc32") return labelOrNull(r.crc32);
  if (key == "pack") return r.pack;
  if (key == "complete") return r.complete;
  if (key == "special") return r.special;
  if (key == "episodeCount") {
    return r.episodeCount ? json(*r.episodeCount) : json();
  }
  if (key == "episodeNumber" || key == "lastEpisodeNumber") {
    bool const first = key == "episodeNumber";
    auto const& e = first ? r.episode : r.lastEpisode;
    auto const& a = first ? r.absoluteEpisode : r.lastAbsoluteEpisode;
    return json{{"episode", e ? json(*e) : json()}, {"absolute", a ? json(*a) : json()}};
  }
  return recordField(r, key);
}

// A content kind written as the plain "movie" or "series" also accepts the
// live-action and animated forms of it: the line states only that the name
// is a film or a series.
bool blindMatches(std::string const& key, json const& expected, json const& got) {
  if (key == "episodeNumber" || key == "lastEpisodeNumber") {
    if (expected.is_null()) return got["episode"].is_null() && got["absolute"].is_null();
    return got["episode"] == expected || got["absolute"] == expected;
  }
  if (key == "contentKind" && expected.is_string() && got.is_string()) {
    std::string const e = expected.get<std::string>();
    std::string const g = got.get<std::string>();
    if (e == "movie") return g == "movie" || g == "live_action_movie" || g == "animated_movie";
    if (e == "series") return g == "series" || g == "live_action_series" || g == "animated_series";
    return e == g;
  }
  return fieldMatches(key, expected, got, ListOrder::Ignored);
}

struct BlindEntry {
  int line = 0;
  std::string convention;
  std::string form;
  std::string name;
  json expect;
};

std::vector<BlindEntry> readBlindNames() {
  std::vector<BlindEntry> entries;
  std::ifstream in(kBlindNames);
  EXPECT_TRUE(in) << "cannot read " << kBlindNames;
  int lineNumber = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNumber;
    if (line.empty()) continue;
    json const j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !j.is_object() || !j.contains("convention") ||
        !j["convention"].is_string() || !j.contains("name") || !j["name"].is_string() ||
        !j.contains("form") || !j["form"].is_string() || !j.contains("expect") ||
        !j["expect"].is_object()) {
      ADD_FAILURE() << "line " << lineNumber << " is not a well-formed entry";
      continue;
    }
    entries.push_back({lineNumber, j["convention"].get<std::string>(),
                       j["form"].get<std::string>(), j["name"].get<std::string>(), j["expect"]});
  }
  return entries;
}

struct BlindTally {
  int right = 0;
  int total = 0;
  double share() const { return total == 0 ? 1.0 : static_cast<double>(right) / total; }
};

// The file itself: every line well formed and tagged with a known convention,
// every convention present often enough to be measured, every expected key
// one that the lookup reads, and no name written twice.
TEST(BlindConventions, NamesFileCoversEveryConvention) {
  std::vector<BlindEntry> const entries = readBlindNames();
  EXPECT_GE(entries.size(), kBlindMinimumNames);
  std::set<std::string> const tags(kBlindConventions.begin(), kBlindConventions.end());
  std::map<std::string, int> perConvention;
  std::set<std::string> seen;
  for (BlindEntry const& e : entries) {
    EXPECT_TRUE(tags.count(e.convention))
        << "line " << e.line << ": unknown convention " << e.convention;
    EXPECT_FALSE(e.form.empty()) << "line " << e.line;
    EXPECT_FALSE(e.expect.empty()) << "line " << e.line << ": nothing expected";
    EXPECT_TRUE(seen.insert(e.name).second) << "line " << e.line << ": written twice";
    for (auto const& [key, value] : e.expect.items()) {
      EXPECT_TRUE(kSharedKeys.count(key) || kBlindKeys.count(key))
          << "line " << e.line << ": unknown key " << key;
    }
    ++perConvention[e.convention];
  }
  for (std::string const& c : kBlindConventions) {
    EXPECT_GE(perConvention[c], kBlindMinimumNamesPerConvention) << "convention " << c;
  }
}

TEST(BlindConventions, ModelsReadTheExpectedFields) {
  char const* chosen = std::getenv("VELNOR_CONVENTIONS_MODELS");
  bool const named = chosen != nullptr && *chosen != '\0';
  std::string const models = named ? std::string(chosen) : kShippedModels;
  if (!holdsModels(models)) {
    ASSERT_FALSE(named) << "no complete model directory at " << models;
    GTEST_SKIP() << "no shipped segmenter in models/";
  }
  Parser parser(models);
  std::vector<BlindEntry> const entries = readBlindNames();
  ASSERT_FALSE(entries.empty());

  BlindTally all;
  std::map<std::string, BlindTally> byConvention;
  std::vector<std::string> misses;
  int namesAllRight = 0;
  for (BlindEntry const& e : entries) {
    ReleaseInfo const record = parser.parse(e.name).info;
    std::size_t const missesBefore = misses.size();
    for (auto const& [key, expected] : e.expect.items()) {
      json const got = blindField(record, key);
      bool const ok = blindMatches(key, expected, got);
      for (BlindTally* t : {&all, &byConvention[e.convention]}) {
        t->total += 1;
        t->right += ok ? 1 : 0;
      }
      if (!ok) {
        misses.push_back(e.convention + " " + e.form + " | " + key + ": expected " +
                         expected.dump() + ", got " + got.dump() + " | " + e.name);
      }
    }
    if (misses.size() == missesBefore) ++namesAllRight;
  }

  std::printf("blind conventions: %zu names, %d of %d fields right (%.1f%%) with %s\n",
              entries.size(), all.right, all.total, 100.0 * all.share(), models.c_str());
  std::printf("  names with every field right: %d (%.1f%%)\n", namesAllRight,
              100.0 * namesAllRight / static_cast<double>(entries.size()));
  for (std::string const& c : kBlindConventions) {
    BlindTally const& t = byConvention[c];
    std::printf("  %-24s %4d/%4d %5.1f%%\n", c.c_str(), t.right, t.total, 100.0 * t.share());
  }

  std::filesystem::path const missFile =
      std::filesystem::path(VELNOR_BINARY_DIR) / "blind_misses.txt";
  std::ofstream out(missFile);
  for (std::string const& m : misses) out << m << '\n';
  std::printf("  %zu misses written to %s\n", misses.size(), missFile.string().c_str());

  EXPECT_GE(all.share(), kBlindRequiredOverallShare);
  for (std::string const& c : kBlindConventions) {
    EXPECT_GE(byConvention[c].share(), kBlindRequiredConventionShare) << "convention " << c;
  }
}

}  // namespace
}  // namespace velnor::testing
