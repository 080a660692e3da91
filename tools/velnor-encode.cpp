// velnor-encode: encodes names, runs the segmenter network on them and prints
// the encodings, the predictions and the decoded spans as JSON.
//
//   velnor-encode [--models DIR] [--weights FILE] [--precision int8|float32]
//                 [--input FILE] [--lines]
//
// The input (a file, or standard input) is a JSON object with either or both of
//   "names":   ["Show.Name.S01E02...", ...]        (encoded with DIR's four
//              preprocessing models; needs --models)
//   "encoded": [{"characters": [...], "scripts": [...], "cases": [...],
//                "tokenOfCharacter": [...], "tokenStarts": [...],
//                "tokenSpans": [[begin, end], ...]}, ...]   (used as given)
// With --lines the input is one name per line instead. The weights default
// to DIR/segmenter.bin. The output is one JSON object
// with the network's span types and global fields and one result per input,
// names first: the encoding, the prediction (split, types, globals, kernel
// path) and the spans. A name the encoder refuses gives {"rejected": true}.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include <filesystem>
#include <optional>

#include "model/encoder.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"

namespace {

using nlohmann::json;
using velnor::model::EncodedName;
using velnor::model::Precision;
using velnor::model::Segmenter;

EncodedName readEncoded(json const& j) {
  EncodedName e;
  e.characters = j.at("characters").get<std::vector<std::int32_t>>();
  e.scripts = j.at("scripts").get<std::vector<std::int32_t>>();
  e.cases = j.at("cases").get<std::vector<std::int32_t>>();
  e.tokenOfCharacter = j.at("tokenOfCharacter").get<std::vector<std::int32_t>>();
  e.tokenStarts = j.at("tokenStarts").get<std::vector<std::int32_t>>();
  for (auto const& span : j.at("tokenSpans")) {
    e.tokenSpans.emplace_back(span.at(0).get<std::int32_t>(), span.at(1).get<std::int32_t>());
  }
  e.tokenCount = std::max<std::int32_t>(static_cast<std::int32_t>(e.tokenStarts.size()), 1);
  return e;
}

json encodingJson(EncodedName const& e) {
  json spans = json::array();
  for (auto const& [b, end] : e.tokenSpans) spans.push_back(json::array({b, end}));
  std::vector<std::uint32_t> codePoints(e.codePoints.begin(), e.codePoints.end());
  return {{"characters", e.characters}, {"scripts", e.scripts},
          {"cases", e.cases},           {"tokenOfCharacter", e.tokenOfCharacter},
          {"tokenCount", e.tokenCount}, {"tokenStarts", e.tokenStarts},
          {"tokenSpans", spans},        {"codePoints", codePoints}};
}

json resultJson(Segmenter const& net, EncodedName const& e) {
  velnor::model::Prediction p = net.run(e);
  json globals = json::object();
  for (std::size_t i = 0; i < p.globals.size() && i < net.globalFields().size(); ++i) {
    globals[net.globalFields()[i].name] = p.globals[i];
  }
  json spans = json::array();
  for (auto const& s : Segmenter::spans(e, p)) {
    json span = {{"type", s.type},
                 {"label", net.spanTypes()[static_cast<std::size_t>(s.type)]},
                 {"start", s.start},
                 {"end", s.end},
                 {"confidence", s.confidence}};
    spans.push_back(span);
  }
  json prediction = {{"split", p.split},           {"types", p.types},
                     {"globals", p.globals},       {"globalsByName", globals},
                     {"kernelPath", p.kernelPath}, {"totalMicros", p.totalMicros}};
  return {{"encoding", encodingJson(e)}, {"prediction", prediction}, {"spans", spans}};
}

int usage() {
  std::fprintf(stderr,
               "usage: velnor-encode [--models DIR] [--weights FILE] [--precision int8|float32] "
               "[--input FILE] [--lines]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string weightsPath, inputPath, modelDirectory;
  Precision precision = Precision::Int8;
  bool lines = false;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--lines") {
      lines = true;
      continue;
    }
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--weights") {
      weightsPath = value;
    } else if (arg == "--models") {
      modelDirectory = value;
    } else if (arg == "--input") {
      inputPath = value;
    } else if (arg == "--precision" && (value == "int8" || value == "float32")) {
      precision = value == "int8" ? Precision::Int8 : Precision::Float32;
    } else {
      return usage();
    }
  }
  if (weightsPath.empty() && !modelDirectory.empty()) {
    weightsPath = (std::filesystem::path(modelDirectory) / "segmenter.bin").string();
  }
  if (weightsPath.empty()) return usage();
  try {
    Segmenter net(velnor::model::Weights::load(weightsPath), precision);
    std::optional<velnor::model::SegmenterEncoder> encoder;
    if (!modelDirectory.empty()) {
      std::filesystem::path dir(modelDirectory);
      encoder.emplace(velnor::model::EncoderModels{
          dir / "character_map.bin", dir / "chinese_japanese.bin",
          dir / "transliteration_japanese.bin", dir / "transliteration_chinese.bin"});
    }
    std::ifstream file;
    if (!inputPath.empty()) {
      file.open(inputPath, std::ios::binary);
      if (!file) throw std::runtime_error("cannot open " + inputPath);
    }
    std::istream& in = inputPath.empty() ? std::cin : file;
    json input;
    if (lines) {
      input["names"] = json::array();
      for (std::string line; std::getline(in, line);) input["names"].push_back(line);
    } else {
      input = json::parse(in);
    }
    json fields = json::array();
    for (auto const& f : net.globalFields()) {
      fields.push_back({{"name", f.name}, {"classes", f.classes}});
    }
    json results = json::array();
    if (input.contains("names")) {
      if (!encoder) throw std::runtime_error("names need --models");
      for (auto const& name : input.at("names")) {
        std::optional<EncodedName> e = encoder->encode(name.get<std::string>());
        results.push_back(e ? resultJson(net, *e) : json{{"rejected", true}});
      }
    }
    if (input.contains("encoded")) {
      for (auto const& item : input.at("encoded")) {
        results.push_back(resultJson(net, readEncoded(item)));
      }
    }
    json out = {{"spanTypes", net.spanTypes()},
                {"globalFields", fields},
                {"precision", precision == Precision::Int8 ? "int8" : "float32"},
                {"results", results}};
    std::cout << out.dump() << "\n";
  } catch (std::exception const& e) {
    std::fprintf(stderr, "velnor-encode: %s\n", e.what());
    return 1;
  }
  return 0;
}
