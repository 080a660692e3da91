// Names given as file paths: where the file name begins, which folders lie
// before it, and what those folders may tell about the release.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::paths {

// One folder of a path: its text and byte offset in the whole name.
struct Folder {
  std::string_view text;
  std::size_t offset = 0;
};

struct PathParts {
  // Byte offset where the file name (the last component) begins; 0 when the
  // name is no path.
  std::size_t fileOffset = 0;
  std::string_view file;
  // The folders before the file name, outermost first; empty when no path.
  std::vector<Folder> folders;
};

// Splits a name at its path separators. A "/" or "\" separates components
// only when it looks like one (see Parser::parse in velnor/parser.hpp for the
// rule); a name without any such separator comes back whole, with no folders.
PathParts splitPath(std::string_view name);

// True for folder names that never name a release: "Movies", "TV", "Series",
// "Downloads", "media", drive letters, "Season 2", "Disc 1" and the like.
bool isGenericFolder(std::string_view folder);

// The season a folder names ("Season 2", "S02", "Saison 2", "Staffel 2",
// "第2季"), if any.
std::optional<std::int32_t> seasonOfFolder(std::string_view folder);

// True when a file name says nothing a title could come from: an obfuscated
// token ("abc123def.mkv", a hash) or only an episode number ("05.mkv",
// "E05.mkv", "S01E05.mkv").
bool fileNameLacksTitle(std::string_view file);
bool isEpisodeOnlyFile(std::string_view file);
bool isObfuscatedFile(std::string_view file);

// A file named by an episode number and the episode's title
// ("02 - The Graft.mkv", "E05 - Homecoming.mkv"): the show's title is the
// folders'. Offsets are bytes of the file name.
struct NumberedFile {
  bool present = false;
  std::int32_t episode = 0;
  std::string_view number;  // "02"
  std::size_t numberOffset = 0;
  std::string_view episodeTitle;  // "The Graft"
  std::size_t episodeTitleOffset = 0;
};
NumberedFile numberedEpisodeFile(std::string_view file);

// The languages of a subtitle file named for its track rather than its release
// ("2_English.srt", "eng.forced.srt", "English (SDH).ass", "track5_[swe].srt"):
// every word of the name before its extension is a language, a track number or
// a track word (forced, SDH, CC, default, full). Empty when the file is no
// subtitle file, names no language or holds any other word.
std::vector<std::string> subtitleTrackLanguages(std::string_view file);

// The file name without a known container extension.
std::string_view fileBase(std::string_view file);

// True for the short lower-case file names scene releases give the files in
// their folder ("grp-qh1080p.mkv"): the folder names the release better.
bool isAbbreviatedSceneFile(std::string_view file);

// True for a scene folder name ("Show.S01.1080p.WEB-DL-GRP"): one token
// without spaces that ends in "-GROUP", whose group may stand for the files in it.
bool isSceneFolder(std::string_view folder);

}  // namespace velnor::paths
