// Products on the AMX tile unit, for the 512-bit VNNI path when the
// processor and the operating system allow the tiles.
//
// A tile product takes 16 activation rows of 64 bytes (signed) against 16
// panel groups of one 16-row block (unsigned bytes w + 128, exactly the
// panel's layout) into 16 x 16 int32 sums; 128 times each activation row's
// sum is taken off afterwards, as on the vector path. The activations are
// first copied into a zero-padded block (16 rows and 64 bytes at a time), so
// the tiles never read past a caller's rows; panel rows beyond a block's
// groups meet zero activation bytes, and the panel ends in a block of zeros.
// Integer sums cannot round, so the results equal the scalar routine's.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "model/kernels/kernels.hpp"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#include <sys/syscall.h>
#include <unistd.h>
#define VELNOR_HAVE_AMX 1
#define VELNOR_AMX \
  __attribute__((target("avx2,fma,avx512f,avx512bw,avx512vl,avx512vnni,amx-tile,amx-int8")))
#else
#define VELNOR_HAVE_AMX 0
#endif

namespace velnor::model::kernels {

#if VELNOR_HAVE_AMX

namespace {

// Linux hands out the tile state only on request (arch_prctl
// ARCH_REQ_XCOMP_PERM for XFEATURE_XTILEDATA); without it the first tile
// instruction would fault.
bool requestTiles() {
  constexpr long kRequestPermission = 0x1023;
  constexpr long kTileData = 18;
  return syscall(SYS_arch_prctl, kRequestPermission, kTileData) == 0;
}

bool cpuHasAmxInt8() {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  bool const tile = ((d >> 24) & 1u) != 0;
  bool const int8 = ((d >> 25) & 1u) != 0;
  return tile && int8;
}

// Off by default: at the shipped network's sizes (16 to 64 rows of 48 to
// 192 outputs) the tile products measure slower than the vector ones, the
// sums of a tile waiting on a chain of a few tile multiplies.
bool readEnabled() {
  char const* text = std::getenv("VELNOR_SEGMENTER_AMX");
  return text != nullptr && text[0] == '1';
}

std::atomic<bool> amxEnabled{readEnabled()};

struct alignas(64) TileConfig {
  std::uint8_t palette = 1;
  std::uint8_t startRow = 0;
  std::uint8_t reserved[14] = {};
  std::uint16_t colsb[16] = {};
  std::uint8_t rows[16] = {};
};

// Tiles 0-3: sums of four row blocks; 4: activations; 5 and 6: panel groups.
TileConfig const& tileConfig() {
  static TileConfig const config = [] {
    TileConfig c;
    for (int t = 0; t < 7; ++t) {
      c.colsb[t] = 64;
      c.rows[t] = 16;
    }
    return c;
  }();
  return config;
}

// Copies `count` rows of `cols` bytes into rows of `width` bytes, zeros
// after cols and in the rows up to `paddedCount`; sums[i] = sum of row i.
VELNOR_AMX void stage(std::int8_t const* a, int count, std::ptrdiff_t stride, int cols,
                      std::int8_t* dst, int width, int paddedCount, std::int32_t* sums) {
  __m512i const ones = _mm512_set1_epi8(1);
  for (int i = 0; i < count; ++i) {
    std::int8_t const* src = a + i * stride;
    std::int8_t* row = dst + static_cast<std::ptrdiff_t>(i) * width;
    __m512i acc = _mm512_setzero_si512();
    for (int k = 0; k < width; k += 64) {
      int const left = cols - k;
      __mmask64 const mask = left >= 64 ? ~__mmask64{0}
                             : left > 0 ? (~__mmask64{0}) >> (64 - left)
                                        : __mmask64{0};
      __m512i v = _mm512_maskz_loadu_epi8(mask, src + k);
      _mm512_storeu_si512(row + k, v);
      acc = _mm512_dpbusd_epi32(acc, ones, v);
    }
    alignas(64) std::int32_t lanes[16];
    _mm512_store_si512(lanes, acc);
    std::int32_t s = 0;
    for (std::int32_t v : lanes) s += v;
    sums[i] = s;
  }
  std::memset(dst + static_cast<std::ptrdiff_t>(count) * width, 0,
              static_cast<std::size_t>(paddedCount - count) * static_cast<std::size_t>(width));
}

struct Scratch {
  std::vector<std::int8_t> rows;
  std::vector<std::int32_t> sums;
};

VELNOR_AMX void products(PackedMatrix const& m, std::int8_t const* a, int count, int stride,
                         std::int32_t* sumsOut, float const* activationScales, int scaleStep,
                         float const* bias, float* floats) {
  thread_local Scratch scratch;
  int const groups = m.panelGroups();
  int const width = (4 * groups + 63) / 64 * 64;
  int const chunks = width / 64;
  int const padded = (count + 15) / 16 * 16;
  scratch.rows.resize(static_cast<std::size_t>(padded) * static_cast<std::size_t>(width));
  scratch.sums.resize(static_cast<std::size_t>(count));
  stage(a, count, stride, m.cols, scratch.rows.data(), width, padded, scratch.sums.data());
  std::int8_t const* rows = scratch.rows.data();
  std::int32_t const* rowSumsOfActivations = scratch.sums.data();
  std::size_t const blockBytes = static_cast<std::size_t>(groups) * 64;
  int const blocks = (m.rows + 15) / 16;
  alignas(64) std::int32_t tile[4][16][16];

  _tile_loadconfig(&tileConfig());
  for (int mb = 0; mb < padded; mb += 16) {
    std::int8_t const* arows = rows + static_cast<std::ptrdiff_t>(mb) * width;
    for (int nb = 0; nb < blocks; nb += 4) {
      int const n = std::min(4, blocks - nb);
      std::uint8_t const* panel = m.panel.data() + static_cast<std::size_t>(nb) * blockBytes;
      _tile_zero(0);
      _tile_zero(1);
      _tile_zero(2);
      _tile_zero(3);
      for (int k = 0; k < chunks; ++k) {
        _tile_loadd(4, arows + k * 64, width);
        std::uint8_t const* g = panel + static_cast<std::size_t>(k) * 16 * 64;
        _tile_loadd(5, g, 64);
        _tile_dpbsud(0, 4, 5);
        if (n > 1) {
          _tile_loadd(6, g + blockBytes, 64);
          _tile_dpbsud(1, 4, 6);
        }
        if (n > 2) {
          _tile_loadd(5, g + 2 * blockBytes, 64);
          _tile_dpbsud(2, 4, 5);
        }
        if (n > 3) {
          _tile_loadd(6, g + 3 * blockBytes, 64);
          _tile_dpbsud(3, 4, 6);
        }
      }
      _tile_stored(0, tile[0], 64);
      if (n > 1) _tile_stored(1, tile[1], 64);
      if (n > 2) _tile_stored(2, tile[2], 64);
      if (n > 3) _tile_stored(3, tile[3], 64);
      int const lastRow = std::min(16, count - mb);
      for (int j = 0; j < n; ++j) {
        int const first = (nb + j) * 16;
        int const left = m.rows - first;
        __mmask16 const mask =
            left >= 16 ? static_cast<__mmask16>(0xFFFF) : static_cast<__mmask16>((1u << left) - 1);
        __m512 scales = _mm512_setzero_ps(), addend = _mm512_setzero_ps();
        if (floats != nullptr) {
          scales = _mm512_maskz_loadu_ps(mask, m.scales.data() + first);
          if (bias != nullptr) addend = _mm512_maskz_loadu_ps(mask, bias + first);
        }
        for (int r = 0; r < lastRow; ++r) {
          int const i = mb + r;
          __m512i sum = _mm512_sub_epi32(_mm512_load_si512(tile[j][r]),
                                         _mm512_set1_epi32(128 * rowSumsOfActivations[i]));
          std::ptrdiff_t const at = static_cast<std::ptrdiff_t>(i) * m.rows + first;
          if (floats == nullptr) {
            _mm512_mask_storeu_epi32(sumsOut + at, mask, sum);
            continue;
          }
          // The zero-masked conversion keeps clear of the compiler's
          // undefined-register warning; all lanes are converted.
          __m512 s = _mm512_maskz_cvtepi32_ps(static_cast<__mmask16>(0xFFFF), sum);
          __m512 scale =
              _mm512_set1_ps(activationScales[static_cast<std::ptrdiff_t>(i) * scaleStep]);
          _mm512_mask_storeu_ps(floats + at, mask,
                                _mm512_fmadd_ps(_mm512_mul_ps(scale, s), scales, addend));
        }
      }
    }
  }
  _tile_release();
}

}  // namespace

bool amxAvailable() {
  static bool const available = cpuHasAmxInt8() && requestTiles();
  return available;
}

void setAmx(bool on) {
  amxEnabled.store(on, std::memory_order_relaxed);
}

bool amxInUse() {
  return amxEnabled.load(std::memory_order_relaxed) && amxAvailable();
}

bool amxProducts(PackedMatrix const& m, void const* a, int count, int stride, std::int32_t* sums,
                 float const* activationScales, int scaleStep, float const* bias, float* floats) {
  if (count < kAmxMinimumRows || m.rows < 1 || !amxInUse()) return false;
  products(m, static_cast<std::int8_t const*>(a), count, stride, sums, activationScales, scaleStep,
           bias, floats);
  return true;
}

#else  // no AMX

bool amxAvailable() {
  return false;
}
void setAmx(bool) {}
bool amxInUse() {
  return false;
}
bool amxProducts(PackedMatrix const&, void const*, int, int, std::int32_t*, float const*, int,
                 float const*, float*) {
  return false;
}

#endif

}  // namespace velnor::model::kernels
