/*
 * Runs the segmentation network on small generated weights and checks its output against plain
 * reference computations, against the other precision, or bit for bit against another route to the
 * same result. Names go through encodeAscii into an EncodedName, and Segmenter::run turns that
 * into a Prediction; two tests go below it, to the pooling step and to the separate stages. The
 * kernel path, the probe, the accuracy and the profiling switch are set through free functions and
 * outlive a test, so a test that changes one has to put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "network_fixture.hpp"

namespace velnor::model {
namespace {

using testing::ArtifactSpec;
using testing::encodeAscii;

// Several tests pick entries by index, such as 5 for the longest name and 3 for a single
// character, so reordering the list changes what they cover. The empty string stands for a name
// without tokens.
std::vector<std::string> const kNames = {
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "A.Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR.HEVC.Atmos-XYZ",
    "[Sub] Some Anime - 07 (1080p) [ABCD1234].mkv",
    "x",
    "2012",
    "The.Long.Running.Series.With.Very.Many.Words.In.Its.Name.And.More.S10E100.720p",
    "",
    "---",
};

// The size check returns from this helper only, so the calling test goes on after a wrong size. A
// NaN fails the comparison with zero as well as the sum.
void expectDistribution(std::vector<float> const& row, std::size_t size) {
  ASSERT_EQ(row.size(), size);
  float sum = 0;
  for (float v : row) {
    EXPECT_GE(v, 0.0f);
    sum += v;
  }
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

class Network : public ::testing::Test {
 protected:
  // Built once for the suite and freed after its last test. Both weight sets come from the same
  // artifact; the flag chooses int8 matrices, so differences between them are differences of
  // storage, not of network.
  static void SetUpTestSuite() {
    artifact_ = new ArtifactSpec();
    floatWeights_ = new Weights(artifact_->weights(false));
    int8Weights_ = new Weights(artifact_->weights(true));
  }
  static void TearDownTestSuite() {
    delete artifact_;
    delete floatWeights_;
    delete int8Weights_;
  }
  static ArtifactSpec* artifact_;
  static Weights* floatWeights_;
  static Weights* int8Weights_;
};
ArtifactSpec* Network::artifact_ = nullptr;
Weights* Network::floatWeights_ = nullptr;
Weights* Network::int8Weights_ = nullptr;

TEST_F(Network, PredictsDistributionsForEveryTokenAndField) {
  for (Precision precision : {Precision::Int8, Precision::Float32}) {
    // Float32 runs on the int8 weights too, so one stored form has to serve both precisions.
    Segmenter s(*int8Weights_, precision);
    for (auto const& name : kNames) {
      EncodedName e = encodeAscii(name);
      Prediction p = s.run(e);
      // The token count comes from the encoded name. For the empty name both lists must be empty
      // and the per-token checks below do not run. The widths 4, 2 and 3 are those of the default
      // ArtifactSpec and have to follow it.
      ASSERT_EQ(p.split.size(), e.tokenStarts.size()) << name;
      ASSERT_EQ(p.types.size(), e.tokenStarts.size());
      for (float v : p.split) EXPECT_TRUE(v >= 0 && v <= 1);
      for (auto const& row : p.types) expectDistribution(row, 4);
      // The global fields are predicted even for a name without tokens.
      ASSERT_EQ(p.globals.size(), 2u);
      expectDistribution(p.globals[0], 2);
      expectDistribution(p.globals[1], 3);
      EXPECT_STREQ(p.kernelPath, model::kernels::pathName(model::kernels::activePath()));
      EXPECT_FALSE(p.kernelFlag);
      EXPECT_GE(p.totalMicros, p.characterMicros);
    }
  }
}

TEST_F(Network, PrecisionsAgreeClosely) {
  Segmenter exact(*int8Weights_, Precision::Float32);
  Segmenter packed(*int8Weights_, Precision::Int8);
  Segmenter floatArtifact(*floatWeights_, Precision::Int8);
  float worst = 0, worstFloatArtifact = 0;
  bool anyDifferent = false;
  for (auto const& name : kNames) {
    EncodedName e = encodeAscii(name);
    Prediction a = exact.run(e), b = packed.run(e);
    // Each pair shares its weights: a and b the int8 set, c and d the float set. What differs
    // within a pair is therefore the arithmetic alone.
    Prediction c = Segmenter(*floatWeights_, Precision::Float32).run(e), d = floatArtifact.run(e);
    for (std::size_t t = 0; t < a.split.size(); ++t) {
      worst = std::max(worst, std::fabs(a.split[t] - b.split[t]));
      worstFloatArtifact = std::max(worstFloatArtifact, std::fabs(c.split[t] - d.split[t]));
      anyDifferent |= a.split[t] != b.split[t];
      for (std::size_t k = 0; k < a.types[t].size(); ++k) {
        worst = std::max(worst, std::fabs(a.types[t][k] - b.types[t][k]));
      }
    }
  }
  // Guards the bounds below: if both precisions took the same route, the worst difference would be
  // 0 and the test would pass without comparing anything.
  EXPECT_TRUE(anyDifferent);
  EXPECT_LT(worst, 0.05f);
  // Without int8 matrices only the fast GELU and exponential differ.
  EXPECT_LT(worstFloatArtifact, 1e-3f);
}

TEST_F(Network, Float32NeverUsesTheIntegerProducts) {
  // The probe counts the scalar routine's rows.
  kernels::Path const previous = kernels::activePath();
  kernels::forcePath(kernels::Path::Scalar);
  kernels::resetUnsignedProbe();
  kernels::setUnsignedProbe(true, false);
  EncodedName e = encodeAscii(kNames[0]);
  Segmenter(*int8Weights_, Precision::Float32).run(e);
  EXPECT_EQ(kernels::unsignedProbe().rows, 0);
  // The same weights and name in Int8 must raise the counter. Without this, the zero above could
  // just mean that the probe was not counting.
  Segmenter(*int8Weights_, Precision::Int8).run(e);
  EXPECT_GT(kernels::unsignedProbe().rows, 0);
  // Switches the probe off and clears its count before the path goes back, so later tests run
  // neither counted nor on the scalar routine.
  kernels::setUnsignedProbe(false, false);
  kernels::resetUnsignedProbe();
  kernels::forcePath(previous);
}

TEST_F(Network, PoolsCharacterRowsPerTokenAndIgnoresOtherPositions) {
  Segmenter s(*floatWeights_, Precision::Float32);
  int const c = s.charChannels();
  std::vector<std::int32_t> starts = {0, 3, 4};
  // Positions 0 and 4 belong to token 0 and position 3 to token 1. The values 3, -1 and 7 lie
  // outside the tokens 0 to 2, so those rows must not reach the result.
  std::vector<std::int32_t> owner = {0, 3, -1, 1, 0, 7};  // 3 = token count: no token
  std::vector<float> rows(owner.size() * c);
  // The values lie between -3 and -1. A maximum that started from 0 instead of from the first row
  // of a token would therefore give 0 and fail below.
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = std::sin(static_cast<float>(i)) - 2.0f;
  NetworkInput input;
  input.tokenOfCharacter = owner;
  input.tokenStarts = starts;
  std::vector<float> pooled;
  s.pool(input, rows, pooled);
  ASSERT_EQ(pooled.size(), 3u * c);
  for (int k = 0; k < c; ++k) {
    EXPECT_EQ(pooled[k], std::max(rows[k], rows[4 * c + k]));
    EXPECT_EQ(pooled[c + k], rows[3 * c + k]);
    EXPECT_EQ(pooled[2 * c + k], 0.0f);  // no position points to token 2
  }
  // Without tokens there is one row, and nothing points to it.
  input.tokenStarts = {};
  std::vector<std::int32_t> none = {1, 1, 1, 1, 1, 1};
  input.tokenOfCharacter = none;
  // Reuses the vector that still holds three rows, so the call must also shrink it to one row and
  // clear the old values.
  s.pool(input, rows, pooled);
  EXPECT_EQ(pooled, std::vector<float>(c, 0.0f));
}

// The convolution computed plainly in double precision: zero padding, layer
// normalisation over channels, exact GELU.
std::vector<double> referenceConv(Segmenter::Prepared::Conv const& conv,
                                  std::vector<float> const& w, std::vector<float> const& in,
                                  int n) {
  // The integer half is the index of the centre tap: 1 for a kernel of 3, 2 for a kernel of 5.
  int inC = conv.inChannels, outC = conv.outChannels, half = conv.kernel / 2;
  std::vector<double> out(n * outC);
  for (int p = 0; p < n; ++p) {
    for (int o = 0; o < outC; ++o) {
      double sum = conv.matrix.bias[o];
      for (int t = 0; t < conv.kernel; ++t) {
        // With kernel 3 and dilation 4, position 2 reads -2, 2 and 6. The first is outside the
        // name and is skipped, which equals reading a zero there; the sum is not rescaled for the
        // lost tap.
        int q = p + (t - half) * conv.dilation;
        if (q < 0 || q >= n) continue;
        for (int ch = 0; ch < inC; ++ch)
          sum += double{w[(o * inC + ch) * conv.kernel + t]} * in[q * inC + ch];
      }
      out[p * outC + o] = sum;
    }
    // The mean and variance are taken over the channels of one position, so the channel sums above
    // must be complete before any of them is overwritten.
    double mean = 0, var = 0;
    for (int o = 0; o < outC; ++o) mean += out[p * outC + o];
    mean /= outC;
    for (int o = 0; o < outC; ++o) var += std::pow(out[p * outC + o] - mean, 2);
    var /= outC;
    for (int o = 0; o < outC; ++o) {
      // The 1e-5 inside the root keeps the division finite when the channels of a position are
      // equal.
      double x = (out[p * outC + o] - mean) / std::sqrt(var + 1e-5) * conv.normWeight[o] +
                 conv.normBias[o];
      out[p * outC + o] = 0.5 * x * (1 + std::erf(x / std::sqrt(2.0)));
    }
  }
  return out;
}

TEST(Convolution, DilatedTapsReadTheirPositionsWithZerosOutsideTheName) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> dist(-1, 1);
  // On 9 positions, a kernel of 3 with dilation 4 fits whole only at position 4, reading 0, 4 and
  // 8, so the other positions test the padding. The other two pairs reach equally far, 2 positions
  // each way, but with different taps between.
  for (auto [kernel, dilation] : {std::pair{3, 4}, std::pair{5, 1}, std::pair{3, 2}}) {
    Segmenter::Prepared::Conv conv;
    conv.inChannels = 3;
    conv.outChannels = 5;
    conv.kernel = kernel;
    conv.dilation = dilation;
    int n = 9, cols = kernel * 3;
    std::vector<float> w(5 * 3 * kernel);  // [out, in, kernel]
    for (auto& v : w) v = dist(rng);
    conv.matrix.rows = 5;
    conv.matrix.cols = cols;
    conv.matrix.dense.resize(5 * cols);
    // Reorders the weights from [out, in, tap] to [out, tap, in], so a matrix row matches the
    // channels of successive taps laid end to end. For kernel 3, output 1, input 2 and tap 1,
    // w[16] goes to dense[14].
    for (int o = 0; o < 5; ++o) {
      for (int ch = 0; ch < 3; ++ch) {
        for (int t = 0; t < kernel; ++t)
          conv.matrix.dense[o * cols + t * 3 + ch] = w[(o * 3 + ch) * kernel + t];
      }
    }
    conv.matrix.bias = {0.1f, -0.2f, 0.3f, 0.0f, 0.05f};
    conv.normWeight = {1.0f, 0.8f, 1.2f, 1.0f, 0.9f};
    conv.normBias = {0.0f, 0.1f, -0.1f, 0.2f, 0.0f};
    std::vector<float> in(n * 3);
    for (auto& v : in) v = dist(rng);
    std::vector<double> want = referenceConv(conv, w, in, n);

    // An otherwise empty Prepared is enough here, because the layer itself is passed to applyConv.
    Segmenter::Prepared exact;
    exact.precision = Precision::Float32;
    std::vector<float> out(n * 5);
    exact.applyConv(conv, in.data(), n, out.data());
    for (int i = 0; i < n * 5; ++i) EXPECT_NEAR(out[i], want[i], 1e-5) << kernel << "/" << dilation;

    // The integer path on the same weights, quantised per output channel.
    std::vector<std::int8_t> q(5 * cols);
    std::vector<float> scales(5);
    // The largest weight of a row maps to 127 or -127. If it is 0.635, the scale is 0.005 and a
    // weight of 0.2 becomes 40. A row needs at least one nonzero weight, as the scale is also the
    // divisor.
    for (int o = 0; o < 5; ++o) {
      float m = 0;
      for (int k = 0; k < cols; ++k) m = std::max(m, std::fabs(conv.matrix.dense[o * cols + k]));
      scales[o] = m / 127;
      for (int k = 0; k < cols; ++k)
        q[o * cols + k] =
            static_cast<std::int8_t>(std::lround(conv.matrix.dense[o * cols + k] / scales[o]));
    }
    // With the dense weights gone, the run below can only draw on the packed int8 ones. The
    // reference stays valid because it was computed from w.
    conv.matrix.dense.clear();
    conv.matrix.packed.pack(q.data(), scales.data(), 5, cols);
    Segmenter::Prepared integer;
    integer.precision = Precision::Int8;
    integer.fastFloats = true;
    integer.applyConv(conv, in.data(), n, out.data());
    // The wider tolerance leaves room for the rounding of the integer path, which the float path
    // does not have.
    for (int i = 0; i < n * 5; ++i) EXPECT_NEAR(out[i], want[i], 0.05) << kernel << "/" << dilation;
  }
}

TEST_F(Network, ThreadsSharingOneNetworkMatchOneThreadBitForBit) {
  for (Precision precision : {Precision::Int8, Precision::Float32}) {
    Segmenter s(*int8Weights_, precision);
    Segmenter copy = s;  // copies share the built network
    EXPECT_EQ(&copy.prepared(), &s.prepared());
    std::vector<EncodedName> inputs;
    for (int round = 0; round < 4; ++round) {
      // The suffix of 0 to 3 letters gives 32 inputs of varied length, so threads work on
      // different sizes at the same moment.
      for (auto const& name : kNames) inputs.push_back(encodeAscii(name + std::string(round, 'z')));
    }
    std::vector<Prediction> want;
    for (auto const& e : inputs) want.push_back(s.run(e));
    // Compares bit patterns rather than values: 0.0 and -0.0 count as different, and a NaN equals
    // an identical NaN.
    auto same = [](Prediction const& a, Prediction const& b) {
      auto bits = [](std::vector<float> const& v) {
        return std::vector<std::uint32_t>(
            reinterpret_cast<std::uint32_t const*>(v.data()),
            reinterpret_cast<std::uint32_t const*>(v.data()) + v.size());
      };
      if (bits(a.split) != bits(b.split)) return false;
      for (std::size_t i = 0; i < a.types.size(); ++i) {
        if (bits(a.types[i]) != bits(b.types[i])) return false;
      }
      for (std::size_t i = 0; i < a.globals.size(); ++i) {
        if (bits(a.globals[i]) != bits(b.globals[i])) return false;
      }
      return a.types.size() == b.types.size();
    };
    // One slot per thread, each written only by its owner and read after the joins, so no lock is
    // needed.
    std::vector<int> mismatches(8, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&, t] {
        Segmenter const& net = t % 2 ? copy : s;
        for (int pass = 0; pass < 3; ++pass) {
          for (std::size_t i = 0; i < inputs.size(); ++i) {
            // As 7 and 32 share no factor, a pass visits each input once, in a stride that starts
            // elsewhere for each thread: thread 0 takes 0, 7, 14 and thread 1 takes 1, 8, 15. A
            // list length divisible by 7 would lose this.
            std::size_t k = (i * 7 + static_cast<std::size_t>(t)) % inputs.size();
            if (!same(net.run(inputs[k]), want[k])) ++mismatches[t];
          }
        }
      });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(mismatches, std::vector<int>(8, 0));
  }
}

TEST_F(Network, OddInputsNeverLeaveTheBuffers) {
  Segmenter s(*int8Weights_, Precision::Int8);
  EncodedName e = encodeAscii("Bad.Input.42");
  // Each edit puts an index or class out of range, below zero or far too high, while the number of
  // tokens stays 3.
  e.characters[1] = -5;
  e.characters[2] = 1 << 30;
  e.scripts[3] = -1;
  e.cases[4] = 99;
  e.tokenStarts[0] = -3;
  e.tokenStarts[1] = 1000;
  e.tokenOfCharacter[5] = -2;
  e.cases.pop_back();  // lengths that disagree: the shortest wins
  Prediction p = s.run(e);
  // The count follows the length of tokenStarts, even though two of its values point outside the
  // name.
  ASSERT_EQ(p.split.size(), 3u);
  for (float v : p.split) EXPECT_TRUE(std::isfinite(v));
  EncodedName empty;
  Prediction q = s.run(empty);
  EXPECT_TRUE(q.split.empty());
  EXPECT_EQ(q.globals.size(), 2u);
}

TEST_F(Network, FillsTheThreadsProfileCounters) {
  Segmenter s(*int8Weights_, Precision::Int8);
  bool const was = profiling();
  setProfiling(true);
  // Earlier tests on this thread have already added to the counters, and the exact counts below
  // need a start from zero.
  resetProfileCounters();
  s.run(encodeAscii(kNames[1]));
  Prediction profiled = s.run(encodeAscii(kNames[2]));
  setProfiling(was);
  ProfileCounters c = profileCounters();
  EXPECT_GT(profiled.characterMicros, 0);
  EXPECT_GT(profiled.tokenMicros, 0);
  EXPECT_EQ(c.runs, 2);
  EXPECT_EQ(c.attentionHeads, 2 * 2 * 2);  // runs x layers x heads
  EXPECT_GT(c.runSeconds, 0);
  EXPECT_GT(c.convSeconds, 0);
  EXPECT_GT(c.matrixSeconds, 0);
  // Convolution and attention are separate parts of a run, so their times together cannot exceed
  // the whole.
  EXPECT_LE(c.convSeconds + c.attentionSeconds, c.runSeconds);
  // The counters belong to a thread: a new one sees none of the two runs made here.
  std::thread([] { EXPECT_EQ(profileCounters().runs, 0); }).join();
}

TEST_F(Network, WithoutTheProfileOnlyTheTotalTimeIsTaken) {
  Segmenter s(*int8Weights_, Precision::Int8);
  bool const was = profiling();
  setProfiling(false);
  resetProfileCounters();
  Prediction p = s.run(encodeAscii(kNames[1]));
  setProfiling(was);
  ProfileCounters c = profileCounters();
  EXPECT_EQ(c.runs, 1);
  // Exactly zero, not merely small: without the profile the stages are not timed, though the run
  // is still counted.
  EXPECT_EQ(c.runSeconds, 0);
  EXPECT_EQ(c.convSeconds + c.matrixSeconds + c.attentionSeconds, 0);
  EXPECT_EQ(p.characterMicros, 0);
  EXPECT_GT(p.totalMicros, 0);
}

// A prediction reused for names of other lengths ends exactly as a fresh one.
TEST_F(Network, AReusedPredictionEqualsAFreshOne) {
  Segmenter s(*int8Weights_, Precision::Int8);
  Prediction reused;
  EncodedName const empty;
  // The order makes the reused prediction grow, shrink to no tokens and grow again, so leftover
  // rows or stale sizes would show.
  for (EncodedName const& e :
       {encodeAscii(kNames[2]), encodeAscii(kNames[1]), empty, encodeAscii(kNames[0])}) {
    s.run(NetworkInput::of(e), reused);
    Prediction fresh = s.run(e);
    EXPECT_EQ(reused.split, fresh.split);
    EXPECT_EQ(reused.types, fresh.types);
    EXPECT_EQ(reused.globals, fresh.globals);
  }
}

// The per-thread work buffers keep what a longer name left in them: every
// name, run after longer and shorter ones, gives the bits it gives on a
// thread that has run nothing else.
TEST_F(Network, ANameAfterLongerOnesEqualsItOnAFreshThread) {
  Segmenter s(*int8Weights_, Precision::Int8);
  // Starts with the longest name, then falls to a single character, so the short run works in
  // buffers full of old values.
  std::vector<std::string> const order = {kNames[5], kNames[3], kNames[1], kNames[4], kNames[2]};
  for (std::string const& name : order) {
    EncodedName const e = encodeAscii(name);
    Prediction here = s.run(e);
    Prediction alone;
    // A new thread begins with work buffers of its own; the join makes its result complete before
    // it is compared.
    std::thread([&] { alone = s.run(e); }).join();
    EXPECT_EQ(here.split, alone.split) << name;
    EXPECT_EQ(here.types, alone.types) << name;
    EXPECT_EQ(here.globals, alone.globals) << name;
  }
}

// The token stage takes the first layer's norm1 and in-projection of the
// summary rows from the network's preparation; the layers run on the whole
// sequence (nothing known beforehand) must give the same bits, on every path
// this processor runs, with one layer and with several (only the first
// layer's summary rows are constant).
TEST(SummaryRows, KnownFirstLayerQueriesMatchTheLayersRunInFull) {
  std::vector<kernels::Path> paths = {kernels::Path::Scalar};
  // A null routine means this processor cannot run that path, so only the usable ones are forced
  // below.
  if (kernels::avx2Matvec() != nullptr) paths.push_back(kernels::Path::Avx2);
  if (kernels::avx2VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx2Vnni);
  if (kernels::avx512VnniMatvec() != nullptr) paths.push_back(kernels::Path::Avx512Vnni);
  kernels::Path const previous = kernels::activePath();
  for (int layers : {1, 3}) {
    testing::NetworkConfig c;
    c.layers = layers;
    c.tokenWidth = 20;
    c.heads = 4;
    c.globals = {{"a", 2}, {"b", 3}, {"c", 4}};
    ArtifactSpec artifact(c);
    for (bool int8 : {true, false}) {
      Weights const weights = artifact.weights(int8);
      for (Precision precision : {Precision::Int8, Precision::Float32}) {
        for (kernels::Path path : paths) {
          // The path is set before the network is built, so that the prepared rows and the run use
          // the same kernels.
          kernels::forcePath(path);
          Segmenter s(weights, precision);
          Segmenter::Prepared const& p = s.prepared();
          // Three global fields give three summary rows, each with a query, key and value of the
          // token width: 3 x 3 x 20 = 180 floats.
          ASSERT_EQ(p.summaryQueries.size(), 3u * 3 * c.tokenWidth);
          // Without this the token stage would not use the known rows, and the comparison would
          // set one full run against another.
          ASSERT_TRUE(p.summaryQueriesApply());
          for (std::string const& name : {kNames[0], kNames[3], std::string()}) {
            SCOPED_TRACE(name + " layers " + std::to_string(layers) + " path " +
                         kernels::pathName(path) + (int8 ? " int8" : " float"));
            EncodedName const e = encodeAscii(name);
            NetworkInput const input = NetworkInput::of(e);
            std::vector<float> characters, pooled, tokens, summary;
            s.characterStage(input, characters);
            s.pool(input, characters, pooled);
            s.tokenStage(input, pooled, tokens, summary);

            int const d = p.tokenWidth;
            // Pooling gives one row per token, or a single row for the empty name, so this is not
            // always the token count.
            int const rows = static_cast<int>(pooled.size()) / p.charChannels;
            std::vector<float> projected(static_cast<std::size_t>(rows) * d);
            p.applyMatrix(p.project, pooled.data(), rows, projected.data(), false);
            // The sequence holds the summary rows first and the token rows after them; the split
            // at the end relies on that order.
            std::vector<float> x = p.summary;
            for (int i = 0; i < rows; ++i) {
              // A row gets one embedding counted from the start and one counted from the end: with
              // 4 rows, row 1 takes start 1 and end 2. Past the table's length its last row is
              // used.
              float const* start = p.position.data() + std::min(i, p.positionRows - 1) * d;
              float const* end =
                  p.positionEnd.data() + std::clamp(rows - 1 - i, 0, p.positionRows - 1) * d;
              for (int k = 0; k < d; ++k) x.push_back(projected[i * d + k] + start[k] + end[k]);
            }
            // Works on x in place over summary and token rows together, with nothing supplied
            // beforehand, so each layer feeds the next.
            for (auto const& layer : p.layers) p.attention(layer, p.summaryRows + rows, x);
            std::vector<float> const expectedSummary(x.begin(), x.begin() + p.summaryRows * d);
            std::vector<float> const expectedTokens(x.begin() + p.summaryRows * d, x.end());
            EXPECT_EQ(summary, expectedSummary);
            EXPECT_EQ(tokens, expectedTokens);
          }
        }
      }
    }
  }
  kernels::forcePath(previous);
}

// The known rows are the baseline's bits: a non-baseline float table, Fast
// integer products or the probe's emulated sums compute them their own way.
TEST(SummaryRows, KnownQueriesApplyOnlyWhereTheyAreTheRunsOwn) {
  ArtifactSpec artifact;
  Segmenter int8(artifact.weights(true), Precision::Int8);
  Segmenter floats32(artifact.weights(false), Precision::Float32);
  // The same two networks are asked again after each change of setting, so the answer must follow
  // the settings of the moment and not those at construction.
  EXPECT_TRUE(int8.prepared().summaryQueriesApply());
  kernels::setUnsignedProbe(true, true);
  EXPECT_FALSE(int8.prepared().summaryQueriesApply());
  kernels::setUnsignedProbe(false, false);
  if (kernels::avx2Matvec() != nullptr) {
    kernels::Path const previous = kernels::activePath();
    kernels::forcePath(kernels::Path::Avx2);
    // Fast with a null table changes the integer products but keeps the baseline floats, so only
    // the int8 network loses its known rows.
    kernels::setAccuracy(kernels::Accuracy::Fast, nullptr);
    EXPECT_FALSE(int8.prepared().summaryQueriesApply());
    EXPECT_TRUE(floats32.prepared().summaryQueriesApply());
    // The reverse case: exact integer products with another float table. Both networks use float
    // kernels, so both must compute the rows themselves.
    kernels::setAccuracy(kernels::Accuracy::Exact, floats::avx2Table());
    EXPECT_FALSE(int8.prepared().summaryQueriesApply());
    EXPECT_FALSE(floats32.prepared().summaryQueriesApply());
    kernels::setAccuracy(kernels::Accuracy::Exact, nullptr);
    EXPECT_TRUE(int8.prepared().summaryQueriesApply());
    kernels::forcePath(previous);
  }
}

}  // namespace
}  // namespace velnor::model
