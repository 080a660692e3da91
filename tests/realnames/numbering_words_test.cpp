// Chinese and Japanese titles that hold a season word and an episode word
// ("小猫Q传第1期第1話"): the builder cuts both out of the title, and each
// stretch it records must lie inside the name and hold the word it was read
// from. Parsed with the shipped models, end to end.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "../support/shipped_models.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Every stretch lies inside the name on code point boundaries and holds the
// text of its entry; the season and episode stretches hold exactly the text
// they were read from.
void expectSoundOrigins(ReleaseInfo const& r, std::string_view name) {
  std::string_view const input = r.input;
  for (FieldOrigin const& o : r.origins) {
    if (o.start < 0 && o.end < 0) continue;  // verdicts have no stretch
    ASSERT_GE(o.start, 0) << name;
    ASSERT_LE(o.start, o.end) << name;
    ASSERT_LE(static_cast<std::size_t>(o.end), input.size()) << name;
    auto const start = static_cast<std::size_t>(o.start);
    auto const end = static_cast<std::size_t>(o.end);
    EXPECT_FALSE(start < input.size() && isContinuationByte(input[start])) << name;
    EXPECT_FALSE(end < input.size() && isContinuationByte(input[end])) << name;
    if (o.field == Field::Season || o.field == Field::Episode) {
      EXPECT_EQ(input.substr(start, end - start), o.text) << name << " " << fieldName(o.field);
    }
    // Every entry's text is its stretch as written, blanks around it aside.
    EXPECT_NE(input.substr(start, end - start).find(o.text), std::string_view::npos)
        << name << " " << fieldName(o.field);
  }
}

class NumberingWords : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped models";
    parser_ = std::make_unique<Parser>(kShippedModels);
  }
  std::unique_ptr<Parser> parser_;
};

TEST_F(NumberingWords, CutWordsKeepTheirPlaceInTheName) {
  struct Case {
    std::string name;
    std::string title;
    int season;
    int episode;
  };
  std::vector<Case> const cases = {
      {"小猫Q传第1期第1話", "小猫Q传", 1, 1},
      {"[字幕组] 小猫Q传第1期第1話 [1080p].mkv", "小猫Q传", 1, 1},
      {"2021.星之港第二季第3集.mp4", "星之港", 2, 3},
      {"星之港 (第2期) 第七話", "星之港", 2, 7},
      // Found by fuzzing the numbering words: an episode word before the
      // season word, after a closing bracket.
      {"猫ジョッキー)第01话第四季", "猫ジョッキー", 4, 1},
  };
  for (Case const& c : cases) {
    ParseResult const r = parser_->parse(c.name);
    EXPECT_EQ(r.info.title, c.title) << c.name;
    EXPECT_EQ(r.info.season, c.season) << c.name;
    EXPECT_EQ(r.info.episode ? r.info.episode : r.info.absoluteEpisode, c.episode) << c.name;
    expectSoundOrigins(r.info, c.name);
  }
  // Found by fuzzing too: stretches must hold their text however the words
  // around a cut season word are read.
  for (std::string const name : {"2049[第１期~500"}) {
    ParseResult const r = parser_->parse(name);
    EXPECT_FALSE(fellBackAfterInternalError(r.info)) << name;
    expectSoundOrigins(r.info, name);
  }
}

// Titles, season words, episode words, separators and three forms of name:
// 9 x 7 x 6 x 5 x 3 = 5,670 names, each parsed without an error and with
// every stretch inside the name.
TEST_F(NumberingWords, EveryCombinationParsesWithSoundStretches) {
  std::vector<std::string> const titles = {"小猫Q传", "星之港",     "猫ジョッキー", "東京の空", "进击的小猫",
                                           "港の灯", "小猫Q传2", "星之港 Harbour", "月光"};
  std::vector<std::string> const seasons = {"第1期", "第二季", "第3季", "第10期", "第2部", "第三期", "第12季"};
  std::vector<std::string> const episodes = {"第1話", "第3集", "第十话", "第12集", "第01话", "第七話"};
  std::vector<std::string> const separators = {"", " ", ".", "_", "-"};
  std::size_t parsed = 0;
  for (auto const& t : titles) {
    for (auto const& s : seasons) {
      for (auto const& e : episodes) {
        for (auto const& sep : separators) {
          std::string const core = t + sep + s + sep + e;
          for (std::string const& name :
               {core, "[字幕组] " + core + " [1080p].mkv", "2021." + core + ".mp4"}) {
            ParseResult r;
            ASSERT_NO_THROW(r = parser_->parse(name)) << name;
            ASSERT_NO_FATAL_FAILURE(expectSoundOrigins(r.info, name));
            ++parsed;
          }
        }
      }
    }
  }
  EXPECT_EQ(parsed, 5670u);
}

}  // namespace
}  // namespace velnor::testing
