// Shared by the corpus tools: the label lists the segmenter is trained with,
// reading one labelled corpus line, and turning its character spans into the
// per-token targets that span decoding reads back.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/encoder.hpp"

namespace velnor::corpus {

// Span type index 0 is the no-span class ("O"); the rest follow the schema.
inline std::vector<std::string> const& spanTypes() {
  static std::vector<std::string> const labels = {
      "O",           "MAIN",           "ALT",
      "subtitle_part", "franchise_prefix", "episode_title",
      "pack_marker", "special_marker", "year",
      "edition",     "resolution",     "frame_size",
      "source_type", "platform",       "codec",
      "bit_depth",   "hdr",            "audio_codec",
      "audio_feature", "audio_channels", "audio_language",
      "subtitle_language", "dual_audio_tag", "hardsub_tag",
      "release_group", "site_banner",  "tracker_tag",
      "season_marker", "episode_marker", "season_episode_marker",
      "volume_marker", "container",    "file_extension",
      "size_tag",    "crc32",          "other"};
  return labels;
}

struct GlobalFieldLabels {
  std::string name;
  std::vector<std::string> classes;
};

// The six global fields in the order the network lists them.
inline std::vector<GlobalFieldLabels> const& globalFields() {
  static std::vector<GlobalFieldLabels> const fields = {
      {"content_kind",
       {"movie", "series", "live_action_movie", "live_action_series", "animated_movie",
        "animated_series", "music", "book_document", "comic_manga", "software", "game", "other"}},
      {"adult", {"false", "true"}},
      {"numbering_kind", {"season_episode", "absolute", "volume", "date", "none"}},
      {"pack_scope", {"single", "episode_batch", "volume", "season", "multi_season", "complete"}},
      {"special_kind", {"none", "ova", "special", "movie"}},
      {"anime", {"false", "true"}},
  };
  return fields;
}

inline int indexOf(std::vector<std::string> const& list, std::string_view label) {
  auto it = std::find(list.begin(), list.end(), label);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// A label of a global field that the field does not list.
inline constexpr std::uint8_t kUnknownClass = 255;

struct LabelledName {
  std::string name;
  std::vector<std::array<std::int32_t, 3>> spans;  // [begin, end) in code points, type index
  std::array<std::uint8_t, 6> globals{};           // class index per field, kUnknownClass if none
  int unknownSpanLabels = 0;
};

// Reads one corpus line. Throws nlohmann::json exceptions on malformed JSON.
inline LabelledName readLabelled(nlohmann::json const& j) {
  LabelledName out;
  out.name = j.at("name").get<std::string>();
  auto const& types = spanTypes();
  if (auto it = j.find("spans"); it != j.end()) {
    for (auto const& s : *it) {
      int type = indexOf(types, s.at(2).get<std::string>());
      if (type < 0) {
        ++out.unknownSpanLabels;
        continue;
      }
      out.spans.push_back({s.at(0).get<std::int32_t>(), s.at(1).get<std::int32_t>(), type});
    }
  }
  auto const& fields = globalFields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    out.globals[f] = kUnknownClass;
    auto it = j.find(fields[f].name);
    if (it == j.end()) continue;
    std::string label = it->is_string() ? it->get<std::string>() : it->dump();
    int index = indexOf(fields[f].classes, label);
    if (index >= 0) out.globals[f] = static_cast<std::uint8_t>(index);
  }
  return out;
}

struct TokenTargets {
  std::vector<std::uint8_t> split;  // 1 where decoding must open a segment
  std::vector<std::uint8_t> type;   // span type of the token's span, 0 outside every span
  bool cutsToken = false;           // a span boundary falls inside a token
  int lostSpans = 0;                // spans holding no token start
};

// A token belongs to the span that contains its first code point. A segment
// opens at the first token of every span and at the first no-span token after
// a span, so that decoding cuts exactly at the span boundaries.
inline TokenTargets tokenTargets(model::EncodedName const& e,
                                 std::vector<std::array<std::int32_t, 3>> const& spans) {
  TokenTargets t;
  std::size_t n = e.tokenSpans.size();
  t.split.assign(n, 0);
  t.type.assign(n, 0);
  std::vector<int> owner(n, -1);
  std::vector<int> members(spans.size(), 0);
  for (std::size_t k = 0; k < n; ++k) {
    auto [b, end] = e.tokenSpans[k];
    for (std::size_t s = 0; s < spans.size(); ++s) {
      if (spans[s][0] <= b && b < spans[s][1]) {
        // "O" spans are text the name labels as outside every span.
        if (spans[s][2] != 0) owner[k] = static_cast<int>(s);
        ++members[s];
        break;
      }
    }
    for (auto const& s : spans) {
      if ((b < s[0] && s[0] < end) || (b < s[1] && s[1] < end)) t.cutsToken = true;
    }
  }
  for (std::size_t k = 0; k < n; ++k) {
    if (owner[k] >= 0) t.type[k] = static_cast<std::uint8_t>(spans[owner[k]][2]);
    int previous = k == 0 ? -2 : owner[k - 1];
    t.split[k] = (k == 0 || owner[k] != previous) ? 1 : 0;
  }
  for (int m : members) t.lostSpans += m == 0 ? 1 : 0;
  return t;
}

inline model::EncoderModels encoderModels(std::filesystem::path const& dir) {
  return {dir / "character_map.bin", dir / "chinese_japanese.bin",
          dir / "transliteration_japanese.bin", dir / "transliteration_chinese.bin"};
}

}  // namespace velnor::corpus
