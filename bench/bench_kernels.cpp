// Int8 products and float primitives: the scalar routines against the AVX2
// ones at the network's shapes.
//
// Matrix arguments are rows x cols (outputs x inputs) and the activation row
// count; the routines are called directly, not through the dispatch.
// Variants: 0 scalar, 1 AVX2 exact, 2 AVX2 fast (zero point 128), 3 AVX-VNNI,
// 4 AVX-512 VNNI.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <random>
#include <vector>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/avx2_products.hpp"
#include "model/kernels/kernels.hpp"

namespace {

using namespace velnor::model;
using namespace velnor::model::kernels;

// The values are the benchmark's first argument, and their order matters: products() treats
// everything from Avx2Vnni upwards as taking 8-bit activations.
enum Variant { Scalar = 0, Avx2Exact = 1, Avx2Fast = 2, Avx2Vnni = 3, Avx512Vnni = 4 };

// The data of one product. Both activation buffers hold the same numbers in two widths, so every
// variant does the same arithmetic; the output has one row of results per activation row.
struct Inputs {
  PackedMatrix matrix;
  std::vector<std::int8_t> act8;
  std::vector<std::int16_t> act16;
  std::vector<std::int32_t> out;
};

// Makes random weights and activations. The fixed seed gives the same numbers for the same shape
// on every call, so the variants can be compared.
Inputs makeInputs(int rows, int cols, int count) {
  std::mt19937 rng(1);
  // Leaves out -128, which keeps the range symmetric around zero. The draws are made as int and
  // then narrowed, because the standard distribution is not defined for 8-bit types.
  std::uniform_int_distribution<int> dist(-127, 127);
  std::vector<std::int8_t> w(static_cast<std::size_t>(rows) * cols);
  for (auto& v : w) v = static_cast<std::int8_t>(dist(rng));
  std::vector<float> scales(rows, 0.01f);
  Inputs in;
  // Packing has to come first: the activation rows are spaced by the stride of the packed matrix,
  // which is read on the next line to size the buffers.
  in.matrix.pack(w.data(), scales.data(), rows, cols);
  std::size_t n = static_cast<std::size_t>(count) * in.matrix.stride;
  in.act8.resize(n);
  in.act16.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    in.act8[i] = static_cast<std::int8_t>(dist(rng));
    in.act16[i] = in.act8[i];
  }
  in.out.resize(static_cast<std::size_t>(count) * rows);
  return in;
}

void products(benchmark::State& state) {
  auto variant = static_cast<Variant>(state.range(0));
  int rows = static_cast<int>(state.range(1));
  int cols = static_cast<int>(state.range(2));
  int count = static_cast<int>(state.range(3));
  MatmulFn routine = nullptr;
  switch (variant) {
    case Avx2Exact:
      routine = avx2Matmul();
      break;
    case Avx2Fast:
      routine = avx2FastMatmulRoutine(128);
      break;
    case Avx2Vnni:
      routine = avx2VnniMatmul();
      break;
    case Avx512Vnni:
      routine = avx512VnniMatmul();
      break;
    default:
      break;
  }
  // Scalar leaves the pointer null on purpose and uses its own routine below. For the other
  // variants null means there is nothing to call, so the run ends here with a message and the
  // remaining benchmarks go on.
  if (variant != Scalar && routine == nullptr) {
    state.SkipWithError("this processor cannot run the routine");
    return;
  }
  Inputs in = makeInputs(rows, cols, count);
  PackedMatrix const& m = in.matrix;
  // This routine multiplies one activation row per call, while the others take all rows at once,
  // hence the loop in the scalar branch.
  MatvecFn scalar = scalarMatvec();
  // The VNNI routines take 8-bit activations, the AVX2 ones 16-bit.
  void const* act = variant >= Avx2Vnni ? static_cast<void const*>(in.act8.data())
                                        : static_cast<void const*>(in.act16.data());
  for (auto _ : state) {
    if (variant == Scalar) {
      // The scalar path's looped product.
      for (int i = 0; i < count; ++i) {
        // Input rows advance by the stride and output rows by the number of matrix rows: with 128
        // rows, i = 2 writes from out[256].
        scalar(m, in.act8.data() + static_cast<std::ptrdiff_t>(i) * m.stride,
               in.out.data() + static_cast<std::ptrdiff_t>(i) * rows);
      }
    } else {
      routine(m, act, count, m.stride, in.out.data());
    }
    benchmark::DoNotOptimize(in.out.data());
    // Together with the line above, this makes the compiler assume the results are read, so the
    // stores cannot be dropped.
    benchmark::ClobberMemory();
  }
  // Multiply-accumulates of one iteration; the flag scales them by the iteration count and divides
  // by time. For 128 x 128 with 40 activation rows that is 655,360 per iteration.
  state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(rows) * cols * count,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

// Registers every shape with every row count and variant, 5 x 4 x 5 = 100 runs. The order of the
// four arguments must match the range(0) to range(3) reads in products().
void productArguments(benchmark::internal::Benchmark* b) {
  b->ArgNames({"variant", "rows", "cols", "count"});
  struct Shape {
    int rows, cols;
  };
  for (Shape s :
       {Shape{128, 128}, Shape{384, 128}, Shape{128, 384}, Shape{288, 96}, Shape{288, 128}}) {
    for (int count : {1, 10, 40, 100}) {
      for (int variant : {Scalar, Avx2Exact, Avx2Fast, Avx2Vnni, Avx512Vnni}) {
        b->Args({variant, s.rows, s.cols, count});
      }
    }
  }
}
BENCHMARK(products)->Apply(productArguments);

// The AVX2 exact product finished to floats (what the network calls) on the
// shipped segmenter's shapes: rows x cols x activation rows of a 57-character
// name with 13 tokens (19 rows with the summary tokens). windowTaps > 0
// reads the activations as a dilated convolution's windows (taps of
// cols / windowTaps values, two positions apart) instead of packed rows.
void finishedProducts(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  int cols = static_cast<int>(state.range(1));
  int count = static_cast<int>(state.range(2));
  int taps = static_cast<int>(state.range(3));
  MatmulFinishFn routine = avx2ExactMatmulFinish();
  WindowsFinishFn windows = avx2ExactWindowsFinish();
  if (routine == nullptr || windows == nullptr) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  Inputs in = makeInputs(rows, cols, count + 8);
  PackedMatrix const& m = in.matrix;
  std::vector<float> scales(static_cast<std::size_t>(count), 0.01f), bias(rows, 0.5f);
  std::vector<float> out(static_cast<std::size_t>(count) * rows);
  for (auto _ : state) {
    if (taps > 0) {
      int const width = cols / taps;
      windows(m, in.act16.data(), count, width, taps, width, 2 * width, scales.data(), 0,
              bias.data(), out.data());
    } else {
      routine(m, in.act16.data(), count, m.stride, scales.data(), 1, bias.data(), out.data());
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(rows) * cols * count,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(finishedProducts)
    ->ArgNames({"rows", "cols", "count", "windowTaps"})
    ->Args({48, 132, 57, 0})
    ->Args({48, 144, 57, 3})
    ->Args({64, 48, 13, 0})
    ->Args({192, 64, 19, 0})
    ->Args({64, 64, 19, 0})
    ->Args({128, 64, 19, 0})
    ->Args({64, 128, 19, 0})
    ->Args({64, 112, 13, 0})
    ->Args({36, 64, 13, 0});

// The core's ceiling for the exact product's instruction: independent
// 16-bit pair multiply-adds (vpmaddwd) with their 32-bit additions, from
// registers only, as the product's inner step issues them (two weight
// vectors, one broadcast per activation row), and the multiply-adds alone.
// 16 multiply-adds per instruction.
#if defined(__x86_64__)
__attribute__((target("avx2"))) void productPeak(benchmark::State& state) {
  if (!cpuHasAvx2()) {
    state.SkipWithError("this processor has no AVX2");
    return;
  }
  constexpr int kSteps = 1024;
  __m256i w0 = _mm256_set1_epi16(3), w1 = _mm256_set1_epi16(5);
  // Named accumulators: an array of them is kept on the stack.
  __m256i c00 = _mm256_setzero_si256(), c01 = c00, c10 = c00, c11 = c00, c20 = c00, c21 = c00;
  __m256i c30 = c00, c31 = c00, c40 = c00, c41 = c00, c50 = c00, c51 = c00;
  alignas(32) static std::int32_t const pairs[6] = {1, 2, 3, 4, 5, 6};
  auto pair = [](std::int32_t const* p) __attribute__((target("avx2"))) {
    return _mm256_castps_si256(_mm256_broadcast_ss(reinterpret_cast<float const*>(p)));
  };
  // additions 0: the multiply-adds alone, each accumulator fed back as the
  // next one's weights (the instruction's own ceiling).
  bool const additions = state.range(0) != 0;
#define VELNOR_PEAK_STEP(i, s0, s1)                                        \
  do {                                                                     \
    __m256i const b = pair(pairs + (i));                                   \
    if (additions) {                                                       \
      s0 = _mm256_add_epi32(s0, _mm256_madd_epi16(w0, b));                 \
      s1 = _mm256_add_epi32(s1, _mm256_madd_epi16(w1, b));                 \
    } else {                                                               \
      s0 = _mm256_madd_epi16(s0, b);                                       \
      s1 = _mm256_madd_epi16(s1, b);                                       \
    }                                                                      \
  } while (false)
  for (auto _ : state) {
    for (int k = 0; k < kSteps; ++k) {
      VELNOR_PEAK_STEP(0, c00, c01);
      VELNOR_PEAK_STEP(1, c10, c11);
      VELNOR_PEAK_STEP(2, c20, c21);
      VELNOR_PEAK_STEP(3, c30, c31);
      VELNOR_PEAK_STEP(4, c40, c41);
      VELNOR_PEAK_STEP(5, c50, c51);
      // Keeps the compiler from folding the loop.
      __asm__ volatile("" : "+x"(w0), "+x"(w1));
    }
  }
#undef VELNOR_PEAK_STEP
  for (__m256i v : {c00, c01, c10, c11, c20, c21, c30, c31, c40, c41, c50, c51}) {
    benchmark::DoNotOptimize(v);
  }
  state.counters["MAC/s"] = benchmark::Counter(kSteps * 12.0 * 16.0,
                                               benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(productPeak)->ArgName("additions")->Arg(1)->Arg(0);
#endif

FloatKernels const* table(int which) {
  if (which == 0) return baselineFloats();
  if (which == 3) return floats::avx2FastTable();
  return which == 1 ? floats::avx2Table() : floats::avx2FastGeluTable();
}

// The generator is local with a fixed seed, so equal lengths give equal values on every call and
// all tables work on the same input.
std::vector<float> normalValues(std::size_t n) {
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = normal(rng);
  return v;
}

// Returns from the function it is used in and expects a variable named state there, so it fits
// only directly inside a benchmark function that returns void.
#define REQUIRE_TABLE(t)                      \
  if ((t) == nullptr) {                       \
    state.SkipWithError("no AVX2/FMA table"); \
    return;                                   \
  }

// Table 0: baseline, 1: AVX2 lookup GELU, 2: AVX2 tanh GELU, 3: Fast accuracy's.
void floatDot(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto a = normalValues(static_cast<std::size_t>(n)), b = normalValues(static_cast<std::size_t>(n));
  for (auto _ : state) benchmark::DoNotOptimize(t->dot(a.data(), b.data(), n));
}
BENCHMARK(floatDot)->ArgNames({"table", "n"})->ArgsProduct({{0, 1}, {96, 128, 384}});

void floatLayerNorm(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n)), g = normalValues(static_cast<std::size_t>(n));
  std::vector<float> out(static_cast<std::size_t>(n));
  for (auto _ : state) {
    t->layerNorm(x.data(), n, g.data(), g.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(floatLayerNorm)->ArgNames({"table", "n"})->ArgsProduct({{0, 1, 3}, {96, 128}});

// The network's form: a whole stage's rows at once (60 rows of the character
// convolutions, 20 of the token layers).
void floatLayerNormRows(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int rows = static_cast<int>(state.range(1));
  int n = static_cast<int>(state.range(2));
  std::size_t const cells = static_cast<std::size_t>(rows) * static_cast<std::size_t>(n);
  auto x = normalValues(cells), g = normalValues(static_cast<std::size_t>(n));
  std::vector<float> out(cells);
  for (auto _ : state) {
    floats::layerNormRows(*t, x.data(), rows, n, g.data(), g.data(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * rows);
}
BENCHMARK(floatLayerNormRows)
    ->ArgNames({"table", "rows", "n"})
    ->ArgsProduct({{0, 3}, {20, 60}, {96, 128}})
    // The shipped segmenter's: its convolutions' 48 channels, its 19 token rows of 64.
    ->Args({0, 60, 48})
    ->Args({0, 19, 64});

// Quantisation of a matrix's input rows into 16-bit values (the AVX2 path's
// activations) at the shipped shapes: rows x cols, rows padded to the stride.
void quantiseRowsInto16(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  int cols = static_cast<int>(state.range(1));
  int const ldo = (cols + 31) / 32 * 32;
  auto x = normalValues(static_cast<std::size_t>(rows) * cols);
  std::vector<std::int16_t> out(static_cast<std::size_t>(rows) * ldo);
  std::vector<float> scales(static_cast<std::size_t>(rows));
  for (auto _ : state) {
    quantiseRows16(x.data(), rows, cols, cols, out.data(), ldo, scales.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * rows * cols);
}
BENCHMARK(quantiseRowsInto16)->ArgNames({"rows", "cols"})->Args({19, 64})->Args({19, 128});

void floatAddInto(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n));
  std::vector<float> y(static_cast<std::size_t>(n), 0.0f);
  for (auto _ : state) {
    // The sum is not reset between iterations: y keeps growing by x, and only the addition is
    // timed.
    t->addInto(y.data(), x.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(floatAddInto)->ArgNames({"table", "n"})->ArgsProduct({{0, 1}, {40 * 128}});

void floatGelu(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n));
  std::vector<float> y(x.size());
  for (auto _ : state) {
    // Fixed-size pieces: the library copy of the whole buffer takes longer
    // than the GELU here (see floatGeluForms).
    for (int k = 0; k + 8 <= n; k += 8) std::memcpy(y.data() + k, x.data() + k, 32);
    t->gelu(y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(floatGelu)->ArgNames({"table", "n"})->ArgsProduct({{0, 1, 2, 3}, {40 * 512}});

// The exact GELU lookup's two ways of fetching the table: form 0 the one
// this processor uses, form 1 gathers.
void floatGeluForms(benchmark::State& state) {
  floats::ExactVariants const* v = floats::avx2ExactVariants();
  if (v == nullptr) {
    state.SkipWithError("this processor has no AVX2/FMA");
    return;
  }
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n));
  std::vector<float> y(x.size());
  auto run = state.range(0) == 0 ? v->gelu : v->geluByGathers;
  for (auto _ : state) {
    // Fixed-size pieces compile to plain moves; the library copy of the whole
    // buffer measured slower than the lookup itself here.
    for (int k = 0; k + 8 <= n; k += 8) std::memcpy(y.data() + k, x.data() + k, 32);
    run(y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(floatGeluForms)->ArgNames({"form", "n"})->ArgsProduct({{0, 1}, {40 * 512}});

void floatSoftmax(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n));
  std::vector<float> y(x.size());
  for (auto _ : state) {
    // Restores the input, since a softmax applied again and again to its own output would soon see
    // nearly equal values.
    y = x;
    t->softmaxFast(y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(floatSoftmax)->ArgNames({"table", "n"})->ArgsProduct({{0, 1}, {40}});

// The exact softmax of the heads' rows: a 13-token name's 36 span types.
void floatSoftmaxExactRows(benchmark::State& state) {
  int rows = static_cast<int>(state.range(0));
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(rows) * n);
  std::vector<float> y(x.size());
  for (auto _ : state) {
    std::memcpy(y.data(), x.data(), x.size() * sizeof(float));
    floats::softmaxExactRows(y.data(), rows, n);
    benchmark::DoNotOptimize(y.data());
  }
  state.SetItemsProcessed(state.iterations() * rows * n);
}
BENCHMARK(floatSoftmaxExactRows)->ArgNames({"rows", "n"})->Args({13, 36});

// One encoder layer's attention core: tokens x (heads * headDim).
void floatAttention(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int tokens = static_cast<int>(state.range(1));
  int heads = 4, headDim = static_cast<int>(state.range(2)), d = heads * headDim;
  auto qkv = normalValues(static_cast<std::size_t>(tokens) * 3 * d);
  std::vector<float> scores(static_cast<std::size_t>(tokens)),
      out(static_cast<std::size_t>(tokens) * d);
  for (auto _ : state) {
    t->attendHeads(qkv.data(), qkv.data() + d, qkv.data() + 2 * d, 3 * d, tokens, headDim, heads,
                   0.2f, true, scores.data(), out.data(), d);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(floatAttention)
    ->ArgNames({"table", "tokens", "headDim"})
    ->ArgsProduct({{0, 1, 3}, {12, 40}, {16, 24, 32}});

}  // namespace

BENCHMARK_MAIN();
