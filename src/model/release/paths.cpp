#include "model/release/paths.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>

#include "convert/episodes.hpp"
#include "convert/languages.hpp"
#include "convert/source.hpp"
#include "convert/titles.hpp"
#include "convert/word_set.hpp"
#include "text/regex.hpp"

namespace velnor::paths {
namespace {

bool isSeparator(char c) {
  return c == '/' || c == '\\';
}

bool isAsciiAlnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// "/x", "\\server", "~/x", "./x", "../x", "C:\x", "C:/x".
bool isRooted(std::string_view name) {
  if (name.empty()) return false;
  if (isSeparator(name[0])) return true;
  if (name.size() >= 2 && name[0] == '~' && isSeparator(name[1])) return true;
  if (name.size() >= 2 && name[0] == '.' && isSeparator(name[1])) return true;
  if (name.size() >= 3 && name[0] == '.' && name[1] == '.' && isSeparator(name[2])) return true;
  bool const letter = (name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z');
  return name.size() >= 3 && letter && name[1] == ':' && isSeparator(name[2]);
}

// A short tag word such as the "ENG" and "JPN" of "ENG/JPN", "AC3", "1080p",
// the "1" and "2" of "1/2". A year ("2006") is no tag: it ends a folder name.
bool isTagWord(std::string_view word) {
  if (word.empty()) return false;
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  if (digits == word.size()) return word.size() <= 3;
  // A resolution: three or four digits, then "p" or "i" ("1080p", "576i").
  char const last = static_cast<char>(word.back() | 0x20);
  bool const resolution =
      (digits == 3 || digits == 4) && digits + 1 == word.size() && (last == 'p' || last == 'i');
  return word.size() <= 4 || resolution || convert::isNeverAGroup(word) ||
         convert::sourceValue(word) != SourceKind::None;
}

// True when the "/" at `at` joins two tag words inside one component
// ("Movie.2020.ENG/JPN", "AC3/DTS", "DD5.1/DTS", "Part.1/2"): the word before
// it does not begin the component, it follows no dash, and both words are tags.
bool joinsTagWords(std::string_view name, std::size_t at, std::size_t componentStart) {
  std::size_t left = at;
  while (left > componentStart && isAsciiAlnum(name[left - 1])) --left;
  std::size_t right = at + 1;
  while (right < name.size() && isAsciiAlnum(name[right])) ++right;
  if (left == componentStart) return false;
  // A word after a dash is a scene group ending its folder ("...x264-FLOW/Salt.Roads.mkv").
  if (name[left - 1] == '-') return false;
  return isTagWord(name.substr(left, at - left)) && isTagWord(name.substr(at + 1, right - at - 1));
}

bool hasContainerExtension(std::string_view file) {
  std::size_t const dot = file.rfind('.');
  if (dot == std::string_view::npos || dot + 1 >= file.size()) return false;
  return !convert::containerValue(file.substr(dot + 1)).empty();
}

std::string_view withoutExtension(std::string_view file) {
  std::size_t const dot = file.rfind('.');
  if (dot != std::string_view::npos && hasContainerExtension(file)) return file.substr(0, dot);
  return file;
}

}  // namespace

PathParts splitPath(std::string_view name) {
  PathParts parts;
  parts.file = name;
  // A trailing separator ends a folder path: the last folder is the name.
  std::size_t end = name.size();
  while (end > 0 && isSeparator(name[end - 1])) --end;
  if (end == 0) return parts;
  std::string_view const body = name.substr(0, end);
  // Most names hold no separator at all: nothing to split.
  if (body.find('/') == std::string_view::npos && body.find('\\') == std::string_view::npos) {
    return parts;
  }

  bool const rooted = isRooted(body);
  // Reused from one name to the next on each thread; nothing below splits
  // another path.
  thread_local std::vector<std::size_t> cuts;
  cuts.clear();
  int depth = 0;
  bool backslash = false;
  std::size_t componentStart = 0;
  // The current component already holds a "/" that joined two tag words. No
  // generic folder holds a "/", so the component cannot be one any more; the
  // flag keeps the split linear where every "/" joins tag words ("a b/a b/...")
  // instead of matching the whole growing component at each of them.
  bool joined = false;
  // What each byte is to the split: most are nothing, passed over with one test.
  enum : std::uint8_t { kPlain = 0, kOpen, kClose, kSeparator };
  static constexpr auto kRoles = [] {
    std::array<std::uint8_t, 256> roles{};
    for (unsigned char const c : std::string_view("[({")) roles[c] = kOpen;
    for (unsigned char const c : std::string_view("])}")) roles[c] = kClose;
    roles['/'] = kSeparator;
    roles['\\'] = kSeparator;
    return roles;
  }();
  for (std::size_t i = 0; i < body.size(); ++i) {
    char const c = body[i];
    std::uint8_t const role = kRoles[static_cast<unsigned char>(c)];
    if (role == kPlain) continue;
    if (role == kOpen) {
      ++depth;
      continue;
    }
    if (role == kClose) {
      if (depth > 0) --depth;
      continue;
    }
    bool const spaced =
        (i > 0 && body[i - 1] == ' ') || (i + 1 < body.size() && body[i + 1] == ' ');
    if (spaced || depth > 0) continue;
    if (c == '/' && !rooted && i > 0 && joinsTagWords(body, i, componentStart) &&
        (joined || !isGenericFolder(body.substr(componentStart, i - componentStart)))) {
      joined = true;
      continue;
    }
    cuts.push_back(i);
    backslash = backslash || c == '\\';
    componentStart = i + 1;
    joined = false;
  }
  if (cuts.empty()) return parts;

  std::string_view const file = body.substr(cuts.back() + 1);
  std::string_view const first = body.substr(0, cuts.front());
  std::size_t slashes = 0;
  for (std::size_t cut : cuts) slashes += body[cut] == '/';
  bool const path = rooted || backslash || hasContainerExtension(file) || slashes >= 2 ||
                    (!first.empty() && isGenericFolder(first));
  if (!path || file.empty()) return parts;

  std::size_t from = 0;
  parts.folders.reserve(cuts.size());
  for (std::size_t cut : cuts) {
    if (cut > from) parts.folders.push_back(Folder{body.substr(from, cut - from), from});
    from = cut + 1;
  }
  parts.fileOffset = cuts.back() + 1;
  parts.file = file;
  return parts;
}

bool isGenericFolder(std::string_view folder) {
  static text::Regex const generic(
      R"(^(?:[a-z]:|~|\.{1,2}|movies?|films?|tv|tv[ ._-]?shows?|shows?|series|downloads?|)"
      R"(media\d*|videos?|anime|cartoons?|documentar(?:y|ies)|completed?|incoming|torrents?|)"
      R"(seeding|plex|library|home|users?|mnt|volumes?|data|share[sd]?|public|nas|storage|)"
      R"(mkv|mp4|hd|uhd|4k|new|unsorted|to[ ._-]?sort|specials?|extras?|featurettes?|)"
      R"(subs?|subtitles?|samples?|(?:disc|disk|cd|dvd|part|vol(?:ume)?)[ ._-]*\d{1,3})$)",
      text::RegexOptions::Caseless);
  // The plain words of the pattern, each a whole match of it, found without
  // running it (most folders asked about are such words). Only ASCII text is
  // looked up here: it matches them in any ASCII case and in no other way.
  static constexpr std::array<std::string_view, 59> kPlainWords{
      "~",         "movie",        "movies",   "film",      "films",     "tv",
      "show",      "shows",        "series",   "download",  "downloads", "media",
      "video",     "videos",       "anime",    "cartoon",   "cartoons",  "documentary",
      "documentaries", "complete", "completed", "incoming", "torrent",   "torrents",
      "seeding",   "plex",         "library",  "home",      "user",      "users",
      "mnt",       "volume",       "volumes",  "data",      "share",     "shares",
      "shared",    "public",       "nas",      "storage",   "mkv",       "mp4",
      "hd",        "uhd",          "4k",       "new",       "unsorted",  "special",
      "specials",  "extra",        "extras",   "featurette", "featurettes", "sub",
      "subs",      "subtitle",     "subtitles", "sample",   "samples"};
  static convert::WordSet const plain(kPlainWords);
  if (folder.size() <= 13) {
    std::array<char, 13> key{};
    bool ascii = true;
    for (std::size_t i = 0; i < folder.size() && ascii; ++i) {
      char const c = folder[i];
      ascii = static_cast<unsigned char>(c) < 0x80;
      key[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
    }
    if (ascii && plain.contains(std::string_view(key.data(), folder.size()))) return true;
  }
  return generic.match(folder, 0).matched || seasonOfFolder(folder).has_value();
}

std::optional<std::int32_t> seasonOfFolder(std::string_view folder) {
  static text::Regex const season(
      R"(^(?:season|saison|staffel|temporada|stagione|seizoen|series|s)[ ._-]*(\d{1,4})$)",
      text::RegexOptions::Caseless);
  text::Match const m = season.match(folder, 0);
  if (m.matched) {
    std::string_view const digits = m.captured(1);
    std::int32_t value = 0;
    auto const [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc() && ptr == digits.data() + digits.size()) return value;
    return std::nullopt;
  }
  convert::CjkNumberedWord const word = convert::cjkSeasonIn(folder);
  if (word.start == 0 && static_cast<std::size_t>(word.end) == folder.size()) return word.number;
  return std::nullopt;
}

NumberedFile numberedEpisodeFile(std::string_view file) {
  // The number, then " - " and a title that begins with a letter. Four digits
  // that read as a year ("1917 - ...") are no episode.
  static text::Regex const numbered(
      R"(^(?:e|ep)?(\d{1,3}|(?!19|20)\d{4})(?:v\d)?[ ._]+-[ ._]+(\p{L}.*)$)",
      text::RegexOptions::Caseless);
  NumberedFile out;
  std::string_view const base = withoutExtension(file);
  text::Match const m = numbered.match(base, 0);
  if (!m.matched) return out;
  std::string_view const digits = m.captured(1);
  std::int32_t value = 0;
  auto const [ptr, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || ptr != digits.data() + digits.size()) return out;
  out.present = true;
  out.episode = value;
  out.number = digits;
  out.numberOffset = m.capturedStart(1);
  out.episodeTitle = m.captured(2);
  out.episodeTitleOffset = m.capturedStart(2);
  return out;
}

std::vector<std::string> subtitleTrackLanguages(std::string_view file) {
  static text::Regex const subtitleExtension(R"(\.(?:srt|ass|ssa|sub|idx|vtt|sup|smi)$)",
                                             text::RegexOptions::Caseless);
  static text::Regex const word(R"([^ ._\-()\[\]{}+,]+)", text::RegexOptions::None);
  static text::Regex const trackWord(
      R"(^(?:\d{1,3}|track\d{0,3}|forced|sdh|cc|hi|default|full|signs?|songs?|subs?|subtitles?)$)",
      text::RegexOptions::Caseless);
  std::vector<std::string> codes;
  if (!subtitleExtension.match(file, 0).matched) return codes;
  std::string_view const base = withoutExtension(file);
  bool other = false;
  bool afterLanguage = false;
  text::forEachMatch(word, base, [&](text::Match const& m) {
    std::string_view const w = m.captured(0);
    bool const region = afterLanguage && w.size() == 2;  // the "BR" of "pt-BR"
    afterLanguage = false;
    if (trackWord.match(w, 0).matched) return true;
    std::vector<std::string> const found = convert::languageCodesOfToken(w);
    if (found.empty() && region) return true;
    if (found.empty()) {
      other = true;
      return false;
    }
    afterLanguage = true;
    for (std::string const& code : found) {
      if (std::find(codes.begin(), codes.end(), code) == codes.end()) codes.push_back(code);
    }
    return true;
  });
  if (other) codes.clear();
  return codes;
}

std::string_view fileBase(std::string_view file) {
  return withoutExtension(file);
}

bool isEpisodeOnlyFile(std::string_view file) {
  static text::Regex const episodeOnly(
      R"(^[ ._-]*(?:s\d{1,4}[ ._-]*)?(?:(?:e|ep|episode|x)[ ._-]*)?\d{1,4}(?:v\d)?[ ._-]*$)",
      text::RegexOptions::Caseless);
  std::string_view const base = withoutExtension(file);
  return !base.empty() && (episodeOnly.match(base, 0).matched || convert::isSeasonMarker(base));
}

bool isObfuscatedFile(std::string_view file) {
  // No separator, letters and digits alternating at least three times
  // ("abc123def", hashes).
  std::string_view const base = withoutExtension(file);
  std::size_t runs = 0;
  int previous = -1;  // 0 letter, 1 digit
  for (char c : base) {
    int kind = -1;
    if (c >= '0' && c <= '9') kind = 1;
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kind = 0;
    if (kind < 0) return false;
    if (kind != previous) ++runs;
    previous = kind;
  }
  return base.size() >= 8 && runs >= 3;
}

bool fileNameLacksTitle(std::string_view file) {
  return withoutExtension(file).empty() || isEpisodeOnlyFile(file) || isObfuscatedFile(file);
}

bool isAbbreviatedSceneFile(std::string_view file) {
  static text::Regex const abbreviated(R"(^[a-z0-9]+(?:-[a-z0-9]+){1,3}$)",
                                       text::RegexOptions::None);
  return abbreviated.match(withoutExtension(file), 0).matched;
}

bool isSceneFolder(std::string_view folder) {
  static text::Regex const scene(R"(^[^ ]+\.[^ ]+-[A-Za-z0-9]+$)", text::RegexOptions::None);
  return scene.match(folder, 0).matched;
}

}  // namespace velnor::paths
