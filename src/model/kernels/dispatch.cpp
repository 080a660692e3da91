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

std::atomic<MatvecFn> matvecRoutine{nullptr};  // non-null once resolution ran
MatmulFn matmulRoutine = nullptr;
Accuracy accuracySetting = Accuracy::Exact;
int fastZeroPointSetting = 128;
Path installedPath = Path::Scalar;  // the path whose routines are installed
bool fellBack = false;              // the requested kernel could not run here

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

// A path's hooks provide routines only when the processor can run them; a
// path without routines ends on the scalar ones. The matrix-matrix pointer is
// written first so that a reader that sees the matrix-vector pointer
// (acquire) also sees it.
void applyDispatch(Path path, Accuracy acc) {
  MatvecFn mv = nullptr;
  MatmulFn mm = nullptr;
  switch (path) {
    case Path::Avx2:
      if (acc == Accuracy::Fast) {
        mv = avx2FastMatvec(fastZeroPointSetting);
        mm = avx2FastMatmul(fastZeroPointSetting);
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
  installedPath = path;
  matmulRoutine = mm;
  matvecRoutine.store(mv, std::memory_order_release);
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
  if (matvecRoutine.load(std::memory_order_acquire) != nullptr) return;
  std::lock_guard<std::mutex> lock(kernelMutex());
  if (matvecRoutine.load(std::memory_order_acquire) != nullptr) return;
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
        fellBack = true;
      }
      break;
    }
  }
  if (char const* zero = std::getenv("VELNOR_SEGMENTER_ZERO_POINT")) {
    int v = parseDecimal(zero);
    if (acceptedZeroPoint(v)) fastZeroPointSetting = v;
  }
  char const* acc = std::getenv("VELNOR_SEGMENTER_ACCURACY");
  accuracySetting =
      (acc != nullptr && std::strcmp(acc, "fast") == 0) ? Accuracy::Fast : Accuracy::Exact;
  applyDispatch(path, accuracySetting);
}

}  // namespace

MatvecFn currentMatvec() {
  resolveOnce();
  return matvecRoutine.load(std::memory_order_acquire);
}

MatmulFn currentMatmul() {
  resolveOnce();
  return matmulRoutine;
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
  MatmulFn const product = currentMatmul();
  if (installedPath == Path::Avx512Vnni) {
    if (MatmulFinishFn fused = avx512VnniMatmulFinish()) {
      fused(m, a, count, stride, activationScales, scaleStep, bias, out);
      return;
    }
  }
  if (installedPath == Path::Avx2 && product == avx2Matmul()) {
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

MatmulFn exactMatmul() {
  resolveOnce();
  // The looped product calls the installed matrix-vector routine, which on
  // the AVX2 path takes 16-bit activations; heads quantise to 8 bits.
  if (activationKind(installedPath) != 0) {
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
  resolveOnce();
  return installedPath;
}

int pathStatus() {
  resolveOnce();
  return static_cast<int>(installedPath) | (fellBack ? 0x100 : 0);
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
  accuracySetting = a;
  applyDispatch(installedPath, accuracySetting);
}

Accuracy accuracy() {
  resolveOnce();
  return accuracySetting;
}

void setFastZeroPoint(int v) {
  if (!acceptedZeroPoint(v)) return;
  resolveOnce();
  std::lock_guard<std::mutex> lock(kernelMutex());
  fastZeroPointSetting = v;
  applyDispatch(installedPath, accuracySetting);
}

int fastZeroPoint() {
  resolveOnce();
  return fastZeroPointSetting;
}

void forcePath(Path p) {
  if (!canRun(p)) {
    throw std::runtime_error(std::string("segmenter kernels: this CPU cannot run ") + pathName(p));
  }
  std::lock_guard<std::mutex> lock(kernelMutex());
  fellBack = false;
  if (p != Path::Scalar) {
    // Like the scalar case, this counts as resolution: the environment is not
    // read afterwards.
    applyDispatch(p, accuracySetting);
    return;
  }
  installedPath = Path::Scalar;
  matmulRoutine = loopedMatmul;
  matvecRoutine.store(scalarRoutine, std::memory_order_release);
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
