/*
 * Checks how split values and per-token type scores become typed spans, using hand-written
 * predictions instead of a network run. Each case builds evenly spaced tokens with a prediction,
 * may then alter that prediction, and decodes it through Segmenter::spans. Expected bounds run
 * from the start of a segment's first token to the end of its last, and expected confidences are
 * the winning type's mean over the segment's tokens.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/segmenter/segmenter.hpp"

namespace velnor::model {
namespace {

struct Decoded {
  std::vector<std::pair<std::int32_t, std::int32_t>> tokenSpans;
  Prediction prediction;
  std::vector<PredictedSpan> decode() const {
    NetworkInput input;
    input.tokenSpans = tokenSpans;
    return Segmenter::spans(input, prediction);
  }
};

// Token t covers code points [3t, 3t + 2), so separators lie between tokens.
Decoded tokens(std::vector<float> split, std::vector<std::vector<float>> types) {
  Decoded d;
  // The token count comes from split alone, so a case can pass fewer type rows than tokens.
  for (std::size_t t = 0; t < split.size(); ++t) {
    d.tokenSpans.emplace_back(static_cast<int>(3 * t), static_cast<int>(3 * t + 2));
  }
  d.prediction.split = std::move(split);
  d.prediction.types = std::move(types);
  return d;
}

struct Want {
  int type, start, end;
  float confidence;
};

void expectSpans(std::vector<PredictedSpan> const& got, std::vector<Want> const& want) {
  // Stops here on a size mismatch, because the loop indexes both vectors by the wanted size.
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].type, want[i].type) << i;
    EXPECT_EQ(got[i].start, want[i].start) << i;
    EXPECT_EQ(got[i].end, want[i].end) << i;
    EXPECT_FLOAT_EQ(got[i].confidence, want[i].confidence) << i;
  }
}

TEST(Spans, SplitsAboveOneHalfOpenSegments) {
  // Token 0's split value is never read; 0.5 does not open a segment, 0.9 does.
  auto d = tokens({0.99f, 0.2f, 0.9f, 0.5f},
                  {{0.1f, 0.9f, 0.0f}, {0.1f, 0.7f, 0.2f}, {0.2f, 0.2f, 0.6f}, {0.0f, 0.4f, 0.6f}});
  // Tokens 0 and 1 sum to 1.6 for type 1, a mean of 0.8. Tokens 2 and 3 give type 2 a sum of 1.2
  // against 0.6, a mean of 0.6.
  expectSpans(d.decode(), {{1, 0, 5, 0.8f}, {2, 6, 11, 0.6f}});
  d.prediction.split[1] = std::nanf("");  // NaN opens a segment too
  expectSpans(d.decode(), {{1, 0, 2, 0.9f}, {1, 3, 5, 0.7f}, {2, 6, 11, 0.6f}});
}

TEST(Spans, TiesGoToTheLowerTypeAndAdjacentSegmentsStaySeparate) {
  // Types 3 and 5 both sum to 0.4, so the lower index wins with mean 0.2.
  auto tie = tokens({0, 0.1f}, {{0, 0, 0, 0.3f, 0, 0.1f}, {0, 0, 0, 0.1f, 0, 0.3f}});
  expectSpans(tie.decode(), {{3, 0, 5, 0.2f}});
  auto adjacent = tokens({0, 0.8f}, {{0.1f, 0.9f}, {0.3f, 0.7f}});
  expectSpans(adjacent.decode(), {{1, 0, 2, 0.9f}, {1, 3, 5, 0.7f}});
}

TEST(Spans, NoSpanSegmentsAndMalformedPredictionsGiveNothing) {
  // Type 0 means no span. The last row ties at 0.5, and the tie goes to type 0 as well.
  auto none = tokens({0, 0.9f, 0.9f}, {{0.9f, 0.1f}, {0.6f, 0.4f}, {0.5f, 0.5f}});
  EXPECT_TRUE(none.decode().empty());
  auto mixed = tokens({0, 0.9f, 0.9f}, {{0.9f, 0.1f}, {0.2f, 0.8f}, {0.9f, 0.1f}});
  expectSpans(mixed.decode(), {{1, 3, 5, 0.8f}});
  auto fewRows = tokens({0, 0.9f}, {{0.1f, 0.9f}});
  EXPECT_TRUE(fewRows.decode().empty());
  auto fewSplits = tokens({0, 0.9f}, {{0.1f, 0.9f}, {0.1f, 0.9f}});
  fewSplits.prediction.split.pop_back();
  EXPECT_TRUE(fewSplits.decode().empty());
  auto noTypes = tokens({0, 0.9f}, {{}, {}});
  EXPECT_TRUE(noTypes.decode().empty());
  EXPECT_TRUE(tokens({}, {}).decode().empty());
  // A shorter later row is summed as far as it goes.
  auto ragged = tokens({0, 0.1f}, {{0.1f, 0.2f, 0.7f}, {0.1f, 0.9f}});
  // Type 1 wins with 1.1 / 2 = 0.55. Type 2 has 0.7 in the only row that reaches it, and would win
  // if it were averaged over that row alone.
  expectSpans(ragged.decode(), {{1, 0, 5, 0.55f}});
}

}  // namespace
}  // namespace velnor::model
