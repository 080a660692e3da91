#include "model/release/tag_spans.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>

#include "convert/languages.hpp"
#include "convert/source.hpp"
#include "model/release/paths.hpp"
#include "model/release/text_helpers.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::model::release {
namespace {

std::string_view textOf(std::string_view name, Span const& span) {
  return name.substr(static_cast<std::size_t>(span.start),
                     static_cast<std::size_t>(span.end - span.start));
}

// The builder's spans carry no class label (see model/release/span.hpp):
// only the type changes.
void retype(Span& span, SpanType type) {
  span.type = type;
}

bool isAsciiAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isTechnical(SpanType type) {
  switch (type) {
    case SpanType::Resolution:
    case SpanType::FrameSize:
    case SpanType::SourceType:
    case SpanType::Platform:
    case SpanType::Codec:
    case SpanType::BitDepth:
    case SpanType::Hdr:
    case SpanType::AudioCodec:
    case SpanType::AudioFeature:
    case SpanType::AudioChannels:
    case SpanType::AudioLanguage:
    case SpanType::SubtitleLanguage:
    case SpanType::DualAudioTag:
    case SpanType::HardsubTag:
    case SpanType::Edition:
    case SpanType::Container:
      return true;
    default:
      return false;
  }
}

bool isExtension(SpanType type) {
  return type == SpanType::FileExtension || type == SpanType::Container;
}

// A size unit ("GB", "MiB") at `at`, ending at a non-letter.
bool sizeUnitAt(std::string_view name, std::size_t at) {
  static text::Regex const unit(R"(^(?:[KMGT]i?B)(?![A-Za-z]))", true);
  if (at >= name.size()) return false;
  // The unit's first letter, in either case; a byte from 0x80 (a letter that
  // folds onto "k") is left to the pattern.
  if (auto const c = static_cast<unsigned char>(name[at]);
      c < 0x80 && std::string_view("KMGTkmgt").find(static_cast<char>(c)) == std::string_view::npos) {
    return false;
  }
  return unit.match(name.substr(at), 0).matched;
}

// Channel layouts and the size units and codec versions that look like them.
void mendChannels(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    Span& a = spans[i];
    Span const& b = spans[i + 1];
    if (a.type != SpanType::AudioChannels || b.type != SpanType::AudioChannels) continue;
    std::string_view const gap =
        name.substr(static_cast<std::size_t>(a.end), static_cast<std::size_t>(b.start - a.end));
    std::string_view const first = textOf(name, a);
    std::string_view const second = textOf(name, b);
    if ((gap.empty() || gap == ".") && first.size() == 1 && isDigit(first[0]) && !second.empty() &&
        isDigit(second[0])) {
      a.end = b.end;
      a.confidence = std::min(a.confidence, b.confidence);
      spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(i + 1));
    }
  }
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span& s = spans[i];
    if (s.type == SpanType::AudioChannels) {
      auto after = static_cast<std::size_t>(s.end);
      if (after < name.size() && (name[after] == '.' || name[after] == ' ' || name[after] == '_')) {
        ++after;
      }
      if (sizeUnitAt(name, static_cast<std::size_t>(s.end)) || sizeUnitAt(name, after)) {
        retype(s, SpanType::SizeTag);
        continue;
      }
      if (i > 0 && spans[i - 1].type == SpanType::Codec && spans[i - 1].end + 1 == s.start &&
          name[static_cast<std::size_t>(s.start) - 1] == '.') {
        std::string_view const codec = textOf(name, spans[i - 1]);
        if (!codec.empty() && isDigit(codec.back())) retype(s, SpanType::Other);
      }
    } else if ((s.type == SpanType::SubtitleLanguage || s.type == SpanType::AudioLanguage) &&
               sizeUnitAt(name, static_cast<std::size_t>(s.start)) && s.end - s.start <= 3) {
      // "1.4.GB", "700 MB": the unit of a size right after its number.
      auto before = static_cast<std::size_t>(s.start);
      if (before > 0 && (name[before - 1] == '.' || name[before - 1] == ' ')) --before;
      // The number: digits and dots after no letter ("FLACx2 GB" states no size).
      std::size_t digits = before;
      while (digits > 0 && (isDigit(name[digits - 1]) || name[digits - 1] == '.')) --digits;
      while (digits < before && name[digits] == '.') ++digits;
      bool const number = digits < before && isDigit(name[before - 1]) &&
                          (digits == 0 || !isAsciiAlnum(name[digits - 1]));
      if (number) retype(s, SpanType::SizeTag);
    }
  }
}

// True when every byte from 0x80 in `text` belongs to one of the two
// characters that fold onto ASCII letters ("\u017F" onto "s", the Kelvin
// sign onto "k"): a text with any other one cannot match a whole-text pattern
// of ASCII letters and separators, whatever its case.
bool foldsOntoAscii(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (static_cast<unsigned char>(text[i]) < 0x80) continue;
    if (text.substr(i, 2) == "\xC5\xBF") {
      ++i;
    } else if (text.substr(i, 3) == "\xE2\x84\xAA") {
      i += 2;
    } else {
      return false;
    }
  }
  return true;
}

// What a flag tag taken for a group states, or None. `leading`: the span
// opens the name, where "X-Subs" is a fansub group's name, not a tag, unless
// X says English.
SpanType flagTagType(std::string_view text, bool leading) {
  static text::Regex const dual(R"(^DUAL[ ._-]?AUDIO$)", true);
  static text::Regex const multiSubs(R"(^MULTI(?:PLE)?[ ._-]?SUB(?:S|BED|TITLES?)?$)", true);
  // Codes that subtitle tags write before or after the word; "Cat-Subs" and
  // the like are fansub groups.
  static text::Regex const codeSubs(
      R"(^(E|EN|ENG|ITA?|SPA|ESP|FRE?|GER|DE|NL|DUT|PL|POL|POR|PT|RUS|SWE|DAN|NOR|FIN|KOR|HUN|CZE|)"
      R"(TUR|JPN|HIN)[ ._-]?SUB(?:S|BED|TITLES?)?$)",
      true);
  static text::Regex const subsCode(
      R"(^SUB(?:S|TITLES?)?[ ._-](EN|ENG|ITA?|SPA|ESP|FRE?|GER|DE|NL|DUT|PL|POL|POR|PT|RUS|SWE)$)",
      true);
  static text::Regex const dub(R"(^(?:LEKTOR|DUBBING|DUBLADO|DUBLAJ)(?:[ ._-]?[A-Z]{2,3})?$)",
                               true);
  static text::Regex const legendado(R"(^LEGENDADO$)", true);
  // Every pattern holds "dual", "sub", "legendado", "dub" or "lektor": most
  // groups hold none of them. Every pattern spans the whole text in ASCII
  // letters, digits and separators.
  if (!foldsOntoAscii(text)) return SpanType::None;
  if (!mayHoldAnyCaseless(text, {"sub", "dub", "dual", "lektor", "legendado"})) {
    return SpanType::None;
  }
  if (dual.match(text, 0).matched) return SpanType::DualAudioTag;
  if (multiSubs.match(text, 0).matched || legendado.match(text, 0).matched) {
    return SpanType::SubtitleLanguage;
  }
  // English subtitles are a tag wherever they stand ("[Eng-Subs] Title").
  static text::Regex const englishSubs(R"(^(?:E|EN|ENG)[ ._-]?SUB(?:S|BED|TITLES?)?$)", true);
  if (englishSubs.match(text, 0).matched) return SpanType::SubtitleLanguage;
  for (text::Regex const* p : {&codeSubs, &subsCode}) {
    if (!leading && p->match(text, 0).matched) return SpanType::SubtitleLanguage;
  }
  if (dub.match(text, 0).matched) return SpanType::AudioLanguage;
  return SpanType::None;
}

// The extent of the web address a group span stands in ("www." before it or a
// top-level domain after it), or an empty range.
std::pair<std::int32_t, std::int32_t> webAddressAround(std::string_view name,
                                                       Span const& s) {
  static text::Regex const domain(
      R"(^\.(?:com|net|org|io|info|tv|cc|ru|me|to|co|xyz|club|se)(?![A-Za-z0-9]))", true);
  auto const start = static_cast<std::size_t>(s.start);
  auto const end = static_cast<std::size_t>(s.end);
  auto const isW = [](char c) { return c == 'w' || c == 'W'; };
  bool const www = start >= 4 && isW(name[start - 4]) && isW(name[start - 3]) &&
                   isW(name[start - 2]) && name[start - 1] == '.';
  // A domain begins with its dot.
  if (!www && (end >= name.size() || name[end] != '.')) return {0, 0};
  text::Match const tld = domain.match(name.substr(end), 0);
  if (!www && !tld.matched) return {0, 0};
  // Without "www." the address must fill a bracket of its own: "[SiteName.io]".
  std::size_t const a = www ? start - 4 : start;
  std::size_t const b = tld.matched ? end + tld.capturedEnd(0) : end;
  if (!www) {
    char const open = a > 0 ? name[a - 1] : '\0';
    char const close = b < name.size() ? name[b] : '\0';
    if (!((open == '[' && close == ']') || (open == '(' && close == ')'))) return {0, 0};
  }
  return {static_cast<std::int32_t>(a), static_cast<std::int32_t>(b)};
}

// The bracket that holds [from, to) and its closing position, or {npos, npos}.
std::pair<std::size_t, std::size_t> enclosingBracket(std::string_view name, std::size_t from,
                                                     std::size_t to) {
  constexpr std::size_t npos = std::string_view::npos;
  int depth = 0;
  std::size_t open = npos;
  for (std::size_t i = from; i-- > 0;) {
    char const c = name[i];
    if (c == ')' || c == ']') {
      ++depth;
    } else if (c == '(' || c == '[') {
      if (depth == 0) {
        open = i;
        break;
      }
      --depth;
    }
  }
  if (open == npos) return {npos, npos};
  char const want = name[open] == '(' ? ')' : ']';
  depth = 0;
  for (std::size_t i = to; i < name.size(); ++i) {
    char const c = name[i];
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      if (depth == 0) return c == want ? std::make_pair(open, i) : std::make_pair(npos, npos);
      --depth;
    }
  }
  return {npos, npos};
}

// CHS, CHT, BIG5, JPSC, JPTC: the subtitle tags of Chinese fansubs, which no
// other field spells.
bool isChineseSubtitleTag(std::string_view text) {
  if (text.size() < 3 || text.size() > 4) return false;
  // Letters and digits alone are compared directly; any other byte (a final
  // newline, a letter that folds onto "s") is left to the pattern.
  if (std::all_of(text.begin(), text.end(), isAsciiAlnum)) {
    char upper[4] = {};
    for (std::size_t i = 0; i < text.size(); ++i) {
      char const c = text[i];
      upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    }
    std::string_view const word(upper, text.size());
    return word == "CHS" || word == "CHT" || word == "BIG5" || word == "JPSC" || word == "JPTC";
  }
  static text::Regex const tag(R"(^(?:CHS|CHT|BIG5|JPSC|JPTC)$)", true);
  return tag.match(text, 0).matched;
}

// "ENG+JPN", "Rus/Eng": two or three language codes joined, one stretch.
bool isLanguageCodeList(std::string_view text) {
  // Two or three pieces, each of two or three letters, before any code is
  // looked up.
  std::size_t joints = 0;
  for (char const c : text) joints += c == '+' || c == '/' || c == '&';
  if (joints < 1 || joints > 2 || text.size() > 11) return false;
  std::size_t pieces = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '+' && text[i] != '/' && text[i] != '&') continue;
    std::string_view const piece = text.substr(start, i - start);
    if (piece.size() < 2 || piece.size() > 3 ||
        !std::all_of(piece.begin(), piece.end(),
                     [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }) ||
        convert::languageCodesOfToken(piece).empty()) {
      return false;
    }
    ++pieces;
    start = i + 1;
  }
  return pieces >= 2 && pieces <= 3;
}

// Chinese subtitle tags typed as another tag or glued to one ("AAC CHT").
void mendSubtitleTags(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span& s = spans[i];
    if (s.type == SpanType::SubtitleLanguage || s.type == SpanType::AudioLanguage ||
        s.type == SpanType::MainTitle || s.type == SpanType::AltTitle ||
        s.type == SpanType::EpisodeTitle || s.type == SpanType::SubtitlePart) {
      continue;
    }
    std::string_view const text = textOf(name, s);
    if (isChineseSubtitleTag(text)) {
      retype(s, SpanType::SubtitleLanguage);
      continue;
    }
    // Only a technical tag is looked into for a glued tag after its last space.
    if (!isTechnical(s.type)) continue;
    std::size_t const space = text.rfind(' ');
    if (space == std::string_view::npos || !isChineseSubtitleTag(text.substr(space + 1))) {
      continue;
    }
    Span tag = s;
    retype(tag, SpanType::SubtitleLanguage);
    tag.start = s.start + static_cast<std::int32_t>(space + 1);
    std::size_t keep = space;
    while (keep > 0 && text[keep - 1] == ' ') --keep;
    s.end = s.start + static_cast<std::int32_t>(keep);
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i + 1), tag);
    ++i;
  }
}

void mendGroups(std::string_view name, std::vector<Span>& spans) {
  // Flag tags and web addresses first, so that what is left are groups.
  static text::Regex const subtitleWord(R"((?:^|[ ._-])SUB(?:S|BED|TITLES?)?(?:$|[ ._-]))", true);
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span& s = spans[i];
    // "Eng-Subs" read as an audio language names the subtitles' language.
    if (s.type == SpanType::AudioLanguage && mayHoldCaseless(textOf(name, s), "sub") &&
        subtitleWord.match(textOf(name, s), 0).matched) {
      retype(s, SpanType::SubtitleLanguage);
      continue;
    }
    if (s.type != SpanType::ReleaseGroup) continue;
    std::string_view const text = text::trimmed(textOf(name, s));
    bool const leading =
        std::none_of(spans.begin(), spans.begin() + static_cast<std::ptrdiff_t>(i),
                     [](Span const& x) { return x.type != SpanType::SiteBanner; });
    SpanType const flag = flagTagType(text, leading);
    if (flag == SpanType::DualAudioTag) {
      retype(s, flag);
      continue;
    }
    if (flag == SpanType::SubtitleLanguage) {
      retype(s, flag);
      continue;
    }
    if (flag == SpanType::AudioLanguage || isLanguageCodeList(text)) {
      retype(s, SpanType::AudioLanguage);
      continue;
    }
    // Plain variables, not a structured binding: the lambdas below capture
    // them, which clang before version 16 refuses for bindings.
    std::pair<std::int32_t, std::int32_t> const address = webAddressAround(name, s);
    std::int32_t const a = address.first;
    std::int32_t const b = address.second;
    if (b > a) {
      Span site = s;
      retype(site, SpanType::SiteBanner);
      site.start = a;
      site.end = b;
      // The pieces of the address the segmenter typed apart ("www", "net") go.
      auto const first = std::find_if(spans.begin(), spans.end(),
                                      [a](Span const& x) { return x.end > a; });
      auto const last =
          std::find_if(first, spans.end(), [b](Span const& x) { return x.start >= b; });
      bool const inside = std::all_of(
          first, last, [a, b](Span const& x) { return x.start >= a && x.end <= b; });
      if (!inside) continue;
      std::size_t const at = static_cast<std::size_t>(first - spans.begin());
      spans.erase(first, last);
      spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(at), site);
      i = at;
      continue;
    }
    // A source spelling with video or audio tags after it is the source
    // ("CAMHD"), when it stands between dots or spaces, not in a leading bracket.
    static text::Regex const sourceSpelling(
        R"(^(?:(?:HD|HQ)?CAM(?:[ ._-]?(?:HD|RIP))?|HDTS|TELESYNC|PRE[ ._-]?DVD(?:RIP)?|)"
        R"(DVD(?:[ ._-]?(?:RIP|SCR|5|9|R))?|B[DR][ ._-]?RIP|BLU[ ._-]?RAY|BD(?:25|50|MV|REMUX)|)"
        R"(WEB[ ._-]?(?:DL|RIP|DL[ ._-]?RIP|CAP)|HDRIP|HDTV(?:RIP)?|PDTV|SATRIP|TVRIP|VHSRIP)$)",
        true);
    char const prior = s.start > 0 ? name[static_cast<std::size_t>(s.start) - 1] : '\0';
    bool const tagsFollow =
        std::any_of(spans.begin() + static_cast<std::ptrdiff_t>(i + 1), spans.end(),
                    [](Span const& x) {
                      return isTechnical(x.type) && x.type != SpanType::AudioLanguage &&
                             x.type != SpanType::SubtitleLanguage && x.type != SpanType::Edition &&
                             x.type != SpanType::Container && x.type != SpanType::DualAudioTag &&
                             x.type != SpanType::HardsubTag;
                    });
    if (tagsFollow && !leading && (prior == '.' || prior == ' ' || prior == '_') &&
        sourceSpelling.match(text, 0).matched && convert::sourceValue(text) != SourceKind::None) {
      retype(s, SpanType::SourceType);
    }
  }

  // The last span before the extension: in a subtitle file a language
  // ("GRP.CHT.SRT", "GRP.es-419.srt"), else a bare word after the tags of a
  // spaced name is no group.
  std::size_t last = spans.size();
  while (last > 0 && isExtension(spans[last - 1].type)) --last;
  if (last >= 1 && last < spans.size() && spans[last].type == SpanType::FileExtension) {
    static text::Regex const track(R"(^track[ ._-]?\d{1,2}$)", true);
    std::string const extension = text::asciiLower(textOf(name, spans[last]));
    bool const subtitleFile = extension == "srt" || extension == "ass" || extension == "ssa" ||
                              extension == "sub" || extension == "idx" || extension == "sup" ||
                              extension == "vtt";
    // The pieces between the group and the extension: "GRP.CHT.SRT",
    // "GRP_track5_[swe].srt" (a track number, then the language).
    for (std::size_t k = last; subtitleFile && k > 0 && last - k < 3; --k) {
      Span& g = spans[k - 1];
      if (g.type != SpanType::ReleaseGroup && g.type != SpanType::TrackerTag) break;
      std::string_view const text = textOf(name, g);
      char const before = g.start > 0 ? name[static_cast<std::size_t>(g.start) - 1] : '\0';
      if (track.match(text, 0).matched) {
        retype(g, SpanType::Other);
      } else if (text.size() <= 8 && (before == '.' || before == '_' || before == '[') &&
                 !convert::languageCodesOfToken(text).empty()) {
        retype(g, SpanType::SubtitleLanguage);
      } else {
        break;
      }
    }
  }
  if (last >= 2 && spans[last - 1].type == SpanType::ReleaseGroup) {
    Span& g = spans[last - 1];
    Span const& before = spans[last - 2];
    auto const start = static_cast<std::size_t>(g.start);
    std::string_view const text = textOf(name, g);
    // The tests of the span itself first: the name is counted through only
    // for a word right after a technical tag and a space.
    auto const spaced = [&name] {
      return name.find(' ') != std::string_view::npos &&
             std::count(name.begin(), name.end(), ' ') >= std::count(name.begin(), name.end(), '.');
    };
    auto const bracketed = [&] {
      return enclosingBracket(name, start, static_cast<std::size_t>(g.end)).first !=
             std::string_view::npos;
    };
    if (isTechnical(before.type) && before.end + 1 == g.start && name[start - 1] == ' ' &&
        text.find_first_of(" []()") == std::string_view::npos && spaced() && !bracketed()) {
      retype(g, SpanType::Other);
    }
  }

  // An encoder's name inside a technical bracket gives way to a group after it.
  std::size_t lastGroup = spans.size();
  for (std::size_t i = spans.size(); i-- > 0;) {
    if (spans[i].type == SpanType::ReleaseGroup) {
      lastGroup = i;
      break;
    }
  }
  if (lastGroup == spans.size()) return;
  Span const& later = spans[lastGroup];
  for (std::size_t k = 0; k < lastGroup; ++k) {
    if (spans[k].type != SpanType::ReleaseGroup) continue;
    Span& g = spans[k];
    // Plain variables, not a structured binding, for the lambda below (see
    // above).
    auto const bracket =
        enclosingBracket(name, static_cast<std::size_t>(g.start), static_cast<std::size_t>(g.end));
    std::size_t const open = bracket.first;
    std::size_t const close = bracket.second;
    if (close == std::string_view::npos || static_cast<std::size_t>(later.start) <= close) continue;
    bool const technical = std::any_of(spans.begin(), spans.end(), [&](Span const& x) {
      return isTechnical(x.type) && static_cast<std::size_t>(x.start) > open &&
             static_cast<std::size_t>(x.end) <= close;
    });
    if (technical) retype(g, SpanType::Other);
  }
}

// Sources the segmenter ran on into a group: a source followed by "-GRP" at
// the end of the tags ("WEB-DL-GRP") is the source and the group; a word in
// the name's leading bracket that names no source ("[Grp]") is the group.
void mendSources(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i < spans.size(); ++i) {
    Span& s = spans[i];
    if (s.type != SpanType::SourceType) continue;
    std::string_view const text = textOf(name, s);
    auto const end = static_cast<std::size_t>(s.end);
    if (s.start == 1 && name[0] == '[' && end < name.size() && name[end] == ']' &&
        convert::sourceValue(text) == SourceKind::None) {
      retype(s, SpanType::ReleaseGroup);
      continue;
    }
    std::size_t const dash = text.rfind('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 >= text.size()) continue;
    std::string_view const head = text.substr(0, dash);
    std::string_view const tail = text.substr(dash + 1);
    std::string const lowTail = text::asciiLower(tail);
    if (!std::all_of(tail.begin(), tail.end(), isAsciiAlnum) || lowTail == "rip" ||
        lowTail == "dl" || lowTail == "hd" || lowTail == "cam") {
      continue;
    }
    SourceKind const source = convert::sourceValue(head);
    if (source == SourceKind::None || convert::sourceValue(text) != source ||
        convert::sourceValue(tail) != SourceKind::None) {
      continue;
    }
    bool const lastTag = std::all_of(spans.begin() + static_cast<std::ptrdiff_t>(i + 1), spans.end(),
                                     [](Span const& x) { return isExtension(x.type); });
    if (!lastTag) continue;
    Span group = s;
    retype(group, SpanType::ReleaseGroup);
    group.start = s.start + static_cast<std::int32_t>(dash + 1);
    s.end = s.start + static_cast<std::int32_t>(dash);
    spans.insert(spans.begin() + static_cast<std::ptrdiff_t>(i + 1), group);
    ++i;
  }
}

// A year the segmenter read as a title of its own before the title
// ("2021.星之港第二季第3集") is the year.
void mendYearTitles(std::string_view name, std::vector<Span>& spans) {
  for (std::size_t i = 0; i + 1 < spans.size(); ++i) {
    Span& s = spans[i];
    if (s.type != SpanType::MainTitle || spans[i + 1].type != SpanType::MainTitle) continue;
    std::string_view const text = textOf(name, s);
    if (text.size() != 4 || !std::all_of(text.begin(), text.end(), isDigit)) continue;
    if (!(text.substr(0, 2) == "19" || text.substr(0, 2) == "20")) continue;
    auto const gap = static_cast<std::size_t>(spans[i + 1].start - s.end);
    std::string_view const between = name.substr(static_cast<std::size_t>(s.end), gap);
    if (between != "." && between != " " && between != "_") continue;
    retype(s, SpanType::Year);
  }
}

// A file name the segmenter read whole, its extension included ("2_English.srt"
// in a "Subs" folder): the known extension after the last dot is its own stretch.
void mendExtension(std::string_view name, std::vector<Span>& spans) {
  if (spans.empty() || std::any_of(spans.begin(), spans.end(), [](Span const& x) {
        return isExtension(x.type);
      })) {
    return;
  }
  Span& last = spans.back();
  std::string_view const text = textOf(name, last);
  std::size_t const dot = text.rfind('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 >= text.size() ||
      paths::fileBase(text).size() != dot) {
    return;
  }
  Span extension = last;
  retype(extension, SpanType::FileExtension);
  extension.start = last.start + static_cast<std::int32_t>(dot + 1);
  last.end = last.start + static_cast<std::int32_t>(dot);
  spans.push_back(extension);
}

}  // namespace

void mendTagSpans(std::string_view name, std::vector<Span>& spans) {
  mendYearTitles(name, spans);
  mendExtension(name, spans);
  mendSources(name, spans);
  mendChannels(name, spans);
  mendSubtitleTags(name, spans);
  mendGroups(name, spans);
}

}  // namespace velnor::model::release
