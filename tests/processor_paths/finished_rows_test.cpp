// The table of the first convolution's finished rows: the character stage
// with the table cold, warm and thrashing gives the product chain's floats
// bit for bit on every kernel path and float mode; networks alternated or
// reloaded on one thread never read each other's rows; threads each keep
// their own table.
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
#include "model/segmenter/finished_rows.hpp"

namespace velnor::model {
namespace {

using testing::ArtifactSpec;
using testing::NetworkConfig;

NetworkConfig shipped(unsigned seed) {
  NetworkConfig c;
  c.characterWidth = 32;
  c.scriptWidth = 8;
  c.caseWidth = 4;
  c.channels = {48, 48};
  c.kernels = {3, 3};
  c.dilations = {1, 2};
  c.seed = seed;
  return c;
}

// A dilated first kernel of two taps' reach and odd widths.
NetworkConfig dilated() {
  NetworkConfig c;
  c.characterWidth = 21;
  c.scriptWidth = 5;
  c.caseWidth = 3;
  c.channels = {40, 24};
  c.kernels = {3, 3};
  c.dilations = {2, 1};
  c.seed = 8;
  return c;
}

struct Ids {
  std::vector<std::int32_t> characters, scripts, cases;
  NetworkInput input() const { return {characters, scripts, cases, {}, {}, {}}; }
};

// Names from a small alphabet, so that trigrams repeat within and across
// names; ids a little beyond the tables too (clamped like the embedding).
Ids repetitiveIds(NetworkConfig const& c, std::size_t n, std::mt19937& rng) {
  Ids ids;
  std::uniform_int_distribution<int> pick(0, 5), wide(-2, c.characterRows + 2);
  int const alphabet[6] = {3, 7, 11, 12, c.characterRows - 1, 0};
  for (std::size_t i = 0; i < n; ++i) {
    int const k = pick(rng);
    ids.characters.push_back(k == 5 ? wide(rng) : alphabet[k]);
    ids.scripts.push_back(k % 2 == 0 ? 1 : c.scriptRows + 1);
    ids.cases.push_back(k % 3 == 0 ? 0 : -1);
  }
  return ids;
}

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

class FinishedRowsTest : public ::testing::Test {
 protected:
  void SetUp() override { finishedRows().setCapacity(FinishedRows::kDefaultRows); }
  void TearDown() override {
    kernels::setAccuracy(kernels::Accuracy::Exact);
    kernels::forcePath(kernels::Path::Scalar);
    useFastFloats(FloatMode::Baseline);
    finishedRows().setCapacity(FinishedRows::kDefaultRows);
  }
};

// Cold (the table just emptied), warm (the same names again: rows found),
// and a table of two rows (every store evicts), on every path, with the
// baseline and Fast float routines switched between runs on one warm table.
TEST_F(FinishedRowsTest, TheStageIsTheProductChainColdWarmAndThrashing) {
  std::mt19937 rng(17);
  for (NetworkConfig const& c : {shipped(3), dilated()}) {
    Segmenter s(ArtifactSpec(c).weights(true), Precision::Int8);
    Segmenter::Prepared const& p = s.prepared();
    ASSERT_NE(p.embeddingTaps, nullptr);
    ASSERT_TRUE(p.embeddingTaps->memoises());
    std::vector<Ids> names;
    for (std::size_t n : {1u, 2u, 3u, 5u, 40u, 41u, 130u}) names.push_back(repetitiveIds(c, n, rng));
    for (FloatMode mode : {FloatMode::Baseline, FloatMode::Fast}) {
      if (!useFastFloats(mode)) continue;
      for (kernels::Path path : everyPath()) {
        kernels::forcePath(path);
        std::vector<std::vector<float>> want;
        for (Ids const& ids : names) want.push_back(productStage(p, ids));
        for (int capacity : {FinishedRows::kDefaultRows, 2}) {
          finishedRows().setCapacity(capacity);
          for (char const* round : {"cold", "warm"}) {
            finishedRows().resetStats();
            std::vector<float> got;
            for (std::size_t i = 0; i < names.size(); ++i) {
              s.characterStage(names[i].input(), got);
              EXPECT_TRUE(sameBits(got, want[i]))
                  << kernels::pathName(path) << " " << round << " capacity " << capacity
                  << " name " << i;
            }
            if (capacity > 2 && round[0] == 'w') {
              FinishedRowsStats const st = finishedRows().stats();
              EXPECT_EQ(st.misses, 0) << kernels::pathName(path);
            }
          }
        }
      }
    }
  }
}

// Two networks of one shape alternated name by name on one thread, then a
// network rebuilt many times (likely at the same addresses, its tables too):
// each answer is its own network's.
TEST_F(FinishedRowsTest, NetworksNeverReadEachOthersRows) {
  std::mt19937 rng(23);
  Segmenter a(ArtifactSpec(shipped(3)).weights(true), Precision::Int8);
  Segmenter b(ArtifactSpec(shipped(4)).weights(true), Precision::Int8);
  std::vector<Ids> names;
  for (int i = 0; i < 12; ++i) names.push_back(repetitiveIds(shipped(3), 20 + i, rng));
  std::vector<float> got;
  for (int round = 0; round < 2; ++round) {
    for (Ids const& ids : names) {
      a.characterStage(ids.input(), got);
      EXPECT_TRUE(sameBits(got, productStage(a.prepared(), ids)));
      b.characterStage(ids.input(), got);
      EXPECT_TRUE(sameBits(got, productStage(b.prepared(), ids)));
    }
  }
  for (unsigned seed = 5; seed < 11; ++seed) {
    Segmenter s(ArtifactSpec(shipped(seed)).weights(true), Precision::Int8);
    for (Ids const& ids : names) {
      s.characterStage(ids.input(), got);
      EXPECT_TRUE(sameBits(got, productStage(s.prepared(), ids))) << "seed " << seed;
    }
    // Tables of another scale, then the name's own tables built afresh: the
    // second answer is the product's, not the first one's rows.
    Ids const& ids = names.front();
    NetworkInput const in = ids.input();
    Segmenter::Prepared const& p = s.prepared();
    std::size_t const n = ids.characters.size();
    float const scale = p.embeddingTaps->scaleOf(in, n);
    std::vector<float> rows = embedded(p, ids), want(n * p.convs.front().outChannels);
    p.applyConv(p.convs.front(), rows.data(), static_cast<int>(n), want.data());
    std::vector<float> other(want.size()), mine(want.size());
    p.applyConvTaps(*p.embeddingTaps->tablesOf(scale * 2.0f), in, static_cast<int>(n),
                    other.data());
    p.applyConvTaps(*p.embeddingTaps->tablesOf(scale), in, static_cast<int>(n), mine.data());
    EXPECT_FALSE(sameBits(other, want));
    EXPECT_TRUE(sameBits(mine, want)) << "seed " << seed;
  }
}

// Threads share the network and each fill their own table; every answer is
// the product chain's (run under ThreadSanitizer by the threads build).
TEST_F(FinishedRowsTest, ThreadsKeepTheirOwnRows) {
  NetworkConfig const c = shipped(3);
  Segmenter s(ArtifactSpec(c).weights(true), Precision::Int8);
  std::mt19937 rng(31);
  std::vector<Ids> names;
  for (int i = 0; i < 60; ++i) names.push_back(repetitiveIds(c, 1 + i % 37, rng));
  std::vector<std::vector<float>> want;
  for (Ids const& ids : names) want.push_back(productStage(s.prepared(), ids));
  std::vector<int> wrong(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      kernels::PinnedRoutines pin;
      if (t == 3) finishedRows().setCapacity(2);
      std::vector<float> got;
      for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < names.size(); ++i) {
          std::size_t const k = (i + 15 * t) % names.size();
          s.characterStage(names[k].input(), got);
          wrong[t] += !sameBits(got, want[k]);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace velnor::model
