// Several readers test a few bytes before they run a pattern, to skip the
// texts it cannot match. A test may only rule out what the pattern would:
// texts that the pattern matches through another script's digits or spaces,
// the long s (which matches "s" caselessly), a final newline ("$" matches
// before it) or either ASCII case must still reach it.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "convert/episodes.hpp"
#include "convert/titles.hpp"
#include "model/release/detectors.hpp"
#include "model/release/text_helpers.hpp"

namespace velnor {
namespace {

using model::release::mayHoldReencodeTail;
using model::release::mayHoldSeasonEpisode;
using model::release::mayHoldThreeDTag;

// Each whole-name pre-check beside the pattern it stands before.
struct Pair {
  bool (*mayHold)(std::string_view);
  text::Regex const& pattern;
};
std::vector<Pair> pairs() {
  return {
      {mayHoldThreeDTag, model::release::threeDAfterTitlePattern()},
      {mayHoldSeasonEpisode, model::release::seasonEpisodePattern()},
      {mayHoldReencodeTail, model::release::reencodeTailPattern()},
  };
}

TEST(BytePrechecks, NeverRuleOutAWholeNameThePatternMatches) {
  std::vector<std::string> const names = {
      "Film.2010.3D.HSBS.1080p",
      "Film 2010 half-sbs",
      "Film.Full.OU",
      "Film.Half-\u017FBS",
      "Film.H\u017FBS",
      "Film.hou.x264",
      "Show.s01e02",
      "Show.\u017F01e02",
      "Show.S01x05",
      "Show.s\u0663\u0664e05",
      "Show S1 E2",
      "Film.x265-REenc.GRP",
      "Film.x264-rip.GRP.mkv",
      "Film.x264.Rip-GRP",
      "Plain Title",
      "Title - 12 [1080p]",
      "",
      "s",
      "-re",
  };
  for (Pair const& pair : pairs()) {
    for (std::string const& name : names) {
      EXPECT_TRUE(!pair.pattern.match(name).matched || pair.mayHold(name)) << name;
    }
  }
  EXPECT_FALSE(mayHoldThreeDTag("Plain.Title.1080p"));
  EXPECT_FALSE(mayHoldSeasonEpisode("Plain.Title.1080p"));
  EXPECT_FALSE(mayHoldReencodeTail("Plain.Title.1080p"));
}

// Random texts built from the pieces the patterns look for: every text a
// pattern matches passes its pre-check.
TEST(BytePrechecks, NeverRuleOutARandomTextThePatternMatches) {
  std::vector<std::string> const pieces = {
      "3", "d", "D", "o", "O", "u", "U", "b", "B", "s", "S", "h", "H", "half", "Full", "x",
      "e", "E", "re", "enc", "rip", "1", "05", ".", " ", "_", "-", "\n", "\u017F", "GRP",
      "3D", "sbs", "OU", "HSBS", "Half-SBS", "hou", "FullOU", "S01", "x02", "-Re", ".rip.", "\u0663"};
  std::vector<Pair> const checks = pairs();
  std::mt19937 random(7);
  std::size_t matched = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = static_cast<int>(random() % 8); n >= 0; --n) text += pieces[random() % pieces.size()];
    for (Pair const& pair : checks) {
      if (!pair.pattern.match(text).matched) continue;
      ++matched;
      EXPECT_TRUE(pair.mayHold(text)) << text;
    }
  }
  EXPECT_GT(matched, 100u);  // the pieces do reach the patterns
}

// The word pre-check in one pass answers as a search for each word in turn:
// true for any text with a byte from 0x80, else when a word occurs in any
// ASCII case.
TEST(BytePrechecks, AnyOfSeveralWordsIsFoundAsEachAlone) {
  auto const reference = [](std::string_view text, std::vector<std::string_view> const& words) {
    std::string lower;
    for (char const c : text) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;
      lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c);
    }
    for (std::string_view const word : words) {
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  };
  std::vector<std::string_view> const words = {"sub", "dub", "dual", "lektor", "legendado"};
  std::string const alphabet = "subdalektorgn SUBDALEKTORGN.-\xC3";
  std::mt19937 random(11);
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    for (std::size_t n = random() % 12; n > 0; --n) text.push_back(alphabet[random() % alphabet.size()]);
    bool const expected = reference(text, words);
    ASSERT_EQ(model::release::mayHoldAnyCaseless(text, {"sub", "dub", "dual", "lektor", "legendado"}),
              expected)
        << text;
  }
  EXPECT_TRUE(model::release::mayHoldAnyCaseless("Legendado", {"sub", "legendado"}));
  EXPECT_FALSE(model::release::mayHoldAnyCaseless("LEGENDAD", {"legendado"}));
  EXPECT_TRUE(model::release::mayHoldAnyCaseless("", {"x", ""}));
  EXPECT_FALSE(model::release::mayHoldAnyCaseless("", {"x"}));
}

TEST(BytePrechecks, ReadersStillReachTheirPatterns) {
  struct Case {
    bool (*reader)(std::string_view);
    char const* text;
    bool expected;
  };
  Case const cases[] = {
      {convert::isSeasonMarker, "S01E02", true},
      {convert::isSeasonMarker, "\u017F01E02", true},
      {convert::isSeasonMarker, "1\u0663x05", true},
      {convert::isSeasonMarker, "S01E02\n", true},
      {convert::isSeasonMarker, "2019", false},
      {convert::isSeasonMarker, "Show", false},
      {convert::isSeasonMarker, "\u7B2C2\u5B63", false},
      {convert::isEpisodeWord, "Episode \u0663", true},
      {convert::isEpisodeWord, "ep 12\n", true},
      {convert::isEpisodeWord, "\u7B2C12\u8A71", true},
      {convert::isEpisodeWord, "Episode", false},
      {convert::isSeasonWord, "Season \u0663", true},
      {convert::isSeasonWord, "Season Two", true},
      {convert::isSeasonWord, "2nd Season", true},
      {convert::isSeasonWord, "\u7B2C2\u5B63", true},
      {convert::isSeasonWord, "Seasons", false},
      // Last words: number words and "season" in any case, the long s, a final newline.
      {convert::isSeasonWord, "SEASON NINE", true},
      {convert::isSeasonWord, "Second \u017Feason", true},
      {convert::isSeasonWord, "Season Six\n", true},
      {convert::isSeasonWord, "Season Twelve", false},
      // First letters: every case, Cyrillic words, the long s, other digits.
      {convert::isSeasonWord, "\u0421\u0435\u0437\u043E\u043D 2", true},
      {convert::isSeasonWord, "\u0441\u0435\u0437\u043E\u043D 3", true},
      {convert::isSeasonWord, "\u017Feason 2", true},
      {convert::isSeasonWord, "\u0663rd Season", true},
      {convert::isSeasonWord, "EIGHTH SEASON", true},
      {convert::isSeasonWord, "temporada 4", true},
      {convert::isSeasonWord, "\u041F 2", false},
      {convert::isEpisodeWord, "\u0421\u0435\u0440\u0438\u044F 5", true},
      {convert::isEpisodeWord, "\u042D\u043F\u0438\u0437\u043E\u0434 5", true},
      {convert::isEpisodeWord, "\u00C9pisode 4", true},
      {convert::isEpisodeWord, "#01", true},
      {convert::isEpisodeWord, "AFL 2", true},
      {convert::isEpisodeWord, "Cap 7", true},
      {convert::isEpisodeWord, "Folge 3", true},
      {convert::isEpisodeWord, "Part 3", false},
      {convert::statesWordedSeasonAndEpisodes,
       "\u0421\u0415\u0417\u041E\u041D 2 \u0421\u0415\u0420\u0418\u042F 5", true},
  };
  for (Case const& c : cases) EXPECT_EQ(c.reader(c.text), c.expected) << c.text;
  // A chain goes on after a joining sign or a season or episode letter,
  // the "×" sign and the long s included.
  EXPECT_EQ(convert::seasonEpisodeMarkerIn("S01E01 ~ 03").last, 3);
  EXPECT_EQ(convert::seasonEpisodeMarkerIn("S01E01&02").last, 2);
  EXPECT_EQ(convert::seasonEpisodeMarkerIn("1x01\u00D702").last, 2);
  EXPECT_EQ(convert::seasonEpisodeMarkerIn("S01E01.\u017F01E02").last, 2);
  EXPECT_EQ(convert::seasonEpisodeMarkerIn("S01E01.x02").last, 2);
}

TEST(BytePrechecks, TitlesLoseTrailingSeparatorsOfEveryScript) {
  EXPECT_EQ(convert::titleText("Title -"), "Title");
  EXPECT_EQ(convert::titleText("Title \u3000"), "Title");
  EXPECT_EQ(convert::titleText("Title\u2003"), "Title");
  EXPECT_EQ(convert::titleText("Title:"), "Title");
  EXPECT_EQ(convert::titleText("Title!"), "Title!");
}

}  // namespace
}  // namespace velnor
