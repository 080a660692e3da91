// Whole forward passes of a random int8 network on every kernel path this
// processor can run: Exact accuracy gives the scalar path's predictions bit
// for bit; Fast accuracy stays close to them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "../network/network_fixture.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model {
namespace {

using testing::ArtifactSpec;
using testing::encodeAscii;

using testing::NetworkConfig;

std::vector<std::string> const kNames = {
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "A.Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-XYZ",
    "[Sub] Some Anime - 07 (1080p) [ABCD1234].mkv",
    "x",
    "",
    "The.Long.Running.Series.With.Very.Many.Words.In.Its.Name.And.More.S10E100.720p",
};

// Widths that cross the products' block sizes (16, 32, 64 bytes) unevenly.
NetworkConfig wideConfig() {
  NetworkConfig c;
  c.characterWidth = 21;
  c.channels = {40, 52};
  c.kernels = {3, 5};
  c.dilations = {1, 2};
  c.tokenWidth = 36;
  c.heads = 4;
  c.feedForward = 70;
  c.positionRows = 12;
  c.splitHidden = 19;
  c.globalTrunk = 17;
  return c;
}

std::vector<kernels::Path> runnablePaths() {
  std::vector<kernels::Path> paths;
  if (kernels::avx2Matvec() != nullptr) paths.push_back(kernels::Path::Avx2);
  if (kernels::avx2VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx2Vnni);
  if (kernels::avx512VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx512Vnni);
  return paths;
}

// Every probability of every name, in order.
std::vector<float> flatten(Segmenter const& s) {
  std::vector<float> all;
  for (auto const& name : kNames) {
    EncodedName e = encodeAscii(name);
    Prediction p = s.run(e);
    all.insert(all.end(), p.split.begin(), p.split.end());
    for (auto const& row : p.types) all.insert(all.end(), row.begin(), row.end());
    for (auto const& row : p.globals) all.insert(all.end(), row.begin(), row.end());
  }
  return all;
}

class NetworkPaths : public ::testing::Test {
 protected:
  void SetUp() override {
    if (runnablePaths().empty()) GTEST_SKIP() << "no processor-specific path runs here";
  }
  void TearDown() override {
    kernels::setAccuracy(kernels::Accuracy::Exact);
    kernels::forcePath(kernels::Path::Scalar);
    useFastFloats(FloatMode::Baseline);
    useExactHeads(false);
  }
};

TEST_F(NetworkPaths, ExactAccuracyGivesTheScalarPredictionsOnEveryPath) {
  Weights weights = ArtifactSpec(wideConfig()).weights(true);
  Segmenter s(weights, Precision::Int8);
  useFastFloats(FloatMode::Baseline);
  kernels::setAccuracy(kernels::Accuracy::Exact);
  for (bool exactHeads : {false, true}) {
    useExactHeads(exactHeads);
    kernels::forcePath(kernels::Path::Scalar);
    std::vector<float> want = flatten(s);
    for (kernels::Path path : runnablePaths()) {
      kernels::forcePath(path);
      EXPECT_EQ(flatten(s), want) << kernels::pathName(path) << " exact heads " << exactHeads;
      Prediction p = s.run(encodeAscii(kNames[0]));
      EXPECT_STREQ(p.kernelPath, kernels::pathName(path));
    }
  }
}

TEST_F(NetworkPaths, FastAccuracyStaysCloseToTheScalarPredictions) {
  Weights weights = ArtifactSpec(wideConfig()).weights(true);
  Segmenter s(weights, Precision::Int8);
  kernels::forcePath(kernels::Path::Scalar);
  std::vector<float> want = flatten(s);
  for (kernels::Path path : runnablePaths()) {
    kernels::forcePath(path);
    kernels::setAccuracy(kernels::Accuracy::Fast);
    for (FloatMode mode : {FloatMode::Avx2, FloatMode::Avx2TanhGelu}) {
      ASSERT_TRUE(useFastFloats(mode));
      std::vector<float> got = flatten(s);
      ASSERT_EQ(got.size(), want.size());
      float worst = 0.0f;
      for (std::size_t i = 0; i < got.size(); ++i)
        worst = std::max(worst, std::fabs(got[i] - want[i]));
      // Without the pair constraint every path keeps exact products; only
      // the float tables differ (the tanh GELU most).
      EXPECT_LT(worst, mode == FloatMode::Avx2 ? 1e-5f : 0.01f)
          << kernels::pathName(path) << " float mode " << static_cast<int>(mode);
    }
  }
}

}  // namespace
}  // namespace velnor::model

namespace velnor::model {
namespace {

// With the pair constraint on (when the network is built and when the
// routines are chosen), no pair sum of the fast AVX2 products can saturate at
// zero point 128: Fast and Exact agree.
TEST_F(NetworkPaths, PairConstraintMakesTheFastAvx2ProductsExact) {
  if (kernels::avx2Matvec() == nullptr) GTEST_SKIP() << "this processor has no AVX2";
  Weights weights = ArtifactSpec(wideConfig()).weights(true);
  bool saved = kernels::pairConstraint();
  kernels::setPairConstraint(true);
  Segmenter s(weights, Precision::Int8);
  kernels::forcePath(kernels::Path::Avx2);
  useFastFloats(FloatMode::Baseline);
  kernels::setAccuracy(kernels::Accuracy::Exact);
  std::vector<float> exact = flatten(s);
  kernels::setAccuracy(kernels::Accuracy::Fast);
  EXPECT_EQ(flatten(s), exact);
  kernels::setFastZeroPoint(64);  // lower zero points clamp negative activations
  EXPECT_NE(flatten(s), exact);
  kernels::setFastZeroPoint(128);
  kernels::setPairConstraint(saved);
}

}  // namespace
}  // namespace velnor::model
