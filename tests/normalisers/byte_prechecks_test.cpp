// Several readers test a few bytes before they run a pattern, to skip the
// texts it cannot match. A test may only rule out what the pattern would:
// texts that the pattern matches through another script's digits or spaces,
// the long s (which matches "s" caselessly), a final newline ("$" matches
// before it) or either ASCII case must still reach it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "convert/episodes.hpp"
#include "convert/titles.hpp"
#include "model/release/detectors.hpp"

namespace velnor {
namespace {

using model::release::mayHoldReencodeTail;
using model::release::mayHoldSeasonEpisode;
using model::release::mayHoldThreeDTag;

TEST(BytePrechecks, NeverRuleOutAWholeNameThePatternMatches) {
  struct Pair {
    bool (*mayHold)(std::string_view);
    text::Regex const& pattern;
  };
  Pair const pairs[] = {
      {mayHoldThreeDTag, model::release::threeDAfterTitlePattern()},
      {mayHoldSeasonEpisode, model::release::seasonEpisodePattern()},
      {mayHoldReencodeTail, model::release::reencodeTailPattern()},
  };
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
  for (Pair const& pair : pairs) {
    for (std::string const& name : names) {
      EXPECT_TRUE(!pair.pattern.match(name).matched || pair.mayHold(name)) << name;
    }
  }
  EXPECT_FALSE(mayHoldThreeDTag("Plain.Title.1080p"));
  EXPECT_FALSE(mayHoldSeasonEpisode("Plain.Title.1080p"));
  EXPECT_FALSE(mayHoldReencodeTail("Plain.Title.1080p"));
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
