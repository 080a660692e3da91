// Quantisation to 8 bits on AVX-512, sixteen values a step, with the portable
// code's results bit for bit: the maximum of |x| does not depend on the order
// it is taken in (NaN never takes part), and every element is scaled and
// clamped by the same single-precision steps as on AVX2 and rounded to the
// same integer. The clamped, rounded values fit a byte, so the narrowing
// store is exact.
// GCC 12 warns of an uninitialised register inside its own AVX-512 float
// intrinsics (their undefined pass-through operand); the warning is spurious.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "model/kernels/conversions.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX512 __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::kernels {

#if VELNOR_HAVE_X86

namespace {

bool cpuHasAvx512() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl");
  }();
  return supported;
}

// The first k lanes (none for k <= 0, all for k >= 16).
inline __mmask16 firstLanes(int k) {
  if (k <= 0) return 0;
  return k >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << k) - 1);
}

// The clamped values (within [-127, 127], never NaN) rounded to the nearest
// integer, ties to even, by the conversion's own rounding: the same integers
// as adding and subtracting 1.5 * 2^23 and truncating, in one step.
VELNOR_AVX512 inline __m512i toNearest(__m512 v) {
  return _mm512_cvt_roundps_epi32(v, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
}

VELNOR_AVX512 float quantise8Avx512(float const* x, int n, std::int8_t* out, int paddedLength) {
  if (n <= 0) {
    if (paddedLength > 0) std::memset(out, 0, static_cast<std::size_t>(paddedLength));
    return 1e-12f / 127.0f;
  }
  // v > m ? v : m in every lane (maxps answers its second operand when either
  // is NaN), so a NaN v leaves m; masked-off lanes load 0.
  __m512 m0 = _mm512_setzero_ps(), m1 = _mm512_setzero_ps();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    m0 = _mm512_max_ps(_mm512_abs_ps(_mm512_loadu_ps(x + i)), m0);
    m1 = _mm512_max_ps(_mm512_abs_ps(_mm512_loadu_ps(x + i + 16)), m1);
  }
  for (; i < n; i += 16) {
    __m512 v = _mm512_maskz_loadu_ps(firstLanes(n - i), x + i);
    m0 = _mm512_max_ps(_mm512_abs_ps(v), m0);
  }
  // No lane holds NaN, so the order of the reduction does not matter.
  float m = _mm512_reduce_max_ps(_mm512_max_ps(m0, m1));
  float scale = std::max(m, 1e-12f) / 127.0f;
  float inverse = 1.0f / scale;
  __m512 const inverse16 = _mm512_set1_ps(inverse);
  __m512 const high = _mm512_set1_ps(127.0f), low = _mm512_set1_ps(-127.0f);
  for (i = 0; i < n; i += 16) {
    __mmask16 const mask = firstLanes(n - i);
    __m512 r = _mm512_mul_ps(_mm512_maskz_loadu_ps(mask, x + i), inverse16);
    r = _mm512_min_ps(r, high);  // r < 127 ? r : 127 (NaN ends at 127)
    r = _mm512_max_ps(r, low);   // r > -127 ? r : -127
    _mm512_mask_cvtsepi32_storeu_epi8(out + i, mask, toNearest(r));
  }
  if (paddedLength > n) std::memset(out + n, 0, static_cast<std::size_t>(paddedLength - n));
  return scale;
}

// quantise8Avx512 on `rows` rows, sixteen rows at a time: their maxima, then
// their scales and inverses in one register (the same single-precision
// divisions, so they overlap instead of waiting on each other), then the
// conversion, whose last steps write the padding's zeros (lanes past cols
// load 0, which converts to 0).
VELNOR_AVX512 void quantiseRows8Avx512(float const* x, int rows, int cols, int ldx,
                                       std::int8_t* out, int ldo, float* scales) {
  __m512 const smallest = _mm512_set1_ps(1e-12f);
  __m512 const high = _mm512_set1_ps(127.0f), low = _mm512_set1_ps(-127.0f);
  alignas(64) float inverses[16];
  for (int first = 0; first < rows; first += 16) {
    int const group = std::min(16, rows - first);
    for (int g = 0; g < group; ++g) {
      float const* row = x + static_cast<std::ptrdiff_t>(first + g) * ldx;
      __m512 m0 = _mm512_setzero_ps();
      for (int i = 0; i < cols; i += 16) {
        m0 = _mm512_max_ps(_mm512_abs_ps(_mm512_maskz_loadu_ps(firstLanes(cols - i), row + i)),
                           m0);
      }
      scales[first + g] = _mm512_reduce_max_ps(m0);
    }
    __mmask16 const mask = firstLanes(group);
    __m512 m = _mm512_maskz_loadu_ps(mask, scales + first);
    // std::max(m, 1e-12f) / 127, then 1 / scale: m is never NaN here.
    __m512 scale = _mm512_div_ps(_mm512_max_ps(m, smallest), _mm512_set1_ps(127.0f));
    _mm512_mask_storeu_ps(scales + first, mask, scale);
    _mm512_store_ps(inverses, _mm512_div_ps(_mm512_set1_ps(1.0f), scale));
    for (int g = 0; g < group; ++g) {
      float const* row = x + static_cast<std::ptrdiff_t>(first + g) * ldx;
      std::int8_t* o = out + static_cast<std::ptrdiff_t>(first + g) * ldo;
      __m512 const inverse = _mm512_set1_ps(inverses[g]);
      for (int i = 0; i < std::max(cols, ldo); i += 16) {
        __m512 v = _mm512_mul_ps(_mm512_maskz_loadu_ps(firstLanes(cols - i), row + i), inverse);
        v = _mm512_max_ps(_mm512_min_ps(v, high), low);
        _mm512_mask_cvtsepi32_storeu_epi8(o + i, firstLanes(ldo - i), toNearest(v));
      }
    }
  }
}

}  // namespace

Conversions const* avx512Conversions() {
  Conversions const* avx2 = avx2Conversions();
  if (avx2 == nullptr || !cpuHasAvx512()) return nullptr;
  static Conversions const table = {quantise8Avx512, avx2->quantise16, avx2->finish,
                                    quantiseRows8Avx512, avx2->quantiseRows16};
  return &table;
}

#else

Conversions const* avx512Conversions() {
  return nullptr;
}

#endif

}  // namespace velnor::model::kernels
