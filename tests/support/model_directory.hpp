// A complete model directory for tests: the small preprocessing models and a
// segmenter artifact with random weights whose labels fit the library's
// schema (every span type label, all six global fields).
//
//   TempDir dir("x");
//   writeModelDirectory(dir.path());
//   Parser parser(dir.path().string());
#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../network/network_fixture.hpp"
#include "model/manifest.hpp"
#include "preprocessing_models.hpp"

namespace velnor::testing {

inline NetworkConfig schemaNetworkConfig(unsigned seed = 1) {
  NetworkConfig c;
  c.spanTypes =
      "O\nMAIN\nALT\nsubtitle_part\nfranchise_prefix\nepisode_title\npack_marker\n"
      "special_marker\nyear\nedition\nresolution\nframe_size\nsource_type\nplatform\ncodec\n"
      "bit_depth\nhdr\naudio_codec\naudio_feature\naudio_channels\naudio_language\n"
      "subtitle_language\ndual_audio_tag\nhardsub_tag\nrelease_group\nsite_banner\n"
      "tracker_tag\nseason_marker\nepisode_marker\nseason_episode_marker\nvolume_marker\n"
      "container\nfile_extension\nsize_tag\ncrc32\nother\n";
  c.globals = {{"content_kind", 4}, {"adult", 2}, {"numbering_kind", 5},
               {"pack_scope", 6},   {"special_kind", 4}, {"anime", 2}};
  c.seed = seed;
  return c;
}

// Class labels the schema knows, per global field, in head order.
inline std::vector<std::pair<std::string, std::vector<std::string>>> schemaGlobalClasses() {
  return {{"content_kind", {"movie", "series", "music", "other"}},
          {"adult", {"false", "true"}},
          {"numbering_kind", {"season_episode", "absolute", "volume", "date", "none"}},
          {"pack_scope", {"single", "episode_batch", "volume", "season", "multi_season", "complete"}},
          {"special_kind", {"none", "ova", "special", "movie"}},
          {"anime", {"false", "true"}}};
}

inline ArtifactSpec schemaArtifact(unsigned seed = 1) {
  ArtifactSpec artifact(schemaNetworkConfig(seed));
  std::string fields;
  for (auto const& [name, classes] : schemaGlobalClasses()) {
    fields += name + "=";
    for (std::size_t k = 0; k < classes.size(); ++k) fields += (k ? "," : "") + classes[k];
    fields += "\n";
  }
  artifact.text("meta.global_fields", fields);
  return artifact;
}

inline constexpr char const* kModelFiles[] = {
    "segmenter.bin", "character_map.bin", "chinese_japanese.bin", "transliteration_japanese.bin",
    "transliteration_chinese.bin"};

// Writes the SHA-256 manifest ("sha256sums") of the five model files in `dir`.
inline void writeManifest(std::filesystem::path const& dir) {
  std::string text;
  for (char const* name : kModelFiles) {
    Bytes const bytes = readFile(dir / name);
    text += model::sha256Hex(bytes) + "  " + name + "\n";
  }
  writeFile(dir / "sha256sums", Bytes(text.begin(), text.end()));
}

// Writes all five model files into `dir` (int8 weights, as shipped), with
// their manifest unless `manifest` is false (a directory built by hand).
inline void writeModelDirectory(std::filesystem::path const& dir, unsigned seed = 1,
                                bool manifest = true) {
  writePreprocessingModels(dir);
  writeFile(dir / "segmenter.bin", schemaArtifact(seed).bytes(true));
  if (manifest) writeManifest(dir);
}

}  // namespace velnor::testing
