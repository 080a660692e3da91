// The first character convolution as sums of per-row tap tables: the weights'
// part built with the network, one set of tables per activation scale, and
// the sums and finishing step per name.
#include "model/segmenter/embedding_taps.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

#include "model/kernels/avx2_products.hpp"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELNOR_HAVE_X86 1
#define VELNOR_AVX2 __attribute__((target("avx2,fma")))
#else
#define VELNOR_HAVE_X86 0
#endif

namespace velnor::model {
namespace {


// The largest |value| of a row as the quantiser takes it: from 0, NaN never
// replacing the maximum.
float rowMaximum(float const* x, int n) {
  float m = 0.0f;
  for (int i = 0; i < n; ++i) {
    float v = std::fabs(x[i]);
    m = v > m ? v : m;
  }
  return m;
}

std::size_t rowOf(std::int32_t id, std::int32_t rows) {
  return static_cast<std::size_t>(std::clamp(id, 0, rows - 1));
}

// One position's accumulators, per thread.
std::vector<std::int32_t>& accumulators() {
  thread_local std::vector<std::int32_t> acc;
  return acc;
}

// Per thread: each position's character and mark rows of the tables in use.
struct Rows {
  std::vector<std::int32_t const*> characters, marks;
};

Rows& positionRows() {
  thread_local Rows rows;
  return rows;
}

// Where a position's taps read: tap t of position p reads position
// p + t * dilation - reach when that lies in the name.
struct Taps {
  int kernel = 0;
  std::ptrdiff_t dilation = 0, reach = 0, positions = 0;
  std::size_t outChannels = 0;
};

#if VELNOR_HAVE_X86
// Position p's sums over its taps' two rows and finish's fused multiply-add
// (the same single-precision steps as every finish routine), in registers:
// Blocks groups of eight outputs from `first`.
template <int Blocks>
VELNOR_AVX2 inline void finishBlocksAvx2(Rows const& rows, Taps const& taps, std::ptrdiff_t p,
                                         int first, __m256 scale, float const* rowScales,
                                         float const* bias, float* out) {
  __m256i sum[Blocks];
  for (int b = 0; b < Blocks; ++b) sum[b] = _mm256_setzero_si256();
  for (int t = 0; t < taps.kernel; ++t) {
    std::ptrdiff_t const i = p + t * taps.dilation - taps.reach;
    if (i < 0 || i >= taps.positions) continue;
    std::size_t const at = static_cast<std::size_t>(t) * taps.outChannels + first;
    std::int32_t const* c = rows.characters[static_cast<std::size_t>(i)] + at;
    std::int32_t const* m = rows.marks[static_cast<std::size_t>(i)] + at;
    for (int b = 0; b < Blocks; ++b) {
      __m256i const both =
          _mm256_add_epi32(_mm256_loadu_si256(reinterpret_cast<__m256i const*>(c + 8 * b)),
                           _mm256_loadu_si256(reinterpret_cast<__m256i const*>(m + 8 * b)));
      sum[b] = _mm256_add_epi32(sum[b], both);
    }
  }
  for (int b = 0; b < Blocks; ++b) {
    int const o = first + 8 * b;
    __m256 const a = _mm256_cvtepi32_ps(sum[b]);
    __m256 const addend = bias != nullptr ? _mm256_loadu_ps(bias + o) : _mm256_setzero_ps();
    _mm256_storeu_ps(
        out + o, _mm256_fmadd_ps(_mm256_mul_ps(scale, a), _mm256_loadu_ps(rowScales + o), addend));
  }
}

// Every position; outChannels a multiple of 8: six groups of eight at a
// time, then one.
VELNOR_AVX2 void convolveAvx2(Rows const& rows, Taps const& taps, float scale,
                              float const* rowScales, float const* bias, float* out) {
  __m256 const s8 = _mm256_set1_ps(scale);
  int const outC = static_cast<int>(taps.outChannels);
  for (std::ptrdiff_t p = 0; p < taps.positions; ++p) {
    float* const o = out + static_cast<std::size_t>(p) * taps.outChannels;
    int first = 0;
    for (; first + 48 <= outC; first += 48) {
      finishBlocksAvx2<6>(rows, taps, p, first, s8, rowScales, bias, o);
    }
    for (; first < outC; first += 8) {
      finishBlocksAvx2<1>(rows, taps, p, first, s8, rowScales, bias, o);
    }
  }
}
#endif

}  // namespace

std::shared_ptr<EmbeddingTaps const> EmbeddingTaps::build(Segmenter::Prepared const& p) {
  if (p.convs.empty()) return nullptr;
  Segmenter::Prepared::Conv const& conv = p.convs.front();
  Segmenter::Matrix const& m = conv.matrix;
  if (!m.usesIntegers(p.precision)) return nullptr;
  kernels::PackedMatrix const& pm = m.packed;
  int const inC = conv.inChannels;
  if (conv.kernel < 1 || conv.dilation < 1 || conv.outChannels < 1 || inC < 1 ||
      inC != p.embeddingWidth || pm.rows != conv.outChannels ||
      static_cast<long long>(conv.kernel) * inC != pm.cols || pm.stride < pm.cols ||
      p.characterRows < 1 || p.scriptRows < 1 || p.caseRows < 1 ||
      static_cast<long long>(p.scriptRows) * p.caseRows > kMostMarks) {
    return nullptr;
  }
  // Keeps every partial sum of 127 x 128 terms within int32, whatever the
  // order of the additions.
  constexpr long long kMostTerms = std::numeric_limits<std::int32_t>::max() / (127LL * 128LL);
  if (pm.cols > kMostTerms) return nullptr;
  // In doubles: the product of three int32 sizes may exceed 64 bits.
  double const tableBytes =
      (static_cast<double>(p.characterRows) + static_cast<double>(p.scriptRows) * p.caseRows) *
      conv.kernel * conv.outChannels * sizeof(std::int32_t);
  if (tableBytes > static_cast<double>(kMostTableBytes)) return nullptr;
  std::shared_ptr<EmbeddingTaps> taps(new EmbeddingTaps());
  taps->outChannels_ = conv.outChannels;
  taps->kernel_ = conv.kernel;
  taps->dilation_ = conv.dilation;
  taps->inChannels_ = inC;
  auto table = [](Table& t, std::vector<float> const& values, std::int32_t rows, std::int32_t width,
                  std::int32_t offset) {
    t.values = values;
    t.rows = rows;
    t.width = width;
    t.offset = offset;
    t.rowMaxima.resize(static_cast<std::size_t>(rows));
    for (std::int32_t r = 0; r < rows; ++r) {
      t.rowMaxima[static_cast<std::size_t>(r)] =
          rowMaximum(values.data() + static_cast<std::size_t>(r) * width, width);
    }
  };
  table(taps->characters_, p.characterEmbedding, p.characterRows, p.characterWidth, 0);
  table(taps->scripts_, p.scriptEmbedding, p.scriptRows, p.scriptWidth, p.characterWidth);
  table(taps->cases_, p.caseEmbedding, p.caseRows, p.caseWidth, p.characterWidth + p.scriptWidth);
  taps->matrix_ = pm;
  taps->bias_ = m.bias;
  return taps;
}

EmbeddingTaps::~EmbeddingTaps() {
  for (auto& slot : cache_) delete slot.load(std::memory_order_relaxed);
}

float EmbeddingTaps::scaleOf(NetworkInput const& input, std::size_t n) const {
  if (n == 0) return 1e-12f / 127.0f;
  float m = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    float v = characters_.rowMaxima[rowOf(input.characters[i], characters_.rows)];
    m = v > m ? v : m;
    v = scripts_.rowMaxima[rowOf(input.scripts[i], scripts_.rows)];
    m = v > m ? v : m;
    v = cases_.rowMaxima[rowOf(input.cases[i], cases_.rows)];
    m = v > m ? v : m;
  }
  return std::max(m, 1e-12f) / 127.0f;
}

// Each table's rows go through the convolution's own product: activation
// row r * kernel + t holds row r's levels where tap t reads that table and
// zeros elsewhere, so its int32 sums are C_t[r]. On 16-bit activations (the
// AVX2 path, whose exact routine gives the portable routine's sums, which
// tablesFor checks first) the active product computes them; on 8-bit ones
// the portable routine itself does, so that on the VNNI and AMX paths the
// tables are the portable path's whatever their products do.
template <typename Act>
void EmbeddingTaps::fill(Table const& t, float inverse, std::vector<std::int32_t>& out) const {
  int const stride = matrix_.stride;
  std::size_t const count = static_cast<std::size_t>(t.rows) * kernel_;
  std::vector<Act> activations(count * stride, Act{0});
  for (std::int32_t r = 0; r < t.rows; ++r) {
    float const* x = t.values.data() + static_cast<std::size_t>(r) * t.width;
    for (int tap = 0; tap < kernel_; ++tap) {
      Act* row = activations.data() + (static_cast<std::size_t>(r) * kernel_ + tap) * stride +
                 static_cast<std::size_t>(tap) * inChannels_ + t.offset;
      for (std::int32_t k = 0; k < t.width; ++k) row[k] = static_cast<Act>(kernels::quantisedLevel(x[k], inverse));
    }
  }
  out.resize(count * static_cast<std::size_t>(outChannels_));
  if constexpr (sizeof(Act) == 2) {
    kernels::matmul(matrix_, activations.data(), static_cast<int>(count), stride, out.data());
  } else {
    kernels::MatvecFn const portable = kernels::scalarMatvec();
    for (std::size_t i = 0; i < count; ++i) {
      portable(matrix_, activations.data() + i * stride, out.data() + i * outChannels_);
    }
  }
}

std::unique_ptr<TapTables> EmbeddingTaps::tablesOf(float scale) const {
  auto tables = std::make_unique<TapTables>();
  tables->scale = scale;
  float const inverse = 1.0f / scale;
  std::vector<std::int32_t> scripts, cases;
  if (kernels::activationKind() == 1) {
    fill<std::int16_t>(characters_, inverse, tables->characters);
    fill<std::int16_t>(scripts_, inverse, scripts);
    fill<std::int16_t>(cases_, inverse, cases);
  } else {
    fill<std::int8_t>(characters_, inverse, tables->characters);
    fill<std::int8_t>(scripts_, inverse, scripts);
    fill<std::int8_t>(cases_, inverse, cases);
  }
  std::size_t const step = static_cast<std::size_t>(kernel_) * outChannels_;
  tables->marks.resize(static_cast<std::size_t>(scripts_.rows) * cases_.rows * step);
  std::int32_t* to = tables->marks.data();
  for (std::int32_t sr = 0; sr < scripts_.rows; ++sr) {
    for (std::int32_t cr = 0; cr < cases_.rows; ++cr, to += step) {
      std::int32_t const* a = scripts.data() + static_cast<std::size_t>(sr) * step;
      std::int32_t const* b = cases.data() + static_cast<std::size_t>(cr) * step;
      for (std::size_t k = 0; k < step; ++k) to[k] = a[k] + b[k];
    }
  }
  return tables;
}

TapTables const* EmbeddingTaps::tablesFor(NetworkInput const& input, std::size_t n) const {
  if (n == 0 || !kernels::exactSums()) return nullptr;
  float const scale = scaleOf(input, n);
  auto const key = std::bit_cast<std::uint32_t>(scale);
  int count = cached_.load(std::memory_order_acquire);
  for (int i = 0; i < count; ++i) {
    TapTables const* t = cache_[i].load(std::memory_order_acquire);
    if (std::bit_cast<std::uint32_t>(t->scale) == key) return t;
  }
  if (count >= kCachedScales) return nullptr;
  std::lock_guard<std::mutex> lock(building_);
  // Another thread may have added tables meanwhile, this scale's among them.
  int const now = cached_.load(std::memory_order_relaxed);
  for (int i = count; i < now; ++i) {
    TapTables const* t = cache_[i].load(std::memory_order_relaxed);
    if (std::bit_cast<std::uint32_t>(t->scale) == key) return t;
  }
  if (now >= kCachedScales) return nullptr;
  TapTables const* built = tablesOf(scale).release();
  cache_[now].store(built, std::memory_order_release);
  cached_.store(now + 1, std::memory_order_release);
  return built;
}

int EmbeddingTaps::cachedScales() const {
  return cached_.load(std::memory_order_acquire);
}

void EmbeddingTaps::convolve(TapTables const& tables, NetworkInput const& input, std::size_t n,
                             float* out) const {
  int const outC = outChannels_;
  int const kernel = kernel_;
  std::ptrdiff_t const reach = static_cast<std::ptrdiff_t>(dilation_) * (kernel / 2);
  std::ptrdiff_t const positions = static_cast<std::ptrdiff_t>(n);
  std::size_t const rowStep = static_cast<std::size_t>(kernel) * outC;
  float const* bias = bias_.empty() ? nullptr : bias_.data();
  // Each position's two rows, found once (a position is read by every tap).
  Rows& rows = positionRows();
  rows.characters.resize(n);
  rows.marks.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    rows.characters[i] =
        tables.characters.data() + rowOf(input.characters[i], characters_.rows) * rowStep;
    std::size_t const mark =
        rowOf(input.scripts[i], scripts_.rows) * cases_.rows + rowOf(input.cases[i], cases_.rows);
    rows.marks[i] = tables.marks.data() + mark * rowStep;
  }
  Taps const taps{kernel, dilation_, reach, positions, static_cast<std::size_t>(outC)};
  // The processor's registers off the portable path, where the shape suits.
#if VELNOR_HAVE_X86
  if (kernels::activePath() != kernels::Path::Scalar && kernels::cpuHasAvx2() && outC % 8 == 0) {
    convolveAvx2(rows, taps, tables.scale, matrix_.scales.data(), bias, out);
    return;
  }
#endif
  std::vector<std::int32_t>& buffer = accumulators();
  buffer.resize(static_cast<std::size_t>(outC));
  std::int32_t* acc = buffer.data();
  for (std::ptrdiff_t p = 0; p < positions; ++p) {
    std::fill(acc, acc + outC, 0);
    for (int t = 0; t < kernel; ++t) {
      std::ptrdiff_t const i = p + t * taps.dilation - reach;
      if (i < 0 || i >= positions) continue;
      std::size_t const at = static_cast<std::size_t>(t) * taps.outChannels;
      std::int32_t const* c = rows.characters[static_cast<std::size_t>(i)] + at;
      std::int32_t const* m = rows.marks[static_cast<std::size_t>(i)] + at;
      for (int o = 0; o < outC; ++o) acc[o] += c[o] + m[o];
    }
    kernels::finish(matrix_, acc, tables.scale, bias, out + static_cast<std::size_t>(p) * outC);
  }
}

}  // namespace velnor::model
