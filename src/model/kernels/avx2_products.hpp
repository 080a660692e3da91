// AVX2 product routines beyond the path hooks declared in kernels.hpp.
#pragma once

#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {

// Whether the processor (and the operating system) can run AVX2 and FMA code.
// Checked once; every AVX2 hook answers null when this is false.
bool cpuHasAvx2();

// A matrix-matrix product on 8-bit activations (stride in bytes) with the
// same int32 results as the scalar routine, for callers that quantise to
// 8 bits while the AVX2 path, which takes 16-bit activations, is active.
// Null without AVX2.
MatmulFn avx2ExactMatmul8();

// matmulFinish's exact AVX2 routine on 16-bit activations: the exact
// product with finish applied in registers (the same floats). Null without
// AVX2.
MatmulFinishFn avx2ExactMatmulFinish();
// The same adding each finished value to what `out` holds (matmulFinishAdd).
MatmulFinishFn avx2ExactMatmulFinishAdd();

// windowsFinish's exact AVX2 routine on 16-bit activations (the same floats
// as gathering the windows, then avx2ExactMatmulFinish). Null without AVX2.
WindowsFinishFn avx2ExactWindowsFinish();

// The fast routines behind avx2FastMatvec / avx2FastMatmul, whatever the pair
// constraint: unsigned activations a + zeroPoint clamped to 0 ... 255, pair
// sums saturated to 16 bits, minus zeroPoint * rowSums. Null without AVX2 or
// for a zero point other than 64, 80, 96, 112, 128.
MatvecFn avx2FastMatvecRoutine(int zeroPoint);
MatmulFn avx2FastMatmulRoutine(int zeroPoint);

}  // namespace velnor::model::kernels
