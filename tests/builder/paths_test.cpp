// Where a name given as a path is cut into folders and a file name, and what
// the folders may say.
#include "model/release/paths.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velnor::paths {
namespace {

// Checks how splitPath cuts a name into folders and a file, and then the helpers that judge a
// single folder or file name. The difficulty is that a slash may also be part of one release name,
// so the table sets real paths beside names that must stay whole. Offsets are tested by cutting
// the same stretch out of the input and comparing it with the returned text. The helpers are
// called directly, each with names it must accept and names it must refuse.
struct Case {
  std::string name;
  // Equals the whole name when nothing is cut, even for a bare "/".
  std::string file;                  // the release name parsed
  // Listed from the outermost folder inwards.
  std::vector<std::string> folders;  // empty: no path
};

// Makes long inputs for the table: "a b/" 3000 times is 12,000 bytes with 3000 slashes, none of
// which may cut.
std::string repeated(std::string const& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// A leading separator makes no empty folder, so "/media/tv" starts with "media" at offset 1.
// Slashes with spaces around them, inside brackets or between tag words stay in the name. One name
// can hold both kinds: in "Films/" followed by 500 joined pieces only the first slash cuts, and
// the file starts at offset 6.
TEST(SplitPath, SeparatorsThatLookLikeOnes) {
  Case const cases[] = {
      {"Films/Quiet Harbour (2004)/Quiet.Harbour.1080p.BluRay.x264-GRP.mkv",
       "Quiet.Harbour.1080p.BluRay.x264-GRP.mkv",
       {"Films", "Quiet Harbour (2004)"}},
      {"C:\\Downloads\\Quiet.Harbour.2004-GRP\\grp-qh.mkv",
       "grp-qh.mkv",
       {"C:", "Downloads", "Quiet.Harbour.2004-GRP"}},
      {"/media/tv/Show/Season 2/05.mkv", "05.mkv", {"media", "tv", "Show", "Season 2"}},
      {"TV/Show.S01E01.720p", "Show.S01E01.720p", {"TV"}},  // a generic first folder
      {"Show (2019)/Show.S01E01.mkv", "Show.S01E01.mkv", {"Show (2019)"}},
      // A short scene group before the "/" ends its folder; no tag join.
      {"Salt.Roads.2019.720p.HDTV-FLOW/Salt.Roads.2019.720p.HDTV.mkv",
       "Salt.Roads.2019.720p.HDTV.mkv",
       {"Salt.Roads.2019.720p.HDTV-FLOW"}},
      {"Show/Season 1/", "Season 1", {"Show"}},  // a trailing separator: a folder path
      {"Movies/The Prestige 2006/The Prestige 2006.mkv",
       "The Prestige 2006.mkv",
       {"Movies", "The Prestige 2006"}},
      // Slashes inside one name.
      {"Title / Alt Title (2020)", "Title / Alt Title (2020)", {}},
      {"\u0420\u044B\u0431\u0430/Fish (2018) 1080p",
       "\u0420\u044B\u0431\u0430/Fish (2018) 1080p",
       {}},
      {"Movie (TS / 2019) 720p", "Movie (TS / 2019) 720p", {}},
      {"Movie.2020.ENG/JPN.1080p.BluRay-GRP.mkv", "Movie.2020.ENG/JPN.1080p.BluRay-GRP.mkv", {}},
      {"Show.S01E01.AC3/DTS.720p-GRP", "Show.S01E01.AC3/DTS.720p-GRP", {}},
      {"Show.Part.1/2.720p-GRP.mkv", "Show.Part.1/2.720p-GRP.mkv", {}},
      {"Title [1080p/720p].mkv", "Title [1080p/720p].mkv", {}},
      {"[TVRip] ANEMONE/\u4EA4\u97FF\u8A69\u7BC7 - 03",
       "[TVRip] ANEMONE/\u4EA4\u97FF\u8A69\u7BC7 - 03",
       {}},
      {"Show.Name.S01E02.720p", "Show.Name.S01E02.720p", {}},
      // Every "/" joins tag words, however many there are: one name.
      {"Show.Name.2019.1080P/Show.Name.2019.576i/Show.mkv",
       "Show.Name.2019.1080P/Show.Name.2019.576i/Show.mkv",
       {}},
      {repeated("a b/", 3000), repeated("a b/", 3000), {}},
      {"Films/" + repeated("Show.Name.2019.1080p/", 500) + "x.mkv",
       repeated("Show.Name.2019.1080p/", 500) + "x.mkv",
       {"Films"}},
      {"/", "/", {}},
  };
  for (auto const& c : cases) {
    PathParts const p = splitPath(c.name);
    EXPECT_EQ(p.file, c.file) << c.name;
    std::vector<std::string> folders;
    for (Folder const& f : p.folders) {
      folders.emplace_back(f.text);
      // The folder's offset counts from the start of the whole name, not from the folder before
      // it.
      EXPECT_EQ(c.name.substr(f.offset, f.text.size()), f.text) << c.name;
    }
    EXPECT_EQ(folders, c.folders) << c.name;
    if (c.folders.empty()) {
      EXPECT_EQ(p.fileOffset, 0u) << c.name;
    } else {
      // With a trailing separator the file is not the tail of the name: "Show/Season 1/" gives
      // offset 5 and the 8 bytes "Season 1", without the last slash.
      EXPECT_EQ(c.name.substr(p.fileOffset, p.file.size()), p.file) << c.name;
    }
  }
}

// The generic test has to match the whole folder name: "Movies" passes but "Moviess" does not, and
// a digit behind the word is accepted for "media2" but not for "Films2".
TEST(Folders, GenericSeasonsObfuscatedAndScene) {
  for (char const* generic : {"Movies", "TV", "tv shows", "Series", "Downloads", "media",
                              "C:", "Season 2", "S02", "Saison 2", "Disc 1", "\u7B2C2\u5B63",
                              // Every case, the longest word, the long s that folds onto "s".
                              "mOvIe", "DOCUMENTARIES", "Featurettes", "\u017Fhows", "media2"}) {
    EXPECT_TRUE(isGenericFolder(generic)) << generic;
  }
  for (char const* named : {"Quiet Harbour (2004)", "Night Watch", "Show.S01.1080p-GRP",
                            "Moviess", "Films2", "documentariesx"}) {
    EXPECT_FALSE(isGenericFolder(named)) << named;
  }
  EXPECT_EQ(seasonOfFolder("Season 2"), 2);
  EXPECT_EQ(seasonOfFolder("S03"), 3);
  EXPECT_EQ(seasonOfFolder("Staffel 4"), 4);
  // The number may be a Chinese numeral, here five, as well as digits.
  EXPECT_EQ(seasonOfFolder("\u7B2C\u4E94\u5B63"), 5);
  // "Disc 1" is generic and has a number, yet it names no season, so the result is empty rather
  // than 1.
  EXPECT_EQ(seasonOfFolder("Disc 1"), std::nullopt);

  // Numbers, episode markers and hex-like strings are no title, nor is a bare extension with
  // nothing before it.
  for (char const* lacking : {"abc123def.mkv", "05.mkv", "E05.mkv", "S01E05.mkv", "ep 12.mp4",
                              "3f9a2c1e7b4d.mkv", ".mkv"}) {
    EXPECT_TRUE(fileNameLacksTitle(lacking)) << lacking;
  }
  // One short word is enough for a title, and so is a word with a year stuck to it.
  for (char const* titled :
       {"Quiet.Harbour.1080p.mkv", "Inception2010.mkv", "Night Watch - 05.mkv", "Dune.mkv"}) {
    EXPECT_FALSE(fileNameLacksTitle(titled)) << titled;
  }
  EXPECT_TRUE(isSceneFolder("Quiet.Harbour.2004.1080p.BluRay.x264-GRP"));
  EXPECT_FALSE(isSceneFolder("Quiet Harbour (2004)"));
  // The group stands in front of a shortened title here, while in the full release name below it
  // stands at the end.
  EXPECT_TRUE(isAbbreviatedSceneFile("grp-qh1080p.mkv"));
  EXPECT_FALSE(isAbbreviatedSceneFile("Quiet.Harbour.1080p-GRP.mkv"));
}

// Every spelling comes back as a three-letter code: "English" and "eng" both give "eng", and
// "pt-BR" gives "por" without its region. Track numbers, brackets and words such as "forced" or
// "SDH" do not get in the way.
TEST(Folders, SubtitleFilesNamedForTheirTrack) {
  using Codes = std::vector<std::string>;
  EXPECT_EQ(subtitleTrackLanguages("2_English.srt"), Codes{"eng"});
  EXPECT_EQ(subtitleTrackLanguages("eng.forced.srt"), Codes{"eng"});
  EXPECT_EQ(subtitleTrackLanguages("English (SDH).ass"), Codes{"eng"});
  EXPECT_EQ(subtitleTrackLanguages("track5_[swe].srt"), Codes{"swe"});
  EXPECT_EQ(subtitleTrackLanguages("pt-BR.sdh.srt"), Codes{"por"});
  // Release names, other words, other files and names without a language are no track.
  for (char const* other : {"Night.Watch.S02E07.eng.srt", "Harbour.srt", "2_English.mkv",
                            "05.srt", "Commentary English.srt", ".srt"}) {
    // "2_English.mkv" differs from an accepted name only in its extension, so the file type
    // decides as well as the words.
    EXPECT_TRUE(subtitleTrackLanguages(other).empty()) << other;
  }
}

TEST(Folders, FileNamedByEpisodeNumberAndEpisodeTitle) {
  struct Numbered {
    std::string file;
    // Zero stands in the table for a refusal and is compared with present, so no accepted row may
    // use episode 0.
    int episode;  // 0: not such a file
    std::string episodeTitle;
  };
  // Four digits alone are no reason to refuse: 1071 is taken as an episode, whereas 1917 reads as
  // a year.
  Numbered const cases[] = {
      {"02 - The Graft.mkv", 2, "The Graft"},
      {"E05 - Homecoming.mp4", 5, "Homecoming"},
      {"112_-_Gears in the Rain.mkv", 112, "Gears in the Rain"},
      {"1071 - The Last Port.mkv", 1071, "The Last Port"},
      // A year, a title before the number, a second number: not such a file.
      {"1917 - The Remake.mkv", 0, ""},
      {"Night Watch - 05.mkv", 0, ""},
      {"02 - 03.mkv", 0, ""},
      {"02.mkv", 0, ""},
  };
  for (Numbered const& c : cases) {
    NumberedFile const n = numberedEpisodeFile(c.file);
    EXPECT_EQ(n.present, c.episode != 0) << c.file;
    // The other fields are checked only for an accepted file.
    if (!n.present) continue;
    EXPECT_EQ(n.episode, c.episode) << c.file;
    EXPECT_EQ(n.episodeTitle, c.episodeTitle) << c.file;
    // In "02 - The Graft.mkv" the title starts at 5 and is 9 bytes long, which leaves out the
    // extension.
    EXPECT_EQ(c.file.substr(n.episodeTitleOffset, n.episodeTitle.size()), c.episodeTitle);
    EXPECT_EQ(c.file.substr(n.numberOffset, n.number.size()), n.number);
  }
}

}  // namespace
}  // namespace velnor::paths
