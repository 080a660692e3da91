// velnor-evaluate: runs the segmenter network, in int8 and in float, over a
// labelled corpus and prints, per name, the labelled spans (as span decoding
// would read them back from the per-token targets), the spans and global
// verdicts of both precisions, and the encoding and network times.
//
//   velnor-evaluate --input test.jsonl --weights segmenter.bin [--models DIR]
//                   [--threads N] [--out FILE]
//
// One JSON object per line, in input order:
//   {"line": i, "gold": {"spans": [[begin, end, label], ...], "globals": {...}},
//    "int8": {"spans": [...], "globals": {...}}, "float": {...},
//    "encode_us": t, "network_us": t, "character_us": t, "token_us": t, "kernel": path}
// Offsets are code points of the name. A line that cannot be read or encoded
// gives {"line": i, "error": "..."}.
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "model/encoder.hpp"
#include "model/floats/floats.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"
#include "velnor-corpus.hpp"

namespace {

using nlohmann::ordered_json;
using velnor::model::EncodedName;
using velnor::model::Prediction;
using velnor::model::Segmenter;

ordered_json spansJson(std::vector<velnor::model::PredictedSpan> const& spans,
                       std::vector<std::string> const& labels) {
  ordered_json out = ordered_json::array();
  for (auto const& s : spans) {
    std::string label = s.type >= 0 && static_cast<std::size_t>(s.type) < labels.size()
                            ? labels[static_cast<std::size_t>(s.type)]
                            : std::to_string(s.type);
    out.push_back({s.start, s.end, label});
  }
  return out;
}

ordered_json globalsJson(Prediction const& p, std::vector<Segmenter::GlobalField> const& fields) {
  ordered_json out = ordered_json::object();
  for (std::size_t f = 0; f < fields.size() && f < p.globals.size(); ++f) {
    auto const& row = p.globals[f];
    std::size_t best = 0;
    for (std::size_t k = 1; k < row.size(); ++k) {
      if (row[k] > row[best]) best = k;
    }
    out[fields[f].name] = best < fields[f].classes.size() ? fields[f].classes[best] : "";
  }
  return out;
}

ordered_json predictionJson(Segmenter const& net, EncodedName const& e, Prediction const& p) {
  return {{"spans", spansJson(Segmenter::spans(e, p), net.spanTypes())},
          {"globals", globalsJson(p, net.globalFields())}};
}

std::string evaluateLine(velnor::model::SegmenterEncoder& encoder, Segmenter const& int8,
                         Segmenter const& exact, std::string const& line, std::size_t index) {
  ordered_json out;
  out["line"] = index;
  velnor::corpus::LabelledName labelled;
  try {
    labelled = velnor::corpus::readLabelled(nlohmann::json::parse(line));
  } catch (std::exception const& e) {
    out["error"] = std::string("bad line: ") + e.what();
    return out.dump();
  }
  auto t0 = std::chrono::steady_clock::now();
  auto encoded = encoder.encode(labelled.name);
  auto t1 = std::chrono::steady_clock::now();
  if (!encoded) {
    out["error"] = "refused by the encoder";
    return out.dump();
  }
  Prediction p8 = int8.run(*encoded);
  auto t2 = std::chrono::steady_clock::now();
  Prediction pf = exact.run(*encoded);

  // The labelled spans as decoding reads them from perfect predictions.
  auto targets = velnor::corpus::tokenTargets(*encoded, labelled.spans);
  auto const& labels = velnor::corpus::spanTypes();
  Prediction gold;
  for (std::size_t k = 0; k < targets.type.size(); ++k) {
    gold.split.push_back(targets.split[k] ? 1.0f : 0.0f);
    std::vector<float> row(labels.size(), 0.0f);
    row[targets.type[k]] = 1.0f;
    gold.types.push_back(std::move(row));
  }
  ordered_json goldGlobals = ordered_json::object();
  auto const& fields = velnor::corpus::globalFields();
  for (std::size_t f = 0; f < fields.size(); ++f) {
    auto g = labelled.globals[f];
    goldGlobals[fields[f].name] = g < fields[f].classes.size() ? fields[f].classes[g] : "";
  }
  out["gold"] = {{"spans", spansJson(Segmenter::spans(*encoded, gold), labels)},
                 {"globals", goldGlobals},
                 {"cuts_token", targets.cutsToken}};
  out["int8"] = predictionJson(int8, *encoded, p8);
  out["float"] = predictionJson(exact, *encoded, pf);
  using us = std::chrono::duration<double, std::micro>;
  out["encode_us"] = us(t1 - t0).count();
  out["network_us"] = us(t2 - t1).count();
  out["character_us"] = p8.characterMicros;
  out["token_us"] = p8.tokenMicros;
  out["kernel"] = p8.kernelPath;
  return out.dump();
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs the segmenter network over a labelled corpus."};
  std::string input, weightsPath, outPath, modelDir = VELNOR_BUILD_MODEL_DIR;
  unsigned threads = 1;
  app.add_option("--input", input, "corpus JSON lines")->required();
  app.add_option("--weights", weightsPath, "segmenter weights (segmenter.bin)")->required();
  app.add_option("--models", modelDir, "directory of the preprocessing models");
  app.add_option("--threads", threads, "threads (timings are per thread)");
  app.add_option("--out", outPath, "output file (default: standard output)");
  CLI11_PARSE(app, argc, argv);
  threads = std::max(1u, threads);
  // The per-stage times below are taken only with the profile on.
  velnor::model::setProfiling(true);

  std::vector<std::string> lines;
  {
    std::ifstream in(input);
    if (!in) {
      std::cerr << "cannot open " << input << "\n";
      return 1;
    }
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty()) lines.push_back(std::move(line));
    }
  }
  try {
    auto weights = velnor::model::Weights::load(weightsPath);
    Segmenter int8(weights, velnor::model::Precision::Int8);
    Segmenter exact(weights, velnor::model::Precision::Float32);
    std::vector<std::string> results(lines.size());
    std::atomic<std::size_t> next{0};
    std::vector<std::exception_ptr> failures(threads);
    std::vector<std::thread> workers;
    auto const models = velnor::corpus::encoderModels(modelDir);
    for (unsigned w = 0; w < threads; ++w) {
      workers.emplace_back([&, w] {
        try {
          velnor::model::SegmenterEncoder encoder(models);
          for (std::size_t i; (i = next.fetch_add(1)) < lines.size();) {
            results[i] = evaluateLine(encoder, int8, exact, lines[i], i);
          }
        } catch (...) {
          failures[w] = std::current_exception();
          next = lines.size();
        }
      });
    }
    for (auto& t : workers) t.join();
    for (auto const& f : failures) {
      if (f) std::rethrow_exception(f);
    }
    std::ofstream file;
    if (!outPath.empty()) file.open(outPath);
    std::ostream& out = outPath.empty() ? std::cout : file;
    for (auto const& r : results) out << r << "\n";
    if (!out) {
      std::cerr << "velnor-evaluate: cannot write the results\n";
      return 1;
    }
  } catch (std::exception const& e) {
    std::cerr << "velnor-evaluate: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
