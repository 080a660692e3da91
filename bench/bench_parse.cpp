// Whole-parse throughput on one thread (encoding, network, builder) over the
// names of bench/names.txt, on the processor's kernel path and on the scalar
// path in the same run, plus batch throughput on 1 to 8 worker threads.
//
// Uses the shipped models when models/segmenter.bin exists ($VELNOR_MODEL_DIR
// overrides), else a generated model directory with random weights.
//
//   build/release/bench/bench_parse [--benchmark_filter=Parse]
//   VELNOR_PROFILE=1 build/release/bench/bench_parse   (adds the network's
//       convolution, matrix and attention shares)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "../tests/digests/result_dump.hpp"
#include "../tests/support/model_directory.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"

namespace {

namespace kernels = velnor::model::kernels;

struct Setup {
  std::unique_ptr<velnor::testing::TempDir> generated;
  std::string models;
  std::vector<std::string> names;
  // bench/realistic_names.txt: the mix of scripts and lengths of tracker and
  // media-library listings (half with non-ASCII characters, about 80 bytes).
  std::vector<std::string> realistic;

  Setup() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    models = env ? env : VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(std::filesystem::path(models) / "segmenter.bin")) {
      generated = std::make_unique<velnor::testing::TempDir>("bench_parse");
      velnor::testing::writeModelDirectory(generated->path());
      models = generated->path().string();
    }
    std::ifstream in(VELNOR_SOURCE_DIR "/bench/names.txt");
    for (std::string line; std::getline(in, line);) names.push_back(line);
    std::ifstream mixed(VELNOR_SOURCE_DIR "/bench/realistic_names.txt");
    for (std::string line; std::getline(mixed, line);) realistic.push_back(line);
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// The record a parse gives, without the analysis and the confidences, which
// Fast accuracy may change in their last bits without changing a field.
std::string recordOf(velnor::ParseResult r, bool confidences = false) {
  // The result was passed by value, so clearing it here leaves the caller's copy whole. With the
  // analysis go its stage times, which differ from run to run.
  r.analysis = velnor::Analysis{};
  if (confidences) return velnor::testing::describe(r);
  velnor::ReleaseInfo& i = r.info;
  // Zeroed rather than left out, so two records that differ only in confidences give the same
  // description.
  i.contentConfidence = i.animeConfidence = i.numberingConfidence = 0;
  i.packConfidence = i.specialConfidence = i.adultConfidence = 0;
  for (auto& o : i.origins) o.confidence = 0;
  return velnor::testing::describe(r);
}

void parseAll(benchmark::State& state, bool scalar,
              velnor::Accuracy accuracy = velnor::Accuracy::Exact, bool realistic = false) {
  Setup& s = setup();
  std::vector<std::string> const& names = realistic ? s.realistic : s.names;
  velnor::setAccuracy(accuracy);
  velnor::Parser parser(s.models);
  kernels::Path const previous = kernels::activePath();
  if (scalar) kernels::forcePath(kernels::Path::Scalar);
  std::string const path = kernels::pathName(kernels::activePath());
  double encode = 0, network = 0, conv = 0, matrix = 0, attention = 0, total = 0;
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (auto const& name : names) {
      auto const t0 = std::chrono::steady_clock::now();
      velnor::ParseResult r = parser.parse(name);
      total +=
          std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
      encode += r.analysis.encodeMicros;
      network += r.analysis.networkMicros;
      conv += r.analysis.convolutionMicros;
      matrix += r.analysis.matrixMicros;
      attention += r.analysis.attentionMicros;
      benchmark::DoNotOptimize(r);
    }
    parsed += names.size();
  }
  kernels::forcePath(previous);
  velnor::setAccuracy(velnor::Accuracy::Exact);
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
  double const n = static_cast<double>(parsed);
  state.counters["us_per_name"] = total / n;
  state.counters["encode_us"] = encode / n;
  state.counters["network_us"] = network / n;
  state.counters["builder_us"] = (total - encode - network) / n;
  // The network's shares, measured only with the stage profile on
  // (VELNOR_PROFILE=1), which adds its clock reads to every figure.
  if (velnor::model::profiling()) {
    state.counters["conv_us"] = conv / n;
    state.counters["matrix_us"] = matrix / n;
    state.counters["attend_us"] = attention / n;
  }
  state.SetLabel(path + (s.generated ? ", generated models" : ", shipped models"));
}

void BM_ParseProcessorPath(benchmark::State& state) {
  parseAll(state, false);
}
void BM_ParseScalarPath(benchmark::State& state) {
  parseAll(state, true);
}
void BM_ParseFast(benchmark::State& state) {
  parseAll(state, false, velnor::Accuracy::Fast);
}
void BM_ParseRealisticNames(benchmark::State& state) {
  parseAll(state, false, velnor::Accuracy::Exact, true);
}
void BM_ParseFastRealisticNames(benchmark::State& state) {
  parseAll(state, false, velnor::Accuracy::Fast, true);
}
BENCHMARK(BM_ParseProcessorPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseRealisticNames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseFast)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseFastRealisticNames)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ParseScalarPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// The share of names whose Fast record equals the Exact one (same_pct; with
// the record's confidences compared too, same_conf_pct), and whose whole
// result, analysis included, is the same (identical_pct), over
// bench/names.txt (0), bench/realistic_names.txt (1) and the names of the
// file VELNOR_AGREEMENT_NAMES names, one a line (2; skipped when unset),
// for instance 20,000 names from training/corpus/generate.py.
void BM_FastAgreement(benchmark::State& state) {
  Setup& s = setup();
  std::vector<std::string> extra;
  std::vector<std::string> const* names = &s.names;
  if (state.range(0) == 1) names = &s.realistic;
  if (state.range(0) == 2) {
    char const* file = std::getenv("VELNOR_AGREEMENT_NAMES");
    if (file == nullptr || *file == '\0') {
      state.SkipWithError("VELNOR_AGREEMENT_NAMES is not set");
      return;
    }
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) extra.push_back(line);
    names = &extra;
  }
  if (names->empty()) {
    state.SkipWithError("no names");
    return;
  }
  std::size_t same = 0, sameConfidences = 0, identical = 0;
  for (auto _ : state) {
    velnor::setAccuracy(velnor::Accuracy::Exact);
    std::vector<velnor::ParseResult> exact;
    {
      velnor::Parser parser(s.models);
      for (auto const& name : *names) exact.push_back(parser.parse(name));
    }
    velnor::setAccuracy(velnor::Accuracy::Fast);
    velnor::Parser parser(s.models);
    same = sameConfidences = identical = 0;
    for (std::size_t i = 0; i < names->size(); ++i) {
      velnor::ParseResult fast = parser.parse((*names)[i]);
      velnor::ParseResult a = exact[i], b = fast;
      a.analysis.encodeMicros = b.analysis.encodeMicros = 0;
      a.analysis.networkMicros = b.analysis.networkMicros = 0;
      same += recordOf(exact[i]) == recordOf(fast) ? 1 : 0;
      sameConfidences += recordOf(exact[i], true) == recordOf(fast, true) ? 1 : 0;
      identical += velnor::testing::describe(a) == velnor::testing::describe(b) ? 1 : 0;
    }
    velnor::setAccuracy(velnor::Accuracy::Exact);
  }
  double const n = static_cast<double>(names->size());
  state.counters["names"] = n;
  state.counters["same_pct"] = 100.0 * static_cast<double>(same) / n;
  state.counters["same_conf_pct"] = 100.0 * static_cast<double>(sameConfidences) / n;
  state.counters["identical_pct"] = 100.0 * static_cast<double>(identical) / n;
}
BENCHMARK(BM_FastAgreement)
    ->ArgName("set")
    ->DenseRange(0, 2)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Batch(benchmark::State& state) {
  Setup& s = setup();
  int const threads = static_cast<int>(state.range(0));
  // Created outside the loop, so setting up the batch parser is not timed.
  velnor::BatchParser batch(s.models, threads);
  std::size_t parsed = 0;
  for (auto _ : state) {
    auto results = batch.parse(s.names);
    benchmark::DoNotOptimize(results);
    parsed += results.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
  // Describes only the last batch, not an average over the iterations.
  state.counters["slack_pct"] = batch.lastTiming().bucketSlackPercent;
}
// The work is spread over worker threads, which the CPU time of the calling thread would not show,
// so the rates are based on wall-clock time.
BENCHMARK(BM_Batch)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same names in calls of 1,000, as velnor-serve hands a POST body's
// names to its batch parser: the reference for the service's throughput.
void BM_BatchOfThousand(benchmark::State& state) {
  Setup& s = setup();
  velnor::BatchParser batch(s.models, static_cast<int>(state.range(0)));
  std::span<std::string const> const all(s.names);
  std::size_t parsed = 0;
  for (auto _ : state) {
    for (std::size_t first = 0; first < all.size(); first += 1000) {
      auto results = batch.parse(all.subspan(first, std::min<std::size_t>(1000, all.size() - first)));
      benchmark::DoNotOptimize(results);
      parsed += results.size();
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
}
BENCHMARK(BM_BatchOfThousand)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
