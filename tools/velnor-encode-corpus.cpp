// velnor-encode-corpus: encodes a labelled corpus (JSON lines with a name,
// its character spans and its global labels) with the library's own encoder
// and writes the network inputs and per-token targets as flat little-endian
// arrays that the training code maps into memory.
//
//   velnor-encode-corpus --input corpus.jsonl --out DIR [--models DIR] [--threads N]
//
// DIR receives header.json (label lists, counts, array files with their
// element types) and one file per array:
//   characters, scripts, cases (uint8, one per position), token_of_character
//   (int32 per position: token index within its name, token count for none),
//   position_offsets (int64, names + 1), token_starts (int32 per token,
//   position within its name), split and type (uint8 per token),
//   token_offsets (int64, names + 1), globals (uint8, six per name, 255 for a
//   label the field does not list) and source_line (int32 per name: the
//   line of the input it came from).
#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "model/encoder.hpp"
#include "text/utf8.hpp"
#include "velnor-corpus.hpp"

namespace {

using velnor::corpus::kUnknownClass;

struct Encoded {
  bool kept = false;
  std::vector<std::uint8_t> characters, scripts, cases;
  std::vector<std::int32_t> tokenOfCharacter, tokenStarts;
  std::vector<std::uint8_t> split, type;
  std::array<std::uint8_t, 6> globals{};
  bool cutsToken = false;
  int lostSpans = 0;
  int unknownSpanLabels = 0;
  bool unknownGlobal = false;
  int reason = 0;  // why a name was dropped: 1 bad JSON, 2 refused, 3 untrimmed, 4 offsets
};

std::uint8_t narrow(std::int32_t v) {
  return static_cast<std::uint8_t>(std::clamp<std::int32_t>(v, 0, 255));
}

Encoded encodeLine(velnor::model::SegmenterEncoder& encoder, std::string const& line) {
  Encoded out;
  velnor::corpus::LabelledName labelled;
  try {
    labelled = velnor::corpus::readLabelled(nlohmann::json::parse(line));
  } catch (std::exception const&) {
    out.reason = 1;
    return out;
  }
  // The parser trims names before encoding; corpus offsets refer to the name
  // as written, so a name that trimming would change is left out.
  if (velnor::text::trimmed(labelled.name).size() != labelled.name.size()) {
    out.reason = 3;
    return out;
  }
  auto encoded = encoder.encode(labelled.name);
  if (!encoded) {
    out.reason = 2;
    return out;
  }
  auto const n = static_cast<std::int32_t>(encoded->codePoints.size());
  for (auto const& s : labelled.spans) {
    if (s[0] < 0 || s[1] > n || s[0] >= s[1]) {
      out.reason = 4;
      return out;
    }
  }
  auto targets = velnor::corpus::tokenTargets(*encoded, labelled.spans);
  out.kept = true;
  for (std::size_t p = 0; p < encoded->characters.size(); ++p) {
    out.characters.push_back(narrow(encoded->characters[p]));
    out.scripts.push_back(narrow(encoded->scripts[p]));
    out.cases.push_back(narrow(encoded->cases[p]));
  }
  // Kept as the encoder wrote it: a name without tokens points every position
  // at index 1, which the pooling of its single all-zero row ignores.
  out.tokenOfCharacter = encoded->tokenOfCharacter;
  out.tokenStarts = encoded->tokenStarts;
  out.split = std::move(targets.split);
  out.type = std::move(targets.type);
  out.globals = labelled.globals;
  out.cutsToken = targets.cutsToken;
  out.lostSpans = targets.lostSpans;
  out.unknownSpanLabels = labelled.unknownSpanLabels;
  out.unknownGlobal = std::any_of(out.globals.begin(), out.globals.end(),
                                  [](std::uint8_t g) { return g == kUnknownClass; });
  return out;
}

template <typename T>
void writeArray(std::filesystem::path const& path, std::vector<T> const& values) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<char const*>(values.data()),
            static_cast<std::streamsize>(values.size() * sizeof(T)));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Encodes a labelled corpus into training arrays."};
  std::string input, outDir, modelDir = VELNOR_BUILD_MODEL_DIR;
  unsigned threads = std::max(1u, std::thread::hardware_concurrency());
  app.add_option("--input", input, "corpus JSON lines")->required();
  app.add_option("--out", outDir, "output directory")->required();
  app.add_option("--models", modelDir, "directory of the preprocessing models");
  app.add_option("--threads", threads, "encoding threads");
  CLI11_PARSE(app, argc, argv);
  threads = std::max(1u, threads);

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

  std::vector<Encoded> encoded(lines.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> workers;
  std::vector<std::exception_ptr> failures(threads);
  auto const models = velnor::corpus::encoderModels(modelDir);
  for (unsigned w = 0; w < threads; ++w) {
    workers.emplace_back([&, w] {
      try {
        velnor::model::SegmenterEncoder encoder(models);
        constexpr std::size_t kBlock = 256;
        for (;;) {
          std::size_t begin = next.fetch_add(kBlock);
          if (begin >= lines.size()) break;
          std::size_t end = std::min(lines.size(), begin + kBlock);
          for (std::size_t i = begin; i < end; ++i) {
            encoded[i] = encodeLine(encoder, lines[i]);
            std::string().swap(lines[i]);
          }
        }
      } catch (...) {
        failures[w] = std::current_exception();
        next = lines.size();
      }
    });
  }
  for (auto& t : workers) t.join();
  for (auto const& f : failures) {
    if (!f) continue;
    try {
      std::rethrow_exception(f);
    } catch (std::exception const& e) {
      std::cerr << "velnor-encode-corpus: " << e.what() << "\n";
      return 1;
    }
  }

  std::vector<std::uint8_t> characters, scripts, cases, split, type, globals;
  std::vector<std::int32_t> tokenOfCharacter, tokenStarts, sourceLine;
  std::vector<std::int64_t> positionOffsets{0}, tokenOffsets{0};
  std::int64_t cut = 0, lost = 0, unknownSpans = 0, unknownGlobals = 0;
  std::array<std::int64_t, 5> dropped{};
  std::int32_t maxPositions = 0, maxTokens = 0;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    Encoded& e = encoded[i];
    if (!e.kept) {
      ++dropped[static_cast<std::size_t>(e.reason)];
      continue;
    }
    characters.insert(characters.end(), e.characters.begin(), e.characters.end());
    scripts.insert(scripts.end(), e.scripts.begin(), e.scripts.end());
    cases.insert(cases.end(), e.cases.begin(), e.cases.end());
    tokenOfCharacter.insert(tokenOfCharacter.end(), e.tokenOfCharacter.begin(),
                            e.tokenOfCharacter.end());
    tokenStarts.insert(tokenStarts.end(), e.tokenStarts.begin(), e.tokenStarts.end());
    split.insert(split.end(), e.split.begin(), e.split.end());
    type.insert(type.end(), e.type.begin(), e.type.end());
    globals.insert(globals.end(), e.globals.begin(), e.globals.end());
    sourceLine.push_back(static_cast<std::int32_t>(i));
    positionOffsets.push_back(static_cast<std::int64_t>(characters.size()));
    tokenOffsets.push_back(static_cast<std::int64_t>(tokenStarts.size()));
    maxPositions = std::max(maxPositions, static_cast<std::int32_t>(e.characters.size()));
    maxTokens = std::max(maxTokens, static_cast<std::int32_t>(e.tokenStarts.size()));
    cut += e.cutsToken ? 1 : 0;
    lost += e.lostSpans;
    unknownSpans += e.unknownSpanLabels;
    unknownGlobals += e.unknownGlobal ? 1 : 0;
    e = Encoded();
  }

  std::filesystem::path dir(outDir);
  std::filesystem::create_directories(dir);
  writeArray(dir / "characters", characters);
  writeArray(dir / "scripts", scripts);
  writeArray(dir / "cases", cases);
  writeArray(dir / "token_of_character", tokenOfCharacter);
  writeArray(dir / "position_offsets", positionOffsets);
  writeArray(dir / "token_starts", tokenStarts);
  writeArray(dir / "split", split);
  writeArray(dir / "type", type);
  writeArray(dir / "token_offsets", tokenOffsets);
  writeArray(dir / "globals", globals);
  writeArray(dir / "source_line", sourceLine);

  nlohmann::ordered_json header;
  header["input"] = std::filesystem::absolute(input).string();
  header["names"] = sourceLine.size();
  header["lines"] = lines.size();
  header["positions"] = characters.size();
  header["tokens"] = tokenStarts.size();
  header["max_positions"] = maxPositions;
  header["max_tokens"] = maxTokens;
  header["span_types"] = velnor::corpus::spanTypes();
  nlohmann::ordered_json fields = nlohmann::ordered_json::array();
  for (auto const& f : velnor::corpus::globalFields()) {
    fields.push_back({{"name", f.name}, {"classes", f.classes}});
  }
  header["global_fields"] = fields;
  header["arrays"] = {{"characters", "u1"},        {"scripts", "u1"},
                      {"cases", "u1"},             {"token_of_character", "i4"},
                      {"position_offsets", "i8"},  {"token_starts", "i4"},
                      {"split", "u1"},             {"type", "u1"},
                      {"token_offsets", "i8"},     {"globals", "u1"},
                      {"source_line", "i4"}};
  header["names_cutting_a_token"] = cut;
  header["spans_without_token"] = lost;
  header["unknown_span_labels"] = unknownSpans;
  header["names_with_unknown_global"] = unknownGlobals;
  header["dropped"] = {{"bad_json", dropped[1]},
                       {"refused", dropped[2]},
                       {"untrimmed", dropped[3]},
                       {"bad_offsets", dropped[4]}};
  std::ofstream(dir / "header.json") << header.dump(2) << "\n";

  std::fprintf(stderr,
               "encoded %zu of %zu names: %zu positions, %zu tokens; %lld names with a span "
               "boundary inside a token, %lld spans without a token; dropped %lld bad JSON, "
               "%lld refused, %lld untrimmed, %lld bad offsets\n",
               sourceLine.size(), lines.size(), characters.size(), tokenStarts.size(),
               static_cast<long long>(cut), static_cast<long long>(lost),
               static_cast<long long>(dropped[1]), static_cast<long long>(dropped[2]),
               static_cast<long long>(dropped[3]), static_cast<long long>(dropped[4]));
  return 0;
}
