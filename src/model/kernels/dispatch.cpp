// Process-wide choice of the product routines and the settings that steer it.
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/kernels/avx2_products.hpp"
#include "model/kernels/kernels.hpp"
#include "model/kernels/routines.hpp"

namespace velnor::model::kernels {
namespace {

// The routines in effect: an immutable snapshot, replaced whole by every
// change, so that a reader sees one consistent choice. Null until resolution.
std::atomic<Routines const*> publishedRoutines{nullptr};
// The snapshot a parse on this thread pinned when it started; null outside one.
thread_local Routines const* pinnedRoutines = nullptr;
std::atomic<bool> fellBack{false};  // the requested kernel could not run here

std::mutex& kernelMutex() {
  static std::mutex m;
  return m;
}

std::string& badPathsText() {
  static std::string* text = new std::string();
  return *text;
}

bool acceptedZeroPoint(int v) {
  return v == 64 || v == 80 || v == 96 || v == 112 || v == 128;
}

// Every snapshot ever published, so that equal choices share one and none is
// freed while a parse may still hold it (there are at most a few dozen:
// paths x accuracies x zero points x float tables). Guarded by kernelMutex.
Routines const* intern(Routines const& wanted) {
  static std::vector<Routines const*>* all = new std::vector<Routines const*>();
  for (Routines const* r : *all) {
    if (r->path == wanted.path && r->accuracy == wanted.accuracy &&
        r->fastZeroPoint == wanted.fastZeroPoint && r->matvec == wanted.matvec &&
        r->matmul == wanted.matmul && r->floats == wanted.floats) {
      return r;
    }
  }
  all->push_back(new Routines(wanted));
  return all->back();
}

// A path's hooks provide routines only when the processor can run them; a
// path without routines ends on the scalar ones. The new snapshot is
// published whole (release), so a parse that starts afterwards sees all of
// it and one already running keeps the snapshot it pinned. Called with
// kernelMutex held.
void applyDispatch(Path path, Accuracy acc, int zeroPoint, FloatKernels const* floats) {
  MatvecFn mv = nullptr;
  MatmulFn mm = nullptr;
  switch (path) {
    case Path::Avx2:
      if (acc == Accuracy::Fast) {
        mv = avx2FastMatvec(zeroPoint);
        mm = avx2FastMatmul(zeroPoint);
      }
      if (mv == nullptr) {
        mv = avx2Matvec();
        mm = avx2Matmul();
      }
      break;
    case Path::Avx2Vnni:
      mv = avx2VnniMatvec();
      mm = avx2VnniMatmul();
      break;
    case Path::Avx512Vnni:
      mv = avx512VnniMatvec();
      mm = avx512VnniMatmul();
      break;
    default:
      break;
  }
  if (mv == nullptr) {
    mv = scalarRoutine;
    mm = loopedMatmul;
    path = Path::Scalar;
  }
  if (mm == nullptr) mm = loopedMatmul;
  Routines const wanted{path, acc, zeroPoint, mv, mm, floats};
  publishedRoutines.store(intern(wanted), std::memory_order_release);
}

// Whether the processor can run a path's exact routines.
bool canRun(Path p) {
  switch (p) {
    case Path::Scalar:
      return true;
    case Path::Avx2:
      return avx2Matvec() != nullptr;
    case Path::Avx2Vnni:
      return avx2VnniMatvec() != nullptr;
    case Path::Avx512Vnni:
      return avx512VnniMatvec() != nullptr;
    default:
      return false;
  }
}

// The fastest path this processor can run. Both VNNI forms keep one output
// row per accumulator lane; the 512-bit one covers 16 rows per instruction
// and measures faster at the network's widths (48 to 192 rows).
Path bestPath() {
  for (Path p : {Path::Avx512Vnni, Path::Avx2Vnni, Path::Avx2}) {
    if (canRun(p)) return p;
  }
  return Path::Scalar;
}

void resolveOnce() {
  if (publishedRoutines.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> lock(kernelMutex());
  if (publishedRoutines.load(std::memory_order_acquire) != nullptr) return;
  Path path = bestPath();
  if (char const* kernel = std::getenv("VELNOR_SEGMENTER_KERNEL")) {
    // A known name selects its path when this processor can run it; an
    // unknown name is ignored.
    static char const* const known[] = {"scalar", "avx2", "avx2vnni", "avx512vnni"};
    for (int i = 0; i < 4; ++i) {
      if (std::strcmp(kernel, known[i]) != 0) continue;
      Path wanted = static_cast<Path>(i);
      if (canRun(wanted)) {
        path = wanted;
      } else {
        fellBack.store(true, std::memory_order_relaxed);
      }
      break;
    }
  }
  int zeroPoint = 128;
  if (char const* zero = std::getenv("VELNOR_SEGMENTER_ZERO_POINT")) {
    int v = parseDecimal(zero);
    if (acceptedZeroPoint(v)) zeroPoint = v;
  }
  char const* acc = std::getenv("VELNOR_SEGMENTER_ACCURACY");
  Accuracy const accuracy =
      (acc != nullptr && std::strcmp(acc, "fast") == 0) ? Accuracy::Fast : Accuracy::Exact;
  applyDispatch(path, accuracy, zeroPoint, nullptr);
}

// The published snapshot, resolved first.
Routines const& published() {
  resolveOnce();
  return *publishedRoutines.load(std::memory_order_acquire);
}

}  // namespace

Routines const& routines() {
  Routines const* pinned = pinnedRoutines;
  return pinned != nullptr ? *pinned : published();
}

PinnedRoutines::PinnedRoutines() : outermost_(pinnedRoutines == nullptr) {
  if (outermost_) pinnedRoutines = &published();
}

PinnedRoutines::~PinnedRoutines() {
  if (outermost_) pinnedRoutines = nullptr;
}

MatvecFn currentMatvec() {
  return routines().matvec;
}

MatmulFn currentMatmul() {
  return routines().matmul;
}

int parseDecimal(char const* text) {
  if (text == nullptr) return 0;
  while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\v' || *text == '\f' ||
         *text == '\r') {
    ++text;
  }
  bool negative = false;
  if (*text == '+' || *text == '-') {
    negative = *text == '-';
    ++text;
  }
  long long value = 0;
  while (*text >= '0' && *text <= '9') {
    if (value <= static_cast<long long>(INT_MAX) + 1) value = value * 10 + (*text - '0');
    ++text;
  }
  if (negative) value = -value;
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

void matvec(PackedMatrix const& m, void const* a, std::int32_t* out) {
  currentMatvec()(m, a, out);
}

void matmul(PackedMatrix const& m, void const* a, int count, int stride, std::int32_t* out) {
  currentMatmul()(m, a, count, stride, out);
}

void matmulFinish(PackedMatrix const& m, void const* a, int count, int stride,
                  float const* activationScales, int scaleStep, float const* bias, float* out) {
  Routines const& r = routines();
  MatmulFn const product = r.matmul;
  if (r.path == Path::Avx512Vnni) {
    if (MatmulFinishFn fused = avx512VnniMatmulFinish()) {
      fused(m, a, count, stride, activationScales, scaleStep, bias, out);
      return;
    }
  }
  if (r.path == Path::Avx2 && product == avx2Matmul()) {
    if (MatmulFinishFn fused = avx2ExactMatmulFinish()) {
      fused(m, a, count, stride, activationScales, scaleStep, bias, out);
      return;
    }
  }
  if (m.rows < 1 || count < 1) return;
  thread_local std::vector<std::int32_t> acc;
  acc.resize(static_cast<std::size_t>(count) * static_cast<std::size_t>(m.rows));
  product(m, a, count, stride, acc.data());
  for (int i = 0; i < count; ++i) {
    std::size_t const at = static_cast<std::size_t>(i) * static_cast<std::size_t>(m.rows);
    finish(m, acc.data() + at, activationScales[static_cast<std::ptrdiff_t>(i) * scaleStep], bias,
           out + at);
  }
}

void matmulFinishAdd(PackedMatrix const& m, void const* a, int count, int stride,
                     float const* activationScales, int scaleStep, float const* bias, float* out) {
  Routines const& r = routines();
  if (r.path == Path::Avx2 && r.matmul == avx2Matmul()) {
    if (MatmulFinishFn fused = avx2ExactMatmulFinishAdd()) {
      fused(m, a, count, stride, activationScales, scaleStep, bias, out);
      return;
    }
  }
  if (m.rows < 1 || count < 1) return;
  thread_local std::vector<float> finished;
  std::size_t const cells = static_cast<std::size_t>(count) * static_cast<std::size_t>(m.rows);
  finished.resize(cells);
  matmulFinish(m, a, count, stride, activationScales, scaleStep, bias, finished.data());
  for (std::size_t k = 0; k < cells; ++k) out[k] = out[k] + finished[k];
}

bool windowsFinish(PackedMatrix const& m, void const* a, int count, int rowStep, int taps,
                   int tapWidth, int tapStep, float const* activationScales, int scaleStep,
                   float const* bias, float* out) {
  Routines const& r = routines();
  if (r.path == Path::Avx2 && r.matmul == avx2Matmul()) {
    if (WindowsFinishFn fused = avx2ExactWindowsFinish()) {
      return fused(m, a, count, rowStep, taps, tapWidth, tapStep, activationScales, scaleStep,
                   bias, out);
    }
  }
  return false;
}

bool exactSums() {
  Routines const& r = routines();
  if (r.path == Path::Avx2 && r.matmul != avx2Matmul()) return false;
  return !probeOn();
}

MatmulFn exactMatmul() {
  // The looped product calls the installed matrix-vector routine, which on
  // the AVX2 path takes 16-bit activations; heads quantise to 8 bits.
  if (activationKind(routines().path) != 0) {
    if (MatmulFn exact8 = avx2ExactMatmul8()) return exact8;
  }
  return loopedMatmul;
}

int exactActivationKind() {
  return 0;
}

int activationKind() {
  return activationKind(activePath());
}

int activationKind(Path p) {
  return p == Path::Avx2 ? 1 : 0;
}

int activationLimit() {
  return 127;
}

MatvecFn scalarMatvec() {
  return scalarRoutine;
}

Path activePath() {
  return routines().path;
}

int pathStatus() {
  return static_cast<int>(routines().path) | (fellBack.load(std::memory_order_relaxed) ? 0x100 : 0);
}

char const* pathName(Path p) {
  switch (static_cast<int>(p)) {
    case 1:
      return "avx2";
    case 2:
      return "avx2vnni";
    case 3:
      return "avx512vnni";
    default:
      return "scalar";
  }
}

int strideQuantum(Path p) {
  switch (p) {
    case Path::Scalar:
      return 16;
    case Path::Avx2:
    case Path::Avx2Vnni:
      return 32;
    default:
      return 64;
  }
}

int strideQuantum() {
  static int const quantum = [] {
    char const* text = std::getenv("VELNOR_STRIDE_QUANTUM");
    if (text == nullptr) return 16;
    int v = parseDecimal(text);
    return (v > 16 && v % 16 == 0) ? v : 16;
  }();
  return quantum;
}

void setAccuracy(Accuracy a) {
  resolveOnce();
  std::lock_guard<std::mutex> lock(kernelMutex());
  Routines const& now = *publishedRoutines.load(std::memory_order_acquire);
  applyDispatch(now.path, a, now.fastZeroPoint, now.floats);
}

void setAccuracy(Accuracy a, FloatKernels const* floats) {
  resolveOnce();
  std::lock_guard<std::mutex> lock(kernelMutex());
  Routines const& now = *publishedRoutines.load(std::memory_order_acquire);
  applyDispatch(now.path, a, now.fastZeroPoint, now.path == Path::Scalar ? nullptr : floats);
}

void setFloats(FloatKernels const* floats) {
  resolveOnce();
  std::lock_guard<std::mutex> lock(kernelMutex());
  Routines const& now = *publishedRoutines.load(std::memory_order_acquire);
  applyDispatch(now.path, now.accuracy, now.fastZeroPoint,
                now.path == Path::Scalar ? nullptr : floats);
}

Accuracy accuracy() {
  return routines().accuracy;
}

void setFastZeroPoint(int v) {
  if (!acceptedZeroPoint(v)) return;
  resolveOnce();
  std::lock_guard<std::mutex> lock(kernelMutex());
  Routines const& now = *publishedRoutines.load(std::memory_order_acquire);
  applyDispatch(now.path, now.accuracy, v, now.floats);
}

int fastZeroPoint() {
  return routines().fastZeroPoint;
}

void forcePath(Path p) {
  if (!canRun(p)) {
    throw std::runtime_error(std::string("segmenter kernels: this CPU cannot run ") + pathName(p));
  }
  std::lock_guard<std::mutex> lock(kernelMutex());
  fellBack.store(false, std::memory_order_relaxed);
  // Before resolution the defaults stand in for the environment, which this
  // call replaces: it is not read afterwards.
  Routines const* const now = publishedRoutines.load(std::memory_order_acquire);
  Accuracy const acc = now != nullptr ? now->accuracy : Accuracy::Exact;
  int const zeroPoint = now != nullptr ? now->fastZeroPoint : 128;
  FloatKernels const* const floats = now != nullptr ? now->floats : nullptr;
  if (p != Path::Scalar) {
    applyDispatch(p, acc, zeroPoint, floats);
    return;
  }
  // The scalar routines, whatever the accuracy; the float table stays as it
  // was chosen.
  Routines const scalar{Path::Scalar, acc, zeroPoint, scalarRoutine, loopedMatmul, floats};
  publishedRoutines.store(intern(scalar), std::memory_order_release);
}

void rememberBadPaths(char const* path) {
  std::lock_guard<std::mutex> lock(kernelMutex());
  badPathsText() = path == nullptr ? std::string() : std::string(path);
}

std::string rememberedBadPaths() {
  std::lock_guard<std::mutex> lock(kernelMutex());
  return badPathsText();
}

}  // namespace velnor::model::kernels
