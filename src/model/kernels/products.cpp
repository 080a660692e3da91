// Quantisation, the scalar products, the unsigned-arithmetic probe and the
// step from int32 accumulators back to floats.
#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "model/kernels/conversions.hpp"
#include "model/kernels/kernels.hpp"
#include "model/kernels/routines.hpp"

namespace velnor::model::kernels {
namespace {

// One thread's probe counters. Only the owning thread writes them; relaxed
// atomics let the totals be read from another thread at any time.
struct ThreadProbe {
  // Counts each row that went through probedRow, whether or not it saturated.
  std::atomic<std::int64_t> rows{0};
  std::atomic<std::int64_t> pairs{0};
  // Pair sums clamped at either 16-bit bound.
  std::atomic<std::int64_t> saturations{0};
  std::atomic<std::int64_t> mismatches{0};
  // Sum of the absolute gaps between emulated and exact results, over the mismatching rows.
  std::atomic<std::int64_t> absoluteDifference{0};
  std::atomic<std::int32_t> maxDifference{0};
};

// Owns the counters of every thread that has probed. The mutex guards the vector; the counters
// inside are atomics of their own.
struct ProbeRegistry {
  std::mutex mutex;
  // Counters of ended threads stay here and keep counting in the totals.
  std::vector<std::unique_ptr<ThreadProbe>> threads;
};

// Allocated once and never deleted, so a thread still running while static objects are destroyed
// at exit can keep using it.
ProbeRegistry& probeRegistry() {
  static ProbeRegistry* registry = new ProbeRegistry();
  return *registry;
}

// Points into the registry. The unique_ptr there keeps the address stable when the vector grows.
thread_local ThreadProbe* probeCounters = nullptr;

// Takes the lock on a thread's first call only; later calls return the cached pointer.
ThreadProbe& threadProbe() {
  if (probeCounters == nullptr) {
    ProbeRegistry& registry = probeRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.threads.push_back(std::make_unique<ThreadProbe>());
    probeCounters = registry.threads.back().get();
  }
  return *probeCounters;
}

bool probeEnabled = false;
bool probeUseEmulated = false;

// A separate load and store avoids the cost of an atomic read-modify-write, but is correct only
// with one writer at a time: two would lose increments.
void bump(std::atomic<std::int64_t>& counter, std::int64_t by) {
  counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

// Activations are widened to 16 bits once per call, so that each row's
// product is a reduction of int8 x int16 terms, which compilers turn into
// pairwise multiply-adds on plain SSE2 (and their equivalents elsewhere).
std::int32_t exactRow(std::int8_t const* w, std::int16_t const* a, int cols) {
  // A term is at most 128 * 128 = 16384 in size, since the 16-bit activations are widened 8-bit
  // values, so 32 bits hold the sum of up to 131071 columns.
  std::int32_t sum = 0;
  for (int k = 0; k < cols; ++k) sum += w[k] * a[k];
  return sum;
}

// Four rows at once share each load of the activations.
void exactRows4(std::int8_t const* w, std::ptrdiff_t stride, std::int16_t const* a, int cols,
                std::int32_t* out) {
  std::int8_t const* w0 = w;
  std::int8_t const* w1 = w + stride;
  std::int8_t const* w2 = w + 2 * stride;
  std::int8_t const* w3 = w + 3 * stride;
  std::int32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
  for (int k = 0; k < cols; ++k) {
    s0 += w0[k] * a[k];
    s1 += w1[k] * a[k];
    s2 += w2[k] * a[k];
    s3 += w3[k] * a[k];
  }
  out[0] = s0;
  out[1] = s1;
  out[2] = s2;
  out[3] = s3;
}

// The buffer belongs to the calling thread and never shrinks. The returned pointer is good until
// that thread's next call, which overwrites the values and may move them.
std::int16_t const* widened(std::int8_t const* a, int cols) {
  thread_local std::vector<std::int16_t> buffer;
  if (buffer.size() < static_cast<std::size_t>(cols)) buffer.resize(static_cast<std::size_t>(cols));
  for (int k = 0; k < cols; ++k) buffer[static_cast<std::size_t>(k)] = a[k];
  return buffer.data();
}

// What a kernel on activations offset by 128, with pair sums saturated to 16
// bits, would produce for one row; records the difference from the exact sum.
std::int32_t probedRow(std::int8_t const* w, std::int8_t const* a, int cols, std::int32_t exact,
                       ThreadProbe& counters) {
  std::int64_t total = 0;
  std::int64_t weightSum = 0;
  std::int64_t saturations = 0;
  for (int k = 0; k < cols; k += 2) {
    // Adding 128 maps the activation to 0..255. With weights 127, 127 and activations 127, 127 the
    // pair sum is 2 * 127 * 255 = 64770, which is clamped to 32767; taking off 128 * 254 = 32512
    // at the end leaves 255, where the exact sum is 32258.
    std::int64_t sum = std::int64_t{w[k]} * (a[k] + 128);
    weightSum += w[k];
    // An odd last column stands alone. Its product lies between -32640 and 32385, so it cannot
    // reach either bound.
    if (k + 1 < cols) {
      sum += std::int64_t{w[k + 1]} * (a[k + 1] + 128);
      weightSum += w[k + 1];
      if (sum > 32767) {
        sum = 32767;
        ++saturations;
      }
    }
    if (sum < -32768) {
      sum = -32768;
      ++saturations;
    }
    total += sum;
  }
  // Removes the offset again: the sum of w * (a + 128) less 128 times the sum of w is the sum of w
  // * a. Without saturation this therefore equals the exact sum.
  std::int64_t emulated = total - 128 * weightSum;
  bump(counters.rows, 1);
  // A lone last column counts as a pair, so 5 columns give 3.
  bump(counters.pairs, (cols + 1) / 2);
  bump(counters.saturations, saturations);
  if (emulated != exact) {
    std::int64_t diff = std::llabs(emulated - exact);
    bump(counters.mismatches, 1);
    bump(counters.absoluteDifference, diff);
    // Capped before narrowing, so a huge difference cannot wrap to a negative value.
    std::int32_t narrowed = static_cast<std::int32_t>(std::min<std::int64_t>(diff, INT32_MAX));
    if (narrowed > counters.maxDifference.load(std::memory_order_relaxed)) {
      counters.maxDifference.store(narrowed, std::memory_order_relaxed);
    }
  }
  return static_cast<std::int32_t>(emulated);
}

// Symmetric quantisation: the largest magnitude maps to 127 and the returned scale turns levels
// back into floats. For 0.5 and -1.27 the scale is 0.01, so the scaled values are 50 and -127. Out
// changes only the storage width, not the range of levels.
template <typename Out>
float quantiseTo(float const* x, int n, Out* out, int paddedLength) {
  // An empty input gets the same scale as an all-zero one, so the result is never zero.
  if (n <= 0) {
    for (int i = 0; i < paddedLength; ++i) out[i] = 0;
    return 1e-12f / 127.0f;
  }
  // Sixteen running maxima so the pass vectorises; NaN compares false and
  // never replaces a maximum.
  float lanes[16] = {};
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    for (int j = 0; j < 16; ++j) {
      float v = std::fabs(x[i + j]);
      lanes[j] = v > lanes[j] ? v : lanes[j];
    }
  }
  float m = 0.0f;
  for (; i < n; ++i) {
    float v = std::fabs(x[i]);
    m = v > m ? v : m;
  }
  for (float v : lanes) m = v > m ? v : m;
  // The floor keeps the scale above zero, so that the inverse below stays finite for an all-zero
  // input.
  float scale = std::max(m, 1e-12f) / 127.0f;
  float inverse = 1.0f / scale;
  for (i = 0; i < n; ++i) out[i] = static_cast<Out>(quantisedLevel(x[i], inverse));
  for (i = n; i < paddedLength; ++i) out[i] = 0;
  return scale;
}

}  // namespace

// Writes one accumulator per row to out. With the probe off, rows go in blocks of four and the
// rest singly: 10 rows make two blocks, then rows 8 and 9. With it on, each row is computed both
// ways.
void scalarRoutine(PackedMatrix const& m, void const* activations, std::int32_t* out) {
  if (m.rows < 1) return;
  auto const* a = static_cast<std::int8_t const*>(activations);
  std::int16_t const* wide = widened(a, m.cols);
  std::int8_t const* row = m.data.data();
  if (!probeEnabled) {
    int r = 0;
    for (; r + 4 <= m.rows; r += 4, row += 4 * static_cast<std::ptrdiff_t>(m.stride)) {
      exactRows4(row, m.stride, wide, m.cols, out + r);
    }
    for (; r < m.rows; ++r, row += m.stride) out[r] = exactRow(row, wide, m.cols);
    return;
  }
  ThreadProbe& counters = threadProbe();
  for (int r = 0; r < m.rows; ++r, row += m.stride) {
    std::int32_t exact = exactRow(row, wide, m.cols);
    // Takes the original 8-bit activations, because probedRow applies the offset itself.
    std::int32_t emulated = probedRow(row, a, m.cols, exact, counters);
    out[r] = probeUseEmulated ? emulated : exact;
  }
}

void loopedMatmul(PackedMatrix const& m, void const* activations, int count, int stride,
                  std::int32_t* out) {
  // Fetched once, so all rows of the batch go through the same routine.
  MatvecFn routine = currentMatvec();
  auto const* a = static_cast<std::int8_t const*>(activations);
  for (int i = 0; i < count; ++i) {
    routine(m, a + static_cast<std::ptrdiff_t>(i) * stride,
            out + static_cast<std::ptrdiff_t>(i) * m.rows);
  }
}

namespace {
// Versions with the same results for this processor, if any.
Conversions const* conversions() {
  // Chosen on the first call and kept for the life of the process, preferring AVX-512 to AVX2.
  // Null sends callers to the portable code.
  static Conversions const* const chosen = [] {
    Conversions const* wide = avx512Conversions();
    return wide != nullptr ? wide : avx2Conversions();
  }();
  return chosen;
}
}  // namespace

float quantise(float const* x, int n, std::int8_t* out, int paddedLength) {
  if (Conversions const* c = conversions()) return c->quantise(x, n, out, paddedLength);
  return quantiseTo(x, n, out, paddedLength);
}

// Here ldx counts floats and ldo counts output elements; ldo is also the padded length of each
// row. The batch version is optional, and empty rows bypass it so that quantise handles their
// padding and scale.
void quantiseRows(float const* x, int rows, int cols, int ldx, std::int8_t* out, int ldo,
                  float* scales) {
  Conversions const* c = conversions();
  if (c != nullptr && c->quantiseRows != nullptr && cols > 0) {
    c->quantiseRows(x, rows, cols, ldx, out, ldo, scales);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    scales[r] = quantise(x + static_cast<std::ptrdiff_t>(r) * ldx, cols,
                         out + static_cast<std::ptrdiff_t>(r) * ldo, ldo);
  }
}

void quantiseRows16(float const* x, int rows, int cols, int ldx, std::int16_t* out, int ldo,
                    float* scales) {
  Conversions const* c = conversions();
  if (c != nullptr && c->quantiseRows16 != nullptr && cols > 0) {
    c->quantiseRows16(x, rows, cols, ldx, out, ldo, scales);
    return;
  }
  for (int r = 0; r < rows; ++r) {
    scales[r] = quantise16(x + static_cast<std::ptrdiff_t>(r) * ldx, cols,
                           out + static_cast<std::ptrdiff_t>(r) * ldo, ldo);
  }
}

float quantise16(float const* x, int n, std::int16_t* out, int paddedLength) {
  if (Conversions const* c = conversions()) return c->quantise16(x, n, out, paddedLength);
  return quantiseTo(x, n, out, paddedLength);
}

// Skips the dispatch through conversions(), so it runs the portable code on any processor.
float quantisePortable(float const* x, int n, std::int8_t* out, int paddedLength) {
  return quantiseTo(x, n, out, paddedLength);
}

float quantise16Portable(float const* x, int n, std::int16_t* out, int paddedLength) {
  return quantiseTo(x, n, out, paddedLength);
}

void finish(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
            float const* bias, float* out) {
  if (Conversions const* c = conversions()) return c->finish(m, acc, activationScale, bias, out);
  finishPortable(m, acc, activationScale, bias, out);
}

void finishPortable(PackedMatrix const& m, std::int32_t const* acc, float activationScale,
                    float const* bias, float* out) {
  for (int r = 0; r < m.rows; ++r) {
    float addend = bias != nullptr ? bias[r] : 0.0f;
    // With accumulator 1000, activation scale 0.01, row scale 0.002 and bias 0.5 this gives 10 *
    // 0.002 + 0.5 = 0.52. The fma rounds once; a separate multiply and add could differ in the
    // last bit.
    out[r] = std::fma(activationScale * static_cast<float>(acc[r]), m.scales[r], addend);
  }
}

bool unsignedProbeEmulates() {
  return probeEnabled && probeUseEmulated;
}

bool probeOn() {
  return probeEnabled;
}

// Leaves the counters as they are, so totals remain readable after the probe is switched off.
void setUnsignedProbe(bool enabled, bool useEmulated) {
  probeEnabled = enabled;
  probeUseEmulated = useEmulated;
}

// The lock stops the registry from growing during the walk, but not the counting, so totals taken
// while products run may mix slightly different moments.
ProbeCounters unsignedProbe() {
  ProbeRegistry& registry = probeRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  ProbeCounters total;
  for (auto const& t : registry.threads) {
    total.rows += t->rows.load(std::memory_order_relaxed);
    total.pairs += t->pairs.load(std::memory_order_relaxed);
    total.saturations += t->saturations.load(std::memory_order_relaxed);
    total.mismatches += t->mismatches.load(std::memory_order_relaxed);
    total.absoluteDifference += t->absoluteDifference.load(std::memory_order_relaxed);
    // The largest single difference of any thread, not a sum.
    total.maxDifference =
        std::max(total.maxDifference, t->maxDifference.load(std::memory_order_relaxed));
  }
  return total;
}

void resetUnsignedProbe() {
  ProbeRegistry& registry = probeRegistry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  // Entries are zeroed rather than removed, because each thread keeps a raw pointer to its own.
  for (auto const& t : registry.threads) {
    t->rows.store(0, std::memory_order_relaxed);
    t->pairs.store(0, std::memory_order_relaxed);
    t->saturations.store(0, std::memory_order_relaxed);
    t->mismatches.store(0, std::memory_order_relaxed);
    t->absoluteDifference.store(0, std::memory_order_relaxed);
    t->maxDifference.store(0, std::memory_order_relaxed);
  }
}

}  // namespace velnor::model::kernels
