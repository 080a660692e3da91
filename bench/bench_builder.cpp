// The release builder alone, on analyses shaped like the network's output for
// typical names (no network involved), and on the shipped segmenter's
// analyses of the names of bench/names.txt and bench/realistic_names.txt
// (taken once before timing): everything a parse does after the network,
// paths and folders included.
//
//   build/release/bench/bench_builder --benchmark_filter=Names
//   VELNOR_BENCH_NAMES=2000 valgrind --tool=callgrind --toggle-collect='*buildAllNames*'
//       build/release/bench/bench_builder --benchmark_filter=Names
// With VELNOR_BENCH_NAMES set, each name benchmark builds that many names once
// (for instruction counts under valgrind). In a build configured with
// -DVELNOR_REGEX_STATS=ON the name benchmarks also report regular-expression
// searches per name, and VELNOR_REGEX_REPORT=file writes every pattern's
// counts there. VELNOR_BENCH_FILE=path adds a benchmark of that file's names.
// BM_BuildNamesFreshThread builds each file once per iteration on a new
// thread, so that nothing the builder keeps per thread is warm.
// The name benchmarks also report allocations per name (`allocs_per_name`:
// calls of operator new while the names are built, the pass that warms the
// caches left out).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "model/name_segmenter.hpp"
#include "model/release/fallback.hpp"
#include "model/release/folders.hpp"
#include "model/release/release_builder.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

// Every operator new of this program is counted; the name benchmarks read the
// count before and after their passes.
std::atomic<std::uint64_t> gAllocations{0};

void* countedAllocation(std::size_t size) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new(std::size_t size) {
  return countedAllocation(size);
}
void* operator new[](std::size_t size) {
  return countedAllocation(size);
}
void operator delete(void* p) noexcept {
  std::free(p);
}
void operator delete[](void* p) noexcept {
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
  std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
  std::free(p);
}

namespace {

using velnor::Analysis;
using velnor::SegmentedSpan;
using velnor::SpanType;

// One span to place: its type and the exact text to find in the name. The text is only a view,
// which works here because samples() fills it from string literals.
struct Piece {
  SpanType type;
  std::string_view text;
};

struct Sample {
  std::string name;
  Analysis analysis;
};

// Builds by hand the analysis the network would give. The pieces must be listed in the order they
// stand in the name, because each search starts where the last match ended: "Show.Name" is found
// at 0 to 9, then "S01E02" at 10 to 16. The overall fields get fixed confidences, so only spans,
// content and numbering vary between samples.
Sample sample(std::string name, std::vector<Piece> const& pieces, std::string content,
              std::string numbering) {
  Sample s{std::move(name), {}};
  s.analysis.valid = true;
  std::size_t from = 0;
  for (Piece const& piece : pieces) {
    std::size_t const at = s.name.find(piece.text, from);
    // A text that does not occur after the last match is skipped without an error and leaves the
    // search position alone, so a mistyped piece shows only as a missing span.
    if (at == std::string::npos) continue;
    SegmentedSpan span;
    span.type = piece.type;
    span.label = std::string(velnor::spanTypeName(piece.type));
    span.start = static_cast<std::int32_t>(at);
    // Offsets count bytes and the end is exclusive, one past the last byte of the piece.
    span.end = static_cast<std::int32_t>(at + piece.text.size());
    span.confidence = 0.95f;
    s.analysis.spans.push_back(span);
    from = at + piece.text.size();
  }
  s.analysis.contentField = {std::move(content), 0.9f};
  s.analysis.numberingField = {std::move(numbering), 0.9f};
  s.analysis.packField = {"single", 0.9f};
  s.analysis.specialField = {"none", 0.9f};
  s.analysis.adultField = {"false", 0.9f};
  return s;
}

std::vector<Sample> const& samples() {
  using T = SpanType;
  // Built once, on the first call. Both benchmarks call samples() before their loops, so this work
  // stays out of the timing.
  static std::vector<Sample> const all = {
      sample("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
             {{T::MainTitle, "Show.Name"},
              {T::SeasonEpisodeMarker, "S01E02"},
              {T::Resolution, "1080p"},
              {T::SourceType, "WEB-DL"},
              {T::AudioCodec, "DDP"},
              {T::AudioChannels, "5.1"},
              {T::Codec, "x264"},
              {T::ReleaseGroup, "GROUP"}},
             "live_action_series", "season_episode"),
      sample("Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR10.DV.TrueHD.Atmos.7.1-GRP.mkv",
             {{T::MainTitle, "Movie.Title"},
              {T::Year, "2019"},
              {T::Resolution, "2160p"},
              {T::SourceType, "UHD.BluRay"},
              {T::Edition, "REMUX"},
              {T::Hdr, "HDR10"},
              {T::Hdr, "DV"},
              {T::AudioCodec, "TrueHD"},
              {T::AudioFeature, "Atmos"},
              {T::AudioChannels, "7.1"},
              {T::ReleaseGroup, "GRP"},
              {T::FileExtension, "mkv"}},
             "live_action_movie", "none"),
      sample("[SubGroup] Anime Title - 12 (1080p) [1A2B3C4D].mkv",
             {{T::ReleaseGroup, "[SubGroup]"},
              {T::MainTitle, "Anime Title"},
              {T::EpisodeMarker, "12"},
              {T::Resolution, "1080p"},
              {T::Crc32, "[1A2B3C4D]"},
              {T::FileExtension, "mkv"}},
             "animated_series", "absolute"),
      sample("Film.Name.1998.Remastered.REPACK.1080p.BluRay.x265.10bit.ENG.FRE.GER.ESubs-TEAM",
             {{T::MainTitle, "Film.Name"},
              {T::Year, "1998"},
              {T::Edition, "Remastered"},
              {T::Edition, "REPACK"},
              {T::Resolution, "1080p"},
              {T::SourceType, "BluRay"},
              {T::Codec, "x265"},
              {T::BitDepth, "10bit"},
              {T::AudioLanguage, "ENG"},
              {T::AudioLanguage, "FRE"},
              {T::AudioLanguage, "GER"},
              {T::SubtitleLanguage, "ESubs"},
              {T::ReleaseGroup, "TEAM"}},
             "live_action_movie", "none"),
  };
  return all;
}

void BM_BuildRelease(benchmark::State& state) {
  auto const& all = samples();
  std::size_t i = 0;
  for (auto _ : state) {
    // Goes round the samples in turn, so the reported time is a mean over the four name shapes;
    // iteration 4 is back at sample 0.
    Sample const& s = all[i++ % all.size()];
    benchmark::DoNotOptimize(velnor::model::releaseInfoFromAnalysis(s.name, s.analysis));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildRelease)->Unit(benchmark::kMicrosecond);

// Times a single sample, chosen by the argument, so that the cost of one name shape can be told
// from another's.
void BM_BuildReleaseEach(benchmark::State& state) {
  Sample const& s = samples()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(velnor::model::releaseInfoFromAnalysis(s.name, s.analysis));
  }
}
// The range is inclusive and indexes samples() without a bounds check, so it has to change
// together with the number of samples.
BENCHMARK(BM_BuildReleaseEach)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// The names of one file with the segmenter's analysis of every part the path
// reader parses.
struct AnalysedNames {
  std::vector<std::string> names;
  std::map<std::string, velnor::Analysis> analyses;
  bool loaded = false;
};

// The record of one part from its stored analysis. A parse moves the
// segmenter's analysis into its result; the stored one is not copied there,
// so that copying it is not counted as the builder's work.
velnor::ParseResult buildPart(std::string const& part, velnor::Analysis const& analysis) {
  velnor::ParseResult result;
  result.info = velnor::model::releaseInfoFromAnalysis(part, analysis);
  if (!analysis.valid) velnor::model::fillFallbackRecord(part, result.info);
  return result;
}

AnalysedNames const& analysedNames(std::string const& file) {
  static std::map<std::string, AnalysedNames> cache;
  AnalysedNames& out = cache[file];
  if (out.loaded) return out;
  out.loaded = true;
  std::string const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models + "/segmenter.bin")) return out;
  std::ifstream in(
      file.find('/') == std::string::npos ? std::string(VELNOR_SOURCE_DIR "/bench/") + file : file);
  for (std::string line; std::getline(in, line);) {
    std::string trimmed(velnor::text::trimmed(line));
    if (trimmed.empty() || trimmed.find('\0') != std::string::npos) continue;
    out.names.push_back(std::move(trimmed));
  }
  if (char const* limit = std::getenv("VELNOR_BENCH_NAMES")) {
    std::size_t const n = static_cast<std::size_t>(std::atol(limit));
    if (n < out.names.size()) out.names.resize(n);
  }
  velnor::model::NameSegmenter segmenter(models);
  for (std::string const& name : out.names) {
    velnor::model::release::parsePath(name, [&](std::string const& part) {
      auto [it, added] = out.analyses.try_emplace(part);
      if (added) it->second = segmenter.analyze(part);
      return buildPart(part, it->second);
    });
  }
  return out;
}

void writeRegexReport(std::string const& label, double names) {
  char const* path = std::getenv("VELNOR_REGEX_REPORT");
  if (path == nullptr) return;
  auto rows = velnor::text::regexStats();
  std::sort(rows.begin(), rows.end(),
            [](auto const& a, auto const& b) { return a.searches > b.searches; });
  std::ofstream out(path, std::ios::app);
  out << "# " << label << ": calls, searches, matches per name; pattern\n";
  for (auto const& row : rows) {
    if (row.calls == 0) continue;
    out << static_cast<double>(row.calls) / names << '\t'
        << static_cast<double>(row.searches) / names << '\t'
        << static_cast<double>(row.matches) / names << '\t' << (row.caseless ? "(?i)" : "")
        << row.pattern << '\n';
  }
}

// One pass over the names; its own function so that a profiler can count it
// alone (valgrind --toggle-collect='*buildAllNames*').
// (The part parser is no lambda of it, whose name would toggle counting off.)
struct StoredPartBuilder {
  AnalysedNames const* set;
  velnor::ParseResult operator()(std::string const& p) const {
    return buildPart(p, set->analyses.at(p));
  }
};

[[gnu::noinline]] void buildAllNames(AnalysedNames const& set) {
  velnor::model::release::PartParser const part = StoredPartBuilder{&set};
  for (std::string const& name : set.names) {
    benchmark::DoNotOptimize(velnor::model::release::parsePath(name, part));
  }
}

void BM_BuildNames(benchmark::State& state, std::string const& file) {
  AnalysedNames const& set = analysedNames(file);
  if (set.names.empty()) {
    state.SkipWithError("no shipped segmenter.bin or no names");
    return;
  }
  // Every pattern compiled and every table loaded before counting.
  buildAllNames(set);
  velnor::text::resetRegexStats();
  std::size_t built = 0;
  std::uint64_t const allocationsBefore = gAllocations.load(std::memory_order_relaxed);
  for (auto _ : state) {
    buildAllNames(set);
    built += set.names.size();
  }
  std::uint64_t const allocations =
      gAllocations.load(std::memory_order_relaxed) - allocationsBefore;
  state.SetItemsProcessed(static_cast<std::int64_t>(built));
  if (built > 0) {
    state.counters["allocs_per_name"] =
        static_cast<double>(allocations) / static_cast<double>(built);
  }
  state.counters["us_per_name"] = benchmark::Counter(
      static_cast<double>(built), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  if (velnor::text::regexStatsEnabled() && built > 0) {
    double calls = 0, searches = 0, missed = 0;
    for (auto const& row : velnor::text::regexStats()) {
      calls += static_cast<double>(row.calls);
      searches += static_cast<double>(row.searches);
      missed += static_cast<double>(row.missed);
    }
    if (missed > 0) state.SkipWithError("the regex pre-checks ruled out a text that matches");
    state.counters["regex_calls"] = calls / static_cast<double>(built);
    state.counters["regex_searches"] = searches / static_cast<double>(built);
    writeRegexReport(file, static_cast<double>(built));
  }
}

// One pass over the names on a thread of its own, started for the pass: what
// the builder keeps per thread (buffers, remembered readings) starts empty,
// as for a program that parses each of these names once.
void BM_BuildNamesFreshThread(benchmark::State& state, std::string const& file) {
  AnalysedNames const& set = analysedNames(file);
  if (set.names.empty()) {
    state.SkipWithError("no shipped segmenter.bin or no names");
    return;
  }
  buildAllNames(set);
  std::size_t built = 0;
  for (auto _ : state) {
    std::thread pass([&set] { buildAllNames(set); });
    pass.join();
    built += set.names.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(built));
  state.counters["us_per_name"] = benchmark::Counter(
      static_cast<double>(built), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files = {"names.txt", "realistic_names.txt"};
  if (char const* more = std::getenv("VELNOR_BENCH_FILE")) files.emplace_back(more);
  for (std::string const& file : files) {
    auto* b = benchmark::RegisterBenchmark(("BM_BuildNames/" + file).c_str(),
                                           [file](benchmark::State& s) { BM_BuildNames(s, file); });
    b->Unit(benchmark::kMillisecond);
    if (std::getenv("VELNOR_BENCH_NAMES") != nullptr) b->Iterations(1);
    auto* fresh = benchmark::RegisterBenchmark(
        ("BM_BuildNamesFreshThread/" + file).c_str(),
        [file](benchmark::State& s) { BM_BuildNamesFreshThread(s, file); });
    // The pass runs on another thread: its time is the wall clock's.
    fresh->Unit(benchmark::kMillisecond)->UseRealTime();
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
