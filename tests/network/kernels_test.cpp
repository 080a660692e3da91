/*
 * Checks the integer matrix kernels from end to end: packing signed 8-bit weights into zero-padded
 * rows, quantising float activations, multiplying them, and turning the sums back into floats.
 * Much of what it exercises is process-wide state (the chosen path, the pair constraint, packing
 * statistics, probe counters), so tests force the path or reset the counters before they compare
 * exact numbers, and the fixtures undo their switches afterwards. Settings that come from
 * environment variables are read once per process. They are therefore tested by starting a child
 * process that prints a report, which the parent parses and compares.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {
namespace {

// Gives every row the same scale, for tests that look only at the integers. The pair constraint
// acts while packing, so it has to be set before this call.
PackedMatrix packed(std::vector<std::int8_t> const& values, int rows, int cols,
                    float scale = 1.0f) {
  std::vector<float> scales(rows, scale);
  PackedMatrix m;
  m.pack(values.data(), scales.data(), rows, cols);
  return m;
}

// Turns the pair constraint on for one test and restores it afterwards.
class PairConstraintOn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old value is read before the switch is changed, because TearDown puts it back. Clearing
    // the statistics lets each test compare absolute counts.
    saved_ = pairConstraint();
    setPairConstraint(true);
    resetPackingStats();
  }
  void TearDown() override { setPairConstraint(saved_); }
  bool saved_ = false;
};

TEST(Packing, PadsRowsToTheStrideQuantumAndCountsTheMatrix) {
  // The literal strides and sizes below hold only for a quantum of 16, where 20 columns round up
  // to 32 and three rows take 96 bytes. With another quantum the test stops here.
  ASSERT_EQ(strideQuantum(), 16);
  resetPackingStats();
  std::vector<std::int8_t> values(60);
  // Gives 0, -1, 2, -3 and so on. Each neighbouring pair adds up to -1, so every row of 20 sums to
  // -10.
  for (int i = 0; i < 60; ++i) values[i] = static_cast<std::int8_t>(i % 2 ? -i : i);
  std::vector<float> scales = {0.5f, 0.25f, 2.0f};
  PackedMatrix m;
  m.pack(values.data(), scales.data(), 3, 20);
  EXPECT_EQ(m.rows, 3);
  EXPECT_EQ(m.cols, 20);
  EXPECT_EQ(m.stride, 32);
  ASSERT_EQ(m.data.size(), 96u);
  EXPECT_EQ(m.scales, scales);
  for (int r = 0; r < 3; ++r) {
    int sum = 0;
    for (int k = 0; k < 20; ++k) {
      // The source rows follow each other every 20 values, the stored rows every 32 bytes.
      EXPECT_EQ(m.data[r * 32 + k], values[r * 20 + k]);
      sum += values[r * 20 + k];
    }
    for (int k = 20; k < 32; ++k) EXPECT_EQ(m.data[r * 32 + k], 0) << r << "," << k;
    EXPECT_EQ(m.rowSums[r], sum);
  }
  // A wider matrix with a better ratio does not replace the worst one.
  PackedMatrix wide;
  std::vector<std::int8_t> wideValues(64, 1);
  wide.pack(wideValues.data(), scales.data(), 2, 32);
  PackingStats s = packingStats();
  EXPECT_EQ(s.matrices, 2);
  EXPECT_EQ(s.elements, 60 + 64);
  EXPECT_EQ(s.strideElements, 96 + 64);
  // 20 rounds up to 32 in steps of 16 as well as of 32, so the padded totals all agree for these
  // two matrices.
  EXPECT_EQ(s.elements32, 96 + 64);
  EXPECT_EQ(s.elements16, 96 + 64);
  // The first matrix fills 20 of 32 bytes per row, a ratio of 0.625, while the second fills 32 of
  // 32.
  EXPECT_EQ(s.worstCols, 20);
  EXPECT_EQ(s.worstStride, 32);
  // The wide matrix is made of same-sign pairs, so a count of zero means that pairs are not
  // examined at all while the constraint is off.
  EXPECT_EQ(s.pairsChecked, 0);
}

// The excess is |f| + |g| - 128. The smaller magnitude gives up half of it, rounded up, and the
// larger gives the rest. For -90 and -91 the excess is 181 - 128 = 53, so 90 loses 27 and 91 loses
// 26, leaving -63 and -65.
TEST_F(PairConstraintOn, SameSignPairsAreCutToACombinedMagnitudeOf128) {
  // (input pair) -> (stored pair)
  struct Case {
    std::int8_t f, g, wantF, wantG;
  };
  std::vector<Case> cases = {
      {100, 60, 84, 44},     // excess 32: 16 from each
      {100, 29, 100, 28},    // excess 1: from the smaller magnitude
      {-90, -91, -63, -65},  // excess 53: 27 from the smaller, 26 from the larger
      {-90, -90, -64, -64},  // tie: 26 each
      {-128, -1, -128, 0},   // the smaller gives its whole magnitude
      {50, 40, 50, 40},      // checked, within bounds
      {100, -60, 100, -60},  // mixed signs: not checked
      {0, 127, 0, 127},      // a zero: not checked
  };
  std::vector<std::int8_t> row;
  for (auto const& c : cases) {
    row.push_back(c.f);
    row.push_back(c.g);
  }
  // Pairs start at even columns, and only the two members of a pair limit each other. After
  // packing, 44 and 100 stand side by side with a sum of 144, which is allowed because they belong
  // to different pairs.
  PackedMatrix m = packed(row, 1, static_cast<int>(row.size()));
  int sum = 0;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(m.data[2 * i], cases[i].wantF) << "pair " << i;
    EXPECT_EQ(m.data[2 * i + 1], cases[i].wantG) << "pair " << i;
    sum += cases[i].wantF + cases[i].wantG;
  }
  // Row sums must describe the stored values, not the input: here the stored row sums to 129,
  // while the values passed in sum to 56.
  EXPECT_EQ(m.rowSums[0], sum);
  PackingStats s = packingStats();
  EXPECT_EQ(s.pairsChecked, 6);
  EXPECT_EQ(s.pairsAdjusted, 5);
  // One term for each adjusted pair, in the order of the cases. The tie counts both halves, 26 +
  // 26 = 52.
  EXPECT_EQ(s.excessRemoved, 32 + 1 + 53 + 52 + 1);
}

TEST_F(PairConstraintOn, HoldsForEveryPairOfARandomMatrixAndLeavesSignsAlone) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> dist(-128, 127);
  // With an odd column count the last weight of each row is paired with a padding zero, so the
  // loop below walks the whole stride rather than cols.
  int rows = 9, cols = 37;
  std::vector<std::int8_t> values(rows * cols);
  for (auto& v : values) v = static_cast<std::int8_t>(dist(rng));
  PackedMatrix m = packed(values, rows, cols);
  for (int r = 0; r < rows; ++r) {
    for (int k = 0; k + 1 < m.stride; k += 2) {
      int f = m.data[r * m.stride + k], g = m.data[r * m.stride + k + 1];
      if ((f > 0 && g > 0) || (f < 0 && g < 0)) {
        EXPECT_LE(std::abs(f) + std::abs(g), 128);
      }
    }
    for (int k = 0; k < cols; ++k) {
      int before = values[r * cols + k], after = m.data[r * m.stride + k];
      // The constraint may only move a weight towards zero. It may reach zero, but it may not grow
      // or change sign.
      EXPECT_LE(std::abs(after), std::abs(before));
      EXPECT_TRUE(after == 0 || (after < 0) == (before < 0));
    }
  }
}

TEST(Quantise, ScalesByTheLargestMagnitudeAndRoundsHalfToEven) {
  float x[] = {0.5f, -1.0f, 0.25f};
  std::int8_t out[8];
  // The 99s show that the output is written up to its full length: three inputs give three values,
  // and the other five places must become zero.
  std::fill(out, out + 8, std::int8_t{99});
  EXPECT_FLOAT_EQ(quantise(x, 3, out, 8), 1.0f / 127.0f);
  // The scale is the largest magnitude divided by 127, so 0.5 becomes 63.5 and rounds to 64, and
  // 0.25 becomes 31.75 and rounds to 32.
  EXPECT_EQ((std::vector<int>(out, out + 8)), (std::vector<int>{64, -127, 32, 0, 0, 0, 0, 0}));

  std::int16_t out16[4] = {9, 9, 9, 9};
  EXPECT_FLOAT_EQ(quantise16(x, 3, out16, 4), 1.0f / 127.0f);
  EXPECT_EQ((std::vector<int>(out16, out16 + 4)), (std::vector<int>{64, -127, 32, 0}));

  float zeros[4] = {};
  std::fill(out, out + 8, std::int8_t{99});
  // The largest magnitude has a floor of 1e-12, which keeps the scale above zero for input that is
  // all zeros. An empty input takes the same floor and still fills its padding.
  EXPECT_FLOAT_EQ(quantise(zeros, 4, out, 4), 1e-12f / 127.0f);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0);
  std::fill(out, out + 8, std::int8_t{99});
  EXPECT_FLOAT_EQ(quantise(zeros, 0, out, 5), 1e-12f / 127.0f);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out[i], 0);
}

TEST(Quantise, NanNeitherRaisesTheScaleNorBreaksTheOutput) {
  float x[] = {std::nanf(""), 2.0f, -1.0f};
  std::int8_t out[3];
  // The scale comes from 2.0, the largest real number present. What the NaN itself turns into is
  // left open, as long as it stays within -127 to 127.
  EXPECT_FLOAT_EQ(quantise(x, 3, out, 3), 2.0f / 127.0f);
  EXPECT_GE(out[0], -127);
  EXPECT_LE(out[0], 127);
  EXPECT_EQ(out[1], 127);
  EXPECT_EQ(out[2], -64);  // 63.5 rounds to the even 64
}

TEST(Products, MatchPlainIntegerSumsAndStepByTheActivationStride) {
  forcePath(Path::Scalar);  // the scalar routines take 8-bit activations
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> dist(-127, 127);
  // The widths lie below, exactly on and beyond a multiple of 16, so both padded and completely
  // filled rows are multiplied when the quantum is 16.
  for (int cols : {1, 5, 16, 33}) {
    int rows = 7, count = 3;
    std::vector<std::int8_t> w(rows * cols);
    for (auto& v : w) v = static_cast<std::int8_t>(dist(rng));
    PackedMatrix m = packed(w, rows, cols);
    int stride = m.stride + 3;  // any stride at least as long as a padded row
    std::vector<std::int8_t> a(count * stride);
    for (auto& v : a) v = static_cast<std::int8_t>(dist(rng));
    // Everything past cols is cleared, which is the form quantise leaves an activation row in.
    for (int i = 0; i < count; ++i) {
      for (int k = cols; k < stride; ++k) a[i * stride + k] = 0;
    }
    // Starting from -1 shows that the products overwrite the output and do not add to it. Results
    // lie row after row for each activation: activation i, matrix row r is at i * rows + r.
    std::vector<std::int32_t> out(count * rows, -1), one(rows, -1);
    matmul(m, a.data(), count, stride, out.data());
    for (int i = 0; i < count; ++i) {
      matvec(m, a.data() + i * stride, one.data());
      for (int r = 0; r < rows; ++r) {
        int want = 0;
        for (int k = 0; k < cols; ++k) want += w[r * cols + k] * a[i * stride + k];
        EXPECT_EQ(out[i * rows + r], want) << cols << " " << i << " " << r;
        EXPECT_EQ(one[r], want);
      }
    }
    std::vector<std::int32_t> viaExact(count * rows, -1);
    // The exact routine is fetched as a function and must agree with the dispatched one on the
    // same 8-bit activations.
    exactMatmul()(m, a.data(), count, stride, viaExact.data());
    EXPECT_EQ(viaExact, out);
  }
  // A matrix without rows has no results, so the output must be left untouched.
  PackedMatrix empty = packed({}, 0, 4);
  std::int32_t sentinel = 42;
  std::int8_t act[16] = {};
  matvec(empty, act, &sentinel);
  EXPECT_EQ(sentinel, 42);
}

// Matrices stacked after packing are the matrix of their stacked values:
// the same bytes, scales, row sums and panel (rows past a panel block's
// boundary included), whatever the path.
TEST(Packing, StackedMatricesEqualTheirValuesPackedTogether) {
  std::mt19937 rng(9);
  std::uniform_int_distribution<int> dist(-127, 127);
  int const cols = 33;
  std::vector<int> const heights = {5, 13, 1};
  std::vector<PackedMatrix> parts;
  std::vector<std::int8_t> all;
  std::vector<float> scales;
  for (int rows : heights) {
    std::vector<std::int8_t> w(static_cast<std::size_t>(rows) * cols);
    for (auto& v : w) v = static_cast<std::int8_t>(dist(rng));
    // Each part gets its own scale (5.5, 13.5 and 1.5), so parts stacked in the wrong order would
    // show up in the scales too.
    std::vector<float> s(static_cast<std::size_t>(rows), 0.5f + static_cast<float>(rows));
    PackedMatrix m;
    m.pack(w.data(), s.data(), rows, cols);
    parts.push_back(std::move(m));
    all.insert(all.end(), w.begin(), w.end());
    scales.insert(scales.end(), s.begin(), s.end());
  }
  PackedMatrix whole;
  whole.pack(all.data(), scales.data(), 19, cols);
  // The addresses are taken only after the last push_back, since a growing vector may move its
  // elements and leave earlier pointers dangling.
  PackedMatrix stacked = PackedMatrix::stacked({&parts[0], &parts[1], &parts[2]});
  EXPECT_EQ(stacked.rows, whole.rows);
  EXPECT_EQ(stacked.cols, whole.cols);
  EXPECT_EQ(stacked.stride, whole.stride);
  EXPECT_EQ(stacked.data, whole.data);
  EXPECT_EQ(stacked.scales, whole.scales);
  EXPECT_EQ(stacked.rowSums, whole.rowSums);
  EXPECT_EQ(stacked.panel, whole.panel);

  EXPECT_EQ(PackedMatrix::stacked({}).rows, 0);
  PackedMatrix narrow = packed(std::vector<std::int8_t>(8, 1), 2, 4);
  // Stacked parts must have the same number of columns; here 33 meets 4.
  EXPECT_THROW(PackedMatrix::stacked({&parts[0], &narrow}), std::invalid_argument);
}

TEST(Products, FinishScalesAccumulatorsAndAddsTheBias) {
  PackedMatrix m = packed({1, 1}, 2, 1, 0.01f);
  std::int32_t acc[] = {254, -100};
  float bias[] = {1.0f, 0.0f};
  float out[2];
  // Each result is accumulator * row scale * activation scale + bias: 254 * 0.01 * 0.5 + 1 = 2.27.
  // A null bias adds nothing, which gives 1.27.
  finish(m, acc, 0.5f, bias, out);
  EXPECT_NEAR(out[0], 2.27f, 1e-6f);
  EXPECT_NEAR(out[1], -0.5f, 1e-6f);
  finish(m, acc, 0.5f, nullptr, out);
  EXPECT_NEAR(out[0], 1.27f, 1e-6f);
}

// Leaves the probe off whatever the test does.
class Probe : public ::testing::Test {
 protected:
  void SetUp() override {
    forcePath(Path::Scalar);  // the probe is part of the scalar routine
    resetUnsignedProbe();
  }
  void TearDown() override {
    // The probe switches and counters outlive the fixture object, so they are cleared here for the
    // tests that follow.
    setUnsignedProbe(false, false);
    resetUnsignedProbe();
  }
};

// The probe emulates a product with unsigned activations: 128 is added to each, pairs are summed
// in 16 bits with saturation, and 128 times the row sum is taken off at the end. A full pair gives
// 2 * 127 * 255 = 64770, which is cut to 32767.
TEST_F(Probe, FullScalePairsSaturateAndTheEmulationDiffers) {
  int cols = 5;  // two full pairs and one unpaired element
  PackedMatrix m = packed(std::vector<std::int8_t>(cols, 127), 1, cols);
  std::vector<std::int8_t> a(m.stride, 0);
  std::fill(a.begin(), a.begin() + cols, std::int8_t{127});
  std::int32_t exact = 127 * 127 * cols;

  // The first flag turns the counting on, and the second makes matvec return the emulated result.
  // With the second one off, the output stays exact while the differences are recorded.
  setUnsignedProbe(true, false);
  std::int32_t out = 0;
  matvec(m, a.data(), &out);
  EXPECT_EQ(out, exact);
  ProbeCounters c = unsignedProbe();
  EXPECT_EQ(c.rows, 1);
  // Five columns make two full pairs and one element with a zero partner. The pairs made only of
  // padding are not counted.
  EXPECT_EQ(c.pairs, 3);
  EXPECT_EQ(c.saturations, 2);
  EXPECT_EQ(c.mismatches, 1);
  // The lone element adds 127 * 255 = 32385 without saturating. In total 65534 + 32385 - 81280 =
  // 16639, against an exact 80645.
  std::int64_t emulated = 2 * 32767 + 127 * 255 - 128 * 127 * cols;
  EXPECT_EQ(c.absoluteDifference, exact - emulated);
  EXPECT_EQ(c.maxDifference, exact - emulated);

  setUnsignedProbe(true, true);
  matvec(m, a.data(), &out);
  EXPECT_EQ(out, emulated);
  // The counters were not reset between the two calls, so the second row adds to the first.
  EXPECT_EQ(unsignedProbe().rows, 2);
}

TEST_F(Probe, SmallValuesEmulateExactlyAndCountersOfEndedThreadsStay) {
  PackedMatrix m = packed({3, -4, 5, 6, -7, 8, 1, 2}, 2, 4);
  std::vector<std::int8_t> a(m.stride, 0);
  // Shifted by 128 these become 108, 158, 228 and 1. The largest pair sum is 5 * 228 + 6 * 1 =
  // 1146, far below the 16-bit limit, so the emulation equals the exact product.
  a[0] = -20, a[1] = 30, a[2] = 100, a[3] = -127;
  setUnsignedProbe(true, true);
  std::thread worker([&] {
    std::int32_t out[2];
    matvec(m, a.data(), out);
    EXPECT_EQ(out[0], 3 * -20 + -4 * 30 + 5 * 100 + 6 * -127);
    EXPECT_EQ(out[1], -7 * -20 + 8 * 30 + 1 * 100 + 2 * -127);
  });
  worker.join();
  // Read after the join, so the counts must have survived the end of the thread that made them.
  ProbeCounters c = unsignedProbe();
  EXPECT_EQ(c.rows, 2);
  EXPECT_EQ(c.pairs, 4);
  EXPECT_EQ(c.saturations, 0);
  EXPECT_EQ(c.mismatches, 0);
  resetUnsignedProbe();
  EXPECT_EQ(unsignedProbe().rows, 0);
}

TEST(Dispatch, ForcingAReservedPathFailsAndLeavesTheScalarPath) {
  struct Case {
    Path path;
    char const* message;
  };
  std::vector<Case> cases = {
      Case{static_cast<Path>(9), "segmenter kernels: this CPU cannot run scalar"}};
  // Only the paths this processor cannot run.
  if (avx2Matvec() == nullptr) {
    cases.push_back(Case{Path::Avx2, "segmenter kernels: this CPU cannot run avx2"});
  }
  if (avx512VnniMatvec() == nullptr) {
    cases.push_back(Case{Path::Avx512Vnni, "segmenter kernels: this CPU cannot run avx512vnni"});
  }
  for (Case c : cases) {
    try {
      forcePath(c.path);
      ADD_FAILURE() << "no exception for " << c.message;
    } catch (std::runtime_error const& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
  EXPECT_NO_THROW(forcePath(Path::Scalar));
  EXPECT_EQ(activePath(), Path::Scalar);
  EXPECT_EQ(pathStatus(), 0);
  PackedMatrix m = packed({2, 3}, 1, 2);
  std::int8_t a[16] = {5, 7};
  std::int32_t out = 0;
  matvec(m, a, &out);
  // 2 * 5 + 3 * 7 = 31.
  EXPECT_EQ(out, 31);
}

TEST(Dispatch, NamesQuantaAndActivationKindsOfThePaths) {
  EXPECT_STREQ(pathName(Path::Scalar), "scalar");
  EXPECT_STREQ(pathName(Path::Avx2), "avx2");
  EXPECT_STREQ(pathName(Path::Avx2Vnni), "avx2vnni");
  EXPECT_STREQ(pathName(Path::Avx512Vnni), "avx512vnni");
  EXPECT_STREQ(pathName(static_cast<Path>(200)), "scalar");
  EXPECT_EQ(strideQuantum(Path::Scalar), 16);
  EXPECT_EQ(strideQuantum(Path::Avx2), 32);
  EXPECT_EQ(strideQuantum(Path::Avx2Vnni), 32);
  EXPECT_EQ(strideQuantum(Path::Avx512Vnni), 64);
  // An unknown path gets the widest quantum, 64, although its name falls back to scalar.
  EXPECT_EQ(strideQuantum(static_cast<Path>(7)), 64);
  EXPECT_EQ(activationKind(Path::Avx2), 1);
  EXPECT_EQ(activationKind(Path::Avx2Vnni), 0);
  EXPECT_EQ(activationKind(), activationKind(activePath()));
  EXPECT_EQ(exactActivationKind(), 0);
  EXPECT_EQ(activationLimit(), 127);
  // 72 is not an accepted zero point, so there is no routine for it; the setter and the
  // environment variable refuse it as well.
  EXPECT_EQ(avx2FastMatvec(72), nullptr);
}

TEST(Dispatch, SettersKeepOnlyAcceptedValues) {
  int savedZero = fastZeroPoint();
  // A refused value leaves the setting as it was, without an error.
  setFastZeroPoint(72);
  EXPECT_EQ(fastZeroPoint(), savedZero);
  setFastZeroPoint(96);
  EXPECT_EQ(fastZeroPoint(), 96);
  setFastZeroPoint(savedZero);

  Accuracy savedAccuracy = accuracy();
  setAccuracy(Accuracy::Fast);
  EXPECT_EQ(accuracy(), Accuracy::Fast);
  setAccuracy(Accuracy::Exact);
  EXPECT_EQ(accuracy(), Accuracy::Exact);
  setAccuracy(savedAccuracy);

  rememberBadPaths("/models/x");
  EXPECT_EQ(rememberedBadPaths(), "/models/x");
  // A null pointer clears the remembered text, which then reads as empty.
  rememberBadPaths(nullptr);
  EXPECT_EQ(rememberedBadPaths(), "");
}

// Leading white space and one sign are skipped, then digits are read up to the first other
// character. A space after the sign ends the number before it begins, so "- 5" gives 0. Values
// beyond the range of int are held at its limits.
TEST(Dispatch, DecimalReadingFollowsAtoi) {
  std::vector<std::pair<char const*, int>> cases = {
      {"48", 48},
      {"  32", 32},
      {"+64xyz", 64},
      {"-32", -32},
      {"abc", 0},
      {"", 0},
      {"- 5", 0},
      {"99999999999", INT_MAX},
      {"-99999999999", INT_MIN},
      {"\t\n 7 8", 7},
  };
  for (auto const& [text, want] : cases) EXPECT_EQ(parseDecimal(text), want) << text;
}

// Runs in a child process only: reports the settings this process read from
// its environment. The pair constraint is read first, before any other call.
TEST(ProcessSettingsChild, Report) {
  if (!velnor::testing::inChild()) GTEST_SKIP() << "runs in a child process";
  bool pair = pairConstraint();
  PackedMatrix m = packed(std::vector<std::int8_t>(60, 1), 3, 20);
  ensureFloatDefault();
  Accuracy first = accuracy();
  int zero = fastZeroPoint();
  // Later changes of the environment are never read.
  setenv("VELNOR_SEGMENTER_ACCURACY", first == Accuracy::Fast ? "exact" : "fast", 1);
  setenv("VELNOR_SEGMENTER_ZERO_POINT", zero == 64 ? "80" : "64", 1);
  setenv("VELNOR_STRIDE_QUANTUM", "128", 1);
  PackedMatrix again = packed(std::vector<std::int8_t>(60, 1), 3, 20);
  bool unchanged = accuracy() == first && fastZeroPoint() == zero && again.stride == m.stride;
  // The parent looks these keys up by name, so they have to match the field names in its cases.
  std::printf(
      "REPORT pair=%d quantum=%d stride=%d accuracy=%d zero=%d path=%d status=%d floats=%d "
      "unchanged=%d\n",
      pair ? 1 : 0, strideQuantum(), m.stride, static_cast<int>(first), zero,
      static_cast<int>(activePath()), pathStatus(), fastFloatsInUse() ? 1 : 0, unchanged ? 1 : 0);
}

// Runs in a child process only: forcing the scalar path before anything else
// means the dispatch never reads the environment.
TEST(ProcessSettingsChild, ForceScalarFirst) {
  if (!velnor::testing::inChild()) GTEST_SKIP() << "runs in a child process";
  forcePath(Path::Scalar);
  std::printf("REPORT accuracy=%d zero=%d\n", static_cast<int>(accuracy()), fastZeroPoint());
}

TEST(ProcessSettings, EachVariableIsReadAsDocumented) {
  // Keeps a child process from starting children of its own.
  if (velnor::testing::inChild()) GTEST_SKIP();
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string field;
    std::string want;
  };
  // Accuracy must match "fast" exactly, so other case or a trailing space gives the default. The
  // numeric variables are read like parseDecimal and then checked: " 64abc" is taken as 64, while
  // 72 falls back to 128. A quantum of 48 makes the 20 columns of the report matrix 48 bytes wide.
  std::vector<Case> cases = {
      {{}, "accuracy", "0"},
      {{{"VELNOR_SEGMENTER_ACCURACY", "fast"}}, "accuracy", "1"},
      {{{"VELNOR_SEGMENTER_ACCURACY", "FAST"}}, "accuracy", "0"},
      {{{"VELNOR_SEGMENTER_ACCURACY", "fast "}}, "accuracy", "0"},
      {{}, "zero", "128"},
      {{{"VELNOR_SEGMENTER_ZERO_POINT", "96"}}, "zero", "96"},
      {{{"VELNOR_SEGMENTER_ZERO_POINT", "72"}}, "zero", "128"},
      {{{"VELNOR_SEGMENTER_ZERO_POINT", " 64abc"}}, "zero", "64"},
      {{}, "quantum", "16"},
      {{{"VELNOR_STRIDE_QUANTUM", "48"}}, "stride", "48"},
      {{{"VELNOR_STRIDE_QUANTUM", "64"}}, "quantum", "64"},
      {{{"VELNOR_STRIDE_QUANTUM", "8"}}, "quantum", "16"},
      {{{"VELNOR_STRIDE_QUANTUM", "24"}}, "quantum", "16"},
      {{{"VELNOR_STRIDE_QUANTUM", "0"}}, "quantum", "16"},
      {{{"VELNOR_STRIDE_QUANTUM", "-32"}}, "stride", "32"},
      {{}, "pair", "0"},
      {{{"VELNOR_PAIR_CONSTRAINT", "1"}}, "pair", "1"},
      {{{"VELNOR_PAIR_CONSTRAINT", "1yes"}}, "pair", "1"},
      {{{"VELNOR_PAIR_CONSTRAINT", "true"}}, "pair", "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}}, "path", "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}, {"VELNOR_SEGMENTER_FLOATS", "avx2"}}, "floats", "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}, {"VELNOR_SEGMENTER_FLOATS", "tanhgelu"}},
       "floats", "0"},
      {{{"VELNOR_SEGMENTER_FLOATS", "other"}}, "floats", "0"},
  };
  for (auto const& c : cases) {
    std::string label = c.env.empty() ? "(none)" : c.env[0].first + "=" + c.env[0].second;
    auto child = velnor::testing::runChild("ProcessSettingsChild.Report", c.env);
    ASSERT_EQ(child.exitCode, 0) << label << "\n" << child.output;
    auto fields = velnor::testing::parseReport(child.output);
    EXPECT_EQ(fields[c.field], c.want) << label << "\n" << child.output;
    EXPECT_EQ(fields["unchanged"], "1") << label;
  }
  // Both variables hold values that would be accepted, so the defaults 0 and 128 can only appear
  // if they were not read.
  auto forced = velnor::testing::runChild(
      "ProcessSettingsChild.ForceScalarFirst",
      {{"VELNOR_SEGMENTER_ACCURACY", "fast"}, {"VELNOR_SEGMENTER_ZERO_POINT", "96"}});
  ASSERT_EQ(forced.exitCode, 0) << forced.output;
  auto fields = velnor::testing::parseReport(forced.output);
  EXPECT_EQ(fields["accuracy"], "0");
  EXPECT_EQ(fields["zero"], "128");
}

}  // namespace
}  // namespace velnor::model::kernels
