/*
 * Holds the read-only word table that a binary search can probe to turn down a candidate release
 * group; it is pure data fixed at compile time, so static objects elsewhere can read it during
 * their own start-up.
 */
#include "convert/generated/groups.hpp"

namespace velnor::convert::generated {

// The extern declaration in the header gives this constant external linkage; without that include
// it would be local to this file. Byte order is not numeric order: "10bit" and "12bit" come before
// "8bit". Raise kRejectedGroupCount with each added word, since a count too high leaves empty
// entries after "xvid" that break the sorting.
constexpr std::array<std::string_view, kRejectedGroupCount> rejectedGroups{
    "10bit",   "12bit",   "8bit",     "aac",    "ac3",      "aka",        "atmos",    "audio",
    "av1",     "avc",     "avi",      "avo",    "batch",    "bdrip",      "bluray",   "brrip",
    "cd",      "ces",     "complete", "custom", "cut",      "czech",      "danish",   "directors",
    "disc",    "divx",    "dl",       "dovi",   "dts",      "dual",       "dub",      "dubbed",
    "dv",      "dvd",     "dvd5",     "dvd9",   "dvdrip",   "eac3",       "edition",  "eng",
    "english", "episode", "esub",     "esubs",  "extended", "final",      "flac",     "fra",
    "fre",     "french",  "ger",      "german", "h264",     "h265",       "hd",       "hdr",
    "hdr10",   "hdrip",   "hdtv",     "hevc",   "hindi",    "hlg",        "internal", "iso",
    "ita",     "italian", "japanese", "jpn",    "kor",      "limited",    "m2ts",     "mkv",
    "mov",     "mp3",     "mp4",      "multi",  "mvo",      "nfo",        "ntsc",     "opus",
    "org",     "pack",    "pal",      "part",   "proper",   "remastered", "remux",    "repack",
    "retail",  "rus",     "russian",  "s01",    "s02",      "s03",        "s04",      "s05",
    "s06",     "s07",     "s08",      "s09",    "s10",      "s11",        "s12",      "sd",
    "sdr",     "season",  "series",   "spa",    "spanish",  "srt",        "sub",      "subbed",
    "subs",    "the",     "truehd",   "ts",     "uhd",      "ukr",        "uncut",    "unrated",
    "version", "vff",     "vfi",      "vo",     "vol",      "web",        "webrip",   "wmv",
    "x264",    "x265",    "xvid",
};

}  // namespace velnor::convert::generated
