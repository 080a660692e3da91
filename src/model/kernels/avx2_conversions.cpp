// Quantisation and the step back to floats on AVX2 and FMA, with the
// portable code's results bit for bit: the maximum of |x| does not depend on
// the order it is taken in (NaN never takes part), every element is scaled,
// clamped and rounded by the same single-precision steps, and finish is the
// same fused multiply-add, eight rows at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/kernels/avx2_products.hpp"
#include "model/kernels/conversions.hpp"
#include "model/kernels/kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
// Enables AVX2 for single functions only, so they may run only after cpuHasAvx2() has said yes.
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::kernels {

#if VELNOR_HAVE_X86

namespace {

// Keeps four running maxima of 8 lanes, then folds them into one and finishes the last few
// elements singly. Starting from 0 means a row of nothing but NaN yields 0.
VELNOR_AVX2 inline float largestMagnitude(float const* x, int n, int& done) {
  // Clearing the sign bit gives |x|.
  __m256 const magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m256 m0 = _mm256_setzero_ps(), m1 = _mm256_setzero_ps();
  __m256 m2 = _mm256_setzero_ps(), m3 = _mm256_setzero_ps();
  int i = 0;
  // v > m ? v : m in every lane: a NaN v leaves m.
  for (; i + 32 <= n; i += 32) {
    m0 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), magnitude), m0);
    m1 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i + 8), magnitude), m1);
    m2 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i + 16), magnitude), m2);
    m3 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i + 24), magnitude), m3);
  }
  for (; i + 8 <= n; i += 8) {
    m0 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(x + i), magnitude), m0);
  }
  // No lane can hold NaN by now, so the folding order from 32 lanes to 1 does not matter.
  __m256 m8 = _mm256_max_ps(_mm256_max_ps(m0, m1), _mm256_max_ps(m2, m3));
  __m128 s = _mm_max_ps(_mm256_castps256_ps128(m8), _mm256_extractf128_ps(m8, 1));
  s = _mm_max_ps(s, _mm_movehl_ps(s, s));
  s = _mm_max_ss(s, _mm_movehdup_ps(s));
  float m = _mm_cvtss_f32(s);
  for (; i < n; ++i) {
    float v = std::fabs(x[i]);
    m = v > m ? v : m;
  }
  done = n;
  return m;
}

// x * inverse clamped to [-127, 127] (NaN ends at 127), rounded to an
// integer by the conversion itself. The portable code adds and removes
// 1.5 * 2^23 instead: for |r| <= 127 that sum lies where floats are whole
// numbers, so it rounds r by the current rounding mode exactly as the
// conversion does (nearest even by default), and the results are the same.
VELNOR_AVX2 inline __m256i levels(float const* x, __m256 inverse) {
  __m256 r = _mm256_mul_ps(_mm256_loadu_ps(x), inverse);
  r = _mm256_min_ps(r, _mm256_set1_ps(127.0f));   // r < 127 ? r : 127
  r = _mm256_max_ps(r, _mm256_set1_ps(-127.0f));  // r > -127 ? r : -127
  return _mm256_cvtps_epi32(r);
}

// The levels of n values at one inverse scale into out: whole vectors
// converted and packed, the values past them one by one.
template <typename Out>
VELNOR_AVX2 inline void writeLevels(float const* x, int n, float inverse, Out* out) {
  __m256 const inverse8 = _mm256_set1_ps(inverse);
  int i = 0;
  if constexpr (sizeof(Out) == 1) {
    __m256i const order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 32 <= n; i += 32) {
      __m256i a = levels(x + i, inverse8), b = levels(x + i + 8, inverse8);
      __m256i c = levels(x + i + 16, inverse8), d = levels(x + i + 24, inverse8);
      __m256i bytes = _mm256_packs_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                          _mm256_permutevar8x32_epi32(bytes, order));
    }
  } else {
    for (; i + 16 <= n; i += 16) {
      __m256i a = levels(x + i, inverse8), b = levels(x + i + 8, inverse8);
      __m256i words = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), words);
    }
  }
  for (; i < n; ++i) out[i] = static_cast<Out>(quantisedLevel(x[i], inverse));
}

template <typename Out>
VELNOR_AVX2 float quantiseAvx2(float const* x, int n, Out* out, int paddedLength) {
  if (n <= 0) {
    if (paddedLength > 0) std::memset(out, 0, static_cast<std::size_t>(paddedLength) * sizeof(Out));
    return 1e-12f / 127.0f;
  }
  int counted = 0;
  float m = largestMagnitude(x, n, counted);
  float scale = std::max(m, 1e-12f) / 127.0f;
  writeLevels(x, n, 1.0f / scale, out);
  if (paddedLength > n) {
    std::memset(out + n, 0, static_cast<std::size_t>(paddedLength - n) * sizeof(Out));
  }
  return scale;
}

VELNOR_AVX2 float quantise8Avx2(float const* x, int n, std::int8_t* out, int paddedLength) {
  return quantiseAvx2(x, n, out, paddedLength);
}

VELNOR_AVX2 float quantise16Avx2(float const* x, int n, std::int16_t* out, int paddedLength) {
  return quantiseAvx2(x, n, out, paddedLength);
}

// The largest magnitude of each of `group` (1 ... 8) rows of cols values,
// ldx apart, in lanes 0 ... group - 1 (0 in the others): each row's lanes
// first, then the eight rows' lanes in one transposing reduction instead of
// a reduction per row; the values past the last whole eight one by one. A
// maximum does not depend on the order it is taken in, and NaN never takes
// part (v > m ? v : m keeps m).
VELNOR_AVX2 inline __m256 groupMagnitudes(float const* x, int group, int cols, int ldx) {
  __m256 const magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  int const whole = cols / 8 * 8;
  __m256 lanes[8];
  for (int g = 0; g < 8; ++g) {
    __m256 m0 = _mm256_setzero_ps(), m1 = _mm256_setzero_ps();
    if (g < group) {
      float const* row = x + static_cast<std::ptrdiff_t>(g) * ldx;
      int i = 0;
      for (; i + 16 <= whole; i += 16) {
        m0 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(row + i), magnitude), m0);
        m1 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(row + i + 8), magnitude), m1);
      }
      if (i < whole) m0 = _mm256_max_ps(_mm256_and_ps(_mm256_loadu_ps(row + i), magnitude), m0);
    }
    lanes[g] = _mm256_max_ps(m0, m1);
  }
  // Pairs of rows, then quads, then the two halves: lane g ends with row g's
  // maximum.
  __m256 const p01 = _mm256_max_ps(_mm256_unpacklo_ps(lanes[0], lanes[1]),
                                   _mm256_unpackhi_ps(lanes[0], lanes[1]));
  __m256 const p23 = _mm256_max_ps(_mm256_unpacklo_ps(lanes[2], lanes[3]),
                                   _mm256_unpackhi_ps(lanes[2], lanes[3]));
  __m256 const p45 = _mm256_max_ps(_mm256_unpacklo_ps(lanes[4], lanes[5]),
                                   _mm256_unpackhi_ps(lanes[4], lanes[5]));
  __m256 const p67 = _mm256_max_ps(_mm256_unpacklo_ps(lanes[6], lanes[7]),
                                   _mm256_unpackhi_ps(lanes[6], lanes[7]));
  __m256 const q0 =
      _mm256_max_ps(_mm256_shuffle_ps(p01, p23, 0x44), _mm256_shuffle_ps(p01, p23, 0xEE));
  __m256 const q1 =
      _mm256_max_ps(_mm256_shuffle_ps(p45, p67, 0x44), _mm256_shuffle_ps(p45, p67, 0xEE));
  __m256 all = _mm256_max_ps(_mm256_permute2f128_ps(q0, q1, 0x20),
                             _mm256_permute2f128_ps(q0, q1, 0x31));
  if (whole < cols) {
    alignas(32) float maxima[8];
    _mm256_store_ps(maxima, all);
    for (int g = 0; g < group; ++g) {
      float const* row = x + static_cast<std::ptrdiff_t>(g) * ldx;
      float m = maxima[g];
      for (int i = whole; i < cols; ++i) {
        float v = std::fabs(row[i]);
        m = v > m ? v : m;
      }
      maxima[g] = m;
    }
    all = _mm256_load_ps(maxima);
  }
  return all;
}

// quantiseAvx2 on `rows` rows, eight at a time: their maxima, then their
// scales and inverses in one register (the same single-precision divisions,
// overlapping instead of waiting on each other), then the conversion and the
// padding's zeros, without a call per row.
template <typename Out>
VELNOR_AVX2 void quantiseRowsAvx2(float const* x, int rows, int cols, int ldx, Out* out, int ldo,
                                  float* scales) {
  alignas(32) float inverses[8];
  alignas(32) float groupScales[8];
  for (int first = 0; first < rows; first += 8) {
    int const group = std::min(8, rows - first);
    __m256 const largest = groupMagnitudes(x + static_cast<std::ptrdiff_t>(first) * ldx, group,
                                           cols, ldx);
    // std::max(m, 1e-12f) / 127, then 1 / scale: m is never NaN here.
    __m256 const scale =
        _mm256_div_ps(_mm256_max_ps(largest, _mm256_set1_ps(1e-12f)), _mm256_set1_ps(127.0f));
    _mm256_store_ps(inverses, _mm256_div_ps(_mm256_set1_ps(1.0f), scale));
    _mm256_store_ps(groupScales, scale);
    for (int g = 0; g < group; ++g) {
      float const* row = x + static_cast<std::ptrdiff_t>(first + g) * ldx;
      Out* o = out + static_cast<std::ptrdiff_t>(first + g) * ldo;
      scales[first + g] = groupScales[g];
      writeLevels(row, cols, inverses[g], o);
      int i = cols;
      constexpr int kPerVector = 32 / static_cast<int>(sizeof(Out));
      for (; i + kPerVector <= ldo; i += kPerVector) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + i), _mm256_setzero_si256());
      }
      for (; i < ldo; ++i) o[i] = 0;
    }
  }
}

VELNOR_AVX2 void quantiseRows8Avx2(float const* x, int rows, int cols, int ldx, std::int8_t* out,
                                   int ldo, float* scales) {
  quantiseRowsAvx2(x, rows, cols, ldx, out, ldo, scales);
}

VELNOR_AVX2 void quantiseRows16Avx2(float const* x, int rows, int cols, int ldx, std::int16_t* out,
                                    int ldo, float* scales) {
  quantiseRowsAvx2(x, rows, cols, ldx, out, ldo, scales);
}

// The activation scale multiplies the sum first, with its own rounding, and the row scale and bias
// follow in one fused step. Regrouping the factors could change the last bit. A null bias adds 0.
VELNOR_AVX2 void finishAvx2(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
                            float const* bias, float* out) {
  float const* scales = m.scales.data();
  __m256 s8 = _mm256_set1_ps(activationScale);
  int r = 0;
  for (; r + 8 <= m.rows; r += 8) {
    __m256 a = _mm256_cvtepi32_ps(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(acc + r)));
    __m256 addend = bias != nullptr ? _mm256_loadu_ps(bias + r) : _mm256_setzero_ps();
    _mm256_storeu_ps(out + r,
                     _mm256_fmadd_ps(_mm256_mul_ps(s8, a), _mm256_loadu_ps(scales + r), addend));
  }
  for (; r < m.rows; ++r) {
    float addend = bias != nullptr ? bias[r] : 0.0f;
    out[r] = std::fma(activationScale * static_cast<float>(acc[r]), scales[r], addend);
  }
}

Conversions const avx2 = {quantise8Avx2, quantise16Avx2, finishAvx2, quantiseRows8Avx2,
                          quantiseRows16Avx2};

}  // namespace

// Null tells the caller that the processor lacks AVX2 or FMA; otherwise the table is static and is
// never freed.
Conversions const* avx2Conversions() {
  return cpuHasAvx2() ? &avx2 : nullptr;
}

#else

Conversions const* avx2Conversions() {
  return nullptr;
}

#endif

}  // namespace velnor::model::kernels
