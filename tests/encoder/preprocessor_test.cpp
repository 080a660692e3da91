/*
 * Checks the way from a name's bytes to bags of token numbers. decode turns bytes into code
 * points, route gives each code point a script route, and emit writes one bag per code point;
 * process adds a start and an end bag around them, and expand later splits bags that hold several
 * letters. The fixture's small model files fix the expected numbers. The counters are checked both
 * for a batch and for the same names one at a time.
 */
#include "model/preprocessing/preprocessor.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <numeric>

#include "../support/preprocessing_models.hpp"

namespace velnor::testing {
namespace {

using model::preprocessing::CharacterPreprocessor;
using model::preprocessing::ContextualTrace;
using model::preprocessing::Counters;
using model::preprocessing::Route;
using model::preprocessing::TokenBag;
using Bags = std::vector<std::vector<int>>;

// Copies the bags into plain vectors, so that gtest can compare a whole list at once and print it
// on a mismatch.
Bags toLists(std::span<TokenBag const> bags) {
  Bags out;
  for (auto const& b : bags) out.emplace_back(b.view().begin(), b.view().end());
  return out;
}

class Preprocessor : public ::testing::Test {
 protected:
  Preprocessor()
      : dir_("preprocessor"),
        paths_(writePreprocessingModels(dir_.path())),
        pre_(paths_.characterMap, paths_.chineseJapanese, paths_.transliterationJapanese,
             paths_.transliterationChinese) {}

  // The bags of a name without its start and end bags.
  Bags inner(std::string_view name) {
    auto [bags, ok] = pre_.process(name);
    EXPECT_TRUE(ok) << name;
    Bags all = toLists(bags);
    // Every accepted name has these two bags, even an empty one, so cutting them off below leaves
    // exactly one bag per code point.
    EXPECT_EQ(all.front(), std::vector<int>{138});
    EXPECT_EQ(all.back(), std::vector<int>{139});
    return Bags(all.begin() + 1, all.end() - 1);
  }

  // The order of these three members matters: the model files are written into dir_, and pre_ is
  // built from the paths that writing them returned.
  TempDir dir_;
  PreprocessingModelPaths paths_;
  CharacterPreprocessor pre_;
};

TEST_F(Preprocessor, BagsByCharacter) {
  struct Case {
    std::string name;
    Bags expected;
  };
  // A bag holds the letters of the reading, then a marker for the script, then 136 for a capital:
  // Ё gives 91, 81, 126, 136. Letters count up from a = 67, so 91 and 81 spell "yo". 137 takes the
  // place of a missing reading, and each byte of malformed text gets a 137 bag of its own.
  std::vector<Case> cases = {
      {"Ab", {{67, 136}, {68}}},
      {"a5 ~", {{67}, {23}, {2}, {96}}},
      {"\x7f\x01", {{135}, {135}}},
      // Full-width forms fold to ASCII; the capital marker looks at the
      // unfolded code point, so a full-width capital has none.
      {"\xEF\xBC\xA1\xEF\xBD\x82\xE3\x80\x80", {{67}, {68}, {2}}},
      {"\xC3\x89\xC3\xA9", {{71, 127, 136}, {71, 127}}},          // É é
      {"\xC3\x86\xC5\x93", {{67, 71, 128, 136}, {81, 71, 128}}},  // Æ œ
      {"\xC3\xB1\xC3\x91", {{137, 127}, {137, 127}}},  // ñ Ñ: no reading, no capital marker
      {"\xC3\xB7", {{129}}},                           // division sign
      {"2\xC3\x97"
       "3",
       {{20}, {90}, {21}}},                                       // multiplication sign becomes x
      {"\xD0\x81\xD0\xB6", {{91, 81, 126, 136}, {92, 74, 126}}},  // Ё ж
      {"\xD1\x8A\xD3\x98", {{137, 126}, {137, 126}}},             // ъ (empty reading), Ә (none)
      {"\xED\x95\x9C\xEA\xB5\xAD\xEA\xB0\x80",
       {{74, 67, 80, 125}, {73, 87, 77, 125}, {137, 125}}},  // 한 국 가
      {"\xC2\xA0\xE2\x80\x94\xCC\x81\xF0\x9F\x98\x80\xD9\xA3\xEF\xBF\xBD\xCE\xB1",
       {{134}, {133}, {131}, {132}, {130}, {137}, {129}}},
      {"\xC0\x80", {{137}, {137}}},
  };
  for (auto const& c : cases) EXPECT_EQ(inner(c.name), c.expected) << c.name;
}

TEST_F(Preprocessor, ChineseAndJapaneseStretches) {
  // The five letters spell "zhong" (a is 67, so z is 92). The closing 123 marks the Chinese route;
  // the same reading on the Japanese route ends in 124.
  std::vector<int> const zhong = {92, 74, 81, 80, 73, 123};
  // Han characters apart from each other form one stretch: one decision.
  EXPECT_EQ(inner("\xE4\xB8\xAD"
                  "a"
                  "\xE6\x96\x87"),
            (Bags{zhong, {67}, {89, 71, 80, 123}}));
  // One kana makes every Han character Japanese, with Japanese readings
  // first and the generic ones as fallback.
  EXPECT_EQ(inner("\xE6\x97\xA5\xE4\xB8\xAD\xE3\x81\xAE\xE3\x82\x93"),
            (Bags{{80, 75, 124}, {92, 74, 81, 80, 73, 124}, {80, 81, 124}, {137, 124}}));
  // Contextual words win over single readings and only apply to their route.
  EXPECT_EQ(inner("\xE9\x95\xBF\xE5\xA4\xA7"), (Bags{{92, 74, 67, 80, 73, 123}, {70, 67, 123}}));
  // The kana puts the two Han characters before it on the Japanese route, where they match a word
  // and read "kyo" and "u".
  EXPECT_EQ(inner("\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAE"),
            (Bags{{77, 91, 81, 124}, {87, 124}, {80, 81, 124}}));
  // Without the kana the same two characters take the Chinese route and read "jin" and "ri", so
  // the word of the other route must not leak in.
  EXPECT_EQ(inner("\xE4\xBB\x8A\xE6\x97\xA5"), (Bags{{76, 75, 80, 123}, {84, 75, 123}}));

  // A single kana outweighs three Han characters: the whole stretch becomes Japanese.
  auto prepared = pre_.prepare("\xE3\x81\x82\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97");  // あ中文字
  EXPECT_THAT(prepared.routes, ::testing::Each(Route::JapaneseCj));
  EXPECT_TRUE(prepared.cj.evaluated);
  EXPECT_TRUE(prepared.cj.byKana);
  EXPECT_TRUE(prepared.cj.japanese);
  EXPECT_EQ(prepared.cj.kanaCount, 1u);
  EXPECT_EQ(prepared.cj.hanCount, 3u);

  prepared = pre_.prepare("x\xE4\xB8\xAD");
  EXPECT_THAT(prepared.routes, ::testing::ElementsAre(Route::Ascii, Route::ChineseHan));
  EXPECT_FALSE(prepared.cj.byKana);
  // No kana decides here, so the score comes from the detector model; below the threshold means
  // Chinese.
  EXPECT_LT(prepared.cj.score, 0.5);
  // 0.5 has an exact binary form, so comparing for equality is sound.
  EXPECT_EQ(prepared.cj.threshold, 0.5);
  EXPECT_FALSE(pre_.prepare("abc").cj.evaluated);
}

TEST_F(Preprocessor, HanOnlyNameJudgedJapaneseByTheModel) {
  TempDir dir("preprocessor_ja");
  // With this flag the written detector model judges Han characters as Japanese. The name has no
  // kana, so the marker 124 below can only result from the model's score.
  auto p = writePreprocessingModels(dir.path(), /*hanIsJapanese=*/true);
  CharacterPreprocessor ja(p.characterMap, p.chineseJapanese, p.transliterationJapanese, "");
  auto [bags, ok] = ja.process("\xE4\xB8\xAD\xE9\x95\xBF");  // 中长, no Chinese words
  ASSERT_TRUE(ok);
  // Index 0 is the start bag, so the two characters are at 1 and 2.
  EXPECT_EQ(toLists(bags)[1], (std::vector<int>{92, 74, 81, 80, 73, 124}));
  // Alone the character reads "chang"; "zhang" (92 first) belongs to the Chinese word tested
  // above.
  EXPECT_EQ(toLists(bags)[2], (std::vector<int>{69, 74, 67, 80, 73, 124}));
}

TEST_F(Preprocessor, DecodeLimitsAndMalformedText) {
  std::vector<char32_t> cps;
  Counters counters;
  EXPECT_TRUE(CharacterPreprocessor::decode(std::string(16384, 'a'), cps, &counters));
  EXPECT_EQ(cps.size(), 16384u);
  EXPECT_FALSE(CharacterPreprocessor::decode(std::string(16385, 'a'), cps, &counters));
  // The vector still held 16384 code points from the call before; a rejected name must clear it.
  EXPECT_TRUE(cps.empty());
  EXPECT_FALSE(CharacterPreprocessor::decode(std::string("a\0b", 3), cps, &counters));
  // Only the name that was too long counts, not the one refused for its zero byte.
  EXPECT_EQ(counters.oversizedNames, 1u);

  struct Case {
    std::string bytes;
    std::u32string expected;
  };
  // Each byte that cannot be decoded becomes one U+FFFD, and decoding resumes at the next byte. So
  // a cut-off E4 B8 gives two, while E4 followed by a gives one and keeps the a.
  std::vector<Case> cases = {
      {"\xC0\x80", U"\uFFFD\uFFFD"},                      // overlong
      {"\xE0\x80\xAF", U"\uFFFD\uFFFD\uFFFD"},            // overlong, three bytes
      {"\xED\xA0\x80", U"\uFFFD\uFFFD\uFFFD"},            // surrogate
      {"\xF4\x90\x80\x80", U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE4\xB8", U"\uFFFD\uFFFD"},                      // cut short
      {"\xE4"
       "a",
       U"\uFFFDa"},  // missing continuation
      {"\xF5\xFF\x80", U"\uFFFD\uFFFD\uFFFD"},
      {"\xF0\x9F\x98\x80\xC3\x97\xEF\xBF\xBD", U"\U0001F600x\uFFFD"},
  };
  // One counter set serves all the cases: decode adds to it, and the sum below has one term per
  // malformed case, 18 in total.
  Counters c2;
  for (auto const& c : cases) {
    ASSERT_TRUE(CharacterPreprocessor::decode(c.bytes, cps, &c2));
    EXPECT_EQ(std::u32string(cps.begin(), cps.end()), c.expected) << c.bytes;
  }
  // Only produced replacements count, not a U+FFFD that stood in the text.
  EXPECT_EQ(c2.replacements, 2u + 3 + 3 + 4 + 2 + 1 + 3);

  EXPECT_THROW(
      {
        try {
          pre_.prepare(std::string(16385, 'a'));
        } catch (std::runtime_error const& e) {
          EXPECT_STREQ(e.what(), "sample name exceeds preprocessing limit");
          // Rethrown so that EXPECT_THROW still sees the exception after its message has been
          // checked.
          throw;
        }
      },
      std::runtime_error);
}

TEST_F(Preprocessor, ExpandSplitsMultiLetterBags) {
  auto [bags, ok] = pre_.process(
      "\xD0\x81"
      "b\xE4\xB8\xAD");  // Ё b 中
  ASSERT_TRUE(ok);
  auto expanded = pre_.expand(bags);
  // Each letter of a split bag gets its own bag, and the markers are repeated in all of them. 140
  // is added to the first piece only: 91, 81, 126, 136 becomes 91, 140, 126, 136 and 81, 126, 136.
  // The single-letter b stays whole.
  EXPECT_EQ(toLists(expanded.bags), (Bags{{138},
                                          {91, 140, 126, 136},
                                          {81, 126, 136},
                                          {68},
                                          {92, 140, 123},
                                          {74, 123},
                                          {81, 123},
                                          {80, 123},
                                          {73, 123},
                                          {139}}));
  // One entry per resulting bag gives the index of the bag it came from; the five letters of the
  // last character all point to bag 3.
  EXPECT_THAT(expanded.sourceBags, ::testing::ElementsAre(0, 1, 1, 2, 3, 3, 3, 3, 3, 4));

  // Sixteen tokens fit, a seventeenth throws; a full bag of two letters still
  // splits (the first piece trades the second letter for the split marker).
  TokenBag full;
  // Two letters (67 and 68) and fourteen tokens of 129 that are not letters.
  for (int i = 0; i < 16; ++i) full.push(static_cast<std::uint16_t>(i < 2 ? 67 + i : 129));
  // The failed push must leave the bag as it was, since it is split next.
  EXPECT_THROW(full.push(1), std::runtime_error);
  std::vector<TokenBag> one{full};
  auto split = pre_.expand(one);
  ASSERT_EQ(split.bags.size(), 2u);
  EXPECT_EQ(split.bags[0].count, 16);
  // One letter and the fourteen other tokens, without a split marker.
  EXPECT_EQ(split.bags[1].count, 15);
}

TEST_F(Preprocessor, ContextualTraces) {
  std::u32string cps = U"a\u957F\u5927\u4E2D";  // a 长大 中
  std::vector<Route> routes;
  // emit reads the routes, so they have to be computed for the same code points first.
  pre_.route(cps, routes);
  std::vector<TokenBag> bags;
  std::vector<ContextualTrace> traces;
  Counters counters;
  pre_.emit(cps, routes, bags, &counters, &traces);
  // One trace per code point; the start and end bags have none.
  ASSERT_EQ(traces.size(), 4u);
  EXPECT_EQ(traces[0].matchLength, 0);
  EXPECT_EQ(traces[1].matchStart, 1);
  // Both characters of the word give its first index in the name, 1; indexInMatch tells them
  // apart. A matchLength of 0 means no word matched.
  EXPECT_EQ(traces[2].matchStart, 1);
  EXPECT_EQ(traces[2].indexInMatch, 1);
  EXPECT_EQ(traces[2].matchLength, 2);
  EXPECT_EQ(traces[3].matchLength, 0);
  EXPECT_EQ(counters.contextualWords, 1u);
  EXPECT_EQ(counters.contextualCharacters, 2u);
  // Only the last Han character is a miss: the ASCII a is never looked up as a word.
  EXPECT_EQ(counters.contextualMisses, 1u);
}

TEST_F(Preprocessor, CountersAddUpOverAMixedScriptBatch) {
  std::vector<std::string> names = {
      "Show.Name.S01E02",
      "\xD0\x81\xD0\xB6 \xD1\x8A",                   // Ёж ъ
      "\xE9\x95\xBF\xE5\xA4\xA7\xE4\xB8\xAD 1080p",  // 长大中 1080p
      "\xE3\x81\x82\xE4\xB8\xAD",                    // あ中
      "\xC3\xA9\xC3\xB1\xC3\xB7\xC0",                // é ñ ÷ and a bad byte
      "\xED\x95\x9C",                                // 한
      std::string(16385, 'x'),
      std::string("a\0b", 3),
      "",
  };
  Counters c;
  auto batch = pre_.processBatch(names, c);
  EXPECT_THAT(batch.decoded, ::testing::ElementsAre(1, 1, 1, 1, 1, 1, 0, 0, 1));
  // The bags of name k run from offsets[k] up to offsets[k + 1], so there is one more offset than
  // there are names.
  ASSERT_EQ(batch.offsets.size(), names.size() + 1);
  EXPECT_EQ(batch.offsets.back(), batch.bags.size());
  EXPECT_EQ(batch.offsets[7], batch.offsets[6]);  // rejected names have no bags

  std::uint64_t bytes = 0;
  for (auto const& n : names) bytes += n.size();
  std::uint64_t tokens = 0;
  for (auto const& b : batch.bags) tokens += b.count;
  // Code points of the accepted names in order, 36 in all. The empty name adds none, and the two
  // rejected names are left out.
  std::uint64_t const characters = 16 + 4 + 9 + 2 + 4 + 1;
  // Rejected names still count here and in the bytes, though not in characters or bags.
  EXPECT_EQ(c.names, names.size());
  EXPECT_EQ(c.bytes, bytes);
  EXPECT_EQ(c.characters, characters);
  // Seven names are accepted, the empty one among them, and each adds a start and an end bag.
  EXPECT_EQ(c.bags, characters + 2 * 7);
  EXPECT_EQ(c.bags, batch.bags.size());
  EXPECT_EQ(c.tokens, tokens);
  EXPECT_EQ(std::accumulate(c.bagsByCategory.begin(), c.bagsByCategory.end(), std::uint64_t{0}),
            characters);
  // The ASCII part is the first name, the space in the second and " 1080p" in the third. The
  // entries add up to the 36 characters.
  EXPECT_THAT(c.bagsByCategory, ::testing::ElementsAre(16 + 1 + 6, 1, 3, 1, 3, 2, 1, 2));
  EXPECT_EQ(c.replacements, 1u);
  EXPECT_EQ(c.unknownReadings, 2u);  // ъ, ñ
  EXPECT_EQ(c.detectorRuns, 1u);     // あ中 is decided by kana
  EXPECT_EQ(c.contextualWords, 1u);
  EXPECT_EQ(c.contextualCharacters, 2u);
  EXPECT_EQ(c.contextualMisses, 1u + 2);  // 中 of the Chinese name, あ中 of the Japanese one
  EXPECT_EQ(c.oversizedNames, 1u);

  // The same names one at a time give the same bags and the same counts.
  std::vector<TokenBag> single;
  Counters one;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Emptied each time so that the size is that of one name; a rejected name must leave it at 0,
    // matching its two equal offsets.
    single.clear();
    EXPECT_EQ(pre_.processOne(names[k], single, &one), batch.decoded[k] == 1);
    EXPECT_EQ(single.size(), batch.offsets[k + 1] - batch.offsets[k]);
  }
  // Lists the counters so that two sets can be compared at once. A counter added to the struct
  // must be added here too, or a difference in it goes unnoticed.
  auto fields = [](Counters const& x) {
    std::vector<std::uint64_t> v = {x.names,
                                    x.bytes,
                                    x.characters,
                                    x.bags,
                                    x.tokens,
                                    x.replacements,
                                    x.unknownReadings,
                                    x.detectorRuns,
                                    x.contextualWords,
                                    x.contextualCharacters,
                                    x.contextualMisses,
                                    x.oversizedNames};
    v.insert(v.end(), x.bagsByCategory.begin(), x.bagsByCategory.end());
    return v;
  };
  EXPECT_EQ(fields(one), fields(c));
}

TEST_F(Preprocessor, NonLatinScriptAndNames) {
  struct Case {
    std::string name;
    bool expected;
  };
  // The division sign counts as non-Latin although it is a symbol, while accented Latin and
  // full-width letters do not. A name that is too long gives false here, where prepare throws.
  for (auto const& c : std::vector<Case>{{"Show.Name", false},
                                         {"Caf\xC3\xA9 \xC3\xB1", false},  // é, ñ (Latin range)
                                         {"\xEF\xBC\xA1", false},          // full-width A
                                         {"a\xC3\xB7", true},              // ÷
                                         {"\xD0\x96", true},
                                         {"\xE4\xB8\xAD", true},
                                         {"\xE3\x81\x82", true},
                                         {"\xED\x95\x9C", true},
                                         {std::string(16385, 'a'), false}}) {
    EXPECT_EQ(pre_.containsNonLatinScript(c.name), c.expected) << c.name;
  }
  EXPECT_EQ(model::preprocessing::routeName(Route::ModifiedLatin), "modified_latin");
  EXPECT_EQ(model::preprocessing::routeName(Route::JapaneseCj), "japanese_cj");
  EXPECT_GT(pre_.characterTableBytes(), 0u);
  EXPECT_EQ(pre_.contextualModelFileBytes(),
            std::filesystem::file_size(paths_.transliterationJapanese) +
                std::filesystem::file_size(paths_.transliterationChinese));
  EXPECT_GT(pre_.reusableScratchBytes(), 0u);
}

}  // namespace
}  // namespace velnor::testing
