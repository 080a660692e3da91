// The native half of the Python package: parsers that release the GIL, the
// read-only release record, and the columns a data frame is built from.
//
// Python sees four things: Core (the loaded models of one directory, with a
// pool of C++ parsers so that any number of Python threads can parse at once),
// ParserBase (the native base of velnor.Parser, whose parse() is one call
// into C++), Release (one record, converted to Python objects only when an
// attribute is read), and a few module functions. The two types called once
// per name, Release and ParserBase, are written against the CPython API;
// the rest is pybind11.
#include <pybind11/pybind11.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <iterator>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "velnor/parser.hpp"
#include "velnor/release.hpp"

namespace py = pybind11;

namespace {

using velnor::ReleaseInfo;

// Every member of the record exposed as an attribute, in declaration order,
// with its Python name (the member's name in snake_case) and its docstring.
// `input` and `origins` are bound on their own.
#define VELNOR_RELEASE_MEMBERS(X)                                                                 \
  X(medium, "medium", "What kind of file or media the name is (MediumKind), or None.")            \
  X(container, "container", "Canonical container or file extension (\"mkv\"), or None.")          \
  X(title, "title", "Main title, or None.")                                                       \
  X(episodeTitle, "episode_title", "Episode title, or None.")                                     \
  X(alternativeTitles, "alternative_titles",                                                      \
    "Further titles (tuple of str), in order of appearance.")                                     \
  X(franchisePrefix, "franchise_prefix",                                                          \
    "Franchise or series prefix written before the title, or None.")                              \
  X(year, "year", "Release year (int), or None.")                                                 \
  X(airDate, "air_date",                                                                          \
    "Air date of a dated episode (datetime.date), or None; to_dict() keeps a date that does not " \
    "exist in the calendar as its text.")                                                         \
  X(resolution, "resolution", "Picture resolution tier (ResolutionTier), or None.")               \
  X(source, "source", "Release source (SourceKind), or None.")                                    \
  X(platform, "platform", "Canonical platform or streaming service name, or None.")               \
  X(proper, "proper", "A PROPER tag was seen.")                                                   \
  X(repack, "repack", "A REPACK or RERIP tag was seen.")                                          \
  X(revision, "revision", "Release revision (int); 1 when nothing says otherwise.")               \
  X(realCount, "real_count", "Number of REAL tags seen (int).")                                   \
  X(edition, "edition", "The primary edition (EditionKind), or None.")                            \
  X(editions, "editions",                                                                         \
    "Every edition found (tuple of EditionKind), without repeats, by priority.")                  \
  X(videoCodec, "video_codec", "Video codec (VideoCodec), or None.")                              \
  X(audioCodec, "audio_codec", "Canonical audio codec text, or None.")                            \
  X(audioChannels, "audio_channels", "Canonical channel layout text (\"5.1\"), or None.")         \
  X(audioProfile, "audio_profile",                                                                \
    "Canonical audio feature text (object audio such as \"Atmos\"), or None.")                    \
  X(hdr, "hdr", "Label of the strongest HDR format found; \"SDR\" when none was.")                \
  X(releaseGroup, "release_group", "The first accepted release group, or None.")                  \
  X(releaseGroups, "release_groups",                                                              \
    "Every accepted release group (tuple of str), without repeats.")                              \
  X(crc32, "crc32", "CRC32 checksum tag of the file, as eight upper-case hex digits, or None.")     \
  X(season, "season", "Season number (first of a range), or None.")                               \
  X(lastSeason, "last_season", "Last season of a season range, or None.")                         \
  X(episode, "episode", "Episode number (first of a range), or None.")                            \
  X(lastEpisode, "last_episode", "Last episode of an episode range, or None.")                    \
  X(absoluteEpisode, "absolute_episode", "Absolute episode number, or None.")                     \
  X(lastAbsoluteEpisode, "last_absolute_episode", "Last absolute episode of a range, or None.")   \
  X(episodeCount, "episode_count", "Number of episodes a range covers, or None.")                 \
  X(pack, "pack", "The release holds several episodes, a volume or a season.")                    \
  X(special, "special", "A special-episode marker (OVA, SP, Special) was seen.")                  \
  X(complete, "complete", "The pack says it is complete.")                                        \
  X(hdr10, "hdr10", "HDR10 was named.")                                                           \
  X(dolbyVision, "dolby_vision", "Dolby Vision was named.")                                       \
  X(hdr10Plus, "hdr10_plus", "HDR10+ was named.")                                                 \
  X(hlg, "hlg", "HLG (hybrid log-gamma) HDR was named.")                                          \
  X(remux, "remux", "A remux of a disc.")                                                         \
  X(aiUpscale, "ai_upscale", "Upscaled by a machine-learning model.")                             \
  X(tenBit, "ten_bit", "The video is 10-bit (10bit, Hi10P).")                                     \
  X(hybrid, "hybrid", "A hybrid of several sources.")                                             \
  X(lightEncode, "light_encode", "A small, light encode.")                                        \
  X(threeD, "three_d", "3D video (SBS, OU and the like).")                                        \
  X(downscaled, "downscaled", "Downscaled from a higher resolution that the name also gives.")    \
  X(dualAudio, "dual_audio", "Two audio languages (Dual Audio).")                                 \
  X(englishDub, "english_dub", "The release has an English dub.")                                 \
  X(multiAudio, "multi_audio", "Several audio languages (MULTi).")                                \
  X(multiSubs, "multi_subs", "Several subtitle languages.")                                       \
  X(hardSubs, "hard_subs", "Subtitles burnt into the picture.")                                   \
  X(subtitleFormat, "subtitle_format", "Subtitle format (SubtitleFormat), or None.")              \
  X(languages, "languages", "Audio language codes (tuple of str), without repeats.")              \
  X(subtitleLanguages, "subtitle_languages",                                                      \
    "Subtitle language codes (tuple of str), without repeats.")                                   \
  X(anime, "anime", "The segmenter's anime verdict.")                                             \
  X(hasTitle, "has_title", "`title` is not empty.")                                               \
  X(fallback, "fallback",                                                                         \
    "The record was filled from the whole name alone, without the segmenter; see "                \
    "fallback_reason.")                                                                           \
  X(fallbackReason, "fallback_reason",                                                            \
    "Why the record is a fallback record, or None: \"too long for the network\", or "              \
    "\"internal error: \" and the error met when reading the name hit a fault of the library.")   \
  X(contentKind, "content_kind", "Verdict on what the release is (ContentKind), or None.")        \
  X(numberingKind, "numbering_kind",                                                              \
    "Verdict on how episodes are numbered (NumberingKind), or None.")                             \
  X(packScope, "pack_scope",                                                                      \
    "Verdict on how much of a series the release holds (PackScope), or None.")                    \
  X(specialKind, "special_kind",                                                                  \
    "Verdict on special, OVA or movie of a series (SpecialKind), or None.")                       \
  X(adultKind, "adult_kind", "Verdict on adult content (AdultKind), or None.")                    \
  X(contentConfidence, "content_confidence",                                                      \
    "Probability (0-1) of the content verdict; 0 when there is none.")                            \
  X(animeConfidence, "anime_confidence",                                                          \
    "Probability (0-1) of the anime verdict; 0 when there is none.")                              \
  X(numberingConfidence, "numbering_confidence",                                                  \
    "Probability (0-1) of the numbering verdict; 0 when there is none.")                          \
  X(packConfidence, "pack_confidence",                                                            \
    "Probability (0-1) of the pack verdict; 0 when there is none.")                               \
  X(specialConfidence, "special_confidence",                                                      \
    "Probability (0-1) of the special verdict; 0 when there is none.")                            \
  X(adultConfidence, "adult_confidence",                                                          \
    "Probability (0-1) of the adult verdict; 0 when there is none.")

// ---------------------------------------------------------------------------
// Python objects the conversions need, taken from velnor._types at import.
// Never freed: they must outlive every Release, and destroying Python objects
// after the interpreter has finalised would crash.

enum Table : int {
  kMedium,
  kResolution,
  kSource,
  kVideoCodec,
  kSubtitleFormat,
  kEdition,
  kContent,
  kAdult,
  kNumbering,
  kPack,
  kSpecial,
  kField,
  kTableCount
};

struct PythonTypes {
  // members[t][n] is the Python member for the library's number n (None at 0
  // for the 1-based ones, and for a number Python has no member for);
  // labels[t][n] its label; codes[t][n] its position in the Python
  // enumeration (the pandas category code), -1 for none.
  std::vector<py::object> members[kTableCount];
  std::vector<std::string> labels[kTableCount];
  std::vector<std::int8_t> codes[kTableCount];
  py::object date;
  py::object fieldOrigin;
  py::object modelError;
};
PythonTypes* types = nullptr;

int tableOf(velnor::MediumKind) {
  return kMedium;
}
int tableOf(velnor::ResolutionTier) {
  return kResolution;
}
int tableOf(velnor::SourceKind) {
  return kSource;
}
int tableOf(velnor::VideoCodec) {
  return kVideoCodec;
}
int tableOf(velnor::SubtitleFormat) {
  return kSubtitleFormat;
}
int tableOf(velnor::EditionKind) {
  return kEdition;
}
int tableOf(velnor::ContentKind) {
  return kContent;
}
int tableOf(velnor::AdultKind) {
  return kAdult;
}
int tableOf(velnor::NumberingKind) {
  return kNumbering;
}
int tableOf(velnor::PackScope) {
  return kPack;
}
int tableOf(velnor::SpecialKind) {
  return kSpecial;
}
int tableOf(velnor::Field) {
  return kField;
}

// The library's label of number n of the enumeration behind table t; empty
// past the end of the table.
std::string_view libraryLabel(int t, int n) {
  switch (t) {
    case kMedium:
      return velnor::label(static_cast<velnor::MediumKind>(n));
    case kResolution:
      return velnor::label(static_cast<velnor::ResolutionTier>(n));
    case kSource:
      return velnor::label(static_cast<velnor::SourceKind>(n));
    case kVideoCodec:
      return velnor::label(static_cast<velnor::VideoCodec>(n));
    case kSubtitleFormat:
      return velnor::label(static_cast<velnor::SubtitleFormat>(n));
    case kEdition:
      return velnor::label(static_cast<velnor::EditionKind>(n));
    case kContent:
      return velnor::label(static_cast<velnor::ContentKind>(n));
    case kAdult:
      return velnor::label(static_cast<velnor::AdultKind>(n));
    case kNumbering:
      return velnor::label(static_cast<velnor::NumberingKind>(n));
    case kPack:
      return velnor::label(static_cast<velnor::PackScope>(n));
    case kSpecial:
      return velnor::label(static_cast<velnor::SpecialKind>(n));
    default:
      return {};
  }
}
// Every enumeration of the record but Field is matched by label.
constexpr int kLabelledTables = kSpecial + 1;

void addMember(int t, py::handle member, int code) {
  types->members[t].push_back(py::reinterpret_borrow<py::object>(member));
  types->labels[t].push_back(member.attr("value").cast<std::string>());
  types->codes[t].push_back(static_cast<std::int8_t>(code));
}

void loadTypes() {
  auto const module = py::module_::import("velnor._types");
  types = new PythonTypes;
  py::dict const numbered = module.attr("NUMBERED_ENUMS");
  char const* const keys[] = {"medium",          "resolution", "source",       "video_codec",
                              "subtitle_format", "edition",    "content_kind", "adult_kind",
                              "numbering_kind",  "pack_scope", "special_kind"};
  for (int t = 0; t < kField; ++t) {
    py::object const cls = numbered[keys[t]];
    types->members[t].push_back(py::none());
    types->labels[t].emplace_back();
    types->codes[t].push_back(-1);
    if (t < kLabelledTables) {
      // Matched by label, so members the library gains or Python lists ahead
      // of the library never shift the others.
      std::map<std::string, std::pair<py::object, int>> byLabel;
      int code = 0;
      for (auto member : cls) {
        byLabel[member.attr("value").cast<std::string>()] = {
            py::reinterpret_borrow<py::object>(member), code++};
      }
      for (int n = 1; n < 256; ++n) {
        std::string_view const label = libraryLabel(t, n);
        if (label.empty()) break;
        auto const found = byLabel.find(std::string(label));
        if (found == byLabel.end()) {
          types->members[t].push_back(py::none());
          types->labels[t].emplace_back(label);
          types->codes[t].push_back(-1);
        } else {
          addMember(t, found->second.first, found->second.second);
        }
      }
    } else {
      int code = 0;
      for (auto member : cls) addMember(t, member, code++);
    }
  }
  // Field numbers name members by position (FIELD_NUMBERS); the category code
  // is the member's position in the enumeration.
  std::map<std::string, int> fieldCodes;
  int code = 0;
  for (auto member : module.attr("Field"))
    fieldCodes[member.attr("value").cast<std::string>()] = code++;
  for (auto member : module.attr("FIELD_NUMBERS")) {
    addMember(kField, member, fieldCodes.at(member.attr("value").cast<std::string>()));
  }
  types->date = py::module_::import("datetime").attr("date");
  types->fieldOrigin = module.attr("FieldOrigin");
  types->modelError = module.attr("ModelError");
}

// ---------------------------------------------------------------------------
// C++ values to Python values. Absent values become None.

py::str text(std::string_view s) {
  // Results hold the input's bytes, which need not be UTF-8; decode the way
  // the JSON tool writes them, with U+FFFD for every invalid sequence.
  PyObject* o = PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
  if (o == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(o);
}

py::object toPython(std::string const& s) {
  if (s.empty()) return py::none();
  return text(s);
}
py::object toPython(std::vector<std::string> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out[i] = text(list[i]);
  return out;
}
py::object toPython(std::optional<std::int32_t> const& v) {
  if (!v) return py::none();
  return py::int_(*v);
}
py::object toPython(std::int32_t v) {
  return py::int_(v);
}
py::object toPython(bool v) {
  return py::bool_(v);
}
// A confidence as the shortest decimal that reads back as the same 32-bit
// float (0.99999976, not 0.9999997615814209), as the tool writes it: the
// double nearest that decimal, so repr and json.dumps print those digits and
// float32 of it is the library's value.
//
// The conversion (a shortest-digits print and a read back) costs far more
// than the rest of a value, and records repeat their confidences, so the
// last result for each of 4,096 slots of float bits is kept. Every caller
// holds the GIL, which guards the table; a slot of zeroes is the true pair
// (0.0f, 0.0).
double shortestDecimal(float v) {
  struct Slot {
    std::uint32_t bits;
    double value;
  };
  static Slot slots[4096];
  std::uint32_t bits = 0;
  std::memcpy(&bits, &v, sizeof bits);
  Slot& slot = slots[(bits * 2654435761u) >> 20];
  if (slot.bits == bits) return slot.value;
  char buffer[64];
  auto const r = std::to_chars(buffer, buffer + sizeof buffer, v);
  double nearest = 0;
  std::from_chars(buffer, r.ptr, nearest);
  slot = {bits, nearest};
  return nearest;
}

py::object toPython(float v) {
  return py::float_(shortestDecimal(v));
}

template <class E>
requires std::is_enum_v<E> py::object toPython(E v) {
  auto const& members = types->members[tableOf(v)];
  auto const n = static_cast<std::size_t>(v);
  return n < members.size() ? members[n] : py::none();
}

template <class E>
std::string_view labelOf(E v) {
  auto const& labels = types->labels[tableOf(v)];
  auto const n = static_cast<std::size_t>(v);
  return n < labels.size() ? std::string_view(labels[n]) : std::string_view();
}

py::object toPython(std::vector<velnor::EditionKind> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out[i] = toPython(list[i]);
  return out;
}

bool validDate(velnor::Date const& d) {
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1) return false;
  if (d.day > kDays[d.month - 1]) return false;
  bool const leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
  return !(d.month == 2 && d.day == 29 && !leap);
}

py::object toPython(velnor::Date const& d) {
  // The date text of to_dict() keeps whatever the record holds; a calendar
  // date that does not exist has no datetime.date and reads as None.
  if (d.empty() || !validDate(d)) return py::none();
  return types->date(d.year, d.month, d.day);
}

// For every byte offset of `s` (and its end), the index of the character it
// falls in when `s` is decoded as text() decodes it: CPython's UTF-8 decoder
// with "replace", which turns each maximal ill-formed subsequence (a valid
// lead byte with the continuation bytes that still fit it, or any other
// single byte) into one U+FFFD. Python's str indices are these characters.
std::vector<std::int32_t> characterOffsets(std::string_view s) {
  std::vector<std::int32_t> out(s.size() + 1);
  auto const at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  std::int32_t character = 0;
  while (i < s.size()) {
    unsigned char const b = at(i);
    std::size_t length = 1;                 // bytes of this character (or of its U+FFFD)
    std::size_t need = 0;                   // continuation bytes a well-formed sequence has
    unsigned char low = 0x80, high = 0xBF;  // range of the first continuation byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) low = 0xA0;
      if (b == 0xED) high = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) low = 0x90;
      if (b == 0xF4) high = 0x8F;
    }
    for (std::size_t k = 1; k <= need && i + k < s.size(); ++k) {
      unsigned char const c = at(i + k);
      if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) break;
      length = k + 1;
    }
    for (std::size_t k = 0; k < length; ++k) out[i + k] = character;
    i += length;
    ++character;
  }
  out[s.size()] = character;
  return out;
}

// A byte offset of the input as a character offset; -1 (a verdict) stays.
std::int32_t characterAt(std::vector<std::int32_t> const& offsets, std::int32_t byte) {
  if (byte < 0) return -1;
  auto const k = std::min(static_cast<std::size_t>(byte), offsets.size() - 1);
  return offsets[k];
}

py::object toPython(std::vector<velnor::FieldOrigin> const& list, std::string const& input) {
  py::tuple out(list.size());
  if (list.empty()) return out;
  auto const offsets = characterOffsets(input);
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto const& o = list[i];
    out[i] = types->fieldOrigin(toPython(o.field), text(o.value), text(o.text),
                                characterAt(offsets, o.start), characterAt(offsets, o.end),
                                toPython(o.confidence), o.start, o.end);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Pickle state: exact values (bytes for text, numbers for enumerations), so a
// record read back equals the original even when its input was not UTF-8.

py::object toState(std::string const& s) {
  return py::bytes(s);
}
py::object toState(std::vector<std::string> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out[i] = py::bytes(list[i]);
  return out;
}
py::object toState(std::optional<std::int32_t> const& v) {
  return toPython(v);
}
py::object toState(std::int32_t v) {
  return py::int_(v);
}
py::object toState(bool v) {
  return py::bool_(v);
}
py::object toState(float v) {
  return py::float_(static_cast<double>(v));
}
template <class E>
requires std::is_enum_v<E> py::object toState(E v) {
  return py::int_(static_cast<int>(v));
}
py::object toState(std::vector<velnor::EditionKind> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) out[i] = py::int_(static_cast<int>(list[i]));
  return out;
}
py::object toState(velnor::Date const& d) {
  return py::make_tuple(d.year, d.month, d.day);
}
py::object toState(std::vector<velnor::FieldOrigin> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto const& o = list[i];
    out[i] = py::make_tuple(static_cast<int>(o.field), py::bytes(o.value), py::bytes(o.text),
                            o.start, o.end, static_cast<double>(o.confidence), o.empty);
  }
  return out;
}

void fromState(py::handle h, std::string& s) {
  s = h.cast<std::string>();
}
void fromState(py::handle h, std::vector<std::string>& list) {
  list.clear();
  for (auto item : h) list.push_back(item.cast<std::string>());
}
void fromState(py::handle h, std::optional<std::int32_t>& v) {
  if (h.is_none()) {
    v.reset();
  } else {
    v = h.cast<std::int32_t>();
  }
}
void fromState(py::handle h, std::int32_t& v) {
  v = h.cast<std::int32_t>();
}
void fromState(py::handle h, bool& v) {
  v = h.cast<bool>();
}
void fromState(py::handle h, float& v) {
  v = h.cast<float>();
}
template <class E>
requires std::is_enum_v<E>
void fromState(py::handle h, E& v) {
  v = static_cast<E>(h.cast<std::uint8_t>());
}
void fromState(py::handle h, std::vector<velnor::EditionKind>& list) {
  list.clear();
  for (auto item : h) list.push_back(static_cast<velnor::EditionKind>(item.cast<std::uint8_t>()));
}
void fromState(py::handle h, velnor::Date& d) {
  auto const t = h.cast<py::tuple>();
  d.year = t[0].cast<std::int16_t>();
  d.month = t[1].cast<std::uint8_t>();
  d.day = t[2].cast<std::uint8_t>();
}
void fromState(py::handle h, std::vector<velnor::FieldOrigin>& list) {
  list.clear();
  for (auto item : h) {
    auto const t = item.cast<py::tuple>();
    velnor::FieldOrigin o;
    o.field = static_cast<velnor::Field>(t[0].cast<std::uint8_t>());
    o.value = t[1].cast<std::string>();
    o.text = t[2].cast<std::string>();
    o.start = t[3].cast<std::int32_t>();
    o.end = t[4].cast<std::int32_t>();
    o.confidence = t[5].cast<float>();
    o.empty = t[6].cast<bool>();
    list.push_back(std::move(o));
  }
}

template <class T>
bool same(T const& a, T const& b) {
  return a == b;
}
bool same(std::vector<velnor::FieldOrigin> const& a, std::vector<velnor::FieldOrigin> const& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](velnor::FieldOrigin const& x, velnor::FieldOrigin const& y) {
                      return x.field == y.field && x.value == y.value && x.text == y.text &&
                             x.start == y.start && x.end == y.end && x.confidence == y.confidence &&
                             x.empty == y.empty;
                    });
}

// ---------------------------------------------------------------------------
// The record as Python sees it.

// A record object: the Python header and the library's record in one block.
// The block comes from PyMem_RawMalloc, which needs no GIL, so a parse builds
// its record in place, in the object Python will own, while the GIL is
// released; the object is handed to Python (born) once the GIL is held again.
// Never moved after the parse, never copied.
struct ReleaseObject {
  PyObject_HEAD
  ReleaseInfo info;
};

PyTypeObject* releaseType = nullptr;  // velnor._velnor.Release, made at import

// Release cannot be subclassed, so its instances are exactly its type.
bool isRelease(PyObject* o) {
  return Py_TYPE(o) == releaseType;
}
ReleaseInfo& infoOf(PyObject* o) {
  return reinterpret_cast<ReleaseObject*>(o)->info;
}

// The record of `h`; TypeError when it is not a Release.
ReleaseInfo const& recordOf(py::handle h) {
  if (!isRelease(h.ptr())) {
    throw py::type_error(std::string("expected a velnor.Release, not ") + Py_TYPE(h.ptr())->tp_name);
  }
  return infoOf(h.ptr());
}

// A record object not yet known to Python: made and filled with or without
// the GIL; born() (GIL held) makes it a Python object. One that is never born
// is destroyed and freed with its owner.
class Unborn {
 public:
  Unborn() = default;
  // Builds the record from what makeRecord() returns, in place (the prvalue
  // initialises the object's record directly).
  template <class Make>
  static Unborn make(Make&& makeRecord) {
    Unborn out = allocate();
    out.fill(std::forward<Make>(makeRecord));
    return out;
  }
  // The memory alone, its record not yet made. parse_many allocates all its
  // records' blocks at once, so that they lie together in memory (the column
  // helpers read them one member at a time).
  static Unborn allocate() {
    void* block = PyMem_RawMalloc(sizeof(ReleaseObject));
    if (block == nullptr) throw std::bad_alloc();
    Unborn out;
    out.object_ = static_cast<ReleaseObject*>(block);
    return out;
  }
  // Makes the record of an allocated block (once).
  template <class Make>
  void fill(Make&& makeRecord) {
    ::new (static_cast<void*>(&object_->info)) ReleaseInfo(makeRecord());
    made_ = true;
  }
  Unborn(Unborn&& other) noexcept
      : object_(std::exchange(other.object_, nullptr)), made_(std::exchange(other.made_, false)) {}
  Unborn& operator=(Unborn&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = std::exchange(other.object_, nullptr);
      made_ = std::exchange(other.made_, false);
    }
    return *this;
  }
  Unborn(Unborn const&) = delete;
  Unborn& operator=(Unborn const&) = delete;
  ~Unborn() { reset(); }

  // Whether the record is made.
  bool made() const { return made_; }

  // The Python object (a new reference). Needs the GIL and a made record.
  py::object born() {
    made_ = false;
    auto* o = reinterpret_cast<PyObject*>(std::exchange(object_, nullptr));
    return py::reinterpret_steal<py::object>(PyObject_Init(o, releaseType));
  }

 private:
  void reset() {
    if (object_ == nullptr) return;
    if (made_) object_->info.~ReleaseInfo();
    PyMem_RawFree(object_);
    object_ = nullptr;
    made_ = false;
  }
  ReleaseObject* object_ = nullptr;
  bool made_ = false;
};

std::string dateText(velnor::Date const& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{d.year}, unsigned{d.month},
                unsigned{d.day});
  return buffer;
}

// Values as plain JSON types for to_dict(): text, numbers, booleans, lists
// and None. Enumerations give their labels, the air date its ISO text.
py::object plain(std::string const& s) {
  return toPython(s);
}
py::object plain(std::vector<std::string> const& list) {
  py::list out;
  for (auto const& s : list) out.append(text(s));
  return out;
}
template <class T>
requires(!std::is_enum_v<T>) py::object plain(T const& v) {
  return toPython(v);
}
// The label of every number of table t as a str (None for an empty label),
// made on first use and shared: a str is immutable.
std::vector<py::object> const& labelTexts(int t) {
  static std::vector<py::object> cache[kTableCount];
  auto& texts = cache[t];
  if (texts.empty()) {
    for (auto const& label : types->labels[t]) {
      texts.push_back(label.empty() ? py::object(py::none()) : py::object(text(label)));
    }
  }
  return texts;
}
template <class E>
py::object labelText(E v) {
  auto const& texts = labelTexts(tableOf(v));
  auto const n = static_cast<std::size_t>(v);
  return n < texts.size() ? texts[n] : py::object(py::none());
}

template <class E>
requires std::is_enum_v<E> py::object plain(E v) {
  return labelText(v);
}
py::object plain(std::vector<velnor::EditionKind> const& list) {
  py::list out;
  for (auto e : list) {
    py::object label = labelText(e);
    out.append(label.is_none() ? py::object(py::str("")) : label);
  }
  return out;
}
py::object plain(velnor::Date const& d) {
  if (d.empty()) return py::none();
  return py::str(dateText(d));
}

// The members in the order the tool writes them in its JSON lines, after
// "input". Every attribute is here once (checked when the module loads).
constexpr std::string_view kToolOrder[] = {
    "title", "episode_title", "alternative_titles", "franchise_prefix", "year", "air_date",
    "season", "last_season", "episode", "last_episode", "absolute_episode",
    "last_absolute_episode", "episode_count", "resolution", "source", "platform", "video_codec",
    "audio_codec", "audio_channels", "audio_profile", "hdr", "edition", "editions",
    "release_group", "release_groups", "crc32", "container", "medium", "subtitle_format",
    "languages", "subtitle_languages", "revision", "real_count", "proper", "repack", "pack",
    "special", "complete", "hdr10", "dolby_vision", "hdr10_plus", "hlg", "remux", "ai_upscale",
    "ten_bit", "hybrid", "light_encode", "three_d", "downscaled", "dual_audio", "english_dub",
    "multi_audio", "multi_subs", "hard_subs", "anime", "has_title", "fallback", "fallback_reason",
    "content_kind", "numbering_kind", "pack_scope", "special_kind", "adult_kind",
    "content_confidence", "anime_confidence", "numbering_confidence", "pack_confidence",
    "special_confidence", "adult_confidence"};

// The attribute number of every entry of kToolOrder.
std::vector<std::size_t> const& toolOrder() {
  static std::vector<std::size_t> const order = [] {
    static constexpr std::string_view names[] = {
#define VELNOR_NAME(member, name, doc) name,
        VELNOR_RELEASE_MEMBERS(VELNOR_NAME)
#undef VELNOR_NAME
    };
    constexpr std::size_t count = std::size(names);
    static_assert(std::size(kToolOrder) == count, "every attribute has its place in the order");
    std::vector<std::size_t> out;
    for (auto key : kToolOrder) {
      auto const at = std::find(std::begin(names), std::end(names), key);
      if (at == std::end(names)) throw std::logic_error("unknown member in the tool's order");
      out.push_back(static_cast<std::size_t>(at - std::begin(names)));
    }
    std::vector<std::size_t> sorted = out;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
      throw std::logic_error("a member twice in the tool's order");
    }
    return out;
  }();
  return order;
}

// The record as a dict of plain values under the attribute names, in the
// order of the tool's JSON lines. `compact` leaves out the members that hold
// their default (None, empty, false, 0, revision 1), as the tool does;
// `input` is always there, and first.
//
// Keys are interned str objects made once; each member's value comes from
// its own entry of a table, so only the members the dict holds are looked at.
py::object internedKey(char const* name) {
  PyObject* key = PyUnicode_InternFromString(name);
  if (key == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(key);
}

ReleaseInfo const& defaultRecord() {
  static ReleaseInfo const defaults;
  return defaults;
}

// A member as a plain value, or a null object when `compact` leaves it out.
using PlainMember = py::object (*)(ReleaseInfo const&, bool compact);
constexpr PlainMember kPlainMembers[] = {
#define VELNOR_PLAIN(member, name, doc)                                         \
  [](ReleaseInfo const& r, bool compact) -> py::object {                        \
    if (compact && same(r.member, defaultRecord().member)) return py::object(); \
    return plain(r.member);                                                     \
  },
    VELNOR_RELEASE_MEMBERS(VELNOR_PLAIN)
#undef VELNOR_PLAIN
};

void put(py::dict& d, py::object const& key, py::object const& value) {
  if (PyDict_SetItem(d.ptr(), key.ptr(), value.ptr()) != 0) throw py::error_already_set();
}

// An empty dict with room for `size` items without growing.
py::dict presizedDict(Py_ssize_t size) {
#if PY_VERSION_HEX < 0x030E0000
  PyObject* d = _PyDict_NewPresized(size);
#else
  (void)size;
  PyObject* d = PyDict_New();
#endif
  if (d == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::dict>(d);
}

py::dict recordDict(ReleaseInfo const& r, bool withOrigins, bool compact) {
  static char const* const names[] = {
#define VELNOR_NAME(member, name, doc) name,
      VELNOR_RELEASE_MEMBERS(VELNOR_NAME)
#undef VELNOR_NAME
  };
  struct Keys {
    std::vector<py::object> members;  // by attribute number
    py::object input, origins, field, value, text, start, end, confidence, byteStart, byteEnd;
  };
  static Keys const* const keys = [] {
    auto* k = new Keys;  // never freed, as the other Python objects held for the process
    for (char const* name : names) k->members.push_back(internedKey(name));
    k->input = internedKey("input");
    k->origins = internedKey("origins");
    k->field = internedKey("field");
    k->value = internedKey("value");
    k->text = internedKey("text");
    k->start = internedKey("start");
    k->end = internedKey("end");
    k->confidence = internedKey("confidence");
    k->byteStart = internedKey("byte_start");
    k->byteEnd = internedKey("byte_end");
    return k;
  }();
  // The compact dict of a typical name holds about 20 items.
  py::dict j = presizedDict(compact ? 24 : std::size(names) + 2);
  put(j, keys->input, text(r.input));
  for (std::size_t i : toolOrder()) {
    py::object const value = kPlainMembers[i](r, compact);
    if (value) put(j, keys->members[i], value);
  }
  if (withOrigins) {
    auto const offsets = characterOffsets(r.input);
    py::list list;
    for (auto const& o : r.origins) {
      py::dict e = presizedDict(8);
      put(e, keys->field, text(labelOf(o.field)));
      put(e, keys->value, text(o.value));
      put(e, keys->text, text(o.text));
      put(e, keys->start, py::int_(characterAt(offsets, o.start)));
      put(e, keys->end, py::int_(characterAt(offsets, o.end)));
      put(e, keys->confidence, toPython(o.confidence));
      put(e, keys->byteStart, py::int_(o.start));
      put(e, keys->byteEnd, py::int_(o.end));
      list.append(e);
    }
    put(j, keys->origins, list);
  }
  return j;
}

bool sameRecord(ReleaseInfo const& a, ReleaseInfo const& b) {
#define VELNOR_SAME(member, name, doc) &&same(a.member, b.member)
  return same(a.input, b.input) && same(a.origins, b.origins) VELNOR_RELEASE_MEMBERS(VELNOR_SAME);
#undef VELNOR_SAME
}

// Attributes shown by repr: only those that say something.
py::str releaseRepr(py::handle self) {
  static char const* const names[] = {
#define VELNOR_NAME(member, name, doc) name,
      VELNOR_RELEASE_MEMBERS(VELNOR_NAME)
#undef VELNOR_NAME
  };
  auto const enumType = py::module_::import("enum").attr("Enum");
  std::string out = "Release(input=" + py::repr(self.attr("input")).cast<std::string>();
  for (char const* name : names) {
    std::string_view const n = name;
    if (n.ends_with("_confidence") || n == "has_title") continue;
    py::object const v = self.attr(name);
    if (v.is_none() || (py::isinstance<py::bool_>(v) && !v.cast<bool>())) continue;
    if (py::isinstance<py::tuple>(v) && py::len(v) == 0) continue;
    if (n == "revision" && v.cast<int>() == 1) continue;
    if (n == "real_count" && v.cast<int>() == 0) continue;
    std::string shown;
    if (py::isinstance(v, enumType)) {
      // Members are their labels; show the label as the str it equals.
      shown = py::repr(v.attr("value")).cast<std::string>();
    } else {
      shown = py::repr(v).cast<std::string>();
    }
    out += ", ";
    out += name;
    out += "=";
    out += shown;
  }
  out += ")";
  return py::str(out);
}

// ---------------------------------------------------------------------------
// Names in: str or bytes, nothing else.

// Sets `view` to the UTF-8 bytes of `name`; `storage` keeps them when they had
// to be made. A str holding lone surrogates (file names read with
// surrogateescape) gives back the original bytes where it can.
void nameBytes(py::handle name, std::string_view& view, std::string& storage) {
  PyObject* o = name.ptr();
  if (PyUnicode_Check(o)) {
    Py_ssize_t size = 0;
    if (char const* p = PyUnicode_AsUTF8AndSize(o, &size)) {
      view = std::string_view(p, static_cast<std::size_t>(size));
      return;
    }
    PyErr_Clear();
    PyObject* encoded = PyUnicode_AsEncodedString(o, "utf-8", "surrogateescape");
    if (encoded == nullptr) {
      PyErr_Clear();
      encoded = PyUnicode_AsEncodedString(o, "utf-8", "surrogatepass");
    }
    if (encoded == nullptr) throw py::error_already_set();
    storage.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    view = storage;
    return;
  }
  if (PyBytes_Check(o)) {
    view = std::string_view(PyBytes_AS_STRING(o), static_cast<std::size_t>(PyBytes_GET_SIZE(o)));
    return;
  }
  throw py::type_error(std::string("a name must be str or bytes, not ") + Py_TYPE(o)->tp_name);
}

// ---------------------------------------------------------------------------
// Loaded models and the parsers over them.

std::atomic<long> networkLoads{0};
std::atomic<long> parsersMade{0};

// Failure to read a model directory; becomes velnor.ModelError with the
// library's message.
struct ModelFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

template <class F>
auto loading(F&& make) {
  try {
    return make();
  } catch (std::bad_alloc const&) {
    throw;
  } catch (std::exception const& e) {
    throw ModelFailure(e.what());
  }
}

int hardwareThreads() {
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// The most worker threads one parse_many call runs: more cannot speed up
// parsing (it is CPU-bound), and each worker holds a parser of its own.
int maxThreads() {
  return 4 * hardwareThreads();
}

// Workers for `requested` (0: the default, half the hardware threads when
// there are more than three, else one) over `names` names: never more than
// maxThreads() nor than the names, at least 1.
int workerCount(long long requested, std::size_t names) {
  long long workers = requested;
  if (workers <= 0) workers = hardwareThreads() > 3 ? hardwareThreads() / 2 : 1;
  workers = std::min<long long>(workers, maxThreads());
  workers = std::min<long long>(workers, static_cast<long long>(names));
  return static_cast<int>(std::max<long long>(workers, 1));
}

// ---------------------------------------------------------------------------
// Native work without the GIL, made safe against fork() and interpreter exit.
//
// fork(): a child gets only the forking thread; a lock another thread held,
// or a function-local static it was building, would stay taken in the child
// for ever. So the library is entered through a gate: a fork waits (in a
// pthread_atfork handler) until no thread is inside, and threads that would
// enter meanwhile wait until it is done. Plain atomics and sleeps, no lock,
// so the gate itself is in a clean state in the child.
//
// Exit: CPython ends a daemon thread that takes the GIL after finalization
// has begun, from inside the call that takes it, which would unwind through
// this code's destructors and abort. An atexit handler (run while the
// interpreter is still whole) marks the interpreter as closing and waits for
// the calls that released the GIL to come back; a call that finishes once
// it is closing never takes the GIL again and parks its thread instead, and
// calls made while it is closing keep the GIL.

std::atomic<int> insideLibrary{0};  // threads between enterLibrary and leaveLibrary
std::atomic<bool> forking{false};
std::atomic<int> withoutGil{0};     // calls that released the GIL and have not taken it back
std::atomic<bool> closing{false};

void pauseBriefly() {
  std::this_thread::sleep_for(std::chrono::microseconds(100));
}

void enterLibrary() {
  for (;;) {
    while (forking.load()) pauseBriefly();
    insideLibrary.fetch_add(1);
    if (!forking.load()) return;
    insideLibrary.fetch_sub(1);  // a fork began meanwhile: let it through first
  }
}

void leaveLibrary() {
  insideLibrary.fetch_sub(1);
}

void beforeFork() {
  forking.store(true);
  while (insideLibrary.load() > 0) pauseBriefly();
}

void afterForkInParent() {
  forking.store(false);
}

void afterForkInChild() {
  // The other threads are gone, and with them their calls.
  insideLibrary.store(0);
  withoutGil.store(0);
  forking.store(false);
}

[[noreturn]] void parkForever() {
  for (;;) ::pause();
}

// Releases the GIL and enters the library for its lifetime; see above.
class WithoutGil {
 public:
  WithoutGil() {
    if (!closing.load()) {
      withoutGil.fetch_add(1);
      state_ = PyEval_SaveThread();
    }
    enterLibrary();
  }
  ~WithoutGil() {
    leaveLibrary();
    if (state_ == nullptr) return;  // ran with the GIL held
    if (closing.load()) {
      withoutGil.fetch_sub(1);
      parkForever();
    }
    PyEval_RestoreThread(state_);
    withoutGil.fetch_sub(1);
  }
  WithoutGil(WithoutGil const&) = delete;
  WithoutGil& operator=(WithoutGil const&) = delete;

 private:
  PyThreadState* state_ = nullptr;
};

// The atexit handler: from now on no call releases the GIL; wait (a bounded
// time) for the ones that did to come back or park.
void closeForExit() {
  closing.store(true);
  py::gil_scoped_release nogil;
  auto const deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (withoutGil.load() > 0 && std::chrono::steady_clock::now() < deadline) pauseBriefly();
}

// Parsers that serve one thread at a time, made on demand and kept for reuse:
// the pool grows to the most threads that ever parsed at once, whatever mix of
// thread counts asked for them. One idle parser waits in a lock-free slot, so
// the common case (one thread parsing name after name) takes and gives back
// without the mutex; the others wait in the locked list.
class ParserPool {
 public:
  using Make = std::function<std::unique_ptr<velnor::Parser>()>;

  explicit ParserPool(Make make) : make_(std::move(make)) {}
  ~ParserPool() { delete spare_.load(); }
  ParserPool(ParserPool const&) = delete;
  ParserPool& operator=(ParserPool const&) = delete;

  class Lease {
   public:
    Lease(ParserPool* pool, std::unique_ptr<velnor::Parser> item)
        : pool_(pool), item_(std::move(item)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (item_) pool_->giveBack(std::move(item_));
    }
    velnor::Parser* operator->() { return item_.get(); }

   private:
    ParserPool* pool_;
    std::unique_ptr<velnor::Parser> item_;
  };

  Lease take() {
    if (velnor::Parser* spare = spare_.exchange(nullptr, std::memory_order_acquire)) {
      return Lease(this, std::unique_ptr<velnor::Parser>(spare));
    }
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        auto item = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(item));
      }
    }
    auto item = make_();
    std::lock_guard<std::mutex> lock(mutex_);
    ++made_;
    return Lease(this, std::move(item));
  }

  int made() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return made_;
  }

 private:
  void giveBack(std::unique_ptr<velnor::Parser> item) {
    velnor::Parser* empty = nullptr;
    if (spare_.compare_exchange_strong(empty, item.get(), std::memory_order_release,
                                       std::memory_order_relaxed)) {
      item.release();  // the slot owns it now
      return;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(item));
  }

  Make make_;
  std::atomic<velnor::Parser*> spare_{nullptr};  // owned; null when empty
  mutable std::mutex mutex_;
  std::vector<std::unique_ptr<velnor::Parser>> idle_;
  int made_ = 0;
};

// Numbers past the library's last field, private to the binding, for audio
// entries whose stretch was a channel layout or an audio feature: Python
// names every entry by the attribute its value went to (as the command-line
// tool does), and the library has one field for all three. FIELD_NUMBERS in
// velnor._types lists them.
constexpr auto kAudioChannelsField = static_cast<velnor::Field>(47);
constexpr auto kAudioProfileField = static_cast<velnor::Field>(48);

// The record of a parse, its audio entries numbered by the stretch they came
// from (the first span with the entry's offsets says which).
ReleaseInfo finished(velnor::ParseResult&& result) {
  for (auto& o : result.info.origins) {
    if (o.field != velnor::Field::Audio) continue;
    for (auto const& span : result.analysis.spans) {
      if (span.start != o.start || span.end != o.end) continue;
      if (span.type == velnor::SpanType::AudioChannels) o.field = kAudioChannelsField;
      if (span.type == velnor::SpanType::AudioFeature) o.field = kAudioProfileField;
      break;
    }
  }
  return std::move(result.info);
}

// The records of a parse_many as a list, in input order; a record that was
// never made (a call cut short) is the default one.
py::list releases(std::vector<Unborn>& results) {
  PyObject* out = PyList_New(static_cast<Py_ssize_t>(results.size()));
  if (out == nullptr) throw py::error_already_set();
  py::list list = py::reinterpret_steal<py::list>(out);
  for (std::size_t i = 0; i < results.size(); ++i) {
    if (!results[i].made()) results[i] = Unborn::make([] { return ReleaseInfo{}; });
    PyList_SET_ITEM(out, static_cast<Py_ssize_t>(i), results[i].born().release().ptr());
  }
  return list;
}

// Names as the UTF-8 bytes the library reads, converted with the GIL held.
std::vector<std::string> nameList(py::iterable names) {
  std::vector<std::string> input;
  if (py::isinstance<py::sequence>(names)) input.reserve(py::len(names));
  for (auto name : names) {
    std::string_view bytes;
    std::string storage;
    nameBytes(name, bytes, storage);
    input.emplace_back(bytes);
  }
  return input;
}

// The models of one directory. The network is built once, by the seed
// parser; every parser of the pool is made from the seed (same directory
// text), so it shares that network and whatever else the library shares
// between such parsers, and a process holds one network per directory
// whatever thread counts it parses with. The seed itself never parses: a
// parser may be copied from only while no thread uses it. Each pooled parser
// keeps its own scratch, so parses on different threads never share a C++
// parser; their number is the most threads that ever parsed at once.
class Core {
 public:
  explicit Core(std::string directory)
      : directory_(std::move(directory)), pool_([this] {
          auto parser =
              loading([this] { return std::make_unique<velnor::Parser>(directory_, *seed_); });
          ++parsersMade;
          return parser;
        }) {
    WithoutGil nogil;
    seed_ = loading([this] { return std::make_unique<velnor::Parser>(directory_); });
    ++networkLoads;
    ++parsersMade;
  }

  std::string const& directory() const { return directory_; }
  bool modelsVerified() const { return seed_->modelsVerified(); }
  int parsers() const { return pool_.made(); }

  py::object parse(py::handle name) {
    std::string_view bytes;
    std::string storage;
    nameBytes(name, bytes, storage);
    Unborn release;
    {
      WithoutGil nogil;
      auto parser = pool_.take();
      release = Unborn::make([&] { return finished(parser->parse(bytes)); });
    }
    return release.born();
  }

  // threads: 0 for the default count; workers as workerCount() says. Results
  // in input order; the first failure of any worker is raised once all have
  // stopped.
  py::list parseMany(py::iterable names, long long threads) {
    if (threads < 0) throw py::value_error("threads must be None or a positive int");
    std::vector<std::string> const input = nameList(names);
    std::vector<Unborn> results;
    results.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) results.push_back(Unborn::allocate());
    {
      // Stopping early when the interpreter closes loses nothing: such a call
      // never returns to Python (WithoutGil parks it).
      WithoutGil nogil;
      int const workers = workerCount(threads, input.size());
      if (workers <= 1) {
        auto parser = pool_.take();
        for (std::size_t i = 0; i < input.size() && !closing.load(std::memory_order_relaxed);
             ++i) {
          results[i].fill([&] { return finished(parser->parse(input[i])); });
        }
      } else {
        parseOnWorkers(input, results, workers);
      }
    }
    return releases(results);
  }

  // Parses every name in C++ and returns nothing: the cost of a parse without
  // any Python object, for measuring the binding's own share. With `keep`,
  // every record is held until all are parsed and then freed, as a C++
  // caller that keeps its records would (the memory a kept record costs).
  void parseOnly(py::iterable names, bool keep) {
    std::vector<std::string> const input = nameList(names);
    WithoutGil nogil;
    auto parser = pool_.take();
    if (!keep) {
      for (auto const& name : input) (void)parser->parse(name);
      return;
    }
    std::vector<ReleaseInfo> kept;
    kept.reserve(input.size());
    for (auto const& name : input) kept.push_back(finished(parser->parse(name)));
  }

 private:
  // Workers take the names in small chunks from a shared counter, each with
  // a parser of the pool; the calling thread is one of them. A thread that
  // cannot be started leaves its share to the others.
  void parseOnWorkers(std::vector<std::string> const& input, std::vector<Unborn>& results,
                      int workers) {
    constexpr std::size_t kChunk = 8;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorMutex;
    std::exception_ptr error;
    auto work = [&] {
      try {
        auto parser = pool_.take();
        while (!failed.load(std::memory_order_relaxed) &&
               !closing.load(std::memory_order_relaxed)) {
          std::size_t const begin = next.fetch_add(kChunk);
          if (begin >= input.size()) break;
          std::size_t const end = std::min(begin + kChunk, input.size());
          for (std::size_t i = begin; i < end; ++i) {
            results[i].fill([&] { return finished(parser->parse(input[i])); });
          }
        }
      } catch (...) {
        failed = true;
        std::lock_guard<std::mutex> lock(errorMutex);
        if (!error) error = std::current_exception();
      }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(static_cast<std::size_t>(workers - 1));
    for (int k = 1; k < workers; ++k) {
      try {
        helpers.emplace_back(work);
      } catch (std::system_error const&) {
        break;  // no more threads to be had: the ones running share the names
      }
    }
    work();
    for (auto& t : helpers) t.join();
    if (error) std::rethrow_exception(error);
  }

  std::string directory_;
  std::unique_ptr<velnor::Parser> seed_;  // only ever copied from, never parses
  ParserPool pool_;
};

// ---------------------------------------------------------------------------
// Columns for a data frame: one entry per attribute (origins excepted), as
// (kind, payload...) with numbers packed into bytes for numpy to wrap. A
// record given as None is a missing row.

template <class T>
py::bytes packed(std::vector<T> const& v) {
  return py::bytes(reinterpret_cast<char const*>(v.data()), v.size() * sizeof(T));
}

struct TextColumn {
  bool keepEmpty = false;
  py::list values = py::list();
  void add(std::string const* v) {
    if (v == nullptr || (v->empty() && !keepEmpty)) {
      values.append(py::none());
    } else {
      values.append(text(*v));
    }
  }
  py::tuple done() { return py::make_tuple("text", values); }
};

struct TextsColumn {
  py::list values = py::list();
  void add(std::vector<std::string> const* v) {
    if (v == nullptr) {
      values.append(py::none());
      return;
    }
    py::list list;
    for (auto const& s : *v) list.append(text(s));
    values.append(list);
  }
  py::tuple done() { return py::make_tuple("texts", values); }
};

struct IntColumn {
  std::vector<std::int32_t> values;
  std::vector<std::uint8_t> missing;
  void add(std::optional<std::int32_t> const* v) {
    bool const has = v != nullptr && v->has_value();
    values.push_back(has ? **v : 0);
    missing.push_back(has ? 0 : 1);
  }
  void add(std::int32_t const* v) {
    values.push_back(v ? *v : 0);
    missing.push_back(v ? 0 : 1);
  }
  py::tuple done() { return py::make_tuple("int", packed(values), packed(missing)); }
};

struct BoolColumn {
  std::vector<std::uint8_t> values;
  std::vector<std::uint8_t> missing;
  void add(bool const* v) {
    values.push_back(v && *v ? 1 : 0);
    missing.push_back(v ? 0 : 1);
  }
  py::tuple done() { return py::make_tuple("bool", packed(values), packed(missing)); }
};

struct FloatColumn {
  std::vector<float> values;
  void add(float const* v) { values.push_back(v ? *v : std::numeric_limits<float>::quiet_NaN()); }
  py::tuple done() { return py::make_tuple("float", packed(values)); }
};

struct EnumColumn {
  int table;
  std::vector<std::int8_t> codes;  // position in the Python enumeration; -1 for none
  template <class E>
  void add(E const* v) {
    auto const n = static_cast<std::size_t>(v ? static_cast<int>(*v) : 0);
    auto const& table_codes = types->codes[table];
    codes.push_back(n < table_codes.size() ? table_codes[n] : std::int8_t{-1});
  }
  py::tuple done() { return py::make_tuple("enum", table, packed(codes)); }
};

struct EditionsColumn {
  py::list values = py::list();
  void add(std::vector<velnor::EditionKind> const* v) {
    if (v == nullptr) {
      values.append(py::none());
      return;
    }
    py::list list;
    for (auto e : *v) {
      py::object label = labelText(e);
      list.append(label.is_none() ? py::object(py::str("")) : label);
    }
    values.append(list);
  }
  py::tuple done() { return py::make_tuple("texts", values); }
};

// Days since 1970-01-01, or the smallest int64 (numpy's NaT) for no date.
std::int64_t daysSinceEpoch(velnor::Date const& d) {
  std::int64_t y = d.year;
  unsigned const m = d.month;
  unsigned const day = d.day;
  y -= m <= 2;
  std::int64_t const era = (y >= 0 ? y : y - 399) / 400;
  auto const yoe = static_cast<unsigned>(y - era * 400);
  unsigned const doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + day - 1;
  unsigned const doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct DateColumn {
  std::vector<std::int64_t> days;
  void add(velnor::Date const* v) {
    if (v == nullptr || v->empty() || !validDate(*v)) {
      days.push_back(std::numeric_limits<std::int64_t>::min());
    } else {
      days.push_back(daysSinceEpoch(*v));
    }
  }
  py::tuple done() { return py::make_tuple("date", packed(days)); }
};

TextColumn columnFor(std::string const*) {
  return {};
}
TextsColumn columnFor(std::vector<std::string> const*) {
  return {};
}
IntColumn columnFor(std::optional<std::int32_t> const*) {
  return {};
}
IntColumn columnFor(std::int32_t const*) {
  return {};
}
BoolColumn columnFor(bool const*) {
  return {};
}
FloatColumn columnFor(float const*) {
  return {};
}
template <class E>
requires std::is_enum_v<E> EnumColumn columnFor(E const*) {
  return EnumColumn{tableOf(E{}), {}};
}
EditionsColumn columnFor(std::vector<velnor::EditionKind> const*) {
  return {};
}
DateColumn columnFor(velnor::Date const*) {
  return {};
}

// `selected`: the column names to build (None: all of them).
py::dict columns(py::sequence records, py::object selected) {
  std::vector<ReleaseInfo const*> infos;
  infos.reserve(py::len(records));
  for (auto item : records) {
    infos.push_back(item.is_none() ? nullptr : &recordOf(item));
  }
  auto const wanted = [&](char const* name) {
    return selected.is_none() || selected.contains(py::str(name));
  };
  py::dict out;
  if (wanted("input")) {
    TextColumn input{true};
    for (auto const* r : infos) input.add(r ? &r->input : nullptr);
    out["input"] = input.done();
  }
#define VELNOR_COLUMN(member, name, doc)                                                 \
  if (wanted(name)) {                                                                    \
    auto column = columnFor(static_cast<decltype(ReleaseInfo::member) const*>(nullptr)); \
    for (auto const* r : infos) column.add(r ? &r->member : nullptr);                    \
    out[name] = column.done();                                                           \
  }
  VELNOR_RELEASE_MEMBERS(VELNOR_COLUMN)
#undef VELNOR_COLUMN
  return out;
}

// The state a record pickles as: a tuple of plain values, input first,
// origins last.
py::tuple releaseState(ReleaseInfo const& r) {
  py::list state;
  state.append(toState(r.input));
#define VELNOR_STATE(member, name, doc) state.append(toState(r.member));
  VELNOR_RELEASE_MEMBERS(VELNOR_STATE)
#undef VELNOR_STATE
  state.append(toState(r.origins));
  return py::tuple(state);
}

// The record of a state from releaseState; ValueError or TypeError for
// anything else.
ReleaseInfo releaseFromState(py::handle state) {
  if (!py::isinstance<py::tuple>(state)) throw py::type_error("not the state of a Release");
  py::tuple const values = py::reinterpret_borrow<py::tuple>(state);
#define VELNOR_ONE(member, name, doc) +1
  constexpr std::size_t kStateSize = 2 VELNOR_RELEASE_MEMBERS(VELNOR_ONE);
#undef VELNOR_ONE
  if (values.size() != kStateSize) throw py::value_error("not the state of a Release");
  ReleaseInfo r;
  std::size_t i = 0;
  fromState(values[i++], r.input);
#define VELNOR_FROM(member, name, doc) fromState(values[i++], r.member);
  VELNOR_RELEASE_MEMBERS(VELNOR_FROM)
#undef VELNOR_FROM
  fromState(values[i++], r.origins);
  return r;
}

// ---------------------------------------------------------------------------
// The two types Python calls per name, written against the CPython API: a
// pybind11 call costs a type lookup, an argument loader and, for a returned
// object, an entry in its registry of instances; these cost a type check.

// Runs `f` (which returns a py::object) for a CPython entry point: its
// object as a new reference, or null with the Python error of whatever it
// threw.
template <class F>
PyObject* guarded(F&& f) noexcept {
  try {
    return f().release().ptr();
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception const& e) {
    e.set_error();
  } catch (ModelFailure const& e) {
    PyErr_SetString(types->modelError.ptr(), e.what());
  } catch (std::bad_alloc const&) {
    PyErr_NoMemory();
  } catch (std::exception const& e) {
    PyErr_SetString(PyExc_RuntimeError, e.what());
  } catch (...) {
    PyErr_SetString(PyExc_RuntimeError, "unknown C++ exception");
  }
  return nullptr;
}

// An attribute of a record: get(record) for a Release, TypeError for any
// other object (a property's getter can be called with anything).
template <class Get>
PyObject* attribute(PyObject* self, Get get) {
  return guarded([&]() -> py::object {
    if (!isRelease(self)) {
      throw py::type_error(std::string("a velnor.Release attribute read on ") +
                           Py_TYPE(self)->tp_name);
    }
    return get(infoOf(self));
  });
}

// The getters of the attributes, in the order they appear on the class
// (input, the members, origins): each becomes a property.
PyMethodDef releaseGetters[] = {
    {"input",
     [](PyObject*, PyObject* self) {
       return attribute(self, [](ReleaseInfo const& r) -> py::object { return text(r.input); });
     },
     METH_O,
     "The name that was parsed, without surrounding whitespace (invalid UTF-8 shown as "
     "U+FFFD); provenance offsets index this str."},
#define VELNOR_GETTER(member, name, doc)                                                     \
  {name,                                                                                    \
   [](PyObject*, PyObject* self) {                                                          \
     return attribute(self, [](ReleaseInfo const& r) -> py::object { return toPython(r.member); }); \
   },                                                                                       \
   METH_O, doc},
    VELNOR_RELEASE_MEMBERS(VELNOR_GETTER)
#undef VELNOR_GETTER
    {"origins",
     [](PyObject*, PyObject* self) {
       return attribute(self, [](ReleaseInfo const& r) -> py::object {
         return toPython(r.origins, r.input);
       });
     },
     METH_O,
     "Provenance (tuple of FieldOrigin): where each value came from, in the order the values "
     "were recorded, with character offsets into `input` (and byte offsets beside them)."},
    {nullptr, nullptr, 0, nullptr}};

PyObject* releaseToDict(PyObject* self, PyObject* args, PyObject* kwargs) {
  static char const* const keywords[] = {"origins", "compact", "all", nullptr};
  int origins = 0;
  int all = 0;
  PyObject* compact = Py_None;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|pO$p:to_dict", const_cast<char**>(keywords),
                                   &origins, &compact, &all)) {
    return nullptr;
  }
  return guarded([&]() -> py::object {
    bool everything = all != 0;
    if (compact != Py_None) {
      if (!PyBool_Check(compact)) throw py::type_error("compact must be a bool");
      bool const c = compact == Py_True;
      if (everything && c) throw py::value_error("all=True and compact=True contradict each other");
      everything = !c;
    }
    return recordDict(infoOf(self), origins != 0, !everything);
  });
}

PyObject* releaseGetState(PyObject* self, PyObject*) {
  return guarded([&]() -> py::object { return releaseState(infoOf(self)); });
}

PyObject* releaseSetState(PyObject* self, PyObject* state) {
  return guarded([&]() -> py::object {
    infoOf(self) = releaseFromState(state);
    return py::none();
  });
}

// Pickled the same with every protocol (0 to 5): the default record, then
// __setstate__ with the state. Pickles written with __new__ and a state load
// the same way.
PyObject* releaseReduce(PyObject* self, PyObject*) {
  return guarded([&]() -> py::object {
    return py::make_tuple(py::handle(reinterpret_cast<PyObject*>(Py_TYPE(self))), py::tuple(),
                          releaseState(infoOf(self)));
  });
}

PyMethodDef releaseMethods[] = {
    {"to_dict", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&releaseToDict)),
     METH_VARARGS | METH_KEYWORDS,
     R"doc(to_dict($self, /, origins=False, compact=None, *, all=False)
--

The record as a dict of plain values, ready for json.dumps.

By default the dict equals the command-line tool's JSON line for the name
(json.loads of it), keys in the same order: "input" first, then the
members that do not hold their default value (None, empty, False, 0,
revision 1). Enumerations give their labels, the air date its "YYYY-MM-DD"
text, tuples become lists, confidences the shortest decimal of their 32-bit
value.

all: every member, absent values as None, in the same order.
origins: add an "origins" list of dicts with the keys of FieldOrigin
    (field, value, text, start, end, confidence, byte_start, byte_end).
compact: the earlier spelling; compact=True is the default, compact=False
    is all=True.)doc"},
    {"__getstate__", &releaseGetState, METH_NOARGS, "The record's state for pickling."},
    {"__setstate__", &releaseSetState, METH_O, "Sets the record from a state of __getstate__."},
    {"__reduce__", &releaseReduce, METH_NOARGS, "Pickles the record by its state."},
    {nullptr, nullptr, 0, nullptr}};

// Python cannot make a record without a value: Release() and __new__ give
// the default record (input "", nothing else set), and the class cannot be
// subclassed, so no instance is ever left without one.
PyObject* releaseNew(PyTypeObject*, PyObject* args, PyObject* kwargs) {
  if (PyTuple_GET_SIZE(args) != 0 || (kwargs != nullptr && PyDict_GET_SIZE(kwargs) != 0)) {
    PyErr_SetString(PyExc_TypeError, "velnor.Release() takes no arguments");
    return nullptr;
  }
  return guarded([] { return Unborn::make([] { return ReleaseInfo{}; }).born(); });
}

void releaseDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  infoOf(self).~ReleaseInfo();
  type->tp_free(self);  // PyMem_RawFree, as Unborn allocates
  Py_DECREF(type);
}

PyObject* releaseRepresent(PyObject* self) {
  return guarded([&]() -> py::object { return releaseRepr(self); });
}

PyObject* releaseCompare(PyObject* a, PyObject* b, int op) {
  if ((op != Py_EQ && op != Py_NE) || !isRelease(a) || !isRelease(b)) Py_RETURN_NOTIMPLEMENTED;
  bool const same = sameRecord(infoOf(a), infoOf(b));
  return PyBool_FromLong((op == Py_EQ) == same ? 1 : 0);
}

constexpr char kReleaseDoc[] = R"doc(Release()
--

One parsed release name: what the name says, as typed attributes.

Made by Parser.parse and Parser.parse_many; read-only, comparable with ==,
picklable. Absent values are None and absent lists empty tuples.
Enumerations (resolution, source, video_codec, ...) are str subclasses equal
to their labels: release.resolution == "1080p". to_dict() gives the record
as plain values under the same names, ready for json.dumps; origins tells
where each value came from. Release() is the default record: input "" and
nothing else set.

    >>> r = velnor.Parser().parse("Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP")
    >>> r.title, r.season, r.episode, r.resolution == "1080p"
    ('Show Name', 1, 2, True)
)doc";

// Makes velnor._velnor.Release: final, immutable attributes (properties
// without setters), no __dict__, unhashable.
void defineRelease(py::module_& m) {
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>(kReleaseDoc)},
      {Py_tp_new, reinterpret_cast<void*>(&releaseNew)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&releaseDealloc)},
      {Py_tp_free, reinterpret_cast<void*>(&PyMem_RawFree)},
      {Py_tp_repr, reinterpret_cast<void*>(&releaseRepresent)},
      {Py_tp_richcompare, reinterpret_cast<void*>(&releaseCompare)},
      {Py_tp_hash, reinterpret_cast<void*>(&PyObject_HashNotImplemented)},
      {Py_tp_methods, releaseMethods},
      {0, nullptr}};
  static PyType_Spec shape = {"velnor._velnor.Release", static_cast<int>(sizeof(ReleaseObject)), 0,
                              Py_TPFLAGS_DEFAULT, slots};
  auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&shape));
  if (!type) throw py::error_already_set();
  py::object const property = py::module_::import("builtins").attr("property");
  for (PyMethodDef* def = releaseGetters; def->ml_name != nullptr; ++def) {
    auto getter = py::reinterpret_steal<py::object>(PyCFunction_New(def, nullptr));
    if (!getter) throw py::error_already_set();
    py::setattr(type, def->ml_name, property(getter, py::none(), py::none(), def->ml_doc));
  }
  releaseType = reinterpret_cast<PyTypeObject*>(type.ptr());
  m.attr("Release") = type;
  type.release();  // kept for the process, as the types it converts to
}

// The native base of velnor.Parser: holds the Core its parse() calls, so
// that a parse is one call from Python into C++.
struct ParserObject {
  PyObject_HEAD
  Core* core;       // null until __init__
  PyObject* owner;  // the Python Core object, which keeps *core alive
};

int parserInit(PyObject* self, PyObject* args, PyObject* kwargs) {
  static char const* const keywords[] = {"core", nullptr};
  PyObject* given = nullptr;
  if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:ParserBase", const_cast<char**>(keywords),
                                   &given)) {
    return -1;
  }
  Core* core = nullptr;
  try {
    core = py::handle(given).cast<Core*>();
  } catch (py::cast_error const&) {
    PyErr_Format(PyExc_TypeError, "core must be a velnor._velnor.Core, not %s",
                 Py_TYPE(given)->tp_name);
    return -1;
  }
  auto* p = reinterpret_cast<ParserObject*>(self);
  Py_INCREF(given);
  PyObject* old = p->owner;
  p->owner = given;
  p->core = core;
  Py_XDECREF(old);
  return 0;
}

void parserDealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  auto* p = reinterpret_cast<ParserObject*>(self);
  p->core = nullptr;
  Py_CLEAR(p->owner);
  type->tp_free(self);
  Py_DECREF(type);
}

// parse(name): one positional argument or the keyword `name`.
PyObject* parserParse(PyObject* self, PyObject* const* args, Py_ssize_t count, PyObject* names) {
  Py_ssize_t const keywords = names == nullptr ? 0 : PyTuple_GET_SIZE(names);
  if (count + keywords != 1 ||
      (keywords == 1 &&
       PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(names, 0), "name") != 0)) {
    PyErr_SetString(PyExc_TypeError, "parse() takes exactly one argument, name");
    return nullptr;
  }
  auto* p = reinterpret_cast<ParserObject*>(self);
  if (p->core == nullptr) {
    PyErr_SetString(PyExc_TypeError, "the parser was not initialised (Parser.__init__ not called)");
    return nullptr;
  }
  return guarded([&] { return p->core->parse(args[0]); });
}

PyMethodDef parserMethods[] = {
    {"parse",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&parserParse)),
     METH_FASTCALL | METH_KEYWORDS,
     R"doc(parse($self, /, name)
--

Parses one name (str or bytes; bytes need not be UTF-8); a Release.

Surrounding whitespace is trimmed. A str holding surrogate escapes
(file names read with errors="surrogateescape") is parsed as the bytes
it stands for. Raises TypeError for anything but str or bytes.

A name may be a file path ("Films/Title (2004)/Title.1080p.mkv"): its
last component is the release name and its folders fill a missing
title, year, season or group, as Parser::parse of the C++ library
describes; offsets count in the whole name.)doc"},
    {nullptr, nullptr, 0, nullptr}};

void defineParserBase(py::module_& m) {
  static PyType_Slot slots[] = {
      {Py_tp_doc, const_cast<char*>("The native half of velnor.Parser: parses with one Core.")},
      {Py_tp_new, reinterpret_cast<void*>(&PyType_GenericNew)},
      {Py_tp_init, reinterpret_cast<void*>(&parserInit)},
      {Py_tp_dealloc, reinterpret_cast<void*>(&parserDealloc)},
      {Py_tp_methods, parserMethods},
      {0, nullptr}};
  static PyType_Spec shape = {"velnor._velnor.ParserBase", static_cast<int>(sizeof(ParserObject)),
                              0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, slots};
  auto type = py::reinterpret_steal<py::object>(PyType_FromSpec(&shape));
  if (!type) throw py::error_already_set();
  m.attr("ParserBase") = type;
  type.release();
}

}  // namespace

PYBIND11_MODULE(_velnor, m) {
  m.doc() = "Native parsers and records of the velnor package.";
  loadTypes();
  toolOrder();  // fails the import if the member order lost or doubled a member
  // See WithoutGil: forks wait for the library to be left, and the
  // interpreter's exit waits for calls without the GIL to come back.
  static std::once_flag forkHandlers;
  std::call_once(forkHandlers,
                 [] { ::pthread_atfork(beforeFork, afterForkInParent, afterForkInChild); });
  py::module_::import("atexit").attr("register")(py::cpp_function(&closeForExit));

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (ModelFailure const& e) {
      PyErr_SetString(types->modelError.ptr(), e.what());
    }
  });

  defineRelease(m);

  py::class_<Core, std::shared_ptr<Core>>(
      m, "Core", "The loaded models of one directory and the pool of parsers over them.")
      .def(py::init<std::string>(), py::arg("model_dir"))
      .def_property_readonly("model_dir", &Core::directory, "The model directory.")
      .def_property_readonly("models_verified", &Core::modelsVerified,
                             "True when every model file was checked against the directory's "
                             "SHA-256 manifest (sha256sums); False when it has none.")
      .def_property_readonly("parsers", &Core::parsers,
                             "How many parsers the pool has made (one per thread that ever "
                             "parsed at the same time as the others).")
      .def("parse", &Core::parse, py::arg("name"), "Parses one name.")
      .def("parse_many", &Core::parseMany, py::arg("names"), py::arg("threads"),
           "Parses names on up to `threads` workers (0: the default count).")
      .def("parse_only", &Core::parseOnly, py::arg("names"), py::arg("keep") = false,
           "Parses names and returns nothing (for measuring); keep: hold every record until "
           "all are parsed.");

  defineParserBase(m);

  m.def(
      "network_loads", [] { return networkLoads.load(); },
      "How many times this process has built a network from a segmenter file.");
  m.def(
      "parsers_made", [] { return parsersMade.load(); },
      "How many C++ parsers this process has made, over every directory.");
  m.def("max_threads", &maxThreads, "The most worker threads one parse_many call runs.");
  m.def("worker_count", &workerCount, py::arg("threads"), py::arg("names"),
        "Workers parse_many runs for `threads` (0: default) and `names` names.");
  m.def(
      "character_offsets",
      [](py::bytes b) {
        py::list out;
        for (auto k : characterOffsets(std::string(b))) out.append(k);
        return out;
      },
      py::arg("data"), "The character index of every byte offset of `data`, decoded as text.");
  m.def("columns", &columns, py::arg("records"), py::arg("selected") = py::none(),
        "Column payloads of the records for a data frame (None records: missing rows).");
  m.def(
      "library_labels",
      [] {
        // The library's own labels, for checking the Python enumerations.
        py::dict out;
        char const* const keys[] = {"medium",       "resolution",     "source",
                                    "video_codec",  "subtitle_format", "edition",
                                    "content_kind", "adult_kind",      "numbering_kind",
                                    "pack_scope",   "special_kind"};
        for (int t = 0; t < kLabelledTables; ++t) {
          py::list list;
          for (int n = 1; n < 256 && !libraryLabel(t, n).empty(); ++n) {
            list.append(py::str(std::string(libraryLabel(t, n))));
          }
          out[keys[t]] = list;
        }
        py::list fields;
        for (int n = 0; n < 256; ++n) {
          auto const name = velnor::fieldName(static_cast<velnor::Field>(n));
          if (name.empty()) break;
          fields.append(py::str(std::string(name)));
        }
        out["field"] = fields;
        return out;
      },
      "The library's labels of every labelled enumeration, in numbering order.");
}
