// What velnor-parse adds to the parse: formatting one record (compact JSON,
// the earlier bytes, with provenance, TSV) into a reused buffer, against the
// earlier writer that built a JSON tree per name; and the whole streaming run
// (read, parse, format, write in order) against a plain parse loop over the
// same names, on one worker and on eight.
//
//   build/release/bench/bench_tool_output [--benchmark_filter=Format]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../tests/cli/earlier_json.hpp"
#include "../tests/support/model_directory.hpp"
#include "formats.hpp"
#include "stream.hpp"
#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"

namespace {

using namespace velnor::tool;

struct Setup {
  std::unique_ptr<velnor::testing::TempDir> generated;
  std::string models;
  std::vector<std::string> names;
  std::unique_ptr<velnor::Parser> parser;
  std::vector<velnor::ParseResult> results;

  Setup() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    models = env ? env : VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(std::filesystem::path(models) / "segmenter.bin")) {
      generated = std::make_unique<velnor::testing::TempDir>("bench_tool");
      velnor::testing::writeModelDirectory(generated->path());
      models = generated->path().string();
    }
    std::ifstream in(VELNOR_SOURCE_DIR "/bench/names.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    parser = std::make_unique<velnor::Parser>(models);
    for (auto const& n : names) results.push_back(parser->parse(n));
  }
};

// User and system time of every thread of the process, in microseconds.
double processCpuMicros() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

Setup& setup() {
  static Setup s;
  return s;
}

OutputOptions options(Format format, Selection selection, bool legacy, bool origins) {
  OutputOptions o;
  o.format = format;
  o.selection = selection;
  o.legacyKeys = legacy;
  o.origins = origins;
  o.fields = defaultFields(format);
  return o;
}

void formatAll(benchmark::State& state, OutputOptions o) {
  Setup& s = setup();
  Formatter const f(std::move(o));
  std::string out;
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < s.results.size(); ++i) {
      out.clear();
      f.appendRecord(out, s.results[i], i);
      benchmark::DoNotOptimize(out.data());
    }
    n += s.results.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}

void BM_FormatJsonLinesCompact(benchmark::State& state) {
  formatAll(state, options(Format::JsonLines, Selection::Compact, false, false));
}
void BM_FormatEarlierBytes(benchmark::State& state) {
  formatAll(state, options(Format::JsonLines, Selection::Legacy, true, false));
}
void BM_FormatWithOrigins(benchmark::State& state) {
  formatAll(state, options(Format::JsonLines, Selection::Compact, false, true));
}
void BM_FormatTsv(benchmark::State& state) {
  formatAll(state, options(Format::Tsv, Selection::Compact, false, false));
}
// The writer of earlier releases: an ordered JSON tree per name, then dumped.
void BM_FormatEarlierTree(benchmark::State& state) {
  Setup& s = setup();
  std::size_t n = 0;
  for (auto _ : state) {
    for (auto const& r : s.results) {
      std::string line = velnor::testing::earlier::line(r, false, false);
      benchmark::DoNotOptimize(line.data());
    }
    n += s.results.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_FormatJsonLinesCompact)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatEarlierBytes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatWithOrigins)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatTsv)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FormatEarlierTree)->Unit(benchmark::kMillisecond);

// The names parsed in a loop, nothing else: the cost the tool is compared to.
void BM_ParseLoop(benchmark::State& state) {
  Setup& s = setup();
  std::size_t n = 0;
  double const cpu = processCpuMicros();
  for (auto _ : state) {
    for (auto const& name : s.names) benchmark::DoNotOptimize(s.parser->parse(name));
    n += s.names.size();
  }
  state.counters["cpu_us_per_name"] = (processCpuMicros() - cpu) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ParseLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The same loop over five copies on a new thread, as the tool's worker runs it.
void BM_ParseLoopOnNewThread(benchmark::State& state) {
  Setup& s = setup();
  std::size_t n = 0;
  double const cpu = processCpuMicros();
  for (auto _ : state) {
    std::thread t([&] {
      for (int k = 0; k < 5; ++k) {
        for (auto const& name : s.names) benchmark::DoNotOptimize(s.parser->parse(name));
      }
    });
    t.join();
    n += 5 * s.names.size();
  }
  state.counters["cpu_us_per_name"] = (processCpuMicros() - cpu) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ParseLoopOnNewThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The tool's whole run without process start-up: names handed in chunks to
// the workers, records formatted as JSON lines and written to /dev/null.
void BM_Stream(benchmark::State& state) {
  Setup& s = setup();
  int const workers = static_cast<int>(state.range(0));
  Formatter const f(options(Format::JsonLines, Selection::Compact, false, false));
  StreamSettings settings;
  settings.modelDirectory = s.models;
  settings.workers = workers;
  settings.outputFd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  std::size_t n = 0;
  double const cpu = processCpuMicros();
  for (auto _ : state) {
    // Five copies, so that starting the workers weighs as in a real run.
    std::vector<std::string> names;
    for (int k = 0; k < 5; ++k) names.insert(names.end(), s.names.begin(), s.names.end());
    ListSource source(std::move(names));
    streamRecords(source, *s.parser, f, settings);
    n += 5 * s.names.size();
  }
  ::close(settings.outputFd);
  // Every thread's time: the reader's, the workers' and the writer's.
  state.counters["cpu_us_per_name"] = (processCpuMicros() - cpu) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Stream)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The library's batch parser over the same five copies, its workers made
// once: the efficiency the tool is compared to.
void BM_BatchParser(benchmark::State& state) {
  Setup& s = setup();
  velnor::BatchParser batch(s.models, static_cast<int>(state.range(0)));
  std::vector<std::string> names;
  for (int k = 0; k < 5; ++k) names.insert(names.end(), s.names.begin(), s.names.end());
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(batch.parse(names));
    n += names.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_BatchParser)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
