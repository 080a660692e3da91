// The neural segmenter: built once from a weights artifact, then run on
// encoded names to predict where spans begin, what type each token has, and
// the global verdicts carried by the summary tokens.
//
// A Segmenter is an immutable, shared network: copies share one block, and any
// number of threads may run the same network at once (temporary buffers are
// per thread).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "model/encoder.hpp"
#include "model/kernels/kernels.hpp"
#include "model/weights.hpp"

namespace velnor::model {

class EmbeddingTaps;
struct TapTables;

enum class Precision : std::uint8_t {
  Int8 = 0,     // int8 entries kept packed for the integer kernels; fast float primitives
  Float32 = 1,  // every product in float; exact GELU and attention softmax
};

// The network's answer for one name.
struct Prediction {
  std::vector<float> split;                 // per token: probability that a span begins there
  std::vector<std::vector<float>> types;    // per token: distribution over the span types
  std::vector<std::vector<float>> globals;  // per global field: distribution over its classes
  char const* kernelPath = "";
  bool kernelFlag = false;
  float characterMicros = 0;
  float tokenMicros = 0;
  float totalMicros = 0;
};

struct PredictedSpan {
  std::int32_t type = 0;   // index into spanTypes(); never 0
  std::int32_t start = 0;  // code-point range of the name, [start, end)
  std::int32_t end = 0;
  float confidence = 0;  // mean probability of the winning type over the span's tokens
};

// The parts of an encoded name that the network reads, as views.
struct NetworkInput {
  std::span<std::int32_t const> characters;
  std::span<std::int32_t const> scripts;
  std::span<std::int32_t const> cases;
  std::span<std::int32_t const> tokenOfCharacter;                     // >= token count: no token
  std::span<std::int32_t const> tokenStarts;                          // one per token
  std::span<std::pair<std::int32_t, std::int32_t> const> tokenSpans;  // one per token

  static NetworkInput of(EncodedName const& e) {
    return {e.characters, e.scripts, e.cases, e.tokenOfCharacter, e.tokenStarts, e.tokenSpans};
  }
};

class Segmenter {
 public:
  struct GlobalField {
    std::string name;
    std::vector<std::string> classes;  // in the order of the head's outputs
  };

  // One fully connected layer.
  struct Matrix {
    std::int32_t cols = 0;
    std::int32_t rows = 0;
    kernels::PackedMatrix packed;  // only for an int8 weight entry
    std::vector<float> dense;      // rows x cols; empty for an int8 entry at Int8 precision
    std::vector<float> bias;       // rows values, or empty for zero bias
    bool head = false;             // output heads may use the exact product

    // Whether the product runs on the integer kernels at this precision.
    bool usesIntegers(Precision precision) const {
      return precision == Precision::Int8 && dense.empty() && !packed.data.empty();
    }
  };

  struct Prepared {
    struct Conv {
      Matrix matrix;  // rows = out channels, column t * inChannels + c = weight of tap t, channel c
      std::int32_t inChannels = 0;
      std::int32_t outChannels = 0;
      std::int32_t kernel = 0;
      std::int32_t dilation = 0;
      std::vector<float> normWeight;
      std::vector<float> normBias;
    };
    struct EncoderLayer {
      Matrix inProj;  // 3d rows: queries, keys, values
      Matrix outProj;
      Matrix linear1;
      Matrix linear2;
      std::vector<float> norm1Weight, norm1Bias, norm2Weight, norm2Bias;
    };

    Precision precision = Precision::Int8;
    std::vector<float> characterEmbedding, scriptEmbedding, caseEmbedding;
    std::int32_t characterWidth = 0, scriptWidth = 0, caseWidth = 0;
    std::int32_t characterRows = 0, scriptRows = 0, caseRows = 0;
    std::int32_t embeddingWidth = 0;
    std::vector<Conv> convs;
    std::int32_t charChannels = 0;
    Matrix project;
    std::vector<float> position, positionEnd, summary;
    std::int32_t positionRows = 0;
    std::int32_t summaryRows = 0;
    // The first layer's queries, keys and values of the summary rows
    // (summaryRows x 3 tokenWidth), computed once by the portable code: those
    // rows enter the first layer as the learned constants above, with no
    // position added, and layer normalisation, quantisation and the product
    // each treat a row on its own, so these are the bits every Exact run
    // computes for them. Empty when there are no summary rows.
    std::vector<float> summaryQueries;
    std::int32_t tokenWidth = 0;
    std::int32_t heads = 0;
    std::vector<EncoderLayer> layers;
    bool fastFloats = false;
    Matrix splitHidden, splitOut, typeHead, globalTrunk;
    std::vector<Matrix> globalHeads;
    // The global heads one under another, in field order, when they are all
    // stored alike (rows 0 otherwise): one product over every summary row
    // replaces a product per head, and row i's block of head i is head i's
    // answer (every output is computed on its own, so the bits are the same).
    Matrix globalHeadsJoined;
    std::vector<std::string> spanTypes;
    std::vector<GlobalField> globalFields;
    // The first convolution from per-row tap sums where it runs on integers
    // (null otherwise): the same floats as its product, without it.
    std::shared_ptr<EmbeddingTaps const> embeddingTaps;

    // n positions of inChannels values to n rows of outChannels, then layer
    // normalisation and GELU per position.
    void applyConv(Conv const& conv, float const* in, int n, float* out) const;
    // The first convolution of n positions of the input's ids from the tap
    // tables (embeddingTaps), then layer normalisation and GELU: applyConv's
    // result on the embedded rows, bit for bit.
    void applyConvTaps(TapTables const& tables, NetworkInput const& input, int n, float* out) const;
    // One pre-norm encoder layer over `rows` rows of x, in place.
    void attention(EncoderLayer const& layer, int rows, std::vector<float>& x) const;
    // The same with the in-projection of the first `knownRows` rows given
    // (knownRows x 3 tokenWidth values, for rows whose layer normalisation
    // and in-projection are known beforehand): only the other rows go
    // through norm1 and the in-projection.
    void attention(EncoderLayer const& layer, int rows, std::vector<float>& x,
                   float const* knownQueries, int knownRows) const;
    // Whether summaryQueries holds what this thread's routines compute: the
    // baseline float table with Exact accuracy (or float products), and no
    // emulating probe.
    bool summaryQueriesApply() const;
    // n rows of m.cols values to n rows of m.rows values, GELU afterwards when asked.
    void applyMatrix(Matrix const& m, float const* in, int n, float* out, bool activate) const;
    // The same product added to what out holds: out + value for each output
    // (the residual sums of the encoder layers).
    void applyMatrixAdding(Matrix const& m, float const* in, int n, float* out) const;

   private:
    // The product behind both: into out, or added to it.
    void product(Matrix const& m, float const* in, int n, float* out, bool accumulate) const;
  };

  // Builds the network. Throws std::runtime_error on an artifact it cannot
  // run: missing entries (the lookup messages of Weights), unsupported
  // architecture switches, and shapes that do not fit together.
  Segmenter(Weights const& weights, Precision precision);

  std::vector<std::string> const& spanTypes() const { return prepared_->spanTypes; }
  std::vector<GlobalField> const& globalFields() const { return prepared_->globalFields; }
  Precision precision() const { return prepared_->precision; }
  int charChannels() const { return prepared_->charChannels; }
  int tokenChannels() const { return prepared_->tokenWidth; }
  Prepared const& prepared() const { return *prepared_; }

  // Runs the network on one encoded name. Ids above an embedding table are
  // clamped to its last row; negative ids are taken as 0; token indices at or
  // above the token count are ignored; a token start outside the name reads
  // zero character features.
  Prediction run(NetworkInput const& input) const;
  Prediction run(EncodedName const& encoded) const { return run(NetworkInput::of(encoded)); }
  // The same into an existing prediction, reusing its vectors: a caller that
  // keeps one prediction per thread stops allocating in steady state.
  void run(NetworkInput const& input, Prediction& into) const;

  // out becomes positions x charChannels.
  void characterStage(NetworkInput const& input, std::vector<float>& out) const;
  // Max-pools character rows per token into max(T, 1) rows (all zeros for a
  // token no position points to).
  void pool(NetworkInput const& input, std::vector<float> const& characters,
            std::vector<float>& tokens) const;
  // Projection, positions, summary tokens and the encoder layers.
  void tokenStage(NetworkInput const& input, std::vector<float> const& pooled,
                  std::vector<float>& tokenOut, std::vector<float>& summaryOut) const;

  // Cuts the tokens into spans where the split probability exceeds one half
  // and types each span by its largest summed probability; drops type 0.
  // Malformed predictions (too few rows) give no spans.
  static std::vector<PredictedSpan> spans(NetworkInput const& input, Prediction const& prediction);
  // The same into `out` (cleared first), reusing its storage.
  static void spans(NetworkInput const& input, Prediction const& prediction,
                    std::vector<PredictedSpan>& out);
  static std::vector<PredictedSpan> spans(EncodedName const& encoded,
                                          Prediction const& prediction) {
    return spans(NetworkInput::of(encoded), prediction);
  }

 private:
  // characterStage into rows of a buffer that only grows (its size is at
  // least, not exactly, positions x charChannels); returns the positions.
  std::size_t characterRows(NetworkInput const& input, std::vector<float>& rows) const;
  // pool over the first `positions` rows of `characters`.
  void poolRows(NetworkInput const& input, float const* characters, std::size_t positions,
                std::vector<float>& tokens) const;

  std::shared_ptr<Prepared const> prepared_;
};

// Construction helpers, exposed for tests.
std::vector<float> dequantise(Tensor const& t);
// Cuts at each line feed and drops empty lines; nothing else is removed.
std::vector<std::string> splitLines(std::string const& text);

}  // namespace velnor::model
