// Titles, markers, year and date, season and episode numbering, groups and
// tags, and the closing steps that belong to them.
#include <algorithm>
#include <limits>

#include "convert/episodes.hpp"
#include "convert/source.hpp"
#include "convert/titles.hpp"
#include "model/release/builder.hpp"
#include "model/release/detectors.hpp"
#include "model/release/readings.hpp"
#include "model/release/text_helpers.hpp"
#include "text/regex.hpp"
#include "text/utf8.hpp"

namespace velnor::model::release {
namespace {

// True when `text` is one run of ASCII digits.
bool onlyAsciiDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// True when `text` holds a letter of a foreign script (Han, kana, Hangul...).
bool holdsForeignLetters(std::string_view text) {
  for (std::size_t at = 0; at < text.size();) {
    // An ASCII byte is a whole Latin code point: no decoding needed.
    if (static_cast<unsigned char>(text[at]) < 0x80) {
      ++at;
      continue;
    }
    if (text::isForeignScript(text::decodeAt(text, at))) return true;
  }
  return false;
}

// Episode counts are computed wide so that no reading can overflow them.
std::int32_t clampedCount(std::int64_t count) {
  return static_cast<std::int32_t>(
      std::clamp<std::int64_t>(count, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t rangeCount(std::int32_t first, std::int32_t last, std::int32_t stated) {
  std::int64_t const span = std::int64_t{last} - std::int64_t{first} + 1;
  return clampedCount(std::max<std::int64_t>(stated, span));
}

// Title pieces are joined with one space.
void appendWords(std::string& text, std::string_view more) {
  text.reserve(text.size() + 1 + more.size());
  text.push_back(' ');
  text.append(more);
}

std::string joinedWords(std::string_view first, std::string_view second) {
  std::string out(first);
  appendWords(out, second);
  return out;
}

// The text without the word from `start` to `end`, and without the brackets
// that held only that word ("猫ジョッキー(第2期)"): one space stands where the
// cut was. `cut` receives the range of `text` that was taken out, so that
// positions in the result can be mapped back (see `Cut::original`).
struct Cut {
  std::size_t start = 0;  // first byte taken out of the text
  std::size_t end = 0;    // one past the last; 0 when nothing was cut

  // The position in the uncut text of position `at` of the cut text (the
  // space that replaced the cut maps to the cut's start).
  std::size_t original(std::size_t at) const {
    if (end == 0 || at <= start) return at;
    return at - start - 1 + end;
  }
};

std::string withoutWord(std::string_view text, std::size_t start, std::size_t end, Cut& cut) {
  std::size_t before = start;
  while (before > 0 && text[before - 1] == ' ') --before;
  std::size_t after = end;
  while (after < text.size() && text[after] == ' ') ++after;
  static constexpr std::string_view kPairs[][2] = {
      {"(", ")"}, {"[", "]"}, {"\xEF\xBC\x88", "\xEF\xBC\x89"}, {"\xE3\x80\x90", "\xE3\x80\x91"}};
  for (auto const& [open, close] : kPairs) {
    if (before >= open.size() && text.substr(before - open.size(), open.size()) == open &&
        text.substr(after, close.size()) == close) {
      start = before - open.size();
      end = after + close.size();
      break;
    }
  }
  cut.start = start;
  cut.end = end;
  std::string out(text.substr(0, start));
  out.push_back(' ');
  out.append(text.substr(end));
  return out;
}

}  // namespace

bool Builder::adjoins(Span const& span, std::int32_t end) const {
  if (end < 0 || span.start < end || span.start - end > 3) return false;
  if (static_cast<std::size_t>(span.start) > name_.size()) return false;
  for (auto i = static_cast<std::size_t>(end); i < static_cast<std::size_t>(span.start); ++i) {
    char const c = name_[i];
    if (c != ' ' && c != '-' && c != '.' && c != '_') return false;
  }
  return true;
}

void Builder::holdPending(std::string prefix, Span const& span, std::string_view text) {
  dropPending();
  pendingPrefix = std::move(prefix);
  pendingSpan = span;
  pendingText = std::string(text);
  pendingHeld = true;
}

void Builder::dropPending() {
  if (!pendingHeld) return;
  // Every span considered leaves an entry; a piece never joined is refused.
  record(Field::Subtitle, std::string(), pendingSpan, pendingText);
  clearPending();
}

void Builder::clearPending() {
  pendingPrefix.clear();
  pendingText.clear();
  pendingSpan = Span();
  pendingHeld = false;
}

void Builder::title(Span const& span, std::string_view text) {
  // A season marker taken for a title ("S4E6") says numbers, not a title.
  if (span.type != SpanType::EpisodeTitle && convert::isSeasonMarker(text)) {
    seasonEpisodeMarker(span, text);
    return;
  }
  // A title span that began inside the leading "[Group]" of the name
  // ("[Grp]小猫Q传" read as "Grp]小猫Q传"): the piece before the bracket is
  // the group.
  if (span.type == SpanType::MainTitle && span.start == 1 && !name_.empty() && name_[0] == '[') {
    std::size_t const close = text.find(']');
    if (close != std::string_view::npos && close > 0 &&
        text.substr(0, close).find_first_of("[(") == std::string_view::npos &&
        close + 1 < text.size()) {
      std::string_view const piece = text.substr(0, close);
      std::string g = convert::groupText(piece);
      if (!g.empty() && !convert::isNeverAGroup(g) && info_.releaseGroup.empty()) {
        Span groupSpan = span;
        groupSpan.type = SpanType::ReleaseGroup;
        groupSpan.start = static_cast<std::int32_t>(textStart(span));
        groupSpan.end = groupSpan.start + static_cast<std::int32_t>(close);
        appendUnique(info_.releaseGroups, g);
        info_.releaseGroup = g;
        record(Field::ReleaseGroup, std::move(g), groupSpan, piece);
      }
    }
  }
  // A Chinese or Japanese season or episode word inside a title
  // ("星之港 第四季", "星之港 第七話") is a number, not title text.
  // The words are found in the text left after the earlier cut, so their
  // positions are mapped back through that cut to the span's own text, which
  // starts at textStart(span) in the name.
  std::string withoutWords;
  std::string_view const stretch = text;  // the title's provenance names the stretch as written
  if (span.type == SpanType::MainTitle || span.type == SpanType::AltTitle ||
      span.type == SpanType::SubtitlePart) {
    std::size_t const base = textStart(span);
    Cut earlier;
    for (bool const season : {true, false}) {
      convert::CjkNumberedWord const word =
          season ? convert::cjkSeasonIn(text) : convert::cjkEpisodeIn(text);
      if (word.start < 0 || word.end <= word.start || (!season && episodeMarked)) continue;
      Cut cut;
      std::string rest = withoutWord(text, static_cast<std::size_t>(word.start),
                                     static_cast<std::size_t>(word.end), cut);
      if (convert::titleText(rest).empty()) continue;
      std::size_t const first = base + earlier.original(static_cast<std::size_t>(word.start));
      std::size_t const last = base + earlier.original(static_cast<std::size_t>(word.end) - 1) + 1;
      if (last > name_.size()) continue;
      Span piece = span;
      piece.type = season ? SpanType::SeasonMarker : SpanType::EpisodeMarker;
      piece.start = static_cast<std::int32_t>(first);
      piece.end = static_cast<std::int32_t>(last);
      std::string_view const pieceText = name_.substr(
          static_cast<std::size_t>(piece.start), static_cast<std::size_t>(piece.end - piece.start));
      if (season) {
        if (!seasonSet) {
          info_.season = word.number;
          seasonSet = true;
          seasonFromTitleWord = true;
          // Like an SxxEyy marker, it makes the episode number one of the season.
          seasonFromMarker = true;
        }
        record(Field::Season, std::to_string(word.number), piece, pieceText);
      } else {
        episodeMarker(piece, pieceText);
      }
      // The episode word is looked for in the text without the season word.
      earlier = cut;
      withoutWords = std::move(rest);
      text = withoutWords;
    }
  }
  std::string v = convert::titleText(text);
  switch (span.type) {
    case SpanType::MainTitle:
      if (pendingHeld && !pendingPrefix.empty() && adjoins(span, pendingSpan.end)) {
        v = joinedWords(pendingPrefix, v);
        clearPending();
      } else {
        dropPending();
      }
      if (info_.title.empty()) {
        info_.title = v;
        lastTitleEnd = span.end;
        record(Field::Title, std::move(v), span, stretch);
        // The version in the other script is kept, not lost.
        if (std::string other = convert::otherScriptTitle(text); !other.empty()) {
          info_.alternativeTitles.push_back(other);
          record(Field::AlternateTitle, std::move(other), span, stretch);
        }
      } else {
        info_.alternativeTitles.push_back(v);
        record(Field::AlternateTitle, std::move(v), span, stretch);
      }
      break;
    case SpanType::AltTitle:
      info_.alternativeTitles.push_back(v);
      record(Field::AlternateTitle, std::move(v), span, stretch);
      break;
    case SpanType::SubtitlePart:
      if (info_.title.empty()) {
        holdPending(std::move(v), span, stretch);
      } else if (adjoins(span, lastTitleEnd)) {
        appendWords(info_.title, v);
        lastTitleEnd = span.end;
        record(Field::Title, info_.title, span, stretch);
      } else if (!info_.episodeTitle.empty() && adjoins(span, lastEpisodeTitleEnd)) {
        appendWords(info_.episodeTitle, v);
        lastEpisodeTitleEnd = span.end;
        record(Field::EpisodeTitle, info_.episodeTitle, span, stretch);
      } else {
        info_.alternativeTitles.push_back(v);
        record(Field::AlternateTitle, std::move(v), span, stretch);
      }
      break;
    case SpanType::FranchisePrefix:
      if (info_.franchisePrefix.empty()) info_.franchisePrefix = v;
      record(Field::FranchisePrefix, std::move(v), span, stretch);
      break;
    case SpanType::EpisodeTitle:
      if (!pendingEpisodePrefix.empty() && info_.episodeTitle.empty() &&
          adjoins(span, pendingEpisodeEnd)) {
        v = joinedWords(pendingEpisodePrefix, v);
      }
      pendingEpisodePrefix.clear();
      if (info_.episodeTitle.empty()) {
        info_.episodeTitle = v;
        lastEpisodeTitleEnd = span.end;
      }
      record(Field::EpisodeTitle, std::move(v), span, stretch);
      break;
    default:
      break;
  }
}

void Builder::marker(Span const& span, std::string_view text) {
  switch (span.type) {
    case SpanType::PackMarker:
      info_.pack = true;
      if (containsInsensitive(text, "complete")) info_.complete = true;
      record(Field::PackMarker, std::string(text), span, text);
      break;
    case SpanType::VolumeMarker:
      info_.pack = true;
      record(Field::PackMarker, std::string(text), span, text);
      break;
    case SpanType::SpecialMarker:
      info_.special = true;
      record(Field::SpecialMarker, std::string(text), span, text);
      if (gluedSpecialText.empty() && holdsForeignLetters(text)) {
        gluedSpecialSpan = span;
        gluedSpecialText = std::string(text);
      }
      break;
    default:
      break;
  }
}

void Builder::yearOrDate(Span const& span, std::string_view text) {
  YearReading const& reading = rememberedYear(text);
  if (reading.date.year != 0) {
    info_.airDate = reading.date;
    record(Field::AirDate, reading.dateValue, span, text);
    return;
  }
  std::string const& year = reading.year;
  if (year.empty()) {
    record(Field::Year, std::string(), span, text);
    return;
  }
  std::int32_t const n = leadingInt32(year);
  if (n >= 1890 && n <= 2035) {
    info_.year = n;
    record(Field::Year, year, span, text);
    return;
  }
  // Digits outside the years of film are part of a title ("2049").
  if (!info_.title.empty() && adjoins(span, lastTitleEnd)) {
    appendWords(info_.title, convert::titleText(text));
    lastTitleEnd = span.end;
    record(Field::Title, info_.title, span, text);
  } else {
    holdPending(convert::titleText(text), span, text);
  }
}

void Builder::giveWayToMarker() {
  // A season read from a word inside a title gives way to a marker span.
  if (!seasonFromTitleWord) return;
  seasonFromTitleWord = false;
  seasonSet = false;
}

void Builder::seasonMarker(Span const& span, std::string_view text) {
  // A whole season-and-episode marker labelled as a season: "S10E3", a season
  // and its episode digits after a space, dot or underscore ("S04.05"), or
  // both in words ("2 сезон: 1-8 серии").
  // A dash keeps a run of seasons ("S01-03").
  static text::Regex const bareEpisode(R"(^S\d{1,2}[ ._]+\d{1,4}$)", true);
  if (((convert::isSeasonMarker(text) || bareEpisode.match(text, 0).matched) &&
       rememberedSeasonEpisodeMarker(text).present) ||
      convert::statesWordedSeasonAndEpisodes(text)) {
    seasonEpisodeMarker(span, text);
    return;
  }
  convert::MarkerNumbers const m = rememberedMarkerNumbers(text);
  if (m.present) giveWayToMarker();
  if (!m.present) {
    record(Field::Season, std::string(), span, text);
    return;
  }
  if (!seasonSet) {
    info_.season = m.first;
    seasonSet = true;
    // A Chinese or Japanese season word ("第十季") makes the episode number
    // one of the season, as it does inside a title.
    if (convert::CjkNumberedWord const w = convert::cjkSeasonIn(text);
        w.start == 0 && static_cast<std::size_t>(w.end) == text.size()) {
      seasonFromMarker = true;
    }
    if (m.first < m.last) {
      info_.lastSeason = m.last;
      info_.pack = true;
    }
  }
  record(Field::Season, std::to_string(m.first), span, text);
}

void Builder::episodeMarker(Span const& span, std::string_view text) {
  if (span.type == SpanType::EpisodeMarker || span.type == SpanType::SeasonMarker) {
    // A Chinese or Japanese episode word and season word in one stretch
    // ("第01话第四季"): each word is read as its own stretch.
    convert::CjkNumberedWord const season = convert::cjkSeasonIn(text);
    convert::CjkNumberedWord const episode = convert::cjkEpisodeIn(text);
    if (season.start >= 0 && episode.start >= 0 &&
        (season.end <= episode.start || episode.end <= season.start)) {
      std::size_t const base = textStart(span);
      Span seasonPiece = span;
      seasonPiece.type = SpanType::SeasonMarker;
      seasonPiece.start = static_cast<std::int32_t>(base) + season.start;
      seasonPiece.end = static_cast<std::int32_t>(base) + season.end;
      Span episodePiece = span;
      episodePiece.start = static_cast<std::int32_t>(base) + episode.start;
      episodePiece.end = static_cast<std::int32_t>(base) + episode.end;
      if (!seasonSet) {
        info_.season = season.number;
        seasonSet = true;
        seasonFromMarker = true;
      }
      record(Field::Season, std::to_string(season.number), seasonPiece, stretchText(seasonPiece));
      episodeMarker(episodePiece, stretchText(episodePiece));
      return;
    }
  }
  convert::EpisodeMarker const e = rememberedEpisodeMarker(text);
  if (!e.present) {
    record(Field::Episode, std::string(), span, text);
    return;
  }
  if (e.season > 0) giveWayToMarker();
  if (!episodeSet) {
    info_.episode = e.first;
    if (e.first < e.last) info_.lastEpisode = e.last;
    if (e.season > 0 && !seasonSet) {
      info_.season = e.season;
      seasonSet = true;
    }
    episodeSet = true;
    if (e.first < e.last) {
      info_.pack = true;
      info_.episodeCount = rangeCount(e.first, e.last, e.count);
      if (e.last >= 10 && isBracketed(name_, span)) info_.complete = true;
    }
  } else if (e.count == 1 && e.last == 0) {
    // One more single number: it extends the run when it follows it directly.
    std::int32_t const first = info_.episode.value_or(0);
    std::int64_t const previous = info_.lastEpisode.value_or(first);
    bool const sameSeason = e.season == 0 || !info_.season || *info_.season == e.season;
    if (std::int64_t{e.first} == previous + 1 && sameSeason) {
      info_.lastEpisode = e.first;
      info_.pack = true;
      info_.episodeCount = clampedCount(std::int64_t{e.first} - first + 1);
    }
  }
  record(Field::Episode, std::to_string(e.first), span, text);
}

void Builder::seasonEpisodeMarker(Span const& span, std::string_view text) {
  convert::EpisodeMarker const r = rememberedSeasonEpisodeMarker(text);
  // Bare digits whose last two are "00" ("500", "1100") are no season and
  // episode 0 but a long-running show's episode number.
  if (r.present && r.first == 0 && onlyAsciiDigits(text)) {
    episodeMarker(span, text);
    return;
  }
  if (r.season > 0) giveWayToMarker();
  if (!r.present && r.season > 0) {
    // A season written alone ("S02"): a season, no episode.
    if (!seasonSet) {
      info_.season = r.season;
      seasonSet = true;
    }
    record(Field::Season, std::to_string(r.season), span, text);
    return;
  }
  if (!r.present) {
    // A marker without numbers is refused like an episode marker without one.
    record(Field::Episode, std::string(), span, text);
    return;
  }
  if (r.season > 0 && !seasonSet) {
    info_.season = r.season;
    record(Field::Season, std::to_string(r.season), span, text);
    seasonFromMarker = true;
    seasonSet = true;
  }
  if (!episodeSet) {
    info_.episode = r.first;
    if (r.first < r.last) {
      info_.lastEpisode = r.last;
      info_.pack = true;
      info_.episodeCount = rangeCount(r.first, r.last, r.count);
    }
    record(Field::Episode, std::to_string(r.first), span, text);
    episodeSet = true;
  }
  // What follows the marker after a separator ("42" of "S03E04.42") begins
  // the episode title when an episode title span comes right after it.
  std::size_t const end = convert::seasonEpisodeMarkerEnd(text);
  std::string_view rest = text.substr(std::min(end, text.size()));
  std::size_t const lead = rest.find_first_not_of(" ._-");
  if (end < text.size() && lead != std::string_view::npos && end > 0 &&
      std::string_view(" ._-").find(text[end]) != std::string_view::npos) {
    pendingEpisodePrefix = convert::titleText(rest.substr(lead));
    pendingEpisodeEnd = span.end;
  }
}

void Builder::groupOrTag(Span const& span, std::string_view text) {
  switch (span.type) {
    case SpanType::ReleaseGroup: {
      std::string g = convert::groupText(text);
      if (g.empty() || convert::isNeverAGroup(g)) {
        record(Field::ReleaseGroup, std::string(), span, text);
        // A season marker read as a group ("s02-x05") still says its numbers.
        if (!g.empty() && convert::isSeasonMarker(g)) seasonEpisodeMarker(span, text);
        return;
      }
      appendUnique(info_.releaseGroups, g);
      if (info_.releaseGroup.empty()) info_.releaseGroup = g;
      record(Field::ReleaseGroup, std::move(g), span, text);
      return;
    }
    case SpanType::SiteBanner:
      record(Field::SiteBanner, std::string(text), span, text);
      return;
    case SpanType::TrackerTag:
      record(Field::TrackerTag, std::string(text), span, text);
      return;
    case SpanType::Crc32: {
      bool const checksum = convert::isChecksum(text);
      if (!checksum && isThreeD(text)) {
        threeDTag(span, text);
        return;
      }
      if (!checksum) {
        record(Field::Crc32, std::string(), span, text);
        return;
      }
      if (info_.crc32.empty()) info_.crc32 = convert::checksumValue(text);
      record(Field::Crc32, std::string(text), span, text);
      return;
    }
    default:
      return;
  }
}

void Builder::titleFromAlternatives() {
  if (!info_.title.empty() || info_.alternativeTitles.empty()) return;
  info_.title = std::move(info_.alternativeTitles.front());
  info_.alternativeTitles.erase(info_.alternativeTitles.begin());
  for (FieldOrigin& origin : info_.origins) {
    if (origin.field == Field::AlternateTitle) {
      origin.field = Field::Title;
      lastTitleEnd = origin.end;
      break;
    }
  }
}

void Builder::titleFromSpecialMarker() {
  if (!info_.title.empty() || gluedSpecialText.empty()) return;
  // The marker's word runs on without a break ("某剧SP"): the whole word is the
  // title, as a Latin piece inside a Chinese or Japanese title keeps it whole.
  for (char c : gluedSpecialText) {
    if (c == ' ' || c == '.' || c == '_' || c == '-') return;
  }
  info_.title = convert::titleText(gluedSpecialText);
  if (info_.title.empty()) return;
  record(Field::Title, info_.title, gluedSpecialSpan, gluedSpecialText);
  lastTitleEnd = gluedSpecialSpan.end;
}

void Builder::numbersFromWholeName() {
  if (seasonSet && episodeSet) return;
  if (!mayHoldSeasonEpisode(name_)) return;
  text::Match const m = seasonEpisodePattern().match(name_);
  if (!m.matched) return;
  auto spanOver = [&m](int group) {
    Span span;
    span.start = static_cast<std::int32_t>(m.capturedStart(group));
    span.end = static_cast<std::int32_t>(m.capturedEnd(group));
    span.confidence = 1.0f;
    return span;
  };
  if (!seasonSet) {
    std::int32_t const season = leadingInt32(m.captured(2));
    info_.season = season;
    record(Field::Season, std::to_string(season), spanOver(1), m.captured(1));
  }
  if (!episodeSet) {
    int const digits = m.captured(4).empty() ? 5 : 4;
    std::int32_t const episode = leadingInt32(m.captured(digits));
    info_.episode = episode;
    record(Field::Episode, std::to_string(episode), spanOver(3), m.captured(3));
  }
}

void Builder::groupAfterReencodeTag() {
  if (!mayHoldReencodeTail(name_)) return;
  text::Match const m = reencodeTailPattern().match(name_);
  if (!m.matched) return;
  std::string group = convert::groupText(m.captured(2));
  if (group.empty() || convert::isNeverAGroup(group) || !convert::containerValue(group).empty()) {
    return;
  }
  if (!m.captured(3).empty() && convert::containerValue(m.captured(3)).empty()) return;
  // A word read as a language ("x264.Rip.CHT.sup": the subtitles') is no group.
  auto const wordStart = static_cast<std::int32_t>(m.capturedStart(2));
  for (FieldOrigin const& origin : info_.origins) {
    if ((origin.field == Field::SubtitleLanguage || origin.field == Field::AudioLanguage) &&
        !origin.empty && origin.start == wordStart) {
      return;
    }
  }
  auto const tagStart = static_cast<std::int32_t>(m.capturedStart(1));
  auto const tagEnd = static_cast<std::int32_t>(m.capturedEnd(1));
  // "Rip" at the end of a group's own name ("x264-Name-Rip-SUFFIX") is no tag.
  for (FieldOrigin const& origin : info_.origins) {
    if (origin.field == Field::ReleaseGroup && !origin.empty && origin.start < tagStart &&
        origin.end >= tagEnd) {
      return;
    }
  }

  // Pieces of the tag taken for groups ("re", "enc") are refused now.
  for (FieldOrigin& origin : info_.origins) {
    if (origin.field != Field::ReleaseGroup || origin.empty || origin.start < tagStart ||
        origin.end > tagEnd) {
      continue;
    }
    std::string const key = text::foldKey(origin.value);
    std::erase_if(info_.releaseGroups,
                  [&key](std::string const& g) { return text::foldKey(g) == key; });
    origin.value.clear();
    origin.empty = true;
  }
  std::erase_if(info_.releaseGroups, [&group](std::string const& g) {
    return text::foldKey(g) == text::foldKey(group);
  });
  info_.releaseGroups.insert(info_.releaseGroups.begin(), group);
  info_.releaseGroup = group;
  Span span;
  span.type = SpanType::ReleaseGroup;
  span.start = static_cast<std::int32_t>(m.capturedStart(2));
  span.end = static_cast<std::int32_t>(m.capturedEnd(2));
  span.confidence = 1.0f;
  record(Field::ReleaseGroup, std::move(group), span, m.captured(2));

  if (text::asciiLower(m.captured(1)) != "rip") {
    if (std::find(info_.editions.begin(), info_.editions.end(), EditionKind::ReEncode) ==
        info_.editions.end()) {
      info_.editions.push_back(EditionKind::ReEncode);
    }
    Span tag = span;
    tag.type = SpanType::Edition;
    tag.start = tagStart;
    tag.end = tagEnd;
    record(Field::Edition, std::string(label(EditionKind::ReEncode)), tag, m.captured(1));
  }
}

void Builder::checksumFromWholeName() {
  if (!info_.crc32.empty()) return;
  convert::Reading const found = convert::bracketedChecksumIn(name_);
  if (found.value.empty()) return;
  info_.crc32 = found.value;
  Span span;
  span.type = SpanType::Crc32;
  span.start = found.start;
  span.end = found.end;
  span.confidence = 1.0f;
  record(Field::Crc32, found.text, span, found.text);
}

void Builder::yearFromAirDate() {
  if (!info_.year && info_.airDate.year != 0) info_.year = info_.airDate.year;
}

}  // namespace velnor::model::release
