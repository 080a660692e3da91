// The process-wide float table, its environment default, the exact-heads
// switch and the per-thread profile counters.
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model {
namespace {

// Initialised by position, so the entries must follow the field order of FloatKernels. The last
// slot stays null, which leaves the choice of row-wise layer norm to layerNormRows.
FloatKernels const baselineTable = {
    floats::dotF32Baseline,      floats::addScaledBaseline, floats::addIntoBaseline,
    floats::layerNormBaseline,   floats::geluBaselineRun,   floats::softmaxFastBaseline,
    floats::attendHeadsBaseline, nullptr,
};

// The active table lives in the kernels' routine snapshot (null there: the
// baseline table), so that it switches together with the accuracy.
std::atomic<bool> exactHeads{false};
// Used up by the first of ensureFloatDefault, useFastFloats and useAccuracy. applyFloatMode leaves
// it alone, so a later first ensureFloatDefault can still replace the table it set.
std::once_flag floatDefaultOnce;

thread_local ProfileCounters profileCountersOfThread;

// Only the first character counts: "1" and "10" turn profiling on, "true" and an empty value leave
// it off.
bool readProfiling() {
  char const* text = std::getenv("VELNOR_PROFILE");
  return text != nullptr && text[0] == '1';
}

std::atomic<bool> profilingSetting{readProfiling()};

// Null stands for the baseline table, both for FloatMode::Baseline and for a mode whose table the
// processor cannot run.
FloatKernels const* tableFor(FloatMode mode) {
  switch (mode) {
    case FloatMode::Avx2:
      return floats::avx2Table();
    case FloatMode::Avx2TanhGelu:
      return floats::avx2FastGeluTable();
    case FloatMode::Fast:
      return floats::avx2FastTable();
    default:
      return nullptr;
  }
}

// The answer is read back from the routine snapshot, not taken from candidate, since the kernels
// may keep the baseline on the scalar path.
bool install(FloatKernels const* candidate) {
  kernels::setFloats(candidate);
  return fastFloatsInUse();
}

}  // namespace

bool applyFloatMode(FloatMode mode) {
  return install(tableFor(mode));
}

bool useFastFloats(FloatMode mode) {
  // The empty call spends the flag; if ensureFloatDefault is running on another thread, it waits
  // for that to finish, so the explicit mode is installed last.
  std::call_once(floatDefaultOnce, [] {});
  return applyFloatMode(mode);
}

void ensureFloatDefault() {
  std::call_once(floatDefaultOnce, [] {
    char const* text = std::getenv("VELNOR_SEGMENTER_FLOATS");
    FloatKernels const* candidate = nullptr;
    if (text != nullptr && std::strcmp(text, "avx2") == 0) {
      candidate = floats::avx2Table();
    } else if (text != nullptr && std::strcmp(text, "tanhgelu") == 0) {
      candidate = floats::avx2FastGeluTable();
    } else if (text != nullptr && std::strcmp(text, "fast") == 0) {
      // An unrecognised or empty value matches no branch and gives the baseline, even under Fast
      // accuracy.
      candidate = floats::avx2FastTable();
    } else if (text == nullptr && kernels::accuracy() == kernels::Accuracy::Fast) {
      // Fast accuracy from VELNOR_SEGMENTER_ACCURACY takes its float table, as
      // setAccuracy(Fast) does.
      candidate = floats::avx2FastTable();
    }
    install(candidate);
  });
}

bool useAccuracy(kernels::Accuracy accuracy, FloatMode mode) {
  std::call_once(floatDefaultOnce, [] {});
  kernels::setAccuracy(accuracy, tableFor(mode));
  // Reports on the table alone: false does not mean that the accuracy was left unchanged.
  return fastFloatsInUse();
}

// A caller that keeps the reference stays on that table after a later switch.
FloatKernels const& activeFloats() {
  FloatKernels const* table = kernels::routines().floats;
  return table != nullptr ? *table : baselineTable;
}

FloatKernels const* baselineFloats() {
  return &baselineTable;
}

bool fastFloatsInUse() {
  return kernels::routines().floats != nullptr;
}

void useExactHeads(bool on) {
  exactHeads.store(on, std::memory_order_relaxed);
}

bool exactHeadsInUse() {
  return exactHeads.load(std::memory_order_relaxed);
}

void setProfiling(bool on) {
  profilingSetting.store(on, std::memory_order_relaxed);
}

bool profiling() {
  return profilingSetting.load(std::memory_order_relaxed);
}

// Returns a copy, which later counting does not change; profileStorage gives the live counters.
ProfileCounters profileCounters() {
  return profileCountersOfThread;
}

void resetProfileCounters() {
  profileCountersOfThread = ProfileCounters{};
}

ProfileCounters& profileStorage() {
  return profileCountersOfThread;
}

}  // namespace velnor::model
