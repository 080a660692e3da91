// Writes the seed corpora of the fuzz targets (committed under fuzz/seeds/):
// small valid model files from the test suite's writers for the readers, and
// names for the encoder, the whole parse and the numbering words.
//
//   build/fuzz/fuzz/velnor_write_fuzz_seeds fuzz/seeds
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/support/model_directory.hpp"
#include "../tests/support/weights_writer.hpp"

namespace {

namespace fs = std::filesystem;
using velnor::testing::Bytes;

void write(fs::path const& dir, std::string const& file, std::string const& bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / file, std::ios::binary) << bytes;
}

void write(fs::path const& dir, std::string const& file, Bytes const& bytes) {
  write(dir, file, std::string(bytes.begin(), bytes.end()));
}

std::string readFile(fs::path const& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Names of the shapes the parser meets: scene, fansub, pack, daily, CJK,
// Cyrillic and Korean names, and a few awkward ones. Built from pieces so
// that they cover many combinations.
std::vector<std::string> names() {
  std::vector<std::string> const titles = {"Show.Name",    "The.Long.Way.Home", "A Quiet Place",
                                           "Star-Crossed", "Tokyo Ghoul",       "K-On!",
                                           "中文字 東京",  "今日の長大",        "Москва слезам",
                                           "한국 이야기",  "Café Über",         "Mr. Robot"};
  std::vector<std::string> const markers = {
      "S01E02", "S02",      "E05",     "1x03",   "S01E01-E03", "- 05",
      "2019",   "(2020)",   "Vol.2",   "第3話",  "Season 1",   "2023.05.14",
      "OVA",    "Complete", "S01-S03", "EP12v2", "[07]",       ""};
  std::vector<std::string> const technical = {
      "1080p.WEB-DL.DDP5.1.x264", "720p.HDTV.x264",         "2160p.UHD.BluRay.x265.10bit.HDR",
      "[1080p][HEVC][FLAC]",      "BDRip.AVC.AAC2.0",       "DVDRip.XviD.AC3",
      "WEBRip.1080p.DV.HDR10+",   "REMUX.TrueHD.7.1.Atmos", "[BD 1920x1080 x264 10bit]",
      "HDTV.AAC.MULTi.SUBBED",    "480p.WEB.h264",          ""};
  std::vector<std::string> const groups = {"-GROUP",      "-SPARKS", "[SubsPlease]", "-NTb",
                                           " [ABCD1234]", ".mkv",    "-FLUX.mp4",    ""};
  std::vector<std::string> out;
  std::size_t k = 0;
  for (std::size_t t = 0; t < titles.size(); ++t) {
    for (std::size_t m = 0; m < markers.size(); ++m) {
      std::string const& tech = technical[(t + m) % technical.size()];
      std::string const& group = groups[(t * 3 + m) % groups.size()];
      std::string const sep = (k++ % 3 == 0) ? " " : ".";
      std::string name = titles[t];
      if (!markers[m].empty()) name += sep + markers[m];
      if (!tech.empty()) name += sep + tech;
      name += group;
      if (t % 4 == 3) name = "[Fansub] " + name;
      out.push_back(name);
    }
  }
  std::vector<std::string> const awkward = {
      "",
      "   ",
      "...",
      "\xFF"
      "ab",
      "\xC0\x80 \xED\xA0\x80 x",
      "a\tb\rc",
      "【字幕组】【东京】【01】【1080P】【简体】",
      "[Group] Title - 05 [1080p][ABCD1234].mkv",
      "Show.Name.2023.05.14.720p.WEB.h264-GRP",
      "Film.1917.1080p",
      "99999999999999999999",
      "S99E9999999999",
      "x264-x265-h264-hevc-avc",
      "((((((((((",
      "]]]]]][[[[[[",
      "😀🎬 Movie 2020",
  };
  out.insert(out.end(), awkward.begin(), awkward.end());
  return out;
}

// Names of a title, season and episode words and tags, for fuzz_numbering:
// the word forms Chinese, Japanese, Latin and Cyrillic names use, joined by
// the separators they are found with.
std::vector<std::string> numberingNames() {
  std::vector<std::string> out = {
      "小猫Q传第1期第1話",
      "[字幕组] 小猫Q传第1期第1話 [1080p].mkv",
      "2021.星之港第二季第3集.mp4",
      "星之港 (第2期) 第七話",
      "猫ジョッキー(第2期) 第3話",
      "【字幕组】【星之港】【第二季】【第05话】【1080P】【简繁内封】",
      "星之港 第四季 - 03 [1080p]",
      "最終章 第1話",
      "某剧SP",
      "[Sub] 星之港 第1-12话 全12话 [BDRip]",
      "Тихая гавань / The Silent Harbor (Сезон 1, Серии 1-8 из 10) (2020) WEB-DL 1080p | Rus, Eng",
      "Тихая.гавань.2 сезон: 1-8 серии",
      "Show.Name.S01E01.1080p.WEB-DL.x264-GROUP",
      "Show Name Season 2 Episode 3 720p",
      "Show.Name.6x10x11x12.HDTV",
      "Show - Season 1 (2017)/Episode 05.mkv",
      "Anime/星之港/Season 2/第3集.mkv",
  };
  std::vector<std::string> const titles = {"小猫Q传", "星之港", "東京の空", "Show.Name", "Москва"};
  std::vector<std::string> const seasons = {"第1期", "第二季", "第2部", "S02", "Сезон 1"};
  std::vector<std::string> const episodes = {"第1話", "第3集", "第十话", "E05", "серия 5"};
  std::vector<std::string> const separators = {"", " ", ".", "_", "-"};
  for (std::size_t t = 0; t < titles.size(); ++t) {
    for (std::size_t s = 0; s < seasons.size(); ++s) {
      std::string const& sep = separators[(t + s) % separators.size()];
      std::string const& episode = episodes[(t * 2 + s) % episodes.size()];
      out.push_back(titles[t] + sep + seasons[s] + sep + episode);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s SEED_DIRECTORY\n", argv[0]);
    return 2;
  }
  fs::path const out = argv[1];
  velnor::testing::TempDir models("fuzz_seeds");
  velnor::testing::writeModelDirectory(models.path());
  velnor::testing::TempDir japanese("fuzz_seeds_ja");
  velnor::testing::writePreprocessingModels(japanese.path(), true);

  // The readers: each of the generated model files, and a second variant.
  write(out / "fuzz_weights", "segmenter.bin", readFile(models.path() / "segmenter.bin"));
  velnor::testing::WeightsWriter small;
  small.floats("bias", {2}, {0.5f, -1.5f});
  small.int8("proj", {2, 3}, {1, -2, 3, 4, 5, -128}, {0.25f, 2.f});
  small.text("labels", "Title\nYear");
  small.floats("scale", {1}, {3.f});
  write(out / "fuzz_weights", "every_kind.bin", small.bytes());
  write(out / "fuzz_character_map", "character_map.bin",
        readFile(models.path() / "character_map.bin"));
  write(out / "fuzz_cj_model", "chinese.bin", readFile(models.path() / "chinese_japanese.bin"));
  write(out / "fuzz_cj_model", "japanese.bin", readFile(japanese.path() / "chinese_japanese.bin"));
  write(out / "fuzz_transliterator", "japanese.bin",
        readFile(models.path() / "transliteration_japanese.bin"));
  write(out / "fuzz_transliterator", "chinese.bin",
        readFile(models.path() / "transliteration_chinese.bin"));

  // The names: one per seed for the encoder and for single parses (control
  // byte 0), then batches of twenty (control 1) and long repeats (control 2).
  std::vector<std::string> const all = names();
  for (std::size_t i = 0; i < all.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "name_%03zu", i);
    write(out / "fuzz_encode", file, all[i]);
    write(out / "fuzz_parse", file, std::string(1, '\0') + all[i]);
  }
  for (std::size_t b = 0; b * 20 < all.size(); ++b) {
    std::string batch(1, '\1');
    for (std::size_t i = b * 20; i < all.size() && i < (b + 1) * 20; ++i) batch += all[i] + "\n";
    char file[32];
    std::snprintf(file, sizeof file, "batch_%02zu", b);
    write(out / "fuzz_parse", file, batch);
  }
  std::vector<std::string> const numbering = numberingNames();
  for (std::size_t i = 0; i < numbering.size(); ++i) {
    char file[32];
    std::snprintf(file, sizeof file, "name_%03zu", i);
    write(out / "fuzz_numbering", file, numbering[i]);
  }
  std::string const repeats[] = {"1a", "中文", ".", "Show.Name.S01E02."};
  for (std::size_t r = 0; r < std::size(repeats); ++r) {
    char file[32];
    std::snprintf(file, sizeof file, "long_%zu", r);
    // The second byte sets how far past 16300 bytes the name runs.
    write(out / "fuzz_parse", file, std::string(1, '\2') + static_cast<char>(r * 60) + repeats[r]);
  }
  return 0;
}
