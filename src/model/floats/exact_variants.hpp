// Processor-specific versions of the baseline float primitives that give the
// baseline's results bit for bit: every rounding step the portable code takes
// is taken here too, in the same order, only several independent values at a
// time (vector lanes, or several rows of a layer normalisation at once) and
// with fused multiply-adds done by the instruction rather than a libm call.
//
// The baseline functions of floats.hpp call these when the processor has
// them, so a parse gives the same results on every machine.
#pragma once

#include <cstdint>

namespace velnor::model::floats {

struct ExactVariants {
  float (*dot)(float const* a, float const* b, int n);
  void (*addScaled)(float* y, float const* x, float s, int n);
  void (*addInto)(float* y, float const* x, int n);
  void (*layerNorm)(float const* x, int n, float const* gamma, float const* beta, float* out);
  // `rows` rows of n values, `n` apart in x and in out (out may equal x).
  void (*layerNormRows)(float const* x, int rows, int n, float const* gamma, float const* beta,
                        float* out);
  void (*gelu)(float* x, int n);
  // The same lookup fetching the table by gathers, the form `gelu` takes on
  // processors other than AMD's (where it fetches by plain loads); here so
  // that tests check both forms on any machine.
  void (*geluByGathers)(float* x, int n);
  void (*softmaxFast)(float* x, int n);
  // softmaxFast of each of `rows` rows of n values (n apart).
  void (*softmaxFastRows)(float* x, int rows, int n);
  void (*softmaxExactRows)(float* x, int rows, int n);
  void (*attendHeads)(float const* q, float const* k, float const* v, int rowStride, int tokens,
                      int headDim, int heads, float scale, bool fast, float* scores, float* out,
                      int outStride);
};

// The AVX2/FMA versions; null when the processor lacks either.
ExactVariants const* avx2ExactVariants();

// The variants the baseline functions use (null: the portable code runs).
ExactVariants const* exactVariants();

// The portable code itself, whatever the processor: the reference the
// variants are checked against.
float dotF32Portable(float const* a, float const* b, int n);
void addScaledPortable(float* y, float const* x, float s, int n);
void layerNormPortable(float const* x, int n, float const* gamma, float const* beta, float* out);
void geluPortableRun(float* x, int n);
void softmaxFastPortable(float* x, int n);
void softmaxExactRowsPortable(float* x, int rows, int n);
// The GELU table itself (geluTableSize entries): entries i and i + 1 sit side
// by side, so one 8-byte load fetches both ends of an interpolation step.
float const* geluTablePointer();
// expExact's table: entry i is the bits of 2^(i/32) minus i << 47, so that
// adding k << 47 for k = 32q + i gives 2^(k/32).
extern std::uint64_t const expExactTable[32];
void attendHeadsPortable(float const* q, float const* k, float const* v, int rowStride, int tokens,
                         int headDim, int heads, float scale, bool fast, float* scores, float* out,
                         int outStride);

}  // namespace velnor::model::floats
