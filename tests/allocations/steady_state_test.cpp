// Once a name segmenter has seen its longest name, analysing a name
// allocates only what the returned analysis holds: its span list and any
// label too long for the string's inline buffer. Encoder results, network
// buffers, predictions and decoded spans are all reused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/model_directory.hpp"
#include "allocation_counter.hpp"
#include "model/name_segmenter.hpp"

namespace velnor::testing {
namespace {

// Allocations an analysis owns: the span vector and the labels that do not
// fit a std::string's inline buffer.
std::size_t ownedAllocations(Analysis const& a) {
  std::size_t const inlineCapacity = std::string().capacity();
  std::size_t n = a.spans.empty() ? 0 : 1;
  for (auto const& span : a.spans) n += span.label.size() > inlineCapacity ? 1 : 0;
  for (SegmentedField const* f : {&a.contentField, &a.adultField, &a.numberingField, &a.packField,
                                  &a.specialField, &a.animeField}) {
    n += f->label.size() > inlineCapacity ? 1 : 0;
  }
  return n;
}

TEST(SteadyState, AnalysingANameAllocatesOnlyTheAnalysis) {
  TempDir dir("steady_state");
  writeModelDirectory(dir.path());
  model::NameSegmenter segmenter(dir.path().string());
  // Mixed scripts and lengths, the longest in the middle, so that shorter
  // names after longer ones exercise the reuse of shrunk buffers.
  std::vector<std::string> const names = {
      "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
      "[Group] Title - 05 [1080p][ABCD1234].mkv",
      "The.Long.Show.Name.Of.Some.Length.S03E07.Episode.Title.2160p.AMZN.WEB-DL.DDP5.1.Atmos-GRP",
      "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0 (2020) WEB-DL 1080p",
      "[Grp] \xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAE\xE4\xB8\xAD - 01 [1080p]",
      "a",
      "",
  };
  for (int warm = 0; warm < 2; ++warm)
    for (auto const& n : names) segmenter.analyze(n);
  for (auto const& n : names) {
    startCountingAllocations();
    Analysis a = segmenter.analyze(n);
    std::size_t const allocations = stopCountingAllocations();
    EXPECT_TRUE(a.valid) << n;
    EXPECT_EQ(allocations, ownedAllocations(a)) << n;
  }
}

}  // namespace
}  // namespace velnor::testing
