// The first character convolution as sums of per-row tap tables: the weights'
// part built with the network, one set of tables per activation scale, and
// the sums and finishing step per name.
#include "model/segmenter/embedding_taps.hpp"

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <limits>

namespace velnor::model {
namespace {

// The quantiser's level of one value at a given inverse scale, by the same
// single-precision steps as every quantise routine: scale, clamp to
// [-127, 127] (NaN ends at 127), round to nearest even by adding and removing
// 1.5 * 2^23.
std::int32_t level(float x, float inverse) {
  float r = x * inverse;
  r = r < 127.0f ? r : 127.0f;
  r = r > -127.0f ? r : -127.0f;
#if FLT_EVAL_METHOD == 0
  r = (r + 12582912.0f) - 12582912.0f;
#else
  r = std::nearbyint(r);
#endif
  return static_cast<std::int32_t>(r);
}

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
      p.characterRows < 1 || p.scriptRows < 1 || p.caseRows < 1) {
    return nullptr;
  }
  // Keeps every partial sum of 127 x 128 terms within int32, whatever the
  // order of the additions.
  constexpr long long kMostTerms = std::numeric_limits<std::int32_t>::max() / (127LL * 128LL);
  if (pm.cols > kMostTerms) return nullptr;
  std::shared_ptr<EmbeddingTaps> taps(new EmbeddingTaps());
  taps->outChannels_ = conv.outChannels;
  taps->kernel_ = conv.kernel;
  taps->dilation_ = conv.dilation;
  taps->inChannels_ = inC;
  int const outC = conv.outChannels;
  taps->weights_.resize(static_cast<std::size_t>(pm.cols) * outC);
  for (int o = 0; o < outC; ++o) {
    std::int8_t const* row = pm.data.data() + static_cast<std::size_t>(o) * pm.stride;
    for (int col = 0; col < pm.cols; ++col) {
      taps->weights_[static_cast<std::size_t>(col) * outC + o] = row[col];
    }
  }
  auto table = [](Table& t, std::vector<float> const& values, std::int32_t rows,
                  std::int32_t width, std::int32_t offset) {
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
  table(taps->cases_, p.caseEmbedding, p.caseRows, p.caseWidth,
        p.characterWidth + p.scriptWidth);
  taps->finishing_.rows = pm.rows;
  taps->finishing_.cols = pm.cols;
  taps->finishing_.scales = pm.scales;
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

std::unique_ptr<TapTables> EmbeddingTaps::tablesOf(float scale) const {
  auto tables = std::make_unique<TapTables>();
  tables->scale = scale;
  float const inverse = 1.0f / scale;
  int const outC = outChannels_;
  std::vector<std::int32_t> levels;
  auto fill = [&](Table const& t, std::vector<std::int32_t>& out) {
    out.assign(static_cast<std::size_t>(t.rows) * kernel_ * outC, 0);
    levels.resize(static_cast<std::size_t>(t.width));
    for (std::int32_t r = 0; r < t.rows; ++r) {
      float const* x = t.values.data() + static_cast<std::size_t>(r) * t.width;
      for (std::int32_t k = 0; k < t.width; ++k) levels[static_cast<std::size_t>(k)] = level(x[k], inverse);
      for (int tap = 0; tap < kernel_; ++tap) {
        std::int32_t* sums =
            out.data() + (static_cast<std::size_t>(r) * kernel_ + tap) * static_cast<std::size_t>(outC);
        std::size_t const first = static_cast<std::size_t>(tap) * inChannels_ + t.offset;
        for (std::int32_t k = 0; k < t.width; ++k) {
          std::int32_t const q = levels[static_cast<std::size_t>(k)];
          if (q == 0) continue;
          std::int32_t const* w = weights_.data() + (first + k) * outC;
          for (int o = 0; o < outC; ++o) sums[o] += w[o] * q;
        }
      }
    }
  };
  fill(characters_, tables->characters);
  fill(scripts_, tables->scripts);
  fill(cases_, tables->cases);
  return tables;
}

TapTables const* EmbeddingTaps::tablesFor(NetworkInput const& input,
                                                      std::size_t n) const {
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
  std::vector<std::int32_t>& buffer = accumulators();
  buffer.resize(static_cast<std::size_t>(outC));
  std::int32_t* acc = buffer.data();
  float const* bias = bias_.empty() ? nullptr : bias_.data();
  for (std::ptrdiff_t p = 0; p < positions; ++p) {
    std::fill(acc, acc + outC, 0);
    for (int t = 0; t < kernel; ++t) {
      std::ptrdiff_t const i = p + static_cast<std::ptrdiff_t>(t) * dilation_ - reach;
      if (i < 0 || i >= positions) continue;
      std::size_t const at = static_cast<std::size_t>(i);
      std::size_t const tap = static_cast<std::size_t>(t) * outC;
      std::int32_t const* c =
          tables.characters.data() + rowOf(input.characters[at], characters_.rows) * rowStep + tap;
      std::int32_t const* sc =
          tables.scripts.data() + rowOf(input.scripts[at], scripts_.rows) * rowStep + tap;
      std::int32_t const* k =
          tables.cases.data() + rowOf(input.cases[at], cases_.rows) * rowStep + tap;
      for (int o = 0; o < outC; ++o) acc[o] += c[o] + sc[o] + k[o];
    }
    kernels::finish(finishing_, acc, tables.scale, bias,
                    out + static_cast<std::size_t>(p) * outC);
  }
}

}  // namespace velnor::model
