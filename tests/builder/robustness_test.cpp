// The builder must accept any analysis over any name: spans out of range,
// overlapping, empty or of unknown type, labels of any kind, bytes of any kind.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

#include "analysis_fixture.hpp"
#include "model/release/release_builder.hpp"

namespace velnor::testing {
namespace {

// Feeds the builder random names paired with analyses that need not fit them, then checks what the
// records must satisfy whatever the input. randomName glues release tokens and stray bytes
// together, and randomLabel supplies verdict labels; both draw from the caller's generator, so the
// order of calls decides the data. The first test builds a fresh analysis each round and checks
// the record at once. The second shares one fixed analysis among threads and compares the origins
// they get.
std::string randomName(std::mt19937& rng) {
  static std::vector<std::string> const pieces = {"Show",
                                                  ".",
                                                  "Name",
                                                  " ",
                                                  "-",
                                                  "_",
                                                  "S01E02",
                                                  "s1e2",
                                                  "E05",
                                                  "01-12",
                                                  "[",
                                                  "]",
                                                  "(",
                                                  ")",
                                                  "1080p",
                                                  "to",
                                                  "720p",
                                                  "->",
                                                  "2160p",
                                                  "UHD",
                                                  "BluRay",
                                                  "WEB-DL",
                                                  "REMUX",
                                                  "HDR10",
                                                  "DV",
                                                  "HLG",
                                                  "HDR10+",
                                                  "DD",
                                                  "+",
                                                  "5.1",
                                                  "DDP",
                                                  "Atmos",
                                                  "x264",
                                                  "10bit",
                                                  "24bit",
                                                  "x64",
                                                  "ENG",
                                                  "FRE",
                                                  "MULTi",
                                                  "DUBBED",
                                                  "ESubs",
                                                  "HC",
                                                  "No",
                                                  "Softsubs",
                                                  "REPACK2",
                                                  "PROPER",
                                                  "REAL",
                                                  "v2",
                                                  "Uncut",
                                                  "Remastered",
                                                  "3D",
                                                  "HSBS",
                                                  "SBS",
                                                  "mkv",
                                                  "srt",
                                                  "2049",
                                                  "1999",
                                                  "2019.03.07",
                                                  "1A2B3C4D",
                                                  "GRP",
                                                  "Complete",
                                                  "Vol.03",
                                                  "OVA",
                                                  "NF",
                                                  "字幕",
                                                  "進撃の巨人",
                                                  "русский",
                                                  "\xff",
                                                  "\xc3",
                                                  "\xe2\x82",
                                                  std::string(1, '\0'),
                                                  "\t",
                                                  "9999999999",
                                                  "S99E9999"};
  // Zero is a possible count, so the empty name is among the inputs.
  std::uniform_int_distribution<std::size_t> count(0, 14);
  std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
  // Drawn from twice below: once to choose between a raw byte and a token, once for the byte
  // itself. It is an int distribution because the standard does not allow char types for
  // uniform_int_distribution.
  std::uniform_int_distribution<int> byte(0, 255);
  std::string name;
  std::size_t const n = count(rng);
  for (std::size_t i = 0; i < n; ++i) {
    // 20 of 256 values, about 8% of the steps, add one arbitrary byte instead of a token. That
    // byte may be NUL or may break a UTF-8 sequence, so names are not guaranteed to be valid text.
    if (byte(rng) < 20) {
      name += static_cast<char>(byte(rng));
    } else {
      name += pieces[pick(rng)];
    }
  }
  return name;
}

// Picks from one pool for every verdict, so a field can receive a label that belongs to another
// one, such as "movie" for the numbering, as well as an empty label or a byte that is not valid
// UTF-8.
std::string randomLabel(std::mt19937& rng) {
  static std::vector<std::string> const labels = {"",
                                                  "movie",
                                                  "series",
                                                  "absolute",
                                                  "season_episode",
                                                  "complete",
                                                  "episode_batch",
                                                  "ova",
                                                  "special",
                                                  "true",
                                                  "false",
                                                  "1",
                                                  "none",
                                                  "music",
                                                  "software",
                                                  "garbage",
                                                  "\xff"};
  return labels[std::uniform_int_distribution<std::size_t>(0, labels.size() - 1)(rng)];
}

// The seed is fixed, so a failing round comes back on the next run with the same standard library.
// Adding or reordering a draw changes the data of all later draws.
TEST(BuilderRobustness, AnySpansOverAnyNameNeverThrow) {
  std::mt19937 rng(20261218);
  // The named span types run from 1 to 36, so 0 and 37 to 40 are values without a name that the
  // builder has to tolerate.
  std::uniform_int_distribution<int> type(0, 40);
  std::uniform_int_distribution<int> spanCount(0, 12);
  // Reaches below 0 and above 1 on purpose: the builder must not rely on confidence being a
  // probability.
  std::uniform_real_distribution<float> confidence(-1.0f, 2.0f);
  for (int round = 0; round < 20000; ++round) {
    std::string const name = randomName(rng);
    int const size = static_cast<int>(name.size());
    // Rebuilt each round because its bounds follow the name. For a 10-byte name it gives -3 to 13,
    // so a span can begin before the name or past its end; for an empty name it still gives -3 to
    // 3.
    std::uniform_int_distribution<int> offset(-3, size + 3);
    Analysis analysis;
    analysis.valid = true;
    int const spans = spanCount(rng);
    for (int i = 0; i < spans; ++i) {
      SegmentedSpan span;
      span.type = static_cast<SpanType>(type(rng));
      // The label text is the same for all spans and does not follow the type, so the two
      // disagree.
      span.label.push_back('x');
      // The end is drawn relative to this start. C++ remainder keeps the sign, so the length lies
      // between -3 and 11 and some spans come out empty or reversed; spans 3, 7 and 11 take an
      // unrelated offset instead.
      span.start = offset(rng);
      // Mostly sensible spans, some reversed, empty or far outside.
      span.end = (i % 4 == 3) ? offset(rng) : span.start + offset(rng) % 12;
      // Applies to the seventh span when there are that many, and replaces the end set above. 1 <<
      // 30 is far beyond any name here, yet leaves room in an int for small additions.
      if (i % 7 == 6) span.end = 1 << 30;
      span.confidence = confidence(rng);
      analysis.spans.push_back(span);
    }
    analysis.contentField = {randomLabel(rng), 0.5f};
    analysis.numberingField = {randomLabel(rng), 0.5f};
    analysis.packField = {randomLabel(rng), 0.5f};
    analysis.specialField = {randomLabel(rng), 0.5f};
    analysis.adultField = {randomLabel(rng), 0.5f};
    // The kinds are set by the round number, apart from the random labels above, so label and kind
    // can contradict each other. Round 20 gives numbering kind 6 and content kind 6, round 13
    // gives 6 and 13.
    analysis.numberingKind = static_cast<NumberingKind>(round % 7);
    analysis.contentKind = static_cast<ContentKind>(round % 14);
    ReleaseInfo info;
    // The assignment sits inside the macro so that the checks below see this round's record. The
    // round number in the message tells which input failed.
    ASSERT_NO_THROW(info = model::releaseInfoFromAnalysis(name, analysis)) << "round " << round;
    // These rules hold for the output however bad the spans were: the empty flag agrees with the
    // value, and a position lies within the name.
    for (FieldOrigin const& origin : info.origins) {
      ASSERT_EQ(origin.empty, origin.value.empty());
      // An origin with a negative start is exempt from the range check. Otherwise 0 <= start <=
      // end <= size must hold, even when a span claimed to end at 1 << 30.
      if (origin.start >= 0) {
        ASSERT_LE(origin.start, origin.end);
        ASSERT_LE(origin.end, size);
      }
    }
    ASSERT_EQ(info.hasTitle, !info.title.empty());
  }
}

// Builds the same record 8 x 50 times at once. State shared between calls inside the builder could
// show up here as differing origins.
TEST(BuilderRobustness, ThreadsBuildTheSameRecords) {
  using T = SpanType;
  std::string const name =
      "Show.Name.S01E02.1080p.to.720p.WEB-DL.DD+5.1.HDR10.DV.ENG.FRE.GER-GRP.mkv";
  Analysis const analysis = analysisOf(name, {{T::MainTitle, "Show.Name"},
                                              {T::SeasonEpisodeMarker, "S01E02"},
                                              {T::Resolution, "1080p"},
                                              {T::Resolution, "720p"},
                                              {T::SourceType, "WEB-DL"},
                                              {T::AudioCodec, "DD"},
                                              {T::AudioChannels, "5.1"},
                                              {T::Hdr, "HDR10"},
                                              {T::Hdr, "DV"},
                                              {T::AudioLanguage, "ENG"},
                                              {T::AudioLanguage, "FRE"},
                                              {T::AudioLanguage, "GER"},
                                              {T::ReleaseGroup, "GRP"},
                                              {T::FileExtension, "mkv"}});
  // Sized before any thread starts: each thread writes its own element, and the vector must not
  // reallocate while they run.
  std::vector<std::vector<FieldOrigin>> results(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < results.size(); ++t) {
    // The index is captured by value because the loop changes it while threads run. The rest is
    // captured by reference and outlives the threads thanks to the join below.
    threads.emplace_back([&, t] {
      // Each build overwrites the last, so the origins of the fiftieth are the ones compared.
      for (int i = 0; i < 50; ++i)
        results[t] = model::releaseInfoFromAnalysis(name, analysis).origins;
    });
  }
  // All threads must be joined before results is read, and before the locals they refer to go
  // away.
  for (std::thread& thread : threads) thread.join();
  // Without this, eight empty lists would count as equal and the test would pass on nothing.
  ASSERT_FALSE(results[0].empty());
  for (auto const& origins : results) {
    // Has to be an ASSERT: the loop below indexes results[0] with the same i.
    ASSERT_EQ(origins.size(), results[0].size());
    for (std::size_t i = 0; i < origins.size(); ++i) {
      EXPECT_EQ(origins[i].field, results[0][i].field);
      EXPECT_EQ(origins[i].value, results[0][i].value);
    }
  }
}

}  // namespace
}  // namespace velnor::testing
