// A complete text form of a ParseResult for comparing two runs bit for bit:
// every record field, every provenance entry and the analysis, with floats as
// their exact bit patterns. Timings and the kernel path name are left out, as
// they differ between runs and paths without any result changing.
//
//   std::string line = describe(parser.parse(name));
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../network/network_fixture.hpp"
#include "../support/model_directory.hpp"
#include "velnor/release.hpp"

namespace velnor::testing {

// Builds one line of text out of key=value pairs, each ended by a space, in the order the calls
// are made. The overloads of put choose the form by the value's type, so the same calls on equal
// values give equal text, and two runs can be compared or hashed as plain strings.
class ResultWriter {
 public:
  // The reference points into the writer and lasts only as long as it does.
  std::string const& text() const { return out_; }

  // The byte count in front keeps values apart that contain spaces, '=' or text looking like
  // another pair: a title "ab c" is written as "title=4:ab c ".
  void put(char const* key, std::string_view v) {
    out_ += key;
    out_ += '=';
    out_ += std::to_string(v.size());
    out_ += ':';
    out_ += v;
    out_ += ' ';
  }
  // Callers cast narrower integers to long long themselves, because a plain int converts equally
  // well to long long and to float and the call would be ambiguous.
  void put(char const* key, long long v) {
    out_ += key;
    out_ += '=';
    out_ += std::to_string(v);
    out_ += ' ';
  }
  // Writes the 32 bits as eight hex digits, so 1.0f becomes "f3f800000". Decimal text could round
  // away a difference in the last bit, and comparing values would treat 0.0 and -0.0 as equal.
  void put(char const* key, float v) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "%08x", std::bit_cast<std::uint32_t>(v));
    out_ += key;
    out_ += "=f";
    out_ += hex;
    out_ += ' ';
  }
  // An absent number is written as the string "1:-", which no integer produces, so absent and 0
  // stay distinct.
  void put(char const* key, std::optional<std::int32_t> const& v) {
    if (v) {
      put(key, static_cast<long long>(*v));
    } else {
      put(key, std::string_view("-"));
    }
  }
  // The count comes first so that the end of the list is visible: {"en", "fr"} under languages
  // gives "languages=2 -=2:en -=2:fr ". An empty list still leaves its "=0".
  void put(char const* key, std::vector<std::string> const& list) {
    put(key, static_cast<long long>(list.size()));
    for (auto const& s : list) put("-", s);
  }
  // Writes the enumerator's number, not its label, so renumbering an enum changes the dump even
  // where the meaning stays the same.
  template <typename E>
  void code(char const* key, E v) {
    put(key, static_cast<long long>(v));
  }
  void flag(char const* key, bool v) { put(key, static_cast<long long>(v)); }

 private:
  std::string out_;
};

// The order and spelling of the keys are part of the result: the recorded digests hash this text,
// so adding, renaming or moving a put changes them all. A field that is not written here is not
// compared.
inline std::string describe(ParseResult const& result) {
  ResultWriter w;
  ReleaseInfo const& r = result.info;
  w.put("input", r.input);
  w.code("medium", r.medium);
  w.put("container", r.container);
  w.put("title", r.title);
  w.put("episodeTitle", r.episodeTitle);
  w.put("alternativeTitles", r.alternativeTitles);
  w.put("franchisePrefix", r.franchisePrefix);
  w.put("year", r.year);
  // Packs the date into one decimal number, for example 2020-03-07 into 20200307; a date with all
  // parts zero gives 0.
  w.put("airDate",
        static_cast<long long>(r.airDate.year * 10000 + r.airDate.month * 100 + r.airDate.day));
  w.code("resolution", r.resolution);
  w.code("source", r.source);
  w.put("platform", r.platform);
  w.flag("proper", r.proper);
  w.flag("repack", r.repack);
  w.put("revision", static_cast<long long>(r.revision));
  w.put("realCount", static_cast<long long>(r.realCount));
  w.code("edition", r.edition);
  // Same count-then-entries form as the string list overload, written out because these entries
  // are enums.
  w.put("editions", static_cast<long long>(r.editions.size()));
  for (auto e : r.editions) w.code("-", e);
  w.code("videoCodec", r.videoCodec);
  w.put("audioCodec", r.audioCodec);
  w.put("audioChannels", r.audioChannels);
  w.put("audioProfile", r.audioProfile);
  w.put("hdr", r.hdr);
  w.put("releaseGroup", r.releaseGroup);
  w.put("releaseGroups", r.releaseGroups);
  w.put("season", r.season);
  w.put("lastSeason", r.lastSeason);
  w.put("episode", r.episode);
  w.put("lastEpisode", r.lastEpisode);
  w.put("absoluteEpisode", r.absoluteEpisode);
  w.put("lastAbsoluteEpisode", r.lastAbsoluteEpisode);
  w.put("episodeCount", r.episodeCount);
  // A flag is known only by its position in the string of 0s and 1s; the tenth character, for
  // instance, is tenBit. Inserting one in the middle shifts those after it.
  bool const flags[] = {r.pack,       r.special,     r.complete,  r.hdr10,      r.dolbyVision,
                        r.hdr10Plus,  r.hlg,         r.remux,     r.aiUpscale,  r.tenBit,
                        r.hybrid,     r.lightEncode, r.threeD,    r.downscaled, r.dualAudio,
                        r.englishDub, r.multiAudio,  r.multiSubs, r.hardSubs,   r.anime,
                        r.hasTitle,   r.fallback};
  std::string bits;
  for (bool f : flags) bits += f ? '1' : '0';
  w.put("flags", bits);
  w.code("subtitleFormat", r.subtitleFormat);
  w.put("languages", r.languages);
  w.put("subtitleLanguages", r.subtitleLanguages);
  w.code("contentKind", r.contentKind);
  w.code("numberingKind", r.numberingKind);
  w.code("packScope", r.packScope);
  w.code("specialKind", r.specialKind);
  w.code("adultKind", r.adultKind);
  w.put("contentConfidence", r.contentConfidence);
  w.put("animeConfidence", r.animeConfidence);
  w.put("numberingConfidence", r.numberingConfidence);
  w.put("packConfidence", r.packConfidence);
  w.put("specialConfidence", r.specialConfidence);
  w.put("adultConfidence", r.adultConfidence);
  w.put("origins", static_cast<long long>(r.origins.size()));
  for (auto const& o : r.origins) {
    w.code("field", o.field);
    w.put("value", o.value);
    w.put("text", o.text);
    w.put("start", static_cast<long long>(o.start));
    w.put("end", static_cast<long long>(o.end));
    w.put("confidence", o.confidence);
    w.flag("empty", o.empty);
  }
  // The kinds and the anime flag are written again from the analysis, so a difference between it
  // and the record built from it shows up on the right side.
  Analysis const& a = result.analysis;
  w.flag("valid", a.valid);
  w.put("spans", static_cast<long long>(a.spans.size()));
  for (auto const& s : a.spans) {
    w.code("type", s.type);
    w.put("label", s.label);
    w.put("start", static_cast<long long>(s.start));
    w.put("end", static_cast<long long>(s.end));
    w.put("confidence", s.confidence);
  }
  // All six share the key "global", so their order here is what tells them apart.
  for (SegmentedField const* f : {&a.contentField, &a.adultField, &a.numberingField, &a.packField,
                                  &a.specialField, &a.animeField}) {
    w.put("global", f->label);
    w.put("confidence", f->confidence);
  }
  w.code("contentKind", a.contentKind);
  w.code("adultKind", a.adultKind);
  w.flag("anime", a.anime);
  w.code("numberingKind", a.numberingKind);
  w.code("packScope", a.packScope);
  w.code("specialKind", a.specialKind);
  w.flag("cjEvaluated", a.cjEvaluated);
  w.flag("cjJapanese", a.cjJapanese);
  w.put("cjScore", a.cjScore);
  w.flag("kernelFlag", a.kernelFlag);
  w.put("tokenCount", static_cast<long long>(a.tokenCount));
  return w.text();
}

// 64-bit FNV-1a, enough to tell two dumps apart.
inline std::uint64_t digestOf(std::string_view text, std::uint64_t hash = 1469598103934665603ull) {
  // Reading bytes as unsigned matters for UTF-8: a signed byte of 0x80 or above would be
  // sign-extended and flip the upper bits of the hash too. Since the running hash is a parameter,
  // hashing a text in pieces gives the same value as hashing it whole.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// The names the comparisons run over: bench/names.txt, then (unless
// `withRealNames` is false) the name of every line of
// tests/realnames/names.jsonl (the "name" member, JSON escapes kept undecoded
// apart from \" and \\, which is all those lines use).
inline std::vector<std::string> identityNames(std::string const& sourceDir,
                                              bool withRealNames = true) {
  std::vector<std::string> names;
  std::ifstream bench(sourceDir + "/bench/names.txt");
  // Blank lines are kept as empty names. These names come first, so the list without real names is
  // a prefix of the full one.
  for (std::string line; std::getline(bench, line);) names.push_back(line);
  if (!withRealNames) return names;
  std::ifstream real(sourceDir + "/tests/realnames/names.jsonl");
  for (std::string line; std::getline(real, line);) {
    // The match is literal: a line with a space after the colon is skipped.
    std::string const key = "\"name\":\"";
    auto at = line.find(key);
    if (at == std::string::npos) continue;
    std::string name;
    for (std::size_t i = at + key.size(); i < line.size() && line[i] != '"'; ++i) {
      // Drops the backslash and takes the next character as it is, so an escaped quote does not
      // end the name.
      if (line[i] == '\\' && i + 1 < line.size()) ++i;
      name += line[i];
    }
    names.push_back(name);
  }
  return names;
}

// Segmenter shapes with random weights and the library's labels. Wide: four
// 128-channel convolutions and a two-layer 128-wide transformer. Training
// defaults: the shape the training script builds unless told otherwise
// (three 64-channel convolutions, a two-layer 64-wide transformer).
inline NetworkConfig wideSchemaConfig(unsigned seed = 1) {
  NetworkConfig c = schemaNetworkConfig(seed);
  c.characterWidth = 32;
  c.scriptWidth = 8;
  c.caseWidth = 4;
  // The three lists run in parallel, one entry per convolution, and must keep equal lengths.
  c.channels = {128, 128, 128, 128};
  c.kernels = {3, 3, 3, 3};
  c.dilations = {1, 2, 4, 1};
  c.tokenWidth = 128;
  // The token width divides evenly among the heads: 128 / 4 = 32 each.
  c.heads = 4;
  c.layers = 2;
  c.feedForward = 256;
  c.positionRows = 64;
  c.splitHidden = 64;
  c.globalTrunk = 64;
  return c;
}

// Whatever is not set here, such as the heads, layers and character width, follows the wide shape
// and changes with it.
inline NetworkConfig trainingDefaultsSchemaConfig(unsigned seed = 1) {
  NetworkConfig c = wideSchemaConfig(seed);
  c.channels = {64, 64, 64};
  c.kernels = {3, 3, 3};
  c.dilations = {1, 2, 4};
  c.tokenWidth = 64;
  c.feedForward = 128;
  return c;
}

inline void writeSchemaModelDirectory(std::filesystem::path const& dir, NetworkConfig const& c) {
  writePreprocessingModels(dir);
  ArtifactSpec artifact(c);
  // One line per global field, in the form name=first,second,third, with the classes in the order
  // schemaGlobalClasses gives them.
  std::string fields;
  for (auto const& [name, classes] : schemaGlobalClasses()) {
    fields += name + "=";
    for (std::size_t k = 0; k < classes.size(); ++k) fields += (k ? "," : "") + classes[k];
    fields += "\n";
  }
  artifact.text("meta.global_fields", fields);
  writeFile(dir / "segmenter.bin", artifact.bytes(true));
}

}  // namespace velnor::testing
