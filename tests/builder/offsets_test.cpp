// Every stretch the builder records is a place in the name it was given:
// inside it, and holding the text the entry says it was read from, also when
// a span carries blanks around its text or a title has words cut out of it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "model/release/origin_check.hpp"

namespace velnor::testing {
namespace {

using T = SpanType;

void expectStretchesHoldTheirText(ReleaseInfo const& info, std::string_view name) {
  for (FieldOrigin const& o : info.origins) {
    if (o.start == -1 && o.end == -1) continue;
    ASSERT_TRUE(o.start >= 0 && o.start <= o.end && static_cast<std::size_t>(o.end) <= name.size())
        << fieldName(o.field) << " " << o.start << "-" << o.end;
    std::string_view const stretch = name.substr(static_cast<std::size_t>(o.start),
                                                 static_cast<std::size_t>(o.end - o.start));
    EXPECT_NE(stretch.find(o.text), std::string_view::npos)
        << fieldName(o.field) << ": \"" << o.text << "\" not in \"" << stretch << "\"";
  }
}

TEST(BuilderOffsets, StretchesHoldTheirTextInTheName) {
  struct Case {
    std::string_view name;
    std::vector<Piece> pieces;
  };
  std::vector<Case> const cases = {
      // A title span that begins inside the leading bracket, blank first: the
      // group cut from it starts where its text does.
      {"[ Grp]小猫Q传 - 01", {{T::MainTitle, " Grp]小猫Q传"}, {T::EpisodeMarker, "01"}}},
      // Season and episode words cut out of titles, with and without brackets.
      {"星之港 (第2期) 第七話 [1080p]", {{T::MainTitle, "星之港 (第2期) 第七話"}}},
      {"小猫Q传第1期第1話", {{T::MainTitle, "小猫Q传第1期第1話"}}},
      {"2021.星之港第二季第3集.mp4",
       {{T::Year, "2021"}, {T::MainTitle, "星之港第二季第3集"}, {T::Container, "mp4"}}},
      {"[字幕组]  猫ジョッキー 第3季 第12集 ",
       {{T::ReleaseGroup, "字幕组"}, {T::MainTitle, "  猫ジョッキー 第3季 第12集 "}}},
      // A resolution with an arrow, padded, and the one after it.
      {"Film 2019  1080p to  720p ",
       {{T::MainTitle, "Film"}, {T::Year, "2019"}, {T::Resolution, " 1080p to "},
        {T::Resolution, " 720p "}}},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    ReleaseInfo const info = build(c.name, c.pieces);
    expectStretchesHoldTheirText(info, c.name);
  }
  ReleaseInfo const grouped = build(cases[0].name, cases[0].pieces);
  FieldOrigin const* group = originOf(grouped, Field::ReleaseGroup);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->value, "Grp");
  EXPECT_EQ(group->start, 2);
  EXPECT_EQ(group->end, 5);

  ReleaseInfo const cut = build(cases[1].name, cases[1].pieces);
  EXPECT_EQ(cut.title, "星之港");
  EXPECT_EQ(cut.season, 2);
  FieldOrigin const* title = originOf(cut, Field::Title);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text, "星之港 (第2期) 第七話");  // the stretch as written, not the cut text
}

TEST(BuilderOffsets, CheckRefusesStretchesOutsideTheName) {
  auto withOrigin = [](std::int32_t start, std::int32_t end, std::string text) {
    ReleaseInfo info;
    FieldOrigin o;
    o.field = Field::Year;
    o.value = "2019";
    o.text = std::move(text);
    o.start = start;
    o.end = end;
    info.origins.push_back(o);
    return info;
  };
  std::string_view const name = "Film.2019.1080p";
  EXPECT_NO_THROW(model::checkOrigins(name, withOrigin(5, 9, "2019")));
  EXPECT_NO_THROW(model::checkOrigins(name, withOrigin(-1, -1, "")));  // a verdict
  for (auto const& [start, end] : {std::pair{-2, 4}, std::pair{6, 5}, std::pair{5, 16}}) {
    ReleaseInfo const bad = withOrigin(start, end, "");
#if defined(VELNOR_CHECK_OFFSETS) || !defined(NDEBUG)
    EXPECT_DEATH(model::checkOrigins(name, bad), "outside the name");
#else
    EXPECT_THROW(model::checkOrigins(name, bad), std::logic_error);
#endif
  }
#if defined(VELNOR_CHECK_OFFSETS) || !defined(NDEBUG)
  // Checked builds also hold every entry to its text.
  EXPECT_DEATH(model::checkOrigins(name, withOrigin(0, 4, "2019")), "text not in its stretch");
#endif
}

}  // namespace
}  // namespace velnor::testing
