#include "convert/source.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "convert/generated/containers.hpp"

namespace velnor::convert {
namespace {

// Spellings seen on real names; HD DVD and VHS are sources of their own, a
// capture or a rip of a download is a rip.
TEST(SourceValue, LessCommonSpellings) {
  using enum SourceKind;
  struct Case {
    std::string_view text;
    SourceKind expected;
  };
  Case const cases[] = {
      {"HDDVD", HdDvd},     {"HD-DVD", HdDvd},  {"HDDVDRip", HdDvd}, {"VHS", Vhs},
      {"VHSRip", Vhs},      {"WEBCap", WebRip}, {"WEB-Cap", WebRip}, {"WEBDLRip", WebDl},
      {"WEB-DLRip", WebDl}, {"BD-720", BluRay}, {"BD1080", BluRay},  {"Dvd-Rip", Dvd},
      {"DLMux", WebDl},     {"BDMux", BluRay},  {"HDTVRip", Hdtv},   {"TVRip", Hdtv},
      {"SATRip", Hdtv},     {"PDTV", Hdtv},     {"Telesync", Cam},   {"DVDSCR", Dvd},
      {"CAMHD", Cam},       {"CAM-HD", Cam},    {"HQCAM", Cam},      {"PreDVD", Dvd},
      {"BD25", BluRay},     {"BD50", BluRay},   {"R5", Dvd},         {"DVDRip", Dvd},
      {"WEB-DL", WebDl},
  };
  for (auto const& c : cases) {
    EXPECT_EQ(sourceValue(c.text), c.expected) << c.text;
  }
  EXPECT_EQ(label(HdDvd), "HD-DVD");
  EXPECT_EQ(label(Vhs), "VHS");
  EXPECT_EQ(label(static_cast<SourceKind>(14)), "");
}

TEST(SourceValue, FirstRuleThatAppliesWins) {
  using enum SourceKind;
  struct Case {
    std::string_view text;
    SourceKind expected;
  };
  Case const cases[] = {
      {"WEB-DL", WebDl},
      {"web.dl", WebDl},
      {"WEBRip", WebRip},
      {"WEB", Web},
      {"AMZN WEB-DL", WebDl},
      {"NF.WEBRip", WebRip},
      {"[WEB-DL]", WebDl},
      // Service codes glued to DL or RIP; "CR" only before DL.
      {"AMZNRip", WebRip},
      {"NFDL", WebDl},
      {"CRDL", WebDl},
      {"CRRip", None},
      {"DLMUX", WebDl},
      {"VODHD", WebDl},
      {"StreamRip", WebRip},
      {"BluRay", BluRay},
      {"Blu-ray", BluRay},
      {"BDRemux", BluRay},
      {"BD50", BluRay},
      {"BDRip", BluRay},
      {"BD", BluRay},
      {"\xE8\x93\x9D\xE5\x85\x89", BluRay},
      // A plain UHD is a disc spelling; 4K alone names no source; the compound
      // UHD tokens are Blu-ray by the first rule.
      {"UHD", BluRay},
      {"4K", None},
      {"UHDR", BluRay},
      {"Ultra-HD", BluRay},
      {"HDTV", Hdtv},
      {"PDTV", Hdtv},
      {"HDTVRip", Hdtv},
      {"SATRip", Hdtv},
      {"TV", Hdtv},
      {"DVDRip", Dvd},
      {"R5", Dvd},
      {"SVCD", Dvd},
      // Only the exact "SCR" is a screener; inside DVDSCR the DVD rule wins,
      // and WEBSCR is caught before the WEB rule.
      {"DVDScr", Dvd},
      {"Screener", Screener},
      {"WEBSCR", Screener},
      {"HDRip", HdRip},
      {"HDCAM", Cam},
      {"TS", Cam},
      {"TELESYNC", Cam},
      {"HDTS", Cam},
      {"CAMRip", Cam},
      {"DCP", Dcp},
      {"35mm", Film},
      {"FilmScan", Film},
      // A glued resolution is cut before the rules run.
      {"BluRay.1080p", BluRay},
      {"BLURAY1080P", BluRay},
      {"WEB-DL 2160p", WebDl},
      {"", None},
      {"Foo", None},
      {"1080p", None},
  };
  for (auto const& c : cases) EXPECT_EQ(sourceValue(c.text), c.expected) << '"' << c.text << '"';
}

TEST(SourceToken, CompanionTests) {
  for (std::string_view t : {"BDRemux", "REMUX", "Remux-1080p", "Re-Mux"}) {
    EXPECT_TRUE(sourceTokenIsRemux(t)) << t;
  }
  EXPECT_FALSE(sourceTokenIsRemux("BluRay"));
  for (std::string_view t : {"mHD", "HDLight", "MicroHD", "HDLight1080p"}) {
    EXPECT_TRUE(sourceTokenIsLightEncode(t)) << t;
  }
  EXPECT_FALSE(sourceTokenIsLightEncode("HDLightning"));
  for (std::string_view t : {"UHD", "4K", "Ultra.HD", "UHDR", "uhdr-dv"}) {
    EXPECT_TRUE(sourceTokenIsBareUhd(t)) << t;
  }
  EXPECT_FALSE(sourceTokenIsBareUhd("UHD.BluRay"));

  auto const extras = sourceTokenExtras("UHDR-DV");
  EXPECT_EQ(extras.resolution, ResolutionTier::P2160);
  EXPECT_TRUE(extras.hdr);
  EXPECT_TRUE(extras.dolbyVision);
  // "UHDHDRDV" is no compound token.
  auto const none = sourceTokenExtras("UHD.HDR.DV");
  EXPECT_EQ(none.resolution, ResolutionTier::None);
  EXPECT_FALSE(none.hdr);
  EXPECT_FALSE(none.dolbyVision);
  EXPECT_EQ(sourceTokenExtras("4K").resolution, ResolutionTier::P2160);
  EXPECT_FALSE(sourceTokenExtras("4K").hdr);

  EXPECT_EQ(cleanedSourceToken("[Blu-ray.1080p]"), "BLURAY");
  EXPECT_EQ(cleanedSourceToken("{web_dl} 720p"), "WEBDL");
  // Only a "P" height is cut; an "I" height stays.
  EXPECT_EQ(cleanedSourceToken("HDTV 1080i"), "HDTV1080I");
  // The height is cut before a final newline too, and only where it ends the token.
  EXPECT_EQ(cleanedSourceToken("WEB 1080p\n"), "WEB\n");
  EXPECT_EQ(cleanedSourceToken("1080p.WEB"), "1080PWEB");
  // Three or four digits, then "P" or "PI"; the same text asked twice in a
  // row reads the same.
  for (int twice = 0; twice < 2; ++twice) {
    EXPECT_EQ(cleanedSourceToken("WEB 1080pi"), "WEB");
    EXPECT_EQ(cleanedSourceToken("WEBRip"), "WEBRIP");
    EXPECT_EQ(cleanedSourceToken("Rip 10p"), "RIP10P");
    EXPECT_EQ(cleanedSourceToken("x12345p"), "X1");
    EXPECT_EQ(cleanedSourceToken("x\xD9\xA1\xD9\xA2\xD9\xA3p"), "X");  // other scripts' digits
  }
  EXPECT_TRUE(contains("abc", ""));
}

TEST(Container, ExtensionAndMedium) {
  struct Case {
    std::string_view text;
    std::string_view expected;
  };
  Case const cases[] = {
      {"mkv", "mkv"},
      {".MKV", "mkv"},
      {"Movie.2020.mp4", "mp4"},
      {" epub ", "epub"},
      {"appimage", "appimage"},
      {"7z", "7z"},
      // Known but not a medium, unknown, too long or not plain letters and digits.
      {"nfo", ""},
      {"torrent", ""},
      {"mkv2", ""},
      {"Movie.", ""},
      {"", ""},
      {"m kv", ""},
      {"abcdefghij", ""},
      {"mk\xC3\xA9", ""},
  };
  for (auto const& c : cases) EXPECT_EQ(containerValue(c.text), c.expected) << c.text;

  EXPECT_EQ(mediumOfContainer("MKV"), MediumKind::Video);
  EXPECT_EQ(mediumOfContainer("flac"), MediumKind::Music);
  EXPECT_EQ(mediumOfContainer("m4b"), MediumKind::Audiobook);
  EXPECT_EQ(mediumOfContainer("epub"), MediumKind::Book);
  EXPECT_EQ(mediumOfContainer("cbz"), MediumKind::Comic);
  EXPECT_EQ(mediumOfContainer("iso"), MediumKind::Software);
  EXPECT_EQ(mediumOfContainer("png"), MediumKind::Image);
  EXPECT_EQ(mediumOfContainer("srt"), MediumKind::Subtitle);
  EXPECT_EQ(mediumOfContainer("zst"), MediumKind::Archive);
  EXPECT_EQ(mediumOfContainer("torrent"), MediumKind::None);
  EXPECT_EQ(mediumOfContainer("mk"), MediumKind::None);
  EXPECT_EQ(mediumOfContainer(""), MediumKind::None);
}

template <typename Range, typename Key>
void expectStrictlySorted(Range const& rows, Key key) {
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_LT(key(rows[i - 1]), key(rows[i])) << "row " << i;
  }
}

TEST(SourceTables, SortedForBinarySearchAndComplete) {
  auto const discs = discSpellings();
  EXPECT_EQ(discs.size(), 23u);
  expectStrictlySorted(discs, [](std::string_view s) { return s; });
  for (std::string_view d : discs) EXPECT_TRUE(isDiscSpelling(d)) << d;
  EXPECT_FALSE(isDiscSpelling("BD1"));

  auto const& containers = generated::containers;
  EXPECT_EQ(containers.size(), 113u);
  expectStrictlySorted(containers, [](auto const& row) { return row.first; });
  std::size_t other = 0;
  for (auto const& [extension, medium] : containers) {
    if (medium == "other") {
      ++other;
      EXPECT_EQ(mediumOfContainer(extension), MediumKind::None) << extension;
    } else {
      // Every row is found by the search and names a medium.
      EXPECT_EQ(label(mediumOfContainer(extension)), medium) << extension;
    }
  }
  EXPECT_EQ(other, 3u);

  auto const compound = compoundSourceTokens();
  ASSERT_EQ(compound.size(), 5u);
  EXPECT_EQ(compound[0].token, "UHDRDV");
}

}  // namespace
}  // namespace velnor::convert
