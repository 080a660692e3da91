// The forward pass: character convolutions, per-token pooling, the token
// transformer with its summary tokens, and the split, type and global heads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "model/segmenter/embedding_taps.hpp"
#include "model/segmenter/segmenter.hpp"

namespace velnor::model {
namespace {

using Clock = std::chrono::steady_clock;
using Matrix = Segmenter::Matrix;
using Prepared = Segmenter::Prepared;

// The count becomes a double before the division, so fractions of a second survive: 1,500,000 ns
// gives 0.0015.
double secondsBetween(Clock::time_point a, Clock::time_point b) {
  return static_cast<double>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) /
         1e9;
}

// Works like secondsBetween but in float, which carries about seven significant digits, so long
// spans lose their finest fractions. 2,500 ns gives 2.5.
float microsBetween(Clock::time_point a, Clock::time_point b) {
  return static_cast<float>(std::chrono::duration_cast<std::chrono::nanoseconds>(b - a).count()) /
         1000.0f;
}

// Reusable per-thread buffers: resized to each call's needs, never shrunk, so
// steady-state runs do not allocate.
struct Scratch {
  std::vector<float> embedded, ping, pong, normed, qkv, attended, ffn, hidden, scores;
  std::vector<std::int8_t> act8, window8;
  std::vector<std::int16_t> act16, window16;
  std::vector<float> rowScales;
  std::vector<std::int32_t> acc;
  std::vector<float> padded, floatWindow;
  // Stage outputs of run and the token stage's sequence.
  std::vector<float> characters, pooled, sequence;
  std::vector<float> splitIn, splitHidden, logits, typeLogits, trunk, globalLogits;
  // Rows a reused prediction gave up, kept with their capacity for the next
  // prediction that needs more rows.
  std::vector<std::vector<float>> spareRows;
};

// Each thread gets its own instance, which lets the const methods write to it without locking.
// Every call on a thread returns the same object, so whatever one method leaves in a buffer is
// overwritten by the next user of that buffer.
Scratch& scratch() {
  thread_local Scratch s;
  return s;
}

// Gives rows n entries; rows beyond n go to the spare list and new rows come
// from it, so that a reused prediction stops allocating once it has seen its
// largest name.
void resizeRows(std::vector<std::vector<float>>& rows, std::size_t n,
                std::vector<std::vector<float>>& spare) {
  // Going from 5 rows to 3 moves two buffers to the spare list; growing to 4 later takes one of
  // them back with its capacity.
  while (rows.size() > n) {
    spare.push_back(std::move(rows.back()));
    rows.pop_back();
  }
  while (rows.size() < n) {
    if (spare.empty()) {
      rows.emplace_back();
    } else {
      // A row taken from the spare list still has its old length and values, so the caller must
      // assign or resize and fill every row afterwards.
      rows.push_back(std::move(spare.back()));
      spare.pop_back();
    }
  }
}

// n floats, four at a time by fixed-size copies (plain moves), then one by
// one: for the short rows of the embeddings a library call per row costs more
// than the copy.
inline void copyFloats(float* to, float const* from, int n) {
  int k = 0;
  for (; k + 4 <= n; k += 4) std::memcpy(to + k, from + k, 4 * sizeof(float));
  for (; k < n; ++k) to[k] = from[k];
}

// Returns storage for n elements. Values from earlier calls may still be there, so the caller must
// write before it reads, and the pointer holds only until the same vector has to grow.
template <typename T>
T* sized(std::vector<T>& v, std::size_t n) {
  v.resize(n);
  return v.data();
}

// At least n elements of a scratch buffer whose size nobody reads: it only
// grows, so that a name longer than the one before does not pay for zeroing
// the growth (a vector value-initialises what a resize adds) when every
// element it uses is written before it is read.
template <typename T>
T* room(std::vector<T>& v, std::size_t n) {
  if (v.size() < n) v.resize(n);
  return v.data();
}

// The two overloads let the templates below pick the 8-bit or 16-bit quantiser from the type of
// the output pointer alone. Both return the scale that the integer product needs to get back to
// floats.
float quantiseAny(float const* x, int n, std::int8_t* out, int padded) {
  return kernels::quantise(x, n, out, padded);
}
float quantiseAny(float const* x, int n, std::int16_t* out, int padded) {
  return kernels::quantise16(x, n, out, padded);
}

void geluExactRun(float* x, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) x[i] = floats::geluExact(x[i]);
}

// Used after the convolutions and the first feed-forward matrix. It follows the active float
// table, unlike the heads in run, which call the baseline GELU directly.
void activate(Prepared const& p, float* x, std::size_t n) {
  if (p.fastFloats) {
    activeFloats().gelu(x, static_cast<int>(n));
  } else {
    geluExactRun(x, n);
  }
}

// Integer convolution over n positions: quantise the whole input with one
// scale into a zero-padded buffer, then one product over all windows.
template <typename Act>
void convIntegers(Prepared::Conv const& conv, float const* in, int n, float* out,
                  std::vector<Act>& buffer, std::vector<Act>& gathered) {
  int const inC = conv.inChannels;
  int const e = conv.dilation * (conv.kernel / 2);
  std::size_t paddedRows = static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(e);
  // Zeros around the quantised rows; quantise writes every value between.
  std::size_t const lead = static_cast<std::size_t>(e) * inC;
  std::size_t const body = static_cast<std::size_t>(n) * inC;
  std::size_t const total = paddedRows * inC + 64;
  Act* const padded = room(buffer, total);
  std::fill(padded, padded + lead, Act{0});
  std::fill(padded + lead + body, padded + total, Act{0});
  float scale = quantiseAny(in, n * inC, padded + lead, n * inC);
  kernels::PackedMatrix const& pm = conv.matrix.packed;
  float const* bias = conv.matrix.bias.empty() ? nullptr : conv.matrix.bias.data();
  Act const* activations = padded;
  int stride = inC;
  // The 16-bit product reads a dilated window's taps where they lie.
  if constexpr (sizeof(Act) == 2) {
    if (conv.dilation != 1 &&
        kernels::windowsFinish(pm, activations, n, inC, conv.kernel, inC, conv.dilation * inC,
                               &scale, 0, bias, out)) {
      return;
    }
  }
  if (conv.dilation != 1) {
    // One gathered window per position, padded to the packed stride.
    stride = pm.stride;
    Act* const windows = room(gathered, static_cast<std::size_t>(n) * stride);
    std::size_t const filled = static_cast<std::size_t>(conv.kernel) * inC;
    std::size_t const tapBytes = static_cast<std::size_t>(inC) * sizeof(Act);
    // Taps of whole 16-byte pieces are copied piece by piece with a fixed
    // size, which compiles to plain moves instead of a library call per tap.
    bool const pieces = tapBytes % 16 == 0;
    for (int p = 0; p < n; ++p) {
      Act* row = windows + static_cast<std::size_t>(p) * stride;
      std::fill(row + filled, row + stride, Act{0});
      for (int t = 0; t < conv.kernel; ++t) {
        auto* to = reinterpret_cast<unsigned char*>(row + static_cast<std::size_t>(t) * inC);
        auto const* from = reinterpret_cast<unsigned char const*>(
            padded +
            (static_cast<std::size_t>(p) + static_cast<std::size_t>(t) * conv.dilation) * inC);
        if (pieces) {
          for (std::size_t k = 0; k < tapBytes; k += 16) std::memcpy(to + k, from + k, 16);
        } else {
          std::memcpy(to, from, tapBytes);
        }
      }
    }
    activations = windows;
  }
  kernels::matmulFinish(pm, activations, n, stride, &scale, 0, bias, out);
}

// The integer product of n rows into out; with `accumulate` set each
// finished value is added to what out holds (out + value).
template <typename Act>
void matrixIntegers(Matrix const& m, float const* in, int n, float* out, std::vector<Act>& act,
                    std::vector<float>& scales, std::vector<std::int32_t>& acc,
                    kernels::MatmulFn product, bool accumulate) {
  kernels::PackedMatrix const& pm = m.packed;
  int const stride = pm.stride;
  Act* const quantised = room(act, static_cast<std::size_t>(n) * stride);
  float* const rowScales = room(scales, static_cast<std::size_t>(n));
  if constexpr (sizeof(Act) == 1) {
    kernels::quantiseRows(in, n, m.cols, m.cols, quantised, stride, rowScales);
  } else {
    kernels::quantiseRows16(in, n, m.cols, m.cols, quantised, stride, rowScales);
  }
  float const* bias = m.bias.empty() ? nullptr : m.bias.data();
  if (product == nullptr) {
    if (accumulate) {
      kernels::matmulFinishAdd(pm, quantised, n, stride, rowScales, 1, bias, out);
    } else {
      kernels::matmulFinish(pm, quantised, n, stride, rowScales, 1, bias, out);
    }
    return;
  }
  std::int32_t* const sumsOut = room(acc, static_cast<std::size_t>(n) * m.rows);
  product(pm, quantised, n, stride, sumsOut);
  thread_local std::vector<float> finished;
  if (accumulate) finished.resize(static_cast<std::size_t>(m.rows));
  for (int i = 0; i < n; ++i) {
    float* o = out + static_cast<std::size_t>(i) * m.rows;
    std::int32_t const* sums = sumsOut + static_cast<std::size_t>(i) * m.rows;
    if (!accumulate) {
      kernels::finish(pm, sums, rowScales[i], bias, o);
      continue;
    }
    kernels::finish(pm, sums, rowScales[i], bias, finished.data());
    for (int r = 0; r < m.rows; ++r) o[r] = o[r] + finished[r];
  }
}

// Reads the clock only while the profile is on.
struct StageTimer {
  // on must be declared before start, whose initialiser reads it. It is sampled once, so switching
  // the profile during a stage cannot pair a real end time with an empty start.
  bool on = profiling();
  Clock::time_point start = on ? Clock::now() : Clock::time_point{};
  double seconds() const { return on ? secondsBetween(start, Clock::now()) : 0.0; }
};

// Adds the whole call's duration to the profile, also when it ends by an exception.
struct RunTimer {
  // Held by reference and written in the destructor, so the counters must outlive this object.
  ProfileCounters& counters;
  StageTimer timer;
  explicit RunTimer(ProfileCounters& c) : counters(c) {}
  ~RunTimer() {
    if (timer.on) counters.runSeconds += timer.seconds();
  }
};

}  // namespace

// Turns n rows of inC values into n rows of outC values, then normalises and activates them in
// place. Both the float and the integer path pad with zeros, so positions near the ends see zeros
// beyond the text.
void Prepared::applyConv(Conv const& conv, float const* in, int n, float* out) const {
  StageTimer timer;
  Scratch& s = scratch();
  int const inC = conv.inChannels;
  int const outC = conv.outChannels;
  if (!conv.matrix.usesIntegers(precision)) {
    FloatKernels const& f = activeFloats();
    int const e = conv.dilation * (conv.kernel / 2);
    std::size_t paddedRows = static_cast<std::size_t>(n) + 2 * static_cast<std::size_t>(e);
    s.padded.assign(paddedRows * inC, 0.0f);
    // With no positions the input pointer may be null, which memcpy must not be given even for
    // zero bytes.
    if (n > 0) {
      std::memcpy(s.padded.data() + static_cast<std::size_t>(e) * inC, in,
                  static_cast<std::size_t>(n) * inC * sizeof(float));
    }
    int const cols = conv.matrix.cols;
    float* window = sized(s.floatWindow, static_cast<std::size_t>(cols));
    for (int p = 0; p < n; ++p) {
      float const* w = s.padded.data() + static_cast<std::size_t>(p) * inC;
      // Without dilation w points straight into the padded rows; otherwise the taps are gathered
      // into one contiguous window, since the dot product reads cols adjacent values.
      if (conv.dilation != 1) {
        for (int t = 0; t < conv.kernel; ++t) {
          std::memcpy(
              window + static_cast<std::size_t>(t) * inC,
              s.padded.data() +
                  (static_cast<std::size_t>(p) + static_cast<std::size_t>(t) * conv.dilation) * inC,
              static_cast<std::size_t>(inC) * sizeof(float));
        }
        w = window;
      }
      float* o = out + static_cast<std::size_t>(p) * outC;
      for (int c = 0; c < outC; ++c) {
        float bias = conv.matrix.bias.empty() ? 0.0f : conv.matrix.bias[c];
        o[c] = bias + f.dot(conv.matrix.dense.data() + static_cast<std::size_t>(c) * cols, w, cols);
      }
    }
  } else if (kernels::activationKind() == 1) {
    convIntegers(conv, in, n, out, s.act16, s.window16);
  } else {
    convIntegers(conv, in, n, out, s.act8, s.window8);
  }
  floats::layerNormRows(activeFloats(), out, n, outC, conv.normWeight.data(), conv.normBias.data(),
                        out);
  activate(*this, out, static_cast<std::size_t>(n) * outC);
  // The time covers normalisation and activation as well as the product.
  if (timer.on) profileStorage().convSeconds += timer.seconds();
}

void Prepared::applyConvTaps(TapTables const& tables, NetworkInput const& input, int n,
                             float* out) const {
  StageTimer timer;
  Conv const& conv = convs.front();
  int const outC = conv.outChannels;
  embeddingTaps->convolve(tables, input, static_cast<std::size_t>(n), out);
  floats::layerNormRows(activeFloats(), out, n, outC, conv.normWeight.data(), conv.normBias.data(),
                        out);
  activate(*this, out, static_cast<std::size_t>(n) * outC);
  if (timer.on) profileStorage().convSeconds += timer.seconds();
}

void Prepared::applyMatrix(Matrix const& m, float const* in, int n, float* out,
                           bool activateAfter) const {
  StageTimer timer;
  product(m, in, n, out, false);
  if (activateAfter) activate(*this, out, static_cast<std::size_t>(n) * m.rows);
  if (timer.on) profileStorage().matrixSeconds += timer.seconds();
}

void Prepared::applyMatrixAdding(Matrix const& m, float const* in, int n, float* out) const {
  StageTimer timer;
  product(m, in, n, out, true);
  if (timer.on) profileStorage().matrixSeconds += timer.seconds();
}

void Prepared::product(Matrix const& m, float const* in, int n, float* out,
                       bool accumulate) const {
  if (!m.usesIntegers(precision)) {
    FloatKernels const& f = activeFloats();
    for (int i = 0; i < n; ++i) {
      float const* x = in + static_cast<std::size_t>(i) * m.cols;
      float* o = out + static_cast<std::size_t>(i) * m.rows;
      for (int j = 0; j < m.rows; ++j) {
        float bias = m.bias.empty() ? 0.0f : m.bias[j];
        float const v =
            bias + f.dot(m.dense.data() + static_cast<std::size_t>(j) * m.cols, x, m.cols);
        o[j] = accumulate ? o[j] + v : v;
      }
    }
  } else {
    Scratch& s = scratch();
    bool exact = m.head && exactHeadsInUse();
    kernels::MatmulFn integerProduct = exact ? kernels::exactMatmul() : nullptr;
    int kind = exact ? kernels::exactActivationKind() : kernels::activationKind();
    if (kind == 1) {
      matrixIntegers(m, in, n, out, s.act16, s.rowScales, s.acc, integerProduct, accumulate);
    } else {
      matrixIntegers(m, in, n, out, s.act8, s.rowScales, s.acc, integerProduct, accumulate);
    }
  }
}

bool Prepared::summaryQueriesApply() const {
  if (summaryQueries.empty()) return false;
  kernels::Routines const& r = kernels::routines();
  if (r.floats != nullptr) return false;
  if (precision == Precision::Int8 && r.accuracy != kernels::Accuracy::Exact) return false;
  return !kernels::unsignedProbeEmulates();
}

void Prepared::attention(EncoderLayer const& layer, int rows, std::vector<float>& x) const {
  attention(layer, rows, x, nullptr, 0);
}

void Prepared::attention(EncoderLayer const& layer, int rows, std::vector<float>& x,
                         float const* knownQueries, int knownRows) const {
  Scratch& s = scratch();
  FloatKernels const& f = activeFloats();
  int const d = tokenWidth;
  int const h = heads;
  int const dh = d / h;
  std::size_t const cells = static_cast<std::size_t>(rows) * d;
  float* normed = room(s.normed, cells);
  float* qkv = room(s.qkv, cells * 3);
  int const known = knownQueries != nullptr ? std::clamp(knownRows, 0, rows) : 0;
  std::size_t const knownCells = static_cast<std::size_t>(known) * d;
  if (known > 0) {
    std::memcpy(qkv, knownQueries, knownCells * 3 * sizeof(float));
  }
  floats::layerNormRows(f, x.data() + knownCells, rows - known, d, layer.norm1Weight.data(),
                        layer.norm1Bias.data(), normed + knownCells);
  applyMatrix(layer.inProj, normed + knownCells, rows - known, qkv + 3 * knownCells, false);
  float* attended = room(s.attended, cells);
  float* scores = room(s.scores, static_cast<std::size_t>(rows));
  float scale = 1.0f / std::sqrt(static_cast<float>(dh));
  StageTimer timer;
  f.attendHeads(qkv, qkv + d, qkv + 2 * d, 3 * d, rows, dh, h, scale, fastFloats, scores, attended,
                d);
  ProfileCounters& profile = profileStorage();
  if (timer.on) profile.attentionSeconds += timer.seconds();
  profile.attentionHeads += h;
  // The residual sums x + product: added by the products' finishing step
  // where the table's addition is the baseline's (the same single rounding
  // of each element), else by the table after the product.
  bool const adding = f.addInto == baselineFloats()->addInto;
  float* ffn = adding ? nullptr : room(s.ffn, cells);
  if (adding) {
    applyMatrixAdding(layer.outProj, attended, rows, x.data());
  } else {
    applyMatrix(layer.outProj, attended, rows, ffn, false);
    f.addInto(x.data(), ffn, static_cast<int>(cells));
  }
  floats::layerNormRows(f, x.data(), rows, d, layer.norm2Weight.data(), layer.norm2Bias.data(),
                        normed);
  float* hidden = room(s.hidden, static_cast<std::size_t>(rows) * layer.linear1.rows);
  applyMatrix(layer.linear1, normed, rows, hidden, true);
  if (adding) {
    applyMatrixAdding(layer.linear2, hidden, rows, x.data());
  } else {
    applyMatrix(layer.linear2, hidden, rows, ffn, false);
    f.addInto(x.data(), ffn, static_cast<int>(cells));
  }
}

void Segmenter::characterStage(NetworkInput const& input, std::vector<float>& out) const {
  std::size_t const positions = characterRows(input, out);
  if (!prepared_->convs.empty()) {
    out.resize(positions * static_cast<std::size_t>(prepared_->convs.back().outChannels));
  }
}

std::size_t Segmenter::characterRows(NetworkInput const& input, std::vector<float>& out) const {
  Prepared const& p = *prepared_;
  std::size_t n = std::min({input.characters.size(), input.scripts.size(), input.cases.size()});
  Scratch& s = scratch();
  int const width = p.embeddingWidth;
  // The first convolution from tap tables needs no embedded rows.
  TapTables const* taps = p.embeddingTaps ? p.embeddingTaps->tablesFor(input, n) : nullptr;
  float* embedded = room(s.embedded, taps ? 0 : n * width);
  auto row = [](std::int32_t id, std::int32_t rows) {
    return static_cast<std::size_t>(std::clamp(id, 0, rows - 1));
  };
  for (std::size_t i = 0; taps == nullptr && i < n; ++i) {
    float* e = embedded + i * width;
    copyFloats(
        e,
        p.characterEmbedding.data() + row(input.characters[i], p.characterRows) * p.characterWidth,
        p.characterWidth);
    e += p.characterWidth;
    copyFloats(e, p.scriptEmbedding.data() + row(input.scripts[i], p.scriptRows) * p.scriptWidth,
               p.scriptWidth);
    e += p.scriptWidth;
    copyFloats(e, p.caseEmbedding.data() + row(input.cases[i], p.caseRows) * p.caseWidth,
               p.caseWidth);
  }
  float const* current = embedded;
  for (std::size_t k = 0; k < p.convs.size(); ++k) {
    auto const& conv = p.convs[k];
    std::size_t cells = n * conv.outChannels;
    float* target;
    if (k + 1 == p.convs.size()) {
      target = room(out, cells);
    } else {
      target = room(k % 2 == 0 ? s.ping : s.pong, cells);
    }
    if (k == 0 && taps != nullptr) {
      p.applyConvTaps(*taps, input, static_cast<int>(n), target);
    } else {
      p.applyConv(conv, current, static_cast<int>(n), target);
    }
    current = target;
  }
  return n;
}

void Segmenter::pool(NetworkInput const& input, std::vector<float> const& characters,
                     std::vector<float>& tokens) const {
  poolRows(input, characters.data(), characters.size() / prepared_->charChannels, tokens);
}

void Segmenter::poolRows(NetworkInput const& input, float const* characters,
                         std::size_t available, std::vector<float>& tokens) const {
  int const c = prepared_->charChannels;
  std::size_t rows = std::max<std::size_t>(input.tokenStarts.size(), 1);
  tokens.assign(rows * c, -std::numeric_limits<float>::infinity());
  std::size_t positions = std::min(input.tokenOfCharacter.size(), available);
  for (std::size_t q = 0; q < positions; ++q) {
    auto u = static_cast<std::uint32_t>(input.tokenOfCharacter[q]);
    if (u >= rows) continue;
    float* t = tokens.data() + static_cast<std::size_t>(u) * c;
    float const* x = characters + q * c;
    // The same strict comparison as a select, which vectorises.
    for (int k = 0; k < c; ++k) t[k] = x[k] > t[k] ? x[k] : t[k];
  }
  // A select rather than a branch, so that it vectorises.
  for (float& v : tokens) v = v == -std::numeric_limits<float>::infinity() ? 0.0f : v;
}

namespace {

// The token stage into the thread's sequence buffer, whose first summaryRows
// rows are then the summary outputs and the rest the token outputs; returns
// the buffer (valid until the thread's next run).
float const* tokenRows(Prepared const& p, std::vector<float> const& pooled) {
  Scratch& s = scratch();
  int const d = p.tokenWidth;
  int const rows = static_cast<int>(pooled.size() / p.charChannels);
  int const summaryRows = p.summaryRows;
  int const positions = p.positionRows;
  std::vector<float>& sequence = s.sequence;
  room(sequence, static_cast<std::size_t>(summaryRows + rows) * d);
  std::copy(p.summary.begin(), p.summary.end(), sequence.begin());
  // The projection straight into the token rows, then both positions added
  // in place.
  float* tokens = sequence.data() + static_cast<std::size_t>(summaryRows) * d;
  p.applyMatrix(p.project, pooled.data(), rows, tokens, false);
  for (int i = 0; i < rows; ++i) {
    float* x = tokens + static_cast<std::size_t>(i) * d;
    float const* start =
        p.position.data() + static_cast<std::size_t>(std::min(i, positions - 1)) * d;
    float const* end = p.positionEnd.data() +
                       static_cast<std::size_t>(std::clamp(rows - 1 - i, 0, positions - 1)) * d;
    for (int k = 0; k < d; ++k) x[k] = x[k] + start[k] + end[k];
  }
  // The summary rows enter the first layer unchanged, so their norm1 and
  // in-projection there come from the network's preparation.
  bool const known = p.summaryQueriesApply();
  for (std::size_t l = 0; l < p.layers.size(); ++l) {
    if (l == 0 && known) {
      p.attention(p.layers[l], summaryRows + rows, sequence, p.summaryQueries.data(), summaryRows);
    } else {
      p.attention(p.layers[l], summaryRows + rows, sequence);
    }
  }
  return sequence.data();
}

}  // namespace

void Segmenter::tokenStage(NetworkInput const&, std::vector<float> const& pooled,
                           std::vector<float>& tokenOut, std::vector<float>& summaryOut) const {
  Prepared const& p = *prepared_;
  float const* rows = tokenRows(p, pooled);
  std::size_t const summaryCells = static_cast<std::size_t>(p.summaryRows) * p.tokenWidth;
  std::size_t const cells =
      static_cast<std::size_t>(p.summaryRows + pooled.size() / p.charChannels) * p.tokenWidth;
  summaryOut.assign(rows, rows + summaryCells);
  tokenOut.assign(rows + summaryCells, rows + cells);
}

// Convenience form that allocates a new result; callers that want to reuse row storage pass their
// own prediction to the overload below.
Prediction Segmenter::run(NetworkInput const& input) const {
  Prediction prediction;
  run(input, prediction);
  return prediction;
}

void Segmenter::run(NetworkInput const& input, Prediction& prediction) const {
  Prepared const& p = *prepared_;
  ProfileCounters& profile = profileStorage();
  profile.runs += 1;
  RunTimer timer{profile};
  bool const stages = timer.timer.on;
  auto origin = Clock::now();
  prediction.characterMicros = 0;
  prediction.tokenMicros = 0;

  Scratch& s = scratch();
  std::vector<float>& characters = s.characters;
  std::size_t const positions = characterRows(input, characters);
  Clock::time_point characterEnd{};
  if (stages) characterEnd = Clock::now();

  std::vector<float>& pooled = s.pooled;
  poolRows(input, characters.data(), positions, pooled);
  // The summary outputs, then the token outputs, where the layers left them.
  float const* const summaryOut = tokenRows(p, pooled);
  float const* const tokenOut =
      summaryOut + static_cast<std::size_t>(p.summaryRows) * p.tokenWidth;
  if (stages) {
    auto tokenEnd = Clock::now();
    prediction.characterMicros = microsBetween(origin, characterEnd);
    prediction.tokenMicros = microsBetween(characterEnd, tokenEnd);
  }

  int const c = p.charChannels;
  int const d = p.tokenWidth;
  std::size_t const tokens = input.tokenStarts.size();
  // The table-lookup GELU itself, whichever table is active: the baseline's
  // run computes geluFast for every element.
  auto gelu = [&p](float* x, std::size_t n) {
    if (p.fastFloats) {
      floats::geluBaselineRun(x, static_cast<int>(n));
    } else {
      geluExactRun(x, n);
    }
  };
  // Fast accuracy (a variant float table) takes the heads' softmax with the
  // vector fast exponential; Exact keeps the exact exponential.
  bool const fastHeads = fastFloatsInUse();
  FloatKernels const& heads = activeFloats();
  auto headSoftmax = [&](float* x, std::size_t rows, std::size_t n) {
    if (fastHeads) {
      floats::softmaxFastRows(heads, x, static_cast<int>(rows), static_cast<int>(n));
    } else {
      floats::softmaxExactRows(x, static_cast<int>(rows), static_cast<int>(n));
    }
  };
  if (tokens < 1) {
    prediction.split.clear();
    resizeRows(prediction.types, 0, s.spareRows);
  } else {
    int const t = static_cast<int>(tokens);
    std::size_t const width = static_cast<std::size_t>(c) + d;
    std::vector<float>& splitIn = s.splitIn;
    room(splitIn, tokens * width);
    for (std::size_t i = 0; i < tokens; ++i) {
      float* row = splitIn.data() + i * width;
      std::int32_t at = input.tokenStarts[i];
      if (at >= 0 && static_cast<std::size_t>(at) < positions) {
        std::memcpy(row, characters.data() + static_cast<std::size_t>(at) * c,
                    static_cast<std::size_t>(c) * sizeof(float));
      } else {
        std::fill(row, row + c, 0.0f);
      }
      std::memcpy(row + c, tokenOut + i * d, static_cast<std::size_t>(d) * sizeof(float));
    }
    std::vector<float>& hidden = s.splitHidden;
    std::size_t const hiddenCells = tokens * static_cast<std::size_t>(p.splitHidden.rows);
    room(hidden, hiddenCells);
    p.applyMatrix(p.splitHidden, splitIn.data(), t, hidden.data(), false);
    gelu(hidden.data(), hiddenCells);
    std::vector<float>& logits = s.logits;
    room(logits, tokens * 2);
    p.applyMatrix(p.splitOut, hidden.data(), t, logits.data(), false);
    prediction.split.resize(tokens);
    for (std::size_t i = 0; i < tokens; ++i) {
      float l0 = logits[2 * i], l1 = logits[2 * i + 1];
      float m = l0;
      if (l1 > m) m = l1;
      // Both exponentials are exactly one at zero: the larger logit needs no call.
      float const da = l0 - m, db = l1 - m;
      float a, b;
      if (fastHeads) {
        a = da == 0.0f ? 1.0f : floats::fastExp(da);
        b = db == 0.0f ? 1.0f : floats::fastExp(db);
      } else {
        a = da == 0.0f ? 1.0f : floats::expExact(da);
        b = db == 0.0f ? 1.0f : floats::expExact(db);
      }
      prediction.split[i] = b * (1.0f / (a + b));
    }
    std::size_t const types = static_cast<std::size_t>(p.typeHead.rows);
    std::vector<float>& typeLogits = s.typeLogits;
    room(typeLogits, tokens * types);
    p.applyMatrix(p.typeHead, tokenOut, t, typeLogits.data(), false);
    headSoftmax(typeLogits.data(), tokens, types);
    resizeRows(prediction.types, tokens, s.spareRows);
    for (std::size_t i = 0; i < tokens; ++i) {
      auto first = typeLogits.begin() + static_cast<std::ptrdiff_t>(i * types);
      prediction.types[i].assign(first, first + static_cast<std::ptrdiff_t>(types));
    }
  }
  if (p.summaryRows < 1) {
    resizeRows(prediction.globals, 0, s.spareRows);
  } else {
    std::size_t const trunk = static_cast<std::size_t>(p.globalTrunk.rows);
    std::vector<float>& g = s.trunk;
    g.resize(static_cast<std::size_t>(p.summaryRows) * trunk);
    p.applyMatrix(p.globalTrunk, summaryOut, p.summaryRows, g.data(), false);
    gelu(g.data(), g.size());
    resizeRows(prediction.globals, p.globalHeads.size(), s.spareRows);
    Matrix const& joined = p.globalHeadsJoined;
    if (joined.rows > 0) {
      std::vector<float>& all = s.globalLogits;
      std::size_t const width = static_cast<std::size_t>(joined.rows);
      all.resize(static_cast<std::size_t>(p.summaryRows) * width);
      p.applyMatrix(joined, g.data(), p.summaryRows, all.data(), false);
      std::size_t offset = 0;
      for (std::size_t i = 0; i < p.globalHeads.size(); ++i) {
        auto& row = prediction.globals[i];
        auto const first = all.begin() + static_cast<std::ptrdiff_t>(i * width + offset);
        row.assign(first, first + p.globalHeads[i].rows);
        offset += static_cast<std::size_t>(p.globalHeads[i].rows);
        headSoftmax(row.data(), 1, row.size());
      }
    } else {
      for (std::size_t i = 0; i < p.globalHeads.size(); ++i) {
        auto& row = prediction.globals[i];
        row.resize(static_cast<std::size_t>(p.globalHeads[i].rows));
        p.applyMatrix(p.globalHeads[i], g.data() + i * trunk, 1, row.data(), false);
        headSoftmax(row.data(), 1, row.size());
      }
    }
  }
  int status = kernels::pathStatus();
  prediction.kernelPath = kernels::pathName(static_cast<kernels::Path>(status & 0xff));
  prediction.kernelFlag = (status & 0x100) != 0;
  prediction.totalMicros = microsBetween(origin, Clock::now());
}

}  // namespace velnor::model
