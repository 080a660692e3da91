#include "convert/source.hpp"

#include <algorithm>
#include <array>
#include <initializer_list>

#include "convert/common.hpp"
#include "convert/generated/containers.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::convert {
namespace {

// Tokens must be spelled as cleanedSourceToken leaves them, because compoundRow compares whole
// strings: "Ultra-HD" becomes "ULTRAHD" and matches.
constexpr std::array<CompoundSourceToken, 5> kCompound{{
    {"UHDRDV", {ResolutionTier::P2160, true, true}},
    {"UHDR", {ResolutionTier::P2160, true, false}},
    {"UHD", {ResolutionTier::P2160, false, false}},
    {"ULTRAHD", {ResolutionTier::P2160, false, false}},
    {"4K", {ResolutionTier::P2160, false, false}},
}};

// Read by binary search, so a new entry must go in at its byte-order place: digits before letters,
// a prefix before its longer forms ("BD5", "BD50", "BDBOX"). The array size must equal the number
// of entries, since spare slots would be empty views at the end and break the order.
constexpr std::array<std::string_view, 23> kDiscs{
    "AVCHD", "BD100", "BD25",      "BD5",    "BD50",  "BD66", "BD9",  "BDBOX",
    "BDISO", "BDMUX", "BLURAYRIP", "BR",     "BRMUX", "DEBD", "DS4K", "FRBD",
    "ITBD",  "JPBD",  "UHD",       "UHD2BD", "UHDBD", "UKBD", "USBD"};

CompoundSourceToken const* compoundRow(std::string_view token) {
  for (CompoundSourceToken const& row : kCompound) {
    if (row.token == token) return &row;
  }
  return nullptr;
}

bool isOneOf(std::string_view t, std::initializer_list<std::string_view> words) {
  return std::find(words.begin(), words.end(), t) != words.end();
}

bool hasAny(std::string_view t, std::initializer_list<std::string_view> parts) {
  return std::any_of(parts.begin(), parts.end(),
                     [&](std::string_view part) { return contains(t, part); });
}

// "BD-1080p" arrives here as "BD", because cleaning removes the glued "1080P"; "BD-1080" has no P,
// keeps its digits and needs the last list.
bool isBluRay(std::string_view t) {
  return hasAny(t, {"REMUX", "BDMV"}) || t == "DISC" || isDiscSpelling(t) ||
         hasAny(t, {"\xE8\x93\x9D\xE5\x85\x89",  // 蓝光
                    "\xE8\x97\x8D\xE5\x85\x89",  // 藍光
                    "BRDRIP",
                    "\xE3\x83\x96\xE3\x83\xAB\xE3\x83\xBC\xE3\x83\xAC\xE3\x82\xA4",  // ブルーレイ
                    "BLURAY", "BDRIP", "BRRIP"}) ||
         isOneOf(t, {"BD", "BURAY"}) || hasAny(t, {"BLUURY", "BLUERAY"}) ||
         // An encode from a disc named by its lines ("BD-720", "BD1080").
         isOneOf(t, {"BD480", "BD576", "BD720", "BD1080", "BD2160"});
}

}  // namespace

namespace {

std::string cleanedSourceTokenOf(std::string_view text);

}  // namespace

std::string cleanedSourceToken(std::string_view text) {
  // The builder reads one source span several ways in a row: the last
  // cleaning is kept per thread.
  thread_local std::string lastText;
  thread_local std::string lastCleaned;
  thread_local bool held = false;
  if (held && lastText == text) return lastCleaned;
  held = false;
  std::string cleaned = cleanedSourceTokenOf(text);
  lastText.assign(text);
  lastCleaned = cleaned;
  held = true;
  return cleaned;
}

namespace {

std::string cleanedSourceTokenOf(std::string_view text) {
  static text::Regex const gluedResolution("\\d{3,4}PI?$", true);
  // Upper-cased without brackets and separators, in one pass.
  std::string upper;
  upper.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '[':
      case ']':
      case '(':
      case ')':
      case '{':
      case '}':
      case ' ':
      case '.':
      case '_':
      case '-':
        continue;
      default:
        upper.push_back((c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c);
    }
  }
  // A glued resolution ends in P or PI, perhaps before a final newline; an
  // ASCII last letter other than those has none to erase. A non-ASCII one is
  // left to the pattern (caseless Unicode matching folds a few onto ASCII).
  std::string_view end = upper;
  if (end.ends_with('\n')) end.remove_suffix(1);
  if (end.empty()) return upper;
  auto const last = static_cast<unsigned char>(end.back());
  if (last < 0x80 && last != 'P' && last != 'I') return upper;
  // An ASCII "P" or "PI" ending needs an ASCII digit before it (a non-ASCII
  // byte may be another script's digit).
  if (last < 0x80) {
    if (last == 'I') end.remove_suffix(1);
    if (end.empty() || end.back() != 'P') return upper;
    end.remove_suffix(1);
    if (end.empty()) return upper;
    auto const before = static_cast<unsigned char>(end.back());
    if (before < 0x80 && (before < '0' || before > '9')) return upper;
  }
  return eraseMatches(upper, gluedResolution);
}

}  // namespace

bool isDiscSpelling(std::string_view token) {
  return std::binary_search(kDiscs.begin(), kDiscs.end(), token);
}

std::span<std::string_view const> discSpellings() {
  return kDiscs;
}

std::span<CompoundSourceToken const> compoundSourceTokens() {
  return kCompound;
}

bool sourceTokenIsRemux(std::string_view text) {
  return contains(cleanedSourceToken(text), "REMUX");
}

bool sourceTokenIsLightEncode(std::string_view text) {
  return isOneOf(cleanedSourceToken(text), {"MICROHD", "HDLIGHT", "MHD"});
}

bool sourceTokenIsBareUhd(std::string_view text) {
  return compoundRow(cleanedSourceToken(text)) != nullptr;
}

SourceTokenExtras sourceTokenExtras(std::string_view text) {
  // The row lies in the static table, so it outlives the temporary cleaned string.
  CompoundSourceToken const* row = compoundRow(cleanedSourceToken(text));
  return row != nullptr ? row->extras : SourceTokenExtras{};
}

// The rules overlap ("WEBRIP" also ends in "RIP", "DVDSCR" holds "SCR"), so
// their order decides: first match wins.
SourceKind sourceValue(std::string_view text) {
  std::string const cleaned = cleanedSourceToken(text);
  std::string_view const t = cleaned;
  auto const startsWith = [&](std::initializer_list<std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return t.starts_with(p); });
  };

  if (isOneOf(t, {"UHDRDV", "UHDR", "ULTRAHD"})) return SourceKind::BluRay;
  if (isOneOf(t, {"35MM", "16MM"}) || contains(t, "FILMSCAN") || t == "LPP") {
    return SourceKind::Film;
  }
  if (isOneOf(t, {"TS", "TC", "TSHQ"}) || hasAny(t, {"TELESYNC", "TELECINE", "HDTS", "HDTC"}) ||
      contains(t, "CAMRIP") || contains(t, "HDCAM") || isOneOf(t, {"CAM", "CAMHD", "HQCAM"})) {
    return SourceKind::Cam;
  }
  if (isOneOf(t, {"DCP", "DCPRIP"})) return SourceKind::Dcp;
  if (isOneOf(t, {"SCREENER", "SCR", "WORKPRINT", "WEBSCR"})) return SourceKind::Screener;
  // A capture is a rip; a download stays a download when re-encoded
  // ("WEB-DLRip", the trackers' name for an encode of a WEB-DL).
  if (contains(t, "WEB")) {
    if (contains(t, "DL")) return SourceKind::WebDl;
    if (hasAny(t, {"RIP", "CAP"})) return SourceKind::WebRip;
    return SourceKind::Web;
  }
  if (t == "DLMUX") return SourceKind::WebDl;
  // HD DVD is a high-definition disc of its own, not a DVD; tape is not TV.
  if (contains(t, "HDDVD")) return SourceKind::HdDvd;
  if (contains(t, "VHS")) return SourceKind::Vhs;
  if (hasAny(t, {"HDTV", "TVRIP", "PDTV"}) || hasAny(t, {"SATRIP", "DVBRIP", "DSRIP", "DSRRIP"}) ||
      isOneOf(t, {"DTV", "SITERIP", "SDTV", "DVB", "DSR", "TV", "IPTV", "FEED", "LDTV"})) {
    return SourceKind::Hdtv;
  }
  if (isOneOf(t, {"R5", "LD", "LASERDISC"}) || isOneOf(t, {"LDRIP", "SVCD", "VCD"}) ||
      hasAny(t, {"DVD", "DVRIP"})) {
    return SourceKind::Dvd;
  }
  if (contains(t, "HDRIP")) return SourceKind::HdRip;
  if (isOneOf(t, {"DLRIP", "FBRIP", "STREAMRIP"})) return SourceKind::WebRip;
  if (isOneOf(t, {"VOD", "VODHD"})) return SourceKind::WebDl;
  // Streaming-service code glued to DL or RIP ("AMZNDL", "NFRIP"); "CR" only
  // counts before DL.
  if (t.ends_with("DL") && startsWith({"CR", "NF", "NETFLIX", "AMZN", "DSNP", "ITUNES", "HMAX"})) {
    return SourceKind::WebDl;
  }
  if (t.ends_with("RIP") && startsWith({"NF", "NETFLIX", "AMZN", "DSNP", "ITUNES", "HMAX"})) {
    return SourceKind::WebRip;
  }
  if (isBluRay(t)) return SourceKind::BluRay;
  return SourceKind::None;
}

namespace {

// No extension in the table is longer.
constexpr std::size_t kLongestExtension = 9;

// The medium of an extension already lower-cased.
MediumKind mediumOfLowerExtension(std::string_view key) {
  static constexpr std::array<std::string_view, 11> kMediumNames{
      "",         "video", "music", "audiobook", "book",   "comic",
      "software", "game",  "image", "subtitle",  "archive"};
  auto const& table = generated::containers;
  auto const it = std::lower_bound(table.begin(), table.end(), key,
                                   [](auto const& row, std::string_view k) { return row.first < k; });
  if (it == table.end() || it->first != key) return MediumKind::None;
  for (std::size_t i = 1; i < kMediumNames.size(); ++i) {
    if (kMediumNames[i] == it->second) return static_cast<MediumKind>(i);
  }
  return MediumKind::None;
}

}  // namespace

MediumKind mediumOfContainer(std::string_view extension) {
  // A longer text is no extension of the table: nothing to lower-case.
  if (extension.size() > kLongestExtension) return MediumKind::None;
  std::array<char, kLongestExtension> key{};
  for (std::size_t i = 0; i < extension.size(); ++i) {
    char const c = extension[i];
    key[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
  }
  return mediumOfLowerExtension(std::string_view(key.data(), extension.size()));
}

std::string containerValue(std::string_view text) {
  // What follows the last dot, lower-cased on the stack: the value is at
  // most kLongestExtension ASCII letters and digits, so the text is never
  // copied whole.
  std::string_view e = text::trimmed(text);
  if (std::size_t const dot = e.rfind('.'); dot != std::string_view::npos) e.remove_prefix(dot + 1);
  if (e.empty() || e.size() > kLongestExtension) return {};
  std::array<char, kLongestExtension> key{};
  for (std::size_t i = 0; i < e.size(); ++i) {
    char c = e[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 0x20);
    if ((c < 'a' || c > 'z') && (c < '0' || c > '9')) return {};
    key[i] = c;
  }
  std::string_view const lower(key.data(), e.size());
  if (mediumOfLowerExtension(lower) == MediumKind::None) return {};
  return std::string(lower);
}

}  // namespace velnor::convert
