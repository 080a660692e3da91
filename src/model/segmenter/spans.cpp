// Decoding the per-token predictions into typed spans.
#include <algorithm>

#include "model/segmenter/segmenter.hpp"

namespace velnor::model {

std::vector<PredictedSpan> Segmenter::spans(NetworkInput const& input,
                                            Prediction const& prediction) {
  std::vector<PredictedSpan> result;
  spans(input, prediction, result);
  return result;
}

void Segmenter::spans(NetworkInput const& input, Prediction const& prediction,
                      std::vector<PredictedSpan>& result) {
  result.clear();
  std::size_t const n = input.tokenSpans.size();
  // Rows beyond n are tolerated, and the guard makes reading types[0] on the next line valid.
  if (n == 0 || prediction.types.size() < n || prediction.split.size() < n) return;
  std::size_t const k = prediction.types[0].size();
  thread_local std::vector<float> sum;
  // The buffer outlives the call, and resize keeps old values, so the fill below must run for each
  // segment.
  sum.resize(k);
  std::size_t s = 0;
  while (true) {
    // Splits of 0.1, 0.2 and 0.8 give tokens 0 to 1, then token 2. The first token's split is
    // never read, since it opens a segment regardless.
    std::size_t e = s;
    // A token opens a new segment when its split probability is above one
    // half; NaN opens one too.
    while (e + 1 < n && prediction.split[e + 1] <= 0.5f) ++e;
    std::fill(sum.begin(), sum.end(), 0.0f);
    for (std::size_t t = s; t <= e; ++t) {
      auto const& row = prediction.types[t];
      std::size_t width = std::min(k, row.size());
      for (std::size_t j = 0; j < width; ++j) sum[j] += row[j];
    }
    std::size_t best = 0;
    for (std::size_t j = 1; j < k; ++j) {
      // The strict comparison lets the lowest index win a tie, so type 0 beats an equal rival.
      if (sum[j] > sum[best]) best = j;
    }
    if (best != 0) {
      PredictedSpan span;
      span.type = static_cast<std::int32_t>(best);
      span.start = input.tokenSpans[s].first;
      span.end = input.tokenSpans[e].second;
      // Two tokens giving the winner 0.9 and 0.7 sum to 1.6, hence 0.8.
      span.confidence = sum[best] / static_cast<float>(e - s + 1);
      result.push_back(span);
    }
    if (e + 1 >= n) break;
    s = e + 1;
  }
}

}  // namespace velnor::model
