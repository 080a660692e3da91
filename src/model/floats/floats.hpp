// Float primitives of the segmenter network and the process-wide choice of
// the table that provides them.
//
// The forward pass does its float work through a FloatKernels table so that
// processor-specific variants can be slotted in; the variant hooks provide a
// table when the processor can run it. The active table is part of the
// kernels' routine snapshot (see kernels.hpp), so switching it while other
// threads parse is safe; the exact-heads flag is a plain process-wide value
// meant to be set before parsing begins.
#pragma once

#include <cstdint>

#include "model/kernels/kernels.hpp"

namespace velnor::model {

struct FloatKernels {
  float (*dot)(float const* a, float const* b, int n);
  void (*addScaled)(float* y, float const* x, float s, int n);
  void (*addInto)(float* y, float const* x, int n);
  // out may equal x.
  void (*layerNorm)(float const* x, int n, float const* gamma, float const* beta, float* out);
  void (*gelu)(float* x, int n);
  void (*softmaxFast)(float* x, int n);
  // Multi-head attention without mask over `tokens` rows; scores holds
  // `tokens` floats of scratch.
  void (*attendHeads)(float const* q, float const* k, float const* v, int rowStride, int tokens,
                      int headDim, int heads, float scale, bool fast, float* scores, float* out,
                      int outStride);
  // layerNorm of `rows` rows of n values each (n apart in x and in out; out
  // may equal x). Null in every table that keeps the baseline's rows: then
  // layerNormRows below chooses.
  void (*layerNormRows)(float const* x, int rows, int n, float const* gamma, float const* beta,
                        float* out);
};

// Baseline: the portable results (the default, Exact accuracy). Avx2 and
// Avx2TanhGelu: the AVX2 tables below. Fast: the table of Fast accuracy,
// which approximates where that is cheaper (see avx2FastTable).
enum class FloatMode : std::uint8_t { Baseline = 0, Avx2 = 1, Avx2TanhGelu = 2, Fast = 3 };

// Marks the float default as decided (the environment is then never read for
// it) and selects the table for `mode`. Returns whether a non-baseline table
// is active.
bool useFastFloats(FloatMode mode);
// Selects the table for `mode` without touching the default; a variant table
// is used only when it exists and the kernels are not on the scalar path.
bool applyFloatMode(FloatMode mode);
// Chooses the table from VELNOR_SEGMENTER_FLOATS once per process ("avx2",
// "tanhgelu", "fast"; when it is unset, Fast accuracy's table if the
// kernels' accuracy is Fast, as VELNOR_SEGMENTER_ACCURACY=fast makes it),
// unless useFastFloats ran first.
void ensureFloatDefault();
// Marks the float default as decided, then switches the kernels' accuracy and
// the table for `mode` in one snapshot: a parse sees both or neither. Returns
// whether a non-baseline table is active.
bool useAccuracy(kernels::Accuracy accuracy, FloatMode mode);
// The table the network uses.
FloatKernels const& activeFloats();
FloatKernels const* baselineFloats();
bool fastFloatsInUse();

// Head matrices use the exact product on the int8 path when this is set.
void useExactHeads(bool on);
bool exactHeadsInUse();

// Per-thread stage timings and counts, filled by the forward pass.
struct ProfileCounters {
  double convSeconds = 0;
  double matrixSeconds = 0;
  double attentionSeconds = 0;
  std::int64_t attentionHeads = 0;
  double runSeconds = 0;
  std::int64_t runs = 0;
};
ProfileCounters profileCounters();
// Whether the stage profile is taken: the convolution, matrix and attention
// times above, the whole-run time, and the finer encoder and network stage
// times of EncodedName and Prediction. Off unless VELNOR_PROFILE starts with
// '1' when the library is loaded, or setProfiling turns it on; while it is
// off the parse path reads the clock only for the encoder's and the
// network's totals. A plain process-wide switch, meant to be set before
// parsing begins.
void setProfiling(bool on);
bool profiling();
void resetProfileCounters();
// The calling thread's counters, for the stages that fill them.
ProfileCounters& profileStorage();

namespace floats {

// Processor-specific tables (AVX2 and FMA): the first with the lookup GELU,
// the second with the tanh-approximation GELU. Null when the processor lacks
// either instruction set.
FloatKernels const* avx2Table();
FloatKernels const* avx2FastGeluTable();
// The table of Fast accuracy (AVX2 and FMA; null without them). It trades
// the baseline's bits for fewer operations where the records stay the same:
// GELU from piecewise polynomials (no memory lookups; within 5.1e-7 of the
// exact GELU everywhere, 0 at 0, infinities and NaN kept); layer norm of
// whole rows with one pass over each row for its sums (shifted by the row's
// first value, so that a large mean does not cancel the variance away); and
// attention of sixteen-channel heads with fused products. The other slots
// are those of avx2Table.
FloatKernels const* avx2FastTable();

float dotF32Baseline(float const* a, float const* b, int n);
void addScaledBaseline(float* y, float const* x, float s, int n);
void addIntoBaseline(float* y, float const* x, int n);
// Population variance, epsilon 1e-5.
void layerNormBaseline(float const* x, int n, float const* gamma, float const* beta, float* out);
// layerNorm of `rows` rows of n values each (n apart in x and in out; out may
// equal x): through f's layerNormRows slot when it has one; else where the
// processor has the exact variants, through them (several rows at once, each
// giving the baseline's row), else through f's layerNorm slot row by row.
void layerNormRows(FloatKernels const& f, float const* x, int rows, int n, float const* gamma,
                   float const* beta, float* out);
void geluBaselineRun(float* x, int n);
void softmaxFastBaseline(float* x, int n);
void attendHeadsBaseline(float const* q, float const* k, float const* v, int rowStride, int tokens,
                         int headDim, int heads, float scale, bool fast, float* scores, float* out,
                         int outStride);

// GELU by linear interpolation in a 4098-entry table over [-8, 8 + 1/256];
// 0 at or below -8, x itself at or above 8.
float geluFast(float x);
// 0.5x (1 + erf(x / sqrt 2)) with the single-precision error function.
float geluExact(float x);
// e^d for d <= 0, with d clamped at -87 (never 0).
float fastExp(float d);
// e^x by one fixed algorithm: 2^(k/32) from a table of 32 doubles times a
// cubic in double precision on the remainder, rounded once to float. The
// scalar and the vector forms give the same bits, on every C library (it
// matches glibc's expf on every float). 0 below log(2^-150), infinity above
// log(FLT_MAX), NaN for NaN.
float expExact(float x);
// Softmax of each of `rows` rows of n values (n apart) in place, with
// expExact: the running maximum (replaced only by a strictly greater value),
// e^(x - max) of each value, their sum in order, and each value times the
// reciprocal of that sum. The processor's exact variant runs where it exists.
void softmaxExactRows(float* x, int rows, int n);
// softmaxFastBaseline of each of `rows` rows of n values (n apart), in place:
// through the processor's exact variant where it exists, else through f's
// slot row by row.
void softmaxFastRows(FloatKernels const& f, float* x, int rows, int n);

// Entry i of the GELU table (i < geluTableSize).
inline constexpr int geluTableSize = 4098;
float geluTableEntry(int i);

}  // namespace floats
}  // namespace velnor::model
