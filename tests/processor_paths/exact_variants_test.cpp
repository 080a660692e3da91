// The processor-specific float primitives, quantisation and finish promise
// the portable code's results bit for bit. Compared here on random rows of
// every length up to a few blocks, with zeros of both signs, infinities, NaN,
// subnormals, ties for the maximum and values on the GELU table's edges.
// A NaN counts as equal to any NaN: which operand's NaN an addition passes on
// is the compiler's choice (it may swap the operands), not the arithmetic's.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/conversions.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model {
namespace {

using floats::ExactVariants;

// Bit patterns are stricter than ==, which takes 0.0f and -0.0f as equal, and they let two NaNs
// match, which == never does. Every NaN becomes the one pattern 0x7fc00000.
std::uint32_t bitsOf(float f) {
  return std::isnan(f) ? 0x7fc00000u : std::bit_cast<std::uint32_t>(f);
}

std::vector<std::uint32_t> bits(std::vector<float> const& v) {
  std::vector<std::uint32_t> out;
  for (float f : v) out.push_back(bitsOf(f));
  return out;
}

// Random values, some rows with special values mixed in.
class Values {
 public:
  // Each row advances the same generator, so adding or moving a call to row changes all rows drawn
  // after it. The standard leaves the normal distribution's algorithm to the library, so values
  // may differ between platforms; the tests therefore compare two results on the same row and hold
  // no fixed outputs for them.
  explicit Values(unsigned seed) : rng_(seed) {}
  std::vector<float> row(int n, bool special) {
    std::normal_distribution<float> normal(0.0f, 3.0f);
    std::uniform_int_distribution<int> pick(0, 15);
    std::vector<float> v(static_cast<std::size_t>(std::max(n, 0)));
    // 1e-40f is subnormal, and 1e30f is finite while its square is beyond the float maximum of
    // about 3.4e38, so sums of products can overflow from finite input.
    float const specials[] = {0.0f,
                              -0.0f,
                              std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity(),
                              std::numeric_limits<float>::quiet_NaN(),
                              1e-40f,
                              -8.0f,
                              8.0f,
                              7.999f,
                              -7.9999f,
                              1e30f,
                              -1e30f};
    for (float& x : v) {
      x = normal(rng_);
      // About one value in sixteen is replaced. The second pick runs from 0 to 15 and wraps at 12,
      // so the first four entries, the zeros and infinities, come up twice as often as the others.
      // Without special no pick is drawn at all.
      if (special && pick(rng_) == 0) x = specials[pick(rng_) % 12];
    }
    return v;
  }

 private:
  std::mt19937 rng_;
};

// The result may be null, so each test checks it and skips before calling through the table.
ExactVariants const* variants() {
  return floats::avx2ExactVariants();
}

TEST(ExactVariants, ElementWiseAndRowPrimitivesMatchThePortableCode) {
  ExactVariants const* v = variants();
  if (v == nullptr) GTEST_SKIP() << "no AVX2/FMA here";
  Values values(7);
  // Lengths from 0 to 70 take in the empty row, rows shorter than the eight floats of an AVX2
  // register, and every remainder after whole registers, as 70 = 8 x 8 + 6.
  for (int n = 0; n <= 70; ++n) {
    for (bool special : {false, true}) {
      auto a = values.row(n, special), b = values.row(n, special);
      EXPECT_EQ(bitsOf(v->dot(a.data(), b.data(), n)),
                bitsOf(floats::dotF32Portable(a.data(), b.data(), n)))
          << n;

      // addScaled updates its first argument in place, so each side needs its own copy of b. As
      // 0.37 has no exact binary form the products round, and a fused multiply-add on one side
      // only could show in the last bit.
      auto y1 = b, y2 = b;
      v->addScaled(y1.data(), a.data(), 0.37f, n);
      floats::addScaledPortable(y2.data(), a.data(), 0.37f, n);
      EXPECT_EQ(bits(y1), bits(y2)) << n;

      // Two GELU kernels work in place on their own copies, and both are held to the one portable
      // result in g2.
      auto g1 = a, g2 = a, g3 = a;
      v->gelu(g1.data(), n);
      floats::geluPortableRun(g2.data(), n);
      v->geluByGathers(g3.data(), n);
      EXPECT_EQ(bits(g1), bits(g2)) << n;
      EXPECT_EQ(bits(g3), bits(g2)) << n << " by gathers";

      auto s1 = a, s2 = a;
      v->softmaxFast(s1.data(), n);
      floats::softmaxFastPortable(s2.data(), n);
      EXPECT_EQ(bits(s1), bits(s2)) << n;

      // Gamma and beta stay free of special values, so any NaN or infinity in the input comes from
      // a.
      auto gamma = values.row(n, false), beta = values.row(n, false);
      std::vector<float> l1(a.size()), l2(a.size());
      v->layerNorm(a.data(), n, gamma.data(), beta.data(), l1.data());
      floats::layerNormPortable(a.data(), n, gamma.data(), beta.data(), l2.data());
      EXPECT_EQ(bits(l1), bits(l2)) << n;
    }
  }
}

// The GELU kernels take their values in long steps; rows of several steps
// and a ragged end.
TEST(ExactVariants, LongGeluRowsMatchThePortableCode) {
  ExactVariants const* v = variants();
  if (v == nullptr) GTEST_SKIP() << "no AVX2/FMA here";
  Values values(17);
  // 128 and 2880 divide evenly by eight, 129 leaves a single value over and 300 leaves four.
  for (int n : {128, 129, 300, 2880}) {
    auto a = values.row(n, true);
    auto want = a, got = a, gathered = a;
    floats::geluPortableRun(want.data(), n);
    v->gelu(got.data(), n);
    v->geluByGathers(gathered.data(), n);
    EXPECT_EQ(bits(got), bits(want)) << n;
    EXPECT_EQ(bits(gathered), bits(want)) << n << " by gathers";
  }
}

TEST(ExactVariants, SeveralLayerNormRowsMatchOneAtATime) {
  ExactVariants const* v = variants();
  if (v == nullptr) GTEST_SKIP() << "no AVX2/FMA here";
  Values values(11);
  for (int n : {1, 5, 8, 13, 16, 64, 67}) {
    // The counts fall on and around multiples of eight, so a kernel that takes rows in groups must
    // also get the leftover rows right.
    for (int rows : {1, 2, 7, 8, 9, 17, 24, 31, 60}) {
      std::vector<float> x;
      for (int r = 0; r < rows; ++r) {
        auto row = values.row(n, r % 3 == 1);
        // Every value equals the mean, so the variance is zero, the extreme case for dividing by
        // the spread. With eight rows, rows 2 and 7 are constant and rows 1 and 4 may hold special
        // values, all in one call beside ordinary rows that they must not disturb.
        if (r % 5 == 2) row.assign(row.size(), 2.5f);  // a constant row
        x.insert(x.end(), row.begin(), row.end());
      }
      auto gamma = values.row(n, false), beta = values.row(n, false);
      std::vector<float> want(x.size());
      for (int r = 0; r < rows; ++r) {
        std::size_t at = static_cast<std::size_t>(r) * n;
        floats::layerNormPortable(x.data() + at, n, gamma.data(), beta.data(), want.data() + at);
      }
      std::vector<float> got(x.size());
      v->layerNormRows(x.data(), rows, n, gamma.data(), beta.data(), got.data());
      EXPECT_EQ(bits(got), bits(want)) << n << " x " << rows;
      // Input and output are the same memory here, so the kernel must not overwrite a value it has
      // still to read.
      auto inPlace = x;
      v->layerNormRows(inPlace.data(), rows, n, gamma.data(), beta.data(), inPlace.data());
      EXPECT_EQ(bits(inPlace), bits(want)) << n << " x " << rows << " in place";
    }
  }
}

// The exact exponential is one fixed algorithm; on glibc it must also equal
// expf, which the network's softmaxes took before and whose results the
// digests hold. Every 97th float, and every float near the cut-offs.
#if defined(__GLIBC__)
TEST(ExactExponential, EqualsTheCLibraryExponential) {
  std::uint64_t mismatches = 0;
  auto check = [&](std::uint32_t b) {
    float const x = std::bit_cast<float>(b);
    if (bitsOf(floats::expExact(x)) != bitsOf(std::exp(x))) {
      // Only the first four mismatches are printed, since the sweep checks about 44 million
      // patterns; the count still covers them all.
      if (++mismatches < 5) ADD_FAILURE() << std::hexfloat << x;
    }
  };
  // The counter has 64 bits because a 32-bit one could never exceed 0xffffffff and the loop would
  // not end.
  for (std::uint64_t b = 0; b <= 0xffffffffu; b += 97) check(static_cast<std::uint32_t>(b));
  // Near -103.97 results round to zero, near 88.72 they overflow, and below about -87.34 they are
  // subnormal.
  for (float edge : {-0x1.9fe368p6f, 0x1.62e42ep6f, -87.33655f, 0.0f, -0.0f}) {
    std::uint32_t const at = std::bit_cast<std::uint32_t>(edge);
    // Takes 2048 patterns below the edge and 2048 from it upwards. The subtraction may wrap: for
    // 0.0f it starts at 0xfffff800, a NaN, and passes through zero to the smallest positive
    // subnormals. bitsOf makes the NaNs compare equal.
    for (std::uint32_t d = 0; d < 4096; ++d) check(at - 2048 + d);
  }
  EXPECT_EQ(mismatches, 0u);
}
#endif

TEST(ExactVariants, SoftmaxRowsMatchThePortableCode) {
  ExactVariants const* v = variants();
  if (v == nullptr) GTEST_SKIP() << "no AVX2/FMA here";
  Values values(13);
  std::mt19937 rng(5);
  // The rows have a standard deviation of 3, so a factor of up to 60 stretches it to as much as
  // 180, well past the -104 or so where a float exponential becomes zero.
  std::uniform_real_distribution<float> spread(0.0f, 60.0f);
  for (int n : {1, 2, 5, 15, 16, 17, 31, 33, 48}) {
    for (int rows : {1, 3, 8, 9, 20}) {
      std::vector<float> x;
      for (int r = 0; r < rows; ++r) {
        auto row = values.row(n, r % 2 == 1);
        // Wide rows reach the subnormal results and the cut-off to zero.
        float const scale = r % 3 == 0 ? spread(rng) : 1.0f;
        for (float& f : row) f *= scale;
        // All values tie for the maximum, and that maximum is itself a negative zero.
        if (r % 4 == 2) row.assign(row.size(), -0.0f);
        x.insert(x.end(), row.begin(), row.end());
      }
      auto want = x, got = x;
      floats::softmaxExactRowsPortable(want.data(), rows, n);
      v->softmaxExactRows(got.data(), rows, n);
      EXPECT_EQ(bits(got), bits(want)) << n << " x " << rows;
      auto wantFast = x, gotFast = x;
      // The portable fast softmax takes one row at a time, so this also proves that a row's result
      // does not depend on the rows handled with it.
      for (int r = 0; r < rows; ++r) floats::softmaxFastPortable(wantFast.data() + r * n, n);
      v->softmaxFastRows(gotFast.data(), rows, n);
      EXPECT_EQ(bits(gotFast), bits(wantFast)) << n << " x " << rows << " fast";
    }
  }
}

TEST(ExactVariants, AttentionMatchesThePortableCode) {
  ExactVariants const* v = variants();
  if (v == nullptr) GTEST_SKIP() << "no AVX2/FMA here";
  Values values(13);
  for (int headDim : {0, 1, 3, 4, 5, 8, 16, 17, 20, 32, 33}) {
    for (int tokens : {1, 2, 5, 8, 9, 23, 40}) {
      for (bool fast : {true, false}) {
        int const heads = 3;
        int const d = heads * headDim;
        // Each token's row holds queries, keys and values, d floats each, and one spare float.
        // With headDim 4, d is 12, the keys start at 12, the values at 24, and the next row at 37,
        // so a kernel that assumes packed rows reads the wrong floats.
        int const rowStride = 3 * d + 1;
        auto qkv = values.row(tokens * rowStride, tokens == 9);
        // Shrinking queries and keys alike makes their dot products 0.09 times as large, so the
        // softmax shares spread over more tokens. NaN and infinities pass unchanged.
        for (float& x : qkv) x = std::isfinite(x) ? x * 0.3f : x;
        // A headDim of 0 is among the cases, and the lower limit of 1 keeps it from dividing by
        // zero.
        float const scale = 1.0f / std::sqrt(static_cast<float>(std::max(headDim, 1)));
        int const outStride = d + 2;
        // Both outputs start at -1, and each row has two floats beyond its d results. Whole
        // buffers are compared, so a variant that writes into that gap where the portable code
        // does not is caught.
        std::vector<float> want(static_cast<std::size_t>(tokens) * outStride, -1.0f);
        std::vector<float> got = want;
        // Working space of one score per token, passed to both calls in turn and not compared. The
        // second call finds the first one's leftovers in it, so it must not rely on the contents.
        std::vector<float> scores(static_cast<std::size_t>(tokens));
        floats::attendHeadsPortable(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, rowStride,
                                    tokens, headDim, heads, scale, fast, scores.data(), want.data(),
                                    outStride);
        v->attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, rowStride, tokens, headDim,
                       heads, scale, fast, scores.data(), got.data(), outStride);
        EXPECT_EQ(bits(got), bits(want)) << headDim << " " << tokens << " " << fast;
      }
    }
  }
}

// Many rows at once give each row what quantising it alone gives, special
// values (NaN, infinities, zeros) included, with the padding zeroed; into
// bytes and into 16-bit values.
template <typename Out>
void expectRowsMatchRowByRow() {
  Values values(19);
  for (int cols : {1, 15, 16, 17, 48, 64, 112, 129}) {
    for (int rows : {1, 5, 16, 17, 40}) {
      std::vector<float> x;
      for (int r = 0; r < rows; ++r) {
        auto row = values.row(cols, r % 3 == 1);
        // An all-zero row has no largest magnitude to derive a scale from, and it shares the call
        // with rows that have one.
        if (r % 4 == 2) std::fill(row.begin(), row.end(), 0.0f);
        x.insert(x.end(), row.begin(), row.end());
      }
      // Rounds cols up to a multiple of 16 and adds 16 more, which leaves 16 to 31 cells of
      // padding: 16 columns give 32, and 17 give 48.
      int const ldo = (cols + 15) / 16 * 16 + 16;
      // Filled with 5 rather than 0, so padding that is left unwritten shows up in the comparison.
      std::vector<Out> got(static_cast<std::size_t>(rows) * ldo, 5), want(got.size(), 5);
      std::vector<float> gotScales(static_cast<std::size_t>(rows)), wantScales(gotScales.size());
      // The branch is chosen at compile time because the two functions take different element
      // types; an ordinary if would have to compile both calls for each type.
      if constexpr (sizeof(Out) == 1) {
        kernels::quantiseRows(x.data(), rows, cols, cols, got.data(), ldo, gotScales.data());
      } else {
        kernels::quantiseRows16(x.data(), rows, cols, cols, got.data(), ldo, gotScales.data());
      }
      for (int r = 0; r < rows; ++r) {
        if constexpr (sizeof(Out) == 1) {
          wantScales[r] =
              kernels::quantisePortable(x.data() + r * cols, cols, want.data() + r * ldo, ldo);
        } else {
          wantScales[r] =
              kernels::quantise16Portable(x.data() + r * cols, cols, want.data() + r * ldo, ldo);
        }
      }
      EXPECT_EQ(bits(gotScales), bits(wantScales)) << rows << "x" << cols;
      EXPECT_EQ(got, want) << rows << "x" << cols << " " << sizeof(Out) << "-byte values";
    }
  }
}

TEST(ExactConversions, QuantisingRowsTogetherMatchesRowByRow) {
  expectRowsMatchRowByRow<std::int8_t>();
  expectRowsMatchRowByRow<std::int16_t>();
}

// Halfway levels round to even, as the portable code rounds them: a row
// whose largest magnitude is 127 keeps its values as levels, so every
// x.5 lands on a tie (and the rows path and the one-scale path agree).
TEST(ExactConversions, HalfwayLevelsRoundToEvenLikeThePortableCode) {
  std::vector<float> row = {127.0f, 0.5f, 1.5f, 2.5f, -0.5f, -1.5f, -2.5f, 126.5f, -126.5f};
  // Fills the row up to 64 values with further ties, from -126.5 to -72.5, without exceeding 127
  // in magnitude and so without changing the scale.
  for (int k = 0; row.size() < 64; ++k) row.push_back(static_cast<float>(k % 254 - 127) + 0.5f);
  int const n = static_cast<int>(row.size());
  std::vector<std::int16_t> want(n), rows(n), one(n);
  float const scale = kernels::quantise16Portable(row.data(), n, want.data(), n);
  // Stops the test if the scale is not 1, because the levels checked next follow from the values
  // only then: 2.5 goes to 2 and -2.5 to -2, where rounding halves away from zero would give 3 and
  // -3.
  ASSERT_EQ(scale, 1.0f);
  EXPECT_EQ(want[3], 2);
  EXPECT_EQ(want[6], -2);
  float rowScale = 0;
  kernels::quantiseRows16(row.data(), 1, n, n, rows.data(), n, &rowScale);
  EXPECT_EQ(rows, want);
  EXPECT_EQ(kernels::quantise16(row.data(), n, one.data(), n), scale);
  EXPECT_EQ(one, want);
  std::vector<std::int8_t> want8(n), got8(n);
  kernels::quantisePortable(row.data(), n, want8.data(), n);
  kernels::quantiseRows(row.data(), 1, n, n, got8.data(), n, &rowScale);
  EXPECT_EQ(got8, want8);
}

TEST(ExactConversions, QuantiseAndFinishMatchThePortableCode) {
  // The AVX2 conversions, and the AVX-512 quantisation where it runs.
  std::vector<kernels::Conversions const*> tables;
  for (kernels::Conversions const* t : {kernels::avx2Conversions(), kernels::avx512Conversions()}) {
    if (t != nullptr) tables.push_back(t);
  }
  if (tables.empty()) GTEST_SKIP() << "no AVX2/FMA here";
  for (kernels::Conversions const* c : tables) {
    // Seeded afresh for each table, so both conversions see the same rows.
    Values values(17);
    for (int n = 0; n <= 100; ++n) {
      for (bool special : {false, true}) {
        auto x = values.row(n, special);
        if (n > 3 && !special) x[2] = -x[1];  // the maximum reached twice
        // Thirteen cells beyond the values hold 5 beforehand, so the comparison covers how the
        // padding is filled, even for n = 0, where there is nothing but padding.
        int const padded = n + 13;
        std::vector<std::int8_t> a8(padded, 5), b8(padded, 5);
        float sa = c->quantise(x.data(), n, a8.data(), padded);
        float sb = kernels::quantisePortable(x.data(), n, b8.data(), padded);
        EXPECT_EQ(bitsOf(sa), bitsOf(sb)) << n;
        EXPECT_EQ(a8, b8) << n;
        std::vector<std::int16_t> a16(padded, 5), b16(padded, 5);
        sa = c->quantise16(x.data(), n, a16.data(), padded);
        sb = kernels::quantise16Portable(x.data(), n, b16.data(), padded);
        EXPECT_EQ(bitsOf(sa), bitsOf(sb)) << n;
        EXPECT_EQ(a16, b16) << n;
      }
    }
    std::mt19937 rng(3);
    // Floats hold every integer only up to 2^24 = 16,777,216. Sums of up to 40 million go beyond
    // that, so the conversion has to round, and both sides must round alike.
    std::uniform_int_distribution<std::int32_t> accumulator(-40000000, 40000000);
    for (int rows : {1, 7, 8, 9, 64, 67}) {
      kernels::PackedMatrix m;
      // No product is computed: the accumulators are drawn at random, and the matrix is packed to
      // supply finish with its row count and scales.
      std::vector<std::int8_t> weights(static_cast<std::size_t>(rows) * 4, 1);
      auto scales = values.row(rows, false);
      m.pack(weights.data(), scales.data(), rows, 4);
      std::vector<std::int32_t> acc(static_cast<std::size_t>(rows));
      for (auto& a : acc) a = accumulator(rng);
      auto bias = values.row(rows, true);
      // Covers a call without a bias, passed as null, and one whose bias may hold special values.
      // The casts give both list entries one type, without which the loop would not compile.
      for (float const* b :
           {static_cast<float const*>(nullptr), static_cast<float const*>(bias.data())}) {
        std::vector<float> got(static_cast<std::size_t>(rows)), want(got.size());
        c->finish(m, acc.data(), 0.0123f, b, got.data());
        kernels::finishPortable(m, acc.data(), 0.0123f, b, want.data());
        EXPECT_EQ(bits(got), bits(want)) << rows;
      }
    }
  }
}

}  // namespace
}  // namespace velnor::model
