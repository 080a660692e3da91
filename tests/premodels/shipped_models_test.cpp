// The preprocessing model files shipped in models/: they load through the
// library's readers, read characters and words as intended, and the detector's
// feature hashing agrees with the one the model was trained with.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "model/encoder.hpp"
#include "model/preprocessing/character_map.hpp"
#include "model/preprocessing/cj_detector.hpp"
#include "model/preprocessing/preprocessor.hpp"
#include "model/preprocessing/transliterator.hpp"

namespace velnor::testing {
namespace {

namespace pp = model::preprocessing;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Loads the preprocessing models from the source tree and checks what they produce, from single
// table entries up to the encoder's output. The helpers turn packed readings and token bags back
// into plain letters, so the expectations can be written as words. Tests on the ShippedModels
// fixture call bags(), which runs the preprocessor on a name and keeps the routes, traces and
// language decision of that call for the checks after it. The other tests open the tables, the
// detector or the encoder directly.
std::filesystem::path const kModels = std::filesystem::path(VELNOR_SOURCE_DIR) / "models";

std::vector<char32_t> codePoints(std::string_view s) {
  std::vector<char32_t> out;
  pp::CharacterPreprocessor::decode(s, out);
  return out;
}

// Letters a-z of a 5-bit packed reading.
std::string letters5(std::uint64_t packed) {
  std::string out;
  for (unsigned k = 0; k < pp::readingLength(packed); ++k) {
    // Letters are stored from 1 upwards, so 1 is "a" and 26 is "z"; hence the minus one.
    out += static_cast<char>('a' + pp::readingLetter5(packed, k) - 1);
  }
  return out;
}

// Looks up each character on its own, with no context, and joins the readings. One character
// without an entry turns the whole answer into "<missing>", which no reading made of letters can
// equal.
std::string reading(pp::ReadingTable const& table, std::string_view text) {
  std::string out;
  for (char32_t c : codePoints(text)) {
    auto v = table.find(c);
    if (!v) return "<missing>";
    out += letters5(*v);
  }
  return out;
}

// One character's bag as its letters, then its other tokens.
struct Read {
  std::string letters;
  std::vector<std::uint16_t> rest;
};

Read readBag(pp::TokenBag const& bag) {
  Read r;
  for (std::uint16_t t : bag.view()) {
    // Relies on the letter tokens forming one unbroken range in alphabetical order. Tokens outside
    // it go to rest in the order the bag holds them, and the ElementsAre checks depend on that
    // order.
    if (t >= pp::token::kFirstLetter && t <= pp::token::kLastLetter) {
      r.letters += static_cast<char>('a' + (t - pp::token::kFirstLetter));
    } else {
      r.rest.push_back(t);
    }
  }
  return r;
}

// GoogleTest builds a new fixture for each test, so the models are loaded anew and nothing carries
// over between tests. The constructor takes four paths of the same type, so a swapped pair would
// still compile: character map, detector, Japanese, then Chinese.
class ShippedModels : public ::testing::Test {
 protected:
  ShippedModels()
      : preprocessor_(kModels / "character_map.bin", kModels / "chinese_japanese.bin",
                      kModels / "transliteration_japanese.bin",
                      kModels / "transliteration_chinese.bin") {}

  // Bags of the name's characters (start and end bags left out), with routes and traces.
  std::vector<Read> bags(std::string_view name) {
    // Each call overwrites the saved decision, routes and traces, so they have to be checked
    // before bags() is called again.
    auto prepared = preprocessor_.prepare(name);
    routes_ = prepared.routes;
    cj_ = prepared.cj;
    std::vector<pp::TokenBag> out;
    preprocessor_.emit(prepared.codePoints, prepared.routes, out, nullptr, &traces_);
    std::vector<Read> reads;
    // Skips the first and last bag, which mark start and end, so reads[0] is the first character.
    // Writing i + 1 < size instead of i < size - 1 avoids unsigned wrap-around on an empty result.
    for (std::size_t i = 1; i + 1 < out.size(); ++i) reads.push_back(readBag(out[i]));
    return reads;
  }

  pp::CharacterPreprocessor preprocessor_;
  std::vector<pp::Route> routes_;
  std::vector<pp::ContextualTrace> traces_;
  pp::CjDecision cj_;
};

TEST(ShippedModelFiles, LoadThroughTheReaders) {
  auto tables = pp::CharacterTables::load(kModels / "character_map.bin");
  EXPECT_GT(tables.hanGeneric.keys.size(), 40000u);
  EXPECT_GT(tables.hanJapanese.keys.size(), 6000u);
  // U+D7A3 is the last precomposed Hangul syllable, so finding it shows that the table reaches the
  // end of the block.
  EXPECT_EQ(tables.hangul.find(0xD7A3).has_value(), true);

  pp::ChineseJapaneseDetector detector(kModels / "chinese_japanese.bin");
  EXPECT_GT(detector.runtimeTableBytes(), 0u);

  for (char const* file : {"transliteration_japanese.bin", "transliteration_chinese.bin"}) {
    pp::ContextualTransliterator trie(kModels / file);
    EXPECT_GT(trie.runtimeTableBytes(), 0u) << file;
  }

  std::uintmax_t total = 0;
  for (char const* file : {"character_map.bin", "chinese_japanese.bin",
                           "transliteration_japanese.bin", "transliteration_chinese.bin"}) {
    total += std::filesystem::file_size(kModels / file);
  }
  // The four files together must stay below 8,388,608 bytes.
  EXPECT_LT(total, 8u * 1024 * 1024);
}

TEST(ShippedModelFiles, CharacterReadings) {
  auto tables = pp::CharacterTables::load(kModels / "character_map.bin");
  EXPECT_EQ(reading(tables.hanGeneric, "中"), "zhong");
  EXPECT_EQ(reading(tables.hanGeneric, "國"), "guo");
  // The Japanese table gives the Japanese reading of the character, which differs from the Chinese
  // one, so the two tables cannot stand in for each other.
  EXPECT_EQ(reading(tables.hanJapanese, "東"), "tou");
  EXPECT_EQ(reading(tables.kanaJapanese, "ソニ"), "soni");
  EXPECT_EQ(reading(tables.hangul, "서울"), "seoul");
  EXPECT_EQ(reading(tables.cyrillic, "Москва"), "moskva");
  // One character may need several letters, here four.
  EXPECT_EQ(reading(tables.cyrillic, "щ"), "shch");
  // every letter count fits its packing
  for (auto const* t : {&tables.hanGeneric, &tables.hanJapanese, &tables.kanaJapanese,
                        &tables.hangul, &tables.cyrillic}) {
    // A reading has to fit into one packed value, and this limit is the number of letters the
    // 5-bit form can hold.
    for (auto v : t->values) ASSERT_LE(pp::readingLength(v), pp::kMaxLetters5);
  }
  // Modified Latin readings use a different packing with its own limit, so they are checked apart
  // from the tables above.
  for (auto v : tables.latinModified.values) ASSERT_LE(pp::readingLength(v), pp::kMaxLetters7);
}

TEST_F(ShippedModels, ChineseNamesReadWordsInContext) {
  auto reads = bags("中国银行");
  EXPECT_FALSE(cj_.japanese);
  // Asserted rather than expected, because the lines below index up to reads[3].
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].letters, "zhong");
  EXPECT_EQ(reads[2].letters, "yin");
  // This character is read "xing" in many other words. "hang" shows that the word for bank was
  // recognised and not just the single character.
  EXPECT_EQ(reads[3].letters, "hang");
  EXPECT_THAT(reads[3].rest, ElementsAre(pp::token::kChinese));
  // A match longer than one character confirms that the reading came from a word entry.
  EXPECT_GT(traces_[3].matchLength, 1u);

  reads = bags("银行");
  // The word is also found at the start of a name, without the two characters before it.
  EXPECT_EQ(reads[1].letters, "hang");
}

TEST_F(ShippedModels, JapaneseNamesReadWordsAndKana) {
  auto reads = bags("東京の空");
  EXPECT_TRUE(cj_.japanese);
  EXPECT_EQ(reads[0].letters, "tou");
  EXPECT_EQ(reads[1].letters, "kyou");
  EXPECT_EQ(traces_[0].indexInMatch, 0u);
  EXPECT_GE(traces_[0].matchLength, 2u);

  reads = bags("ソニー");
  ASSERT_EQ(reads.size(), 3u);
  EXPECT_EQ(reads[0].letters, "so");
  EXPECT_EQ(reads[1].letters, "ni");
  // The long vowel mark adds no letters but still gets a bag with the script token, so the bags
  // stay one per character.
  EXPECT_EQ(reads[2].letters, "");
  EXPECT_THAT(reads[2].rest, ElementsAre(pp::token::kJapanese));

  reads = bags("きゃっと");  // digraph and small tsu read in context
  // The four bags are joined before comparing, which leaves open which character carries which of
  // the six letters.
  EXPECT_EQ(reads[0].letters + reads[1].letters + reads[2].letters + reads[3].letters, "kyatto");
}

TEST_F(ShippedModels, OtherScripts) {
  auto reads = bags("서울");
  EXPECT_EQ(reads[0].letters + reads[1].letters, "seoul");
  EXPECT_THAT(reads[0].rest, ElementsAre(pp::token::kHangul));

  reads = bags("Москва");
  std::string all;
  for (auto const& r : reads) all += r.letters;
  EXPECT_EQ(all, "moskva");
  // The capital letter is spelled in lower case in the reading, and a separate token after the
  // script token records that it was a capital.
  EXPECT_THAT(reads[0].rest, ElementsAre(pp::token::kCyrillic, pp::token::kCapital));

  reads = bags("éÉßæ");
  EXPECT_EQ(reads[0].letters, "e");
  EXPECT_THAT(reads[0].rest, ElementsAre(pp::token::kModifiedLatin));
  EXPECT_THAT(reads[1].rest, ElementsAre(pp::token::kModifiedLatin, pp::token::kCapital));
  EXPECT_EQ(reads[2].letters, "ss");
  EXPECT_EQ(reads[3].letters, "ae");
  // The ligature spells two letters and carries its own token in place of the one for modified
  // Latin.
  EXPECT_THAT(reads[3].rest, ElementsAre(pp::token::kLigature));
}

TEST(ShippedModelFiles, EncoderSpellsReadingsLetterByLetter) {
  model::SegmenterEncoder encoder({kModels / "character_map.bin", kModels / "chinese_japanese.bin",
                                   kModels / "transliteration_japanese.bin",
                                   kModels / "transliteration_chinese.bin"});
  // Gives the token number of a letter, counting up from the one for "a".
  auto letter = [](char c) { return pp::token::kFirstLetter + (c - 'a'); };
  auto e = encoder.encode("银行");
  ASSERT_TRUE(e.has_value());
  // The encoder's output is flat, with no bags: two characters become seven letters, and with the
  // start and end tokens that makes nine numbers.
  std::vector<std::int32_t> want = {pp::token::kStart};
  for (char c : std::string("yinhang")) want.push_back(letter(c));
  want.push_back(pp::token::kEnd);
  EXPECT_THAT(e->characters, ElementsAreArray(want));
  EXPECT_FALSE(e->cj.japanese);

  e = encoder.encode("é");
  ASSERT_TRUE(e.has_value());
  // Only the plain letter appears in the sequence; the modified Latin token seen in the bags is
  // not part of it.
  EXPECT_THAT(e->characters, ElementsAre(pp::token::kStart, letter('e'), pp::token::kEnd));
}

// The committed sample holds stretches with the hashes and weight sums the
// training side computes with the shipped detector; the library must agree.
TEST(ShippedModelFiles, FeaturesAndScoresMatchTheTrainingSide) {
  std::ifstream in(std::filesystem::path(VELNOR_SOURCE_DIR) / "tests/premodels/data" /
                   "cj_feature_hashes.txt");
  ASSERT_TRUE(in) << "sample file missing";
  pp::HashedCjFeatures features;
  pp::HashedLinearCjModel model(kModels / "chinese_japanese.bin");
  std::string line;
  int rows = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string stretch, total, hex;
    // Fields are split at tabs and not at spaces, so a stretch may contain spaces. The order is
    // the stretch, its decimal weight sum, then any number of hashes in hex.
    std::getline(fields, stretch, '\t');
    std::getline(fields, total, '\t');
    std::vector<std::uint64_t> want;
    while (std::getline(fields, hex, '\t')) want.push_back(std::stoull(hex, nullptr, 16));
    auto cps = codePoints(stretch);
    auto got = features.extract(cps);
    // Compares the hashes in order and with repeats, so the features must also come out in the
    // same sequence.
    EXPECT_THAT(std::vector<std::uint64_t>(got.begin(), got.end()), ElementsAreArray(want))
        << stretch;
    // The sum is compared exactly, without a tolerance.
    EXPECT_EQ(model.score(cps).sum, std::stoi(total)) << stretch;
    ++rows;
  }
  // An empty or nearly empty sample would otherwise pass without comparing anything.
  EXPECT_GE(rows, 10);
}

}  // namespace
}  // namespace velnor::testing
