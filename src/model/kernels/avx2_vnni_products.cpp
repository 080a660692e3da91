// Products on processors with VNNI dot-product instructions: the 256-bit
// AVX-VNNI form (path "avx2vnni") and the 512-bit AVX-512 VNNI form (path
// "avx512vnni").
//
// Both take 8-bit activations (activation kind 0) and read the weights from
// the matrix's panel: unsigned bytes w + 128 times signed activation bytes,
// four at a time into 32-bit lanes (vpdpbusd, which does not saturate), with
// 128 times the activation row's sum taken off. No step can overflow, so the
// results equal the scalar routine's int32 sums bit for bit in either
// accuracy. Activations are read only up to cols.
// GCC 12 warns of an uninitialised register inside its own AVX-512
// reduction and conversion intrinsics (their undefined pass-through
// operand); the warning is spurious.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <algorithm>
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

// The kernels read the weights from the matrix's panel (unsigned bytes
// w + 128, 16 output rows per 64-byte group) and broadcast four signed
// activation bytes per step, so that each accumulator lane is one output
// row: no horizontal sums, and the accumulators of a tile of activation rows
// and row blocks stay in registers across the whole reduction. What the
// offset adds, 128 times the sum of the activation row, is taken off once
// per activation row at the end. The panel is zero beyond cols, so only the
// activation bytes of the last, partial group need care: they are read one
// by one, never beyond cols.

// Four activation bytes of group g as one 32-bit value (zeros beyond cols).
inline std::int32_t group4(std::int8_t const* a, int g, int cols) {
  std::int32_t v = 0;
  int const k = 4 * g;
  if (k + 4 <= cols) {
    std::memcpy(&v, a + k, 4);
  } else {
    std::uint32_t u = 0;
    for (int j = 0; k + j < cols; ++j) {
      u |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(a[k + j])) << (8 * j);
    }
    v = static_cast<std::int32_t>(u);
  }
  return v;
}

inline std::int32_t byteSum(std::int8_t const* a, int cols) {
  std::int32_t s = 0;
  for (int k = 0; k < cols; ++k) s += a[k];
  return s;
}

// ---------------------------------------------------------------- AVX-VNNI, 256 bits

VELNOR_AVX_VNNI inline std::int32_t byteSum256(std::int8_t const* a, int cols) {
  __m256i acc = _mm256_setzero_si256();
  __m256i const ones = _mm256_set1_epi8(1);
  int k = 0;
  for (; k + 32 <= cols; k += 32) {
    acc = _mm256_dpbusd_avx_epi32(acc, ones,
                                  _mm256_loadu_si256(reinterpret_cast<__m256i const*>(a + k)));
  }
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s) + byteSum(a + k, cols - k);
}

// T activation rows times one 16-row block (two 8-lane halves).
template <int T>
VELNOR_AVX_VNNI void tile256(std::uint8_t const* block, int groups, std::int8_t const* a,
                             std::ptrdiff_t stride, int cols, std::int32_t const* correction,
                             std::int32_t* out, int outStride, int valid) {
  __m256i lo[T], hi[T];
  for (int t = 0; t < T; ++t) lo[t] = hi[t] = _mm256_setzero_si256();
  int const whole = cols / 4;
  for (int g = 0; g < whole; ++g) {
    __m256i w0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(block + g * 64));
    __m256i w1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(block + g * 64 + 32));
    for (int t = 0; t < T; ++t) {
      std::int32_t v;
      std::memcpy(&v, a + t * stride + 4 * g, 4);
      __m256i av = _mm256_set1_epi32(v);
      lo[t] = _mm256_dpbusd_avx_epi32(lo[t], w0, av);
      hi[t] = _mm256_dpbusd_avx_epi32(hi[t], w1, av);
    }
  }
  if (whole < groups) {
    __m256i w0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(block + whole * 64));
    __m256i w1 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(block + whole * 64 + 32));
    for (int t = 0; t < T; ++t) {
      __m256i av = _mm256_set1_epi32(group4(a + t * stride, whole, cols));
      lo[t] = _mm256_dpbusd_avx_epi32(lo[t], w0, av);
      hi[t] = _mm256_dpbusd_avx_epi32(hi[t], w1, av);
    }
  }
  __m256i const lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  __m256i const m0 = _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), lane);
  __m256i const m1 = _mm256_cmpgt_epi32(_mm256_set1_epi32(valid - 8), lane);
  for (int t = 0; t < T; ++t) {
    __m256i c = _mm256_set1_epi32(correction[t]);
    std::int32_t* o = out + static_cast<std::ptrdiff_t>(t) * outStride;
    if (valid >= 16) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o), _mm256_sub_epi32(lo[t], c));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o + 8), _mm256_sub_epi32(hi[t], c));
    } else {
      _mm256_maskstore_epi32(o, m0, _mm256_sub_epi32(lo[t], c));
      _mm256_maskstore_epi32(o + 8, m1, _mm256_sub_epi32(hi[t], c));
    }
  }
}

VELNOR_AVX_VNNI void avxVnniMatmul(PackedMatrix const& m, void const* activations, int count,
                                   int stride, std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  auto const* a = static_cast<std::int8_t const*>(activations);
  int const groups = m.panelGroups();
  int const blocks = (m.rows + PackedMatrix::panelRows - 1) / PackedMatrix::panelRows;
  constexpr int kTile = 4;
  for (int i = 0; i < count; i += kTile) {
    int const t = std::min(kTile, count - i);
    std::int8_t const* rows = a + static_cast<std::ptrdiff_t>(i) * stride;
    std::int32_t correction[kTile];
    for (int j = 0; j < t; ++j) {
      correction[j] = 128 * byteSum256(rows + static_cast<std::ptrdiff_t>(j) * stride, m.cols);
    }
    for (int b = 0; b < blocks; ++b) {
      std::uint8_t const* block = m.panel.data() + static_cast<std::size_t>(b) * groups * 64;
      std::int32_t* o = out + static_cast<std::ptrdiff_t>(i) * m.rows + b * 16;
      int const valid = m.rows - b * 16;
      switch (t) {
        case 4:
          tile256<4>(block, groups, rows, stride, m.cols, correction, o, m.rows, valid);
          break;
        case 3:
          tile256<3>(block, groups, rows, stride, m.cols, correction, o, m.rows, valid);
          break;
        case 2:
          tile256<2>(block, groups, rows, stride, m.cols, correction, o, m.rows, valid);
          break;
        default:
          tile256<1>(block, groups, rows, stride, m.cols, correction, o, m.rows, valid);
          break;
      }
    }
  }
}

void avxVnniMatvec(PackedMatrix const& m, void const* a, std::int32_t* out) {
  avxVnniMatmul(m, a, 1, m.stride, out);
}

// ---------------------------------------------------------------- AVX-512 VNNI, 512 bits

VELNOR_AVX512_VNNI inline std::int32_t byteSum512(std::int8_t const* a, int cols) {
  __m512i acc = _mm512_setzero_si512();
  __m512i const ones = _mm512_set1_epi8(1);
  int k = 0;
  for (; k + 64 <= cols; k += 64) acc = _mm512_dpbusd_epi32(acc, ones, _mm512_loadu_si512(a + k));
  if (k < cols) {
    __mmask64 mask = (~__mmask64{0}) >> (64 - (cols - k));
    acc = _mm512_dpbusd_epi32(acc, ones, _mm512_maskz_loadu_epi8(mask, a + k));
  }
  return _mm512_reduce_add_epi32(acc);
}

// Where a tile's results go: int32 sums to `sums`, or, when `floats` is
// set, finished floats (scale_t * sum) * rowScales[r] + bias[r], one fused
// multiply-add as finish does.
struct TileOutput {
  std::int32_t* sums = nullptr;
  float* floats = nullptr;
  float const* activationScales = nullptr;  // per activation row of the tile
  float const* rowScales = nullptr;         // from the tile's first output row
  float const* bias = nullptr;              // likewise; null for none
  int stride = 0;                           // between activation rows of the output
};

// T activation rows times B blocks of 16 output rows.
template <int T, int B>
VELNOR_AVX512_VNNI void tile512(std::uint8_t const* panel, std::size_t blockBytes, int groups,
                                std::int8_t const* a, std::ptrdiff_t stride, int cols,
                                std::int32_t const* correction, TileOutput const& to, int valid) {
  __m512i acc[T][B];
  for (int t = 0; t < T; ++t)
    for (int b = 0; b < B; ++b) acc[t][b] = _mm512_setzero_si512();
  int const whole = cols / 4;
  for (int g = 0; g < whole; ++g) {
    __m512i w[B];
    for (int b = 0; b < B; ++b) w[b] = _mm512_loadu_si512(panel + b * blockBytes + g * 64);
    for (int t = 0; t < T; ++t) {
      std::int32_t v;
      std::memcpy(&v, a + t * stride + 4 * g, 4);
      __m512i av = _mm512_set1_epi32(v);
      for (int b = 0; b < B; ++b) acc[t][b] = _mm512_dpbusd_epi32(acc[t][b], w[b], av);
    }
  }
  if (whole < groups) {
    __m512i w[B];
    for (int b = 0; b < B; ++b) w[b] = _mm512_loadu_si512(panel + b * blockBytes + whole * 64);
    for (int t = 0; t < T; ++t) {
      __m512i av = _mm512_set1_epi32(group4(a + t * stride, whole, cols));
      for (int b = 0; b < B; ++b) acc[t][b] = _mm512_dpbusd_epi32(acc[t][b], w[b], av);
    }
  }
  if (to.floats != nullptr) {
    for (int b = 0; b < B; ++b) {
      int const left = valid - 16 * b;
      __mmask16 const mask =
          left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
      __m512 const scales = _mm512_maskz_loadu_ps(mask, to.rowScales + 16 * b);
      __m512 const addend =
          to.bias != nullptr ? _mm512_maskz_loadu_ps(mask, to.bias + 16 * b) : _mm512_setzero_ps();
      for (int t = 0; t < T; ++t) {
        // (The zero-masked conversion keeps clear of the compiler's
        // undefined-register warning; all lanes are converted.)
        __m512 sum =
            _mm512_maskz_cvtepi32_ps(static_cast<__mmask16>(0xFFFF),
                                     _mm512_sub_epi32(acc[t][b], _mm512_set1_epi32(correction[t])));
        __m512 v = _mm512_fmadd_ps(_mm512_mul_ps(_mm512_set1_ps(to.activationScales[t]), sum),
                                   scales, addend);
        _mm512_mask_storeu_ps(to.floats + static_cast<std::ptrdiff_t>(t) * to.stride + 16 * b, mask,
                              v);
      }
    }
    return;
  }
  for (int t = 0; t < T; ++t) {
    __m512i c = _mm512_set1_epi32(correction[t]);
    std::int32_t* o = to.sums + static_cast<std::ptrdiff_t>(t) * to.stride;
    for (int b = 0; b < B; ++b) {
      int const left = valid - 16 * b;
      __m512i r = _mm512_sub_epi32(acc[t][b], c);
      if (left >= 16) {
        _mm512_storeu_si512(o + 16 * b, r);
      } else {
        _mm512_mask_storeu_epi32(o + 16 * b, static_cast<__mmask16>((1u << left) - 1), r);
      }
    }
  }
}

// T activation rows against every row block; `to` points at the tile's
// first output and is advanced block by block.
template <int T>
VELNOR_AVX512_VNNI void rows512(PackedMatrix const& m, std::int8_t const* a, int stride,
                                std::int32_t const* correction, TileOutput to) {
  int const groups = m.panelGroups();
  std::size_t const blockBytes = static_cast<std::size_t>(groups) * 64;
  int const blocks = (m.rows + PackedMatrix::panelRows - 1) / PackedMatrix::panelRows;
  constexpr int kBlocks = 4;
  for (int b = 0; b < blocks; b += kBlocks) {
    std::uint8_t const* panel = m.panel.data() + b * blockBytes;
    TileOutput here = to;
    if (here.sums != nullptr) here.sums += b * 16;
    if (here.floats != nullptr) {
      here.floats += b * 16;
      here.rowScales += b * 16;
      if (here.bias != nullptr) here.bias += b * 16;
    }
    int const valid = m.rows - b * 16;
    switch (std::min(kBlocks, blocks - b)) {
      case 4:
        tile512<T, 4>(panel, blockBytes, groups, a, stride, m.cols, correction, here, valid);
        break;
      case 3:
        tile512<T, 3>(panel, blockBytes, groups, a, stride, m.cols, correction, here, valid);
        break;
      case 2:
        tile512<T, 2>(panel, blockBytes, groups, a, stride, m.cols, correction, here, valid);
        break;
      default:
        tile512<T, 1>(panel, blockBytes, groups, a, stride, m.cols, correction, here, valid);
        break;
    }
  }
}

// Both entry points: int32 sums when `floats` is null, finished floats otherwise.
VELNOR_AVX512_VNNI void products512(PackedMatrix const& m, void const* activations, int count,
                                    int stride, std::int32_t* sums, float const* activationScales,
                                    int scaleStep, float const* bias, float* floats) {
  if (m.rows < 1 || count < 1) return;
  if (amxProducts(m, activations, count, stride, sums, activationScales, scaleStep, bias, floats)) {
    return;
  }
  auto const* a = static_cast<std::int8_t const*>(activations);
  constexpr int kTile = 4;
  for (int i = 0; i < count; i += kTile) {
    int const t = std::min(kTile, count - i);
    std::int8_t const* rows = a + static_cast<std::ptrdiff_t>(i) * stride;
    std::int32_t correction[kTile];
    float scales[kTile] = {};
    for (int j = 0; j < t; ++j) {
      correction[j] = 128 * byteSum512(rows + static_cast<std::ptrdiff_t>(j) * stride, m.cols);
      if (floats != nullptr)
        scales[j] = activationScales[static_cast<std::ptrdiff_t>(i + j) * scaleStep];
    }
    TileOutput to;
    to.stride = m.rows;
    std::ptrdiff_t const first = static_cast<std::ptrdiff_t>(i) * m.rows;
    if (floats != nullptr) {
      to.floats = floats + first;
      to.activationScales = scales;
      to.rowScales = m.scales.data();
      to.bias = bias;
    } else {
      to.sums = sums + first;
    }
    switch (t) {
      case 4:
        rows512<4>(m, rows, stride, correction, to);
        break;
      case 3:
        rows512<3>(m, rows, stride, correction, to);
        break;
      case 2:
        rows512<2>(m, rows, stride, correction, to);
        break;
      default:
        rows512<1>(m, rows, stride, correction, to);
        break;
    }
  }
}

VELNOR_AVX512_VNNI void avx512VnniMatmulRoutine(PackedMatrix const& m, void const* activations,
                                                int count, int stride, std::int32_t* out) {
  products512(m, activations, count, stride, out, nullptr, 0, nullptr, nullptr);
}

VELNOR_AVX512_VNNI void avx512VnniMatmulFinishRoutine(PackedMatrix const& m,
                                                      void const* activations, int count,
                                                      int stride, float const* activationScales,
                                                      int scaleStep, float const* bias,
                                                      float* out) {
  products512(m, activations, count, stride, nullptr, activationScales, scaleStep, bias, out);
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
MatmulFinishFn avx512VnniMatmulFinish() {
  return cpuHasAvx512Vnni() ? avx512VnniMatmulFinishRoutine : nullptr;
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
MatmulFinishFn avx512VnniMatmulFinish() {
  return nullptr;
}

#endif

}  // namespace velnor::model::kernels
