/*
 * Describes the members of a ReleaseInfo record as rows of one table and reads, writes and looks
 * them up through it. The table is built on first use; each row holds a current key, a legacy key,
 * a kind and, for most kinds, a pointer to the member or functions that yield its label. Code that
 * handles a row switches on its kind to pick the matching pointer, so kind and pointer must agree.
 * valueReader cuts a row down to what appendJsonMember needs, while appendTextValue works from the
 * row itself. originKey stands apart: it maps the field a value came from to a member key.
 */
#include "fields.hpp"

#include <algorithm>
#include <cstdio>

#include "json_text.hpp"

namespace velnor::tool {

namespace {

// Uses the enumeration's number as an index into the table. A number past the end gives an empty
// view instead of reading outside it: 3 in the three-entry adult table gives an empty label, and a
// negative number becomes a huge size_t and does the same.
template <typename E, std::size_t N>
std::string_view tableLabel(E v, std::string_view const (&labels)[N]) {
  auto const i = static_cast<std::size_t>(v);
  return i < N ? labels[i] : std::string_view();
}

// The position in each of these tables is the enumerator's number, and nothing checks the two
// against each other, so a label inserted in the middle shifts the ones after it. Entry 0 is empty
// and stands for no verdict, which the JSON writer turns into null.
constexpr std::string_view kContentLabels[] = {"",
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
// These are label texts, not booleans: JSON gets them as strings. The label "false" is not empty,
// so it counts as a value and is kept when defaults are omitted; only entry 0 is a default.
constexpr std::string_view kAdultLabels[] = {"", "false", "true"};
// The label "none" is a verdict in its own right and differs from the empty entry 0, which means
// there is no verdict. The same holds for "none" in kSpecialLabels.
constexpr std::string_view kNumberingLabels[] = {"",       "season_episode", "absolute",
                                                 "volume", "date",           "none"};
constexpr std::string_view kPackLabels[] = {"",       "single",       "episode_batch", "volume",
                                            "season", "multi_season", "complete"};
constexpr std::string_view kSpecialLabels[] = {"", "none", "ova", "special", "movie"};

// Lists a table's labels without the empty entry 0, so the adult table yields two labels, "false"
// and "true".
template <std::size_t N>
std::vector<std::string_view> tableLabels(std::string_view const (&labels)[N]) {
  return {labels + 1, labels + N};
}

// Labels of a library enumeration: 1, 2, ... until the label function gives none.
template <typename E>
std::vector<std::string_view> libraryLabels() {
  std::vector<std::string_view> out;
  // Number 0 is skipped as the unset value. The walk ends at the first empty label, so a gap in an
  // enumeration's labels would hide those after it; the bound matches the largest number a
  // one-byte label code can hold.
  for (int i = 1; i < 256; ++i) {
    std::string_view const l = velnor::label(static_cast<E>(i));
    if (l.empty()) break;
    out.push_back(l);
  }
  return out;
}

// Writes year, month and day padded with zeros, so 2024, 3 and 7 become 2024-03-07. The braces in
// int{...} and unsigned{...} make the build fail if a date part's type could lose values in the
// conversion.
void appendDate(std::string& out, Date const& d) {
  char buffer[32];
  int const n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{d.year},
                              unsigned{d.month}, unsigned{d.day});
  // snprintf returns a negative number on failure; raising it to 0 appends nothing, where a direct
  // cast to size_t would ask for an enormous length.
  out.append(buffer, static_cast<std::size_t>(std::max(n, 0)));
}

using R = ReleaseInfo;

// A label member's value as its enumeration's number, and the label of
// each number: what the writers prepare each label's text from.
template <auto M>
std::uint8_t labelCodeOf(R const& r) {
  // The member is a template argument, so each instance is a plain function whose address fits in
  // a table row. The number must fit in 0..255, or the cast would fold it onto another label's
  // code.
  return static_cast<std::uint8_t>(r.*M);
}
template <typename E>
std::string_view libraryLabelOf(std::uint8_t code) {
  // The code carries no type, so E must be the enumeration of the member given to labelCodeOf in
  // the same row. A mismatch still compiles and yields labels of the wrong enumeration.
  return velnor::label(static_cast<E>(code));
}
template <typename E>
std::string_view verdictLabelOf(std::uint8_t code) {
  // The cast back to E also picks the verdictLabel overload, and with it the label table.
  return verdictLabel(static_cast<E>(code));
}

// The record's checksum member, in records that have one.
template <typename Record>
std::string Record::*checksumMember() {
  // The test depends on the template parameter, so a record type without the member takes the
  // other branch instead of failing to compile. That is why this is a template although it is used
  // with one record type.
  if constexpr (requires { &Record::crc32; }) {
    return &Record::crc32;
  } else {
    // A null member pointer tells table() to leave the row out.
    return nullptr;
  }
}

// The record's fallback reason member, in records that have one.
template <typename Record>
std::string Record::*fallbackReasonMember() {
  if constexpr (requires { &Record::fallbackReason; }) {
    return &Record::fallbackReason;
  } else {
    return nullptr;
  }
}

// The rows are built once, on the first call, and never change afterwards, so pointers and spans
// into the vector stay valid. Initialisation of a local static is safe when several threads make
// the first call. The order of the calls below is the order in which members() presents the rows.
std::vector<Member> const& table() {
  static std::vector<Member> const t = [] {
    std::vector<Member> v;
    // Each helper sets the one pointer that belongs to its kind. The switches further down
    // dereference that pointer without a null test, so a row of a given kind must not be added
    // without it.
    auto text = [&](std::string_view key, std::string_view legacy, std::string R::*m,
                    std::string_view meaning) {
      v.push_back(
          {.key = key, .legacyKey = legacy, .kind = Kind::Text, .meaning = meaning, .text = m});
    };
    auto list = [&](std::string_view key, std::string_view legacy, std::vector<std::string> R::*m,
                    std::string_view meaning) {
      v.push_back(
          {.key = key, .legacyKey = legacy, .kind = Kind::TextList, .meaning = meaning, .list = m});
    };
    auto number = [&](std::string_view key, std::string_view legacy,
                      std::optional<std::int32_t> R::*m, std::string_view meaning) {
      v.push_back(
          {.key = key, .legacyKey = legacy, .kind = Kind::Number, .meaning = meaning, .number = m});
    };
    // A flag always has a value, as integers and confidences do; rows of these three kinds are the
    // ones marked legacyAlways.
    auto flag = [&](std::string_view key, std::string_view legacy, bool R::*m,
                    std::string_view meaning) {
      v.push_back({.key = key,
                   .legacyKey = legacy,
                   .kind = Kind::Flag,
                   .meaning = meaning,
                   .legacyAlways = true,
                   .flag = m});
    };
    auto confidence = [&](std::string_view key, std::string_view legacy, float R::*m,
                          std::string_view meaning) {
      v.push_back({.key = key,
                   .legacyKey = legacy,
                   .kind = Kind::Confidence,
                   .meaning = meaning,
                   .legacyAlways = true,
                   .confidence = m});
    };
    // A label can be reached two ways: get reads the text straight from the record, while code
    // followed by ofCode goes through a number, so texts can be prepared once per number. Both
    // ways must give the same text for a row. The function all lists the possible labels.
    auto label = [&](std::string_view key, std::string_view legacy,
                     std::string_view (*get)(R const&), std::vector<std::string_view> (*all)(),
                     std::string_view meaning, std::uint8_t (*code)(R const&),
                     std::string_view (*ofCode)(std::uint8_t)) {
      v.push_back({.key = key,
                   .legacyKey = legacy,
                   .kind = Kind::Label,
                   .meaning = meaning,
                   .label = get,
                   .labels = all,
                   .labelCode = code,
                   .labelOfCode = ofCode});
    };

    text("input", "input", &R::input, "the trimmed name that was parsed");
    text("title", "title", &R::title, "main title");
    text("episode_title", "episodeTitle", &R::episodeTitle, "episode title");
    list("alternative_titles", "alternativeTitles", &R::alternativeTitles,
         "further titles, in order of appearance");
    text("franchise_prefix", "franchisePrefix", &R::franchisePrefix,
         "franchise or series prefix written before the title");
    number("year", "year", &R::year, "release year");
    // Date rows carry no pointer: the code for this kind reads r.airDate directly. A second Date
    // row would therefore show the air date again, not another member.
    v.push_back({.key = "air_date",
                 .legacyKey = "airDate",
                 .kind = Kind::Date,
                 .meaning = "air date of a dated episode"});
    number("season", "season", &R::season, "season number (first of a range)");
    number("last_season", "lastSeason", &R::lastSeason, "last season of a season range");
    number("episode", "episode", &R::episode, "episode number (first of a range)");
    number("last_episode", "lastEpisode", &R::lastEpisode, "last episode of an episode range");
    number("absolute_episode", "absoluteEpisode", &R::absoluteEpisode, "absolute episode number");
    number("last_absolute_episode", "lastAbsoluteEpisode", &R::lastAbsoluteEpisode,
           "last absolute episode of a range");
    number("episode_count", "episodeCount", &R::episodeCount, "number of episodes a range covers");
    // The lambda picks the right overload of velnor::label and, as it captures nothing, converts
    // to the plain function pointer the row stores. The member is named twice and its enumeration
    // twice in such a row; they must be changed together.
    label(
        "resolution", "resolution", [](R const& r) { return velnor::label(r.resolution); },
        libraryLabels<ResolutionTier>, "picture resolution tier",
        labelCodeOf<&R::resolution>, libraryLabelOf<ResolutionTier>);
    label(
        "source", "source", [](R const& r) { return velnor::label(r.source); },
        libraryLabels<SourceKind>, "release source",
        labelCodeOf<&R::source>, libraryLabelOf<SourceKind>);
    text("platform", "platform", &R::platform, "canonical platform or streaming service name");
    label(
        "video_codec", "videoCodec", [](R const& r) { return velnor::label(r.videoCodec); },
        libraryLabels<VideoCodec>, "video codec",
        labelCodeOf<&R::videoCodec>, libraryLabelOf<VideoCodec>);
    text("audio_codec", "audioCodec", &R::audioCodec, "canonical audio codec");
    text("audio_channels", "audioChannels", &R::audioChannels, "canonical channel layout");
    text("audio_profile", "audioProfile", &R::audioProfile,
         "canonical audio feature (for example object audio)");
    text("hdr", "hdr", &R::hdr,
         "strongest HDR format found; SDR when none was (video records only)");
    label(
        "edition", "edition", [](R const& r) { return velnor::label(r.edition); },
        libraryLabels<EditionKind>, "the primary edition",
        labelCodeOf<&R::edition>, libraryLabelOf<EditionKind>);
    // Like Date, this kind has no member pointer and is tied to r.editions in the code that reads
    // it. The labels function still serves to list the possible values.
    v.push_back({.key = "editions",
                 .legacyKey = "editions",
                 .kind = Kind::LabelList,
                 .meaning = "every edition found, without repeats, by priority",
                 .labels = libraryLabels<EditionKind>});
    text("release_group", "releaseGroup", &R::releaseGroup, "the first accepted release group");
    list("release_groups", "releaseGroups", &R::releaseGroups,
         "every accepted release group, without repeats");
    // When the record type has no such member the row is absent, so findMember("crc32", false)
    // returns null rather than a row without a pointer.
    if (auto const crc32 = checksumMember<R>()) {
      v.push_back({.key = "crc32",
                   .legacyKey = "crc32",
                   .kind = Kind::Text,
                   .meaning = "CRC32 checksum tag, eight upper-case hexadecimal digits",
                   .newer = true,
                   .text = crc32});
    }
    text("container", "container", &R::container, "canonical container or file extension");
    label(
        "medium", "medium", [](R const& r) { return velnor::label(r.medium); },
        libraryLabels<MediumKind>, "medium",
        labelCodeOf<&R::medium>, libraryLabelOf<MediumKind>);
    label(
        "subtitle_format", "subtitleFormat",
        [](R const& r) { return velnor::label(r.subtitleFormat); }, libraryLabels<SubtitleFormat>,
        "subtitle format",
        labelCodeOf<&R::subtitleFormat>, libraryLabelOf<SubtitleFormat>);
    list("languages", "languages", &R::languages, "audio language codes, without repeats");
    list("subtitle_languages", "subtitleLanguages", &R::subtitleLanguages,
         "subtitle language codes, without repeats");
    // The default is 1, not 0: with defaults omitted, revision 1 is left out, while 2, and also 0,
    // is written.
    v.push_back({.key = "revision",
                 .legacyKey = "revision",
                 .kind = Kind::Integer,
                 .meaning = "release revision; 1 when nothing says otherwise",
                 .legacyAlways = true,
                 .integer = &R::revision,
                 .integerDefault = 1});
    v.push_back({.key = "real_count",
                 .legacyKey = "realCount",
                 .kind = Kind::Integer,
                 .meaning = "number of REAL tags",
                 .legacyAlways = true,
                 .integer = &R::realCount,
                 .integerDefault = 0});
    flag("proper", "proper", &R::proper, "a PROPER tag was seen");
    flag("repack", "repack", &R::repack, "a REPACK or RERIP tag was seen");
    flag("pack", "pack", &R::pack, "the release holds several episodes or volumes");
    flag("special", "special", &R::special, "a special, OVA or extra");
    flag("complete", "complete", &R::complete, "a complete series or season");
    flag("hdr10", "hdr10", &R::hdr10, "HDR10");
    flag("dolby_vision", "dolbyVision", &R::dolbyVision, "Dolby Vision");
    flag("hdr10_plus", "hdr10Plus", &R::hdr10Plus, "HDR10+");
    flag("hlg", "hlg", &R::hlg, "hybrid log-gamma HDR");
    flag("remux", "remux", &R::remux, "a remux of a disc");
    flag("ai_upscale", "aiUpscale", &R::aiUpscale, "upscaled by a neural network");
    flag("ten_bit", "tenBit", &R::tenBit, "10-bit video");
    flag("hybrid", "hybrid", &R::hybrid, "a hybrid of several sources");
    flag("light_encode", "lightEncode", &R::lightEncode, "a small, light encode");
    flag("three_d", "threeD", &R::threeD, "3D video");
    flag("downscaled", "downscaled", &R::downscaled, "downscaled from a higher resolution");
    flag("dual_audio", "dualAudio", &R::dualAudio, "two audio languages");
    flag("english_dub", "englishDub", &R::englishDub, "English dubbed");
    flag("multi_audio", "multiAudio", &R::multiAudio, "several audio languages");
    flag("multi_subs", "multiSubs", &R::multiSubs, "several subtitle languages");
    flag("hard_subs", "hardSubs", &R::hardSubs, "subtitles burnt into the picture");
    flag("anime", "anime", &R::anime, "anime verdict");
    flag("has_title", "hasTitle", &R::hasTitle, "title is not empty");
    flag("fallback", "fallback", &R::fallback,
         "the record was filled from the whole name without the segmenter (fallback_reason "
         "says why)");
    if (auto const reason = fallbackReasonMember<R>()) {
      v.push_back({.key = "fallback_reason",
                   .legacyKey = "fallbackReason",
                   .kind = Kind::Text,
                   .meaning = "why the record is a fallback record: \"too long for the network\", "
                              "or \"internal error: \" and the error met; empty otherwise",
                   .newer = true,
                   .text = reason});
    }
    // Verdict rows take their texts from the tables at the top of the file instead of
    // velnor::label. The table used for the list must be the one the verdictLabel overload uses,
    // or the listed labels and the written ones would differ.
    label(
        "content_kind", "contentKind", [](R const& r) { return verdictLabel(r.contentKind); },
        [] { return tableLabels(kContentLabels); }, "content kind verdict",
        labelCodeOf<&R::contentKind>, verdictLabelOf<ContentKind>);
    label(
        "numbering_kind", "numberingKind", [](R const& r) { return verdictLabel(r.numberingKind); },
        [] { return tableLabels(kNumberingLabels); }, "numbering verdict",
        labelCodeOf<&R::numberingKind>, verdictLabelOf<NumberingKind>);
    label(
        "pack_scope", "packScope", [](R const& r) { return verdictLabel(r.packScope); },
        [] { return tableLabels(kPackLabels); }, "pack scope verdict",
        labelCodeOf<&R::packScope>, verdictLabelOf<PackScope>);
    label(
        "special_kind", "specialKind", [](R const& r) { return verdictLabel(r.specialKind); },
        [] { return tableLabels(kSpecialLabels); }, "special kind verdict",
        labelCodeOf<&R::specialKind>, verdictLabelOf<SpecialKind>);
    label(
        "adult_kind", "adultKind", [](R const& r) { return verdictLabel(r.adultKind); },
        [] { return tableLabels(kAdultLabels); }, "adult verdict",
        labelCodeOf<&R::adultKind>, verdictLabelOf<AdultKind>);
    // The confidences are rows of their own, apart from the verdicts they belong to, so a verdict
    // and its probability are omitted or written independently.
    confidence("content_confidence", "contentConfidence", &R::contentConfidence,
               "probability of content_kind");
    confidence("anime_confidence", "animeConfidence", &R::animeConfidence,
               "probability of the anime verdict");
    confidence("numbering_confidence", "numberingConfidence", &R::numberingConfidence,
               "probability of numbering_kind");
    confidence("pack_confidence", "packConfidence", &R::packConfidence,
               "probability of pack_scope");
    confidence("special_confidence", "specialConfidence", &R::specialConfidence,
               "probability of special_kind");
    confidence("adult_confidence", "adultConfidence", &R::adultConfidence,
               "probability of adult_kind");
    return v;
  }();
  return t;
}

}  // namespace

// The overloads are where an enumeration is tied to its table. tableLabel accepts any enumeration
// with any table, so a wrong pairing here would compile and give wrong labels.
std::string_view verdictLabel(ContentKind v) {
  return tableLabel(v, kContentLabels);
}
std::string_view verdictLabel(AdultKind v) {
  return tableLabel(v, kAdultLabels);
}
std::string_view verdictLabel(NumberingKind v) {
  return tableLabel(v, kNumberingLabels);
}
std::string_view verdictLabel(PackScope v) {
  return tableLabel(v, kPackLabels);
}
std::string_view verdictLabel(SpecialKind v) {
  return tableLabel(v, kSpecialLabels);
}

// The span views the static table, so it stays usable after the call and costs no copy.
std::span<Member const> members() {
  return table();
}

// Searches the table in order for an exact, case-sensitive match and returns null when there is
// none. Only one key set is searched: "airDate" is found with legacy set and not without it, while
// "year" is found either way because both its keys are the same.
Member const* findMember(std::string_view key, bool legacy) {
  for (auto const& m : table()) {
    if ((legacy ? m.legacyKey : m.key) == key) return &m;
  }
  return nullptr;
}

// Tells whether a member holds the value that means nothing was found. The tests repeat those
// appendJsonMember makes under omitAtDefault, so a change to one must be made in the other, or the
// two would disagree on which members are present.
bool atDefault(Member const& m, ReleaseInfo const& r) {
  switch (m.kind) {
    case Kind::Text:
      return (r.*m.text).empty();
    case Kind::TextList:
      return (r.*m.list).empty();
    case Kind::Number:
      return !(r.*m.number).has_value();
    case Kind::Integer:
      return r.*m.integer == m.integerDefault;
    case Kind::Date:
      return r.airDate.empty();
    case Kind::Flag:
      return !(r.*m.flag);
    case Kind::Label:
      return m.label(r).empty();
    case Kind::LabelList:
      return r.editions.empty();
    case Kind::Confidence:
      // The comparison is exact: a probability of 0.0001 is already a value, not a default.
      return r.*m.confidence == 0.0f;
  }
  // Reached only if kind holds a number that matches no case; such a row counts as being at its
  // default.
  return true;
}

// The names state what the JSON value can be: the kinds with "or null" are those for which
// appendJsonMember writes null when there is no value. Text and lists give an empty string or an
// empty list instead.
std::string_view kindName(Kind kind) {
  switch (kind) {
    case Kind::Text:
      return "text";
    case Kind::TextList:
      return "list of text";
    case Kind::Number:
      return "integer or null";
    case Kind::Integer:
      return "integer";
    case Kind::Date:
      return "date or null";
    case Kind::Flag:
      return "boolean";
    case Kind::Label:
      return "label or null";
    case Kind::LabelList:
      return "list of labels";
    case Kind::Confidence:
      return "number 0..1";
  }
  return "";
}

// Copies the one pointer the row's kind uses, so a writer can prepare readers once and reuse them
// for many records. Only the slot of v.get named by v.kind is filled in, so the kind must be
// checked before the slot is read.
ValueReader valueReader(Member const& m) {
  ValueReader v;
  v.kind = m.kind;
  v.integerDefault = m.integerDefault;
  switch (m.kind) {
    case Kind::Text:
      v.get.text = m.text;
      break;
    case Kind::TextList:
      v.get.list = m.list;
      break;
    case Kind::Number:
      v.get.number = m.number;
      break;
    case Kind::Integer:
      v.get.integer = m.integer;
      break;
    case Kind::Flag:
      v.get.flag = m.flag;
      break;
    case Kind::Confidence:
      v.get.confidence = m.confidence;
      break;
    case Kind::Label:
      v.get.label = m.label;
      break;
    // These kinds need no pointer, as appendJsonMember reads airDate and editions from the record
    // itself.
    case Kind::Date:
    case Kind::LabelList:
      break;
  }
  return v;
}

// Appends key and value, or leaves out untouched and returns false when the value is omitted, so a
// caller can tell whether a member was written. The key is added as it stands and must already
// hold its quotes and colon: with "year": as key and 1999 as value the result is "year":1999. An
// unset year gives "year":null, or nothing under omitAtDefault.
bool appendJsonMember(std::string& out, std::string_view key, ValueReader const& v,
                      ReleaseInfo const& r, bool omitAtDefault, bool doubleDigits) {
  // Each kind tests its default and writes its value in one place, so that
  // a record's seventy members cost one dispatch each.
  switch (v.kind) {
    case Kind::Text: {
      std::string const& t = r.*v.get.text;
      // The test has to come before the key is appended; otherwise an omitted member would leave
      // its key behind. The other cases keep the same order.
      if (omitAtDefault && t.empty()) return false;
      out += key;
      appendJsonString(out, t);
      return true;
    }
    case Kind::TextList: {
      auto const& list = r.*v.get.list;
      if (omitAtDefault && list.empty()) return false;
      out += key;
      out += '[';
      bool first = true;
      for (auto const& s : list) {
        // The comma goes before each item but the first, so an empty list comes out as [] and no
        // comma trails.
        if (!first) out += ',';
        first = false;
        appendJsonString(out, s);
      }
      out += ']';
      return true;
    }
    case Kind::Number: {
      auto const& n = r.*v.get.number;
      if (omitAtDefault && !n) return false;
      out += key;
      if (n) {
        appendJsonInteger(out, *n);
      } else {
        out += "null";
      }
      return true;
    }
    case Kind::Integer: {
      std::int32_t const n = r.*v.get.integer;
      if (omitAtDefault && n == v.integerDefault) return false;
      out += key;
      appendJsonInteger(out, n);
      return true;
    }
    case Kind::Date:
      if (omitAtDefault && r.airDate.empty()) return false;
      out += key;
      if (r.airDate.empty()) {
        out += "null";
      } else {
        // The quotes are added by hand because appendDate writes the bare date, which needs no
        // escaping; appendTextValue uses the same function without quotes.
        out += '"';
        appendDate(out, r.airDate);
        out += '"';
      }
      return true;
    case Kind::Flag: {
      bool const set = r.*v.get.flag;
      if (omitAtDefault && !set) return false;
      out += key;
      appendJsonBool(out, set);
      return true;
    }
    case Kind::Label: {
      std::string_view const l = v.get.label(r);
      if (omitAtDefault && l.empty()) return false;
      out += key;
      // An empty label means no value and becomes null, so readers need not tell an empty string
      // from a missing verdict.
      if (l.empty()) {
        out += "null";
      } else {
        appendJsonString(out, l);
      }
      return true;
    }
    case Kind::LabelList: {
      if (omitAtDefault && r.editions.empty()) return false;
      out += key;
      out += '[';
      bool first = true;
      for (auto e : r.editions) {
        if (!first) out += ',';
        first = false;
        appendJsonString(out, velnor::label(e));
      }
      out += ']';
      return true;
    }
    case Kind::Confidence: {
      float const p = r.*v.get.confidence;
      if (omitAtDefault && p == 0.0f) return false;
      out += key;
      // This is the only kind for which doubleDigits has an effect.
      appendConfidence(out, p, doubleDigits);
      return true;
    }
  }
  return false;
}

// The empty key leaves just the value, and with omitAtDefault false a value is written even at its
// default, so the result can be ignored. It builds a reader on each call; code that writes many
// records can prepare the readers once and call appendJsonMember.
void appendJsonValue(std::string& out, Member const& m, ReleaseInfo const& r, bool doubleDigits) {
  appendJsonMember(out, {}, valueReader(m), r, false, doubleDigits);
}

// Writes the bare value for plain text output: texts are neither quoted nor escaped, and list
// items are joined with a bar, so en and de become en|de. Where JSON has null, for an unset
// number, date or label, nothing is appended.
void appendTextValue(std::string& out, Member const& m, ReleaseInfo const& r) {
  switch (m.kind) {
    case Kind::Text:
      out += r.*m.text;
      return;
    case Kind::TextList: {
      bool first = true;
      for (auto const& s : r.*m.list) {
        if (!first) out += '|';
        first = false;
        out += s;
      }
      return;
    }
    case Kind::Number:
      if (auto const& n = r.*m.number) appendJsonInteger(out, *n);
      return;
    case Kind::Integer:
      appendJsonInteger(out, r.*m.integer);
      return;
    case Kind::Date:
      if (!r.airDate.empty()) appendDate(out, r.airDate);
      return;
    // A flag is written when false too, just as integers and confidences are written at their
    // defaults; only a missing value leaves the output empty.
    case Kind::Flag:
      appendJsonBool(out, r.*m.flag);
      return;
    case Kind::Label:
      out += m.label(r);
      return;
    case Kind::LabelList: {
      bool first = true;
      for (auto e : r.editions) {
        if (!first) out += '|';
        first = false;
        out += velnor::label(e);
      }
      return;
    }
    case Kind::Confidence:
      appendJsonFloat32(out, r.*m.confidence);
      return;
  }
}

// Names the member a traced value belongs to. Legacy output uses the field's own name unchanged.
// Otherwise fields whose name differs from the member's key are translated, so a new field needs a
// case here unless its name is already the key.
std::string_view originKey(FieldOrigin const& o, ParseResult const& result, bool legacy) {
  if (legacy) return fieldName(o.field);
  switch (o.field) {
    case Field::Subtitle:
      return "title";  // a subtitle piece is joined to the title
    case Field::AlternateTitle:
      return "alternative_titles";
    case Field::PackMarker:
      return "pack";
    case Field::SpecialMarker:
      return "special";
    case Field::Quality:
      return "resolution";
    case Field::ReleaseSource:
      return "source";
    case Field::Codec:
      return "video_codec";
    case Field::BitDepth:
      return "ten_bit";
    case Field::AudioLanguage:
      return "languages";
    case Field::SubtitleLanguage:
      return "subtitle_languages";
    case Field::Audio:
      // One field covers three members; the span the value came from says which.
      for (auto const& s : result.analysis.spans) {
        // Both ends must match: for an origin at 20 to 25, a span at 20 to 23 is passed over even
        // though it overlaps.
        if (s.start != o.start || s.end != o.end) continue;
        if (s.type == SpanType::AudioChannels) return "audio_channels";
        if (s.type == SpanType::AudioFeature) return "audio_profile";
        // This leaves the loop, not the switch: the first span with the same bounds decides, and
        // if it is neither channels nor feature the answer is audio_codec. The same answer is
        // given when no span matches.
        break;
      }
      return "audio_codec";
    default:
      // The other field names are already the members' names (site_banner and
      // tracker_tag name stretches the record keeps no member for).
      return fieldName(o.field);
  }
}

}  // namespace velnor::tool
