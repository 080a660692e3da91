// The float table of Fast accuracy: its GELU, layer norm and attention
// approximate the baseline's closely enough that a parse's records do not change, keep their
// edge cases, and the public accuracy switch installs the table.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "velnor/parser.hpp"

namespace velnor::model {
namespace {

using floats::avx2FastTable;

class FastFloats : public ::testing::Test {
 protected:
  void SetUp() override {
    if (avx2FastTable() == nullptr) GTEST_SKIP() << "this processor has no AVX2/FMA";
  }
  FloatKernels const& fast() const { return *avx2FastTable(); }
};

float fastGelu(float x) {
  avx2FastTable()->gelu(&x, 1);
  return x;
}

TEST_F(FastFloats, GeluStaysWithinAMillionthOfTheExactGeluEverywhere) {
  // Every 1/1024 over [-12, 12] in one run, plus the points on both sides of
  // each piece's ends (k + 1/2) * 3/4 and of the clamp at 5.6, both signs.
  std::vector<float> x;
  for (int i = -12 * 1024; i <= 12 * 1024; ++i) x.push_back(static_cast<float>(i) / 1024.0f);
  for (int k = 0; k < 8; ++k) {
    float const end = (static_cast<float>(k) + 0.5f) * 0.75f;
    for (float e : {std::nextafter(end, 0.0f), end, std::nextafter(end, 10.0f)}) {
      x.push_back(e);
      x.push_back(-e);
    }
  }
  for (float e : {5.6f, std::nextafter(5.6f, 0.0f), std::nextafter(5.6f, 10.0f), 30.0f, 1e30f}) {
    x.push_back(e);
    x.push_back(-e);
  }
  std::vector<float> y = x;
  fast().gelu(y.data(), static_cast<int>(y.size()));
  float worst = 0.0f;
  for (std::size_t i = 0; i < x.size(); ++i) {
    float const want = floats::geluExact(x[i]);
    float const error = std::fabs(y[i] - want);
    // Large values: the same relative error as a float's rounding allows.
    worst = std::max(worst, std::fabs(x[i]) > 8.0f ? error / std::fabs(x[i]) : error);
    ASSERT_LE(error, 1e-6f * std::max(1.0f, std::fabs(x[i]))) << "x = " << x[i];
  }
  EXPECT_GT(worst, 0.0f);  // it is an approximation, not the lookup
}

TEST_F(FastFloats, GeluKeepsZeroInfinitiesAndNaN) {
  float const inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(fastGelu(0.0f), 0.0f);
  EXPECT_EQ(fastGelu(inf), inf);
  EXPECT_LE(std::fabs(fastGelu(-inf)), 1e-7f);
  EXPECT_TRUE(std::isnan(fastGelu(std::nanf(""))));
  EXPECT_TRUE(std::isnan(fastGelu(-std::nanf(""))));
  EXPECT_EQ(fastGelu(1e30f), 1e30f);
  EXPECT_LE(std::fabs(fastGelu(-1e30f)), 1e-7f);
}

// Runs of every length up to 40 (whole registers, two at a time, and the
// masked tail): each value as it comes alone, nothing past the run touched.
TEST_F(FastFloats, GeluRunsOfEveryLengthTouchOnlyTheirValues) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(0.0f, 3.0f);
  for (int n = 0; n <= 40; ++n) {
    std::vector<float> x(static_cast<std::size_t>(n) + 8, 123.0f);
    for (int i = 0; i < n; ++i) x[static_cast<std::size_t>(i)] = normal(rng);
    std::vector<float> y = x;
    fast().gelu(y.data(), n);
    for (std::size_t i = 0; i < x.size(); ++i) {
      float const want = static_cast<int>(i) < n ? fastGelu(x[i]) : 123.0f;
      ASSERT_EQ(y[i], want) << "n = " << n << ", i = " << i;
    }
  }
}

// Rows of several widths (whole registers, pairs, a masked tail, a width
// below one register), far from zero or not: within float rounding of the
// layer norm taken in double precision (a row far from zero keeps an ulp of
// its offset in its mean, but its variance does not cancel away); in place
// equals out of place; nothing past the rows is touched; constant rows give
// beta exactly; empty rows and widths do nothing.
TEST_F(FastFloats, LayerNormRowsStayWithinRoundingOfTheExactLayerNorm) {
  std::mt19937 rng(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  struct Case {
    int rows, n;
    float offset, spread;
  };
  for (Case c : {Case{1, 1, 0.0f, 1.0f}, Case{3, 7, 0.5f, 2.0f}, Case{5, 8, 0.0f, 1.0f},
                 Case{2, 9, -3.0f, 0.1f}, Case{40, 96, 0.0f, 4.0f}, Case{70, 128, 1.0f, 1.0f},
                 Case{4, 33, 1e4f, 1.0f}, Case{3, 128, -2e3f, 1e-2f}}) {
    std::size_t const width = static_cast<std::size_t>(c.n);
    std::size_t const cells = static_cast<std::size_t>(c.rows) * width;
    std::vector<float> x(cells), gamma(width), beta(width);
    for (auto& v : x) v = c.offset + c.spread * normal(rng);
    for (auto& v : gamma) v = 1.0f + 0.5f * normal(rng);
    for (auto& v : beta) v = normal(rng);
    std::vector<float> got(cells + 8, 77.0f);
    floats::layerNormRows(fast(), x.data(), c.rows, c.n, gamma.data(), beta.data(), got.data());
    std::vector<float> inPlace = x;
    floats::layerNormRows(fast(), inPlace.data(), c.rows, c.n, gamma.data(), beta.data(),
                          inPlace.data());
    float const tolerance = 2e-5f + 4.0f * std::fabs(c.offset) * 0x1p-24f / c.spread;
    for (std::size_t r = 0; r < static_cast<std::size_t>(c.rows); ++r) {
      double mean = 0, var = 0;
      for (std::size_t i = 0; i < width; ++i) mean += x[r * width + i];
      mean /= c.n;
      for (std::size_t i = 0; i < width; ++i) var += std::pow(x[r * width + i] - mean, 2);
      double const inv = 1.0 / std::sqrt(var / c.n + 1e-5);
      for (std::size_t i = 0; i < width; ++i) {
        std::size_t const at = r * width + i;
        double const want = (x[at] - mean) * inv * gamma[i] + beta[i];
        ASSERT_NEAR(got[at], want, tolerance * (1.0f + std::fabs(gamma[i])))
            << c.rows << " x " << c.n << " offset " << c.offset << " at " << at;
        ASSERT_EQ(inPlace[at], got[at]) << c.rows << " x " << c.n << " at " << at;
      }
    }
    for (std::size_t i = cells; i < got.size(); ++i) ASSERT_EQ(got[i], 77.0f);
  }
  std::vector<float> constant(3 * 20, 1234.5f), gamma(20, 3.0f), beta(20);
  for (int i = 0; i < 20; ++i) beta[static_cast<std::size_t>(i)] = static_cast<float>(i) - 7.5f;
  floats::layerNormRows(fast(), constant.data(), 3, 20, gamma.data(), beta.data(), constant.data());
  for (std::size_t i = 0; i < constant.size(); ++i) EXPECT_EQ(constant[i], beta[i % 20]);
  fast().layerNorm(constant.data(), 0, gamma.data(), beta.data(), constant.data());
  floats::layerNormRows(fast(), constant.data(), 0, 20, gamma.data(), beta.data(), constant.data());
}

// Attention: sixteen-channel heads take Fast's own core (fused products),
// within float rounding of the portable attention for blocks of eight query
// rows and the rows past them; other head widths, and the exact exponential,
// are the AVX2 table's results bit for bit.
TEST_F(FastFloats, AttentionStaysWithinRoundingOfThePortableAttention) {
  std::mt19937 rng(9);
  std::normal_distribution<float> normal(0.0f, 1.5f);
  struct Case {
    int tokens, headDim, heads;
    bool fastExp;
  };
  for (Case c :
       {Case{1, 16, 1, true}, Case{7, 16, 3, true}, Case{8, 16, 2, true}, Case{9, 16, 4, true},
        Case{23, 16, 4, true}, Case{9, 24, 2, true}, Case{9, 16, 2, false}}) {
    int const d = c.headDim * c.heads;
    std::size_t const cells = static_cast<std::size_t>(c.tokens) * static_cast<std::size_t>(d);
    std::vector<float> qkv(3 * cells);
    for (auto& v : qkv) v = normal(rng);
    std::vector<float> scores(static_cast<std::size_t>(c.tokens)), want(cells), got(cells),
        table(cells);
    float const scale = 1.0f / std::sqrt(static_cast<float>(c.headDim));
    floats::attendHeadsPortable(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d, c.tokens,
                                c.headDim, c.heads, scale, c.fastExp, scores.data(), want.data(),
                                d);
    fast().attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d, c.tokens, c.headDim,
                       c.heads, scale, c.fastExp, scores.data(), got.data(), d);
    for (std::size_t i = 0; i < cells; ++i) {
      ASSERT_NEAR(got[i], want[i], 1e-5f * (1.0f + std::fabs(want[i])))
          << c.tokens << " tokens, " << c.heads << " x " << c.headDim << " at " << i;
    }
    if (c.headDim != 16 || !c.fastExp) {
      floats::avx2Table()->attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d,
                                       c.tokens, c.headDim, c.heads, scale, c.fastExp,
                                       scores.data(), table.data(), d);
      EXPECT_EQ(got, table) << c.tokens << " tokens, " << c.heads << " x " << c.headDim;
    }
  }
}

// The public switch: Fast installs this table wherever the processor-specific
// kernels run, Exact the baseline one; the scalar path keeps the baseline.
TEST_F(FastFloats, TheAccuracySwitchInstallsTheTable) {
  kernels::Path const previous = kernels::activePath();
  Accuracy const before = velnor::accuracy();
  if (previous != kernels::Path::Scalar) {
    velnor::setAccuracy(Accuracy::Fast);
    EXPECT_EQ(&activeFloats(), avx2FastTable());
    EXPECT_TRUE(fastFloatsInUse());
  }
  velnor::setAccuracy(Accuracy::Exact);
  EXPECT_EQ(&activeFloats(), baselineFloats());
  kernels::forcePath(kernels::Path::Scalar);
  velnor::setAccuracy(Accuracy::Fast);
  EXPECT_EQ(&activeFloats(), baselineFloats());
  kernels::forcePath(previous);
  velnor::setAccuracy(before);
}

}  // namespace
}  // namespace velnor::model
