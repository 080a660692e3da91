/*
 * Checks the float routines behind the network against plain formulas, mostly computed in double
 * precision: GELU, the fast exponential, softmax, layer normalisation, vector arithmetic and
 * attention. Results that must be exact, such as the table ends, use EXPECT_EQ, and approximations
 * get a tolerance. Several routines write over their input, so those tests keep a copy or compute
 * the expected values before the call. The last test looks at the table of function pointers that
 * selects the routines, after forcing the scalar kernel path.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model {
namespace {

using namespace floats;

TEST(Gelu, TableEndsAndLimits) {
  EXPECT_EQ(geluFast(-8.0f), 0.0f);
  EXPECT_EQ(geluFast(-8.5f), 0.0f);
  EXPECT_EQ(geluFast(-1e30f), 0.0f);
  EXPECT_EQ(geluFast(8.0f), 8.0f);
  EXPECT_EQ(geluFast(100.0f), 100.0f);
  // An input x has table position (x + 8) * 256, so entry 2048 is x = 0 and entry 4096 is x = 8.
  EXPECT_EQ(geluTableEntry(2048), 0.0f);
  EXPECT_EQ(geluFast(0.0f), 0.0f);
  // Entry 4097 lies one step beyond 8.
  EXPECT_NEAR(geluTableEntry(4097), 8.0f + 1.0f / 256.0f, 1e-6f);
  EXPECT_TRUE(std::isnan(geluFast(std::nanf(""))));
}

TEST(Gelu, InterpolatesBetweenNeighbouringEntries) {
  // The position is about 15.999 * 256 = 4095.74, which lies in the last interval below 8: entry
  // 4095 plus about 0.74 of the step to entry 4096.
  float x = 7.999f;
  float t = (x + 8.0f) * 256.0f;
  int i = static_cast<int>(t);
  ASSERT_EQ(i, 4095);
  float f = t - static_cast<float>(i);
  float want = geluTableEntry(4095) + (geluTableEntry(4096) - geluTableEntry(4095)) * f;
  EXPECT_EQ(geluFast(x), want);
  // Just below 8, x + 8 rounds to 16 and the lookup uses the last two entries.
  float below = std::nextafter(8.0f, 0.0f);
  EXPECT_NEAR(geluFast(below), below, 1e-5f);
  float worst = 0.0f;
  // The sweep starts and ends outside [-8, 8], so it covers the clamped ends as well as the table.
  // With a step of 1/256, linear interpolation of GELU is off by at most about 1.5e-6, which
  // leaves the bound room for float rounding.
  for (float v = -9.0f; v < 9.0f; v += 0.0037f) {
    worst = std::max(worst, std::fabs(geluFast(v) - geluExact(v)));
  }
  EXPECT_LT(worst, 1e-5f);
  std::vector<float> run = {-9.0f, -1.0f, 0.3f, 2.5f, 9.0f};
  // The run overwrites its input, so the single-value calls need the saved copy.
  std::vector<float> copy = run;
  geluBaselineRun(run.data(), static_cast<int>(run.size()));
  for (std::size_t k = 0; k < run.size(); ++k) EXPECT_EQ(run[k], geluFast(copy[k]));
}

TEST(Gelu, ExactFormMatchesTheErrorFunction) {
  for (double x : {-3.0, -0.5, 0.0, 0.7, 4.0}) {
    double want = 0.5 * x * (1.0 + std::erf(x / std::sqrt(2.0)));
    EXPECT_NEAR(geluExact(static_cast<float>(x)), want, 1e-6);
  }
}

TEST(FastExp, AccurateOverTheRangeAndClampedBelow) {
  double worst = 0;
  for (float d = -87.0f; d <= 0.0f; d += 0.013f) {
    double want = std::exp(static_cast<double>(d));
    // The error is relative because results shrink to about 1.6e-38, where any absolute bound
    // would pass.
    worst = std::max(worst, std::fabs(fastExp(d) - want) / want);
  }
  EXPECT_LT(worst, 2e-6);
  EXPECT_EQ(fastExp(0.0f), 1.0f);
  // Inputs below -87 are treated as -87. The result, about 1.6e-38, is still a normal float and
  // never becomes zero.
  EXPECT_EQ(fastExp(-100.0f), fastExp(-87.0f));
  EXPECT_GT(fastExp(-1000.0f), 0.0f);
}

TEST(Softmax, FastSoftmaxCases) {
  std::vector<float> one = {3.0f};
  softmaxFastBaseline(one.data(), 1);
  EXPECT_FLOAT_EQ(one[0], 1.0f);
  std::vector<float> two = {2.0f, 2.0f};
  softmaxFastBaseline(two.data(), 2);
  EXPECT_FLOAT_EQ(two[0], 0.5f);
  EXPECT_FLOAT_EQ(two[1], 0.5f);
  std::vector<float> far = {0.0f, -100.0f};
  softmaxFastBaseline(far.data(), 2);
  EXPECT_GT(far[1], 0.0f);
  // The distance of -100 from the largest score is clamped to -87, so the weight is exp(-87) and
  // not exp(-100).
  EXPECT_NEAR(far[1], std::exp(-87.0), 1e-40);
  EXPECT_FLOAT_EQ(far[0], 1.0f);
}

TEST(LayerNorm, ConstantRowsGiveBetaExactly) {
  std::vector<float> gamma(7, 1.7f), beta = {0.1f, -0.2f, 0.3f, 0.0f, 5.0f, -1.0f, 2.0f};
  // Each x minus the mean must be exactly zero, leaving beta alone. A mean that is one float step
  // off would show: near 1e6 that step is 0.0625, and dividing it by its own deviation gives about
  // 1.
  for (float c : {0.1f, -3.3f, 1e6f, 0.0f}) {
    for (int n : {1, 3, 7}) {
      std::vector<float> x(n, c), out(n, 99.0f);
      layerNormBaseline(x.data(), n, gamma.data(), beta.data(), out.data());
      for (int i = 0; i < n; ++i) EXPECT_EQ(out[i], beta[i]) << c << " n=" << n;
    }
  }
}

TEST(LayerNorm, MatchesPopulationVarianceInPlace) {
  std::vector<float> x = {1.0f, 2.0f, 4.0f, -3.0f, 0.5f};
  std::vector<float> gamma = {1.0f, 0.5f, 2.0f, -1.0f, 1.0f}, beta = {0, 1, 0, 0, -1};
  double mean = 0, var = 0;
  for (float v : x) mean += v;
  mean /= 5;
  for (float v : x) var += (v - mean) * (v - mean);
  // The divisor is n = 5, not n - 1: the variance here is 5.24, where the sample variance would be
  // 6.55.
  var /= 5;
  std::vector<float> want(5);
  for (int i = 0; i < 5; ++i)
    want[i] = static_cast<float>((x[i] - mean) / std::sqrt(var + 1e-5) * gamma[i] + beta[i]);
  // Input and output are the same buffer, so the statistics must be complete before the first
  // element is written.
  layerNormBaseline(x.data(), 5, gamma.data(), beta.data(), x.data());
  for (int i = 0; i < 5; ++i) EXPECT_NEAR(x[i], want[i], 1e-5f);
  float untouched = 4.0f;
  layerNormBaseline(&untouched, 0, gamma.data(), beta.data(), &untouched);
  EXPECT_EQ(untouched, 4.0f);
}

TEST(VectorPrimitives, DotAndAdditions) {
  std::mt19937 rng(1);
  std::uniform_real_distribution<float> dist(-1, 1);
  for (int n : {0, 1, 3, 4, 15, 16, 17, 37, 130}) {
    // One element beyond n holds a random value, so a routine that reads too far gets a different
    // sum.
    std::vector<float> a(n + 1), b(n + 1);
    for (int i = 0; i <= n; ++i) a[i] = dist(rng), b[i] = dist(rng);
    double want = 0;
    for (int i = 0; i < n; ++i) want += double{a[i]} * b[i];
    EXPECT_NEAR(dotF32Baseline(a.data(), b.data(), n), want, 1e-5) << n;
  }
  // A negative length must return before either pointer is read.
  EXPECT_EQ(dotF32Baseline(nullptr, nullptr, -3), 0.0f);
  std::vector<float> y = {1, 2, 3}, x = {0.5f, -1, 2};
  addScaledBaseline(y.data(), x.data(), 2.0f, 3);
  EXPECT_EQ(y, (std::vector<float>{2, 0, 7}));
  addIntoBaseline(y.data(), x.data(), 3);
  EXPECT_EQ(y, (std::vector<float>{2.5f, -1, 9}));
}

TEST(Attention, MatchesAPlainMultiHeadReference) {
  // Each token's row has 18 floats: queries at 0 to 5, keys at 6 to 11 and values at 12 to 17,
  // with head 0's three channels before head 1's in each group.
  int tokens = 5, heads = 2, headDim = 3, d = heads * headDim, rowStride = 3 * d;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> dist(-2, 2);
  std::vector<float> qkv(tokens * rowStride);
  for (auto& v : qkv) v = dist(rng);
  float scale = 1.0f / std::sqrt(static_cast<float>(headDim));
  for (bool fast : {false, true}) {
    std::vector<float> scores(tokens), out(tokens * d, 99.0f);
    attendHeadsBaseline(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, rowStride, tokens, headDim,
                        heads, scale, fast, scores.data(), out.data(), d);
    for (int h = 0; h < heads; ++h) {
      for (int i = 0; i < tokens; ++i) {
        std::vector<double> w(tokens);
        double m = -1e300, sum = 0;
        for (int j = 0; j < tokens; ++j) {
          double s = 0;
          for (int c = 0; c < headDim; ++c) {
            s += double{qkv[i * rowStride + h * headDim + c]} *
                 qkv[j * rowStride + d + h * headDim + c];
          }
          w[j] = s * scale;
          m = std::max(m, w[j]);
        }
        // Subtracting the maximum makes the largest term exp(0) = 1, so the exponentials can't
        // overflow. The same statement stores each weight and adds it to the sum.
        for (auto& v : w) sum += (v = std::exp(v - m));
        for (int c = 0; c < headDim; ++c) {
          double want = 0;
          for (int j = 0; j < tokens; ++j) {
            want += w[j] / sum * qkv[j * rowStride + 2 * d + h * headDim + c];
          }
          EXPECT_NEAR(out[i * d + h * headDim + c], want, 1e-5) << fast;
        }
      }
    }
  }
}

TEST(FloatModes, EveryModeEndsOnTheBaselineTable) {
  kernels::forcePath(kernels::Path::Scalar);  // variant tables need a processor-specific path
  for (FloatMode mode : {FloatMode::Avx2, FloatMode::Avx2TanhGelu, FloatMode::Baseline}) {
    EXPECT_FALSE(useFastFloats(mode));
    // On the scalar path a request for a faster mode is turned down with false and leaves the
    // baseline table active.
    EXPECT_FALSE(applyFloatMode(mode));
    EXPECT_FALSE(fastFloatsInUse());
    EXPECT_EQ(&activeFloats(), baselineFloats());
  }
  ensureFloatDefault();
  EXPECT_EQ(&activeFloats(), baselineFloats());
  FloatKernels const& t = *baselineFloats();
  EXPECT_EQ(t.dot, &dotF32Baseline);
  EXPECT_EQ(t.attendHeads, &attendHeadsBaseline);
  useExactHeads(true);
  EXPECT_TRUE(exactHeadsInUse());
  useExactHeads(false);
  EXPECT_FALSE(exactHeadsInUse());
}

}  // namespace
}  // namespace velnor::model
