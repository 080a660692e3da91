// Integer arithmetic of the segmenter network: packed int8 weight matrices,
// per-row quantisation of float activations, int32 products, the step back to
// floats, and the process-wide choice of product routine.
//
// Besides the portable scalar path there are three processor-specific path
// names. A path's hooks give routines only when the processor can run them;
// dispatch picks the fastest such path (or the one VELNOR_SEGMENTER_KERNEL
// names, when it can run) and ends on the scalar path otherwise. Every path's
// routines give the scalar routine's int32 sums, except that on the AVX2 path
// with the pair constraint on, Fast accuracy selects routines on unsigned
// activations with 16-bit pair sums (exact at zero point 128, since the
// constraint keeps every pair sum within 16 bits).
//
// The path, accuracy, fast zero point and float table form one immutable
// snapshot, published whole by every change and pinned by each parse, so they
// may be switched at any time. The other settings (pair constraint, probe,
// AMX) are plain process-wide values meant to be set before parsing begins.
#pragma once

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace velnor::model {
struct FloatKernels;
}

namespace velnor::model::kernels {

// The quantiser's level of one value at a given inverse scale, as a float
// holding an integer in [-127, 127]: scale, clamp (NaN fails both comparisons
// and ends at 127; clamping first and rounding after gives the same result as
// the other order), then round to the nearest integer, ties to even, by adding
// and removing 1.5 * 2^23 in the default rounding mode. Every quantise routine
// computes exactly this, and so must whatever stands in for their levels.
inline float quantisedLevel(float x, float inverse) {
  float r = x * inverse;
  r = r < 127.0f ? r : 127.0f;
  r = r > -127.0f ? r : -127.0f;
#if FLT_EVAL_METHOD == 0
  r = (r + 12582912.0f) - 12582912.0f;
#else
  r = std::nearbyint(r);
#endif
  return r;
}

enum class Path : std::uint8_t { Scalar = 0, Avx2 = 1, Avx2Vnni = 2, Avx512Vnni = 3 };

enum class Accuracy : std::uint8_t { Exact = 0, Fast = 1 };

// An int8 matrix laid out for the products: each row is padded with zero
// bytes to `stride`, a multiple of the stride quantum.
struct PackedMatrix {
  std::int32_t rows = 0;
  std::int32_t cols = 0;
  std::int32_t stride = 0;
  std::vector<std::int8_t> data;      // rows * stride bytes
  std::vector<float> scales;          // real weight = int8 value * scales[row]
  std::vector<std::int32_t> rowSums;  // sum of the first cols stored values of each row
  // The stored values once more, laid out for the dot-product instructions:
  // blocks of panelRows rows, each block a run of ceil(cols / 4) groups of 64
  // bytes; group g holds, for each of the block's rows in turn, columns 4g to
  // 4g + 3 as unsigned bytes w + 128. Rows beyond `rows` and columns beyond
  // `cols` hold 0, so they add nothing whatever the activations there are.
  std::vector<std::uint8_t> panel;
  static constexpr int panelRows = 16;
  int panelGroups() const { return (cols + 3) / 4; }
  // The stored values once more as 16-bit integers for the AVX2 exact
  // products, laid out only where the processor runs AVX2 (empty otherwise):
  // blocks of pairRows rows, each block a run of ceil(cols / 2) groups of 16
  // values; group g holds, for each of the block's rows in turn, columns 2g
  // and 2g + 1. Rows beyond `rows` and columns beyond `cols` hold 0. Two
  // bytes a weight: one load gives eight rows' pairs for vpmaddwd.
  std::vector<std::int16_t> pairs;
  static constexpr int pairRows = 8;
  int pairGroups() const { return (cols + 1) / 2; }

  // Fills the matrix from `rows` x `cols` row-major values and one scale per
  // row. Applies the pair constraint when it is on and counts the matrix in
  // the packing statistics. Negative sizes are taken as 0.
  void pack(std::int8_t const* values, float const* rowScales, int rows, int cols);
  // The rows of `parts`, one matrix under the other, as they were packed
  // (nothing is constrained or counted again). Every part must have the same
  // width; an empty list gives an empty matrix.
  static PackedMatrix stacked(std::vector<PackedMatrix const*> const& parts);

 private:
  // Lays `panel` (and `pairs`, where used) out from `data`.
  void layPanel();
};

// Product routines. Activations are 8-bit for the scalar path (16-bit for a
// path whose activation kind is 1). `a` holds at least m.stride values.
using MatvecFn = void (*)(PackedMatrix const& m, void const* a, std::int32_t* out);
// `count` activation rows, `stride` elements apart; out receives count * m.rows values.
using MatmulFn = void (*)(PackedMatrix const& m, void const* a, int count, int stride,
                          std::int32_t* out);

// Quantises n floats with one scale (max |x| / 127, at least 1e-12 / 127),
// rounding to nearest even and clamping to [-127, 127]; writes zeros from n up
// to paddedLength. Returns the scale. NaN inputs never raise the maximum.
float quantise(float const* x, int n, std::int8_t* out, int paddedLength);
float quantise16(float const* x, int n, std::int16_t* out, int paddedLength);
// quantise of each of `rows` rows of `cols` values (ldx apart) into rows ldo
// bytes apart (zeros from cols to ldo), the scale of row r into scales[r]:
// the same values as quantise row by row.
void quantiseRows(float const* x, int rows, int cols, int ldx, std::int8_t* out, int ldo,
                  float* scales);
// The same into 16-bit rows, the values of quantise16 row by row.
void quantiseRows16(float const* x, int rows, int cols, int ldx, std::int16_t* out, int ldo,
                    float* scales);

// out[r] for every row r of m, through the active routine.
void matvec(PackedMatrix const& m, void const* a, std::int32_t* out);
void matmul(PackedMatrix const& m, void const* a, int count, int stride, std::int32_t* out);

// out[r] = (activationScale * acc[r]) * scales[r] + bias[r] (one fused
// multiply-add); bias may be null.
void finish(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
            float const* bias, float* out);

// matmul followed by finish for each activation row i, with activation scale
// activationScales[i * scaleStep] (scaleStep 0: one scale for all rows):
// out[i * rows + r] = (scale_i * acc) * scales[r] + bias[r]. Where the active
// path has a routine that finishes its accumulators in registers it is used
// (the same operations, so the same floats); otherwise the products go
// through a per-thread int32 buffer.
void matmulFinish(PackedMatrix const& m, void const* a, int count, int stride,
                  float const* activationScales, int scaleStep, float const* bias, float* out);
// matmulFinish adding each finished value v to what out holds there:
// out[i * rows + r] = out[i * rows + r] + v, the same floats as finishing
// into a buffer and adding it afterwards (in registers where the active path
// finishes there).
void matmulFinishAdd(PackedMatrix const& m, void const* a, int count, int stride,
                     float const* activationScales, int scaleStep, float const* bias, float* out);
using MatmulFinishFn = void (*)(PackedMatrix const& m, void const* a, int count, int stride,
                                float const* activationScales, int scaleStep, float const* bias,
                                float* out);
MatmulFinishFn avx512VnniMatmulFinish();

// matmulFinish on the windows of a convolution read where they lie, without
// gathering them: activation row i is the `taps` runs of tapWidth values
// starting at element i * rowStep + t * tapStep of `a` (t = 0 ... taps - 1),
// taken one after another as a row of m.cols = taps * tapWidth values. The
// results equal gathering those rows and calling matmulFinish. Returns false,
// writing nothing, where the active path has no such routine or the shape
// does not suit it (the caller gathers the windows then).
bool windowsFinish(PackedMatrix const& m, void const* a, int count, int rowStep, int taps,
                   int tapWidth, int tapStep, float const* activationScales, int scaleStep,
                   float const* bias, float* out);
using WindowsFinishFn = bool (*)(PackedMatrix const& m, void const* a, int count, int rowStep,
                                 int taps, int tapWidth, int tapStep,
                                 float const* activationScales, int scaleStep, float const* bias,
                                 float* out);

// AMX tiles for the 512-bit VNNI path's products of at least
// kAmxMinimumRows activation rows, where the processor has AMX-INT8 and the
// operating system grants the tile state; the int32 sums are the same as
// without them. Off unless VELNOR_SEGMENTER_AMX starts with '1' when the
// library is loaded (at the shipped sizes the tiles measure slower); setAmx
// changes it (meant to be set before parsing).
inline constexpr int kAmxMinimumRows = 16;
bool amxAvailable();
void setAmx(bool on);
// Available and switched on.
bool amxInUse();
// The product (int32 sums into `sums`, or with `floats` set, finished as
// matmulFinish does) on the tiles; false, with nothing written, when the
// tiles are not in use or count is below kAmxMinimumRows.
bool amxProducts(PackedMatrix const& m, void const* a, int count, int stride, std::int32_t* sums,
                 float const* activationScales, int scaleStep, float const* bias, float* floats);

// Whether the active product routines give the portable routine's int32
// sums: false for the AVX2 path's Fast routines (unsigned activations, 16-bit
// pair sums) and while the unsigned probe is enabled (the scalar product then
// counts its rows and may return the emulated sums). A caller that computes
// the same sums another way uses this to know it may.
bool exactSums();

// The product used for head matrices when exact heads are on, and its
// activation kind (0: 8-bit).
MatmulFn exactMatmul();
int exactActivationKind();
// Activation kind of the active path, and of a given path (1 only for Avx2).
int activationKind();
int activationKind(Path p);
int activationLimit();
MatvecFn scalarMatvec();

// One consistent choice of routines. Snapshots are never freed, so a
// reference stays valid for the life of the process.
struct Routines {
  Path path = Path::Scalar;
  Accuracy accuracy = Accuracy::Exact;
  int fastZeroPoint = 128;
  MatvecFn matvec = nullptr;
  MatmulFn matmul = nullptr;
  FloatKernels const* floats = nullptr;  // null: the baseline float table
};
// The snapshot this thread pinned, else the one published now (resolving first).
Routines const& routines();
// Pins the published snapshot on this thread for its lifetime, so every
// product and float routine of one parse comes from one choice. Nested pins
// keep the outermost one's snapshot.
class PinnedRoutines {
 public:
  PinnedRoutines();
  ~PinnedRoutines();
  PinnedRoutines(PinnedRoutines const&) = delete;
  PinnedRoutines& operator=(PinnedRoutines const&) = delete;

 private:
  bool outermost_;
};
// Dispatch. The first of these calls (or the first product) resolves the
// routine once, reading VELNOR_SEGMENTER_KERNEL, VELNOR_SEGMENTER_ZERO_POINT
// and VELNOR_SEGMENTER_ACCURACY; the environment is not read again.
Path activePath();
// Low byte: the active path; bit 8: VELNOR_SEGMENTER_KERNEL named a path this
// processor cannot run, so the automatic choice is in use.
int pathStatus();
// "avx2", "avx2vnni", "avx512vnni" for 1, 2, 3; "scalar" for every other value.
char const* pathName(Path p);
// 16 for Scalar, 32 for Avx2 and Avx2Vnni, 64 otherwise (informational).
int strideQuantum(Path p);
// The quantum used by packing: VELNOR_STRIDE_QUANTUM when it is a multiple of
// 16 above 16, else 16. Fixed at first use.
int strideQuantum();

// Every change below publishes a new snapshot of the routines; a parse pins
// the snapshot in effect when it starts (PinnedRoutines) and keeps it to its
// end, so a switch while other threads parse is safe and takes effect for the
// parses that start after it.
void setAccuracy(Accuracy a);
// The accuracy and the float table (null: the baseline one) in one snapshot;
// the table is dropped on the scalar path.
void setAccuracy(Accuracy a, FloatKernels const* floats);
// The float table alone (null: the baseline one); dropped on the scalar path.
void setFloats(FloatKernels const* floats);
// The accuracy in effect (resolves first, so an unchanged process reports the
// environment's choice).
Accuracy accuracy();
// Accepts 64, 80, 96, 112 and 128 only; other values are ignored.
void setFastZeroPoint(int v);
int fastZeroPoint();
// Installs the path's routines directly (without reading the environment). A
// path this processor cannot run throws std::runtime_error
// "segmenter kernels: this CPU cannot run <name>" and leaves the dispatch as it was.
void forcePath(Path p);
// Applies to matrices packed afterwards. Initially from VELNOR_PAIR_CONSTRAINT
// ('1' as first character turns it on), read when the library is loaded.
void setPairConstraint(bool on);
bool pairConstraint();
// Keeps a copy of the text (null gives the empty string).
void rememberBadPaths(char const* path);
// A copy of the remembered text.
std::string rememberedBadPaths();

struct PackingStats {
  std::int64_t matrices = 0;
  std::int64_t elements = 0;        // sum of rows * cols
  std::int64_t strideElements = 0;  // sum of rows * stride
  std::int64_t elements32 = 0;      // sum of rows * (cols rounded up to 32)
  std::int64_t elements16 = 0;      // sum of rows * (cols rounded up to 16)
  std::int32_t worstCols = 0;       // the matrix with the smallest cols / stride so far
  std::int32_t worstStride = 0;
  std::int64_t pairsChecked = 0;
  std::int64_t pairsAdjusted = 0;
  std::int64_t excessRemoved = 0;
};
PackingStats packingStats();
void resetPackingStats();

// Emulation probe: with the probe enabled, the scalar product also computes
// the result an unsigned-activation kernel with saturating 16-bit pair sums
// would give, counts where it differs, and returns it instead of the exact
// sum when useEmulated is set.
struct ProbeCounters {
  std::int64_t rows = 0;
  std::int64_t pairs = 0;
  std::int64_t saturations = 0;
  std::int64_t mismatches = 0;
  std::int64_t absoluteDifference = 0;
  std::int32_t maxDifference = 0;
};
void setUnsignedProbe(bool enabled, bool useEmulated);
// Whether the probe is on and its emulated sums replace the exact ones.
bool unsignedProbeEmulates();
// Totals over every thread that has probed (ended threads included).
ProbeCounters unsignedProbe();
void resetUnsignedProbe();

// Hooks for the processor-specific paths: each gives its routine when the
// processor can run it and null otherwise. The fast hooks also give null for
// a zero point other than 64, 80, 96, 112, 128 and while the pair constraint
// is off.
MatvecFn avx2Matvec();
MatmulFn avx2Matmul();
MatvecFn avx2FastMatvec(int zeroPoint);
MatmulFn avx2FastMatmul(int zeroPoint);
MatvecFn avx2VnniMatvec();
MatmulFn avx2VnniMatmul();
MatvecFn avx512VnniMatvec();
MatmulFn avx512VnniMatmul();

// Decimal reading of an environment value the way atoi reads it: leading
// blanks and a sign allowed, trailing text ignored, no digits giving 0;
// values beyond the int range saturate.
int parseDecimal(char const* text);

}  // namespace velnor::model::kernels
