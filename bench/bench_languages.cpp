// Cost of reading one language span, the normaliser the release builder calls
// for every language and subtitle stretch of a name.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "convert/generated/languages.hpp"
#include "convert/languages.hpp"

namespace {

using velnor::convert::languageCodesOfToken;

// Spans as the segmenter labels them: codes found at once, codes found only
// after the subtitle words are cut, codes found only in pieces or case
// changes, and spans that state no language (the dearest: every step runs).
struct Span {
  char const* name;
  std::string text;
};

std::vector<Span> const& spans() {
  static std::vector<Span> const all = {
      {"ENG", "ENG"},
      {"Multi.ENG.FRE", "Multi.ENG.FRE"},
      {"VOSTFR", "VOSTFR"},
      {"EngSubs", "EngSubs"},
      {"EngSubFre", "EngSubFre"},
      {"chinese_subtitle_tag", "\xE7\xAE\x80\xE7\xB9\x81\xE5\x86\x85\xE5\xB0\x81"},
      {"mandarin_cantonese", "\xE5\x9B\xBD\xE7\xB2\xA4\xE5\x8F\x8C\xE8\xAF\xAD"},
      {"russian", "\xD1\x80\xD1\x83\xD1\x81\xD1\x81\xD0\xBA\xD0\xB8\xD0\xB9"},
      {"no_language_XYZ", "XYZ"},
      {"no_language_pieces", "DTS-HD.MA.5.1-Group"},
  };
  return all;
}

void BM_LanguageCodesOfToken(benchmark::State& state) {
  Span const& span = spans()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(span.name);
  languageCodesOfToken(span.text);  // compile the table outside the timing
  for (auto _ : state) {
    auto codes = languageCodesOfToken(span.text);
    benchmark::DoNotOptimize(codes);
  }
}
BENCHMARK(BM_LanguageCodesOfToken)->DenseRange(0, 9);

// The one-time cost of the first call: compiling and JIT-compiling the 130
// rows (built here the way the table is built on first use).
void BM_CompileLanguageRows(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<velnor::text::Regex> compiled;
    compiled.reserve(velnor::convert::generated::languages.size());
    for (auto const& row : velnor::convert::generated::languages) {
      std::string pattern = R"((?:^|[ ._\-/\[(,+~&;|])(?:)";
      pattern += row.alternatives;
      pattern += R"()(?:$|[ ._\-/\]),+~&;|]))";
      compiled.emplace_back(pattern, true);
    }
    benchmark::DoNotOptimize(compiled);
  }
}
BENCHMARK(BM_CompileLanguageRows)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
