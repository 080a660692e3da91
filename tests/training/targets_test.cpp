// Per-token targets of the corpus tools: decoding the targets as perfect
// predictions must give back the labelled spans.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "../../tools/velnor-corpus.hpp"
#include "model/segmenter/segmenter.hpp"

namespace {

using velnor::corpus::indexOf;
using velnor::corpus::spanTypes;
using velnor::corpus::tokenTargets;
using velnor::model::EncodedName;

EncodedName withTokens(std::vector<std::pair<int, int>> const& spans) {
  EncodedName e;
  for (auto [b, end] : spans) {
    e.tokenSpans.emplace_back(b, end);
    e.tokenStarts.push_back(b + 1);
  }
  e.tokenCount = std::max<std::int32_t>(1, static_cast<std::int32_t>(spans.size()));
  return e;
}

std::array<std::int32_t, 3> span(int b, int e, char const* label) {
  return {b, e, indexOf(spanTypes(), label)};
}

struct Case {
  char const* what;
  std::vector<std::pair<int, int>> tokens;
  std::vector<std::array<std::int32_t, 3>> spans;
  std::vector<int> split;  // token 0 always opens
  std::vector<char const*> types;
};

TEST(TokenTargets, DecodeBackToTheLabelledSpans) {
  std::vector<Case> cases = {
      // Show.Name.S01E02-GRP: two title tokens, a marker of four tokens, a group.
      {"title, marker, group",
       {{0, 4}, {5, 9}, {10, 11}, {11, 13}, {13, 14}, {14, 16}, {17, 20}},
       {span(0, 9, "MAIN"), span(10, 16, "season_episode_marker"), span(17, 20, "release_group")},
       {1, 0, 1, 0, 0, 0, 1},
       {"MAIN", "MAIN", "season_episode_marker", "season_episode_marker",
        "season_episode_marker", "season_episode_marker", "release_group"}},
      // Two adjacent spans of one type stay two spans; unlabelled words after
      // a span open a segment of their own.
      {"same type twice, then unlabelled words",
       {{0, 3}, {4, 7}, {8, 11}, {12, 15}, {16, 19}},
       {span(0, 3, "audio_language"), span(4, 7, "audio_language"), span(16, 19, "year")},
       {1, 1, 1, 0, 1},
       {"audio_language", "audio_language", "O", "O", "year"}},
      // A span labelled "O" is unlabelled text; a token belongs to the span
      // holding its first code point (here one that starts at the separator).
      {"explicit O span, span from the separator before its token",
       {{0, 2}, {3, 5}, {6, 8}},
       {span(0, 2, "O"), span(2, 5, "codec")},
       {1, 1, 1},
       {"O", "codec", "O"}},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    EncodedName e = withTokens(c.tokens);
    auto t = tokenTargets(e, c.spans);
    ASSERT_EQ(t.split.size(), c.tokens.size());
    for (std::size_t k = 0; k < c.tokens.size(); ++k) {
      EXPECT_EQ(t.split[k], c.split[k]) << "token " << k;
      EXPECT_EQ(spanTypes()[t.type[k]], c.types[k]) << "token " << k;
    }
  }
}

TEST(TokenTargets, PerfectPredictionsDecodeToTheSpans) {
  EncodedName e = withTokens({{0, 4}, {5, 9}, {10, 11}, {11, 13}, {14, 18}, {19, 22}});
  std::vector<std::array<std::int32_t, 3>> spans = {span(0, 9, "MAIN"), span(10, 13, "season_marker"),
                                                    span(19, 22, "release_group")};
  auto t = tokenTargets(e, spans);
  velnor::model::Prediction p;
  for (std::size_t k = 0; k < t.type.size(); ++k) {
    p.split.push_back(t.split[k] ? 0.9f : 0.1f);
    std::vector<float> row(spanTypes().size(), 0.0f);
    row[t.type[k]] = 1.0f;
    p.types.push_back(row);
  }
  auto decoded = velnor::model::Segmenter::spans(e, p);
  ASSERT_EQ(decoded.size(), spans.size());
  for (std::size_t i = 0; i < spans.size(); ++i) {
    EXPECT_EQ(decoded[i].start, spans[i][0]);
    EXPECT_EQ(decoded[i].end, spans[i][1]);
    EXPECT_EQ(decoded[i].type, spans[i][2]);
  }
  EXPECT_FALSE(t.cutsToken);
}

TEST(TokenTargets, ReportsBoundariesInsideATokenAndSpansWithoutTokens) {
  EncodedName e = withTokens({{0, 6}, {7, 9}});
  auto t = tokenTargets(e, {span(0, 3, "MAIN"), span(3, 6, "year"), span(6, 7, "other")});
  EXPECT_TRUE(t.cutsToken);
  EXPECT_EQ(t.lostSpans, 2);  // "year" starts inside token 0, "other" holds only a separator
}

}  // namespace
