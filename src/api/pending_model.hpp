// Temporary declarations of the kernel and float-mode settings the facade
// uses; removed once src/model/kernels and src/model/floats provide them.
#pragma once

#include <cstdint>

namespace velnor::model {

enum class FloatMode : std::uint8_t { Baseline = 0, Avx2 = 1, Avx2TanhGelu = 2 };
bool useFastFloats(FloatMode mode);

namespace kernels {
enum class Accuracy : std::uint8_t { Exact = 0, Fast = 1 };
void setAccuracy(Accuracy accuracy);
Accuracy accuracy();
void rememberBadPaths(char const* path);
}  // namespace kernels

}  // namespace velnor::model
