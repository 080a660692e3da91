// The release builder alone, on analyses shaped like the network's output for
// typical names (no network involved).
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "model/release/release_builder.hpp"

namespace {

using velnor::Analysis;
using velnor::SegmentedSpan;
using velnor::SpanType;

// One span to place: its type and the exact text to find in the name. The text is only a view,
// which works here because samples() fills it from string literals.
struct Piece {
  SpanType type;
  std::string_view text;
};

struct Sample {
  std::string name;
  Analysis analysis;
};

// Builds by hand the analysis the network would give. The pieces must be listed in the order they
// stand in the name, because each search starts where the last match ended: "Show.Name" is found
// at 0 to 9, then "S01E02" at 10 to 16. The overall fields get fixed confidences, so only spans,
// content and numbering vary between samples.
Sample sample(std::string name, std::vector<Piece> const& pieces, std::string content,
              std::string numbering) {
  Sample s{std::move(name), {}};
  s.analysis.valid = true;
  std::size_t from = 0;
  for (Piece const& piece : pieces) {
    std::size_t const at = s.name.find(piece.text, from);
    // A text that does not occur after the last match is skipped without an error and leaves the
    // search position alone, so a mistyped piece shows only as a missing span.
    if (at == std::string::npos) continue;
    SegmentedSpan span;
    span.type = piece.type;
    span.label = std::string(velnor::spanTypeName(piece.type));
    span.start = static_cast<std::int32_t>(at);
    // Offsets count bytes and the end is exclusive, one past the last byte of the piece.
    span.end = static_cast<std::int32_t>(at + piece.text.size());
    span.confidence = 0.95f;
    s.analysis.spans.push_back(span);
    from = at + piece.text.size();
  }
  s.analysis.contentField = {std::move(content), 0.9f};
  s.analysis.numberingField = {std::move(numbering), 0.9f};
  s.analysis.packField = {"single", 0.9f};
  s.analysis.specialField = {"none", 0.9f};
  s.analysis.adultField = {"false", 0.9f};
  return s;
}

std::vector<Sample> const& samples() {
  using T = SpanType;
  // Built once, on the first call. Both benchmarks call samples() before their loops, so this work
  // stays out of the timing.
  static std::vector<Sample> const all = {
      sample("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
             {{T::MainTitle, "Show.Name"},
              {T::SeasonEpisodeMarker, "S01E02"},
              {T::Resolution, "1080p"},
              {T::SourceType, "WEB-DL"},
              {T::AudioCodec, "DDP"},
              {T::AudioChannels, "5.1"},
              {T::Codec, "x264"},
              {T::ReleaseGroup, "GROUP"}},
             "live_action_series", "season_episode"),
      sample("Movie.Title.2019.2160p.UHD.BluRay.REMUX.HDR10.DV.TrueHD.Atmos.7.1-GRP.mkv",
             {{T::MainTitle, "Movie.Title"},
              {T::Year, "2019"},
              {T::Resolution, "2160p"},
              {T::SourceType, "UHD.BluRay"},
              {T::Edition, "REMUX"},
              {T::Hdr, "HDR10"},
              {T::Hdr, "DV"},
              {T::AudioCodec, "TrueHD"},
              {T::AudioFeature, "Atmos"},
              {T::AudioChannels, "7.1"},
              {T::ReleaseGroup, "GRP"},
              {T::FileExtension, "mkv"}},
             "live_action_movie", "none"),
      sample("[SubGroup] Anime Title - 12 (1080p) [1A2B3C4D].mkv",
             {{T::ReleaseGroup, "[SubGroup]"},
              {T::MainTitle, "Anime Title"},
              {T::EpisodeMarker, "12"},
              {T::Resolution, "1080p"},
              {T::Crc32, "[1A2B3C4D]"},
              {T::FileExtension, "mkv"}},
             "animated_series", "absolute"),
      sample("Film.Name.1998.Remastered.REPACK.1080p.BluRay.x265.10bit.ENG.FRE.GER.ESubs-TEAM",
             {{T::MainTitle, "Film.Name"},
              {T::Year, "1998"},
              {T::Edition, "Remastered"},
              {T::Edition, "REPACK"},
              {T::Resolution, "1080p"},
              {T::SourceType, "BluRay"},
              {T::Codec, "x265"},
              {T::BitDepth, "10bit"},
              {T::AudioLanguage, "ENG"},
              {T::AudioLanguage, "FRE"},
              {T::AudioLanguage, "GER"},
              {T::SubtitleLanguage, "ESubs"},
              {T::ReleaseGroup, "TEAM"}},
             "live_action_movie", "none"),
  };
  return all;
}

void BM_BuildRelease(benchmark::State& state) {
  auto const& all = samples();
  std::size_t i = 0;
  for (auto _ : state) {
    // Goes round the samples in turn, so the reported time is a mean over the four name shapes;
    // iteration 4 is back at sample 0.
    Sample const& s = all[i++ % all.size()];
    benchmark::DoNotOptimize(velnor::model::releaseInfoFromAnalysis(s.name, s.analysis));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_BuildRelease)->Unit(benchmark::kMicrosecond);

// Times a single sample, chosen by the argument, so that the cost of one name shape can be told
// from another's.
void BM_BuildReleaseEach(benchmark::State& state) {
  Sample const& s = samples()[static_cast<std::size_t>(state.range(0))];
  for (auto _ : state) {
    benchmark::DoNotOptimize(velnor::model::releaseInfoFromAnalysis(s.name, s.analysis));
  }
}
// The range is inclusive and indexes samples() without a bounds check, so it has to change
// together with the number of samples.
BENCHMARK(BM_BuildReleaseEach)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
