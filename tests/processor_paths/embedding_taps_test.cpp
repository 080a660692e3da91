// The first character convolution from per-row tap tables against the
// product it replaces: the same floats bit for bit on every kernel path, for
// random int8 networks and names of every length, script and case, and the
// product again wherever the tables may not stand in for it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "../network/network_fixture.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "model/segmenter/embedding_taps.hpp"

namespace velnor::model {
namespace {

using testing::ArtifactSpec;
using testing::NetworkConfig;

// The shipped widths (character 32, script 8, case 4, 48 channels), and odd
// widths with a wider first kernel that cross the products' block sizes.
std::vector<NetworkConfig> configs() {
  NetworkConfig shipped;
  shipped.characterWidth = 32;
  shipped.scriptWidth = 8;
  shipped.caseWidth = 4;
  shipped.channels = {48, 48};
  shipped.kernels = {3, 3};
  shipped.dilations = {1, 2};
  shipped.seed = 3;
  NetworkConfig odd;
  odd.characterWidth = 21;
  odd.scriptWidth = 5;
  odd.caseWidth = 3;
  odd.channels = {40, 52};
  odd.kernels = {5, 3};
  odd.dilations = {2, 1};
  odd.seed = 4;
  return {shipped, odd};
}

struct Ids {
  std::vector<std::int32_t> characters, scripts, cases;
  NetworkInput input() const { return {characters, scripts, cases, {}, {}, {}}; }
};

// n positions of random ids, a few beyond either end of each table (clamped
// like the embedding clamps them); every script and case row appears in a
// name of at least their count.
Ids randomIds(NetworkConfig const& c, std::size_t n, std::mt19937& rng) {
  Ids ids;
  std::uniform_int_distribution<int> ch(-2, c.characterRows + 2), sc(-2, c.scriptRows + 2),
      cs(-1, c.caseRows + 1);
  for (std::size_t i = 0; i < n; ++i) {
    ids.characters.push_back(ch(rng));
    ids.scripts.push_back(i < static_cast<std::size_t>(c.scriptRows) ? static_cast<int>(i)
                                                                     : sc(rng));
    ids.cases.push_back(i < static_cast<std::size_t>(c.caseRows) ? static_cast<int>(i) : cs(rng));
  }
  return ids;
}

// The embedded rows as the character stage lays them out.
std::vector<float> embedded(Segmenter::Prepared const& p, Ids const& ids) {
  std::vector<float> out;
  auto append = [&](std::vector<float> const& table, int rows, int width, std::int32_t id) {
    auto const r = static_cast<std::size_t>(std::clamp(id, 0, rows - 1));
    out.insert(out.end(), table.begin() + static_cast<std::ptrdiff_t>(r * width),
               table.begin() + static_cast<std::ptrdiff_t>((r + 1) * width));
  };
  for (std::size_t i = 0; i < ids.characters.size(); ++i) {
    append(p.characterEmbedding, p.characterRows, p.characterWidth, ids.characters[i]);
    append(p.scriptEmbedding, p.scriptRows, p.scriptWidth, ids.scripts[i]);
    append(p.caseEmbedding, p.caseRows, p.caseWidth, ids.cases[i]);
  }
  return out;
}

// Every convolution through the product, from the embedded rows.
std::vector<float> productStage(Segmenter::Prepared const& p, Ids const& ids) {
  std::vector<float> x = embedded(p, ids);
  int const n = static_cast<int>(ids.characters.size());
  for (auto const& conv : p.convs) {
    std::vector<float> y(static_cast<std::size_t>(n) * conv.outChannels);
    p.applyConv(conv, x.data(), n, y.data());
    x = std::move(y);
  }
  return x;
}

bool sameBits(std::vector<float> const& a, std::vector<float> const& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0);
}

std::vector<kernels::Path> everyPath() {
  std::vector<kernels::Path> paths = {kernels::Path::Scalar};
  if (kernels::avx2Matvec() != nullptr) paths.push_back(kernels::Path::Avx2);
  if (kernels::avx2VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx2Vnni);
  if (kernels::avx512VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx512Vnni);
  return paths;
}

class EmbeddingTapsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    kernels::setAccuracy(kernels::Accuracy::Exact);
    kernels::forcePath(kernels::Path::Scalar);
    kernels::setUnsignedProbe(false, false);
    useFastFloats(FloatMode::Baseline);
  }
};

TEST_F(EmbeddingTapsTest, TapSumsGiveTheProductsConvolutionBitForBit) {
  std::mt19937 rng(11);
  for (NetworkConfig const& c : configs()) {
    Segmenter s(ArtifactSpec(c).weights(true), Precision::Int8);
    Segmenter::Prepared const& p = s.prepared();
    ASSERT_NE(p.embeddingTaps, nullptr);
    Segmenter::Prepared::Conv const& first = p.convs.front();
    for (kernels::Path path : everyPath()) {
      kernels::forcePath(path);
      for (std::size_t n : {0u, 1u, 2u, 3u, 25u, 64u, 300u}) {
        Ids ids = randomIds(c, n, rng);
        NetworkInput in = ids.input();
        std::vector<float> rows = embedded(p, ids);
        std::vector<std::int8_t> q(rows.size() + 1);
        float const scale = kernels::quantise(rows.data(), static_cast<int>(rows.size()), q.data(),
                                              static_cast<int>(q.size()));
        if (n > 0) {
          EXPECT_EQ(p.embeddingTaps->scaleOf(in, n), scale);
        }
        auto tables = p.embeddingTaps->tablesOf(scale);
        std::vector<float> want(n * first.outChannels), got(want.size());
        p.applyConv(first, rows.data(), static_cast<int>(n), want.data());
        p.applyConvTaps(*tables, in, static_cast<int>(n), got.data());
        EXPECT_TRUE(sameBits(got, want)) << kernels::pathName(path) << ", " << n << " positions";
        // The whole character stage takes the tables from the cache.
        std::vector<float> stage;
        s.characterStage(in, stage);
        EXPECT_TRUE(sameBits(stage, productStage(p, ids)))
            << kernels::pathName(path) << ", " << n << " positions";
      }
    }
  }
}

// Beyond the cache's places, on the routines without the product's exact
// sums, and with the probe counting the products, the stage takes the
// product; every thread sees the same results while the cache fills.
TEST_F(EmbeddingTapsTest, TheProductStandsInWhereTheTablesMayNot) {
  NetworkConfig const c = configs().front();
  Segmenter s(ArtifactSpec(c).weights(true), Precision::Int8);
  Segmenter::Prepared const& p = s.prepared();
  EmbeddingTaps const& taps = *p.embeddingTaps;
  // Names of one to three characters see many scales.
  std::mt19937 rng(5);
  std::vector<Ids> names;
  std::vector<float> scales;
  while (names.size() < 200) {
    Ids ids = randomIds(c, 1 + names.size() % 3, rng);
    scales.push_back(taps.scaleOf(ids.input(), ids.characters.size()));
    names.push_back(std::move(ids));
  }
  std::sort(scales.begin(), scales.end());
  ASSERT_GT(std::unique(scales.begin(), scales.end()) - scales.begin(),
            EmbeddingTaps::kCachedScales);
  std::vector<std::vector<float>> want;
  for (Ids const& ids : names) want.push_back(productStage(p, ids));
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      kernels::PinnedRoutines pin;
      std::vector<float> got;
      for (std::size_t i = 0; i < names.size(); ++i) {
        s.characterStage(names[(i + 50 * t) % names.size()].input(), got);
        wrong[t] += !sameBits(got, want[(i + 50 * t) % names.size()]);
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  EXPECT_EQ(taps.cachedScales(), EmbeddingTaps::kCachedScales);

  Ids const ids = randomIds(c, 40, rng);
  EXPECT_EQ(taps.tablesFor(ids.input(), 0), nullptr);
  kernels::setUnsignedProbe(true, true);
  EXPECT_EQ(taps.tablesFor(ids.input(), 40), nullptr);
  kernels::setUnsignedProbe(false, false);
  if (kernels::avx2Matvec() != nullptr) {
    bool const saved = kernels::pairConstraint();
    kernels::setPairConstraint(true);
    kernels::forcePath(kernels::Path::Avx2);
    kernels::setAccuracy(kernels::Accuracy::Fast);
    EXPECT_FALSE(kernels::exactSums());
    EXPECT_EQ(taps.tablesFor(ids.input(), 40), nullptr);
    kernels::setAccuracy(kernels::Accuracy::Exact);
    EXPECT_TRUE(kernels::exactSums());
    kernels::setPairConstraint(saved);
  }
}

// Float networks, and networks with more script and case pairs than the
// tables hold, keep the product.
TEST_F(EmbeddingTapsTest, SomeNetworksHaveNoTables) {
  NetworkConfig c = configs().front();
  EXPECT_EQ(Segmenter(ArtifactSpec(c).weights(true), Precision::Float32).prepared().embeddingTaps,
            nullptr);
  EXPECT_EQ(Segmenter(ArtifactSpec(c).weights(false), Precision::Int8).prepared().embeddingTaps,
            nullptr);
  c.scriptRows = 100;
  c.caseRows = EmbeddingTaps::kMostMarks / 100 + 1;
  Segmenter s(ArtifactSpec(c).weights(true), Precision::Int8);
  EXPECT_EQ(s.prepared().embeddingTaps, nullptr);
  std::mt19937 rng(2);
  Ids const ids = randomIds(c, 30, rng);
  std::vector<float> got;
  s.characterStage(ids.input(), got);
  EXPECT_TRUE(sameBits(got, productStage(s.prepared(), ids)));
}

}  // namespace
}  // namespace velnor::model
