// The record of a name the segmenter refused.
#include <gtest/gtest.h>

#include <string>

#include "model/release/fallback.hpp"

namespace velnor::testing {
namespace {

// The fallback has no spans to work from, so the whole name becomes the title with its dots turned
// into spaces, and the year is read without being cut out: "Old.Film.1895" gives "Old Film 1895"
// and 1895.
TEST(FallbackRecord, TitleAndYearFromTheWholeName) {
  struct Case {
    std::string name;
    std::string title;
    std::optional<int> year;
  };
  std::vector<Case> const cases = {
      {"Movie.Title.1999.1080p", "Movie Title 1999 1080p", 1999},
      // No year window: any year the reader accepts counts.
      {"Old.Film.1895", "Old Film 1895", 1895},
      {"Far.Future.2099", "Far Future 2099", 2099},
      {"No.Year.Here", "No Year Here", {}},
      {"", "", {}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseInfo info;
    model::fillFallbackRecord(c.name, info);
    EXPECT_TRUE(info.fallback);
    EXPECT_EQ(info.input, c.name);
    EXPECT_EQ(info.title, c.title);
    EXPECT_EQ(info.year, c.year);
    // An empty name is still marked as a fallback record but has no title.
    EXPECT_EQ(info.hasTitle, !c.title.empty());
    EXPECT_TRUE(info.origins.empty());
  }
}

TEST(FallbackRecord, VeryLongNameStillGetsATitle) {
  std::string name = "Long.Title.2001.";
  while (name.size() <= 20000) name += "word.";
  ReleaseInfo info;
  model::fillFallbackRecord(name, info);
  EXPECT_TRUE(info.hasTitle);
  // rfind from position 0 can match only at the start, so this tests a prefix and leaves the end
  // of the long title open.
  EXPECT_EQ(info.title.rfind("Long Title 2001 word", 0), 0u);
  EXPECT_EQ(info.year, 2001);
}

}  // namespace
}  // namespace velnor::testing
