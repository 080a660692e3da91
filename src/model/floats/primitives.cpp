// The baseline float primitives: portable single-precision loops written in
// blocks the compiler can vectorise. Where the processor has them, the
// baseline entry points run variants with bit-identical results
// (exact_variants.hpp); the portable code stays the reference.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"

namespace velnor::model::floats {
namespace {

using GeluTable = std::array<float, geluTableSize>;

// Built once, on the first call, and kept for the life of the program. Entry i holds 0.5 * x * (1
// + erf(x / sqrt 2)) at x = i / 256 - 8, so entry 2048 is the value at x = 0 and entry 4096 the
// value at x = 8.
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

// Interpolates linearly between the two table entries around x; outside (-8, 8) the curve is taken
// as 0 on the left and x itself on the right. For x = 0.501953125, t = 2176.5, so i = 2176, f =
// 0.5 and the result lies halfway between entries 2176 and 2177.
inline float geluLookup(GeluTable const& table, float x) {
  if (x <= -8.0f) return 0.0f;
  if (x >= 8.0f) return x;
  // NaN fails both comparisons above, and converting it to int below would be undefined, so it has
  // to leave here.
  if (std::isnan(x)) return x;
  float t = (x + 8.0f) * 256.0f;
  int i = static_cast<int>(t);
  float f = t - static_cast<float>(i);
  // x + 8 may round up to 16, giving i = 4096; entry 4097 is the last one.
  return table[i] + (table[i + 1] - table[i]) * f;
}

}  // namespace

// Asks for the processor's variants once and keeps the answer, so the choice cannot change between
// calls. Null sends the entry points below to their portable loops.
ExactVariants const* exactVariants() {
  static ExactVariants const* const variants = avx2ExactVariants();
  return variants;
}

// Points at the same table the portable lookup reads; the storage is static, so the pointer stays
// valid and must not be freed.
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

// Rows lie n values apart with no padding, in x and in out. The table's own rows function comes
// first, then the processor's, and only then one f.layerNorm call per row.
void layerNormRows(FloatKernels const& f, float const* x, int rows, int n, float const* gamma,
                   float const* beta, float* out) {
  if (f.layerNormRows != nullptr) {
    f.layerNormRows(x, rows, n, gamma, beta, out);
    return;
  }
  // Otherwise the processor's exact rows in lockstep serve every table: they
  // are the baseline's results and faster than a variant table's row at a
  // time.
  ExactVariants const* v = exactVariants();
  if (v != nullptr) {
    v->layerNormRows(x, rows, n, gamma, beta, out);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    // Multiplied as size_t, since rows * n may exceed the range of int.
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
  if (ExactVariants const* x = exactVariants()) {
    return x->attendHeads(q, k, v, rowStride, tokens, headDim, heads, scale, fast, scores, out,
                          outStride);
  }
  attendHeadsPortable(q, k, v, rowStride, tokens, headDim, heads, scale, fast, scores, out,
                      outStride);
}

// Sums in blocks of 16, then 4, then singly: n = 23 takes one block of 16, one of 4 and a tail of
// 3. Float addition is not associative, so the blocks and the order they are joined in are part of
// the result; changing either changes its last bits.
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
  // Folds the 16 lanes onto the sums of the blocks of 4: lanes 0, 4, 8 and 12 go to quad[0], lanes
  // 1, 5, 9 and 13 to quad[1], and so on.
  for (int j = 0; j < 16; j += 4) {
    quad[0] += lanes[j];
    quad[1] += lanes[j + 1];
    quad[2] += lanes[j + 2];
    quad[3] += lanes[j + 3];
  }
  return ((quad[0] + quad[1]) + (quad[2] + quad[3])) + tail;
}

// The fused step rounds once; a separate multiply and add would round twice and could give other
// bits.
void addScaledPortable(float* y, float const* x, float s, int n) {
  for (int i = 0; i < n; ++i) y[i] = std::fma(x[i], s, y[i]);
}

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
  // The added 1e-5 keeps the inverse finite when the variance is 0. A constant row then has inv
  // near 316, centred values of 0, and comes out as beta.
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

float geluExact(float x) {
  return (0.5f * x) * (std::erf(x * 0.70710677f) + 1.0f);
}

// The index is not checked: i must lie in 0 ... geluTableSize - 1.
float geluTableEntry(int i) {
  return geluTable()[i];
}

// Splits d into k * ln 2 + r and returns 2^k * e^r. For d = -1, k = -1 and r = -0.3069; the
// polynomial gives about 0.7358, and half of that is 0.3679.
float fastExp(float d) {
  // The lower clamp keeps the result a normal float (and turns NaN into it);
  // the upper one only guards the exponent field for arguments the callers
  // never pass.
  d = std::fmin(std::fmax(d, -87.0f), 88.0f);
  float k = std::nearbyint(d * 1.442695f);
  float r = std::fma(k, -0.6931472f, d);
  // Horner's scheme for the series of e^r up to r^6 / 720; r stays within about half of ln 2,
  // where so few terms are enough.
  float p = std::fma(r, 0.0013888889f, 0.008333334f);
  p = std::fma(r, p, 0.041666668f);
  p = std::fma(r, p, 0.16666667f);
  p = std::fma(r, p, 0.5f);
  p = std::fma(r, p, 1.0f);
  p = std::fma(r, p, 1.0f);
  // Writes 2^k straight into the exponent field above the bits of 1.0f: k = -1 gives 0x3f000000,
  // which is 0.5. The clamp holds k to -126 ... 127, the exponents of normal floats.
  std::int32_t bits = (static_cast<std::int32_t>(k) << 23) + 0x3f800000;
  return p * std::bit_cast<float>(bits);
}

std::uint64_t const expExactTable[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51,
    0x3fef72b83c7d517b, 0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1,
    0x3fef06fe0a31b715, 0x3feef1a7373aa9cb, 0x3feedea64c123422, 0x3feece086061892d,
    0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429, 0x3feea47eb03a5585,
    0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d,
    0x3feee89f995ad3ad, 0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069,
    0x3fef5818dcfba487, 0x3fef7c97337b9b5f, 0x3fefa4afa2a490da, 0x3fefd0765b6e4540,
};

float expExact(float x) {
  // Below log(2^-150) the result rounds to 0 (and NaN fails the comparison);
  // above log(FLT_MAX) it overflows.
  if (!(x >= -0x1.9fe368p6f)) return std::isnan(x) ? x + x : 0.0f;
  if (x > 0x1.62e42ep6f) return std::numeric_limits<float>::infinity();
  // x * 32 / ln 2 = k + r with k an integer (to nearest, by the shift) and
  // |r| <= 1/2; e^x = 2^(k/32) * 2^(r/32).
  double const xd = x;
  double const shift = 0x1.8p+52;
  double const invLn2N = 0x1.71547652b82fep+5;
  // At the size of shift, doubles are whole numbers, so the addition itself rounds to an integer
  // and leaves k in the low bits of kd. Taking shift off again recovers k as a double.
  // Optimisation that reorders float arithmetic would cancel the two steps and break this.
  double kd = invLn2N * xd + shift;
  std::uint64_t const ki = std::bit_cast<std::uint64_t>(kd);
  kd -= shift;
  // Fused, so the remainder comes from the unrounded product.
  double const r = std::fma(invLn2N, xd, -kd);
  // The low five bits of k choose the entry, also for negative k: -1 chooses entry 31. Shifted by
  // 47, k / 32 reaches the exponent field at bit 52, so k = 32 takes entry 0 and raises its
  // exponent by one, giving 2.
  double const s = std::bit_cast<double>(expExactTable[ki % 32] + (ki << 47));
  double const p = std::fma(0x1.c6af84b912394p-20, r, 0x1.ebfce50fac4f3p-13);
  double const q = std::fma(0x1.62e42ff0c52d6p-6, r, 1.0);
  double const y = std::fma(p, r * r, q) * s;
  return static_cast<float>(y);
}

// Works in place on each row by itself. Taking off the row's maximum makes the largest exponent 0,
// so finite inputs cannot overflow and their sum is at least 1. A row {5, 5} becomes {1, 1}, then
// {0.5, 0.5}.
void softmaxExactRowsPortable(float* x, int rows, int n) {
  if (n < 1) return;
  for (int row = 0; row < rows; ++row) {
    float* v = x + static_cast<std::ptrdiff_t>(row) * n;
    float m = v[0];
    for (int i = 1; i < n; ++i) m = v[i] > m ? v[i] : m;
    float sum = 0.0f;
    for (int i = 0; i < n; ++i) {
      v[i] = expExact(v[i] - m);
      sum += v[i];
    }
    float const inv = 1.0f / sum;
    for (int i = 0; i < n; ++i) v[i] *= inv;
  }
}

void softmaxExactRows(float* x, int rows, int n) {
  if (ExactVariants const* v = exactVariants()) return v->softmaxExactRows(x, rows, n);
  softmaxExactRowsPortable(x, rows, n);
}

// Here the processor's variant goes ahead of the caller's table, unlike in layerNormRows; f is
// used only when there is none.
void softmaxFastRows(FloatKernels const& f, float* x, int rows, int n) {
  if (ExactVariants const* v = exactVariants()) return v->softmaxFastRows(x, rows, n);
  for (int r = 0; r < rows; ++r) f.softmaxFast(x + static_cast<std::ptrdiff_t>(r) * n, n);
}

void softmaxFastPortable(float* x, int n) {
  if (n < 1) return;
  float m = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > m) m = x[i];
  }
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    // fastExp stops at e^-87, so an entry far below the maximum gets a tiny positive value here,
    // where expExact would give 0.
    x[i] = fastExp(x[i] - m);
    sum += x[i];
  }
  float inv = 1.0f / sum;
  for (int i = 0; i < n; ++i) x[i] *= inv;
}

// Each row holds its heads side by side, headDim values apiece, so head h starts at h * headDim.
// scores is scratch for tokens values, overwritten for every query row. out must not overlap q, k
// or v, which are read again for later tokens.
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
      // std::max keeps a negative headDim from putting the end of the range before its start.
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
