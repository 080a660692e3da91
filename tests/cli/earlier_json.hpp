// The records as earlier releases of velnor-parse wrote them: an ordered tree
// of JSON values per name, dumped by nlohmann::json with invalid UTF-8
// replaced. The tool now writes its bytes directly; with --legacy-keys its
// output must stay byte-identical to this.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "velnor/release.hpp"

namespace velnor::testing::earlier {

using nlohmann::ordered_json;

// The enumerator's numeric value indexes the table, so the labels must stay in the order of those
// values; a label inserted in the middle shifts the ones after it. Slot 0 holds the empty label,
// which putText later drops, so a verdict of value 0 leaves no key in the record.
inline std::string_view verdictLabel(ContentKind v) {
  static constexpr std::string_view labels[] = {"",
                                                "live_action_movie",
                                                "live_action_series",
                                                "animated_movie",
                                                "animated_series",
                                                "music",
                                                "book_document",
                                                "comic_manga",
                                                "software",
                                                "game",
                                                "other",
                                                "movie",
                                                "series"};
  // A negative value would become a huge index through this cast, so the one upper-bound check
  // below covers both ends. The table has 13 entries: value 11 gives "movie", and 13 or more gives
  // the empty label.
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
// These labels are text, so the record holds the string "true" or "false", not a JSON boolean, and
// value 0 stays distinct from "false" by having no key.
inline std::string_view verdictLabel(AdultKind v) {
  static constexpr std::string_view labels[] = {"", "false", "true"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
// The empty label and "none" differ in the output: value 0 writes no key, while value 5 writes
// "none".
inline std::string_view verdictLabel(NumberingKind v) {
  static constexpr std::string_view labels[] = {"",       "season_episode", "absolute",
                                                "volume", "date",           "none"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
inline std::string_view verdictLabel(PackScope v) {
  static constexpr std::string_view labels[] = {"",       "single",       "episode_batch", "volume",
                                                "season", "multi_season", "complete"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
inline std::string_view verdictLabel(SpecialKind v) {
  static constexpr std::string_view labels[] = {"", "none", "ova", "special", "movie"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}

// An empty value leaves the key out altogether instead of writing "". The copy gives the tree its
// own text, independent of what the view points to.
inline void putText(ordered_json& out, char const* key, std::string_view value) {
  if (!value.empty()) out[key] = std::string(value);
}
// Only an unset optional is left out; one that holds 0 is still written, so a season of 0 appears
// as 0.
inline void putNumber(ordered_json& out, char const* key, std::optional<std::int32_t> const& v) {
  if (v) out[key] = *v;
}
inline void putList(ordered_json& out, char const* key, std::vector<std::string> const& values) {
  if (!values.empty()) out[key] = values;
}

// ordered_json keeps insertion order, so the order of these statements is the key order, and the
// comparison by bytes depends on it. Texts, lists and optional numbers appear only when set,
// whereas revision, realCount, the flags and the confidences are written in every record.
inline ordered_json recordJson(ReleaseInfo const& r) {
  ordered_json j = ordered_json::object();
  putText(j, "input", r.input);
  putText(j, "title", r.title);
  putText(j, "episodeTitle", r.episodeTitle);
  putList(j, "alternativeTitles", r.alternativeTitles);
  putText(j, "franchisePrefix", r.franchisePrefix);
  putNumber(j, "year", r.year);
  if (!r.airDate.empty()) {
    char buffer[32];
    // Zero padding turns year 2019, month 3, day 7 into "2019-03-07". The braces give the variadic
    // call the exact types its format expects and refuse to compile if a field would be narrowed.
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{r.airDate.year},
                  unsigned{r.airDate.month}, unsigned{r.airDate.day});
    j["airDate"] = buffer;
  }
  putNumber(j, "season", r.season);
  putNumber(j, "lastSeason", r.lastSeason);
  putNumber(j, "episode", r.episode);
  putNumber(j, "lastEpisode", r.lastEpisode);
  putNumber(j, "absoluteEpisode", r.absoluteEpisode);
  putNumber(j, "lastAbsoluteEpisode", r.lastAbsoluteEpisode);
  putNumber(j, "episodeCount", r.episodeCount);
  putText(j, "resolution", label(r.resolution));
  putText(j, "source", label(r.source));
  putText(j, "platform", r.platform);
  putText(j, "videoCodec", label(r.videoCodec));
  putText(j, "audioCodec", r.audioCodec);
  putText(j, "audioChannels", r.audioChannels);
  putText(j, "audioProfile", r.audioProfile);
  putText(j, "hdr", r.hdr);
  putText(j, "edition", label(r.edition));
  if (!r.editions.empty()) {
    // The elements are enum values, so putList can't take them; each is turned into its label
    // first, in stored order and with duplicates kept.
    ordered_json editions = ordered_json::array();
    for (auto e : r.editions) editions.push_back(std::string(label(e)));
    j["editions"] = editions;
  }
  putText(j, "releaseGroup", r.releaseGroup);
  putList(j, "releaseGroups", r.releaseGroups);
  putText(j, "container", r.container);
  putText(j, "medium", label(r.medium));
  putText(j, "subtitleFormat", label(r.subtitleFormat));
  putList(j, "languages", r.languages);
  putList(j, "subtitleLanguages", r.subtitleLanguages);
  j["revision"] = r.revision;
  j["realCount"] = r.realCount;
  // Pairs a key with a pointer to a bool member, so that one loop can write all the flags.
  struct Flag {
    char const* key;
    bool ReleaseInfo::*member;
  };
  // The order of this table is output order too: its 24 keys come between realCount and
  // contentKind.
  static constexpr Flag flags[] = {
      {"proper", &ReleaseInfo::proper},
      {"repack", &ReleaseInfo::repack},
      {"pack", &ReleaseInfo::pack},
      {"special", &ReleaseInfo::special},
      {"complete", &ReleaseInfo::complete},
      {"hdr10", &ReleaseInfo::hdr10},
      {"dolbyVision", &ReleaseInfo::dolbyVision},
      {"hdr10Plus", &ReleaseInfo::hdr10Plus},
      {"hlg", &ReleaseInfo::hlg},
      {"remux", &ReleaseInfo::remux},
      {"aiUpscale", &ReleaseInfo::aiUpscale},
      {"tenBit", &ReleaseInfo::tenBit},
      {"hybrid", &ReleaseInfo::hybrid},
      {"lightEncode", &ReleaseInfo::lightEncode},
      {"threeD", &ReleaseInfo::threeD},
      {"downscaled", &ReleaseInfo::downscaled},
      {"dualAudio", &ReleaseInfo::dualAudio},
      {"englishDub", &ReleaseInfo::englishDub},
      {"multiAudio", &ReleaseInfo::multiAudio},
      {"multiSubs", &ReleaseInfo::multiSubs},
      {"hardSubs", &ReleaseInfo::hardSubs},
      {"anime", &ReleaseInfo::anime},
      {"hasTitle", &ReleaseInfo::hasTitle},
      {"fallback", &ReleaseInfo::fallback},
  };
  for (auto const& f : flags) j[f.key] = r.*(f.member);
  putText(j, "contentKind", verdictLabel(r.contentKind));
  putText(j, "numberingKind", verdictLabel(r.numberingKind));
  putText(j, "packScope", verdictLabel(r.packScope));
  putText(j, "specialKind", verdictLabel(r.specialKind));
  putText(j, "adultKind", verdictLabel(r.adultKind));
  // Confidences are written even when the matching kind was left out above, so a reader can meet a
  // confidence without its label.
  j["contentConfidence"] = r.contentConfidence;
  j["animeConfidence"] = r.animeConfidence;
  j["numberingConfidence"] = r.numberingConfidence;
  j["packConfidence"] = r.packConfidence;
  j["specialConfidence"] = r.specialConfidence;
  j["adultConfidence"] = r.adultConfidence;
  return j;
}

// Without origins this returns an empty array, not null, so the key added by line() then shows [].
inline ordered_json originsJson(ReleaseInfo const& r) {
  ordered_json list = ordered_json::array();
  for (auto const& o : r.origins) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, so
    // each origin is an object with its keys in this order.
    list.push_back({{"field", std::string(fieldName(o.field))},
                    {"value", o.value},
                    {"text", o.text},
                    {"start", o.start},
                    {"end", o.end},
                    {"confidence", o.confidence}});
  }
  return list;
}

inline ordered_json analysisJson(ParseResult const& result) {
  auto const& a = result.analysis;
  // This view points into result, which must outlive its use here; span offsets count bytes of
  // this text.
  std::string_view const name = result.info.input;
  ordered_json spans = ordered_json::array();
  for (auto const& s : a.spans) {
    ordered_json span = {{"type", std::string(spanTypeName(s.type))},
                         {"label", s.label},
                         {"start", s.start},
                         {"end", s.end},
                         {"confidence", s.confidence}};
    // Text is added only for a non-empty range inside the name. Testing start first keeps the
    // casts exact, since end is then positive as well. Start 5 and end 9 take 4 bytes from offset
    // 5; a span that fails the test keeps its numbers but gets no "text" key.
    if (s.start >= 0 && s.end > s.start && static_cast<std::size_t>(s.end) <= name.size()) {
      span["text"] = std::string(name.substr(static_cast<std::size_t>(s.start),
                                             static_cast<std::size_t>(s.end - s.start)));
    }
    spans.push_back(span);
  }
  auto field = [](SegmentedField const& f) {
    return ordered_json{{"label", f.label}, {"confidence", f.confidence}};
  };
  // The analysis keys are snake_case even though the record around them uses camelCase, and the
  // expected bytes include that mix.
  return {{"valid", a.valid},
          {"spans", spans},
          {"content_kind", field(a.contentField)},
          {"adult", field(a.adultField)},
          {"numbering_kind", field(a.numberingField)},
          {"pack_scope", field(a.packField)},
          {"special_kind", field(a.specialField)},
          {"anime", field(a.animeField)}};
}

// One line of output, newline included.
inline std::string line(ParseResult const& result, bool origins, bool analysis) {
  // Origins and analysis are appended after the record's members, in this order, whatever order
  // the options were given in.
  ordered_json j = recordJson(result.info);
  if (origins) j["origins"] = originsJson(result.info);
  if (analysis) j["analysis"] = analysisJson(result);
  // An indent of -1 keeps the record on one line, and the false leaves non-ASCII characters
  // unescaped. The replace handler puts U+FFFD in place of ill-formed UTF-8, where the default
  // handler would throw on a name holding byte FF.
  return j.dump(-1, ' ', false, ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace velnor::testing::earlier
