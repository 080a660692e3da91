// Checks that the generated training names state what the library reads from
// them: every name's spans, given to the release builder as a perfect analysis,
// must give the record the generator wrote for it. This catches spellings that
// the normalisers read to another value than the generator believes, and
// record rules the generator models differently from the builder.
//
// The sample is tests/corpus/sample.jsonl, written by
//   /usr/bin/python3 -m training.corpus.generate --count 800 --seed fixture
//       --split valid --jobs 1 --out tests/corpus/sample.jsonl
// Set VELNOR_CORPUS_SAMPLE to the path of a larger generated file to check that.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "model/release/release_builder.hpp"
#include "model/schema.hpp"
#include "velnor/release.hpp"

namespace velnor {
namespace {

using nlohmann::json;

std::string samplePath() {
  if (char const* p = std::getenv("VELNOR_CORPUS_SAMPLE"); p != nullptr && *p != '\0') return p;
  return std::string(VELNOR_SOURCE_DIR) + "/tests/corpus/sample.jsonl";
}

// Byte offset of every code point index of a UTF-8 text (one past the last too).
std::vector<std::int32_t> byteOffsets(std::string const& s) {
  std::vector<std::int32_t> out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80)
      out.push_back(static_cast<std::int32_t>(i));
  }
  out.push_back(static_cast<std::int32_t>(s.size()));
  return out;
}

Analysis analysisOf(json const& d) {
  std::string const name = d["name"];
  std::vector<std::int32_t> const at = byteOffsets(name);
  Analysis a;
  a.valid = true;
  for (auto const& s : d["spans"]) {
    SegmentedSpan span;
    span.label = s[2].get<std::string>();
    span.type = static_cast<SpanType>(model::schema::spanType(span.label));
    span.start = at.at(s[0].get<std::size_t>());
    span.end = at.at(s[1].get<std::size_t>());
    span.confidence = 1.0f;
    a.spans.push_back(span);
  }
  auto field = [&](char const* key) { return SegmentedField{d[key].get<std::string>(), 1.0f}; };
  a.contentField = field("content_kind");
  a.adultField = field("adult");
  a.numberingField = field("numbering_kind");
  a.packField = field("pack_scope");
  a.specialField = field("special_kind");
  a.animeField = field("anime");
  a.contentKind = static_cast<ContentKind>(model::schema::contentKind(a.contentField.label));
  a.adultKind = static_cast<AdultKind>(model::schema::adultKind(a.adultField.label));
  a.numberingKind =
      static_cast<NumberingKind>(model::schema::numberingKind(a.numberingField.label));
  a.packScope = static_cast<PackScope>(model::schema::packScope(a.packField.label));
  a.specialKind = static_cast<SpecialKind>(model::schema::specialKind(a.specialField.label));
  a.anime = model::schema::animeKind(a.animeField.label) == 2;
  return a;
}

json text(std::string const& s) {
  return s.empty() ? json(nullptr) : json(s);
}
json number(std::optional<std::int32_t> v) {
  return v ? json(*v) : json(nullptr);
}

std::string dateText(Date const& d) {
  if (d.empty()) return "";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
  return buf;
}

// The record fields of the generator, filled from a built ReleaseInfo.
json recordOf(ReleaseInfo const& r) {
  return json{
      {"title", text(r.title)},
      {"alternative_titles", r.alternativeTitles},
      {"episode_title", text(r.episodeTitle)},
      {"franchise_prefix", text(r.franchisePrefix)},
      {"year", number(r.year)},
      {"air_date", text(dateText(r.airDate))},
      {"season", number(r.season)},
      {"last_season", number(r.lastSeason)},
      {"episode", number(r.episode)},
      {"last_episode", number(r.lastEpisode)},
      {"absolute_episode", number(r.absoluteEpisode)},
      {"last_absolute_episode", number(r.lastAbsoluteEpisode)},
      {"resolution", text(std::string(label(r.resolution)))},
      {"source", text(std::string(label(r.source)))},
      {"platform", text(r.platform)},
      {"video_codec", text(std::string(label(r.videoCodec)))},
      {"hdr", r.hdr},
      {"ten_bit", r.tenBit},
      {"audio_codec", text(r.audioCodec)},
      {"audio_channels", text(r.audioChannels)},
      {"audio_profile", text(r.audioProfile)},
      {"release_group", text(r.releaseGroup)},
      {"container", text(r.container)},
      {"languages", r.languages},
      {"subtitle_languages", r.subtitleLanguages},
      {"edition", text(std::string(label(r.edition)))},
      {"proper", r.proper},
      {"repack", r.repack},
      {"revision", r.revision},
      {"real_count", r.realCount},
      {"remux", r.remux},
      {"hybrid", r.hybrid},
      {"three_d", r.threeD},
      {"dual_audio", r.dualAudio},
      {"multi_audio", r.multiAudio},
      {"multi_subs", r.multiSubs},
      {"hard_subs", r.hardSubs},
      {"subtitle_format", text(std::string(label(r.subtitleFormat)))},
      {"pack", r.pack},
      {"complete", r.complete},
      {"special", r.special},
  };
}

// Defaults of the fields a compact generated record leaves out.
json const& defaults() {
  static json const d = [] {
    ReleaseInfo empty;
    empty.hdr = "SDR";
    return recordOf(empty);
  }();
  return d;
}

TEST(CorpusRecords, BuilderReadsTheRecordFromTheSpans) {
  std::ifstream in(samplePath());
  ASSERT_TRUE(in) << "cannot open " << samplePath();
  std::map<std::string, int> wrongByField;
  std::vector<std::string> examples;
  int names = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    json const d = json::parse(line);
    ++names;
    std::string const name = d["name"];
    ReleaseInfo const info = model::releaseInfoFromAnalysis(name, analysisOf(d));
    json const got = recordOf(info);
    json expected = defaults();
    for (auto const& [k, v] : d["record"].items()) expected[k] = v;
    // The generated records say "SDR" for every name; the builder says it
    // only of video (and of an unknown medium).
    if (info.medium != MediumKind::None && info.medium != MediumKind::Video &&
        expected["hdr"] == "SDR") {
      expected["hdr"] = recordOf(ReleaseInfo{})["hdr"];
    }
    for (auto const& [k, v] : expected.items()) {
      if (got[k] == v) continue;
      ++wrongByField[k];
      if (examples.size() < 60) {
        examples.push_back(k + ": expected " + v.dump() + ", built " + got[k].dump() + " in " +
                           name);
      }
    }
  }
  EXPECT_GT(names, 0);
  std::string report;
  for (auto const& [k, n] : wrongByField) report += k + " " + std::to_string(n) + "\n";
  for (auto const& e : examples) report += e + "\n";
  EXPECT_TRUE(wrongByField.empty()) << names << " names; mismatches by field:\n" << report;
}

}  // namespace
}  // namespace velnor
