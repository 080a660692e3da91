// What velnor-parse adds to the parse: formatting one record (compact JSON,
// the earlier bytes, with provenance, TSV) into a reused buffer, against the
// earlier writer that built a JSON tree per name; and the whole streaming run
// (read, parse, format, write in order) against a plain parse loop over the
// same names, on one worker and on eight.
//
// The names are bench/names.txt, or the file $VELNOR_BENCH_FILE names (one
// per line); the streaming benchmarks repeat them up to 50,000.
//
//   build/release/bench/bench_tool_output [--benchmark_filter=Format]
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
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

  Setup() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    models = env ? env : VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(std::filesystem::path(models) / "segmenter.bin")) {
      generated = std::make_unique<velnor::testing::TempDir>("bench_tool");
      velnor::testing::writeModelDirectory(generated->path());
      models = generated->path().string();
    }
    char const* file = std::getenv("VELNOR_BENCH_FILE");
    std::ifstream in(file ? file : VELNOR_SOURCE_DIR "/bench/names.txt", std::ios::binary);
    for (std::string line; std::getline(in, line);) names.push_back(line);
    parser = std::make_unique<velnor::Parser>(models);
  }

  // The records of the names, parsed once, for the formatting benchmarks.
  std::vector<velnor::ParseResult> const& results() {
    if (parsedResults.empty()) {
      for (auto const& n : names) parsedResults.push_back(parser->parse(n));
    }
    return parsedResults;
  }

  // The names repeated up to at least 50,000, so that starting the workers
  // weighs as in a real run.
  std::vector<std::string> streamNames() const {
    std::vector<std::string> out;
    while (!names.empty() && out.size() < 50000) out.insert(out.end(), names.begin(), names.end());
    return out;
  }

 private:
  std::vector<velnor::ParseResult> parsedResults;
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
  auto const& results = setup().results();
  Formatter const f(std::move(o));
  std::string out;
  std::size_t n = 0;
  for (auto _ : state) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      out.clear();
      f.appendRecord(out, results[i], i);
      benchmark::DoNotOptimize(out.data());
    }
    n += results.size();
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
  auto const& results = setup().results();
  std::size_t n = 0;
  for (auto _ : state) {
    for (auto const& r : results) {
      std::string line = velnor::testing::earlier::line(r, false, false);
      benchmark::DoNotOptimize(line.data());
    }
    n += results.size();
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

// The same loop over the stream's names on a new thread, as a worker of the
// tool beyond the first runs it.
void BM_ParseLoopOnNewThread(benchmark::State& state) {
  Setup& s = setup();
  std::vector<std::string> const names = s.streamNames();
  std::size_t n = 0;
  double const cpu = processCpuMicros();
  for (auto _ : state) {
    std::thread t([&] {
      for (auto const& name : names) benchmark::DoNotOptimize(s.parser->parse(name));
    });
    t.join();
    n += names.size();
  }
  state.counters["cpu_us_per_name"] = (processCpuMicros() - cpu) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_ParseLoopOnNewThread)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// What formatting a record adds to its parse, in the two orders a worker
// can take: each record right after its parse (the record still in cache,
// the parse's own data pushing the writer's code and tables out), or a run
// of 64 names parsed into their results first and then formatted together
// (the writer warm for all but the first, the records older), as the tool
// does. Each run of 64 names is parsed three times in turn (without
// formatting, and in each order), the order of the three rotating from one
// run to the next, so that the machine's drift falls on all alike.
// format_us and format_after_batch_us are the differences a name.
void BM_FormatAfterParse(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  Setup& s = setup();
  std::vector<std::string> const names = s.streamNames();
  Formatter const f(options(Format::JsonLines, Selection::Compact, false, false));
  std::string out;
  std::vector<velnor::ParseResult> results;
  double spent[3] = {0, 0, 0};  // plain, formatted after each parse, formatted after the run
  std::size_t n = 0;
  auto run = [&](std::size_t first, std::size_t end, int how) {
    out.clear();
    auto const t0 = Clock::now();
    if (how == 2) {
      results.resize(end - first);
      for (std::size_t i = first; i < end; ++i) results[i - first] = s.parser->parse(names[i]);
      for (std::size_t i = first; i < end; ++i) f.appendRecord(out, results[i - first], i);
      results.clear();
    } else {
      for (std::size_t i = first; i < end; ++i) {
        if (how == 1) {
          f.appendRecord(out, s.parser->parse(names[i]), i);
        } else {
          benchmark::DoNotOptimize(s.parser->parse(names[i]));
        }
      }
    }
    benchmark::DoNotOptimize(out.data());
    return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
  };
  for (auto _ : state) {
    for (std::size_t first = 0; first < names.size(); first += 64) {
      std::size_t const end = std::min(names.size(), first + 64);
      auto const turn = static_cast<int>((first / 64) % 3);
      for (int k = 0; k < 3; ++k) {
        int const how = (turn + k) % 3;
        spent[how] += run(first, end, how);
      }
    }
    n += names.size();
  }
  state.counters["parse_us"] = spent[0] / static_cast<double>(n);
  state.counters["format_us"] = (spent[1] - spent[0]) / static_cast<double>(n);
  state.counters["format_after_batch_us"] = (spent[2] - spent[0]) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(3 * n));
}
BENCHMARK(BM_FormatAfterParse)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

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
    std::vector<std::string> names = s.streamNames();
    n += names.size();
    ListSource source(std::move(names));
    streamRecords(source, *s.parser, f, settings);
  }
  ::close(settings.outputFd);
  // Every thread's time: the reader's, the workers' and the writer's.
  state.counters["cpu_us_per_name"] = (processCpuMicros() - cpu) / static_cast<double>(n);
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_Stream)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The library's batch parser over the same names, its workers made once:
// the efficiency the tool is compared to.
void BM_BatchParser(benchmark::State& state) {
  Setup& s = setup();
  velnor::BatchParser batch(s.models, static_cast<int>(state.range(0)));
  std::vector<std::string> const names = s.streamNames();
  std::size_t n = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(batch.parse(names));
    n += names.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(n));
}
BENCHMARK(BM_BatchParser)->Arg(1)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace


BENCHMARK_MAIN();
