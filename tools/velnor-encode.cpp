// velnor-encode: runs the segmenter network on encoded names and prints the
// encodings, the predictions and the decoded spans as JSON.
//
//   velnor-encode --weights segmenter.bin [--precision int8|float32] [--input FILE]
//
// The input (a file, or standard input) is a JSON object
//   {"encoded": [{"characters": [...], "scripts": [...], "cases": [...],
//                 "tokenOfCharacter": [...], "tokenStarts": [...],
//                 "tokenSpans": [[begin, end], ...]}, ...]}
// The output is one JSON object with the network's span types and global
// fields and one result per input: the encoding as read, the prediction
// (split, types, globals, kernel path) and the spans.
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"

namespace {

using nlohmann::json;
using velnor::model::NetworkInput;
using velnor::model::Precision;
using velnor::model::Segmenter;

struct Encoded {
  std::vector<std::int32_t> characters, scripts, cases, tokenOfCharacter, tokenStarts;
  std::vector<std::pair<std::int32_t, std::int32_t>> tokenSpans;
};

Encoded readEncoded(json const& j) {
  Encoded e;
  e.characters = j.at("characters").get<std::vector<std::int32_t>>();
  e.scripts = j.at("scripts").get<std::vector<std::int32_t>>();
  e.cases = j.at("cases").get<std::vector<std::int32_t>>();
  e.tokenOfCharacter = j.at("tokenOfCharacter").get<std::vector<std::int32_t>>();
  e.tokenStarts = j.at("tokenStarts").get<std::vector<std::int32_t>>();
  for (auto const& span : j.at("tokenSpans")) {
    e.tokenSpans.emplace_back(span.at(0).get<std::int32_t>(), span.at(1).get<std::int32_t>());
  }
  return e;
}

json encodingJson(Encoded const& e) {
  json spans = json::array();
  for (auto const& [b, end] : e.tokenSpans) spans.push_back({b, end});
  return {{"characters", e.characters},      {"scripts", e.scripts},
          {"cases", e.cases},                {"tokenOfCharacter", e.tokenOfCharacter},
          {"tokenStarts", e.tokenStarts},    {"tokenSpans", spans}};
}

json resultJson(Segmenter const& net, Encoded const& e) {
  velnor::model::Prediction p = net.run(e);
  json globals = json::object();
  for (std::size_t i = 0; i < p.globals.size() && i < net.globalFields().size(); ++i) {
    globals[net.globalFields()[i].name] = p.globals[i];
  }
  json spans = json::array();
  for (auto const& s : Segmenter::spans(e, p)) {
    spans.push_back({{"type", s.type},
                     {"label", net.spanTypes()[static_cast<std::size_t>(s.type)]},
                     {"start", s.start},
                     {"end", s.end},
                     {"confidence", s.confidence}});
  }
  json prediction = {{"split", p.split},           {"types", p.types},
                     {"globals", p.globals},       {"globalsByName", globals},
                     {"kernelPath", p.kernelPath}, {"totalMicros", p.totalMicros}};
  return {{"encoding", encodingJson(e)}, {"prediction", prediction}, {"spans", spans}};
}

int usage() {
  std::fprintf(stderr,
               "usage: velnor-encode --weights FILE [--precision int8|float32] [--input FILE]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string weightsPath, inputPath;
  Precision precision = Precision::Int8;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (i + 1 >= argc) return usage();
    std::string value = argv[++i];
    if (arg == "--weights") {
      weightsPath = value;
    } else if (arg == "--input") {
      inputPath = value;
    } else if (arg == "--precision" && (value == "int8" || value == "float32")) {
      precision = value == "int8" ? Precision::Int8 : Precision::Float32;
    } else {
      return usage();
    }
  }
  if (weightsPath.empty()) return usage();
  try {
    Segmenter net(velnor::model::Weights::load(weightsPath), precision);
    json input;
    if (inputPath.empty()) {
      input = json::parse(std::cin);
    } else {
      std::ifstream in(inputPath);
      if (!in) throw std::runtime_error("cannot open " + inputPath);
      input = json::parse(in);
    }
    json fields = json::array();
    for (auto const& f : net.globalFields()) fields.push_back({{"name", f.name}, {"classes", f.classes}});
    json results = json::array();
    for (auto const& item : input.at("encoded")) results.push_back(resultJson(net, readEncoded(item)));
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
