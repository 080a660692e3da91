// The cost of one hostile name on one thread: the shapes that make the most
// work for the encoder, the network and the builder (alternating letter and
// digit tokens, nothing but separators, nothing but Chinese and Japanese
// characters, nothing but digits), and names of as many words as the network
// still reads (256), at 1, 4, 8 and 16 KB. The last size is the encoder's
// limit, 16384 bytes. Paths whose every "/" joins two tag words ("a b/a b/",
// "Show.Name.2019.1080p/...") run at 16 KB and 1 MiB, the tool's default line
// limit: splitting them must stay linear. Every name should cost well under
// 50 ms.
//
// Uses the shipped models when models/segmenter.bin exists ($VELNOR_MODEL_DIR
// overrides), else a generated model directory with random weights.
//
//   build/release/bench/bench_worst_names [--benchmark_filter=Cjk]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "../tests/support/model_directory.hpp"
#include "velnor/parser.hpp"

namespace {

struct Setup {
  std::unique_ptr<velnor::testing::TempDir> generated;
  std::string models;

  Setup() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    models = env ? env : VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(std::filesystem::path(models) / "segmenter.bin")) {
      generated = std::make_unique<velnor::testing::TempDir>("bench_worst_names");
      velnor::testing::writeModelDirectory(generated->path());
      models = generated->path().string();
    }
  }
};

Setup& setup() {
  static Setup s;
  return s;
}

// `piece` repeated up to `bytes`, never cutting a UTF-8 sequence.
std::string repeated(std::string_view piece, std::size_t bytes) {
  std::string name;
  while (name.size() + piece.size() <= bytes) name += piece;
  for (char c : piece) {
    if (name.size() == bytes) break;
    if ((static_cast<unsigned char>(c) & 0xC0) == 0x80) continue;
    if (static_cast<unsigned char>(c) >= 0x80) break;  // a multi-byte character would not fit
    name += c;
  }
  return name;
}

void worstName(benchmark::State& state, std::string_view piece) {
  Setup& s = setup();
  velnor::Parser parser(s.models);
  std::string const name = repeated(piece, static_cast<std::size_t>(state.range(0)));
  bool fallback = false;
  for (auto _ : state) {
    velnor::ParseResult r = parser.parse(name);
    fallback = r.info.fallback;
    benchmark::DoNotOptimize(r);
  }
  state.counters["bytes"] = static_cast<double>(name.size());
  state.SetLabel(fallback ? "fallback" : "network");
}

void BM_AlternatingTokens(benchmark::State& state) {
  worstName(state, "1a");
}
void BM_Separators(benchmark::State& state) {
  worstName(state, ".-_ []()");
}
void BM_Cjk(benchmark::State& state) {
  worstName(state, "東京の中文字幕がある映画");
}
void BM_Digits(benchmark::State& state) {
  worstName(state, "0123456789");
}
// The most the network still reads: 256 words spread over the whole length.
void BM_WordsAtTheTokenBound(benchmark::State& state) {
  worstName(state, std::string(static_cast<std::size_t>(state.range(0)) / 256 - 1, 'a') + ".");
}

// Every "/" here joins two short tag words, so the split keeps reading one
// growing component.
void BM_PathOfTagWords(benchmark::State& state) {
  worstName(state, "a b/");
}
void BM_PathOfReleaseFolders(benchmark::State& state) {
  worstName(state, "Show.Name.2019.1080p/");
}
// As many folders as the name has room for: short ones, and generic ones
// ("tv", "Season 1"), which the folder reading passes over.
void BM_PathOfShortFolders(benchmark::State& state) {
  worstName(state, "a/");
}
void BM_PathOfGenericFolders(benchmark::State& state) {
  worstName(state, "tv/Season 1/");
}

#define WORST_SIZES(bm)                                                           \
  BENCHMARK(bm)->Arg(1024)->Arg(4096)->Arg(8192)->Arg(16384)->Arg(1 << 20)->Unit( \
      benchmark::kMillisecond)

WORST_SIZES(BM_AlternatingTokens);
WORST_SIZES(BM_Separators);
WORST_SIZES(BM_Cjk);
WORST_SIZES(BM_Digits);
WORST_SIZES(BM_WordsAtTheTokenBound);

#define PATH_SIZES(bm) BENCHMARK(bm)->Arg(16384)->Arg(1 << 20)->Unit(benchmark::kMillisecond)

PATH_SIZES(BM_PathOfTagWords);
PATH_SIZES(BM_PathOfReleaseFolders);
PATH_SIZES(BM_PathOfShortFolders);
PATH_SIZES(BM_PathOfGenericFolders);

}  // namespace

BENCHMARK_MAIN();
