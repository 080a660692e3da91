// The baseline float primitives: portable single-precision loops written in
// blocks the compiler can vectorise. Where the processor has them, the
// baseline entry points run variants with bit-identical results
// (exact_variants.hpp); the portable code stays the reference.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"

namespace velnor::model::floats {
namespace {

using GeluTable = std::array<float, geluTableSize>;

// Built once, on the first call, by the thread-safe initialisation of a local static. Entry i
// holds GELU at i / 256 - 8, so entry 2048 belongs to x = 0 and entry 2304 to x = 1.
GeluTable const& geluTable() {
  static GeluTable const table = [] {
    GeluTable t{};
    for (int i = 0; i < geluTableSize; ++i) {
      float x = static_cast<float>(i) / 256.0f - 8.0f;
      t[i] = 0.5f * x * (1.0f + std::erf(x * 0.70710677f));
    }
    return t;
  }();
  return table;
}

// Interpolates linearly between the two entries around x; outside the table GELU is taken as 0 on
// the left and x on the right. For x = 1/512, t is 2048.5, so the result lies halfway between
// entries 2048 and 2049.
inline float geluLookup(GeluTable const& table, float x) {
  if (x <= -8.0f) return 0.0f;
  if (x >= 8.0f) return x;
  // NaN fails both range tests and must leave here, because converting it to int below would be
  // undefined.
  if (std::isnan(x)) return x;
  float t = (x + 8.0f) * 256.0f;
  int i = static_cast<int>(t);
  float f = t - static_cast<float>(i);
  // x + 8 may round up to 16, giving i = 4096; entry 4097 is the last one.
  return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

// The choice is made once and kept for the life of the process; a null result sends the baseline
// entry points to the portable loops.
ExactVariants const* exactVariants() {
  static ExactVariants const* const variants = avx2ExactVariants();
  return variants;
}

float const* geluTablePointer() {
  return geluTable().data();
}

float dotF32Baseline(float const* a, float const* b, int n) {
  if (ExactVariants const* v = exactVariants()) return v->dot(a, b, n);
  return dotF32Portable(a, b, n);
}

void addScaledBaseline(float* y, float const* x, float s, int n) {
  if (ExactVariants const* v = exactVariants()) return v->addScaled(y, x, s, n);
  addScaledPortable(y, x, s, n);
}

void addIntoBaseline(float* y, float const* x, int n) {
  if (ExactVariants const* v = exactVariants()) return v->addInto(y, x, n);
  for (int i = 0; i < n; ++i) y[i] += x[i];
}

void layerNormBaseline(float const* x, int n, float const* gamma, float const* beta, float* out) {
  if (ExactVariants const* v = exactVariants()) return v->layerNorm(x, n, gamma, beta, out);
  layerNormPortable(x, n, gamma, beta, out);
}

void layerNormRows(FloatKernels const& f, float const* x, int rows, int n, float const* gamma,
                   float const* beta, float* out) {
  // The processor's exact rows in lockstep serve every table: they are the
  // baseline's results and faster than a variant table's row at a time.
  ExactVariants const* v = exactVariants();
  if (v != nullptr) {
    v->layerNormRows(x, rows, n, gamma, beta, out);
    return;
  }
  // Rows lie n floats apart and share one gamma and beta. Only this fallback uses the caller's
  // table.
  for (int r = 0; r < rows; ++r) {
    std::size_t at = static_cast<std::size_t>(r) * static_cast<std::size_t>(n);
    f.layerNorm(x + at, n, gamma, beta, out + at);
  }
}

void geluBaselineRun(float* x, int n) {
  if (ExactVariants const* v = exactVariants()) return v->gelu(x, n);
  geluPortableRun(x, n);
}

void softmaxFastBaseline(float* x, int n) {
  if (ExactVariants const* v = exactVariants()) return v->softmaxFast(x, n);
  softmaxFastPortable(x, n);
}

void attendHeadsBaseline(float const* q, float const* k, float const* v, int rowStride, int tokens,
                         int headDim, int heads, float scale, bool fast, float* scores, float* out,
                         int outStride) {
  // Named x because v already means the value rows here.
  if (ExactVariants const* x = exactVariants()) {
    return x->attendHeads(q, k, v, rowStride, tokens, headDim, heads, scale, fast, scores, out,
                          outStride);
  }
  attendHeadsPortable(q, k, v, rowStride, tokens, headDim, heads, scale, fast, scores, out,
                      outStride);
}

// The order of additions is part of the result, since float sums round differently when regrouped.
// With n = 23, one block of 16 goes to lanes, one of 4 to quad and the last 3 products to tail.
float dotF32Portable(float const* a, float const* b, int n) {
  if (n <= 0) return 0.0f;
  int i = 0;
  float lanes[16] = {};
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) lanes[j] += a[i + j] * b[i + j];
  }
  float quad[4] = {};
  for (; i + 4 <= n; i += 4) {
    for (int j = 0; j < 4; ++j) quad[j] += a[i + j] * b[i + j];
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail += a[i] * b[i];
  // Lanes 0, 4, 8 and 12 fold into quad[0], and so on, on top of what the blocks of 4 left there.
  for (int j = 0; j < 16; j += 4) {
    quad[0] += lanes[j];
    quad[1] += lanes[j + 1];
    quad[2] += lanes[j + 2];
    quad[3] += lanes[j + 3];
  }
  return ((quad[0] + quad[1]) + (quad[2] + quad[3])) + tail;
}

// The fused step rounds once; a separate multiply and add could differ in the last bit.
void addScaledPortable(float* y, float const* x, float s, int n) {
  for (int i = 0; i < n; ++i) y[i] = std::fma(x[i], s, y[i]);
}

// Mean and variance are finished before the first write, so out may be x itself. An empty row
// leaves out untouched.
void layerNormPortable(float const* x, int n, float const* gamma, float const* beta, float* out) {
  if (n <= 0) return;
  float sum = 0.0f;
  float lo = x[0];
  float hi = x[0];
  for (int i = 0; i < n; ++i) {
    sum += x[i];
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  // Rounding may carry the mean of a constant row off that constant; the true
  // mean lies within [min, max], and clamping there keeps centred values of a
  // constant row exactly 0.
  float mean = std::clamp(sum / static_cast<float>(n), lo, hi);
  float var = 0.0f;
  for (int i = 0; i < n; ++i) {
    float c = x[i] - mean;
    var += c * c;
  }
  var /= static_cast<float>(n);
  // The 1e-5 keeps the divisor above zero: a constant row has var = 0 and inv near 316, and its
  // centred zeros then give just beta[i].
  float inv = 1.0f / std::sqrt(var + 1e-5f);
  for (int i = 0; i < n; ++i) out[i] = std::fma(inv * (x[i] - mean), gamma[i], beta[i]);
}

void geluPortableRun(float* x, int n) {
  if (n <= 0) return;
  GeluTable const& table = geluTable();
  for (int i = 0; i < n; ++i) x[i] = geluLookup(table, x[i]);
}

float geluFast(float x) {
  return geluLookup(geluTable(), x);
}

// Evaluates erf directly, by the formula that filled the table, so it has no interpolation error.
float geluExact(float x) {
  return (0.5f * x) * (std::erf(x * 0.70710677f) + 1.0f);
}

float geluTableEntry(int i) {
  return geluTable()[i];
}

// Splits d into k * ln 2 + r with |r| at most about 0.35, takes e^r from a polynomial and
// multiplies by 2^k. For d = -1: k = -1, r = -0.307, e^r = 0.736, and half of that is 0.368.
float fastExp(float d) {
  // The lower clamp keeps the result a normal float (and turns NaN into it);
  // the upper one only guards the exponent field for arguments the callers
  // never pass.
  d = std::fmin(std::fmax(d, -87.0f), 88.0f);
  float k = std::nearbyint(d * 1.442695f);
  float r = std::fma(k, -0.6931472f, d);
  // Taylor coefficients of e^r from 1/720 down to 1, evaluated by Horner's rule.
  float p = std::fma(r, 0.0013888889f, 0.008333334f);
  p = std::fma(r, p, 0.041666668f);
  p = std::fma(r, p, 0.16666667f);
  p = std::fma(r, p, 0.5f);
  p = std::fma(r, p, 1.0f);
  p = std::fma(r, p, 1.0f);
  // Adds k to the exponent field of 1.0f. The clamps hold k within -126 to 127, so the field stays
  // between 1 and 254.
  std::int32_t bits = (static_cast<std::int32_t>(k) << 23) + 0x3f800000;
  return p * std::bit_cast<float>(bits);
}

// Subtracting the maximum makes the largest exponent 0 and its term exactly 1, so for finite input
// the sum is at least 1 and nothing overflows. Elements more than 87 below the maximum keep a tiny
// weight instead of 0.
void softmaxFastPortable(float* x, int n) {
  if (n < 1) return;
  float m = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > m) m = x[i];
  }
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    x[i] = fastExp(x[i] - m);
    sum += x[i];
  }
  float inv = 1.0f / sum;
  for (int i = 0; i < n; ++i) x[i] *= inv;
}

// Each row holds its heads side by side, headDim floats apiece. scores is scratch for `tokens`
// floats, overwritten for each query. out must not overlap q, k or v, as later tokens still read
// them.
void attendHeadsPortable(float const* q, float const* k, float const* v, int rowStride, int tokens,
                         int headDim, int heads, float scale, bool fast, float* scores, float* out,
                         int outStride) {
  if (heads < 1 || tokens < 1) return;
  for (int h = 0; h < heads; ++h) {
    std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(h) * headDim;
    for (int i = 0; i < tokens; ++i) {
      float const* qi = q + static_cast<std::ptrdiff_t>(i) * rowStride + offset;
      for (int j = 0; j < tokens; ++j) {
        float const* kj = k + static_cast<std::ptrdiff_t>(j) * rowStride + offset;
        scores[j] = scale * dotF32Portable(qi, kj, headDim);
      }
      float m = scores[0];
      for (int j = 1; j < tokens; ++j) {
        if (scores[j] > m) m = scores[j];
      }
      float sum = 0.0f;
      for (int j = 0; j < tokens; ++j) {
        scores[j] = fast ? fastExp(scores[j] - m) : std::exp(scores[j] - m);
        sum += scores[j];
      }
      float inv = 1.0f / sum;
      for (int j = 0; j < tokens; ++j) scores[j] *= inv;
      float* o = out + static_cast<std::ptrdiff_t>(i) * outStride + offset;
      // The weighted sum below accumulates, so the slice must start at zero. The max turns a
      // negative headDim into an empty range.
      std::fill(o, o + std::max(headDim, 0), 0.0f);
      for (int j = 0; j < tokens; ++j) {
        float const* vj = v + static_cast<std::ptrdiff_t>(j) * rowStride + offset;
        float w = scores[j];
        for (int c = 0; c < headDim; ++c) o[c] += w * vj[c];
      }
    }
  }
}

}  // namespace velnor::model::floats
