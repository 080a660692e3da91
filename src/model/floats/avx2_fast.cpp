// The float table of Fast accuracy on AVX2 and FMA. Exact accuracy keeps the
// baseline's bits; this table gives them up where a cheaper computation of
// the same function leaves the parse's records as they are:
// - GELU is a piecewise polynomial, eight values a register with no memory
//   lookups (the baseline's lookup fetches two table entries per value with
//   scalar loads), within 5.1e-7 of the exact GELU;
// - layer norm takes each row's sum and sum of squares in one vector pass
//   (the baseline takes the sum, then the squared deviations, each as a
//   sequential chain per row, transposing blocks of rows to do so), the
//   moments of a chunk of rows before their outputs;
// - attention of sixteen-channel heads fuses its products.
// Each stays within float rounding of the exact computation (the GELU within
// 5.1e-7): larger errors change the int8 roundings that follow often enough
// to change records. The other primitives are those of the AVX2 table, whose
// element-wise steps are already the exact variants.
//
// Compiled for AVX2 and FMA per function; the hook hands the table out only
// when the processor reports both.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "model/floats/avx2_blocks.hpp"
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::floats {

#if VELNOR_HAVE_X86

namespace {

// GELU(x) = x Phi(x) = max(x, 0) - f(|x|) with f(a) = a Phi(-a), Phi the
// normal distribution function. f is smooth, 0 at 0 and below 6e-8 from
// a = 5.6 on; on [0, 5.6] it is a polynomial of degree 5 in v = a - 3k/4
// around each of the eight centres 3k/4 (k = round(4a/3)), fitted to f. In
// float arithmetic the result is within 5.1e-7 of the exact GELU everywhere,
// below the lookup table's own interpolation error, so the records stay
// those of Exact (with errors of 1e-5 and more, the int8 roundings after the
// GELU change often enough to change 0.3 % of real-looking names).
// kTail[i][k] is coefficient i around centre k; centre 0 has no constant term,
// so GELU(0) is 0.
constexpr int kTailDegree = 5;
constexpr float kTailEnd = 5.6f;
constexpr float kTailStep = 0.75f;
constexpr float kTail[kTailDegree + 1][8] = {
    {0.000000000e+00f, 1.699707061e-01f, 1.002112180e-01f, 2.750491723e-02f, 4.049625713e-03f,
     3.315776121e-04f, 1.529493420e-05f, 3.996961766e-07f},
    {4.999998808e-01f, 7.751042722e-04f, -1.274696290e-01f, -5.918986723e-02f, -1.194553822e-02f,
     -1.233809860e-03f, -6.853559898e-05f, -2.093752755e-06f},
    {-3.989244401e-01f, -2.164681852e-01f, 1.613611169e-02f, 4.862021282e-02f, 1.552020386e-02f,
     2.124945400e-03f, 1.451610005e-04f, 5.217666057e-06f},
    {-3.833930241e-04f, 1.293478757e-01f, 5.668893084e-02f, -1.263920311e-02f, -1.108581666e-02f,
     -2.217870904e-03f, -1.944354881e-04f, -8.400144907e-06f},
    {6.938700378e-02f, 5.247130990e-03f, -3.506993130e-02f, -8.043423295e-03f, 3.897395916e-03f,
     1.549463836e-03f, 1.944080868e-04f, 1.100220743e-05f},
    {-9.001159109e-03f, -2.215414494e-02f, 2.373604337e-03f, 7.076433394e-03f, 8.848537254e-05f,
     -6.677007768e-04f, -1.282794838e-04f, -9.784967915e-06f},
};

// The coefficients as registers, one lane per centre, loaded once per run.
struct TailCoefficients {
  __m256 c[kTailDegree + 1];
};

VELNOR_AVX2 inline TailCoefficients tailCoefficients() {
  TailCoefficients t;
  for (int i = 0; i <= kTailDegree; ++i) t.c[i] = _mm256_loadu_ps(kTail[i]);
  return t;
}

// GELU of eight values: each lane's centre picks its coefficients by a lane
// permute (no memory lookups). The centre comes from one fused step: adding
// 1.5 * 2^23 rounds a / (3/4) to an integer held in the low mantissa bits,
// which the permute reads as its index. |x| is taken as at most 5.6 (NaN
// too, as min(|x|, 5.6) answers 5.6 for NaN), so infinities come out as
// themselves and -infinity as -6e-8; NaN stays NaN through max(0, x), which
// answers x when either operand is NaN.
VELNOR_AVX2 inline __m256 gelu8(__m256 x, TailCoefficients const& t) {
  __m256 const magic = _mm256_set1_ps(12582912.0f);
  __m256 const a =
      _mm256_min_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), x), _mm256_set1_ps(kTailEnd));
  __m256 const rounded = _mm256_fmadd_ps(a, _mm256_set1_ps(1.0f / kTailStep), magic);
  __m256i const k = _mm256_castps_si256(rounded);
  __m256 const v = _mm256_fnmadd_ps(_mm256_sub_ps(rounded, magic), _mm256_set1_ps(kTailStep), a);
  __m256 p = _mm256_permutevar8x32_ps(t.c[kTailDegree], k);
  for (int i = kTailDegree - 1; i >= 0; --i) {
    p = _mm256_fmadd_ps(p, v, _mm256_permutevar8x32_ps(t.c[i], k));
  }
  return _mm256_sub_ps(_mm256_max_ps(_mm256_setzero_ps(), x), p);
}

// The first k of eight lanes, as a mask register.
VELNOR_AVX2 inline __m256i firstLanes(int k) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

VELNOR_AVX2 void geluFastAvx2(float* x, int n) {
  TailCoefficients const t = tailCoefficients();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 const a = gelu8(_mm256_loadu_ps(x + i), t);
    __m256 const b = gelu8(_mm256_loadu_ps(x + i + 8), t);
    _mm256_storeu_ps(x + i, a);
    _mm256_storeu_ps(x + i + 8, b);
  }
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, gelu8(_mm256_loadu_ps(x + i), t));
  if (i < n) {
    __m256i const mask = firstLanes(n - i);
    _mm256_maskstore_ps(x + i, mask, gelu8(_mm256_maskload_ps(x + i, mask), t));
  }
}

VELNOR_AVX2 inline float horizontalSum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// The mean of a row and 1 / sqrt(variance + 1e-5), from the sums of
// d = x - x[0] and of d^2 in vector accumulators: the shift keeps the
// variance's two terms of the size of the deviations, so that a mean far
// from zero does not cancel it away, and a constant row gets a variance of
// exactly 0 and its own value as mean.
struct RowMoments {
  float mean;
  float inv;
};

VELNOR_AVX2 inline RowMoments rowMoments(float const* x, int n) {
  float const shift = x[0];
  __m256 const k = _mm256_set1_ps(shift);
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  __m256 q0 = _mm256_setzero_ps(), q1 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256 const d0 = _mm256_sub_ps(_mm256_loadu_ps(x + i), k);
    __m256 const d1 = _mm256_sub_ps(_mm256_loadu_ps(x + i + 8), k);
    s0 = _mm256_add_ps(s0, d0);
    s1 = _mm256_add_ps(s1, d1);
    q0 = _mm256_fmadd_ps(d0, d0, q0);
    q1 = _mm256_fmadd_ps(d1, d1, q1);
  }
  if (i + 8 <= n) {
    __m256 const d = _mm256_sub_ps(_mm256_loadu_ps(x + i), k);
    s0 = _mm256_add_ps(s0, d);
    q0 = _mm256_fmadd_ps(d, d, q0);
    i += 8;
  }
  float sum = horizontalSum(_mm256_add_ps(s0, s1));
  float squares = horizontalSum(_mm256_add_ps(q0, q1));
  for (; i < n; ++i) {
    float const d = x[i] - shift;
    sum += d;
    squares = std::fma(d, d, squares);
  }
  float const count = static_cast<float>(n);
  float const meanOffset = sum / count;
  // Rounding may take the difference a little below zero; the variance is not.
  float const var = std::max(squares / count - meanOffset * meanOffset, 0.0f);
  return {shift + meanOffset, 1.0f / std::sqrt(var + 1e-5f)};
}

// out = (inv (x - mean)) gamma + beta as in the baseline, with GELU applied
// before the store when Gelu is set. out may equal x.
template <bool Gelu>
VELNOR_AVX2 inline __attribute__((always_inline)) void normaliseRow(float const* x, int n,
                                                                    RowMoments m,
                                                                    float const* gamma,
                                                                    float const* beta, float* out,
                                                                    TailCoefficients const& t) {
  __m256 const mean8 = _mm256_set1_ps(m.mean);
  __m256 const inv8 = _mm256_set1_ps(m.inv);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 const c = _mm256_mul_ps(inv8, _mm256_sub_ps(_mm256_loadu_ps(x + i), mean8));
    __m256 y = _mm256_fmadd_ps(c, _mm256_loadu_ps(gamma + i), _mm256_loadu_ps(beta + i));
    if constexpr (Gelu) y = gelu8(y, t);
    _mm256_storeu_ps(out + i, y);
  }
  if (i < n) {
    // The last lanes through masked loads and stores.
    __m256i const mask = firstLanes(n - i);
    __m256 const c = _mm256_mul_ps(inv8, _mm256_sub_ps(_mm256_maskload_ps(x + i, mask), mean8));
    __m256 y =
        _mm256_fmadd_ps(c, _mm256_maskload_ps(gamma + i, mask), _mm256_maskload_ps(beta + i, mask));
    if constexpr (Gelu) y = gelu8(y, t);
    _mm256_maskstore_ps(out + i, mask, y);
  }
}

// Rows in chunks: first every row's moments (independent chains, which the
// processor overlaps), then every row's outputs. Taking each row whole in
// turn leaves the next row's sums waiting behind this row's outputs.
template <bool Gelu>
VELNOR_AVX2 inline __attribute__((always_inline)) void layerNormChunks(float const* x, int rows,
                                                                       int n, float const* gamma,
                                                                       float const* beta,
                                                                       float* out) {
  if (n <= 0 || rows <= 0) return;
  constexpr int kChunk = 32;
  std::ptrdiff_t const w = n;
  TailCoefficients const t = Gelu ? tailCoefficients() : TailCoefficients{};
  RowMoments moments[kChunk];
  for (int first = 0; first < rows; first += kChunk) {
    int const count = std::min(kChunk, rows - first);
    for (int r = 0; r < count; ++r) moments[r] = rowMoments(x + (first + r) * w, n);
    for (int r = 0; r < count; ++r) {
      std::ptrdiff_t const at = (first + r) * w;
      normaliseRow<Gelu>(x + at, n, moments[r], gamma, beta, out + at, t);
    }
  }
}

VELNOR_AVX2 void layerNormFastAvx2(float const* x, int n, float const* gamma, float const* beta,
                                   float* out) {
  layerNormChunks<false>(x, 1, n, gamma, beta, out);
}

VELNOR_AVX2 void layerNormRowsFastAvx2(float const* x, int rows, int n, float const* gamma,
                                       float const* beta, float* out) {
  layerNormChunks<false>(x, rows, n, gamma, beta, out);
}

// e^d for d <= 0 as the baseline's fast exponential computes it: the same
// clamps, rounding, polynomial and exponent placement.
VELNOR_AVX2 inline __m256 exp8(__m256 d) {
  d = _mm256_min_ps(_mm256_max_ps(d, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
  __m256 const k = _mm256_round_ps(_mm256_mul_ps(d, _mm256_set1_ps(1.442695f)),
                                   _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 const r = _mm256_fmadd_ps(k, _mm256_set1_ps(-0.6931472f), d);
  __m256 p = _mm256_fmadd_ps(r, _mm256_set1_ps(0.0013888889f), _mm256_set1_ps(0.008333334f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.041666668f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.16666667f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.5f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(1.0f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(1.0f));
  __m256i const bits =
      _mm256_add_epi32(_mm256_slli_epi32(_mm256_cvtps_epi32(k), 23), _mm256_set1_epi32(0x3f800000));
  return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

using avx2::transpose8;

// Attention of sixteen-channel heads (the shipped width) with the fast
// exponential, eight query rows a register as the exact variant takes them,
// but with fused products: the queries are scaled once, each score is sixteen
// fused multiply-adds in four chains, the weighted sums are fused too, and
// the softmax's reciprocal multiplies the sums instead of every weight.
VELNOR_AVX2 void attendHeads16Fast(float const* q, float const* k, float const* v,
                                   std::ptrdiff_t stride, int tokens, int heads, float scale,
                                   float* out, std::ptrdiff_t outStride) {
  constexpr int kRows = 8;
  thread_local avx2::FloatScratch scratch;
  // weights[j * 8 + l]: key j's weight for query row l of the block.
  float* weights = scratch.sized(static_cast<std::size_t>(tokens) * kRows);
  __m256 const scale8 = _mm256_set1_ps(scale);
  alignas(32) float qt[16][8];
  for (int h = 0; h < heads; ++h) {
    std::ptrdiff_t const offset = static_cast<std::ptrdiff_t>(h) * 16;
    for (int i0 = 0; i0 < tokens; i0 += kRows) {
      int const rows = std::min(kRows, tokens - i0);
      // The block's queries transposed and scaled: qt[c] holds channel c of
      // its rows (zero past the last row).
      for (int half = 0; half < 2; ++half) {
        __m256 block[8];
        for (int r = 0; r < 8; ++r) {
          block[r] = r < rows ? _mm256_loadu_ps(q + (i0 + r) * stride + offset + 8 * half)
                              : _mm256_setzero_ps();
        }
        transpose8(block);
        for (int c = 0; c < 8; ++c)
          _mm256_store_ps(qt[8 * half + c], _mm256_mul_ps(block[c], scale8));
      }
      __m256 m = _mm256_set1_ps(-std::numeric_limits<float>::infinity());
      for (int j = 0; j < tokens; ++j) {
        float const* kj = k + j * stride + offset;
        __m256 chain[4];
        for (int c = 0; c < 4; ++c) {
          chain[c] = _mm256_mul_ps(_mm256_load_ps(qt[c]), _mm256_set1_ps(kj[c]));
        }
        for (int c = 4; c < 16; ++c) {
          chain[c % 4] =
              _mm256_fmadd_ps(_mm256_load_ps(qt[c]), _mm256_set1_ps(kj[c]), chain[c % 4]);
        }
        __m256 const score =
            _mm256_add_ps(_mm256_add_ps(chain[0], chain[1]), _mm256_add_ps(chain[2], chain[3]));
        _mm256_storeu_ps(weights + j * kRows, score);
        m = _mm256_max_ps(score, m);
      }
      __m256 total = _mm256_setzero_ps();
      for (int j = 0; j < tokens; ++j) {
        __m256 const e = exp8(_mm256_sub_ps(_mm256_loadu_ps(weights + j * kRows), m));
        _mm256_storeu_ps(weights + j * kRows, e);
        total = _mm256_add_ps(total, e);
      }
      alignas(32) float inverse[kRows];
      _mm256_store_ps(inverse, _mm256_div_ps(_mm256_set1_ps(1.0f), total));
      // o = (w0 v0 + w1 v1 + ...) / total, sixteen channels as two registers,
      // two rows at once sharing the value loads.
      for (int l0 = 0; l0 < rows; l0 += 2) {
        __m256 lo[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 hi[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int j = 0; j < tokens; ++j) {
          __m256 const v0 = _mm256_loadu_ps(v + j * stride + offset);
          __m256 const v1 = _mm256_loadu_ps(v + j * stride + offset + 8);
          float const* w = weights + j * kRows + l0;
          for (int r = 0; r < 2; ++r) {
            __m256 const wr = _mm256_set1_ps(w[r]);
            lo[r] = _mm256_fmadd_ps(wr, v0, lo[r]);
            hi[r] = _mm256_fmadd_ps(wr, v1, hi[r]);
          }
        }
        for (int r = 0; r < std::min(2, rows - l0); ++r) {
          __m256 const s = _mm256_set1_ps(inverse[l0 + r]);
          float* o = out + (i0 + l0 + r) * outStride + offset;
          _mm256_storeu_ps(o, _mm256_mul_ps(lo[r], s));
          _mm256_storeu_ps(o + 8, _mm256_mul_ps(hi[r], s));
        }
      }
    }
  }
}

VELNOR_AVX2 void attendHeadsFastAvx2(float const* q, float const* k, float const* v, int rowStride,
                                     int tokens, int headDim, int heads, float scale, bool fast,
                                     float* scores, float* out, int outStride) {
  if (fast && headDim == 16 && heads >= 1 && tokens >= 1) {
    attendHeads16Fast(q, k, v, rowStride, tokens, heads, scale, out, outStride);
    return;
  }
  avx2Table()->attendHeads(q, k, v, rowStride, tokens, headDim, heads, scale, fast, scores, out,
                           outStride);
}

bool cpuHasAvx2Fma() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return supported;
}

}  // namespace

FloatKernels const* avx2FastTable() {
  if (!cpuHasAvx2Fma()) return nullptr;
  static FloatKernels const table = [] {
    FloatKernels t = *avx2Table();
    t.layerNorm = layerNormFastAvx2;
    t.gelu = geluFastAvx2;
    t.layerNormRows = layerNormRowsFastAvx2;
    t.attendHeads = attendHeadsFastAvx2;
    return t;
  }();
  return &table;
}

#else  // not x86

FloatKernels const* avx2FastTable() {
  return nullptr;
}

#endif

}  // namespace velnor::model::floats
