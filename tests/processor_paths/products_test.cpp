// The processor-specific int8 products against the scalar routine, and the
// run-time choice between them.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "../network/child_process.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/avx2_products.hpp"
#include "model/kernels/conversions.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {
namespace {

// GTEST_SKIP returns only from the function it stands in, so the macro belongs in the test body
// itself; inside a helper the test would carry on after the helper returned.
#define REQUIRE_AVX2() \
  if (!cpuHasAvx2()) GTEST_SKIP() << "this processor has no AVX2"

// Random full-range weights (including -128) packed with or without the pair
// constraint.
PackedMatrix randomMatrix(std::mt19937& rng, int rows, int cols, bool pairs = false) {
  std::uniform_int_distribution<int> dist(-128, 127);
  std::vector<std::int8_t> w(static_cast<std::size_t>(rows) * cols);
  for (auto& v : w) v = static_cast<std::int8_t>(dist(rng));
  std::vector<float> scales(rows, 0.01f);
  // The pair constraint is a global setting that pack reads, so it is set just around the call and
  // then put back. A matrix keeps the form it was packed in, whatever the setting becomes later.
  bool saved = pairConstraint();
  setPairConstraint(pairs);
  PackedMatrix m;
  m.pack(w.data(), scales.data(), rows, cols);
  setPairConstraint(saved);
  return m;
}

// `count` activation rows `stride` elements apart in a buffer that ends right
// after the last row's `cols` values, so that reading past them is caught by
// the address sanitizer. The gaps hold values the products must ignore.
template <typename T>
std::unique_ptr<T[]> activations(std::mt19937& rng, int count, int stride, int cols,
                                 std::size_t& size, int lowest = -127) {
  std::uniform_int_distribution<int> dist(lowest, 127);
  // The last row gets no gap after it: 3 rows of 15 values at stride 20 take 2 * 20 + 15 = 55
  // elements, not 60.
  size = static_cast<std::size_t>(count - 1) * stride + cols;
  auto a = std::make_unique<T[]>(size);
  for (std::size_t i = 0; i < size; ++i) a[i] = static_cast<T>(dist(rng));
  return a;
}

// The reference sums, one activation row at a time, packed as count rows of m.rows values. Callers
// pass a zero-padded copy of the activations, not the tight buffer, so that reading a whole
// m.stride for the last row stays inside the allocation.
std::vector<std::int32_t> scalarProducts(PackedMatrix const& m, std::int8_t const* a, int count,
                                         int stride) {
  std::vector<std::int32_t> out(static_cast<std::size_t>(count) * m.rows);
  for (int i = 0; i < count; ++i) {
    scalarMatvec()(m, a + static_cast<std::ptrdiff_t>(i) * stride, out.data() + i * m.rows);
  }
  return out;
}

struct Shape {
  int rows, cols, count;
};

// Columns around every block size, one row, rows not a multiple of the row
// block, one activation row and odd counts.
std::vector<Shape> const kShapes = {
    {1, 1, 1},     {1, 7, 2},     {3, 15, 3},   {4, 16, 1},    {5, 17, 4},
    {7, 31, 5},    {2, 32, 2},    {9, 33, 3},   {6, 47, 1},    {13, 100, 7},
    {130, 129, 3}, {128, 128, 1}, {11, 389, 2}, {288, 128, 9}, {1, 640, 1},
};

TEST(Avx2Exact, IntegerSumsEqualTheScalarRoutineForAwkwardShapes) {
  REQUIRE_AVX2();
  std::mt19937 rng(11);
  for (Shape s : kShapes) {
    PackedMatrix m = randomMatrix(rng, s.rows, s.cols);
    // Up to four extra elements between rows show that a routine steps by the stride it is given
    // and not by the matrix's own.
    int stride = m.stride + static_cast<int>(rng() % 5);
    std::size_t size = 0;
    auto a16 = activations<std::int16_t>(rng, s.count, stride, s.cols, size);
    // The same values as bytes, so one set of scalar sums serves every variant below. Nothing is
    // lost in the narrowing because the draws stay within -127 to 127.
    std::vector<std::int8_t> a8(static_cast<std::size_t>(s.count) * stride + m.stride, 0);
    for (std::size_t i = 0; i < size; ++i) a8[i] = static_cast<std::int8_t>(a16[i]);
    std::vector<std::int32_t> want = scalarProducts(m, a8.data(), s.count, stride);
    std::string label =
        std::to_string(s.rows) + "x" + std::to_string(s.cols) + " count " + std::to_string(s.count);

    // The output starts at -1 and is refilled before each call, so a row that a routine skips
    // cannot pass on the result of the call before.
    std::vector<std::int32_t> got(want.size(), -1);
    avx2Matmul()(m, a16.get(), s.count, stride, got.data());
    EXPECT_EQ(got, want) << label;

    // A matrix without the 16-bit pair layout (assembled by hand) goes row by row.
    PackedMatrix bare = m;
    // Only the copy loses its pair layout; m is still needed whole for the products that follow.
    bare.pairs.clear();
    std::fill(got.begin(), got.end(), -1);
    avx2Matmul()(bare, a16.get(), s.count, stride, got.data());
    EXPECT_EQ(got, want) << label << " (no pair layout)";

    // 8-bit activations through the exact product kept for head matrices.
    std::size_t size8 = 0;
    // This call is made for its exactly sized buffer. Its random values are overwritten at once
    // with those of a8, as want was computed from them.
    auto tight8 = activations<std::int8_t>(rng, s.count, stride, s.cols, size8);
    std::copy(a8.begin(), a8.begin() + static_cast<std::ptrdiff_t>(size8), tight8.get());
    std::fill(got.begin(), got.end(), -1);
    avx2ExactMatmul8()(m, tight8.get(), s.count, stride, got.data());
    EXPECT_EQ(got, want) << label << " (8-bit)";

    // The single-row routine gets a row filled up to m.stride with zeros, whereas the matmul calls
    // above get a buffer that stops at the last column.
    if (s.count == 1) {
      std::vector<std::int16_t> row(a16.get(), a16.get() + s.cols);
      row.resize(m.stride, 0);
      std::fill(got.begin(), got.end(), -1);
      avx2Matvec()(m, row.data(), got.data());
      EXPECT_EQ(got, want) << label << " (matvec)";
    }
  }
}

// The VNNI routines take 8-bit activations, -128 included.
TEST(VnniExact, IntegerSumsEqualTheScalarRoutineForAwkwardShapes) {
  // The two entry points of one instruction set, kept together so that the loop below runs the
  // same shapes through both.
  struct Routine {
    char const* name;
    MatmulFn matmul;
    MatvecFn matvec;
  };
  std::vector<Routine> routines;
  // A null pointer means that this processor cannot run the routine, so only runnable ones enter
  // the list and the test skips when it stays empty.
  if (avx2VnniMatmul() != nullptr)
    routines.push_back({"avx2vnni", avx2VnniMatmul(), avx2VnniMatvec()});
  if (avx512VnniMatmul() != nullptr) {
    routines.push_back({"avx512vnni", avx512VnniMatmul(), avx512VnniMatvec()});
  }
  if (routines.empty()) GTEST_SKIP() << "this processor has no VNNI";
  std::mt19937 rng(17);
  for (Routine const& routine : routines) {
    for (Shape s : kShapes) {
      // Even row counts are packed under the pair constraint and odd ones without it. The scalar
      // sums come from the same packed matrix, so any weights the constraint changed are changed
      // on both sides.
      PackedMatrix m = randomMatrix(rng, s.rows, s.cols, s.rows % 2 == 0);
      int stride = m.stride + static_cast<int>(rng() % 5);
      std::size_t size = 0;
      auto a = activations<std::int8_t>(rng, s.count, stride, s.cols, size, -128);
      // A second, zero-padded buffer with the same values and gaps: the scalar routine and the
      // single-row product read it, while the matmul reads the tight one.
      std::vector<std::int8_t> copy(static_cast<std::size_t>(s.count) * stride + m.stride, 0);
      std::copy(a.get(), a.get() + size, copy.begin());
      std::vector<std::int32_t> want = scalarProducts(m, copy.data(), s.count, stride);
      std::vector<std::int32_t> got(want.size(), -1);
      routine.matmul(m, a.get(), s.count, stride, got.data());
      EXPECT_EQ(got, want) << routine.name << " " << s.rows << "x" << s.cols << " count "
                           << s.count;
      if (s.count == 1) {
        std::fill(got.begin(), got.end(), -1);
        routine.matvec(m, copy.data(), got.data());
        EXPECT_EQ(got, want) << routine.name << " matvec " << s.rows << "x" << s.cols;
      }
    }
  }
}

// The routine that finishes its sums in registers gives, float for float,
// what the scalar product followed by finish gives, with and without bias and
// with one scale for all rows or one per row.
// A finishing product against the scalar sums finished by the portable
// code, bit for bit, with and without bias, one scale or one per row. Act is
// the routine's activation type.
// With `adding` set, the routine adds each finished value to what the
// output held (random values here): held + finished, bit for bit; the matrix
// without its pair layout too, which takes the row-by-row fallback.
template <typename Act>
void expectFinishedProductsEqual(MatmulFinishFn fused, int lowest, bool adding = false) {
  // The expected floats are made in two steps, integer sums from the scalar routine and then
  // finishPortable, while the routine under test does both in one call. A fixed seed gives each
  // run of the helper the same sequence of draws.
  std::mt19937 rng(23);
  std::uniform_real_distribution<float> real(-2.0f, 2.0f);
  for (Shape s : kShapes) {
    PackedMatrix m = randomMatrix(rng, s.rows, s.cols);
    // The packed scales are replaced by random ones of either sign, since one shared value would
    // hide a routine that used another row's scale.
    for (float& v : m.scales) v = real(rng);
    std::vector<float> bias(static_cast<std::size_t>(s.rows));
    for (float& v : bias) v = real(rng);
    std::vector<float> activationScales(static_cast<std::size_t>(s.count));
    // The activation scales stay positive, at least 0.001, so that no row is finished to plain
    // zeros.
    for (float& v : activationScales) v = std::fabs(real(rng)) + 1e-3f;
    int stride = m.stride + static_cast<int>(rng() % 5);
    std::size_t size = 0;
    auto a = activations<Act>(rng, s.count, stride, s.cols, size, lowest);
    std::vector<std::int8_t> copy(static_cast<std::size_t>(s.count) * stride + m.stride, 0);
    std::copy(a.get(), a.get() + size, copy.begin());
    std::vector<std::int32_t> sums = scalarProducts(m, copy.data(), s.count, stride);
    // The scale of row i is activationScales[i * scaleStep]: for row 2 that is element 0 with step
    // 0 and element 2 with step 1.
    for (int scaleStep : {0, 1}) {
      for (float const* b :
           {static_cast<float const*>(nullptr), static_cast<float const*>(bias.data())}) {
        std::vector<float> want(sums.size()), got(sums.size(), -1.0f);
        for (int i = 0; i < s.count; ++i) {
          finishPortable(m, sums.data() + i * m.rows, activationScales[i * scaleStep], b,
                         want.data() + i * m.rows);
        }
        if (adding) {
          for (std::size_t k = 0; k < got.size(); ++k) {
            // The held values reach 2000 in magnitude, far above many finished ones, so the
            // addition rounds. The finished value must be rounded first and then added; folding
            // both into one fused operation could change the last bit.
            got[k] = real(rng) * 1000.0f;
            want[k] = got[k] + want[k];
          }
        }
        PackedMatrix rowwise = m;
        // Only the step 1 rounds lose the pair layout, so the step 0 rounds still cover the normal
        // one, each with and without bias.
        if (adding && scaleStep == 1) rowwise.pairs.clear();
        fused(adding && scaleStep == 1 ? rowwise : m, a.get(), s.count, stride,
              activationScales.data(), scaleStep, b, got.data());
        for (std::size_t k = 0; k < want.size(); ++k) {
          // Comparing bit patterns also tells -0.0 from 0.0, which a float comparison would treat
          // as equal.
          ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]))
              << s.rows << "x" << s.cols << " count " << s.count << " step " << scaleStep
              << (b ? " bias" : "") << " at " << k;
        }
      }
    }
  }
}

TEST(VnniExact, FinishedProductsEqualTheProductThenFinish) {
  MatmulFinishFn fused = avx512VnniMatmulFinish();
  if (fused == nullptr) GTEST_SKIP() << "this processor has no 512-bit VNNI";
  expectFinishedProductsEqual<std::int8_t>(fused, -128);
}

// The activations are 16-bit here but start at -127, because the helper narrows them to bytes for
// the scalar reference. The second call checks the variant that adds to its output.
TEST(Avx2Exact, FinishedProductsEqualTheProductThenFinish) {
  REQUIRE_AVX2();
  expectFinishedProductsEqual<std::int16_t>(avx2ExactMatmulFinish(), -127);
  expectFinishedProductsEqual<std::int16_t>(avx2ExactMatmulFinishAdd(), -127, true);
}

// The dispatched product-and-add equals the finished product added
// afterwards, on the scalar path (finished into a buffer) and on AVX2 (in
// registers).
TEST(Avx2Dispatch, FinishedProductsAddedToTheOutputEqualAddingThemAfterwards) {
  REQUIRE_AVX2();
  // forcePath changes global state, so the path in force on entry is kept and put back after the
  // loop.
  Path const previous = activePath();
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> real(-2.0f, 2.0f);
  for (Path path : {Path::Scalar, Path::Avx2}) {
    forcePath(path);
    for (Shape s : kShapes) {
      PackedMatrix m = randomMatrix(rng, s.rows, s.cols);
      std::vector<float> bias(static_cast<std::size_t>(s.rows)), scales(s.count);
      for (float& v : bias) v = real(rng);
      for (float& v : scales) v = std::fabs(real(rng)) + 1e-3f;
      std::size_t size = 0;
      auto a16 = activations<std::int16_t>(rng, s.count, m.stride, s.cols, size);
      std::vector<std::int8_t> a8(static_cast<std::size_t>(s.count) * m.stride, 0);
      std::copy(a16.get(), a16.get() + size, a8.begin());
      // The dispatched functions take an untyped pointer, so the buffer must match the path forced
      // above: 16-bit values when activationKind() is 1, bytes otherwise. A mismatch would compile
      // and read the wrong elements.
      void const* a = activationKind() == 1 ? static_cast<void const*>(a16.get()) : a8.data();
      std::vector<float> held(static_cast<std::size_t>(s.count) * s.rows);
      for (float& v : held) v = real(rng) * 100.0f;
      // got starts as a copy of held because matmulFinishAdd reads its output before writing it;
      // finished receives the plain product of the same inputs, to be added in the comparison.
      std::vector<float> finished(held.size()), got = held;
      matmulFinish(m, a, s.count, m.stride, scales.data(), 1, bias.data(), finished.data());
      matmulFinishAdd(m, a, s.count, m.stride, scales.data(), 1, bias.data(), got.data());
      for (std::size_t k = 0; k < got.size(); ++k) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]),
                  std::bit_cast<std::uint32_t>(held[k] + finished[k]))
            << pathName(path) << " " << s.rows << "x" << s.cols << " count " << s.count;
      }
    }
  }
  forcePath(previous);
}

// Convolution windows read in place give what the gathered windows give, bit
// for bit: taps one and more apart, widths around the tile sizes, counts
// around the six-row tile, a buffer ending right after the last window (for
// the address sanitizer); odd widths and mismatched shapes are refused.
TEST(Avx2Exact, WindowsReadInPlaceEqualTheGatheredWindows) {
  REQUIRE_AVX2();
  WindowsFinishFn windows = avx2ExactWindowsFinish();
  ASSERT_NE(windows, nullptr);
  // The matrix has taps * width columns. Dilation counts positions between the taps of one window,
  // and count is the number of windows, each starting one position after the last.
  struct Case {
    int rows, taps, width, dilation, count;
  };
  std::mt19937 rng(41);
  std::uniform_real_distribution<float> real(-2.0f, 2.0f);
  for (Case c : {Case{48, 3, 48, 2, 60}, Case{17, 3, 44, 4, 7}, Case{8, 2, 2, 1, 1},
                 Case{130, 5, 32, 3, 13}, Case{24, 1, 18, 1, 6}}) {
    int const cols = c.taps * c.width;
    PackedMatrix m = randomMatrix(rng, c.rows, cols);
    for (float& v : m.scales) v = real(rng);
    std::vector<float> bias(static_cast<std::size_t>(c.rows));
    for (float& v : bias) v = real(rng);
    float const scale = 0.37f;
    // The last window starts at count - 1 and reaches (taps - 1) * dilation further. In the first
    // case 60 windows of 3 taps, 2 apart, need 60 + 4 = 64 positions.
    int const positions = c.count + (c.taps - 1) * c.dilation;
    std::size_t size = 0;
    auto a = activations<std::int16_t>(rng, positions, c.width, c.width, size);
    // The gathered form copies each window's taps side by side into a row of m.stride values,
    // zeros after the last tap. With dilation 2, window 5 takes positions 5, 7 and 9.
    std::vector<std::int16_t> gathered(static_cast<std::size_t>(c.count) * m.stride, 0);
    for (int i = 0; i < c.count; ++i) {
      for (int t = 0; t < c.taps; ++t) {
        std::copy_n(a.get() + static_cast<std::ptrdiff_t>(i + t * c.dilation) * c.width, c.width,
                    gathered.begin() + static_cast<std::ptrdiff_t>(i) * m.stride + t * c.width);
      }
    }
    std::size_t const cells = static_cast<std::size_t>(c.count) * c.rows;
    std::vector<float> want(cells), got(cells, -1.0f);
    avx2ExactMatmulFinish()(m, gathered.data(), c.count, m.stride, &scale, 0, bias.data(),
                            want.data());
    // The strides are in elements, not positions: windows start c.width apart, and the taps of one
    // window lie dilation * width apart, 96 in the first case. The step of 0 applies the one scale
    // to every window.
    ASSERT_TRUE(windows(m, a.get(), c.count, c.width, c.taps, c.width, c.dilation * c.width,
                        &scale, 0, bias.data(), got.data()));
    for (std::size_t k = 0; k < cells; ++k) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(got[k]), std::bit_cast<std::uint32_t>(want[k]))
          << c.rows << " rows, " << c.taps << " taps of " << c.width << " at " << k;
    }
  }
  // Here 3 taps of 3 values do match the 9 columns, so the odd width is the only ground for
  // refusal.
  PackedMatrix odd = randomMatrix(rng, 8, 9);
  std::vector<std::int16_t> a(64, 1);
  std::vector<float> out(8, -1.0f);
  float const scale = 1.0f;
  EXPECT_FALSE(windows(odd, a.data(), 1, 3, 3, 3, 3, &scale, 0, nullptr, out.data()));
  // The width of 4 is even, but 2 taps cover 8 of the 12 columns, so the shapes disagree.
  PackedMatrix wide = randomMatrix(rng, 8, 12);
  EXPECT_FALSE(windows(wide, a.data(), 1, 4, 2, 4, 4, &scale, 0, nullptr, out.data()));
  // A refusal reports false and leaves this output value as it was, so a caller can still take the
  // gathered route.
  EXPECT_EQ(out[0], -1.0f);
}

// The tile products give the scalar sums too, and finish them as finish does,
// for shapes around their 16-row, 64-byte and 4-block steps.
TEST(AmxExact, TileProductsEqualTheScalarRoutine) {
  if (!amxAvailable()) GTEST_SKIP() << "no AMX tiles here";
  // The tile switch is global, so the earlier setting is kept for the end of the test.
  bool const was = amxInUse();
  setAmx(true);
  std::mt19937 rng(29);
  // The sizes mix whole steps with remainders: 65 rows are four blocks of 16 and one row, 200
  // columns are three times 64 bytes and 8 more, and 3 columns do not fill one group of four
  // bytes.
  std::vector<Shape> const shapes = {{48, 132, 62}, {48, 144, 16}, {192, 64, 21},  {64, 128, 17},
                                     {36, 64, 33},  {65, 3, 16},   {130, 129, 40}, {7, 200, 31}};
  for (Shape s : shapes) {
    PackedMatrix m = randomMatrix(rng, s.rows, s.cols);
    int stride = m.stride + static_cast<int>(rng() % 5);
    std::size_t size = 0;
    auto a = activations<std::int8_t>(rng, s.count, stride, s.cols, size, -128);
    std::vector<std::int8_t> copy(static_cast<std::size_t>(s.count) * stride + m.stride, 0);
    std::copy(a.get(), a.get() + size, copy.begin());
    std::vector<std::int32_t> want = scalarProducts(m, copy.data(), s.count, stride);
    std::vector<std::int32_t> got(want.size(), -1);
    // One function serves both result forms. This call passes a sum buffer and null for everything
    // to do with floats; the second call passes null for the sums, and scales, a bias and a float
    // buffer instead.
    ASSERT_TRUE(amxProducts(m, a.get(), s.count, stride, got.data(), nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(got, want) << s.rows << "x" << s.cols << " count " << s.count;
    std::vector<float> scales(static_cast<std::size_t>(s.count), 0.02f);
    std::vector<float> wantF(want.size()), gotF(want.size(), -1.0f);
    for (int i = 0; i < s.count; ++i) {
      // The matrix's own row scales double as the bias, simply because they are an array with one
      // float per row.
      finishPortable(m, want.data() + i * m.rows, scales[i], m.scales.data(),
                     wantF.data() + i * m.rows);
    }
    ASSERT_TRUE(amxProducts(m, a.get(), s.count, stride, nullptr, scales.data(), 1, m.scales.data(),
                            gotF.data()));
    EXPECT_EQ(gotF, wantF) << s.rows << "x" << s.cols << " count " << s.count << " (floats)";
  }
  setAmx(was);
}

TEST(Avx2Exact, ExtremeValuesDoNotOverflowThePairSums) {
  REQUIRE_AVX2();
  int cols = 200;
  std::vector<std::int8_t> w(cols, -128);
  float scale = 1.0f;
  PackedMatrix m;
  m.pack(w.data(), &scale, 1, cols);
  // The whole stride is filled with -127, any padding included. The total is right only if the
  // weights past column 200 count as zero.
  std::vector<std::int16_t> a(m.stride, -127);
  std::int32_t out = 0;
  avx2Matvec()(m, a.data(), &out);
  // Each product is 128 * 127 = 16256, so the 200 columns give 3251200, far outside 16 bits.
  EXPECT_EQ(out, 128 * 127 * cols);
}

// What the fast routine is meant to compute: unsigned activations a + z
// clamped to 0 ... 255, pair sums saturated to 16 bits, minus z * rowSum.
std::int32_t fastReference(PackedMatrix const& m, int r, std::int16_t const* a, int z) {
  // Rows of the packed data lie m.stride apart, not m.cols, because packing may pad them.
  std::int8_t const* w = m.data.data() + static_cast<std::ptrdiff_t>(r) * m.stride;
  std::int64_t total = 0;
  for (int k = 0; k < m.cols; k += 2) {
    std::int64_t sum = 0;
    // With an odd column count the last column forms a pair of its own.
    for (int j = k; j < std::min(k + 2, m.cols); ++j) {
      sum += std::int64_t{w[j]} * std::clamp(a[j] + z, 0, 255);
    }
    // Saturation acts on each pair, not on the total. Two weights of 127 with inputs of 255 give
    // 64770, which counts as 32767.
    total += std::clamp<std::int64_t>(sum, -32768, 32767);
  }
  // Adding z to each activation added z times the row's weight sum, which is taken off here. The
  // result is the true product only where no activation was clamped and no pair saturated.
  return static_cast<std::int32_t>(total - std::int64_t{z} * m.rowSums[r]);
}

TEST(Avx2Fast, FollowsTheSaturatingPairArithmeticForEveryZeroPoint) {
  REQUIRE_AVX2();
  std::mt19937 rng(5);
  // At 128 no activation from -127 to 127 is clamped. At 64, one of -100 becomes -36 and is
  // clamped to 0, so the lower zero points exercise the clamping as well as the saturation.
  for (int z : {64, 80, 96, 112, 128}) {
    for (Shape s : kShapes) {
      PackedMatrix m = randomMatrix(rng, s.rows, s.cols);
      int stride = m.stride + static_cast<int>(rng() % 3);
      std::size_t size = 0;
      auto a = activations<std::int16_t>(rng, s.count, stride, s.cols, size);
      std::vector<std::int32_t> got(static_cast<std::size_t>(s.count) * s.rows, -1);
      avx2FastMatmulRoutine(z)(m, a.get(), s.count, stride, got.data());
      for (int i = 0; i < s.count; ++i) {
        for (int r = 0; r < s.rows; ++r) {
          ASSERT_EQ(got[i * s.rows + r], fastReference(m, r, a.get() + i * stride, z))
              << "zero point " << z << " shape " << s.rows << "x" << s.cols << " row " << r;
        }
      }
    }
  }
  // Routines exist for particular zero points only; for 100 and 0 the lookup returns null, so a
  // caller must check before calling.
  EXPECT_EQ(avx2FastMatvecRoutine(100), nullptr);
  EXPECT_EQ(avx2FastMatmulRoutine(0), nullptr);
}

TEST(Avx2Fast, ZeroPoint128MatchesTheProbeAndIsExactUnderThePairConstraint) {
  REQUIRE_AVX2();
  std::mt19937 rng(8);
  forcePath(Path::Scalar);
  for (bool pairs : {false, true}) {
    PackedMatrix m = randomMatrix(rng, 37, 129, pairs);
    std::vector<std::int16_t> a16(m.stride, 0);
    std::vector<std::int8_t> a8(m.stride, 0);
    std::uniform_int_distribution<int> dist(-127, 127);
    // One draw fills both buffers, so the 8-bit scalar routine and the 16-bit fast one see the
    // same activations; the elements after the last column stay zero in both.
    for (int k = 0; k < m.cols; ++k)
      a8[k] = static_cast<std::int8_t>(a16[k] = static_cast<std::int16_t>(dist(rng)));
    std::vector<std::int32_t> exact(m.rows), emulated(m.rows), fast(m.rows);
    scalarMatvec()(m, a8.data(), exact.data());
    // While the probe is on, the scalar routine imitates the unsigned, saturating arithmetic. It
    // is switched on for this one call, after the exact sums are taken and before the fast routine
    // runs.
    setUnsignedProbe(true, true);
    scalarMatvec()(m, a8.data(), emulated.data());
    setUnsignedProbe(false, false);
    avx2FastMatvecRoutine(128)(m, a16.data(), fast.data());
    EXPECT_EQ(fast, emulated) << "pair constraint " << pairs;
    // At zero point 128 nothing is clamped, so saturation is the only source of error, and the
    // constraint keeps each pair sum within 16 bits. Without it the results must differ, which
    // shows that the inputs do reach saturation.
    if (pairs) {
      EXPECT_EQ(fast, exact);
    } else {
      EXPECT_NE(fast, exact) << "random full-range weights should saturate some pair";
    }
  }
  resetUnsignedProbe();
}

// Fast against Exact on what the network feeds the products: weights and
// activations quantised from normal floats, outputs finished to floats. The
// error is stated relative to the largest output magnitude of the product.
TEST(Avx2Fast, StaysWithinTheStatedToleranceOfExact) {
  REQUIRE_AVX2();
  std::mt19937 rng(21);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  for (bool pairs : {false, true}) {
    double worst = 0.0;
    for (int trial = 0; trial < 60; ++trial) {
      // Odd trials have 288 rows and even ones 128; every third trial has 384 columns and the
      // others 128, so the four combinations all occur.
      int rows = trial % 2 ? 288 : 128, cols = trial % 3 ? 128 : 384;
      std::vector<float> wf(static_cast<std::size_t>(rows) * cols), scales(rows);
      std::vector<std::int8_t> w(wf.size());
      for (auto& v : wf) v = normal(rng);
      for (int r = 0; r < rows; ++r) {
        // Each row is quantised on its own and has its own scale, which pack stores and finish
        // later uses to turn the sums back into floats.
        scales[r] = quantise(wf.data() + r * cols, cols, w.data() + r * cols, cols);
      }
      bool saved = pairConstraint();
      setPairConstraint(pairs);
      PackedMatrix m;
      m.pack(w.data(), scales.data(), rows, cols);
      setPairConstraint(saved);
      std::vector<float> x(cols);
      for (auto& v : x) v = normal(rng);
      std::vector<std::int16_t> a(m.stride);
      float s = quantise16(x.data(), cols, a.data(), m.stride);
      std::vector<std::int32_t> exact(rows), fast(rows);
      // Both routines get the same packed weights and activations and are finished with the same
      // scale, so the difference between the floats comes from the integer arithmetic alone.
      avx2Matvec()(m, a.data(), exact.data());
      avx2FastMatvecRoutine(128)(m, a.data(), fast.data());
      std::vector<float> fe(rows), ff(rows);
      finish(m, exact.data(), s, nullptr, fe.data());
      finish(m, fast.data(), s, nullptr, ff.data());
      float largest = 0.0f;
      // Errors are divided by the largest exact output of the trial and not by each row's own, as
      // a row whose sum nearly cancels would make a small error look huge.
      for (float v : fe) largest = std::max(largest, std::fabs(v));
      for (int r = 0; r < rows; ++r)
        worst = std::max(worst, double{std::fabs(fe[r] - ff[r]) / largest});
    }
    if (pairs) {
      // The constrained case must be exactly zero, not just small. The unconstrained bound is
      // wide, half of the largest output, because saturated pairs can lose a good deal.
      EXPECT_EQ(worst, 0.0);
    } else {
      EXPECT_LT(worst, 0.5);
    }
  }
}

// ---------------------------------------------------------------- dispatch

TEST(Avx2Dispatch, ChoosesAvx2AndSwitchesToTheFastRoutinesWithFastAccuracy) {
  REQUIRE_AVX2();
  forcePath(Path::Avx2);
  EXPECT_EQ(activePath(), Path::Avx2);
  // The status is the number of the path in use. The environment test below expects 0x100 on top
  // of it when a requested path could not run.
  EXPECT_EQ(pathStatus(), 1);
  EXPECT_EQ(activationKind(), 1);
  // Full-scale pairs saturate in the fast arithmetic only.
  int cols = 6;
  // Six columns of 127 make three pairs, each of which overflows 16 bits in the fast arithmetic
  // once the activations are shifted by 128.
  std::vector<std::int8_t> w(cols, 127);
  float scale = 1.0f;
  PackedMatrix m;
  m.pack(w.data(), &scale, 1, cols);
  std::vector<std::int16_t> a(m.stride, 0);
  std::fill(a.begin(), a.begin() + cols, std::int16_t{127});
  // Accuracy and pair constraint are both global and both changed below, so they are saved
  // together before the first change.
  Accuracy saved = accuracy();
  bool savedPairs = pairConstraint();
  std::int32_t out = 0;
  setAccuracy(Accuracy::Exact);
  matvec(m, a.data(), &out);
  EXPECT_EQ(out, 127 * 127 * cols);
  // Without the pair constraint Fast keeps the exact routines.
  setPairConstraint(false);
  // Accuracy is set again after each change of the constraint, as the routines are chosen with the
  // constraint then in force.
  setAccuracy(Accuracy::Fast);
  matvec(m, a.data(), &out);
  EXPECT_EQ(out, 127 * 127 * cols);
  // With it, the fast ones (this matrix was packed before, unconstrained).
  setPairConstraint(true);
  setAccuracy(Accuracy::Fast);
  matvec(m, a.data(), &out);
  // Each pair reaches 2 * 127 * 255 = 64770 and saturates to 32767, so three give 98301. Taking
  // off 128 * 762 = 97536 leaves 765, where the exact sum is 96774.
  EXPECT_EQ(out, 3 * 32767 - 128 * 127 * cols);
  matmul(m, a.data(), 1, m.stride, &out);
  EXPECT_EQ(out, 3 * 32767 - 128 * 127 * cols);
  setPairConstraint(savedPairs);
  // Head matrices keep 8-bit activations and exact sums.
  std::vector<std::int8_t> a8(m.stride, 0);
  std::fill(a8.begin(), a8.begin() + cols, std::int8_t{127});
  // Fast accuracy is still set here, so this shows that the head product does not follow it.
  exactMatmul()(m, a8.data(), 1, m.stride, &out);
  EXPECT_EQ(out, 127 * 127 * cols);
  setAccuracy(saved);
  forcePath(Path::Scalar);
  EXPECT_EQ(activePath(), Path::Scalar);
  EXPECT_EQ(activationKind(), 0);
}

TEST(VnniDispatch, TheVnniPathsTakeByteActivationsAndStayExactWithFastAccuracy) {
  std::mt19937 rng(6);
  // Seventy columns are more than one 64-byte block, so the routines also handle a remainder.
  PackedMatrix m = randomMatrix(rng, 5, 70);
  std::vector<std::int8_t> a(m.stride, 0);
  std::fill(a.begin(), a.begin() + m.cols, std::int8_t{127});
  std::vector<std::int32_t> want(m.rows), got(m.rows);
  scalarMatvec()(m, a.data(), want.data());
  Accuracy saved = accuracy();
  for (Path p : {Path::Avx2Vnni, Path::Avx512Vnni}) {
    // The loop goes on to the next path when this processor lacks one, so forcePath is called only
    // for paths that can run.
    if ((p == Path::Avx2Vnni ? avx2VnniMatvec() : avx512VnniMatvec()) == nullptr) continue;
    forcePath(p);
    EXPECT_EQ(activePath(), p);
    EXPECT_EQ(activationKind(), 0);
    for (Accuracy acc : {Accuracy::Exact, Accuracy::Fast}) {
      setAccuracy(acc);
      std::fill(got.begin(), got.end(), -1);
      matvec(m, a.data(), got.data());
      EXPECT_EQ(got, want) << pathName(p);
      std::fill(got.begin(), got.end(), -1);
      exactMatmul()(m, a.data(), 1, m.stride, got.data());
      EXPECT_EQ(got, want) << pathName(p);
    }
  }
  setAccuracy(saved);
  forcePath(Path::Scalar);
}

// The path must be forced before the float mode is applied. On the scalar path the request is
// refused with false and the baseline table is in use afterwards, even though an AVX2 table was
// active just before. Comparing addresses shows which table was chosen, not merely that it gives
// like results.
TEST(Avx2Dispatch, VariantFloatTablesNeedAProcessorSpecificPath) {
  REQUIRE_AVX2();
  forcePath(Path::Avx2);
  EXPECT_TRUE(applyFloatMode(FloatMode::Avx2));
  EXPECT_EQ(&activeFloats(), floats::avx2Table());
  EXPECT_TRUE(applyFloatMode(FloatMode::Avx2TanhGelu));
  EXPECT_EQ(&activeFloats(), floats::avx2FastGeluTable());
  forcePath(Path::Scalar);
  EXPECT_FALSE(applyFloatMode(FloatMode::Avx2));
  EXPECT_EQ(&activeFloats(), baselineFloats());
}

// Runs in a child process only: reports what this process chose.
TEST(KernelChoiceChild, Report) {
  // In an ordinary run of the whole suite this test skips itself; the test below starts it by name
  // in a child with its own environment.
  if (!velnor::testing::inChild()) GTEST_SKIP() << "runs in a child process";
  ensureFloatDefault();
  // An 8-bit product through the dispatched routine when the path takes
  // 8-bit activations, else through the exact head product.
  std::mt19937 rng(2);
  PackedMatrix m = randomMatrix(rng, 9, 45);
  std::vector<std::int8_t> a(m.stride, 0);
  // The values climb by 5 from -127 at column 0 to 93 at column 44, so both signs occur and all
  // fit in a byte.
  for (int k = 0; k < m.cols; ++k) a[k] = static_cast<std::int8_t>(k * 5 % 255 - 127);
  std::vector<std::int32_t> got(m.rows), want(m.rows);
  if (activationKind() == 0) {
    matvec(m, a.data(), got.data());
  } else {
    exactMatmul()(m, a.data(), 1, m.stride, got.data());
  }
  scalarMatvec()(m, a.data(), want.data());
  // The parent looks up path, status, floats and products by these names, so the keys and the
  // line's form must change on both sides together. The products are compared here because the
  // parent sees only text.
  std::printf("REPORT path=%s status=%d accuracy=%d floats=%d products=%s\n",
              pathName(activePath()), pathStatus(), static_cast<int>(accuracy()),
              fastFloatsInUse() ? 1 : 0, got == want ? "same" : "different");
}

TEST(KernelChoice, EnvironmentSteersThePathAndAProcessorWithoutAvx2KeepsScalar) {
  // A child must not start children of its own.
  if (velnor::testing::inChild()) GTEST_SKIP();
  bool avx2 = cpuHasAvx2();
  // The index is the numeric value of Path, 0 for scalar up to 3 for the 512-bit VNNI path; the
  // casts and the expected status below rely on that order.
  bool runs[4] = {true, avx2Matvec() != nullptr, avx2VnniMatvec() != nullptr,
                  avx512VnniMatvec() != nullptr};
  // The automatic choice prefers the 512-bit VNNI routines, then the 256-bit
  // ones, then plain AVX2.
  int bestPath = runs[3] ? 3 : runs[2] ? 2 : runs[1] ? 1 : 0;
  std::string best = pathName(static_cast<Path>(bestPath));
  // The variables given to one child and what it must report. Path and floats are kept as text, as
  // they are read back from the report; status is turned into text when compared.
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string path;
    int status;
    std::string floats;
  };
  // An unknown name is not an error: the upper-case AVX2 gives the automatic path without the
  // fallback flag, and the float name "other" gives the baseline table even with fast accuracy.
  std::vector<Case> cases = {
      {{}, best, bestPath, "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}}, "scalar", 0, "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "AVX2"}}, best, bestPath, "0"},
      {{{"VELNOR_SEGMENTER_FLOATS", "avx2"}}, best, bestPath, avx2 ? "1" : "0"},
      {{{"VELNOR_SEGMENTER_FLOATS", "tanhgelu"}}, best, bestPath, avx2 ? "1" : "0"},
      // The scalar path stands in for a processor without AVX2.
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}, {"VELNOR_SEGMENTER_FLOATS", "avx2"}},
       "scalar",
       0,
       "0"},
      {{{"VELNOR_SEGMENTER_KERNEL", "scalar"}, {"VELNOR_SEGMENTER_ACCURACY", "fast"}},
       "scalar",
       0,
       "0"},
      // Fast accuracy from the environment takes Fast's float table.
      {{{"VELNOR_SEGMENTER_ACCURACY", "fast"}}, best, bestPath, avx2 ? "1" : "0"},
      {{{"VELNOR_SEGMENTER_ACCURACY", "fast"}, {"VELNOR_SEGMENTER_FLOATS", "other"}},
       best,
       bestPath,
       "0"},
  };
  // A named path runs when it can; otherwise the automatic choice, flagged.
  for (int p = 1; p <= 3; ++p) {
    std::string name = pathName(static_cast<Path>(p));
    // The 0x100 applies only to the fallback, as | binds tighter than the conditional. Asking for
    // path 3 where path 1 is the best gives status 1 + 256 = 257.
    cases.push_back({{{"VELNOR_SEGMENTER_KERNEL", name}},
                     runs[p] ? name : best,
                     runs[p] ? p : bestPath | 0x100,
                     "0"});
  }
  for (auto const& c : cases) {
    std::string label;
    for (auto const& [k, v] : c.env) label += k + "=" + v + " ";
    // Each case needs a fresh process, because the choice under test is the one made from the
    // environment, and tests in this process have already forced paths and modes.
    auto child = velnor::testing::runChild("KernelChoiceChild.Report", c.env);
    // A child that fails has no report worth parsing, so its output is shown and the test stops
    // here.
    ASSERT_EQ(child.exitCode, 0) << label << "\n" << child.output;
    auto fields = velnor::testing::parseReport(child.output);
    EXPECT_EQ(fields["path"], c.path) << label;
    EXPECT_EQ(fields["status"], std::to_string(c.status)) << label;
    EXPECT_EQ(fields["floats"], c.floats) << label;
    EXPECT_EQ(fields["products"], "same") << label;
  }
}

}  // namespace
}  // namespace velnor::model::kernels
