// Encoding cost per name on one thread, whole and by stage, over
// bench/names.txt ("names") and bench/realistic_names.txt ("realistic"), plus
// a few typical names by script. Uses the model files in $VELNOR_MODEL_DIR or
// <source>/models when all four preprocessing files are there, otherwise a
// small generated set (which reads fewer characters).
//
// Stages: decode (UTF-8 to code points), route (scripts and the
// Chinese/Japanese decision), cj (the decision alone, on each name's Han and
// kana), transliterate (the contextual dictionaries alone, on each name's
// Chinese or Japanese stretches), emit (token bags, transliteration
// included) and encode (all of it, with bag expansion and word tokens).
//   taskset -c 7 build/release/bench/bench_encode --benchmark_filter=File
// Cooled/encode/<file> times the encoder with its caches cooled before each
// name, as a parse leaves them.
//   VELNOR_BENCH_NAMES=300 valgrind --tool=callgrind build/release/bench/bench_encode
//       --benchmark_filter=File/encode/realistic
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/preprocessing_models.hpp"
#include "model/encoder.hpp"

namespace {

using velnor::model::EncodedName;
using velnor::model::EncoderModels;
using velnor::model::SegmenterEncoder;
namespace pre = velnor::model::preprocessing;

struct Fixture {
  std::unique_ptr<velnor::testing::TempDir> dir;
  std::unique_ptr<SegmenterEncoder> encoder;
  std::unique_ptr<pre::ContextualTransliterator> japanese, chinese;
  std::string source;

  Fixture() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    std::filesystem::path models = env ? env : VELNOR_SOURCE_DIR "/models";
    EncoderModels paths{models / "character_map.bin", models / "chinese_japanese.bin",
                        models / "transliteration_japanese.bin",
                        models / "transliteration_chinese.bin"};
    bool const real = std::filesystem::exists(paths.characterMap) &&
                      std::filesystem::exists(paths.chineseJapanese) &&
                      std::filesystem::exists(paths.transliterationJapanese) &&
                      std::filesystem::exists(paths.transliterationChinese);
    if (!real) {
      dir = std::make_unique<velnor::testing::TempDir>("bench_encode");
      auto p = velnor::testing::writePreprocessingModels(dir->path());
      paths = {p.characterMap, p.chineseJapanese, p.transliterationJapanese,
               p.transliterationChinese};
    }
    source = real ? models.string() : "generated test models";
    encoder = std::make_unique<SegmenterEncoder>(paths);
    japanese = std::make_unique<pre::ContextualTransliterator>(paths.transliterationJapanese);
    chinese = std::make_unique<pre::ContextualTransliterator>(paths.transliterationChinese);
  }
};

Fixture& fixture() {
  // Shared by the three benchmarks and built on the first call, which BM_Encode makes before its
  // timing loop.
  static Fixture f;
  return f;
}

// Picks the list for a benchmark argument: 0 is latin, 1 is cjk and every other value gives
// cyrillic.
std::vector<std::string> const& namesOf(int kind) {
  static std::vector<std::string> const latin = {
      "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
      "The.Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-GRP",
      "[SubGroup] Anime Title - 12 (1080p) [A1B2C3D4].mkv",
      "Some Documentary (2021) 720p HDTV x265 AAC",
  };
  // The names are written as UTF-8 bytes. The break before "01" is needed, since a hex escape
  // takes in all hex digits that follow and "\xAC01" would be read as one escape.
  static std::vector<std::string> const cjk = {
      "[\xE5\xAD\x97\xE5\xB9\x95\xE7\xBB\x84] \xE4\xB8\xAD\xE6\x96\x87\xE6\xA0\x87\xE9\xA2\x98 "
      "\xE7\xAC\xAC"
      "01\xE9\x9B\x86 1080p",
      "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAE\xE6\x9D\xB1\xE4\xBA\xAC S01E03 [1080p]",
      "\xE9\x95\xBF\xE5\xA4\xA7\xE7\x9A\x84\xE6\x95\x85\xE4\xBA\x8B.2020.WEB-DL.4K",
      "\xE3\x82\xA2\xE3\x83\x8B\xE3\x83\xA1 \xEC\x95\x88\xEB\x85\x95 - 05 (720p)",
  };
  static std::vector<std::string> const cyrillic = {
      "\xD0\x9C\xD0\xB0\xD1\x81\xD1\x82\xD0\xB5\xD1\x80.\xD0\xB8.\xD0\x9C\xD0\xB0\xD1\x80"
      "\xD0\xB3\xD0\xB0\xD1\x80\xD0\xB8\xD1\x82\xD0\xB0.2024.WEB-DL.1080p",
      "\xD0\xA1\xD0\xB5\xD1\x80\xD0\xB8\xD0\xB0\xD0\xBB.S02E05.\xD0\xA0\xD1\x83\xD1\x81"
      "\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9.720p",
      "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB8 (2010) BDRip 1080p",
  };
  return kind == 0 ? latin : kind == 1 ? cjk : cyrillic;
}

void BM_Encode(benchmark::State& state) {
  auto& f = fixture();
  auto const& names = namesOf(static_cast<int>(state.range(0)));
  std::size_t i = 0, bytes = 0;
  for (auto _ : state) {
    auto const& name = names[i++ % names.size()];
    auto encoded = f.encoder->encode(name);
    benchmark::DoNotOptimize(encoded);
    // Counts UTF-8 bytes, not characters. Most CJK characters here take three bytes and Cyrillic
    // letters two, so byte rates of different scripts do not compare characters.
    bytes += name.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
  // Shows which files were measured, as results from the generated set are not comparable with
  // those from a full one.
  state.SetLabel(f.source);
}
BENCHMARK(BM_Encode)->Arg(0)->ArgName("latin");
BENCHMARK(BM_Encode)->Arg(1)->ArgName("cjk");
BENCHMARK(BM_Encode)->Arg(2)->ArgName("cyrillic");

// One name file prepared for every stage: its code points, routes, Han and
// kana characters, and Chinese or Japanese stretches.
struct Prepared {
  std::vector<std::string> names;
  std::vector<std::vector<char32_t>> codePoints;
  std::vector<std::vector<pre::Route>> routes;
  std::vector<std::vector<char32_t>> cj;  // non-empty only for names with Han or kana
  struct Stretch {
    std::vector<char32_t> characters;
    bool japanese;
  };
  std::vector<Stretch> stretches;
};

Prepared const& prepared(std::string const& which) {
  static std::map<std::string, Prepared> cache;
  auto [it, added] = cache.try_emplace(which);
  Prepared& p = it->second;
  if (!added) return p;
  std::ifstream in(std::string(VELNOR_SOURCE_DIR "/bench/") + which + ".txt");
  for (std::string line; std::getline(in, line);) p.names.push_back(line);
  if (char const* limit = std::getenv("VELNOR_BENCH_NAMES")) {
    auto const n = static_cast<std::size_t>(std::atol(limit));
    if (n < p.names.size()) p.names.resize(n);
  }
  auto& preprocessor = fixture().encoder->preprocessor();
  for (auto const& name : p.names) {
    std::vector<char32_t> cps;
    std::vector<pre::Route> routes;
    if (!pre::CharacterPreprocessor::decode(name, cps)) continue;
    preprocessor.route(cps, routes);
    std::vector<char32_t> cj;
    for (std::size_t i = 0; i < cps.size(); ++i) {
      bool const isCj = routes[i] == pre::Route::ChineseHan || routes[i] == pre::Route::JapaneseCj;
      if (isCj) cj.push_back(cps[i]);
      if (isCj && (i == 0 || routes[i - 1] != routes[i])) {
        p.stretches.push_back({{}, routes[i] == pre::Route::JapaneseCj});
      }
      if (isCj) p.stretches.back().characters.push_back(cps[i]);
    }
    p.codePoints.push_back(std::move(cps));
    p.routes.push_back(std::move(routes));
    p.cj.push_back(std::move(cj));
  }
  return p;
}

enum class Stage { Decode, Route, Cj, Transliterate, Emit, Encode };

void BM_File(benchmark::State& state, Stage stage, std::string const& which) {
  auto& f = fixture();
  Prepared const& p = prepared(which);
  auto& preprocessor = f.encoder->preprocessor();
  auto& detector = preprocessor.chineseJapaneseDetector();
  std::vector<char32_t> cps;
  std::vector<pre::Route> routes;
  std::vector<pre::TokenBag> bags;
  std::vector<pre::ContextualPosition> positions;
  EncodedName encoded;
  for (auto _ : state) {
    switch (stage) {
      case Stage::Decode:
        for (auto const& name : p.names) {
          pre::CharacterPreprocessor::decode(name, cps);
          benchmark::DoNotOptimize(cps.data());
        }
        break;
      case Stage::Route:
        for (auto const& c : p.codePoints) {
          preprocessor.route(c, routes);
          benchmark::DoNotOptimize(routes.data());
        }
        break;
      case Stage::Cj:
        for (auto const& c : p.cj) {
          if (c.empty()) continue;
          auto evidence = detector.evaluateOne(c);
          benchmark::DoNotOptimize(evidence);
        }
        break;
      case Stage::Transliterate:
        for (auto const& s : p.stretches) {
          (s.japanese ? f.japanese : f.chinese)->encode(s.characters, positions);
          benchmark::DoNotOptimize(positions.data());
        }
        break;
      case Stage::Emit:
        for (std::size_t k = 0; k < p.codePoints.size(); ++k) {
          preprocessor.emit(p.codePoints[k], p.routes[k], bags);
          benchmark::DoNotOptimize(bags.data());
        }
        break;
      case Stage::Encode:
        for (auto const& name : p.names) {
          f.encoder->encodeInto(name, encoded);
          benchmark::DoNotOptimize(encoded.characters.data());
        }
        break;
    }
  }
  // Per name of the file, whichever names the stage touches.
  // Inverted rate of a millionth of the names: microseconds per name.
  state.counters["us_per_name"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(p.names.size()) / 1e6,
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetLabel(f.source);
}

// Encoding inside a parse finds its tables and scratch evicted by the
// network and the builder in between. This stands in for them: before each
// name it rewrites a buffer larger than a core's second-level cache, then
// counts only the encoder's own clock (EncodedName::totalMicros, as the
// parse's analysis does) in encode_us.
void BM_Cooled(benchmark::State& state, std::string const& which) {
  auto& f = fixture();
  Prepared const& p = prepared(which);
  constexpr std::size_t kCoolingBytes = std::size_t{1} << 20;
  static std::vector<std::uint64_t> cooling(kCoolingBytes / sizeof(std::uint64_t));
  EncodedName encoded;
  double micros = 0;
  std::size_t encodedNames = 0;
  for (auto _ : state) {
    for (auto const& name : p.names) {
      for (std::size_t k = 0; k < cooling.size(); k += 8) cooling[k] += k;
      benchmark::ClobberMemory();
      f.encoder->encodeInto(name, encoded);
      benchmark::DoNotOptimize(encoded.characters.data());
      micros += encoded.totalMicros;
    }
    encodedNames += p.names.size();
  }
  state.counters["encode_us"] = micros / static_cast<double>(encodedNames);
  state.SetLabel(f.source);
}

void registerFiles() {
  for (char const* file : {"names", "realistic_names"}) {
    std::string const label = std::string("Cooled/encode/") + file;
    auto* b = benchmark::RegisterBenchmark(label.c_str(),
                                           [file](benchmark::State& st) { BM_Cooled(st, file); });
    b->Unit(benchmark::kMillisecond);
    if (std::getenv("VELNOR_BENCH_NAMES")) b->Iterations(1);
  }
  struct Named {
    char const* name;
    Stage stage;
  };
  for (Named const s : {Named{"decode", Stage::Decode}, Named{"route", Stage::Route},
                        Named{"cj", Stage::Cj}, Named{"transliterate", Stage::Transliterate},
                        Named{"emit", Stage::Emit}, Named{"encode", Stage::Encode}}) {
    for (char const* file : {"names", "realistic_names"}) {
      std::string const label = std::string("File/") + s.name + "/" + file;
      auto* b = benchmark::RegisterBenchmark(
          label.c_str(), [s, file](benchmark::State& st) { BM_File(st, s.stage, file); });
      b->Unit(benchmark::kMillisecond);
      if (std::getenv("VELNOR_BENCH_NAMES")) b->Iterations(1);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  registerFiles();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
