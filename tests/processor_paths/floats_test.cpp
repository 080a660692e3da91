// The AVX2/FMA float tables against the baseline primitives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "model/floats/floats.hpp"
#include "model/kernels/avx2_products.hpp"

namespace velnor::model::floats {
namespace {

// GTEST_SKIP returns from the function it stands in, so this belongs at the top of a test body;
// the lines after it dereference the table pointer.
#define REQUIRE_AVX2() \
  if (avx2Table() == nullptr) GTEST_SKIP() << "this processor has no AVX2/FMA"

std::vector<float> normalValues(std::mt19937& rng, int n, float sigma) {
  std::normal_distribution<float> normal(0.0f, sigma);
  std::vector<float> v(static_cast<std::size_t>(n));
  for (auto& x : v) x = normal(rng);
  return v;
}

// Lengths around the vector widths, including 0 and the network's widths.
std::vector<int> const kLengths = {0, 1, 3, 7, 8, 9, 15, 16, 17, 31, 33, 96, 128, 385};

// Each length draws fresh inputs, and length 0 passes through every slot called here. The two
// tables' gelu slots are left to the lookup and tanh tests below.
TEST(Avx2Floats, BothTablesAgreeWithTheBaselineWithinRounding) {
  REQUIRE_AVX2();
  FloatKernels const& base = *baselineFloats();
  std::mt19937 rng(4);
  for (FloatKernels const* t : {avx2Table(), avx2FastGeluTable()}) {
    for (int n : kLengths) {
      auto a = normalValues(rng, n, 3.0f), b = normalValues(rng, n, 1.0f);
      auto gamma = normalValues(rng, n, 1.0f), beta = normalValues(rng, n, 1.0f);
      // Rounding error in a sum follows the size of its terms, not the result, which may cancel to
      // almost nothing. The dot bound therefore scales with the sum of |a[i] * b[i]|.
      float magnitude = 0.0f;
      for (int i = 0; i < n; ++i) magnitude += std::fabs(a[i] * b[i]);
      EXPECT_NEAR(t->dot(a.data(), b.data(), n), base.dot(a.data(), b.data(), n),
                  1e-6f * magnitude + 1e-30f)
          << n;

      // Element-wise slots are the same operations: equal results.
      auto y0 = b, y1 = b;
      // Both copies start from b because the slot updates its first argument. Equality is exact,
      // so a multiply-add fused on one side only could already fail here.
      base.addScaled(y0.data(), a.data(), 0.37f, n);
      t->addScaled(y1.data(), a.data(), 0.37f, n);
      EXPECT_EQ(y0, y1) << n;
      y0 = b, y1 = b;
      base.addInto(y0.data(), a.data(), n);
      t->addInto(y1.data(), a.data(), n);
      EXPECT_EQ(y0, y1) << n;

      // The bound is absolute near zero and relative for large outputs: a baseline value of 3
      // allows a difference of 4e-5.
      std::vector<float> o0(n), o1(n);
      base.layerNorm(a.data(), n, gamma.data(), beta.data(), o0.data());
      t->layerNorm(a.data(), n, gamma.data(), beta.data(), o1.data());
      for (int i = 0; i < n; ++i) EXPECT_NEAR(o0[i], o1[i], 1e-5f * (1 + std::fabs(o0[i]))) << n;
      // In place, as the convolutions call it.
      y1 = a;
      // Input and output are the same buffer here, so the routine must finish reading the values
      // its mean and variance need before it overwrites them.
      t->layerNorm(y1.data(), n, gamma.data(), beta.data(), y1.data());
      EXPECT_EQ(y1, o1);

      y0 = a, y1 = a;
      base.softmaxFast(y0.data(), n);
      t->softmaxFast(y1.data(), n);
      for (int i = 0; i < n; ++i) EXPECT_NEAR(y0[i], y1[i], 1e-6f) << n;
    }
  }
}

// 0.1f has no exact binary form, so a mean over 37 copies may round away from it. Dividing that
// residue by a tiny deviation would show as an offset from beta, doubled by gamma.
TEST(Avx2Floats, LayerNormOfAConstantRowGivesBetaExactly) {
  REQUIRE_AVX2();
  for (int n : {1, 8, 37}) {
    std::vector<float> x(n, 0.1f), gamma(n, 2.0f), beta(n), out(n);
    for (int i = 0; i < n; ++i) beta[i] = static_cast<float>(i) - 3.5f;
    avx2Table()->layerNorm(x.data(), n, gamma.data(), beta.data(), out.data());
    EXPECT_EQ(out, beta) << n;
  }
}

TEST(Avx2Floats, LookupGeluMatchesTheBaselineIncludingItsEdges) {
  REQUIRE_AVX2();
  float const nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> x = {-100.0f, -8.5f,      -8.0f, -7.999f, -1.0f, 0.0f,  0.5f,  3.0f,
                          7.999f,  7.9999995f, 8.0f,  100.0f,  nan,   -0.0f, 2.25f, -3.3f};
  std::mt19937 rng(9);
  // With the 16 listed values this makes 317, or 39 vectors of eight and a tail of five.
  for (float v : normalValues(rng, 301, 4.0f)) x.push_back(v);
  auto y = x;
  avx2Table()->gelu(y.data(), static_cast<int>(y.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    float want = geluFast(x[i]);
    // A NaN never compares as near to anything, so it needs its own check.
    if (std::isnan(want)) {
      EXPECT_TRUE(std::isnan(y[i]));
    } else {
      EXPECT_NEAR(y[i], want, 1e-6f * (1 + std::fabs(want))) << x[i];
    }
  }
  // The ends are exact: 0 at -8 and below, the input itself from 8 upwards.
  EXPECT_EQ(y[1], 0.0f);
  EXPECT_EQ(y[2], 0.0f);
  EXPECT_EQ(y[10], 8.0f);
  EXPECT_EQ(y[11], 100.0f);
}

TEST(Avx2Floats, TanhGeluStaysCloseToTheExactGelu) {
  REQUIRE_AVX2();
  std::vector<float> x;
  for (float v = -12.0f; v <= 12.0f; v += 0.01f) x.push_back(v);
  x.push_back(1e30f);
  x.push_back(-1e30f);
  auto y = x;
  avx2FastGeluTable()->gelu(y.data(), static_cast<int>(y.size()));
  for (std::size_t i = 0; i < x.size(); ++i) {
    ASSERT_TRUE(std::isfinite(y[i])) << x[i];
    // The bound is a flat 5e-4 up to |x| = 1e6. At 1e30 it is 5e20, less than the spacing of
    // floats there, so the result must equal the reference.
    EXPECT_NEAR(y[i], geluExact(x[i]), 5e-4f * std::max(1.0f, std::fabs(x[i]) * 1e-6f)) << x[i];
  }
}

TEST(Avx2Floats, AttentionAgreesWithTheBaseline) {
  REQUIRE_AVX2();
  FloatKernels const& base = *baselineFloats();
  std::mt19937 rng(13);
  for (int headDim : {1, 7, 24, 32}) {
    for (int tokens : {1, 2, 9, 40}) {
      int heads = 3, d = heads * headDim;
      auto qkv = normalValues(rng, tokens * 3 * d, 1.0f);
      for (bool fast : {false, true}) {
        std::vector<float> s(tokens), o0(static_cast<std::size_t>(tokens) * d, -1.0f), o1 = o0;
        // Query, key and value lie side by side in each token's 3 * d floats: with headDim 7, d is
        // 21 and the next token starts 63 floats on. The output is packed at d floats per token.
        base.attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d, tokens, headDim,
                         heads, 0.3f, fast, s.data(), o0.data(), d);
        avx2Table()->attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d, tokens,
                                 headDim, heads, 0.3f, fast, s.data(), o1.data(), d);
        for (std::size_t i = 0; i < o0.size(); ++i) {
          ASSERT_NEAR(o0[i], o1[i], 2e-6f) << headDim << " " << tokens << " " << fast;
        }
      }
    }
  }
}

}  // namespace
}  // namespace velnor::model::floats
