// Forward pass of the segmenter network on one thread, for an artifact of a
// likely training size, on names of about 40 and 100 characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "../tests/network/network_fixture.hpp"
#include "model/encoder.hpp"
#include "model/segmenter/embedding_taps.hpp"
#include "model/segmenter/finished_rows.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"
#include "velnor/parser.hpp"

namespace {

using velnor::model::Precision;
using velnor::model::Segmenter;

velnor::model::Weights const& trainingSizedArtifact() {
  static velnor::model::Weights const weights = [] {
    velnor::testing::NetworkConfig c;
    c.characterWidth = 32;
    c.scriptWidth = 8;
    c.caseWidth = 4;
    c.channels = {128, 128, 128, 128};
    c.kernels = {3, 3, 3, 3};
    c.dilations = {1, 2, 4, 1};
    c.tokenWidth = 128;
    c.heads = 4;
    c.layers = 2;
    c.feedForward = 256;
    c.positionRows = 64;
    c.splitHidden = 64;
    c.globalTrunk = 64;
    c.spanTypes = "none\n";
    for (int i = 1; i < 36; ++i) c.spanTypes += "type" + std::to_string(i) + "\n";
    c.globals = {{"content", 4}, {"adult", 2},   {"numbering", 5},
                 {"pack", 4},    {"special", 6}, {"anime", 2}};
    return velnor::testing::ArtifactSpec(c).weights(/*int8=*/true);
  }();
  return weights;
}

std::string const kName40 = "Show.Name.S01E02.1080p.WEB-DL.DDP5.1-GRP";
std::string const kName100 =
    "The.Long.Show.Name.Of.Some.Length.S03E07.Episode.Title.2160p.AMZN.WEB-DL.DDP5.1.Atmos.HDR.H."
    "265-GROUP";

void forward(benchmark::State& state, Precision precision, std::string const& name) {
  Segmenter net(trainingSizedArtifact(), precision);
  auto encoded = velnor::testing::encodeAscii(name);
  for (auto _ : state) {
    auto prediction = net.run(encoded);
    benchmark::DoNotOptimize(prediction.split.data());
  }
  state.counters["chars"] = static_cast<double>(name.size());
  state.counters["tokens"] = static_cast<double>(encoded.tokenStarts.size());
}

BENCHMARK_CAPTURE(forward, int8_40, Precision::Int8, kName40)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(forward, int8_100, Precision::Int8, kName100)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(forward, float32_40, Precision::Float32, kName40)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(forward, float32_100, Precision::Float32, kName100)
    ->Unit(benchmark::kMicrosecond);

// The shipped network on the names of bench/names.txt that are 60 bytes long
// (encoded once beforehand), one name per iteration in turn; run with
// --benchmark_repetitions=N --benchmark_report_aggregates_only=true for the
// median.
void shippedForward(benchmark::State& state, velnor::Accuracy accuracy) {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return;
  }
  velnor::setAccuracy(accuracy);
  Segmenter net(velnor::model::Weights::load((models / "segmenter.bin").string()), Precision::Int8);
  velnor::model::SegmenterEncoder encoder(
      {models / "character_map.bin", models / "chinese_japanese.bin",
       models / "transliteration_japanese.bin", models / "transliteration_chinese.bin"});
  std::vector<velnor::model::EncodedName> encoded;
  std::ifstream in(VELNOR_SOURCE_DIR "/bench/names.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.size() != 60) continue;
    if (auto e = encoder.encode(line)) encoded.push_back(std::move(*e));
  }
  velnor::model::Prediction prediction;
  std::size_t i = 0;
  for (auto _ : state) {
    net.run(velnor::model::NetworkInput::of(encoded[i]), prediction);
    benchmark::DoNotOptimize(prediction.split.data());
    if (++i == encoded.size()) i = 0;
  }
  velnor::setAccuracy(velnor::Accuracy::Exact);
  state.counters["names"] = static_cast<double>(encoded.size());
}

BENCHMARK_CAPTURE(shippedForward, exact_60, velnor::Accuracy::Exact)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shippedForward, fast_60, velnor::Accuracy::Fast)->Unit(benchmark::kMicrosecond);

// How many distinct activation scales the first convolution sees with the
// shipped network (the tap tables are built once per scale): over
// bench/names.txt and bench/realistic_names.txt, or the lines of
// VELNOR_BENCH_NAME_FILE. Counters: names, distinct scales, and the share of
// names whose scale is among the EmbeddingTaps::kCachedScales most common.
void shippedEmbeddingScales(benchmark::State& state) {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return;
  }
  Segmenter net(velnor::model::Weights::load((models / "segmenter.bin").string()), Precision::Int8);
  velnor::model::EmbeddingTaps const* taps = net.prepared().embeddingTaps.get();
  if (taps == nullptr) {
    state.SkipWithError("the first convolution has no tap tables");
    return;
  }
  velnor::model::SegmenterEncoder encoder(
      {models / "character_map.bin", models / "chinese_japanese.bin",
       models / "transliteration_japanese.bin", models / "transliteration_chinese.bin"});
  std::vector<std::string> files;
  char const* file = std::getenv("VELNOR_BENCH_NAME_FILE");
  if (file != nullptr && *file != '\0') {
    files.emplace_back(file);
  } else {
    files = {VELNOR_SOURCE_DIR "/bench/names.txt", VELNOR_SOURCE_DIR "/bench/realistic_names.txt"};
  }
  std::vector<velnor::model::EncodedName> encoded;
  for (auto const& path : files) {
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
      if (auto e = encoder.encode(line)) encoded.push_back(std::move(*e));
    }
  }
  std::map<float, std::size_t> counts;
  for (auto _ : state) {
    counts.clear();
    for (auto const& e : encoded) {
      std::size_t n = std::min({e.characters.size(), e.scripts.size(), e.cases.size()});
      if (n > 0) ++counts[taps->scaleOf(velnor::model::NetworkInput::of(e), n)];
    }
  }
  std::vector<std::size_t> sizes;
  std::size_t total = 0;
  for (auto const& [scale, count] : counts) {
    sizes.push_back(count);
    total += count;
  }
  std::sort(sizes.rbegin(), sizes.rend());
  std::size_t covered = 0;
  for (std::size_t i = 0; i < sizes.size() && i < velnor::model::EmbeddingTaps::kCachedScales;
       ++i) {
    covered += sizes[i];
  }
  state.counters["names"] = static_cast<double>(total);
  state.counters["scales"] = static_cast<double>(counts.size());
  state.counters["cached_share"] =
      total ? static_cast<double>(covered) / static_cast<double>(total) : 0.0;
}

BENCHMARK(shippedEmbeddingScales)->Iterations(1)->Unit(benchmark::kMillisecond);

// The one-time cost of a scale's tap tables for the shipped network (the
// first name of each scale pays it).
void shippedTapTables(benchmark::State& state) {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return;
  }
  Segmenter net(velnor::model::Weights::load((models / "segmenter.bin").string()), Precision::Int8);
  velnor::model::EmbeddingTaps const* taps = net.prepared().embeddingTaps.get();
  if (taps == nullptr) {
    state.SkipWithError("the first convolution has no tap tables");
    return;
  }
  for (auto _ : state) {
    auto tables = taps->tablesOf(0.03f);
    benchmark::DoNotOptimize(tables->characters.data());
  }
}

BENCHMARK(shippedTapTables)->Unit(benchmark::kMicrosecond);

// The shipped network's character stage (every convolution) over the names
// of one file, one name per iteration in turn, with a table of finished
// first-convolution rows of range(1) rows (0: none, the rows computed every
// time), storing every missed row (range(2) 0) or only rows missed before
// (1, the default): file 0 bench/names.txt, 1 bench/realistic_names.txt, 2 the lines of
// VELNOR_BENCH_NAME_FILE. Counters: the table's hit rate and size. Run with
// --benchmark_filter=shippedCharacterStage and repetitions for medians.
void shippedCharacterStage(benchmark::State& state) {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return;
  }
  std::string file = state.range(0) == 0   ? VELNOR_SOURCE_DIR "/bench/names.txt"
                     : state.range(0) == 1 ? VELNOR_SOURCE_DIR "/bench/realistic_names.txt"
                                           : "";
  if (state.range(0) == 2) {
    char const* name = std::getenv("VELNOR_BENCH_NAME_FILE");
    if (name == nullptr || *name == '\0') {
      state.SkipWithError("VELNOR_BENCH_NAME_FILE is not set");
      return;
    }
    file = name;
  }
  Segmenter net(velnor::model::Weights::load((models / "segmenter.bin").string()), Precision::Int8);
  velnor::model::SegmenterEncoder encoder(
      {models / "character_map.bin", models / "chinese_japanese.bin",
       models / "transliteration_japanese.bin", models / "transliteration_chinese.bin"});
  std::vector<velnor::model::EncodedName> encoded;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    if (auto e = encoder.encode(line)) encoded.push_back(std::move(*e));
  }
  if (encoded.empty()) {
    state.SkipWithError("no names");
    return;
  }
  // The hit rate of a table without bound: one miss per distinct key (tables
  // and taps) over one pass of the file.
  Segmenter::Prepared const& prepared = net.prepared();
  std::map<std::tuple<std::uint64_t, std::uint64_t, std::uint64_t>, std::size_t> distinct;
  std::size_t keyed = 0;
  if (prepared.embeddingTaps != nullptr && prepared.embeddingTaps->memoises()) {
    std::vector<velnor::model::RowKey> keys;
    for (auto const& e : encoded) {
      velnor::model::NetworkInput const in = velnor::model::NetworkInput::of(e);
      std::size_t const n = std::min({e.characters.size(), e.scripts.size(), e.cases.size()});
      velnor::model::TapTables const* tables = prepared.embeddingTaps->tablesFor(in, n);
      if (tables == nullptr) continue;
      keys.resize(n);
      prepared.embeddingTaps->memoKeys(in, n, 0, keys.data());
      for (auto const& k : keys) ++distinct[{tables->id, k.taps, k.rest}];
      keyed += n;
    }
  }
  velnor::model::FinishedRows& memo = velnor::model::finishedRows();
  int const before = memo.capacity();
  memo.setCapacity(static_cast<int>(state.range(1)));
  memo.setAdmission(state.range(2) != 0);
  std::vector<float> characters;
  // One pass first: the tap tables of every scale, and a warm table.
  for (auto const& e : encoded) net.characterStage(velnor::model::NetworkInput::of(e), characters);
  memo.resetStats();
  std::size_t i = 0, positions = 0;
  for (auto _ : state) {
    net.characterStage(velnor::model::NetworkInput::of(encoded[i]), characters);
    positions += encoded[i].characters.size();
    benchmark::DoNotOptimize(characters.data());
    if (++i == encoded.size()) i = 0;
  }
  velnor::model::FinishedRowsStats const stats = memo.stats();
  double const looked = static_cast<double>(stats.hits + stats.misses);
  state.counters["hit_rate"] = looked > 0 ? static_cast<double>(stats.hits) / looked : 0.0;
  state.counters["unbounded_hit_rate"] =
      keyed > 0 ? 1.0 - static_cast<double>(distinct.size()) / static_cast<double>(keyed) : 0.0;
  // The share of positions whose key is among the range(1) most frequent:
  // what a table of that many rows holding exactly those would find.
  std::vector<std::size_t> frequency;
  for (auto const& [key, count] : distinct) frequency.push_back(count);
  std::sort(frequency.rbegin(), frequency.rend());
  std::size_t top = 0;
  for (std::size_t k = 0; k < frequency.size() && k < static_cast<std::size_t>(state.range(1));
       ++k) {
    top += frequency[k];
  }
  state.counters["top_share"] =
      keyed > 0 ? static_cast<double>(top) / static_cast<double>(keyed) : 0.0;
  state.counters["table_kib"] = static_cast<double>(memo.bytes()) / 1024.0;
  state.counters["positions"] =
      static_cast<double>(positions) / static_cast<double>(state.iterations());
  memo.setCapacity(before);
  memo.setAdmission(true);
}

BENCHMARK(shippedCharacterStage)
    ->ArgsProduct({{0, 1, 2}, {0, 2, 256, 512, 1024, 2048, 4096, 8192}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
