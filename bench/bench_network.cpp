// Forward pass of the segmenter network on one thread, for an artifact of a
// likely training size, on names of about 40 and 100 characters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <bit>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/network/network_fixture.hpp"
#include "model/encoder.hpp"
#include "model/segmenter/embedding_taps.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"
#include "velnor/parser.hpp"

namespace {

using velnor::model::Precision;
using velnor::model::Segmenter;

// Built once on first use and then shared, so all the forward benchmarks run on the same weights.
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
    // Starts at 1 because "none" is already the first line; with type1 to type35 that makes 36
    // span types.
    for (int i = 1; i < 36; ++i) c.spanTypes += "type" + std::to_string(i) + "\n";
    c.globals = {{"content", 4}, {"adult", 2},   {"numbering", 5},
                 {"pack", 4},    {"special", 6}, {"anime", 2}};
    return velnor::testing::ArtifactSpec(c).weights(/*int8=*/true);
  }();
  return weights;
}

// Both names are plain ASCII, so their byte length is also the character count shown as "chars":
// 40 for this one and 101 for the next.
std::string const kName40 = "Show.Name.S01E02.1080p.WEB-DL.DDP5.1-GRP";
std::string const kName100 =
    "The.Long.Show.Name.Of.Some.Length.S03E07.Episode.Title.2160p.AMZN.WEB-DL.DDP5.1.Atmos.HDR.H."
    "265-GROUP";

// Times the network alone: building it and encoding the name happen before the loop. Each
// iteration gets a new prediction object, whereas shippedForward writes into one that it reuses,
// so the two differ in more than their weights.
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

// The shipped int8 network; null, with the benchmark marked skipped, when
// the models directory holds no segmenter.bin.
std::unique_ptr<Segmenter> shippedNetwork(benchmark::State& state) {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return nullptr;
  }
  return std::make_unique<Segmenter>(
      velnor::model::Weights::load((models / "segmenter.bin").string()), Precision::Int8);
}

// The encoder of the shipped models directory.
velnor::model::SegmenterEncoder shippedEncoder() {
  std::filesystem::path const models = VELNOR_SOURCE_DIR "/models";
  return velnor::model::SegmenterEncoder(
      {models / "character_map.bin", models / "chinese_japanese.bin",
       models / "transliteration_japanese.bin", models / "transliteration_chinese.bin"});
}

// The shipped network on the names of bench/names.txt that are 60 bytes long
// (encoded once beforehand), one name per iteration in turn; run with
// --benchmark_repetitions=N --benchmark_report_aggregates_only=true for the
// median.
void shippedForward(benchmark::State& state, velnor::Accuracy accuracy, bool empty) {
  velnor::setAccuracy(accuracy);
  std::unique_ptr<Segmenter> const shipped = shippedNetwork(state);
  if (!shipped) return;
  Segmenter& net = *shipped;
  velnor::model::SegmenterEncoder encoder = shippedEncoder();
  std::vector<velnor::model::EncodedName> encoded;
  std::ifstream in(VELNOR_SOURCE_DIR "/bench/names.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.size() != 60) continue;
    if (auto e = encoder.encode(line)) encoded.push_back(std::move(*e));
  }
  // The empty name: the network's fixed cost (the summary rows through every
  // layer, the global heads).
  if (empty) {
    encoded.clear();
    if (auto e = encoder.encode("")) encoded.push_back(std::move(*e));
  }
  if (encoded.empty()) {
    state.SkipWithError("no names to run");
    return;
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

BENCHMARK_CAPTURE(shippedForward, exact_60, velnor::Accuracy::Exact, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shippedForward, fast_60, velnor::Accuracy::Fast, false)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shippedForward, exact_empty, velnor::Accuracy::Exact, true)
    ->Unit(benchmark::kMicrosecond);

// How many distinct activation scales the first convolution sees with the
// shipped network (the tap tables are built once per scale): over
// bench/names.txt and bench/realistic_names.txt, or the lines of
// VELNOR_BENCH_NAME_FILE. Counters: names, distinct scales, and the share of
// names whose scale is among the EmbeddingTaps::kCachedScales most common.
void shippedEmbeddingScales(benchmark::State& state) {
  std::unique_ptr<Segmenter> const shipped = shippedNetwork(state);
  if (!shipped) return;
  Segmenter& net = *shipped;
  velnor::model::EmbeddingTaps const* taps = net.prepared().embeddingTaps.get();
  if (taps == nullptr) {
    state.SkipWithError("the first convolution has no tap tables");
    return;
  }
  velnor::model::SegmenterEncoder encoder = shippedEncoder();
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
  std::unique_ptr<Segmenter> const shipped = shippedNetwork(state);
  if (!shipped) return;
  Segmenter& net = *shipped;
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

// How often the first convolution's finished rows repeat with the shipped
// network. A position's finished row (after layer normalisation and GELU) is a
// function of the name's activation scale and, for each tap, the character row
// and the script and case rows it reads (or the padding); this counts those
// keys over the names of one file (0 bench/names.txt, 1
// bench/realistic_names.txt, 2 VELNOR_BENCH_NAME_FILE) for a table of
// range(1) rows. Counters: unbounded_hits (one miss per distinct key),
// top_share (the positions of the range(1) most frequent keys), and the hit
// rates of a two-way table of range(1) rows on a second pass storing every
// missed row (lru_hits) or only rows missed before (admitted_hits); and
// top_share_any_scale, the top keys' share were rows the same at every scale
// (they are not: what the scale's part of the key costs). A table
// pays off only where its hits save more than every position's look-up
// costs: a found row saves about 45 ns here, a look-up and store cost 10-20.
void shippedFirstRowKeys(benchmark::State& state) {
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
  std::unique_ptr<Segmenter> const shipped = shippedNetwork(state);
  if (!shipped) return;
  Segmenter& net = *shipped;
  Segmenter::Prepared const& p = net.prepared();
  velnor::model::EmbeddingTaps const* taps = p.embeddingTaps.get();
  if (taps == nullptr || p.convs.front().kernel > 3) {
    state.SkipWithError("the first convolution has no tap tables of at most three taps");
    return;
  }
  velnor::model::SegmenterEncoder encoder = shippedEncoder();
  // Every position's key: the scale's bits, then each tap's rows + 1 (0 for
  // the padding), 20 bits of character row and 12 of script and case pair.
  using Key = std::array<std::uint64_t, 2>;
  std::vector<Key> keys;
  int const kernel = p.convs.front().kernel;
  int const dilation = p.convs.front().dilation;
  std::ifstream in(file);
  std::vector<std::uint64_t> codes;
  for (std::string line; std::getline(in, line);) {
    auto e = encoder.encode(line);
    if (!e) continue;
    std::size_t const n = std::min({e->characters.size(), e->scripts.size(), e->cases.size()});
    if (n == 0) continue;
    velnor::model::NetworkInput const input = velnor::model::NetworkInput::of(*e);
    std::uint64_t const scale = std::bit_cast<std::uint32_t>(taps->scaleOf(input, n));
    auto row = [](std::int32_t id, std::int32_t rows) {
      return static_cast<std::uint64_t>(std::clamp(id, 0, rows - 1));
    };
    codes.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
      codes[i] = (row(e->characters[i], p.characterRows) << 12 |
                  (row(e->scripts[i], p.scriptRows) * p.caseRows + row(e->cases[i], p.caseRows))) +
                 1;
    }
    std::ptrdiff_t const reach = static_cast<std::ptrdiff_t>(dilation) * (kernel / 2);
    for (std::ptrdiff_t q = 0; q < static_cast<std::ptrdiff_t>(n); ++q) {
      std::uint64_t c[3] = {0, 0, 0};
      for (int t = 0; t < kernel; ++t) {
        std::ptrdiff_t const i = q + t * dilation - reach;
        if (i >= 0 && i < static_cast<std::ptrdiff_t>(n)) c[t] = codes[static_cast<std::size_t>(i)];
      }
      keys.push_back({c[0] | c[1] << 32, c[2] | scale << 32});
    }
  }
  if (keys.empty()) {
    state.SkipWithError("no names");
    return;
  }
  auto hash = [](Key const& k) {
    std::uint64_t h = k[0] * 0x9E3779B97F4A7C15ULL;
    h ^= (k[1] + (h >> 29)) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 32);
  };
  auto const rows = static_cast<std::size_t>(std::bit_ceil(static_cast<unsigned>(state.range(1))));
  // Two passes over the keys through a two-way table; the second one counted.
  auto table = [&](bool admit) {
    std::size_t const sets = rows / 2;
    std::vector<Key> ways(sets * 2, Key{0, 0});
    std::vector<std::uint8_t> recent(sets, 0);
    std::vector<std::uint32_t> seen(sets * 8, 0);
    std::size_t hits = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (Key const& k : keys) {
        std::uint64_t const h = hash(k);
        std::size_t const set = static_cast<std::size_t>(h) & (sets - 1);
        int way = ways[set * 2] == k ? 0 : ways[set * 2 + 1] == k ? 1 : -1;
        if (way >= 0) {
          recent[set] = static_cast<std::uint8_t>(way);
          hits += pass;
          continue;
        }
        if (admit) {
          std::uint32_t const tag = static_cast<std::uint32_t>(h >> 32) | 1u;
          std::uint32_t& s = seen[static_cast<std::size_t>(h) & (seen.size() - 1)];
          if (s != tag) {
            s = tag;
            continue;
          }
        }
        way = recent[set] ^ 1;
        ways[set * 2 + static_cast<std::size_t>(way)] = k;
        recent[set] = static_cast<std::uint8_t>(way);
      }
    }
    return static_cast<double>(hits) / static_cast<double>(keys.size());
  };
  double lru = 0, admitted = 0, unbounded = 0, top = 0, anyScale = 0;
  // The positions of the `rows` most frequent keys, the scale kept or not.
  auto topShare = [&](std::uint64_t mask, std::size_t* distinct) {
    std::map<Key, std::size_t> counts;
    for (Key const& k : keys) ++counts[Key{k[0], k[1] & mask}];
    std::vector<std::size_t> frequency;
    for (auto const& [key, count] : counts) frequency.push_back(count);
    std::sort(frequency.rbegin(), frequency.rend());
    std::size_t covered = 0;
    for (std::size_t k = 0; k < frequency.size() && k < rows; ++k) covered += frequency[k];
    *distinct = counts.size();
    return static_cast<double>(covered) / static_cast<double>(keys.size());
  };
  for (auto _ : state) {
    std::size_t distinct = 0, ignored = 0;
    top = topShare(~0ULL, &distinct);
    anyScale = topShare(0xFFFFFFFFULL, &ignored);
    unbounded = 1.0 - static_cast<double>(distinct) / static_cast<double>(keys.size());
    lru = table(false);
    admitted = table(true);
  }
  state.counters["positions"] = static_cast<double>(keys.size());
  state.counters["unbounded_hits"] = unbounded;
  state.counters["top_share"] = top;
  state.counters["top_share_any_scale"] = anyScale;
  state.counters["lru_hits"] = lru;
  state.counters["admitted_hits"] = admitted;
  state.counters["table_kib"] =
      static_cast<double>(rows * (16 + sizeof(float) * p.convs.front().outChannels)) / 1024.0;
}

BENCHMARK(shippedFirstRowKeys)
    ->ArgsProduct({{0, 1, 2}, {256, 1024, 2048, 4096, 16384}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
