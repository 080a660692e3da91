// Products on processors with VNNI dot-product instructions: the 256-bit
// AVX-VNNI form (path "avx2vnni") and the 512-bit AVX-512 VNNI form (path
// "avx512vnni").
//
// Both take 8-bit activations (activation kind 0). Each activation row is
// turned into unsigned bytes a + 128 (a flip of the sign bit), multiplied
// with the signed weight bytes four at a time into 32-bit lanes (vpdpbusd,
// which does not saturate), and 128 * rowSums[r] is taken off. No step can
// overflow, so the results equal the scalar routine's int32 sums bit for bit
// in either accuracy.
//
// Reads: weights up to the row length rounded up to 16 (never beyond the
// stride; the 512-bit form masks its last block), activations only up to
// cols.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/kernels/kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX_VNNI __attribute__((target("avx2,fma,avxvnni")))
#define VELNOR_AVX512_VNNI __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vnni")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::kernels {

#if VELNOR_HAVE_X86

namespace {

constexpr int kWeightRows = 4;
constexpr int kActRows = 2;

// AVX-VNNI is CPUID leaf 7, sub-leaf 1, EAX bit 4; asked directly because not
// every compiler's __builtin_cpu_supports knows its name.
bool cpuidHasAvxVnni() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 1, &a, &b, &c, &d) == 0) return false;
  return ((a >> 4) & 1u) != 0;
}

bool cpuHasAvxVnni() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") && cpuidHasAvxVnni();
  }();
  return supported;
}

bool cpuHasAvx512Vnni() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
           __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vnni");
  }();
  return supported;
}

// `count` rows of 8-bit activations as unsigned bytes a + 128, `width` bytes
// per row, zeros after cols (their weights are zero).
void unsignedRows(std::int8_t const* a, int count, int stride, int cols, std::uint8_t* dst,
                  int width) {
  for (int i = 0; i < count; ++i) {
    std::int8_t const* src = a + static_cast<std::ptrdiff_t>(i) * stride;
    std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(i) * width;
    for (int k = 0; k < cols; ++k) row[k] = static_cast<std::uint8_t>(src[k] ^ 0x80);
    std::memset(row + cols, 0, static_cast<std::size_t>(width - cols));
  }
}

// Per-thread buffers of the unsigned rows and the corrections.
struct Prepared {
  std::vector<std::uint8_t> rows;
  std::vector<std::int32_t> corrections;
};

Prepared& prepare(PackedMatrix const& m, void const* activations, int count, int stride,
                  int width) {
  thread_local Prepared p;
  p.rows.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
  unsignedRows(static_cast<std::int8_t const*>(activations), count, stride, m.cols, p.rows.data(),
               width);
  p.corrections.resize(static_cast<std::size_t>(m.rows));
  for (int r = 0; r < m.rows; ++r) p.corrections[r] = 128 * m.rowSums[r];
  return p;
}

// ---------------------------------------------------------------- AVX-VNNI, 256 bits

VELNOR_AVX_VNNI inline __m128i sums4(__m256i a, __m256i b, __m256i c, __m256i d) {
  __m256i abcd = _mm256_hadd_epi32(_mm256_hadd_epi32(a, b), _mm256_hadd_epi32(c, d));
  return _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
}

VELNOR_AVX_VNNI inline std::int32_t sum1(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

template <int R, int C>
VELNOR_AVX_VNNI void vnniBlock(std::int8_t const* w, int wStride, std::uint8_t const* u,
                               int uStride, int cols, std::int32_t const* correction,
                               std::int32_t* out, int outStride) {
  __m256i acc[R][C];
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) acc[r][c] = _mm256_setzero_si256();
  int const width16 = (cols + 15) & ~15;
  int const full = width16 & ~31;
  auto step = [&](int k, bool half) VELNOR_AVX_VNNI {
    __m256i wv[R];
    for (int r = 0; r < R; ++r) {
      std::int8_t const* p = w + static_cast<std::ptrdiff_t>(r) * wStride + k;
      wv[r] = half ? _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)))
                   : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
    }
    for (int c = 0; c < C; ++c) {
      __m256i av = _mm256_loadu_si256(
          reinterpret_cast<__m256i const*>(u + static_cast<std::ptrdiff_t>(c) * uStride + k));
      for (int r = 0; r < R; ++r) acc[r][c] = _mm256_dpbusd_avx_epi32(acc[r][c], av, wv[r]);
    }
  };
  for (int k = 0; k < full; k += 32) step(k, false);
  if (full < width16) step(full, true);
  for (int c = 0; c < C; ++c) {
    std::int32_t* o = out + static_cast<std::ptrdiff_t>(c) * outStride;
    if constexpr (R == 4) {
      __m128i s = sums4(acc[0][c], acc[1][c], acc[2][c], acc[3][c]);
      s = _mm_sub_epi32(s, _mm_loadu_si128(reinterpret_cast<__m128i const*>(correction)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), s);
    } else {
      for (int r = 0; r < R; ++r) o[r] = sum1(acc[r][c]) - correction[r];
    }
  }
}

template <int C>
VELNOR_AVX_VNNI void vnniRows(PackedMatrix const& m, std::uint8_t const* u, int uStride,
                              std::int32_t const* corrections, std::int32_t* out) {
  int r = 0;
  std::int8_t const* w = m.data.data();
  for (; r + kWeightRows <= m.rows; r += kWeightRows) {
    vnniBlock<kWeightRows, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u, uStride,
                              m.cols, corrections + r, out + r, m.rows);
  }
  for (; r < m.rows; ++r) {
    vnniBlock<1, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u, uStride, m.cols,
                    corrections + r, out + r, m.rows);
  }
}

VELNOR_AVX_VNNI void avxVnniMatmul(PackedMatrix const& m, void const* activations, int count,
                                   int stride, std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  int const width = (m.cols + 31) & ~31;
  Prepared& p = prepare(m, activations, count, stride, width);
  std::uint8_t const* u = p.rows.data();
  int i = 0;
  for (; i + kActRows <= count; i += kActRows) {
    vnniRows<kActRows>(m, u + static_cast<std::ptrdiff_t>(i) * width, width, p.corrections.data(),
                       out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
  for (; i < count; ++i) {
    vnniRows<1>(m, u + static_cast<std::ptrdiff_t>(i) * width, width, p.corrections.data(),
                out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
}

void avxVnniMatvec(PackedMatrix const& m, void const* a, std::int32_t* out) {
  avxVnniMatmul(m, a, 1, m.stride, out);
}

// ---------------------------------------------------------------- AVX-512 VNNI, 512 bits

// The two 256-bit halves added. Going through memory keeps clear of the
// compiler's extract helpers, which raise spurious uninitialised-value
// warnings; the store and loads become register moves.
VELNOR_AVX512_VNNI inline __m256i halves(__m512i v) {
  alignas(64) std::int32_t lanes[16];
  _mm512_store_si512(lanes, v);
  return _mm256_add_epi32(_mm256_load_si256(reinterpret_cast<__m256i const*>(lanes)),
                          _mm256_load_si256(reinterpret_cast<__m256i const*>(lanes + 8)));
}

VELNOR_AVX512_VNNI inline std::int32_t sum512(__m512i v) {
  __m256i h = halves(v);
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

VELNOR_AVX512_VNNI inline __m128i sums512x4(__m512i a, __m512i b, __m512i c, __m512i d) {
  __m256i abcd = _mm256_hadd_epi32(_mm256_hadd_epi32(halves(a), halves(b)),
                                   _mm256_hadd_epi32(halves(c), halves(d)));
  return _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
}

template <int R, int C>
VELNOR_AVX512_VNNI void vnni512Block(std::int8_t const* w, int wStride, std::uint8_t const* u,
                                     int uStride, int cols, std::int32_t const* correction,
                                     std::int32_t* out, int outStride) {
  __m512i acc[R][C];
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) acc[r][c] = _mm512_setzero_si512();
  int const width16 = (cols + 15) & ~15;
  int const full = width16 & ~63;
  auto step = [&](int k, __mmask64 mask) VELNOR_AVX512_VNNI {
    __m512i wv[R];
    for (int r = 0; r < R; ++r) {
      wv[r] = _mm512_maskz_loadu_epi8(mask, w + static_cast<std::ptrdiff_t>(r) * wStride + k);
    }
    for (int c = 0; c < C; ++c) {
      __m512i av = _mm512_loadu_si512(u + static_cast<std::ptrdiff_t>(c) * uStride + k);
      for (int r = 0; r < R; ++r) acc[r][c] = _mm512_dpbusd_epi32(acc[r][c], av, wv[r]);
    }
  };
  for (int k = 0; k < full; k += 64) step(k, ~__mmask64{0});
  if (full < width16) step(full, (__mmask64{1} << (width16 - full)) - 1);
  for (int c = 0; c < C; ++c) {
    std::int32_t* o = out + static_cast<std::ptrdiff_t>(c) * outStride;
    if constexpr (R == 4) {
      __m128i s = sums512x4(acc[0][c], acc[1][c], acc[2][c], acc[3][c]);
      s = _mm_sub_epi32(s, _mm_loadu_si128(reinterpret_cast<__m128i const*>(correction)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), s);
    } else {
      for (int r = 0; r < R; ++r) o[r] = sum512(acc[r][c]) - correction[r];
    }
  }
}

template <int C>
VELNOR_AVX512_VNNI void vnni512Rows(PackedMatrix const& m, std::uint8_t const* u, int uStride,
                                    std::int32_t const* corrections, std::int32_t* out) {
  int r = 0;
  std::int8_t const* w = m.data.data();
  for (; r + kWeightRows <= m.rows; r += kWeightRows) {
    vnni512Block<kWeightRows, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u,
                                 uStride, m.cols, corrections + r, out + r, m.rows);
  }
  for (; r < m.rows; ++r) {
    vnni512Block<1, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u, uStride, m.cols,
                       corrections + r, out + r, m.rows);
  }
}

VELNOR_AVX512_VNNI void avx512VnniMatmulRoutine(PackedMatrix const& m, void const* activations,
                                                int count, int stride, std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  int const width = (m.cols + 63) & ~63;
  Prepared& p = prepare(m, activations, count, stride, width);
  std::uint8_t const* u = p.rows.data();
  int i = 0;
  for (; i + kActRows <= count; i += kActRows) {
    vnni512Rows<kActRows>(m, u + static_cast<std::ptrdiff_t>(i) * width, width,
                          p.corrections.data(), out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
  for (; i < count; ++i) {
    vnni512Rows<1>(m, u + static_cast<std::ptrdiff_t>(i) * width, width, p.corrections.data(),
                   out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
}

void avx512VnniMatvecRoutine(PackedMatrix const& m, void const* a, std::int32_t* out) {
  avx512VnniMatmulRoutine(m, a, 1, m.stride, out);
}

}  // namespace

MatvecFn avx2VnniMatvec() {
  return cpuHasAvxVnni() ? avxVnniMatvec : nullptr;
}
MatmulFn avx2VnniMatmul() {
  return cpuHasAvxVnni() ? avxVnniMatmul : nullptr;
}
MatvecFn avx512VnniMatvec() {
  return cpuHasAvx512Vnni() ? avx512VnniMatvecRoutine : nullptr;
}
MatmulFn avx512VnniMatmul() {
  return cpuHasAvx512Vnni() ? avx512VnniMatmulRoutine : nullptr;
}

#else  // not x86: no VNNI routines

MatvecFn avx2VnniMatvec() {
  return nullptr;
}
MatmulFn avx2VnniMatmul() {
  return nullptr;
}
MatvecFn avx512VnniMatvec() {
  return nullptr;
}
MatmulFn avx512VnniMatmul() {
  return nullptr;
}

#endif

}  // namespace velnor::model::kernels
