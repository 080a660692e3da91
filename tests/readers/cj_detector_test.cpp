/*
 * Checks the stages that turn a stretch of Han characters into a Japanese score: hashing features,
 * adding up the weights of the buckets those hashes fall into, and passing sum and threshold
 * through a logistic function. Kana bypasses the scoring. Model files come from CjModelWriter,
 * whose fields the tests change before writing; the same writer makes the broken files for the
 * loading errors. Expected values are literals or are worked out again in the test by a simpler
 * route.
 */
#include "model/preprocessing/cj_detector.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include "../support/cj_model_writer.hpp"
#include "corruption.hpp"

namespace velnor::testing {
namespace {

using model::preprocessing::ChineseJapaneseDetector;
using model::preprocessing::HashedCjFeatures;
using model::preprocessing::HashedLinearCjModel;
using model::preprocessing::stableLogistic;

HashedLinearCjModel modelOf(CjModelWriter const& w) {
  HashedLinearCjModel m;
  m.load(w.bytes());
  return m;
}

std::string loadError(Bytes const& bytes) {
  HashedLinearCjModel m;
  try {
    m.load(bytes);
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

// These literals pin the hash itself. A weight is found by the low bits of a feature's hash, so a
// change to the hash would make existing model files point at the wrong weights.
TEST(CjFeatures, KnownHashes) {
  // The first word is a tag for the kind of feature. Tags, markers and lengths start at 0x110000,
  // above the last code point 0x10FFFF, so they cannot be mistaken for a character; 0x120001 below
  // is 0x120000 plus length 1.
  std::uint32_t const unigram[] = {0x110002, 0x4E2D};
  EXPECT_EQ(HashedCjFeatures::hash(unigram), 0xfcdf2b41dfc908ffull);
  std::uint32_t const length1[] = {0x110005, 0x120001};
  EXPECT_EQ(HashedCjFeatures::hash(length1), 0xa9cda44712a4d7a8ull);
  std::uint32_t const repeat[] = {0x110006};
  EXPECT_EQ(HashedCjFeatures::hash(repeat), 0x49a4df187094271bull);
}

TEST(CjFeatures, FeatureSetsByStretch) {
  HashedCjFeatures f;
  auto h = [](std::initializer_list<std::uint32_t> words) {
    return HashedCjFeatures::hash(std::vector<std::uint32_t>(words));
  };
  // One character: three 1-grams, two 2-grams, one 3-gram, the length feature.
  std::u32string one = U"\u4E2D";
  auto features = f.extract(one);
  std::vector<std::uint64_t> expected = {
      h({0x110002, 0x110000}),         h({0x110002, 0x4E2D}),
      h({0x110002, 0x110001}),         h({0x110002, 0x110000, 0x4E2D}),
      h({0x110002, 0x4E2D, 0x110001}), h({0x110002, 0x110000, 0x4E2D, 0x110001}),
      h({0x110005, 0x120001})};
  std::sort(expected.begin(), expected.end());
  EXPECT_THAT(std::vector<std::uint64_t>(features.begin(), features.end()),
              ::testing::ElementsAreArray(expected));

  // Two characters: exactly one 4-gram (both markers, both characters).
  std::u32string two = U"\u4E2D\u6587";
  features = f.extract(two);
  // Two characters and two markers give 4 + 3 + 2 + 1 n-grams, plus the length. There are no skip
  // pairs: those leave out the markers and need at least three characters. The exact count also
  // shows that nothing is left over from the previous extract on the same object.
  EXPECT_EQ(features.size(), 4u + 3 + 2 + 1 + 1);
  EXPECT_THAT(std::vector<std::uint64_t>(features.begin(), features.end()),
              ::testing::Contains(h({0x110002, 0x110000, 0x4E2D, 0x6587, 0x110001})));
  EXPECT_THAT(std::vector<std::uint64_t>(features.begin(), features.end()),
              ::testing::Not(::testing::Contains(0x49a4df187094271bull)));

  // Repetition, skip pairs, length capped at 12.
  std::u32string same = U"\u4E2D\u4E2D";
  features = f.extract(same);
  EXPECT_THAT(std::vector<std::uint64_t>(features.begin(), features.end()),
              ::testing::Contains(0x49a4df187094271bull));
  std::u32string longer(20, U'\u4E00');
  for (std::size_t i = 0; i < longer.size(); ++i) longer[i] = static_cast<char32_t>(0x4E00 + i);
  features = f.extract(longer);
  std::vector<std::uint64_t> got(features.begin(), features.end());
  EXPECT_THAT(got, ::testing::Contains(h({0x110003, 0x4E00, 0x4E02})));
  EXPECT_THAT(got, ::testing::Contains(h({0x110004, 0x4E00, 0x4E03})));
  EXPECT_THAT(got, ::testing::Contains(h({0x110005, 0x120000 + 12})));
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));
  // 20 characters and 2 markers give 22, 21, 20 and 19 n-grams; 18 pairs two apart and 17 pairs
  // three apart come from the characters alone, and the length adds 1.
  EXPECT_EQ(got.size(), 22u + 21 + 20 + 19 + 18 + 17 + 1);

  // orderMask bit 1 only and no skip flags: unigrams and the length feature.
  f.configure(2, 0);
  EXPECT_EQ(f.extract(longer).size(), 22u + 1);
}

TEST(CjModel, PackedWeightsOfEveryWidth) {
  CjModelWriter w;
  w.weights = {0, 7, -8, -1, 5, 0, 0, 3};
  w.weightBits = 4;
  HashedLinearCjModel m4 = modelOf(w);
  EXPECT_EQ(m4.runtimeTableBytes(), 8u);
  for (std::uint32_t i = 0; i < 8; ++i) EXPECT_EQ(m4.weight(i), w.weights[i]) << i;
  // Bucket 0 is the low nibble, bucket 1 the high nibble of the first byte.
  Bytes b = w.bytes();
  EXPECT_EQ(b[36], 0x70);
  // Bucket 2 holds -8, the nibble 8, and bucket 3 holds -1, the nibble F, so the byte is 0xF8. The
  // payload starts right after the 36-byte header.
  EXPECT_EQ(b[37], 0xF8);

  w.weightBits = 8;
  w.weights = {-128, 127, -1};
  HashedLinearCjModel m8 = modelOf(w);
  EXPECT_EQ(m8.weight(0), -128);
  EXPECT_EQ(m8.weight(1), 127);
  EXPECT_EQ(m8.weight(2), -1);

  w.weightBits = 16;
  w.weights = {-32768, 32767, 300, -2};
  HashedLinearCjModel m16 = modelOf(w);
  EXPECT_EQ(m16.weight(0), -32768);
  EXPECT_EQ(m16.weight(1), 32767);
  EXPECT_EQ(m16.weight(2), 300);
  EXPECT_EQ(m16.weight(3), -2);
  EXPECT_EQ(m16.weight(16), 0);  // outside the table
  EXPECT_EQ(m16.modelFileBytes(), 36u + 32);
}

TEST(CjModel, BucketsHitTwiceCountOnce) {
  CjModelWriter w;
  w.hashBuckets = 1;  // every feature falls into bucket 0
  w.weights = {5};
  HashedLinearCjModel m = modelOf(w);
  std::u32string s = U"\u4E2D\u6587\u5B57";
  EXPECT_EQ(m.score(s).sum, 5);
}

TEST(CjModel, ScoreSumsTheDistinctBucketsOfTheFeatures) {
  // Few buckets, so that distinct features share them, and many, so that
  // distinct buckets share their low bits; stretches from a few characters
  // (repeats), short and long, in and beyond the Basic Multilingual Plane.
  std::mt19937 rng(7);
  std::u32string const alphabet = U"\u4E00\u4E01\u4E8C\u9FA5\U00020000\U0002A6D6";
  for (std::uint32_t const count : {64u, 1u << 16}) {
    for (std::uint32_t bits : {4u, 8u, 16u}) {
      CjModelWriter w;
      w.weightBits = bits;
      w.hashBuckets = count;
      // 4-bit weights reach from -8 to 7, so 7 keeps the random range of -7 to 7 inside it; 100
      // fits both 8 and 16 bits.
      int const top = bits == 4 ? 7 : 100;
      for (std::uint32_t i = 0; i < count; ++i) {
        // The remainder is unsigned, so it becomes an int before top is taken off; otherwise small
        // draws would wrap around instead of going negative.
        w.weights.push_back(static_cast<int>(rng() % (2 * top + 1)) - top);
      }
      HashedLinearCjModel m = modelOf(w);
      HashedCjFeatures reference(w.orderMask, w.flags);
      for (int trial = 0; trial < 300; ++trial) {
        std::u32string s(1 + rng() % 60, U' ');
        // Every third trial draws from two characters only, so a repeat is certain from length 3
        // on; with all six characters a stretch without repeats has at most 6.
        for (char32_t& c : s) c = alphabet[rng() % (trial % 3 == 0 ? 2 : alphabet.size())];
        std::set<std::uint32_t> buckets;
        for (std::uint64_t h : reference.extract(s)) {
          // count is a power of two, so count - 1 masks the low bits: with 64 buckets, hash 0x1C5
          // falls into 0x1C5 & 0x3F = 5. The set drops buckets already hit.
          buckets.insert(static_cast<std::uint32_t>(h) & (count - 1));
        }
        std::int32_t expected = 0;
        for (std::uint32_t b : buckets) expected += m.weight(b);
        ASSERT_EQ(m.score(s).sum, expected) << bits << " bits, length " << s.size();

        // The repetition feature, against a pair-by-pair look.
        bool repeated = false;
        for (std::size_t i = 0; i < s.size(); ++i) {
          for (std::size_t j = i + 1; j < s.size(); ++j) repeated |= s[i] == s[j];
        }
        auto const features = reference.extract(s);
        bool const tagged =
            std::binary_search(features.begin(), features.end(), 0x49a4df187094271bull);
        ASSERT_EQ(tagged, repeated) << "length " << s.size();
      }
    }
  }
}

TEST(CjDetector, KanaDecidesAndEveryCharacterIsChecked) {
  ChineseJapaneseDetector d(modelOf(CjModelWriter{}));
  for (std::u32string s : {std::u32string(U"\u3042"), std::u32string(U"\u4E2D\u6587\u30AB")}) {
    auto e = d.evaluate(s);
    EXPECT_EQ(e.japanese, 1.0);
    EXPECT_EQ(e.threshold, 0.5);
    EXPECT_TRUE(e.byKana);
  }
  auto message = [&](std::u32string s) -> std::string {
    try {
      d.evaluateOne(s);
    } catch (std::invalid_argument const& e) {
      return e.what();
    }
    return "";
  };
  EXPECT_EQ(message(U""), "ChineseJapaneseDetector requires a non-empty CJ span");
  // The kana already decides the stretch, yet the Latin letter behind it must still be refused, so
  // the check cannot stop at the first kana.
  EXPECT_EQ(message(U"\u30ABa"),
            "ChineseJapaneseDetector accepts only Han, Hiragana, and Katakana");
  EXPECT_EQ(message(U"\u4E2D\u3000"),
            "ChineseJapaneseDetector accepts only Han, Hiragana, and Katakana");
  std::vector<std::vector<char32_t>> batch = {{0x3042}, {0x4E2D}};
  auto results = d.evaluateBatch(batch);
  ASSERT_EQ(results.size(), 2u);
  EXPECT_TRUE(results[0].byKana);
  EXPECT_FALSE(results[1].byKana);
}

TEST(CjDetector, ScoreAgainstThreshold) {
  // All weights 0, threshold 0, scale 1: 0.5 against 0.5, and ties go to Japanese.
  ChineseJapaneseDetector tie(modelOf(CjModelWriter{}));
  auto e = tie.evaluate(std::u32string(U"\u4E2D"));
  EXPECT_FALSE(e.byKana);
  EXPECT_EQ(e.japanese, 0.5);
  EXPECT_EQ(e.threshold, 0.5);
  EXPECT_GE(e.japanese, e.threshold);

  CjModelWriter w;
  w.hashBuckets = 1;
  w.weights = {-3};
  w.threshold = 2;
  w.scale = 0.5f;
  ChineseJapaneseDetector d(modelOf(w));
  e = d.evaluate(std::u32string(U"\u4E2D\u6587"));
  // Both characters' features hit the one bucket, which counts once, so the sum is -3 and the
  // logit 0.5 * -3 = -1.5, about 0.18 after the logistic. The threshold is scaled too: 0.5 * 2 =
  // 1, about 0.73.
  EXPECT_DOUBLE_EQ(e.japanese, 1.0 / (1.0 + std::exp(1.5)));
  EXPECT_DOUBLE_EQ(e.threshold, 1.0 / (1.0 + std::exp(-1.0)));
  EXPECT_LT(e.japanese, e.threshold);

  // Huge logits saturate instead of turning into NaN.
  w.scale = 1e30f;
  ChineseJapaneseDetector extreme(modelOf(w));
  e = extreme.evaluate(std::u32string(U"\u4E2D"));
  EXPECT_EQ(e.japanese, 0.0);
  EXPECT_EQ(e.threshold, 1.0);
}

TEST(CjDetector, OverflowSafeLogistic) {
  EXPECT_EQ(stableLogistic(0.0), 0.5);
  // exp(1000) overflows to infinity, so exp(x) / (1 + exp(x)) would be NaN here, while 1 / (1 +
  // exp(-x)) gives 1.
  EXPECT_EQ(stableLogistic(1000.0), 1.0);
  EXPECT_EQ(stableLogistic(-1000.0), 0.0);
  EXPECT_DOUBLE_EQ(stableLogistic(-700.0), std::exp(-700.0) / (1.0 + std::exp(-700.0)));
  EXPECT_DOUBLE_EQ(stableLogistic(-30.0) + stableLogistic(30.0), 1.0);
  EXPECT_FALSE(std::isnan(stableLogistic(-INFINITY)));
  EXPECT_FALSE(std::isnan(stableLogistic(INFINITY)));
}

TEST(CjModel, FailureMessages) {
  auto edit = [](auto change) {
    CjModelWriter w;
    change(w);
    return w.bytes();
  };
  // A file shorter than the 36-byte header is reported as bad magic even when its first bytes are
  // right; with a full header and no payload, the size is at fault.
  std::string const magic = "invalid CJ linear model magic";
  std::string const header = "unsupported CJ linear model header";
  std::string const size = "CJ linear model payload has the wrong size";
  Bytes good = CjModelWriter{}.bytes();
  struct Case {
    std::string what;
    Bytes file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty", {}, magic},
      {"35 bytes", Bytes(good.begin(), good.begin() + 35), magic},
      {"other magic", edit([](CjModelWriter& w) { w.magic = "CJHSM2"; }), magic},
      {"version 2", edit([](CjModelWriter& w) { w.version = 2; }), header},
      {"0 buckets", edit([](CjModelWriter& w) { w.hashBuckets = 0; }), header},
      {"6 buckets", edit([](CjModelWriter& w) { w.hashBuckets = 6; }), header},
      {"12-bit weights", edit([](CjModelWriter& w) { w.weightBits = 12; }), header},
      {"one byte more", edit([](CjModelWriter& w) { w.extraBytes = 1; }), size},
      {"one byte less", edit([](CjModelWriter& w) { w.extraBytes = -1; }), size},
      {"header only", Bytes(good.begin(), good.begin() + 36), size},
  };
  for (auto const& c : cases) EXPECT_EQ(loadError(c.file), c.message) << c.what;

  // 2^31 buckets in a 36-byte file: the size check refuses it without allocating.
  Bytes huge(good.begin(), good.begin() + 36);
  huge[12] = 0;
  // The bucket count is little-endian at bytes 12 to 15: clearing the 16 in byte 12 and setting
  // byte 15 to 0x80 gives 0x80000000. That is a power of two, so the header check lets it through
  // to the size check.
  huge[15] = 0x80;
  EXPECT_EQ(loadError(huge), size);
  // An odd bucket count at 4 bits rounds the payload up.
  EXPECT_EQ(loadError(edit([](CjModelWriter& w) {
              w.hashBuckets = 1;
              w.weightBits = 4;
            })),
            "");

  // A failed load keeps the model it had.
  HashedLinearCjModel m = modelOf(CjModelWriter{});
  EXPECT_THROW(m.load(Bytes{}), std::runtime_error);
  EXPECT_EQ(m.hashBuckets(), 16u);

  TempDir dir("cj_missing");
  auto missing = dir.path() / "none.bin";
  try {
    ChineseJapaneseDetector d(missing);
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), "cannot open CJ linear model " + missing.string());
  }
  ChineseJapaneseDetector fromFile(dir.file("cj.bin", good));
  EXPECT_EQ(fromFile.modelFileBytes(), good.size());
}

TEST(CjModel, EveryTruncationAndRandomCorruptionFailsCleanly) {
  CjModelWriter w;
  w.weights = {1, -2, 3};
  expectCleanFailures(w.bytes(), [](Bytes const& b) {
    HashedLinearCjModel m;
    m.load(b);
    // Corruption can leave a file that still loads, so the model is also put to use. A stretch of
    // Han characters alone makes sure that the weights are read rather than the kana shortcut
    // taken.
    ChineseJapaneseDetector d(std::move(m));
    d.evaluate(std::u32string(U"\u4E2D\u6587"));
  });
}

}  // namespace
}  // namespace velnor::testing
