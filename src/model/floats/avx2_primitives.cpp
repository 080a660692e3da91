// AVX2/FMA versions of the float primitives, in two tables: one with the
// table-lookup GELU of the baseline, one whose GELU is the tanh
// approximation 0.5x(1 + tanh(sqrt(2/pi)(x + 0.044715x^3))).
//
// They compute the same primitives as the baseline; sums are taken in a
// different order (eight lanes, several accumulators) and products may be
// fused, so results differ from the baseline by rounding only, except for the
// tanh GELU, which is a different approximation of the same function.
// Element-wise steps that the baseline writes as one fused multiply-add
// (addScaled, the last step of layerNorm, the fast exponential) are the same
// operations here.
//
// Compiled for AVX2 and FMA per function; the hooks hand out the tables only
// when the processor reports both.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::floats {

#if VELNOR_HAVE_X86

namespace {

bool cpuHasAvx2Fma() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return supported;
}

VELNOR_AVX2 inline float horizontalSum(__m256 v) {
  __m128 s = _mm_add_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_add_ps(s, _mm_movehl_ps(s, s));
  s = _mm_add_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

VELNOR_AVX2 inline float horizontalMax(__m256 v) {
  __m128 s = _mm_max_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_max_ps(s, _mm_movehl_ps(s, s));
  s = _mm_max_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

VELNOR_AVX2 inline float horizontalMin(__m256 v) {
  __m128 s = _mm_min_ps(_mm256_castps256_ps128(v), _mm256_extractf128_ps(v, 1));
  s = _mm_min_ps(s, _mm_movehl_ps(s, s));
  s = _mm_min_ss(s, _mm_movehdup_ps(s));
  return _mm_cvtss_f32(s);
}

// The fast exponential of the baseline, eight lanes at a time, with the same
// clamps, rounding and fused steps.
VELNOR_AVX2 inline __m256 fastExp8(__m256 d) {
  d = _mm256_min_ps(_mm256_max_ps(d, _mm256_set1_ps(-87.0f)), _mm256_set1_ps(88.0f));
  __m256 k = _mm256_round_ps(_mm256_mul_ps(d, _mm256_set1_ps(1.442695f)),
                             _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m256 r = _mm256_fmadd_ps(k, _mm256_set1_ps(-0.6931472f), d);
  __m256 p = _mm256_fmadd_ps(r, _mm256_set1_ps(0.0013888889f), _mm256_set1_ps(0.008333334f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.041666668f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.16666667f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(0.5f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(1.0f));
  p = _mm256_fmadd_ps(r, p, _mm256_set1_ps(1.0f));
  __m256i bits =
      _mm256_add_epi32(_mm256_slli_epi32(_mm256_cvtps_epi32(k), 23), _mm256_set1_epi32(0x3f800000));
  return _mm256_mul_ps(p, _mm256_castsi256_ps(bits));
}

VELNOR_AVX2 float dotAvx2(float const* a, float const* b, int n) {
  if (n <= 0) return 0.0f;
  __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
  __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
    s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
    s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
  }
  for (; i + 8 <= n; i += 8) {
    s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail = std::fma(a[i], b[i], tail);
  return horizontalSum(_mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3))) + tail;
}

VELNOR_AVX2 void layerNormAvx2(float const* x, int n, float const* gamma, float const* beta,
                               float* out) {
  if (n <= 0) return;
  __m256 sum8 = _mm256_setzero_ps();
  __m256 lo8 = _mm256_set1_ps(x[0]);
  __m256 hi8 = lo8;
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 v = _mm256_loadu_ps(x + i);
    sum8 = _mm256_add_ps(sum8, v);
    lo8 = _mm256_min_ps(lo8, v);
    hi8 = _mm256_max_ps(hi8, v);
  }
  float sum = horizontalSum(sum8);
  float lo = horizontalMin(lo8);
  float hi = horizontalMax(hi8);
  for (; i < n; ++i) {
    sum += x[i];
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  // As in the baseline: the true mean lies within [min, max], and clamping
  // there keeps the centred values of a constant row exactly 0.
  float mean = std::clamp(sum / static_cast<float>(n), lo, hi);
  __m256 mean8 = _mm256_set1_ps(mean);
  __m256 var8 = _mm256_setzero_ps();
  for (i = 0; i + 8 <= n; i += 8) {
    __m256 c = _mm256_sub_ps(_mm256_loadu_ps(x + i), mean8);
    var8 = _mm256_fmadd_ps(c, c, var8);
  }
  float var = horizontalSum(var8);
  for (; i < n; ++i) {
    float c = x[i] - mean;
    var = std::fma(c, c, var);
  }
  var /= static_cast<float>(n);
  float inv = 1.0f / std::sqrt(var + 1e-5f);
  __m256 inv8 = _mm256_set1_ps(inv);
  for (i = 0; i + 8 <= n; i += 8) {
    __m256 c = _mm256_mul_ps(inv8, _mm256_sub_ps(_mm256_loadu_ps(x + i), mean8));
    _mm256_storeu_ps(out + i,
                     _mm256_fmadd_ps(c, _mm256_loadu_ps(gamma + i), _mm256_loadu_ps(beta + i)));
  }
  for (; i < n; ++i) out[i] = std::fma(inv * (x[i] - mean), gamma[i], beta[i]);
}

// 0.5x(1 + tanh(u)) = x / (1 + e^(-2u)); the exponent is clamped to
// [-87, 88] so that large magnitudes give x and -0 without overflow.
VELNOR_AVX2 inline __m256 geluTanh8(__m256 x) {
  __m256 x3 = _mm256_mul_ps(_mm256_mul_ps(x, x), x);
  __m256 u = _mm256_mul_ps(_mm256_set1_ps(0.7978845608f),
                           _mm256_fmadd_ps(_mm256_set1_ps(0.044715f), x3, x));
  // fastExp8 clamps the exponent to [-87, 88].
  __m256 e = fastExp8(_mm256_mul_ps(u, _mm256_set1_ps(-2.0f)));
  __m256 y = _mm256_div_ps(x, _mm256_add_ps(_mm256_set1_ps(1.0f), e));
  // NaN stays NaN through the arithmetic; keep it as the input.
  return _mm256_blendv_ps(y, x, _mm256_cmp_ps(x, x, _CMP_UNORD_Q));
}

VELNOR_AVX2 void geluTanhAvx2Run(float* x, int n) {
  if (n <= 0) return;
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, geluTanh8(_mm256_loadu_ps(x + i)));
  if (i < n) {
    float block[8] = {};
    int rest = n - i;
    std::copy(x + i, x + n, block);
    _mm256_storeu_ps(block, geluTanh8(_mm256_loadu_ps(block)));
    std::copy(block, block + rest, x + i);
  }
}

// exp(x - m) of every element by the fast exponential, returning the sum.
VELNOR_AVX2 float exponentiate(float* x, int n, float m) {
  __m256 m8 = _mm256_set1_ps(m);
  __m256 sum8 = _mm256_setzero_ps();
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 e = fastExp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), m8));
    _mm256_storeu_ps(x + i, e);
    sum8 = _mm256_add_ps(sum8, e);
  }
  float sum = horizontalSum(sum8);
  for (; i < n; ++i) {
    x[i] = fastExp(x[i] - m);
    sum += x[i];
  }
  return sum;
}

VELNOR_AVX2 void scaleBy(float* x, int n, float s) {
  __m256 s8 = _mm256_set1_ps(s);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), s8));
  for (; i < n; ++i) x[i] *= s;
}

// The running maximum, replaced only by strictly greater values (NaN never
// replaces it), as in the baseline.
float runningMax(float const* x, int n) {
  float m = x[0];
  for (int i = 1; i < n; ++i) {
    if (x[i] > m) m = x[i];
  }
  return m;
}

VELNOR_AVX2 void softmaxFastAvx2(float* x, int n) {
  if (n < 1) return;
  float m = runningMax(x, n);
  float sum = exponentiate(x, n, m);
  scaleBy(x, n, 1.0f / sum);
}

}  // namespace

// The element-wise slots are the same in every table: the exact variants
// already run them on AVX2 with the baseline's results. So are the GELU
// lookup (the exact variant gathers pairs, sixteen values a step where
// AVX-512 runs) and the attention core: the exact variant, which scores eight
// or sixteen keys at once, is faster than a dot product per query and key
// would be.
FloatKernels const* avx2Table() {
  if (!cpuHasAvx2Fma()) return nullptr;
  static FloatKernels const table = {
      dotAvx2,
      avx2ExactVariants()->addScaled,
      avx2ExactVariants()->addInto,
      layerNormAvx2,
      avx2ExactVariants()->gelu,
      softmaxFastAvx2,
      avx2ExactVariants()->attendHeads,
      nullptr,
  };
  return &table;
}
FloatKernels const* avx2FastGeluTable() {
  if (!cpuHasAvx2Fma()) return nullptr;
  static FloatKernels const table = {
      dotAvx2,
      avx2ExactVariants()->addScaled,
      avx2ExactVariants()->addInto,
      layerNormAvx2,
      geluTanhAvx2Run,
      softmaxFastAvx2,
      avx2ExactVariants()->attendHeads,
      nullptr,
  };
  return &table;
}

#else  // not x86: no processor-specific tables

FloatKernels const* avx2Table() {
  return nullptr;
}
FloatKernels const* avx2FastGeluTable() {
  return nullptr;
}

#endif

}  // namespace velnor::model::floats
