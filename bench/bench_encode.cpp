// Encoding throughput of typical names on one thread. Uses the model files in
// $VELNOR_MODEL_DIR or <source>/models when all four preprocessing files are
// there, otherwise a small generated set (which reads fewer characters).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "../tests/support/preprocessing_models.hpp"
#include "model/encoder.hpp"

namespace {

using velnor::model::EncoderModels;
using velnor::model::SegmenterEncoder;

// The encoder under test with the directory its files may live in. Members are destroyed in
// reverse order, so the encoder goes before the temporary directory does. The directory pointer
// stays null when existing model files are used.
struct Fixture {
  std::unique_ptr<velnor::testing::TempDir> dir;
  std::unique_ptr<SegmenterEncoder> encoder;
  std::string source;

  Fixture() {
    char const* env = std::getenv("VELNOR_MODEL_DIR");
    // A set variable wins outright: if its directory is incomplete, the generated set is used and
    // <source>/models is not tried.
    std::filesystem::path models = env ? env : VELNOR_SOURCE_DIR "/models";
    EncoderModels paths{models / "character_map.bin", models / "chinese_japanese.bin",
                        models / "transliteration_japanese.bin",
                        models / "transliteration_chinese.bin"};
    // One missing file is enough to replace all four paths, so existing and generated files are
    // not mixed in one encoder.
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

}  // namespace

BENCHMARK_MAIN();
