// The baseline float primitives on AVX2 and FMA with the baseline's results
// bit for bit.
//
// What may change between two ways of computing the same primitive is the
// order of the roundings; here it never does:
// - element-wise steps (the last step of layerNorm, GELU, the fast
//   exponential, the attention's weighted sum, addInto, addScaled) are done
//   eight elements at a time, each lane taking exactly the baseline's steps,
//   with a fused multiply-add exactly where the baseline calls std::fma;
// - sums keep the baseline's association: the dot product keeps its sixteen
//   lanes, four quads and tail, and the sums of layerNorm stay sequential per
//   row; several rows are normalised at once instead (one row per lane);
// - maxima and minima reproduce the baseline's comparisons, NaN included
//   (minps/maxps answer their second operand when either is NaN).
// The library is built without floating-point contraction, so the scalar
// tails below compute what they say.
// GCC 12 warns of an uninitialised register inside its own AVX-512 float
// intrinsics (their undefined pass-through operand); the warning is spurious.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>

#include "model/floats/avx2_blocks.hpp"
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#define VELNOR_AVX512 __attribute__((target("avx2,fma,avx512f,avx512dq")))
#define VELNOR_AVX512VL __attribute__((target("avx2,fma,avx512f,avx512vl")))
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

bool cpuHasAvx512Vl() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
  }();
  return supported;
}

using avx2::FloatScratch;
using avx2::transpose8;

// dotF32Baseline: lanes[j] gathers a[i]*b[i] for i = j mod 16 over whole
// blocks of sixteen, quad[j] then the blocks of four, tail the rest; the
// quads take in lanes 0-3, 4-7, 8-11, 12-15 in that order.
VELNOR_AVX2 inline float dotExact(float const* a, float const* b, int n) {
  if (n <= 0) return 0.0f;
  __m256 low = _mm256_setzero_ps(), high = _mm256_setzero_ps();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    low = _mm256_add_ps(low, _mm256_mul_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i)));
    high =
        _mm256_add_ps(high, _mm256_mul_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8)));
  }
  __m128 quad = _mm_setzero_ps();
  for (; i + 4 <= n; i += 4) {
    quad = _mm_add_ps(quad, _mm_mul_ps(_mm_loadu_ps(a + i), _mm_loadu_ps(b + i)));
  }
  float tail = 0.0f;
  for (; i < n; ++i) tail += a[i] * b[i];
  quad = _mm_add_ps(quad, _mm256_castps256_ps128(low));
  quad = _mm_add_ps(quad, _mm256_extractf128_ps(low, 1));
  quad = _mm_add_ps(quad, _mm256_castps256_ps128(high));
  quad = _mm_add_ps(quad, _mm256_extractf128_ps(high, 1));
  __m128 pairs = _mm_hadd_ps(quad, quad);  // (q0 + q1, q2 + q3, ...)
  float sum = _mm_cvtss_f32(_mm_add_ss(pairs, _mm_movehdup_ps(pairs)));
  return sum + tail;
}

VELNOR_AVX2 float dotAvx2Exact(float const* a, float const* b, int n) {
  return dotExact(a, b, n);
}

VELNOR_AVX2 void addScaledAvx2Exact(float* y, float const* x, float s, int n) {
  __m256 sv = _mm256_set1_ps(s);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(y + i, _mm256_fmadd_ps(_mm256_loadu_ps(x + i), sv, _mm256_loadu_ps(y + i)));
  }
  for (; i < n; ++i) y[i] = std::fma(x[i], s, y[i]);
}

VELNOR_AVX2 void addIntoAvx2Exact(float* y, float const* x, int n) {
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(y + i, _mm256_add_ps(_mm256_loadu_ps(y + i), _mm256_loadu_ps(x + i)));
  }
  for (; i < n; ++i) y[i] += x[i];
}

// out = (inv (x - mean)) gamma + beta, fused as in the baseline.
VELNOR_AVX2 inline void normalise(float const* x, int n, float mean, float inv, float const* gamma,
                                  float const* beta, float* out) {
  __m256 mean8 = _mm256_set1_ps(mean);
  __m256 inv8 = _mm256_set1_ps(inv);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    __m256 c = _mm256_mul_ps(inv8, _mm256_sub_ps(_mm256_loadu_ps(x + i), mean8));
    _mm256_storeu_ps(out + i,
                     _mm256_fmadd_ps(c, _mm256_loadu_ps(gamma + i), _mm256_loadu_ps(beta + i)));
  }
  for (; i < n; ++i) out[i] = std::fma(inv * (x[i] - mean), gamma[i], beta[i]);
}

VELNOR_AVX2 void layerNormAvx2Exact(float const* x, int n, float const* gamma, float const* beta,
                                    float* out) {
  if (n <= 0) return;
  float sum = 0.0f;
  float lo = x[0];
  float hi = x[0];
  for (int i = 0; i < n; ++i) {
    sum += x[i];
    lo = std::min(lo, x[i]);
    hi = std::max(hi, x[i]);
  }
  float mean = std::clamp(sum / static_cast<float>(n), lo, hi);
  float var = 0.0f;
  for (int i = 0; i < n; ++i) {
    float c = x[i] - mean;
    var += c * c;
  }
  var /= static_cast<float>(n);
  float inv = 1.0f / std::sqrt(var + 1e-5f);
  normalise(x, n, mean, inv, gamma, beta, out);
}

VELNOR_AVX2 inline void loadBlock(float const* x, std::ptrdiff_t n, int i, __m256 v[8]) {
  for (int r = 0; r < 8; ++r) v[r] = _mm256_loadu_ps(x + r * n + i);
  transpose8(v);
}

// B blocks of eight rows at once, one row per lane, each row summed in its
// own order. The blocks' sums are independent chains, so blocks taken in
// lockstep overlap their additions; each block's eight columns are loaded and
// added before the next block's are loaded, so that two blocks fit in the
// sixteen registers of AVX2 as well. The first `skip` rows are computed but
// not written (a last block that overlaps rows already done).
template <int B>
VELNOR_AVX2 inline __attribute__((always_inline)) void layerNormBlocks(float const* x, int n,
                                                                       float const* gamma,
                                                                       float const* beta,
                                                                       float* out, int skip) {
  std::ptrdiff_t const w = n;
  int const blocks = n / 8 * 8;
  __m256 sum8[B], lo8[B], hi8[B];
  for (int b = 0; b < B; ++b) {
    float const* xb = x + 8 * b * w;
    sum8[b] = _mm256_setzero_ps();
    lo8[b] = _mm256_setr_ps(xb[0], xb[w], xb[2 * w], xb[3 * w], xb[4 * w], xb[5 * w], xb[6 * w],
                            xb[7 * w]);
    hi8[b] = lo8[b];
  }
  for (int i = 0; i < blocks; i += 8) {
    for (int b = 0; b < B; ++b) {
      __m256 v[8];
      loadBlock(x + 8 * b * w, w, i, v);
      for (int k = 0; k < 8; ++k) {
        sum8[b] = _mm256_add_ps(sum8[b], v[k]);
        lo8[b] = _mm256_min_ps(v[k], lo8[b]);  // x < lo ? x : lo, as std::min(lo, x)
        hi8[b] = _mm256_max_ps(v[k], hi8[b]);  // x > lo ? x : hi, as std::max(hi, x)
      }
    }
  }
  alignas(32) float sums[B][8], los[B][8], his[B][8], means[B][8];
  for (int b = 0; b < B; ++b) {
    _mm256_store_ps(sums[b], sum8[b]);
    _mm256_store_ps(los[b], lo8[b]);
    _mm256_store_ps(his[b], hi8[b]);
    for (int r = 0; r < 8; ++r) {
      float const* row = x + (8 * b + r) * w;
      for (int i = blocks; i < n; ++i) {
        sums[b][r] += row[i];
        los[b][r] = std::min(los[b][r], row[i]);
        his[b][r] = std::max(his[b][r], row[i]);
      }
    }
    // std::clamp(sum / n, lo, hi) in every lane: the division rounds as the
    // scalar one does, and the selects take lo when mean < lo, else hi when
    // hi < mean, else the mean.
    __m256 const lo = _mm256_load_ps(los[b]);
    __m256 const hi = _mm256_load_ps(his[b]);
    __m256 mean = _mm256_div_ps(_mm256_load_ps(sums[b]), _mm256_set1_ps(static_cast<float>(n)));
    __m256 const high = _mm256_cmp_ps(hi, mean, _CMP_LT_OQ);
    __m256 const low = _mm256_cmp_ps(mean, lo, _CMP_LT_OQ);
    mean = _mm256_blendv_ps(_mm256_blendv_ps(mean, hi, high), lo, low);
    _mm256_store_ps(means[b], mean);
  }
  __m256 mean8[B], var8[B];
  for (int b = 0; b < B; ++b) {
    mean8[b] = _mm256_load_ps(means[b]);
    var8[b] = _mm256_setzero_ps();
  }
  for (int i = 0; i < blocks; i += 8) {
    for (int b = 0; b < B; ++b) {
      __m256 v[8];
      loadBlock(x + 8 * b * w, w, i, v);
      for (int k = 0; k < 8; ++k) {
        __m256 c = _mm256_sub_ps(v[k], mean8[b]);
        var8[b] = _mm256_add_ps(var8[b], _mm256_mul_ps(c, c));
      }
    }
  }
  alignas(32) float vars[B][8];
  alignas(32) float invs[B][8];
  for (int b = 0; b < B; ++b) {
    _mm256_store_ps(vars[b], var8[b]);
    for (int r = 0; r < 8; ++r) {
      float const* row = x + (8 * b + r) * w;
      for (int i = blocks; i < n; ++i) {
        float c = row[i] - means[b][r];
        vars[b][r] += c * c;
      }
    }
    // 1 / sqrt(var / n + epsilon) in every lane: division and square root
    // round exactly as the scalar ones.
    __m256 const var =
        _mm256_div_ps(_mm256_load_ps(vars[b]), _mm256_set1_ps(static_cast<float>(n)));
    _mm256_store_ps(invs[b], _mm256_div_ps(_mm256_set1_ps(1.0f),
                                           _mm256_sqrt_ps(_mm256_add_ps(var, _mm256_set1_ps(1e-5f)))));
  }
  // Only now may the rows be overwritten (out may equal x).
  for (int b = 0; b < B; ++b) {
    for (int r = 0; r < 8; ++r) {
      if (8 * b + r < skip) continue;
      std::ptrdiff_t const at = (8 * b + r) * w;
      normalise(x + at, n, means[b][r], invs[b][r], gamma, beta, out + at);
    }
  }
}

VELNOR_AVX2 void layerNorm8Rows(float const* x, int n, float const* gamma, float const* beta,
                                float* out, int skip = 0) {
  layerNormBlocks<1>(x, n, gamma, beta, out, skip);
}

VELNOR_AVX2 void layerNorm16RowsAvx2(float const* x, int n, float const* gamma, float const* beta,
                                     float* out, int skip) {
  layerNormBlocks<2>(x, n, gamma, beta, out, skip);
}

// The same with AVX-512's thirty-two registers (the same 256-bit
// instructions otherwise).
VELNOR_AVX512VL void layerNorm16Rows(float const* x, int n, float const* gamma, float const* beta,
                                     float* out, int skip) {
  layerNormBlocks<2>(x, n, gamma, beta, out, skip);
}

VELNOR_AVX2 void layerNormRowsAvx2Exact(float const* x, int rows, int n, float const* gamma,
                                        float const* beta, float* out) {
  if (n <= 0 || rows <= 0) return;
  std::ptrdiff_t const w = n;
  bool const wide = cpuHasAvx512Vl();
  auto sixteen = [&](std::ptrdiff_t at, int skip) VELNOR_AVX2 {
    if (wide) {
      layerNorm16Rows(x + at * w, n, gamma, beta, out + at * w, skip);
    } else {
      layerNorm16RowsAvx2(x + at * w, n, gamma, beta, out + at * w, skip);
    }
  };
  int r = 0;
  for (; r + 16 <= rows; r += 16) sixteen(r, 0);
  // The last rows as the end of a block that overlaps rows already done:
  // those lanes are computed again but not written (when out is x they read
  // finished rows, which changes nothing else, the lanes being independent).
  int rest = rows - r;
  if (rest > 8 && r > 0) {
    sixteen(rows - 16, 16 - rest);
    return;
  }
  if (rest >= 8) {
    layerNorm8Rows(x + r * w, n, gamma, beta, out + r * w);
    r += 8;
    rest -= 8;
  }
  if (rest == 0) return;
  if (r > 0) {
    layerNorm8Rows(x + (rows - 8) * w, n, gamma, beta, out + (rows - 8) * w, 8 - rest);
    return;
  }
  if (rest == 1) {
    layerNormAvx2Exact(x + r * w, n, gamma, beta, out + r * w);
    return;
  }
  // The last rows fill a block of eight, repeating the last one; the lanes are
  // independent, so each real row gets what it would get alone.
  thread_local FloatScratch block;
  std::size_t const cells = static_cast<std::size_t>(8) * static_cast<std::size_t>(n);
  float* in = block.sized(2 * cells);
  float* normed = in + cells;
  for (int k = 0; k < 8; ++k) {
    std::copy(x + (r + std::min(k, rest - 1)) * w, x + (r + std::min(k, rest - 1) + 1) * w,
              in + k * w);
  }
  layerNorm8Rows(in, n, gamma, beta, normed);
  std::copy(normed, normed + rest * w, out + r * w);
}

// Entries i and i + 1 of the GELU table side by side, so that one 64-bit
// gather fetches both ends of an interpolation step.
float const* geluPairs() {
  static float const* const pairs = [] {
    alignas(64) static float table[2 * geluTableSize];
    for (int i = 0; i < geluTableSize; ++i) {
      table[2 * i] = geluTableEntry(i);
      table[2 * i + 1] = geluTableEntry(std::min(i + 1, geluTableSize - 1));
    }
    return table;
  }();
  return pairs;
}

// geluFast on eight values: the index comes from x clamped to [-8, 8], so
// the gathers stay inside the table; lanes at or below -8 then give 0, lanes
// at or above 8 and NaN give x. The interpolation is a product and a sum, not
// fused, as in the baseline.
VELNOR_AVX2 inline __m256 geluLookup8(float const* pairs, __m256 x) {
  __m256 const lowEnd = _mm256_set1_ps(-8.0f);
  __m256 const highEnd = _mm256_set1_ps(8.0f);
  __m256 xc = _mm256_min_ps(_mm256_max_ps(x, lowEnd), highEnd);
  __m256 t = _mm256_mul_ps(_mm256_add_ps(xc, highEnd), _mm256_set1_ps(256.0f));
  __m256i i = _mm256_cvttps_epi32(t);
  __m256 f = _mm256_sub_ps(t, _mm256_cvtepi32_ps(i));
  // Pairs (a_k, b_k) of lanes 0-3 and 4-7; unpacked, then put back in lane order.
  // (The masked form, with a zero source, keeps clear of the compiler's
  // undefined-register warning.)
  auto const* p = reinterpret_cast<double const*>(pairs);
  __m256d const all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  __m256 lo = _mm256_castpd_ps(
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), p, _mm256_castsi256_si128(i), all, 8));
  __m256 hi = _mm256_castpd_ps(
      _mm256_mask_i32gather_pd(_mm256_setzero_pd(), p, _mm256_extracti128_si256(i, 1), all, 8));
  __m256 a = _mm256_castpd_ps(
      _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, 0x88)), 0xD8));
  __m256 b = _mm256_castpd_ps(
      _mm256_permute4x64_pd(_mm256_castps_pd(_mm256_shuffle_ps(lo, hi, 0xDD)), 0xD8));
  __m256 y = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), f));
  y = _mm256_blendv_ps(y, _mm256_setzero_ps(), _mm256_cmp_ps(x, lowEnd, _CMP_LE_OQ));
  return _mm256_blendv_ps(y, x, _mm256_cmp_ps(x, highEnd, _CMP_NLT_UQ));
}

bool cpuHasAvx512() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq");
  }();
  return supported;
}

// The same lookup sixteen values a step with 512-bit gathers of eight pairs
// each (the pairs table): the same clamp, index, fraction, interpolation and
// edge cases.
VELNOR_AVX512 void geluAvx512GatherRun(float* x, int n, float const* pairs) {
  __m512 const lowEnd = _mm512_set1_ps(-8.0f);
  __m512 const highEnd = _mm512_set1_ps(8.0f);
  auto const* p = reinterpret_cast<double const*>(pairs);
  __m512i const evens =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  __m512i const odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
  for (int i = 0; i < n; i += 16) {
    int const left = n - i;
    __mmask16 const mask =
        left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
    __m512 v = _mm512_maskz_loadu_ps(mask, x + i);
    __m512 xc = _mm512_min_ps(_mm512_max_ps(v, lowEnd), highEnd);
    __m512 t = _mm512_mul_ps(_mm512_add_ps(xc, highEnd), _mm512_set1_ps(256.0f));
    __m512i k = _mm512_cvttps_epi32(t);
    __m512 f = _mm512_sub_ps(t, _mm512_cvtepi32_ps(k));
    __m512 lo = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_castsi512_si256(k), p, 8));
    __m512 hi = _mm512_castpd_ps(_mm512_i32gather_pd(_mm512_extracti64x4_epi64(k, 1), p, 8));
    __m512 a = _mm512_permutex2var_ps(lo, evens, hi);
    __m512 b = _mm512_permutex2var_ps(lo, odds, hi);
    __m512 y = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(b, a), f));
    y = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, lowEnd, _CMP_LE_OQ), y, _mm512_setzero_ps());
    y = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, highEnd, _CMP_NLT_UQ), y, v);
    _mm512_mask_storeu_ps(x + i, mask, y);
  }
}

// The same lookup 128 values a step: the same clamp, index, fraction,
// interpolation and edge cases. Both ends of a step are fetched by one plain
// 8-byte load from the table itself (entries k and k + 1 are neighbours)
// rather than by gathers: a 512-bit gather costs one load per element anyway,
// and on some processors (AMD's among them) it runs as a slow microcoded
// sequence, so plain loads take about two thirds of the time (bench_kernels
// floatGelu); the table is half the size of the pairs table, which leaves
// more of the first-level cache to the activations. Lanes past n read x as
// zero, whose index stays inside the table, and are never stored.
VELNOR_AVX512 void geluAvx512Run(float* x, int n) {
  float const* table = geluTablePointer();
  constexpr int kBlocks = 8;
  __m512 const lowEnd = _mm512_set1_ps(-8.0f);
  __m512 const highEnd = _mm512_set1_ps(8.0f);
  __m512i const evens =
      _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  __m512i const odds = _mm512_add_epi32(evens, _mm512_set1_epi32(1));
  alignas(64) std::int32_t index[16 * kBlocks];
  alignas(64) std::uint64_t fetched[16 * kBlocks];
  for (int i = 0; i < n; i += 16 * kBlocks) {
    __mmask16 mask[kBlocks];
    __m512 f[kBlocks];
    int const left = n - i;
    int const blocks = std::min(kBlocks, (left + 15) / 16);
    for (int b = 0; b < kBlocks; ++b) {
      int const lanes = std::clamp(left - 16 * b, 0, 16);
      mask[b] = static_cast<__mmask16>((1u << lanes) - 1);
      __m512 v = _mm512_maskz_loadu_ps(mask[b], x + i + 16 * b);
      __m512 xc = _mm512_min_ps(_mm512_max_ps(v, lowEnd), highEnd);
      __m512 t = _mm512_mul_ps(_mm512_add_ps(xc, highEnd), _mm512_set1_ps(256.0f));
      __m512i k = _mm512_cvttps_epi32(t);
      f[b] = _mm512_sub_ps(t, _mm512_cvtepi32_ps(k));
      _mm512_store_si512(index + 16 * b, k);
    }
    for (int j = 0; j < 16 * blocks; ++j) std::memcpy(&fetched[j], table + index[j], 8);
    for (int b = 0; b < blocks; ++b) {
      __m512 v = _mm512_maskz_loadu_ps(mask[b], x + i + 16 * b);
      __m512 lo = _mm512_load_ps(reinterpret_cast<float const*>(fetched + 16 * b));
      __m512 hi = _mm512_load_ps(reinterpret_cast<float const*>(fetched + 16 * b + 8));
      __m512 a = _mm512_permutex2var_ps(lo, evens, hi);
      __m512 bv = _mm512_permutex2var_ps(lo, odds, hi);
      __m512 y = _mm512_add_ps(a, _mm512_mul_ps(_mm512_sub_ps(bv, a), f[b]));
      y = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, lowEnd, _CMP_LE_OQ), y, _mm512_setzero_ps());
      y = _mm512_mask_blend_ps(_mm512_cmp_ps_mask(v, highEnd, _CMP_NLT_UQ), y, v);
      _mm512_mask_storeu_ps(x + i + 16 * b, mask[b], y);
    }
  }
}

// The GELU lookup's interpolation ends of eight lanes whose indices sit in
// `index`: each lane's entries k and k + 1 come by one plain 8-byte load,
// lanes 0, 1, 4, 5 into `lo` and lanes 2, 3, 6, 7 into `hi`, which one
// in-lane shuffle each turns into the left ends `a` and the right ends `b` in
// lane order (no store of the fetched pairs, no cross-lane permute).
VELNOR_AVX2 inline void geluEnds8(float const* table, std::int32_t const* index, __m256& a,
                                  __m256& b) {
  // Entries k and k + 1 are four-byte aligned only: an unaligned 8-byte load.
  auto pair = [table](std::int32_t k) VELNOR_AVX2 {
    return _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<__m128i const*>(table + k)));
  };
  auto pairs = [table, &pair](std::int32_t k0, std::int32_t k1) VELNOR_AVX2 {
    return _mm_loadh_pi(pair(k0), reinterpret_cast<__m64 const*>(table + k1));
  };
  __m256 const lo = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(index[0], index[1])),
                                         pairs(index[4], index[5]), 1);
  __m256 const hi = _mm256_insertf128_ps(_mm256_castps128_ps256(pairs(index[2], index[3])),
                                         pairs(index[6], index[7]), 1);
  a = _mm256_shuffle_ps(lo, hi, 0x88);
  b = _mm256_shuffle_ps(lo, hi, 0xDD);
}

// geluAvx512Run's steps eight values a register, for processors without
// AVX-512 (the same plain loads instead of gathers): the indices of a run of
// blocks are stored first, so that their loads find them written.
VELNOR_AVX2 void geluAvx2Run(float* x, int n) {
  float const* table = geluTablePointer();
  constexpr int kBlocks = 32;
  __m256 const lowEnd = _mm256_set1_ps(-8.0f);
  __m256 const highEnd = _mm256_set1_ps(8.0f);
  alignas(32) std::int32_t index[8 * kBlocks];
  int i = 0;
  for (; i < n; i += 8 * kBlocks) {
    int const left = n - i;
    int const blocks = std::min(kBlocks, left / 8);
    if (blocks == 0) break;
    __m256 f[kBlocks];
    for (int b = 0; b < blocks; ++b) {
      __m256 v = _mm256_loadu_ps(x + i + 8 * b);
      __m256 xc = _mm256_min_ps(_mm256_max_ps(v, lowEnd), highEnd);
      __m256 t = _mm256_mul_ps(_mm256_add_ps(xc, highEnd), _mm256_set1_ps(256.0f));
      __m256i k = _mm256_cvttps_epi32(t);
      f[b] = _mm256_sub_ps(t, _mm256_cvtepi32_ps(k));
      _mm256_store_si256(reinterpret_cast<__m256i*>(index + 8 * b), k);
    }
    for (int b = 0; b < blocks; ++b) {
      __m256 v = _mm256_loadu_ps(x + i + 8 * b);
      __m256 a, bv;
      geluEnds8(table, index + 8 * b, a, bv);
      __m256 y = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(bv, a), f[b]));
      y = _mm256_blendv_ps(y, _mm256_setzero_ps(), _mm256_cmp_ps(v, lowEnd, _CMP_LE_OQ));
      _mm256_storeu_ps(x + i + 8 * b, _mm256_blendv_ps(y, v, _mm256_cmp_ps(v, highEnd, _CMP_NLT_UQ)));
    }
    if (blocks < kBlocks) {
      i += 8 * blocks;
      break;
    }
  }
  for (; i < n; ++i) x[i] = geluFast(x[i]);
}

// The GELU lookup by gathers, whatever the processor's maker.
VELNOR_AVX2 void geluByGathers(float* x, int n) {
  if (n <= 0) return;
  float const* pairs = geluPairs();
  if (cpuHasAvx512()) {
    geluAvx512GatherRun(x, n, pairs);
    return;
  }
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, geluLookup8(pairs, _mm256_loadu_ps(x + i)));
  for (; i < n; ++i) x[i] = geluFast(x[i]);
}

// AMD's processors run gathers as slow microcoded sequences: there the pairs
// come by plain loads (about two thirds of the time, measured on AVX-512 and
// AVX2 alike). Elsewhere the gathers stay, as they were measured.
bool plainLoadsForGelu() {
  static bool const amd = [] {
    __builtin_cpu_init();
    return __builtin_cpu_is("amd") != 0;
  }();
  return amd;
}

VELNOR_AVX2 void geluAvx2ExactRun(float* x, int n) {
  if (n <= 0) return;
  if (!plainLoadsForGelu()) {
    geluByGathers(x, n);
    return;
  }
  if (cpuHasAvx512()) {
    geluAvx512Run(x, n);
    return;
  }
  geluAvx2Run(x, n);
}

// fastExp on eight values: the same clamps (a NaN argument becomes -87, as
// fmax does), rounding, fused steps and exponent placement.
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

// The first `valid` lanes of v into p (0 < valid <= 8). Masked stores are
// slow microcoded sequences on some processors (AMD's among them): the lanes
// go through a local block instead.
VELNOR_AVX2 inline void storeFirstLanes(float* p, __m256 v, int valid) {
  if (valid >= 8) {
    _mm256_storeu_ps(p, v);
    return;
  }
  alignas(32) float lanesOut[8];
  _mm256_store_ps(lanesOut, v);
  for (int k = 0; k < valid; ++k) p[k] = lanesOut[k];
}

// x[i] = fastExp(x[i] - m) for every element; the sum is left to the caller,
// which adds the values in order.
VELNOR_AVX2 inline void exponentiate(float* x, int n, float m) {
  __m256 m8 = _mm256_set1_ps(m);
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    _mm256_storeu_ps(x + i, fastExp8(_mm256_sub_ps(_mm256_loadu_ps(x + i), m8)));
  }
  if (i < n) {
    // The last lanes through a masked load (a vector load of values just
    // stored one by one would wait for them).
    __m256i const mask =
        _mm256_cmpgt_epi32(_mm256_set1_epi32(n - i), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m256 d = _mm256_sub_ps(_mm256_maskload_ps(x + i, mask), m8);
    storeFirstLanes(x + i, fastExp8(d), n - i);
  }
}

VELNOR_AVX2 inline void scaleBy(float* x, int n, float s) {
  __m256 s8 = _mm256_set1_ps(s);
  int i = 0;
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_loadu_ps(x + i), s8));
  for (; i < n; ++i) x[i] *= s;
}

// The running maximum, replaced only by a strictly greater value (so never
// by NaN, and a zero keeps the sign it came first with).
inline float runningMax(float const* x, int n) {
  float m = x[0];
  for (int i = 1; i < n; ++i) m = x[i] > m ? x[i] : m;
  return m;
}

inline float sumInOrder(float const* x, int n) {
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += x[i];
  return sum;
}

VELNOR_AVX2 void softmaxFastAvx2Exact(float* x, int n) {
  if (n < 1) return;
  float m = runningMax(x, n);
  exponentiate(x, n, m);
  float inv = 1.0f / sumInOrder(x, n);
  scaleBy(x, n, inv);
}

// expExact on eight values, each as a double in one lane, taking expExact's
// steps; the table entry comes from four registers by two permutes. Lanes
// outside expExact's range are fixed by the caller.
VELNOR_AVX512 inline __m256 expExactCore8(__m256 x, __m512i const table[4]) {
  __m512d const xd = _mm512_cvtps_pd(x);
  __m512d const shift = _mm512_set1_pd(0x1.8p+52);
  __m512d const invLn2N = _mm512_set1_pd(0x1.71547652b82fep+5);
  __m512d kd = _mm512_add_pd(_mm512_mul_pd(invLn2N, xd), shift);
  __m512i const ki = _mm512_castpd_si512(kd);
  kd = _mm512_sub_pd(kd, shift);
  __m512d const r = _mm512_fmsub_pd(invLn2N, xd, kd);
  __m512i const low = _mm512_permutex2var_epi64(table[0], ki, table[1]);
  __m512i const high = _mm512_permutex2var_epi64(table[2], ki, table[3]);
  __m512i const entry =
      _mm512_mask_blend_epi64(_mm512_test_epi64_mask(ki, _mm512_set1_epi64(16)), low, high);
  __m512d const s = _mm512_castsi512_pd(_mm512_add_epi64(entry, _mm512_slli_epi64(ki, 47)));
  __m512d const p =
      _mm512_fmadd_pd(_mm512_set1_pd(0x1.c6af84b912394p-20), r, _mm512_set1_pd(0x1.ebfce50fac4f3p-13));
  __m512d const q = _mm512_fmadd_pd(_mm512_set1_pd(0x1.62e42ff0c52d6p-6), r, _mm512_set1_pd(1.0));
  return _mm512_cvtpd_ps(_mm512_mul_pd(_mm512_fmadd_pd(p, _mm512_mul_pd(r, r), q), s));
}

// expExact on sixteen values, with its edge cases: 0 below the range (and
// for -infinity), infinity above it, NaN as x + x.
VELNOR_AVX512 inline __m512 expExact16(__m512 x, __m512i const table[4]) {
  __m256 const lo = expExactCore8(_mm512_castps512_ps256(x), table);
  __m256 const hi = expExactCore8(
      _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(x), 1)), table);
  __m512 y = _mm512_castpd_ps(
      _mm512_insertf64x4(_mm512_castps_pd(_mm512_castps256_ps512(lo)), _mm256_castps_pd(hi), 1));
  __mmask16 const inRange = _mm512_cmp_ps_mask(x, _mm512_set1_ps(-0x1.9fe368p6f), _CMP_GE_OQ);
  __mmask16 const above = _mm512_cmp_ps_mask(x, _mm512_set1_ps(0x1.62e42ep6f), _CMP_GT_OQ);
  __mmask16 const nan = _mm512_cmp_ps_mask(x, x, _CMP_UNORD_Q);
  y = _mm512_maskz_mov_ps(inRange, y);
  y = _mm512_mask_mov_ps(y, above, _mm512_set1_ps(std::numeric_limits<float>::infinity()));
  return _mm512_mask_add_ps(y, nan, x, x);
}

// fastExp on sixteen values: fastExp8's clamps, rounding, fused steps and
// exponent placement in every lane.
VELNOR_AVX512 inline __m512 fastExp16(__m512 d) {
  d = _mm512_min_ps(_mm512_max_ps(d, _mm512_set1_ps(-87.0f)), _mm512_set1_ps(88.0f));
  __m512 k = _mm512_roundscale_ps(_mm512_mul_ps(d, _mm512_set1_ps(1.442695f)),
                                  _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
  __m512 r = _mm512_fmadd_ps(k, _mm512_set1_ps(-0.6931472f), d);
  __m512 p = _mm512_fmadd_ps(r, _mm512_set1_ps(0.0013888889f), _mm512_set1_ps(0.008333334f));
  p = _mm512_fmadd_ps(r, p, _mm512_set1_ps(0.041666668f));
  p = _mm512_fmadd_ps(r, p, _mm512_set1_ps(0.16666667f));
  p = _mm512_fmadd_ps(r, p, _mm512_set1_ps(0.5f));
  p = _mm512_fmadd_ps(r, p, _mm512_set1_ps(1.0f));
  p = _mm512_fmadd_ps(r, p, _mm512_set1_ps(1.0f));
  __m512i bits =
      _mm512_add_epi32(_mm512_slli_epi32(_mm512_cvtps_epi32(k), 23), _mm512_set1_epi32(0x3f800000));
  return _mm512_mul_ps(p, _mm512_castsi512_ps(bits));
}

// The last step of the row softmaxes: each row's sum in order (eight rows'
// sums interleaved so that their additions overlap), then every value times
// the reciprocal of its row's sum.
VELNOR_AVX2 void scaleRowsBySums(float* x, int rows, int n) {
  constexpr int kGroup = 8;
  for (int first = 0; first < rows; first += kGroup) {
    int const group = std::min(kGroup, rows - first);
    float* base = x + static_cast<std::ptrdiff_t>(first) * n;
    float sum[kGroup] = {};
    if (group == kGroup) {
      for (int i = 0; i < n; ++i) {
        for (int g = 0; g < kGroup; ++g) sum[g] += base[static_cast<std::ptrdiff_t>(g) * n + i];
      }
    } else {
      for (int i = 0; i < n; ++i) {
        for (int g = 0; g < group; ++g) sum[g] += base[static_cast<std::ptrdiff_t>(g) * n + i];
      }
    }
    for (int g = 0; g < group; ++g) scaleBy(base + static_cast<std::ptrdiff_t>(g) * n, n, 1.0f / sum[g]);
  }
}

// softmaxExactRowsPortable's steps (with fastExp for Fast,
// softmaxFastPortable's steps row by row): each row's maximum in sixteen
// lanes and the differences from it, then the exponentials of all rows as
// one run of values (no row's tail wastes lanes), then the sums in order,
// eight rows' sums interleaved so that their additions overlap, then the
// products.
template <bool Fast>
VELNOR_AVX512 void softmaxRowsAvx512(float* x, int rows, int n) {
  if (n < 1 || rows < 1) return;
  __m512i table[4];
  for (int k = 0; k < 4; ++k) table[k] = _mm512_loadu_si512(expExactTable + 8 * k);
  auto lanesOf = [](int k) {
    return k >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << k) - 1);
  };
  for (int r = 0; r < rows; ++r) {
    float* v = x + static_cast<std::ptrdiff_t>(r) * n;
    // The running maximum in sixteen lanes that start from v[0] and take a
    // value only when it is strictly greater (maxps keeps its second
    // operand unless the first is greater, so NaN is never taken); the
    // lanes then hold values no greater than the running maximum, and it
    // is among them. Equal values differ at most in the sign of zero,
    // which no difference below can tell apart.
    __m512 lanes = _mm512_set1_ps(v[0]);
    for (int i = 0; i < n; i += 16) {
      __mmask16 const mask = lanesOf(n - i);
      lanes = _mm512_mask_max_ps(lanes, mask, _mm512_maskz_loadu_ps(mask, v + i), lanes);
    }
    __m256 half = _mm256_max_ps(_mm512_castps512_ps256(lanes),
                                _mm256_castpd_ps(_mm512_extractf64x4_pd(_mm512_castps_pd(lanes), 1)));
    __m128 quarter = _mm_max_ps(_mm256_castps256_ps128(half), _mm256_extractf128_ps(half, 1));
    quarter = _mm_max_ps(quarter, _mm_movehl_ps(quarter, quarter));
    quarter = _mm_max_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1));
    __m512 const m16 = _mm512_broadcastss_ps(quarter);
    for (int i = 0; i < n; i += 16) {
      __mmask16 const mask = lanesOf(n - i);
      _mm512_mask_storeu_ps(v + i, mask, _mm512_sub_ps(_mm512_maskz_loadu_ps(mask, v + i), m16));
    }
  }
  int const cells = rows * n;
  for (int i = 0; i < cells; i += 16) {
    __mmask16 const mask = lanesOf(cells - i);
    __m512 const d = _mm512_maskz_loadu_ps(mask, x + i);
    _mm512_mask_storeu_ps(x + i, mask, Fast ? fastExp16(d) : expExact16(d, table));
  }
  scaleRowsBySums(x, rows, n);
}

// expExactCore8's steps on four values, four doubles a register, the table
// entry by a gather.
VELNOR_AVX2 inline __m128 expExactCore4(__m128 x) {
  __m256d const xd = _mm256_cvtps_pd(x);
  __m256d const shift = _mm256_set1_pd(0x1.8p+52);
  __m256d const invLn2N = _mm256_set1_pd(0x1.71547652b82fep+5);
  __m256d kd = _mm256_add_pd(_mm256_mul_pd(invLn2N, xd), shift);
  __m256i const ki = _mm256_castpd_si256(kd);
  kd = _mm256_sub_pd(kd, shift);
  __m256d const r = _mm256_fmsub_pd(invLn2N, xd, kd);
  __m256i const entry = _mm256_i64gather_epi64(
      reinterpret_cast<long long const*>(expExactTable), _mm256_and_si256(ki, _mm256_set1_epi64x(31)),
      8);
  __m256d const s = _mm256_castsi256_pd(_mm256_add_epi64(entry, _mm256_slli_epi64(ki, 47)));
  __m256d const p =
      _mm256_fmadd_pd(_mm256_set1_pd(0x1.c6af84b912394p-20), r, _mm256_set1_pd(0x1.ebfce50fac4f3p-13));
  __m256d const q = _mm256_fmadd_pd(_mm256_set1_pd(0x1.62e42ff0c52d6p-6), r, _mm256_set1_pd(1.0));
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_fmadd_pd(p, _mm256_mul_pd(r, r), q), s));
}

// expExact on eight values with its edge cases, as expExact16.
VELNOR_AVX2 inline __m256 expExact8(__m256 x) {
  __m256 y = _mm256_set_m128(expExactCore4(_mm256_extractf128_ps(x, 1)),
                             expExactCore4(_mm256_castps256_ps128(x)));
  __m256 const inRange = _mm256_cmp_ps(x, _mm256_set1_ps(-0x1.9fe368p6f), _CMP_GE_OQ);
  __m256 const above = _mm256_cmp_ps(x, _mm256_set1_ps(0x1.62e42ep6f), _CMP_GT_OQ);
  __m256 const nan = _mm256_cmp_ps(x, x, _CMP_UNORD_Q);
  y = _mm256_and_ps(y, inRange);
  y = _mm256_blendv_ps(y, _mm256_set1_ps(std::numeric_limits<float>::infinity()), above);
  return _mm256_blendv_ps(y, _mm256_add_ps(x, x), nan);
}

// softmaxRowsAvx512's steps eight values a step, for processors without
// AVX-512: the running maximum in eight lanes, the exponentials of all rows
// as one run, the sums in order eight rows interleaved, then the products.
// The first k of eight lanes, as a mask register.
VELNOR_AVX2 inline __m256i lanes(int k) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

template <bool Fast>
VELNOR_AVX2 void softmaxRowsAvx2(float* x, int rows, int n) {
  if (n < 1 || rows < 1) return;
  for (int r = 0; r < rows; ++r) {
    float* v = x + static_cast<std::ptrdiff_t>(r) * n;
    // As in softmaxRowsAvx512; masked-off lanes keep the running lanes.
    __m256 m8 = _mm256_set1_ps(v[0]);
    for (int i = 0; i < n; i += 8) {
      __m256i const mask = lanes(n - i);
      __m256 const value = _mm256_blendv_ps(m8, _mm256_maskload_ps(v + i, mask),
                                            _mm256_castsi256_ps(mask));
      m8 = _mm256_max_ps(value, m8);
    }
    __m128 quarter = _mm_max_ps(_mm256_castps256_ps128(m8), _mm256_extractf128_ps(m8, 1));
    quarter = _mm_max_ps(quarter, _mm_movehl_ps(quarter, quarter));
    quarter = _mm_max_ss(quarter, _mm_shuffle_ps(quarter, quarter, 1));
    __m256 const m = _mm256_broadcastss_ps(quarter);
    for (int i = 0; i < n; i += 8) {
      __m256i const mask = lanes(n - i);
      storeFirstLanes(v + i, _mm256_sub_ps(_mm256_maskload_ps(v + i, mask), m), n - i);
    }
  }
  int const cells = rows * n;
  for (int i = 0; i < cells; i += 8) {
    __m256i const mask = lanes(cells - i);
    __m256 const d = _mm256_maskload_ps(x + i, mask);
    storeFirstLanes(x + i, Fast ? fastExp8(d) : expExact8(d), cells - i);
  }
  scaleRowsBySums(x, rows, n);
}

VELNOR_AVX2 void softmaxExactRowsAvx2(float* x, int rows, int n) {
  if (cpuHasAvx512()) {
    softmaxRowsAvx512<false>(x, rows, n);
    return;
  }
  softmaxRowsAvx2<false>(x, rows, n);
}

VELNOR_AVX2 void softmaxFastRowsAvx2(float* x, int rows, int n) {
  if (cpuHasAvx512()) {
    softmaxRowsAvx512<true>(x, rows, n);
    return;
  }
  softmaxRowsAvx2<true>(x, rows, n);
}

// scale * dot(q, k_j) for eight keys at once, one per lane, from keys stored
// transposed (channel c of key j at kt[c * width + j]): every lane takes
// dotExact's steps (sixteen lane sums over whole blocks of sixteen, four quad
// sums, the tail, the quads taking in lanes m, m + 4, m + 8, m + 12).
VELNOR_AVX2 inline __m256 scores8(float const* q, float const* kt, std::ptrdiff_t width, int n,
                                  __m256 scale) {
  int const blocks = n / 16;
  int c = blocks * 16;
  __m256 quad[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                    _mm256_setzero_ps()};
  for (; c + 4 <= n; c += 4) {
    for (int m = 0; m < 4; ++m) {
      quad[m] = _mm256_add_ps(
          quad[m], _mm256_mul_ps(_mm256_set1_ps(q[c + m]), _mm256_loadu_ps(kt + (c + m) * width)));
    }
  }
  __m256 tail = _mm256_setzero_ps();
  for (; c < n; ++c) {
    tail =
        _mm256_add_ps(tail, _mm256_mul_ps(_mm256_set1_ps(q[c]), _mm256_loadu_ps(kt + c * width)));
  }
  for (int m = 0; m < 4; ++m) {
    __m256 lane[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(),
                      _mm256_setzero_ps()};
    for (int b = 0; b < blocks; ++b) {
      for (int u = 0; u < 4; ++u) {
        int ch = 16 * b + m + 4 * u;
        lane[u] = _mm256_add_ps(
            lane[u], _mm256_mul_ps(_mm256_set1_ps(q[ch]), _mm256_loadu_ps(kt + ch * width)));
      }
    }
    for (int u = 0; u < 4; ++u) quad[m] = _mm256_add_ps(quad[m], lane[u]);
  }
  __m256 sum = _mm256_add_ps(_mm256_add_ps(quad[0], quad[1]), _mm256_add_ps(quad[2], quad[3]));
  return _mm256_mul_ps(scale, _mm256_add_ps(sum, tail));
}

// The scores of one query row against every key, sixteen keys a step:
// scores8's steps in every lane, so each score has the same bits.
VELNOR_AVX512 void scoresRow16(float const* q, float const* kt, std::ptrdiff_t width, int n,
                               float scaleValue, float* out) {
  __m512 const scale = _mm512_set1_ps(scaleValue);
  int const blocks = n / 16;
  for (std::ptrdiff_t j = 0; j < width; j += 16) {
    float const* keys = kt + j;
    int c = blocks * 16;
    __m512 quad[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(),
                      _mm512_setzero_ps()};
    for (; c + 4 <= n; c += 4) {
      for (int m = 0; m < 4; ++m) {
        quad[m] = _mm512_add_ps(quad[m], _mm512_mul_ps(_mm512_set1_ps(q[c + m]),
                                                       _mm512_loadu_ps(keys + (c + m) * width)));
      }
    }
    __m512 tail = _mm512_setzero_ps();
    for (; c < n; ++c) {
      tail = _mm512_add_ps(tail,
                           _mm512_mul_ps(_mm512_set1_ps(q[c]), _mm512_loadu_ps(keys + c * width)));
    }
    for (int m = 0; m < 4; ++m) {
      __m512 lane[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(),
                        _mm512_setzero_ps()};
      for (int b = 0; b < blocks; ++b) {
        for (int u = 0; u < 4; ++u) {
          int ch = 16 * b + m + 4 * u;
          lane[u] = _mm512_add_ps(
              lane[u], _mm512_mul_ps(_mm512_set1_ps(q[ch]), _mm512_loadu_ps(keys + ch * width)));
        }
      }
      for (int u = 0; u < 4; ++u) quad[m] = _mm512_add_ps(quad[m], lane[u]);
    }
    __m512 sum = _mm512_add_ps(_mm512_add_ps(quad[0], quad[1]), _mm512_add_ps(quad[2], quad[3]));
    _mm512_storeu_ps(out + j, _mm512_mul_ps(scale, _mm512_add_ps(sum, tail)));
  }
}

// scoresRow16 for heads of sixteen channels, the shipped width: one block of
// sixteen lane sums and no quads or tail, so each score is
// scale * (((p0 + p4 + p8 + p12) + (p1 + ...)) + ((p2 + ...) + (p3 + ...)))
// with p_c = q[c] k[c]. A sum's first term is taken as it is instead of being
// added to zero: that changes a result only where every term is zero and the
// first is -0, giving -0 for +0, and a score's sign of zero is invisible after
// the softmax (it takes the strict maximum, and e^(+-0) is 1), so the
// attention's results keep their bits.
VELNOR_AVX512 void scoresRow16Head16(float const* q, float const* kt, std::ptrdiff_t width,
                                     float scaleValue, float* out) {
  __m512 const scale = _mm512_set1_ps(scaleValue);
  __m512 qc[16];
  for (int c = 0; c < 16; ++c) qc[c] = _mm512_set1_ps(q[c]);
  for (std::ptrdiff_t j = 0; j < width; j += 16) {
    float const* keys = kt + j;
    __m512 quad[4];
    for (int m = 0; m < 4; ++m) {
      quad[m] = _mm512_mul_ps(qc[m], _mm512_loadu_ps(keys + m * width));
      for (int u = 1; u < 4; ++u) {
        int const ch = m + 4 * u;
        quad[m] = _mm512_add_ps(quad[m], _mm512_mul_ps(qc[ch], _mm512_loadu_ps(keys + ch * width)));
      }
    }
    __m512 sum = _mm512_add_ps(_mm512_add_ps(quad[0], quad[1]), _mm512_add_ps(quad[2], quad[3]));
    _mm512_storeu_ps(out + j, _mm512_mul_ps(scale, sum));
  }
}

// The weighted sums of R query rows over whole blocks of sixteen channels,
// one register per block: each lane takes the same products and additions in
// token order as the 256-bit halves. Gives the channels done.
template <int R>
VELNOR_AVX512 int weightedSums16(float const* s, std::ptrdiff_t width, int tokens, float const* v,
                                 std::ptrdiff_t stride, int headDim, float* out,
                                 std::ptrdiff_t outStride) {
  int c = 0;
  for (; c + 16 <= headDim; c += 16) {
    __m512 acc[R];
    for (int r = 0; r < R; ++r) acc[r] = _mm512_setzero_ps();
    for (int j = 0; j < tokens; ++j) {
      __m512 vj = _mm512_loadu_ps(v + j * stride + c);
      for (int r = 0; r < R; ++r) {
        acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(_mm512_set1_ps(s[r * width + j]), vj));
      }
    }
    for (int r = 0; r < R; ++r) _mm512_storeu_ps(out + r * outStride + c, acc[r]);
  }
  return c;
}

// R query rows of one head after their scores are in place (rows `width`
// apart in s): softmax of each row and its weighted sum of the values. The
// rows are independent; taking R of them together only overlaps their
// sequential sums.
template <int R>
VELNOR_AVX2 void finishQueries(float* s, std::ptrdiff_t width, int tokens, bool fast, bool wide,
                               float const* v, std::ptrdiff_t stride, int headDim, float* out,
                               std::ptrdiff_t outStride) {
  float m[R], sum[R];
  for (int r = 0; r < R; ++r) m[r] = s[r * width];
  for (int j = 1; j < tokens; ++j) {
    for (int r = 0; r < R; ++r) {
      float x = s[r * width + j];
      m[r] = x > m[r] ? x : m[r];
    }
  }
  for (int r = 0; r < R; ++r) {
    float* row = s + r * width;
    if (fast) {
      exponentiate(row, tokens, m[r]);
    } else {
      for (int j = 0; j < tokens; ++j) {
        // exp(0) is exactly one: the maximum needs no call.
        float const d = row[j] - m[r];
        row[j] = d == 0.0f ? 1.0f : std::exp(d);
      }
    }
    sum[r] = 0.0f;
  }
  for (int j = 0; j < tokens; ++j) {
    for (int r = 0; r < R; ++r) sum[r] += s[r * width + j];
  }
  for (int r = 0; r < R; ++r) scaleBy(s + r * width, tokens, 1.0f / sum[r]);
  // o[c] = 0 + w0 v0[c] + w1 v1[c] + ..., each product rounded, then added in
  // token order. Sixteen channels at a time where the head has them, so that
  // twice as many independent sums overlap their additions (one 512-bit
  // register each where the processor has them).
  int c = wide ? weightedSums16<R>(s, width, tokens, v, stride, headDim, out, outStride) : 0;
  for (; c + 16 <= headDim; c += 16) {
    __m256 lo[R], hi[R];
    for (int r = 0; r < R; ++r) lo[r] = hi[r] = _mm256_setzero_ps();
    for (int j = 0; j < tokens; ++j) {
      __m256 v0 = _mm256_loadu_ps(v + j * stride + c);
      __m256 v1 = _mm256_loadu_ps(v + j * stride + c + 8);
      for (int r = 0; r < R; ++r) {
        __m256 w = _mm256_set1_ps(s[r * width + j]);
        lo[r] = _mm256_add_ps(lo[r], _mm256_mul_ps(w, v0));
        hi[r] = _mm256_add_ps(hi[r], _mm256_mul_ps(w, v1));
      }
    }
    for (int r = 0; r < R; ++r) {
      _mm256_storeu_ps(out + r * outStride + c, lo[r]);
      _mm256_storeu_ps(out + r * outStride + c + 8, hi[r]);
    }
  }
  for (; c + 8 <= headDim; c += 8) {
    __m256 acc[R];
    for (int r = 0; r < R; ++r) acc[r] = _mm256_setzero_ps();
    for (int j = 0; j < tokens; ++j) {
      __m256 vj = _mm256_loadu_ps(v + j * stride + c);
      for (int r = 0; r < R; ++r) {
        acc[r] = _mm256_add_ps(acc[r], _mm256_mul_ps(_mm256_set1_ps(s[r * width + j]), vj));
      }
    }
    for (int r = 0; r < R; ++r) _mm256_storeu_ps(out + r * outStride + c, acc[r]);
  }
  for (; c < headDim; ++c) {
    for (int r = 0; r < R; ++r) {
      float a = 0.0f;
      for (int j = 0; j < tokens; ++j) a += s[r * width + j] * v[j * stride + c];
      out[r * outStride + c] = a;
    }
  }
}

// The attention core of sixteen-channel heads with the fast exponential,
// sixteen query rows at a time, one per lane: each lane takes the steps
// finishQueries and scoresRow16Head16 take for its row (the running maximum
// over the keys in order, fastExp of each difference, the sum in key order,
// the products with the reciprocal, and the weighted sums in key order), so
// the results keep their bits while the maximum, exponentials and sums of
// sixteen rows are single vector steps.
VELNOR_AVX512 void attendHeads16Avx512(float const* q, float const* k, float const* v,
                                       std::ptrdiff_t stride, int tokens, int heads, float scale,
                                       float* out, std::ptrdiff_t outStride) {
  constexpr int kRows = 16;
  thread_local FloatScratch scratch;
  // weights[j * 16 + l]: key j's weight for query row l of the block.
  float* weights = scratch.sized(static_cast<std::size_t>(tokens) * kRows);
  __m512 const scale16 = _mm512_set1_ps(scale);
  for (int h = 0; h < heads; ++h) {
    std::ptrdiff_t const offset = static_cast<std::ptrdiff_t>(h) * 16;
    for (int i0 = 0; i0 < tokens; i0 += kRows) {
      int const rows = std::min(kRows, tokens - i0);
      // The block's queries transposed: qt[c] holds channel c of its rows
      // (zero for rows past the last), from four 8 x 8 register transposes.
      __m512 qt[16];
      for (int half = 0; half < 2; ++half) {
        __m256 lo[8], hi[8];
        for (int r = 0; r < 8; ++r) {
          int const row = i0 + 8 * half + r;
          float const* qr = q + row * stride + offset;
          bool const real = row < tokens;
          lo[r] = real ? _mm256_loadu_ps(qr) : _mm256_setzero_ps();
          hi[r] = real ? _mm256_loadu_ps(qr + 8) : _mm256_setzero_ps();
        }
        transpose8(lo);
        transpose8(hi);
        for (int c = 0; c < 8; ++c) {
          if (half == 0) {
            qt[c] = _mm512_castps256_ps512(lo[c]);
            qt[c + 8] = _mm512_castps256_ps512(hi[c]);
          } else {
            qt[c] = _mm512_insertf32x8(qt[c], lo[c], 1);
            qt[c + 8] = _mm512_insertf32x8(qt[c + 8], hi[c], 1);
          }
        }
      }
      // Scores, each lane's dot product in scoresRow16Head16's order, and the
      // running maximum over the keys.
      __m512 m = _mm512_setzero_ps();
      for (int j = 0; j < tokens; ++j) {
        float const* kj = k + j * stride + offset;
        __m512 quad[4];
        for (int c = 0; c < 4; ++c) {
          quad[c] = _mm512_mul_ps(qt[c], _mm512_set1_ps(kj[c]));
          for (int u = 1; u < 4; ++u) {
            int const ch = c + 4 * u;
            quad[c] = _mm512_add_ps(quad[c], _mm512_mul_ps(qt[ch], _mm512_set1_ps(kj[ch])));
          }
        }
        __m512 const sum =
            _mm512_add_ps(_mm512_add_ps(quad[0], quad[1]), _mm512_add_ps(quad[2], quad[3]));
        __m512 const score = _mm512_mul_ps(scale16, sum);
        _mm512_storeu_ps(weights + j * kRows, score);
        m = j == 0 ? score : _mm512_max_ps(score, m);  // x > m ? x : m
      }
      __m512 total = _mm512_setzero_ps();
      for (int j = 0; j < tokens; ++j) {
        __m512 const e = fastExp16(_mm512_sub_ps(_mm512_loadu_ps(weights + j * kRows), m));
        _mm512_storeu_ps(weights + j * kRows, e);
        total = _mm512_add_ps(total, e);
      }
      __m512 const inverse = _mm512_div_ps(_mm512_set1_ps(1.0f), total);
      for (int j = 0; j < tokens; ++j) {
        _mm512_storeu_ps(weights + j * kRows,
                        _mm512_mul_ps(_mm512_loadu_ps(weights + j * kRows), inverse));
      }
      // o = 0 + w0 v0 + w1 v1 + ..., each product rounded, in key order; four
      // rows at once share the value loads.
      for (int l0 = 0; l0 < rows; l0 += 4) {
        int const group = std::min(4, rows - l0);
        __m512 acc[4] = {_mm512_setzero_ps(), _mm512_setzero_ps(), _mm512_setzero_ps(),
                         _mm512_setzero_ps()};
        for (int j = 0; j < tokens; ++j) {
          __m512 const vj = _mm512_loadu_ps(v + j * stride + offset);
          float const* w = weights + j * kRows + l0;
          for (int r = 0; r < 4; ++r) {
            acc[r] = _mm512_add_ps(acc[r], _mm512_mul_ps(_mm512_set1_ps(w[r]), vj));
          }
        }
        for (int r = 0; r < group; ++r) {
          _mm512_storeu_ps(out + (i0 + l0 + r) * outStride + offset, acc[r]);
        }
      }
    }
  }
}

// attendHeads16Avx512's steps eight query rows a register, for processors
// without AVX-512. The transposed queries live in memory (sixteen of them
// would take every register) and are read as operands of the products.
VELNOR_AVX2 void attendHeads16Avx2(float const* q, float const* k, float const* v,
                                   std::ptrdiff_t stride, int tokens, int heads, float scale,
                                   float* out, std::ptrdiff_t outStride) {
  constexpr int kRows = 8;
  thread_local FloatScratch scratch;
  // weights[j * 8 + l]: key j's weight for query row l of the block.
  float* weights = scratch.sized(static_cast<std::size_t>(tokens) * kRows);
  __m256 const scale8 = _mm256_set1_ps(scale);
  alignas(32) float qt[16][8];
  for (int h = 0; h < heads; ++h) {
    std::ptrdiff_t const offset = static_cast<std::ptrdiff_t>(h) * 16;
    for (int i0 = 0; i0 < tokens; i0 += kRows) {
      int const rows = std::min(kRows, tokens - i0);
      for (int half = 0; half < 2; ++half) {
        __m256 block[8];
        for (int r = 0; r < 8; ++r) {
          int const row = i0 + r;
          block[r] = row < tokens ? _mm256_loadu_ps(q + row * stride + offset + 8 * half)
                                  : _mm256_setzero_ps();
        }
        transpose8(block);
        for (int c = 0; c < 8; ++c) _mm256_store_ps(qt[8 * half + c], block[c]);
      }
      __m256 m = _mm256_setzero_ps();
      for (int j = 0; j < tokens; ++j) {
        float const* kj = k + j * stride + offset;
        __m256 quad[4];
        for (int c = 0; c < 4; ++c) {
          quad[c] = _mm256_mul_ps(_mm256_load_ps(qt[c]), _mm256_set1_ps(kj[c]));
          for (int u = 1; u < 4; ++u) {
            int const ch = c + 4 * u;
            quad[c] = _mm256_add_ps(quad[c],
                                    _mm256_mul_ps(_mm256_load_ps(qt[ch]), _mm256_set1_ps(kj[ch])));
          }
        }
        __m256 const sum =
            _mm256_add_ps(_mm256_add_ps(quad[0], quad[1]), _mm256_add_ps(quad[2], quad[3]));
        __m256 const score = _mm256_mul_ps(scale8, sum);
        _mm256_storeu_ps(weights + j * kRows, score);
        m = j == 0 ? score : _mm256_max_ps(score, m);  // x > m ? x : m
      }
      __m256 total = _mm256_setzero_ps();
      for (int j = 0; j < tokens; ++j) {
        __m256 const e = fastExp8(_mm256_sub_ps(_mm256_loadu_ps(weights + j * kRows), m));
        _mm256_storeu_ps(weights + j * kRows, e);
        total = _mm256_add_ps(total, e);
      }
      __m256 const inverse = _mm256_div_ps(_mm256_set1_ps(1.0f), total);
      for (int j = 0; j < tokens; ++j) {
        _mm256_storeu_ps(weights + j * kRows,
                         _mm256_mul_ps(_mm256_loadu_ps(weights + j * kRows), inverse));
      }
      // o = 0 + w0 v0 + w1 v1 + ... in key order, sixteen channels as two
      // registers, two rows at once sharing the value loads.
      for (int l0 = 0; l0 < rows; l0 += 2) {
        int const group = std::min(2, rows - l0);
        __m256 lo[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        __m256 hi[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
        for (int j = 0; j < tokens; ++j) {
          __m256 const v0 = _mm256_loadu_ps(v + j * stride + offset);
          __m256 const v1 = _mm256_loadu_ps(v + j * stride + offset + 8);
          float const* w = weights + j * kRows + l0;
          for (int r = 0; r < 2; ++r) {
            __m256 const wr = _mm256_set1_ps(w[r]);
            lo[r] = _mm256_add_ps(lo[r], _mm256_mul_ps(wr, v0));
            hi[r] = _mm256_add_ps(hi[r], _mm256_mul_ps(wr, v1));
          }
        }
        for (int r = 0; r < group; ++r) {
          float* o = out + (i0 + l0 + r) * outStride + offset;
          _mm256_storeu_ps(o, lo[r]);
          _mm256_storeu_ps(o + 8, hi[r]);
        }
      }
    }
  }
}

VELNOR_AVX2 void attendHeadsAvx2Exact(float const* q, float const* k, float const* v, int rowStride,
                                      int tokens, int headDim, int heads, float scale, bool fast,
                                      float*, float* out, int outStride) {
  if (heads < 1 || tokens < 1) return;
  constexpr int kQueries = 4;
  std::ptrdiff_t const stride = rowStride;
  // Sixteen keys a step with AVX-512, else eight.
  bool const wide = cpuHasAvx512();
  if (fast && headDim == 16) {
    if (wide) {
      attendHeads16Avx512(q, k, v, stride, tokens, heads, scale, out, outStride);
    } else {
      attendHeads16Avx2(q, k, v, stride, tokens, heads, scale, out, outStride);
    }
    return;
  }
  std::ptrdiff_t const width = wide ? (tokens + 15) / 16 * 16 : (tokens + 7) / 8 * 8;
  int const dh = std::max(headDim, 0);
  // Keys of one head, transposed, tokens rounded up to eight (zeros beyond),
  // then the scores of kQueries query rows.
  thread_local FloatScratch scratch;
  std::size_t const keyCells = static_cast<std::size_t>(width) * static_cast<std::size_t>(dh);
  float* kt = scratch.sized(keyCells + kQueries * static_cast<std::size_t>(width));
  float* s = kt + keyCells;
  __m256 const scale8 = _mm256_set1_ps(scale);
  for (int h = 0; h < heads; ++h) {
    std::ptrdiff_t offset = static_cast<std::ptrdiff_t>(h) * headDim;
    for (int c = 0; c < dh; ++c) {
      float* row = kt + c * width;
      for (int j = 0; j < tokens; ++j) row[j] = k[j * stride + offset + c];
      for (std::ptrdiff_t j = tokens; j < width; ++j) row[j] = 0.0f;
    }
    for (int i = 0; i < tokens; i += kQueries) {
      int const rows = std::min(kQueries, tokens - i);
      for (int r = 0; r < rows; ++r) {
        float const* qi = q + (i + r) * stride + offset;
        if (wide) {
          if (dh == 16) {
            scoresRow16Head16(qi, kt, width, scale, s + r * width);
          } else {
            scoresRow16(qi, kt, width, dh, scale, s + r * width);
          }
          continue;
        }
        for (std::ptrdiff_t j = 0; j < width; j += 8) {
          _mm256_storeu_ps(s + r * width + j, scores8(qi, kt + j, width, dh, scale8));
        }
      }
      float* o = out + static_cast<std::ptrdiff_t>(i) * outStride + offset;
      switch (rows) {
        case 4:
          finishQueries<4>(s, width, tokens, fast, wide, v + offset, stride, dh, o, outStride);
          break;
        case 3:
          finishQueries<3>(s, width, tokens, fast, wide, v + offset, stride, dh, o, outStride);
          break;
        case 2:
          finishQueries<2>(s, width, tokens, fast, wide, v + offset, stride, dh, o, outStride);
          break;
        default:
          finishQueries<1>(s, width, tokens, fast, wide, v + offset, stride, dh, o, outStride);
          break;
      }
    }
  }
}

ExactVariants const avx2Variants = {
    dotAvx2Exact,           addScaledAvx2Exact, addIntoAvx2Exact,     layerNormAvx2Exact,
    layerNormRowsAvx2Exact, geluAvx2ExactRun,   geluByGathers,        softmaxFastAvx2Exact,
    softmaxFastRowsAvx2,    softmaxExactRowsAvx2, attendHeadsAvx2Exact,
};

}  // namespace

ExactVariants const* avx2ExactVariants() {
  return cpuHasAvx2Fma() ? &avx2Variants : nullptr;
}

#else  // not x86

ExactVariants const* avx2ExactVariants() {
  return nullptr;
}

#endif

}  // namespace velnor::model::floats
