// Known file extensions and their medium. The rows stay sorted by extension in
// byte order, because lookups are binary searches.
#include "convert/generated/containers.hpp"

namespace velnor::convert::generated {

// Each row pairs a bare lower-case extension, without a dot, with one medium, so a key such as
// "MKV" or ".mkv" matches no row. Byte order puts digits before letters and a prefix before its
// longer form: "mk3d" precedes "mka" because '3' is below 'a', and "m2t" precedes "m2ts". A row
// out of place can hide itself or its neighbours from a binary search. The size must change here
// and in the header together: surplus rows fail to compile, but too few leave empty pairs at the
// end, after "zst", where an empty key breaks the ascending order.
std::array<std::pair<std::string_view, std::string_view>, 113> const containers{{
    {"3gp", "video"},     {"7z", "archive"},    {"aa", "audiobook"}, {"aac", "music"},
    {"aax", "audiobook"}, {"ace", "archive"},   {"aif", "music"},    {"aiff", "music"},
    {"alac", "music"},    {"ape", "music"},     {"apk", "software"}, {"appimage", "software"},
    {"arj", "archive"},   {"asf", "video"},     {"ass", "subtitle"}, {"avi", "video"},
    {"avif", "book"},     {"azw", "book"},      {"azw3", "book"},    {"bat", "software"},
    {"bdmv", "video"},    {"bmp", "image"},     {"bz2", "archive"},  {"cb7", "comic"},
    {"cbr", "comic"},     {"cbt", "comic"},     {"cbz", "comic"},    {"chm", "book"},
    {"cue", "music"},     {"deb", "software"},  {"dff", "music"},    {"divx", "video"},
    {"djvu", "book"},     {"dmg", "software"},  {"dsf", "music"},    {"epub", "book"},
    {"exe", "software"},  {"f4v", "video"},     {"fb2", "book"},     {"firm", "software"},
    {"flac", "music"},    {"flv", "video"},     {"gif", "image"},    {"gz", "archive"},
    {"idx", "subtitle"},  {"img", "software"},  {"iso", "software"}, {"jpeg", "image"},
    {"jpg", "image"},     {"lit", "book"},      {"m2t", "video"},    {"m2ts", "video"},
    {"m4a", "music"},     {"m4b", "audiobook"}, {"m4v", "video"},    {"mdf", "software"},
    {"mds", "software"},  {"mk3d", "video"},    {"mka", "music"},    {"mkv", "video"},
    {"mobi", "book"},     {"mov", "video"},     {"mp2", "music"},    {"mp3", "music"},
    {"mp4", "video"},     {"mpc", "music"},     {"mpeg", "video"},   {"mpg", "video"},
    {"msi", "software"},  {"mts", "video"},     {"nfo", "other"},    {"nrg", "software"},
    {"nsp", "software"},  {"ogg", "music"},     {"ogm", "video"},    {"ogv", "video"},
    {"opus", "music"},    {"pdf", "book"},      {"pkg", "software"}, {"png", "image"},
    {"prc", "book"},      {"rar", "archive"},   {"rbi", "software"}, {"rm", "video"},
    {"rmvb", "video"},    {"rpm", "software"},  {"sfv", "other"},    {"sh", "software"},
    {"smi", "subtitle"},  {"srt", "subtitle"},  {"ssa", "subtitle"}, {"sub", "subtitle"},
    {"sup", "subtitle"},  {"svg", "image"},     {"tar", "archive"},  {"tif", "image"},
    {"tiff", "image"},    {"torrent", "other"}, {"ts", "video"},     {"tta", "music"},
    {"vob", "video"},     {"vtt", "subtitle"},  {"wav", "music"},    {"wbfs", "software"},
    {"webm", "video"},    {"webp", "image"},    {"wma", "music"},    {"wmv", "video"},
    {"wv", "music"},      {"xci", "software"},  {"xz", "archive"},   {"zip", "archive"},
    {"zst", "archive"},
}};

}  // namespace velnor::convert::generated
