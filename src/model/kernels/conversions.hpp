// Processor-specific versions of quantise, quantise16 and finish with the
// portable code's results bit for bit; kernels.hpp's entry points use them
// when the processor has them.
#pragma once

#include <cstdint>

#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {

struct Conversions {
  float (*quantise)(float const* x, int n, std::int8_t* out, int paddedLength);
  float (*quantise16)(float const* x, int n, std::int16_t* out, int paddedLength);
  void (*finish)(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
                 float const* bias, float* out);
  // quantiseRows; null: quantise row by row.
  void (*quantiseRows)(float const* x, int rows, int cols, int ldx, std::int8_t* out, int ldo,
                       float* scales);
  // quantiseRows16; null: quantise16 row by row.
  void (*quantiseRows16)(float const* x, int rows, int cols, int ldx, std::int16_t* out, int ldo,
                         float* scales);
};

// The AVX2/FMA versions; null when the processor lacks either.
Conversions const* avx2Conversions();
// The AVX-512 quantisation with the AVX2 rest; null without AVX-512.
Conversions const* avx512Conversions();

// The portable code, whatever the processor: the reference for the above.
float quantisePortable(float const* x, int n, std::int8_t* out, int paddedLength);
float quantise16Portable(float const* x, int n, std::int16_t* out, int paddedLength);
void finishPortable(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
                    float const* bias, float* out);

}  // namespace velnor::model::kernels
