// Labels and defaults of the release record's vocabularies.
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "model/schema.hpp"
#include "velnor/release.hpp"

namespace velnor {
namespace {

// Values outside a table are answered, not rejected: spanTypeName gives "unknown" for them and the
// other functions give an empty text. The casts make such values, for instance 62 where the
// edition labels end at 61.
TEST(Labels, KnownValuesAndOutOfTableValues) {
  struct Case {
    std::string_view actual;
    std::string_view expected;
  };
  Case const cases[] = {
      {spanTypeName(SpanType::MainTitle), "MAIN"},
      {spanTypeName(SpanType::Outside), "O"},
      {spanTypeName(SpanType::SeasonEpisodeMarker), "season_episode_marker"},
      {spanTypeName(SpanType::None), "unknown"},
      {spanTypeName(static_cast<SpanType>(37)), "unknown"},
      {spanTypeName(static_cast<SpanType>(255)), "unknown"},
      {label(ResolutionTier::P2160), "2160p"},
      {label(ResolutionTier::None), ""},
      {label(static_cast<ResolutionTier>(7)), ""},
      {label(SourceKind::WebDl), "WEB-DL"},
      {label(SourceKind::HdRip), "HDRip"},
      {label(VideoCodec::H264), "H.264"},
      {label(VideoCodec::RealVideo), "RealVideo"},
      {label(MediumKind::Archive), "archive"},
      {label(SubtitleFormat::Smi), "SMI"},
      {label(EditionKind::DirectorsCut), "Director's Cut"},
      {label(EditionKind::TwoInOne), "2in1"},
      {label(EditionKind::Restored), "Restored"},
      {label(EditionKind::None), ""},
      {label(static_cast<EditionKind>(62)), ""},
      {fieldName(Field::Title), "title"},
      {fieldName(Field::ThreeD), "three_d"},
      {fieldName(Field::FranchisePrefix), "franchise_prefix"},
      {fieldName(static_cast<Field>(47)), ""},
      {label(ContentKind::AnimatedSeries), "animated_series"},
      {label(ContentKind::None), ""},
      {label(AdultKind::NotAdult), "false"},
      {label(NumberingKind::NoNumbering), "none"},
      {label(PackScope::MultiSeason), "multi_season"},
      {label(SpecialKind::Ova), "ova"},
      {label(static_cast<SpecialKind>(5)), ""},
      {label(SpanType::MainTitle), "MAIN"},
      // Member names where the field's own word differs, and where it agrees.
      {memberName(Field::Quality), "resolution"},
      {fieldName(Field::Quality), "quality"},
      {memberName(Field::ReleaseSource), "source"},
      {memberName(Field::Codec), "video_codec"},
      {memberName(Field::Audio), "audio_codec"},
      {memberName(Field::Subtitle), "title"},
      {memberName(Field::AudioLanguage), "languages"},
      {memberName(Field::BitDepth), "ten_bit"},
      {memberName(Field::ThreeD), "three_d"},
      {label(Field::PackMarker), "pack"},
      {memberName(static_cast<Field>(47)), ""},
  };
  // These are string views, so the comparison is by content and not by address.
  for (auto const& c : cases) EXPECT_EQ(c.actual, c.expected);
}

// The C interface hands the views' data pointers out as C strings.
TEST(Labels, AreNulTerminated) {
  // The loop starts at 1 because None has an empty label, which the assertion would refuse. It
  // ends at 61, the last value with a text.
  for (int v = 1; v <= 61; ++v) {
    std::string_view const text = label(static_cast<EditionKind>(v));
    // This stops at the first empty text, and the number in the message tells which value it was.
    ASSERT_FALSE(text.empty()) << v;
    // strlen counts to the first NUL, so the two lengths agree only if the terminator stands right
    // behind the view and no NUL lies inside it.
    EXPECT_EQ(std::strlen(text.data()), text.size()) << v;
  }
  // Unlike the edition labels, the field names start at 0, as that value has a name too.
  for (int v = 0; v <= 46; ++v) {
    std::string_view const text = fieldName(static_cast<Field>(v));
    ASSERT_FALSE(text.empty()) << v;
    EXPECT_EQ(std::strlen(text.data()), text.size()) << v;
  }
  // 37 lies outside the table and is included on purpose: the "unknown" text must be terminated as
  // well.
  for (int v = 0; v <= 37; ++v) {
    std::string_view const text = spanTypeName(static_cast<SpanType>(v));
    EXPECT_EQ(std::strlen(text.data()), text.size()) << v;
  }
}

// A verdict's label is the class label the network's schema reads as that
// verdict, for every value.
TEST(Labels, VerdictLabelsAreTheSchemaLabels) {
  // The first argument only passes the enum type on to the lambda, and its value is not used. Each
  // number goes to its label and back through the schema's lookup, so a label changed on one side
  // alone fails here.
  auto check = [](auto none, int count, std::uint8_t (*lookup)(std::string_view)) {
    using E = decltype(none);
    for (int v = 1; v <= count; ++v) {
      std::string_view const text = label(static_cast<E>(v));
      ASSERT_FALSE(text.empty()) << v;
      EXPECT_EQ(std::strlen(text.data()), text.size()) << v;
      EXPECT_EQ(lookup(text), v) << text;
    }
    // The value after the last must have no label, which keeps the counts below exact: a verdict
    // added with its label fails until its count is raised.
    EXPECT_EQ(label(static_cast<E>(count + 1)), "");
  };
  check(ContentKind::None, 12, &model::schema::contentKind);
  check(AdultKind::None, 2, &model::schema::adultKind);
  check(NumberingKind::None, 5, &model::schema::numberingKind);
  check(PackScope::None, 6, &model::schema::packScope);
  check(SpecialKind::None, 4, &model::schema::specialKind);
  // The member names are a second table over the same 47 fields, so they need the same check as
  // the field names.
  for (int v = 0; v <= 46; ++v) {
    std::string_view const text = memberName(static_cast<Field>(v));
    ASSERT_FALSE(text.empty()) << v;
    EXPECT_EQ(std::strlen(text.data()), text.size()) << v;
  }
}

TEST(ReleaseInfo, DefaultHasRevisionOneAndNothingSet) {
  ReleaseInfo const info;
  EXPECT_EQ(info.revision, 1);
  EXPECT_EQ(info.realCount, 0);
  EXPECT_TRUE(info.input.empty());
  EXPECT_TRUE(info.hdr.empty());
  // One expression covers four members, so a failure here means that at least one of them is set.
  EXPECT_FALSE(info.year || info.season || info.episode || info.episodeCount);
  EXPECT_TRUE(info.airDate.empty());
  EXPECT_EQ(info.edition, EditionKind::None);
  EXPECT_FALSE(info.hasTitle || info.fallback || info.anime || info.remux);
  EXPECT_TRUE(info.origins.empty());
  // A default parse result has to contain the same default record, with revision 1 and not 0.
  ParseResult const result;
  EXPECT_FALSE(result.analysis.valid);
  EXPECT_EQ(result.info.revision, 1);
}

TEST(OriginOf, ReturnsEarliestEntryEvenWhenItsValueIsEmpty) {
  ReleaseInfo info;
  info.origins.push_back({Field::Title, "Show", "Show", 0, 4, 0.9f, false});
  // This earlier Year entry has an empty value and the lower confidence, 0.3 against 0.8, and must
  // still be the one returned: order decides, not quality. The end offsets are exclusive, so the
  // two characters of "19" take 5 to 7.
  info.origins.push_back({Field::Year, "", "19", 5, 7, 0.3f, true});
  info.origins.push_back({Field::Year, "2019", "2019", 8, 12, 0.8f, false});
  FieldOrigin const* year = originOf(info, Field::Year);
  ASSERT_NE(year, nullptr);
  // The result points into the list itself and is compared by address. All entries are added
  // before the lookup, since a growing vector may move them.
  EXPECT_EQ(year, &info.origins[1]);
  EXPECT_EQ(originOf(info, Field::Season), nullptr);
  // The temporary record dies at the end of this statement, which does no harm because the
  // expected answer is null.
  EXPECT_EQ(originOf(ReleaseInfo{}, Field::Title), nullptr);
}

}  // namespace
}  // namespace velnor
