// Where a whole parse spends its time, per name: encoding, the network (with
// its convolution, matrix and attention shares) and the builder, on the
// processor's kernel path beside the scalar path, for four model
// directories: the small generated one of the tests, two with random weights
// in the shapes of trained networks ("trainsize": the training script's
// default widths, "wide": twice those and one more convolution), and the
// shipped models when models/segmenter.bin exists; VELNOR_BENCH_MODELS adds
// model directories of any shape ("label=DIR,label=DIR", e.g. candidate
// segmenter shapes with random weights from export_segmenter_weights.py).
//
//   build/bench/bench_stages [--benchmark_filter=wide]
//   VELNOR_BENCH_MODELS=half=/tmp/half build/bench/bench_stages --benchmark_filter=half
//   VELNOR_BENCH_NAME_FILE=bench/realistic_names.txt build/bench/bench_stages
//   VELNOR_BENCH_NAMES=300 valgrind --tool=callgrind build/bench/bench_stages
//       --benchmark_filter=wide/processor
// The names are bench/names.txt and the real-looking test names, or the lines
// of VELNOR_BENCH_NAME_FILE. With VELNOR_BENCH_NAMES set, each benchmark
// parses that many names once
// (for instruction counts under valgrind).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../tests/digests/result_dump.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "velnor/parser.hpp"

namespace {

namespace kernels = velnor::model::kernels;

struct Directories {
  velnor::testing::TempDir small{"bench_stages_small"};
  velnor::testing::TempDir wide{"bench_stages_wide"};
  velnor::testing::TempDir trained{"bench_stages_trainsize"};
  std::vector<std::string> names;
  Directories() {
    velnor::testing::writeModelDirectory(small.path());
    velnor::testing::writeSchemaModelDirectory(wide.path(), velnor::testing::wideSchemaConfig());
    velnor::testing::writeSchemaModelDirectory(trained.path(),
                                               velnor::testing::trainingDefaultsSchemaConfig());
    if (char const* file = std::getenv("VELNOR_BENCH_NAME_FILE")) {
      std::ifstream in(file);
      for (std::string line; std::getline(in, line);) names.push_back(line);
    } else {
      names = velnor::testing::identityNames(VELNOR_SOURCE_DIR);
    }
    if (char const* limit = std::getenv("VELNOR_BENCH_NAMES")) {
      std::size_t n = static_cast<std::size_t>(std::atol(limit));
      if (n < names.size()) names.resize(n);
    }
  }
};

Directories& directories() {
  static Directories d;
  return d;
}

// The extra directories of VELNOR_BENCH_MODELS as (label, directory) pairs.
std::vector<std::pair<std::string, std::string>> extraDirectories() {
  std::vector<std::pair<std::string, std::string>> out;
  char const* value = std::getenv("VELNOR_BENCH_MODELS");
  std::string list = value ? value : "";
  for (std::size_t at = 0; at < list.size();) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    std::string item = list.substr(at, end - at);
    std::size_t eq = item.find('=');
    if (eq != std::string::npos && eq > 0) out.emplace_back(item.substr(0, eq), item.substr(eq + 1));
    at = end + 1;
  }
  return out;
}

std::string modelPath(std::string const& which) {
  for (auto const& [label, dir] : extraDirectories()) {
    if (label == which) return dir;
  }
  if (which == "small") return directories().small.path().string();
  if (which == "wide") return directories().wide.path().string();
  if (which == "trainsize") return directories().trained.path().string();
  return VELNOR_SOURCE_DIR "/models";
}

void stages(benchmark::State& state, std::string const& which, bool scalar) {
  std::string const models = modelPath(which);
  if (!std::filesystem::exists(std::filesystem::path(models) / "segmenter.bin")) {
    state.SkipWithError("no shipped segmenter.bin");
    return;
  }
  auto const& names = directories().names;
  velnor::Parser parser(models);
  kernels::Path const previous = kernels::activePath();
  if (scalar) kernels::forcePath(kernels::Path::Scalar);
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
  state.SetItemsProcessed(static_cast<std::int64_t>(parsed));
  double const n = static_cast<double>(parsed);
  state.counters["us_per_name"] = total / n;
  state.counters["encode_us"] = encode / n;
  state.counters["network_us"] = network / n;
  state.counters["conv_us"] = conv / n;
  state.counters["matrix_us"] = matrix / n;
  state.counters["attend_us"] = attention / n;
  state.counters["builder_us"] = (total - encode - network) / n;
  state.SetLabel(kernels::pathName(scalar ? kernels::Path::Scalar : previous));
}

}  // namespace

int main(int argc, char** argv) {
  bool const once = std::getenv("VELNOR_BENCH_NAMES") != nullptr;
  // The stage times come from the profile, which is off by default.
  velnor::model::setProfiling(true);
  std::vector<std::string> sets = {"small", "trainsize", "wide", "shipped"};
  for (auto const& [label, dir] : extraDirectories()) sets.push_back(label);
  for (std::string const& which : sets) {
    for (bool scalar : {false, true}) {
      auto* b = benchmark::RegisterBenchmark(
          (which + (scalar ? "/scalar" : "/processor")).c_str(),
          [which, scalar](benchmark::State& s) { stages(s, which, scalar); });
      b->Unit(benchmark::kMillisecond);
      if (once) {
        b->Iterations(1);
      } else {
        b->MinTime(1.0);
      }
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
