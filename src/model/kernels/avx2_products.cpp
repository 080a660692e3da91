// AVX2 products of the int8 weight matrices.
//
// Exact routines take 16-bit activations (the AVX2 path's activation kind)
// and the weights widened to 16 bits once, when the matrix is packed (its
// pair layout), multiplied pairwise into 32-bit sums (vpmaddwd), which cannot
// overflow for 8-bit weights, so the results equal the scalar routine's int32
// sums bit for bit. The finishing routine applies finish's steps to the sums
// in registers.
//
// Fast routines offset the activations by the fast zero point into unsigned
// bytes (clamped to 0 ... 255) and multiply them with the signed weight bytes
// into saturating 16-bit pair sums (vpmaddubsw), twice the elements per
// instruction; zeroPoint * rowSums[r] is taken off afterwards. A pair sum
// beyond the 16-bit range saturates; with the pair constraint on and zero
// point 128 no pair can, and the fast results are exact as well. Lower zero
// points clamp activations below -zeroPoint to 0. The fast hooks offer the
// routines only while the pair constraint is on.
//
// The code is compiled for AVX2 per function, so the library still loads on
// any x86-64 processor; the hooks hand out routines only when the processor
// reports AVX2 and FMA.
//
// Reads: weights up to the row length rounded up to 16 (never beyond the
// stride); activations only up to cols (in the row-by-row routine the last
// partial block is copied into a zero-filled local block).
#include "model/kernels/avx2_products.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "model/kernels/kernels.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model::kernels {

#if VELNOR_HAVE_X86

bool cpuHasAvx2() {
  static bool const supported = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  }();
  return supported;
}

namespace {

constexpr int kWeightRows = 4;  // weight rows per block
constexpr int kActRows = 2;     // activation rows per block

VELNOR_AVX2 inline std::int32_t horizontalSum(__m256i v) {
  __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
  s = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0xB1));
  return _mm_cvtsi128_si32(s);
}

// The four horizontal sums of a, b, c, d in one vector.
VELNOR_AVX2 inline __m128i horizontalSums4(__m256i a, __m256i b, __m256i c, __m256i d) {
  __m256i ab = _mm256_hadd_epi32(a, b);
  __m256i cd = _mm256_hadd_epi32(c, d);
  __m256i abcd = _mm256_hadd_epi32(ab, cd);
  return _mm_add_epi32(_mm256_castsi256_si128(abcd), _mm256_extracti128_si256(abcd, 1));
}

template <int R, int C>
VELNOR_AVX2 inline void storeSums(__m256i const (&acc)[R][C], std::int32_t* out, int outStride,
                                  std::int32_t const* correction) {
  for (int c = 0; c < C; ++c) {
    std::int32_t* o = out + static_cast<std::ptrdiff_t>(c) * outStride;
    if constexpr (R == 4) {
      __m128i s = horizontalSums4(acc[0][c], acc[1][c], acc[2][c], acc[3][c]);
      if (correction != nullptr) {
        s = _mm_sub_epi32(s, _mm_loadu_si128(reinterpret_cast<__m128i const*>(correction)));
      }
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), s);
    } else {
      for (int r = 0; r < R; ++r) {
        o[r] = horizontalSum(acc[r][c]) - (correction != nullptr ? correction[r] : 0);
      }
    }
  }
}

// ---------------------------------------------------------------- exact, 16-bit activations

// One activation row: whole blocks of 16 are read in place, the last partial
// block from `tail`.
struct Row16 {
  std::int16_t const* a = nullptr;
  alignas(32) std::int16_t tail[16] = {};
};

void prepareRow16(Row16& row, std::int16_t const* a, int cols) {
  row.a = a;
  int full = cols & ~15;
  std::memset(row.tail, 0, sizeof row.tail);
  std::memcpy(row.tail, a + full, static_cast<std::size_t>(cols - full) * sizeof(std::int16_t));
}

template <int R, int C>
VELNOR_AVX2 void exactBlock(std::int8_t const* w, int wStride, Row16 const* acts, int cols,
                            std::int32_t* out, int outStride) {
  __m256i acc[R][C];
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) acc[r][c] = _mm256_setzero_si256();
  int const full = cols & ~15;
  auto step = [&](int k, bool tail) VELNOR_AVX2 {
    __m256i wv[R];
    for (int r = 0; r < R; ++r) {
      wv[r] = _mm256_cvtepi8_epi16(_mm_loadu_si128(
          reinterpret_cast<__m128i const*>(w + static_cast<std::ptrdiff_t>(r) * wStride + k)));
    }
    for (int c = 0; c < C; ++c) {
      __m256i av = tail ? _mm256_load_si256(reinterpret_cast<__m256i const*>(acts[c].tail))
                        : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(acts[c].a + k));
      for (int r = 0; r < R; ++r)
        acc[r][c] = _mm256_add_epi32(acc[r][c], _mm256_madd_epi16(wv[r], av));
    }
  };
  for (int k = 0; k < full; k += 16) step(k, false);
  if (full < cols) step(full, true);
  storeSums<R, C>(acc, out, outStride, nullptr);
}

template <int C>
VELNOR_AVX2 void exactRows(PackedMatrix const& m, Row16 const* acts, std::int32_t* out) {
  int r = 0;
  std::int8_t const* w = m.data.data();
  for (; r + kWeightRows <= m.rows; r += kWeightRows) {
    exactBlock<kWeightRows, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, acts,
                               m.cols, out + r, m.rows);
  }
  for (; r < m.rows; ++r) {
    exactBlock<1, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, acts, m.cols, out + r,
                     m.rows);
  }
}

// The product over one row at a time of 16-bit activations and the weights
// as stored row by row: the routine for a matrix whose pair layout is absent
// (one assembled by hand rather than packed).
VELNOR_AVX2 void rowwiseMatmul16(PackedMatrix const& m, std::int16_t const* a, int count,
                                 int stride, std::int32_t* out) {
  Row16 acts[kActRows];
  int i = 0;
  for (; i + kActRows <= count; i += kActRows) {
    for (int c = 0; c < kActRows; ++c) {
      prepareRow16(acts[c], a + static_cast<std::ptrdiff_t>(i + c) * stride, m.cols);
    }
    exactRows<kActRows>(m, acts, out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
  for (; i < count; ++i) {
    prepareRow16(acts[0], a + static_cast<std::ptrdiff_t>(i) * stride, m.cols);
    exactRows<1>(m, acts, out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
}

// ---------------------------------------------------------------- exact, pair layout

// A tile of MR activation rows by V blocks of eight weight rows: for each
// pair of columns, one 32-bit broadcast of an activation row's two values
// against one load of a block's eight rows' pairs gives eight rows' partial
// sums in the eight lanes (vpmaddwd), so nothing is widened in the loop and
// nothing is reduced across lanes at the end. Six by two keeps twelve
// accumulators, two weight vectors and a broadcast in the sixteen registers
// (four by two and four by three measured slower).
constexpr int kTileActs = 6;    // activation rows per tile
constexpr int kTileBlocks = 2;  // blocks of eight weight rows per tile

// Where an activation row's values lie: `taps` runs of tapGroups pairs, run t
// starting tapStep * t values after the row's start (one run over the whole
// row for a plain product; a convolution's taps read in place otherwise).
// The weights' pair groups follow one another across the runs.
struct Window {
  int taps = 1;
  int tapGroups = 0;
  std::ptrdiff_t tapStep = 0;
};

// Where a tile's results go: int32 sums, or finished floats
// (scale * sum) * rowScale + bias, the same single-precision steps as finish;
// with `accumulate` set each finished value v is added to what floats holds
// there (floats + v, one rounding, as adding the finished values afterwards).
struct TileOut {
  std::int32_t* sums = nullptr;
  float* floats = nullptr;
  bool accumulate = false;
  float const* activationScales = nullptr;
  int scaleStep = 0;
  float const* rowScales = nullptr;
  float const* bias = nullptr;
  int rows = 0;  // the output row length
};

VELNOR_AVX2 inline __m256i laneMask(int valid) {
  return _mm256_cmpgt_epi32(_mm256_set1_epi32(valid), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The first `valid` lanes of v into p (0 < valid < 8). Masked stores are
// slow microcoded sequences on some processors (AMD's among them): the lanes
// go through a local block instead.
template <typename T, typename V>
VELNOR_AVX2 inline void storeFirstLanes(T* p, V v, int valid) {
  alignas(32) T lanes[8];
  std::memcpy(lanes, &v, sizeof lanes);
  for (int k = 0; k < valid; ++k) p[k] = lanes[k];
}

// Stores eight sums for rows r0 ... r0 + 7 of activation row i (only the
// first `valid` of them).
template <bool Finish>
VELNOR_AVX2 inline void storeTile(TileOut const& o, __m256i acc, int i, int r0, int valid) {
  std::ptrdiff_t const at = static_cast<std::ptrdiff_t>(i) * o.rows + r0;
  if constexpr (!Finish) {
    if (valid == 8) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(o.sums + at), acc);
    } else {
      storeFirstLanes(o.sums + at, acc, valid);
    }
  } else {
    __m256 const s8 =
        _mm256_set1_ps(o.activationScales[static_cast<std::ptrdiff_t>(i) * o.scaleStep]);
    __m256 const a = _mm256_cvtepi32_ps(acc);
    if (valid == 8) {
      __m256 addend = o.bias != nullptr ? _mm256_loadu_ps(o.bias + r0) : _mm256_setzero_ps();
      __m256 v = _mm256_fmadd_ps(_mm256_mul_ps(s8, a), _mm256_loadu_ps(o.rowScales + r0), addend);
      if (o.accumulate) v = _mm256_add_ps(_mm256_loadu_ps(o.floats + at), v);
      _mm256_storeu_ps(o.floats + at, v);
    } else {
      __m256i const mask = laneMask(valid);
      __m256 addend = o.bias != nullptr ? _mm256_maskload_ps(o.bias + r0, mask) : _mm256_setzero_ps();
      __m256 v = _mm256_fmadd_ps(_mm256_mul_ps(s8, a), _mm256_maskload_ps(o.rowScales + r0, mask),
                                 addend);
      if (o.accumulate) v = _mm256_add_ps(_mm256_maskload_ps(o.floats + at, mask), v);
      storeFirstLanes(o.floats + at, v, valid);
    }
  }
}

// The sums of a tile into sums[c * V + v] (activation row c, block v). Kept
// out of line and apart from the finishing: with either around it the
// compiler copied every accumulator on each step or kept one on the stack.
template <int MR, int V, bool Tapped, bool InTile = false>
__attribute__((noinline)) VELNOR_AVX2 void pairTile(std::int16_t const* w,
                                                    std::ptrdiff_t blockStep, int cols,
                                                    Window window, std::int16_t const* a,
                                                    int stride, __m256i* sums,
                                                    TileOut const* o = nullptr, int i = 0,
                                                    int r0 = 0) {
  // Named accumulators (unused ones are optimised away): an array of vectors
  // here makes the compiler copy registers around on every step.
  __m256i c00 = _mm256_setzero_si256(), c01 = c00, c02 = c00, c10 = c00, c11 = c00, c12 = c00;
  __m256i c20 = c00, c21 = c00, c22 = c00, c30 = c00, c31 = c00, c32 = c00;
  __m256i c40 = c00, c41 = c00, c42 = c00, c50 = c00, c51 = c00, c52 = c00;
  std::int16_t const* a0 = a;
  std::int16_t const* a1 = MR > 1 ? a0 + stride : a0;
  std::int16_t const* a2 = MR > 2 ? a1 + stride : a0;
  std::int16_t const* a3 = MR > 3 ? a2 + stride : a0;
  std::int16_t const* a4 = MR > 4 ? a3 + stride : a0;
  std::int16_t const* a5 = MR > 5 ? a4 + stride : a0;
  std::int16_t const* w0 = w;
  std::int16_t const* w1 = w + (V > 1 ? blockStep : 0);
  std::int16_t const* w2 = w + (V > 2 ? 2 * blockStep : 0);
  // A float broadcast: a plain load on this kind of processor, where the
  // integer one also takes a vector pipe.
  auto pair = [](std::int16_t const* p) VELNOR_AVX2 {
    return _mm256_castps_si256(_mm256_broadcast_ss(reinterpret_cast<float const*>(p)));
  };
  // Written out rather than through a helper taking the accumulators by
  // reference, which makes the compiler copy every accumulator on each step.
#define VELNOR_PAIR_STEP(b, s0, s1, s2)                                 \
  do {                                                                  \
    __m256i const bv = (b);                                             \
    s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(x0, bv));               \
    if constexpr (V > 1) s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(x1, bv)); \
    if constexpr (V > 2) s2 = _mm256_add_epi32(s2, _mm256_madd_epi16(x2, bv)); \
  } while (false)
  // The last column of an odd width first, alone: its partner's weights are
  // zero, and only the activations up to cols are read. (Before the loop,
  // the accumulators stay in their registers throughout the loop.)
  if (cols & 1) {
    int const whole = cols / 2;
    __m256i const x0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w0 + whole * 16));
    __m256i const x1 = V > 1 ? _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w1 + whole * 16))
                             : x0;
    __m256i const x2 = V > 2 ? _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w2 + whole * 16))
                             : x0;
    auto last = [cols](std::int16_t const* p) VELNOR_AVX2 {
      return _mm256_set1_epi32(static_cast<std::uint16_t>(p[cols - 1]));
    };
    VELNOR_PAIR_STEP(last(a0), c00, c01, c02);
    if constexpr (MR > 1) VELNOR_PAIR_STEP(last(a1), c10, c11, c12);
    if constexpr (MR > 2) VELNOR_PAIR_STEP(last(a2), c20, c21, c22);
    if constexpr (MR > 3) VELNOR_PAIR_STEP(last(a3), c30, c31, c32);
    if constexpr (MR > 4) VELNOR_PAIR_STEP(last(a4), c40, c41, c42);
    if constexpr (MR > 5) VELNOR_PAIR_STEP(last(a5), c50, c51, c52);
  }
#define VELNOR_PAIR_GROUP(wg, ag)                                                        \
  do {                                                                                   \
    __m256i const x0 = _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w0 + (wg))); \
    __m256i const x1 =                                                                   \
        V > 1 ? _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w1 + (wg))) : x0;    \
    __m256i const x2 =                                                                   \
        V > 2 ? _mm256_loadu_si256(reinterpret_cast<__m256i const*>(w2 + (wg))) : x0;    \
    VELNOR_PAIR_STEP(pair(a0 + (ag)), c00, c01, c02);                                    \
    if constexpr (MR > 1) VELNOR_PAIR_STEP(pair(a1 + (ag)), c10, c11, c12);              \
    if constexpr (MR > 2) VELNOR_PAIR_STEP(pair(a2 + (ag)), c20, c21, c22);              \
    if constexpr (MR > 3) VELNOR_PAIR_STEP(pair(a3 + (ag)), c30, c31, c32);              \
    if constexpr (MR > 4) VELNOR_PAIR_STEP(pair(a4 + (ag)), c40, c41, c42);              \
    if constexpr (MR > 5) VELNOR_PAIR_STEP(pair(a5 + (ag)), c50, c51, c52);              \
  } while (false)
  if constexpr (!Tapped) {
    // One run: group g's weights and activations by the same counter.
    int const whole = window.tapGroups;
    for (int g = 0; g < whole; ++g) VELNOR_PAIR_GROUP(g * 16, 2 * g);
  } else {
    int const groups = window.tapGroups;
    for (int t = 0; t < window.taps; ++t) {
      // Run t: its weights follow run t - 1's, its activations start
      // tapStep values after run t - 1's.
      for (int g = 0; g < groups; ++g) VELNOR_PAIR_GROUP(g * 16, 2 * g);
      w0 += groups * 16;
      w1 += groups * 16;
      w2 += groups * 16;
      a0 += window.tapStep;
      a1 += window.tapStep;
      a2 += window.tapStep;
      a3 += window.tapStep;
      a4 += window.tapStep;
      a5 += window.tapStep;
    }
  }
#undef VELNOR_PAIR_GROUP
#undef VELNOR_PAIR_STEP
  __m256i const all[6][3] = {{c00, c01, c02}, {c10, c11, c12}, {c20, c21, c22},
                              {c30, c31, c32}, {c40, c41, c42}, {c50, c51, c52}};
  if constexpr (InTile) {
    // Whole blocks finished from the registers: each block's row scales and
    // bias loaded once for the tile's activation rows.
    __m256 rowScale[V], addend[V];
    for (int v = 0; v < V; ++v) {
      rowScale[v] = _mm256_loadu_ps(o->rowScales + r0 + 8 * v);
      addend[v] = o->bias != nullptr ? _mm256_loadu_ps(o->bias + r0 + 8 * v) : _mm256_setzero_ps();
    }
    for (int c = 0; c < MR; ++c) {
      __m256 const s8 =
          _mm256_set1_ps(o->activationScales[static_cast<std::ptrdiff_t>(i + c) * o->scaleStep]);
      float* row = o->floats + static_cast<std::ptrdiff_t>(i + c) * o->rows + r0;
      for (int v = 0; v < V; ++v) {
        __m256 const sum = _mm256_cvtepi32_ps(all[c][v]);
        __m256 value = _mm256_fmadd_ps(_mm256_mul_ps(s8, sum), rowScale[v], addend[v]);
        if (o->accumulate) value = _mm256_add_ps(_mm256_loadu_ps(row + 8 * v), value);
        _mm256_storeu_ps(row + 8 * v, value);
      }
    }
  } else {
    for (int c = 0; c < MR; ++c)
      for (int v = 0; v < V; ++v) _mm256_store_si256(sums + c * V + v, all[c][v]);
  }
}

// One tile: its sums, then each stored or finished.
template <int MR, int V, bool Finish, bool Tapped>
VELNOR_AVX2 inline void pairTileOut(std::int16_t const* w, std::ptrdiff_t blockStep, int cols,
                                    Window const& window, std::int16_t const* a, int stride, int i,
                                    int r0, int rows, TileOut const& o) {
  if constexpr (Finish) {
    if (r0 + 8 * V <= rows) {
      pairTile<MR, V, Tapped, true>(w, blockStep, cols, window,
                                    a + static_cast<std::ptrdiff_t>(i) * stride, stride, nullptr,
                                    &o, i, r0);
      return;
    }
  }
  alignas(32) __m256i sums[MR * V];
  pairTile<MR, V, Tapped>(w, blockStep, cols, window, a + static_cast<std::ptrdiff_t>(i) * stride, stride,
                  sums);
  if constexpr (Finish) {
    if (r0 + 8 * V <= rows) {
      // Whole blocks: each block's row scales and bias are loaded once for
      // the tile's activation rows.
      __m256 rowScale[V], addend[V];
      for (int v = 0; v < V; ++v) {
        rowScale[v] = _mm256_loadu_ps(o.rowScales + r0 + 8 * v);
        addend[v] = o.bias != nullptr ? _mm256_loadu_ps(o.bias + r0 + 8 * v) : _mm256_setzero_ps();
      }
      for (int c = 0; c < MR; ++c) {
        __m256 const s8 =
            _mm256_set1_ps(o.activationScales[static_cast<std::ptrdiff_t>(i + c) * o.scaleStep]);
        float* row = o.floats + static_cast<std::ptrdiff_t>(i + c) * o.rows + r0;
        for (int v = 0; v < V; ++v) {
          __m256 const sum = _mm256_cvtepi32_ps(_mm256_load_si256(sums + c * V + v));
          __m256 value = _mm256_fmadd_ps(_mm256_mul_ps(s8, sum), rowScale[v], addend[v]);
          if (o.accumulate) value = _mm256_add_ps(_mm256_loadu_ps(row + 8 * v), value);
          _mm256_storeu_ps(row + 8 * v, value);
        }
      }
      return;
    }
  }
  for (int c = 0; c < MR; ++c) {
    for (int v = 0; v < V; ++v) {
      int const first = r0 + v * 8;
      storeTile<Finish>(o, sums[c * V + v], i + c, first, std::min(8, rows - first));
    }
  }
}

// Tiles of up to kTileActs activation rows for blocks b ... b + V - 1.
template <int V, bool Finish, bool Tapped>
VELNOR_AVX2 void pairColumn(PackedMatrix const& m, int b, Window const& window,
                            std::int16_t const* a, int count, int stride, TileOut const& o) {
  std::ptrdiff_t const blockStep = static_cast<std::ptrdiff_t>(m.pairGroups()) * 16;
  std::int16_t const* w = m.pairs.data() + b * blockStep;
  int const r0 = b * 8;
  int i = 0;
  for (; i + kTileActs <= count; i += kTileActs) {
    pairTileOut<kTileActs, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
  }
  switch (count - i) {
    case 5:
      pairTileOut<5, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
      break;
    case 4:
      pairTileOut<4, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
      break;
    case 3:
      pairTileOut<3, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
      break;
    case 2:
      pairTileOut<2, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
      break;
    case 1:
      pairTileOut<1, V, Finish, Tapped>(w, blockStep, m.cols, window, a, stride, i, r0, m.rows, o);
      break;
    default:
      break;
  }
}

// One run over the whole row (its last column of an odd width apart).
Window wholeRow(PackedMatrix const& m) {
  Window w;
  w.tapGroups = m.cols / 2;
  return w;
}

bool hasPairs(PackedMatrix const& m) {
  std::size_t const blocks = static_cast<std::size_t>((m.rows + 7) / 8);
  return m.pairs.size() == blocks * static_cast<std::size_t>(m.pairGroups()) * 16;
}

// Weight blocks outermost: a column of blocks (a few kilobytes) stays in the
// first-level cache while every activation row passes it.
template <bool Finish, bool Tapped = false>
VELNOR_AVX2 void pairProducts(PackedMatrix const& m, Window const& window, std::int16_t const* a,
                              int count, int stride, TileOut const& o) {
  int const blocks = (m.rows + 7) / 8;
  int b = 0;
  for (; b + kTileBlocks <= blocks; b += kTileBlocks) {
    pairColumn<kTileBlocks, Finish, Tapped>(m, b, window, a, count, stride, o);
  }
  if (blocks - b == 2) {
    pairColumn<2, Finish, Tapped>(m, b, window, a, count, stride, o);
  } else if (blocks - b == 1) {
    pairColumn<1, Finish, Tapped>(m, b, window, a, count, stride, o);
  }
}

VELNOR_AVX2 void exactMatmul16(PackedMatrix const& m, void const* activations, int count,
                               int stride, std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  auto const* a = static_cast<std::int16_t const*>(activations);
  if (!hasPairs(m)) {
    rowwiseMatmul16(m, a, count, stride, out);
    return;
  }
  TileOut o;
  o.sums = out;
  o.rows = m.rows;
  pairProducts<false>(m, wholeRow(m), a, count, stride, o);
}

VELNOR_AVX2 void exactMatmulFinishInto(PackedMatrix const& m, void const* activations, int count,
                                       int stride, float const* activationScales, int scaleStep,
                                       float const* bias, float* out, bool accumulate) {
  if (m.rows < 1 || count < 1) return;
  auto const* a = static_cast<std::int16_t const*>(activations);
  if (!hasPairs(m)) {
    thread_local std::vector<std::int32_t> acc;
    thread_local std::vector<float> finished;
    acc.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(m.rows));
    finished.resize(accumulate ? static_cast<std::size_t>(m.rows) : 0);
    rowwiseMatmul16(m, a, count, stride, acc.data());
    for (int i = 0; i < count; ++i) {
      std::size_t const at = static_cast<std::size_t>(i) * static_cast<std::size_t>(m.rows);
      float const scale = activationScales[static_cast<std::ptrdiff_t>(i) * scaleStep];
      if (!accumulate) {
        finish(m, acc.data() + at, scale, bias, out + at);
        continue;
      }
      finish(m, acc.data() + at, scale, bias, finished.data());
      for (int r = 0; r < m.rows; ++r) out[at + r] = out[at + r] + finished[r];
    }
    return;
  }
  TileOut o;
  o.accumulate = accumulate;
  o.floats = out;
  o.activationScales = activationScales;
  o.scaleStep = scaleStep;
  o.rowScales = m.scales.data();
  o.bias = bias;
  o.rows = m.rows;
  pairProducts<true>(m, wholeRow(m), a, count, stride, o);
}

void exactMatmulFinish16(PackedMatrix const& m, void const* activations, int count, int stride,
                         float const* activationScales, int scaleStep, float const* bias,
                         float* out) {
  exactMatmulFinishInto(m, activations, count, stride, activationScales, scaleStep, bias, out,
                        false);
}

void exactMatmulFinishAdd16(PackedMatrix const& m, void const* activations, int count, int stride,
                            float const* activationScales, int scaleStep, float const* bias,
                            float* out) {
  exactMatmulFinishInto(m, activations, count, stride, activationScales, scaleStep, bias, out,
                        true);
}

VELNOR_AVX2 bool exactWindowsFinish16(PackedMatrix const& m, void const* activations, int count,
                                      int rowStep, int taps, int tapWidth, int tapStep,
                                      float const* activationScales, int scaleStep,
                                      float const* bias, float* out) {
  if (!hasPairs(m) || taps < 1 || tapWidth < 2 || tapWidth % 2 != 0 ||
      static_cast<long long>(taps) * tapWidth != m.cols) {
    return false;
  }
  if (m.rows < 1 || count < 1) return true;
  TileOut o;
  o.floats = out;
  o.activationScales = activationScales;
  o.scaleStep = scaleStep;
  o.rowScales = m.scales.data();
  o.bias = bias;
  o.rows = m.rows;
  Window window;
  window.taps = taps;
  window.tapGroups = tapWidth / 2;
  window.tapStep = tapStep;
  pairProducts<true, true>(m, window, static_cast<std::int16_t const*>(activations), count, rowStep, o);
  return true;
}

void exactMatvec16(PackedMatrix const& m, void const* a, std::int32_t* out) {
  exactMatmul16(m, a, 1, m.stride, out);
}

// 8-bit activations widened to 16 bits into a per-thread buffer, then the
// exact 16-bit product.
VELNOR_AVX2 void exactMatmul8(PackedMatrix const& m, void const* activations, int count, int stride,
                              std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  thread_local std::vector<std::int16_t> widened;
  int const width = (m.cols + 15) & ~15;
  widened.assign(static_cast<std::size_t>(count) * static_cast<std::size_t>(width), 0);
  auto const* a = static_cast<std::int8_t const*>(activations);
  for (int i = 0; i < count; ++i) {
    std::int8_t const* src = a + static_cast<std::ptrdiff_t>(i) * stride;
    std::int16_t* dst = widened.data() + static_cast<std::ptrdiff_t>(i) * width;
    for (int k = 0; k < m.cols; ++k) dst[k] = src[k];
  }
  exactMatmul16(m, widened.data(), count, width, out);
}

// ---------------------------------------------------------------- fast, unsigned activations

// Converts `count` rows of 16-bit activations into unsigned bytes a + zero
// point, clamped to 0 ... 255, `width` bytes per row (zeros after cols).
VELNOR_AVX2 void offsetRows(std::int16_t const* a, int count, int stride, int cols, int zeroPoint,
                            std::uint8_t* dst, int width) {
  __m256i const zp = _mm256_set1_epi16(static_cast<std::int16_t>(zeroPoint));
  for (int i = 0; i < count; ++i) {
    std::int16_t const* src = a + static_cast<std::ptrdiff_t>(i) * stride;
    std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(i) * width;
    int k = 0;
    for (; k + 16 <= cols; k += 16) {
      __m256i v =
          _mm256_adds_epi16(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(src + k)), zp);
      __m256i packed = _mm256_permute4x64_epi64(_mm256_packus_epi16(v, v), 0x08);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(row + k), _mm256_castsi256_si128(packed));
    }
    for (; k < cols; ++k) {
      int v = std::clamp(int{src[k]} + zeroPoint, 0, 255);
      row[k] = static_cast<std::uint8_t>(v);
    }
    std::memset(row + cols, 0, static_cast<std::size_t>(width - cols));
  }
}

template <int R, int C>
VELNOR_AVX2 void fastBlock(std::int8_t const* w, int wStride, std::uint8_t const* u, int uStride,
                           int cols, std::int32_t const* correction, std::int32_t* out,
                           int outStride) {
  __m256i acc[R][C];
  for (int r = 0; r < R; ++r)
    for (int c = 0; c < C; ++c) acc[r][c] = _mm256_setzero_si256();
  __m256i const ones = _mm256_set1_epi16(1);
  // Weights are readable up to cols rounded up to 16 (at most the stride).
  int const width16 = (cols + 15) & ~15;
  int const full = width16 & ~31;
  auto step = [&](int k, bool half) VELNOR_AVX2 {
    __m256i wv[R];
    for (int r = 0; r < R; ++r) {
      std::int8_t const* p = w + static_cast<std::ptrdiff_t>(r) * wStride + k;
      wv[r] = half ? _mm256_zextsi128_si256(_mm_loadu_si128(reinterpret_cast<__m128i const*>(p)))
                   : _mm256_loadu_si256(reinterpret_cast<__m256i const*>(p));
    }
    for (int c = 0; c < C; ++c) {
      __m256i av = _mm256_loadu_si256(
          reinterpret_cast<__m256i const*>(u + static_cast<std::ptrdiff_t>(c) * uStride + k));
      for (int r = 0; r < R; ++r) {
        __m256i pairs = _mm256_maddubs_epi16(av, wv[r]);
        acc[r][c] = _mm256_add_epi32(acc[r][c], _mm256_madd_epi16(pairs, ones));
      }
    }
  };
  for (int k = 0; k < full; k += 32) step(k, false);
  if (full < width16) step(full, true);
  storeSums<R, C>(acc, out, outStride, correction);
}

template <int C>
VELNOR_AVX2 void fastRows(PackedMatrix const& m, std::uint8_t const* u, int uStride,
                          std::int32_t const* corrections, std::int32_t* out) {
  int r = 0;
  std::int8_t const* w = m.data.data();
  for (; r + kWeightRows <= m.rows; r += kWeightRows) {
    fastBlock<kWeightRows, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u, uStride,
                              m.cols, corrections + r, out + r, m.rows);
  }
  for (; r < m.rows; ++r) {
    fastBlock<1, C>(w + static_cast<std::ptrdiff_t>(r) * m.stride, m.stride, u, uStride, m.cols,
                    corrections + r, out + r, m.rows);
  }
}

template <int ZeroPoint>
VELNOR_AVX2 void fastMatmul16(PackedMatrix const& m, void const* activations, int count, int stride,
                              std::int32_t* out) {
  if (m.rows < 1 || count < 1) return;
  thread_local std::vector<std::uint8_t> offsetActs;
  thread_local std::vector<std::int32_t> corrections;
  // Rows of whole 32-byte blocks: the last block may be read in full.
  int const width = (m.cols + 31) & ~31;
  offsetActs.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(width));
  offsetRows(static_cast<std::int16_t const*>(activations), count, stride, m.cols, ZeroPoint,
             offsetActs.data(), width);
  corrections.resize(static_cast<std::size_t>(m.rows));
  for (int r = 0; r < m.rows; ++r) corrections[r] = ZeroPoint * m.rowSums[r];
  std::uint8_t const* u = offsetActs.data();
  int i = 0;
  for (; i + kActRows <= count; i += kActRows) {
    fastRows<kActRows>(m, u + static_cast<std::ptrdiff_t>(i) * width, width, corrections.data(),
                       out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
  for (; i < count; ++i) {
    fastRows<1>(m, u + static_cast<std::ptrdiff_t>(i) * width, width, corrections.data(),
                out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
}

template <int ZeroPoint>
void fastMatvec16(PackedMatrix const& m, void const* a, std::int32_t* out) {
  fastMatmul16<ZeroPoint>(m, a, 1, m.stride, out);
}

}  // namespace

MatvecFn avx2Matvec() {
  return cpuHasAvx2() ? exactMatvec16 : nullptr;
}
MatmulFn avx2Matmul() {
  return cpuHasAvx2() ? exactMatmul16 : nullptr;
}
MatmulFn avx2ExactMatmul8() {
  return cpuHasAvx2() ? exactMatmul8 : nullptr;
}
MatmulFinishFn avx2ExactMatmulFinish() {
  return cpuHasAvx2() ? exactMatmulFinish16 : nullptr;
}
MatmulFinishFn avx2ExactMatmulFinishAdd() {
  return cpuHasAvx2() ? exactMatmulFinishAdd16 : nullptr;
}
WindowsFinishFn avx2ExactWindowsFinish() {
  return cpuHasAvx2() ? exactWindowsFinish16 : nullptr;
}

MatvecFn avx2FastMatvecRoutine(int zeroPoint) {
  if (!cpuHasAvx2()) return nullptr;
  switch (zeroPoint) {
    case 64:
      return fastMatvec16<64>;
    case 80:
      return fastMatvec16<80>;
    case 96:
      return fastMatvec16<96>;
    case 112:
      return fastMatvec16<112>;
    case 128:
      return fastMatvec16<128>;
    default:
      return nullptr;
  }
}

MatmulFn avx2FastMatmulRoutine(int zeroPoint) {
  if (!cpuHasAvx2()) return nullptr;
  switch (zeroPoint) {
    case 64:
      return fastMatmul16<64>;
    case 80:
      return fastMatmul16<80>;
    case 96:
      return fastMatmul16<96>;
    case 112:
      return fastMatmul16<112>;
    case 128:
      return fastMatmul16<128>;
    default:
      return nullptr;
  }
}

// Without the pair constraint a pair of large same-sign weights saturates its
// 16-bit sum, which moves results far (measured: up to a third of a product's
// largest output); the exact routines stay in use then.
MatvecFn avx2FastMatvec(int zeroPoint) {
  return pairConstraint() ? avx2FastMatvecRoutine(zeroPoint) : nullptr;
}

MatmulFn avx2FastMatmul(int zeroPoint) {
  return pairConstraint() ? avx2FastMatmulRoutine(zeroPoint) : nullptr;
}

#else  // not x86: no AVX2 routines

bool cpuHasAvx2() {
  return false;
}
MatvecFn avx2Matvec() {
  return nullptr;
}
MatmulFn avx2Matmul() {
  return nullptr;
}
MatmulFn avx2ExactMatmul8() {
  return nullptr;
}
MatmulFinishFn avx2ExactMatmulFinish() {
  return nullptr;
}
MatmulFinishFn avx2ExactMatmulFinishAdd() {
  return nullptr;
}
WindowsFinishFn avx2ExactWindowsFinish() {
  return nullptr;
}
MatvecFn avx2FastMatvec(int) {
  return nullptr;
}
MatmulFn avx2FastMatmul(int) {
  return nullptr;
}
MatvecFn avx2FastMatvecRoutine(int) {
  return nullptr;
}
MatmulFn avx2FastMatmulRoutine(int) {
  return nullptr;
}

#endif

}  // namespace velnor::model::kernels
