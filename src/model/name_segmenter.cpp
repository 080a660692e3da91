#include "model/name_segmenter.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/encoder.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "model/manifest.hpp"
#include "model/schema.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"

namespace velnor::model {

struct NameSegmenter::Implementation {
  SegmenterEncoder encoder;
  std::shared_ptr<Segmenter const> network;
  std::vector<std::int32_t> byteOffsets;  // scratch: start byte of every code point
  // Scratch reused from name to name, so that a name in steady state
  // allocates only its analysis.
  EncodedName encoded;
  Prediction prediction;
  std::vector<PredictedSpan> spans;
  // The span type of each of the network's class labels, looked up once
  // rather than by comparing label texts for every span of every name.
  std::vector<SpanType> spanKinds;
  SpanType unlabelled = SpanType::None;  // the type of a span with no class label

  std::string directory;  // where the preprocessing models were read from
  bool verified = false;  // every file read was checked against the directory's manifest

  Implementation(EncoderModels const& models, std::shared_ptr<Segmenter const> net,
                 std::string_view from)
      : encoder(models), network(std::move(net)), directory(from) {}
  // Shares the other's network and read-only preprocessing tables.
  explicit Implementation(Implementation const& other)
      : encoder(other.encoder),
        network(other.network),
        directory(other.directory),
        verified(other.verified) {}
};

namespace {

constexpr char const* kPreprocessingFiles[] = {"character_map.bin", "chinese_japanese.bin",
                                               "transliteration_japanese.bin",
                                               "transliteration_chinese.bin"};
constexpr char const* kAllModelFiles[] = {"segmenter.bin", "character_map.bin",
                                          "chinese_japanese.bin", "transliteration_japanese.bin",
                                          "transliteration_chinese.bin"};

EncoderModels encoderModels(std::filesystem::path const& directory) {
  return {directory / "character_map.bin", directory / "chinese_japanese.bin",
          directory / "transliteration_japanese.bin", directory / "transliteration_chinese.bin"};
}

std::string& kernelFailurePath() {
  static std::string path;
  return path;
}

// Bytes taken by the code point starting at `i`, by the encoder's own UTF-8
// rules: any malformed sequence (bad lead or continuation, cut short, overlong,
// surrogate, above U+10FFFF) takes one byte, so offsets stay aligned with the
// encoder's code points.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  auto const at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char const b = at(i);
  if (b < 0x80) return 1;
  std::size_t length = 0;
  char32_t cp = 0;
  char32_t minimum = 0;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, cp = b & 0x1F, minimum = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, cp = b & 0x0F, minimum = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, cp = b & 0x07, minimum = 0x10000;
  } else {
    return 1;
  }
  if (i + length > s.size()) return 1;
  for (std::size_t k = 1; k < length; ++k) {
    if ((at(i + k) & 0xC0) != 0x80) return 1;
    cp = (cp << 6) | (at(i + k) & 0x3F);
  }
  if (cp < minimum || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return 1;
  return length;
}

std::int32_t offsetAt(std::vector<std::int32_t> const& offsets, std::int32_t codePoint) {
  if (codePoint < 0) return 0;
  auto const k = static_cast<std::size_t>(codePoint);
  return k < offsets.size() ? offsets[k] : offsets.back();
}

}  // namespace

void codePointByteOffsets(std::string_view name, std::vector<std::int32_t>& offsets) {
  // At most one code point a byte and the end: sized once, trimmed after.
  offsets.resize(name.size() + 1);
  std::size_t n = 0;
  for (std::size_t i = 0; i < name.size();) {
    offsets[n++] = static_cast<std::int32_t>(i);
    i += static_cast<unsigned char>(name[i]) < 0x80 ? 1 : sequenceLength(name, i);
  }
  offsets[n++] = static_cast<std::int32_t>(name.size());
  offsets.resize(n);
}

NameSegmenter::NameSegmenter(std::string_view modelDirectory) {
  std::filesystem::path const directory{std::string(modelDirectory)};
  // A damaged or replaced file is refused before any loader reads it.
  bool const verified = verifyModelFiles(directory, kAllModelFiles);
  // The preprocessing files load first, so a missing one is reported before
  // the weights are even opened.
  EncoderModels const models = encoderModels(directory);
  auto network = [&] {
    Weights const weights = Weights::load((directory / "segmenter.bin").string());
    return std::make_shared<Segmenter const>(weights, Precision::Int8);
  };
  auto impl = std::make_unique<Implementation>(models, nullptr, modelDirectory);
  impl->network = network();  // the weights are released when the lambda returns
  schema::validate(impl->network->spanTypes(), impl->network->globalFields());
  impl->verified = verified;
  implementation_ = std::move(impl);
}

NameSegmenter::NameSegmenter(std::string_view modelDirectory, NameSegmenter const& shared) {
  if (!shared.implementation_) {
    throw std::invalid_argument("segmenter: the shared name segmenter holds no network");
  }
  Implementation const& other = *shared.implementation_;
  // The preprocessing models of the same directory are read-only once
  // loaded, so they are shared as the network is; another directory's are read.
  if (modelDirectory == other.directory) {
    implementation_ = std::make_unique<Implementation>(other);
    return;
  }
  std::filesystem::path const directory{std::string(modelDirectory)};
  bool const verified = verifyModelFiles(directory, kPreprocessingFiles) && other.verified;
  implementation_ =
      std::make_unique<Implementation>(encoderModels(directory), other.network, modelDirectory);
  implementation_->verified = verified;
}

bool NameSegmenter::modelsVerified() const {
  return implementation_ && implementation_->verified;
}

NameSegmenter::NameSegmenter(NameSegmenter&& other) noexcept = default;
NameSegmenter& NameSegmenter::operator=(NameSegmenter&& other) noexcept = default;
NameSegmenter::~NameSegmenter() = default;

Analysis NameSegmenter::analyze(std::string_view name) {
  Analysis analysis;
  if (!implementation_) return analysis;
  Implementation& impl = *implementation_;
  if (!impl.encoder.encodeInto(name, impl.encoded)) return analysis;
  EncodedName const* const encoded = &impl.encoded;
  // Past the bound the network's work per name would be unbounded in effect;
  // such a name is left to the fallback, which is linear in its length.
  if (encoded->tokenSpans.size() > kMaxTokens) return analysis;

  Segmenter const& network = *impl.network;
  kernels::PinnedRoutines const pinned;  // one choice of routines for the whole run
  ProfileCounters const before = profileCounters();
  Prediction const& prediction = impl.prediction;
  network.run(NetworkInput::of(*encoded), impl.prediction);
  ProfileCounters const after = profileCounters();
  analysis.convolutionMicros = static_cast<float>((after.convSeconds - before.convSeconds) * 1e6);
  analysis.matrixMicros = static_cast<float>((after.matrixSeconds - before.matrixSeconds) * 1e6);
  analysis.attentionMicros =
      static_cast<float>((after.attentionSeconds - before.attentionSeconds) * 1e6);

  codePointByteOffsets(name, impl.byteOffsets);
  analysis.valid = true;

  auto const& spanTypes = network.spanTypes();
  if (impl.spanKinds.size() != spanTypes.size()) {
    impl.spanKinds.clear();
    for (std::string const& label : spanTypes) {
      impl.spanKinds.push_back(static_cast<SpanType>(schema::spanType(label)));
    }
    impl.unlabelled = static_cast<SpanType>(schema::spanType(""));
  }
  SpanType const unlabelled = impl.unlabelled;
  Segmenter::spans(NetworkInput::of(*encoded), prediction, impl.spans);
  analysis.spans.reserve(impl.spans.size());
  for (PredictedSpan const& span : impl.spans) {
    SegmentedSpan out;
    out.type = unlabelled;
    if (span.type >= 0 && static_cast<std::size_t>(span.type) < spanTypes.size()) {
      out.label = spanTypes[static_cast<std::size_t>(span.type)];
      out.type = impl.spanKinds[static_cast<std::size_t>(span.type)];
    }
    out.start = offsetAt(impl.byteOffsets, span.start);
    out.end = offsetAt(impl.byteOffsets, span.end);
    out.confidence = std::isfinite(span.confidence) ? span.confidence : 0.0f;
    analysis.spans.push_back(std::move(out));
  }

  SegmentedField* const fields[] = {&analysis.contentField,   &analysis.adultField,
                                    &analysis.numberingField, &analysis.packField,
                                    &analysis.specialField,   &analysis.animeField};
  auto const& globalFields = network.globalFields();
  for (std::size_t i = 0; i < 6 && i < globalFields.size() && i < prediction.globals.size(); ++i) {
    auto const& probabilities = prediction.globals[i];
    auto const& classes = globalFields[i].classes;
    // Probabilities that are not all finite make no prediction.
    if (probabilities.empty() || !std::all_of(probabilities.begin(), probabilities.end(),
                                              [](float p) { return std::isfinite(p); })) {
      continue;
    }
    std::size_t best = 0;
    for (std::size_t k = 1; k < probabilities.size(); ++k) {
      if (probabilities[k] > probabilities[best]) best = k;
    }
    if (best < classes.size()) fields[i]->label = classes[best];
    fields[i]->confidence = probabilities[best];
  }

  analysis.tokenCount = static_cast<std::uint32_t>(encoded->tokenSpans.size());
  analysis.contentKind = static_cast<ContentKind>(schema::contentKind(analysis.contentField.label));
  analysis.numberingKind =
      static_cast<NumberingKind>(schema::numberingKind(analysis.numberingField.label));
  analysis.packScope = static_cast<PackScope>(schema::packScope(analysis.packField.label));
  analysis.specialKind = static_cast<SpecialKind>(schema::specialKind(analysis.specialField.label));
  analysis.adultKind = static_cast<AdultKind>(schema::adultKind(analysis.adultField.label));
  analysis.anime = schema::animeKind(analysis.animeField.label) == 2;
  analysis.cjEvaluated = encoded->cj.evaluated;
  analysis.cjJapanese = encoded->cj.japanese;
  analysis.cjScore = static_cast<float>(encoded->cj.score);
  analysis.kernelPath = prediction.kernelPath != nullptr ? prediction.kernelPath : "";
  analysis.kernelFlag = prediction.kernelFlag;
  analysis.encodeMicros = encoded->totalMicros;
  analysis.networkMicros = prediction.totalMicros;
  return analysis;
}

void NameSegmenter::rememberKernelFailures(std::string_view path) {
  std::string& kept = kernelFailurePath();
  kept.assign(path);
  kernels::rememberBadPaths(kept.c_str());
}

}  // namespace velnor::model
