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
#include <random>
#include <vector>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/avx2_products.hpp"
#include "model/kernels/kernels.hpp"

namespace {

using namespace velnor::model;
using namespace velnor::model::kernels;

enum Variant { Scalar = 0, Avx2Exact = 1, Avx2Fast = 2, Avx2Vnni = 3, Avx512Vnni = 4 };

struct Inputs {
  PackedMatrix matrix;
  std::vector<std::int8_t> act8;
  std::vector<std::int16_t> act16;
  std::vector<std::int32_t> out;
};

Inputs makeInputs(int rows, int cols, int count) {
  std::mt19937 rng(1);
  std::uniform_int_distribution<int> dist(-127, 127);
  std::vector<std::int8_t> w(static_cast<std::size_t>(rows) * cols);
  for (auto& v : w) v = static_cast<std::int8_t>(dist(rng));
  std::vector<float> scales(rows, 0.01f);
  Inputs in;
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
  if (variant != Scalar && routine == nullptr) {
    state.SkipWithError("this processor cannot run the routine");
    return;
  }
  Inputs in = makeInputs(rows, cols, count);
  PackedMatrix const& m = in.matrix;
  MatvecFn scalar = scalarMatvec();
  // The VNNI routines take 8-bit activations, the AVX2 ones 16-bit.
  void const* act = variant >= Avx2Vnni ? static_cast<void const*>(in.act8.data())
                                        : static_cast<void const*>(in.act16.data());
  for (auto _ : state) {
    if (variant == Scalar) {
      // The scalar path's looped product.
      for (int i = 0; i < count; ++i) {
        scalar(m, in.act8.data() + static_cast<std::ptrdiff_t>(i) * m.stride,
               in.out.data() + static_cast<std::ptrdiff_t>(i) * rows);
      }
    } else {
      routine(m, act, count, m.stride, in.out.data());
    }
    benchmark::DoNotOptimize(in.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["MAC/s"] = benchmark::Counter(static_cast<double>(rows) * cols * count,
                                               benchmark::Counter::kIsIterationInvariantRate);
}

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

FloatKernels const* table(int which) {
  if (which == 0) return baselineFloats();
  if (which == 3) return floats::avx2FastTable();
  return which == 1 ? floats::avx2Table() : floats::avx2FastGeluTable();
}

std::vector<float> normalValues(std::size_t n) {
  std::mt19937 rng(3);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<float> v(n);
  for (auto& x : v) x = normal(rng);
  return v;
}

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
    ->ArgsProduct({{0, 3}, {20, 60}, {96, 128}});

void floatAddInto(benchmark::State& state) {
  FloatKernels const* t = table(static_cast<int>(state.range(0)));
  REQUIRE_TABLE(t);
  int n = static_cast<int>(state.range(1));
  auto x = normalValues(static_cast<std::size_t>(n));
  std::vector<float> y(static_cast<std::size_t>(n), 0.0f);
  for (auto _ : state) {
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
    y = x;
    t->softmaxFast(y.data(), n);
    benchmark::DoNotOptimize(y.data());
  }
}
BENCHMARK(floatSoftmax)->ArgNames({"table", "n"})->ArgsProduct({{0, 1}, {40}});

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
