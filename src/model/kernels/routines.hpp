// Routines of the scalar path, shared between the dispatcher and the products.
#pragma once

#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {

// The portable matrix-vector product on 8-bit activations (with the probe).
void scalarRoutine(PackedMatrix const& m, void const* a, std::int32_t* out);
// Calls the current matrix-vector routine on each activation row, stepping by
// `stride` bytes.
void loopedMatmul(PackedMatrix const& m, void const* a, int count, int stride, std::int32_t* out);
// Whether the unsigned probe is enabled.
bool probeOn();
// The resolved matrix-vector routine.
MatvecFn currentMatvec();

}  // namespace velnor::model::kernels
