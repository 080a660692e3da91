// The native half of the Python package: parsers that release the GIL, the
// read-only release record, and the columns a data frame is built from.
//
// Python sees three things: Core (the loaded models of one directory, with a
// pool of C++ parsers so that any number of Python threads can parse at once),
// Release (one record, converted to Python objects only when an attribute is
// read), and a few module functions.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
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
#include <type_traits>
#include <utility>
#include <vector>

#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"
#include "velnor/release.hpp"

namespace py = pybind11;

namespace {

using velnor::ReleaseInfo;

// Every member of the record exposed as an attribute, in declaration order,
// with its Python name. `input` and `origins` are bound on their own.
#define VELNOR_RELEASE_MEMBERS(X)                 \
  X(medium, "medium")                             \
  X(container, "container")                       \
  X(title, "title")                               \
  X(episodeTitle, "episode_title")                \
  X(alternativeTitles, "alternative_titles")      \
  X(franchisePrefix, "franchise_prefix")          \
  X(year, "year")                                 \
  X(airDate, "air_date")                          \
  X(resolution, "resolution")                     \
  X(source, "source")                             \
  X(platform, "platform")                         \
  X(proper, "proper")                             \
  X(repack, "repack")                             \
  X(revision, "revision")                         \
  X(realCount, "real_count")                      \
  X(edition, "edition")                           \
  X(editions, "editions")                         \
  X(videoCodec, "video_codec")                    \
  X(audioCodec, "audio_codec")                    \
  X(audioChannels, "audio_channels")              \
  X(audioProfile, "audio_profile")                \
  X(hdr, "hdr")                                   \
  X(releaseGroup, "release_group")                \
  X(releaseGroups, "release_groups")              \
  X(season, "season")                             \
  X(lastSeason, "last_season")                    \
  X(episode, "episode")                           \
  X(lastEpisode, "last_episode")                  \
  X(absoluteEpisode, "absolute_episode")          \
  X(lastAbsoluteEpisode, "last_absolute_episode") \
  X(episodeCount, "episode_count")                \
  X(pack, "pack")                                 \
  X(special, "special")                           \
  X(complete, "complete")                         \
  X(hdr10, "hdr10")                               \
  X(dolbyVision, "dolby_vision")                  \
  X(hdr10Plus, "hdr10_plus")                      \
  X(hlg, "hlg")                                   \
  X(remux, "remux")                               \
  X(aiUpscale, "ai_upscale")                      \
  X(tenBit, "ten_bit")                            \
  X(hybrid, "hybrid")                             \
  X(lightEncode, "light_encode")                  \
  X(threeD, "three_d")                            \
  X(downscaled, "downscaled")                     \
  X(dualAudio, "dual_audio")                      \
  X(englishDub, "english_dub")                    \
  X(multiAudio, "multi_audio")                    \
  X(multiSubs, "multi_subs")                      \
  X(hardSubs, "hard_subs")                        \
  X(subtitleFormat, "subtitle_format")            \
  X(languages, "languages")                       \
  X(subtitleLanguages, "subtitle_languages")      \
  X(anime, "anime")                               \
  X(hasTitle, "has_title")                        \
  X(fallback, "fallback")                         \
  X(contentKind, "content_kind")                  \
  X(numberingKind, "numbering_kind")              \
  X(packScope, "pack_scope")                      \
  X(specialKind, "special_kind")                  \
  X(adultKind, "adult_kind")                      \
  X(contentConfidence, "content_confidence")      \
  X(animeConfidence, "anime_confidence")          \
  X(numberingConfidence, "numbering_confidence")  \
  X(packConfidence, "pack_confidence")            \
  X(specialConfidence, "special_confidence")      \
  X(adultConfidence, "adult_confidence")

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
  // members[t][n] is the member numbered n (None at 0 for the 1-based ones).
  std::vector<py::object> members[kTableCount];
  std::vector<std::string> labels[kTableCount];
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

void loadTypes() {
  auto const module = py::module_::import("velnor._types");
  types = new PythonTypes;
  py::dict const numbered = module.attr("NUMBERED_ENUMS");
  char const* const keys[] = {"medium",          "resolution", "source",       "video_codec",
                              "subtitle_format", "edition",    "content_kind", "adult_kind",
                              "numbering_kind",  "pack_scope", "special_kind"};
  for (int t = 0; t < kField; ++t) {
    types->members[t].push_back(py::none());
    types->labels[t].emplace_back();
    for (auto member : numbered[keys[t]]) {
      types->members[t].push_back(py::reinterpret_borrow<py::object>(member));
      types->labels[t].push_back(member.attr("value").cast<std::string>());
    }
  }
  for (auto member : module.attr("Field")) {
    types->members[kField].push_back(py::reinterpret_borrow<py::object>(member));
    types->labels[kField].push_back(member.attr("value").cast<std::string>());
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
py::object toPython(float v) {
  return py::float_(static_cast<double>(v));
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

py::object toPython(std::vector<velnor::FieldOrigin> const& list) {
  py::tuple out(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    auto const& o = list[i];
    out[i] = types->fieldOrigin(toPython(o.field), text(o.value), text(o.text), o.start, o.end,
                                static_cast<double>(o.confidence));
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

struct Release {
  ReleaseInfo info;
};

std::string dateText(velnor::Date const& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{d.year}, unsigned{d.month},
                unsigned{d.day});
  return buffer;
}

// The same keys and values, in the same order, as one line of velnor-parse.
py::dict recordDict(ReleaseInfo const& r, bool withOrigins) {
  py::dict j;
  auto putText = [&](char const* key, std::string_view v) {
    if (!v.empty()) j[key] = text(v);
  };
  auto putNumber = [&](char const* key, std::optional<std::int32_t> const& v) {
    if (v) j[key] = *v;
  };
  auto putList = [&](char const* key, std::vector<std::string> const& v) {
    if (v.empty()) return;
    py::list list;
    for (auto const& s : v) list.append(text(s));
    j[key] = list;
  };
  putText("input", r.input);
  putText("title", r.title);
  putText("episodeTitle", r.episodeTitle);
  putList("alternativeTitles", r.alternativeTitles);
  putText("franchisePrefix", r.franchisePrefix);
  putNumber("year", r.year);
  if (!r.airDate.empty()) j["airDate"] = dateText(r.airDate);
  putNumber("season", r.season);
  putNumber("lastSeason", r.lastSeason);
  putNumber("episode", r.episode);
  putNumber("lastEpisode", r.lastEpisode);
  putNumber("absoluteEpisode", r.absoluteEpisode);
  putNumber("lastAbsoluteEpisode", r.lastAbsoluteEpisode);
  putNumber("episodeCount", r.episodeCount);
  putText("resolution", labelOf(r.resolution));
  putText("source", labelOf(r.source));
  putText("platform", r.platform);
  putText("videoCodec", labelOf(r.videoCodec));
  putText("audioCodec", r.audioCodec);
  putText("audioChannels", r.audioChannels);
  putText("audioProfile", r.audioProfile);
  putText("hdr", r.hdr);
  putText("edition", labelOf(r.edition));
  if (!r.editions.empty()) {
    py::list editions;
    for (auto e : r.editions) editions.append(text(labelOf(e)));
    j["editions"] = editions;
  }
  putText("releaseGroup", r.releaseGroup);
  putList("releaseGroups", r.releaseGroups);
  putText("container", r.container);
  putText("medium", labelOf(r.medium));
  putText("subtitleFormat", labelOf(r.subtitleFormat));
  putList("languages", r.languages);
  putList("subtitleLanguages", r.subtitleLanguages);
  j["revision"] = r.revision;
  j["realCount"] = r.realCount;
  struct Flag {
    char const* key;
    bool ReleaseInfo::*member;
  };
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
  for (auto const& f : flags) j[f.key] = py::bool_(r.*(f.member));
  putText("contentKind", labelOf(r.contentKind));
  putText("numberingKind", labelOf(r.numberingKind));
  putText("packScope", labelOf(r.packScope));
  putText("specialKind", labelOf(r.specialKind));
  putText("adultKind", labelOf(r.adultKind));
  j["contentConfidence"] = static_cast<double>(r.contentConfidence);
  j["animeConfidence"] = static_cast<double>(r.animeConfidence);
  j["numberingConfidence"] = static_cast<double>(r.numberingConfidence);
  j["packConfidence"] = static_cast<double>(r.packConfidence);
  j["specialConfidence"] = static_cast<double>(r.specialConfidence);
  j["adultConfidence"] = static_cast<double>(r.adultConfidence);
  if (withOrigins) {
    py::list list;
    for (auto const& o : r.origins) {
      py::dict e;
      e["field"] = text(labelOf(o.field));
      e["value"] = text(o.value);
      e["text"] = text(o.text);
      e["start"] = o.start;
      e["end"] = o.end;
      e["confidence"] = static_cast<double>(o.confidence);
      list.append(e);
    }
    j["origins"] = list;
  }
  return j;
}

bool sameRecord(ReleaseInfo const& a, ReleaseInfo const& b) {
#define VELNOR_SAME(member, name) &&same(a.member, b.member)
  return same(a.input, b.input) && same(a.origins, b.origins) VELNOR_RELEASE_MEMBERS(VELNOR_SAME);
#undef VELNOR_SAME
}

// Attributes shown by repr: only those that say something.
py::str releaseRepr(py::handle self) {
  static char const* const names[] = {
#define VELNOR_NAME(member, name) name,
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
      shown = py::str(v).cast<std::string>();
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

// Objects that serve one thread at a time, made on demand and kept for reuse.
template <class T>
class Pool {
 public:
  explicit Pool(std::function<std::unique_ptr<T>()> make) : make_(std::move(make)) {}

  class Lease {
   public:
    Lease(Pool* pool, std::unique_ptr<T> item) : pool_(pool), item_(std::move(item)) {}
    Lease(Lease&&) = default;
    ~Lease() {
      if (item_) pool_->giveBack(std::move(item_));
    }
    T& operator*() { return *item_; }
    T* operator->() { return item_.get(); }

   private:
    Pool* pool_;
    std::unique_ptr<T> item_;
  };

  Lease take() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!idle_.empty()) {
        auto item = std::move(idle_.back());
        idle_.pop_back();
        return Lease(this, std::move(item));
      }
    }
    return Lease(this, make_());
  }

 private:
  void giveBack(std::unique_ptr<T> item) {
    std::lock_guard<std::mutex> lock(mutex_);
    idle_.push_back(std::move(item));
  }

  std::function<std::unique_ptr<T>()> make_;
  std::mutex mutex_;
  std::vector<std::unique_ptr<T>> idle_;
};

py::list releases(std::vector<velnor::ParseResult>& results) {
  py::list out(results.size());
  for (std::size_t i = 0; i < results.size(); ++i) {
    out[i] = py::cast(Release{std::move(results[i].info)});
  }
  return out;
}

// The models of one directory. The network is built once; every parser of the
// pool shares it and has its own preprocessing models and scratch, so parses
// on different threads never share a C++ parser.
class Core {
 public:
  explicit Core(std::string directory)
      : directory_(std::move(directory)), parsers_([this] {
          return loading([this] { return std::make_unique<velnor::Parser>(directory_, *seed_); });
        }) {
    py::gil_scoped_release nogil;
    seed_ = loading([this] { return std::make_unique<velnor::Parser>(directory_); });
    ++networkLoads;
  }

  std::string const& directory() const { return directory_; }

  Release parse(py::handle name) {
    std::string_view bytes;
    std::string storage;
    nameBytes(name, bytes, storage);
    velnor::ParseResult result;
    {
      py::gil_scoped_release nogil;
      auto parser = parsers_.take();
      result = parser->parse(bytes);
    }
    return Release{std::move(result.info)};
  }

  // threads: 1 parses in order on one pooled parser (what the batch parser's
  // sequential path does, without building a second network); anything else
  // goes to a batch parser of that many workers (0: its default count).
  py::list parseMany(py::iterable names, int threads) {
    if (threads < 0) throw py::value_error("threads must be None or at least 1");
    std::vector<std::string> input;
    if (py::isinstance<py::sequence>(names)) input.reserve(py::len(names));
    for (auto name : names) {
      std::string_view bytes;
      std::string storage;
      nameBytes(name, bytes, storage);
      input.emplace_back(bytes);
    }
    std::vector<velnor::ParseResult> results;
    {
      py::gil_scoped_release nogil;
      if (threads == 1 || input.size() <= 1) {
        auto parser = parsers_.take();
        results.reserve(input.size());
        for (auto const& name : input) results.push_back(parser->parse(name));
      } else {
        auto batch = batchPool(threads).take();
        results = batch->parse(input);
      }
    }
    return releases(results);
  }

  // Parses every name in C++ and returns nothing: the cost of a parse without
  // any Python object, for measuring the binding's own share.
  void parseOnly(py::iterable names) {
    std::vector<std::string> input;
    for (auto name : names) {
      std::string_view bytes;
      std::string storage;
      nameBytes(name, bytes, storage);
      input.emplace_back(bytes);
    }
    py::gil_scoped_release nogil;
    auto parser = parsers_.take();
    for (auto const& name : input) (void)parser->parse(name);
  }

 private:
  Pool<velnor::BatchParser>& batchPool(int threads) {
    std::lock_guard<std::mutex> lock(batchMutex_);
    auto& pool = batches_[threads];
    if (!pool) {
      pool = std::make_unique<Pool<velnor::BatchParser>>([this, threads] {
        auto batch =
            loading([&] { return std::make_unique<velnor::BatchParser>(directory_, threads); });
        ++networkLoads;
        return batch;
      });
    }
    return *pool;
  }

  std::string directory_;
  std::unique_ptr<velnor::Parser> seed_;  // only ever copied from, never parses
  Pool<velnor::Parser> parsers_;
  std::mutex batchMutex_;
  std::map<int, std::unique_ptr<Pool<velnor::BatchParser>>> batches_;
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
  std::vector<std::int8_t> codes;  // number - 1; -1 for none
  template <class E>
  void add(E const* v) {
    auto const n = v ? static_cast<int>(*v) : 0;
    bool const known = n > 0 && static_cast<std::size_t>(n) < types->members[table].size();
    codes.push_back(static_cast<std::int8_t>(known ? n - 1 : -1));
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
    for (auto e : *v) list.append(text(labelOf(e)));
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

py::dict columns(py::sequence records) {
  std::vector<ReleaseInfo const*> infos;
  infos.reserve(py::len(records));
  for (auto item : records) {
    infos.push_back(item.is_none() ? nullptr : &item.cast<Release const&>().info);
  }
  py::dict out;
  TextColumn input{true};
  for (auto const* r : infos) input.add(r ? &r->input : nullptr);
  out["input"] = input.done();
#define VELNOR_COLUMN(member, name)                                                      \
  {                                                                                      \
    auto column = columnFor(static_cast<decltype(ReleaseInfo::member) const*>(nullptr)); \
    for (auto const* r : infos) column.add(r ? &r->member : nullptr);                    \
    out[name] = column.done();                                                           \
  }
  VELNOR_RELEASE_MEMBERS(VELNOR_COLUMN)
#undef VELNOR_COLUMN
  return out;
}

}  // namespace

PYBIND11_MODULE(_velnor, m) {
  m.doc() = "Native parsers and records of the velnor package.";
  loadTypes();

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (ModelFailure const& e) {
      PyErr_SetString(types->modelError.ptr(), e.what());
    }
  });

  auto release = py::class_<Release>(m, "Release");
  release.def_property_readonly("input", [](Release const& r) { return text(r.info.input); });
#define VELNOR_PROPERTY(member, name) \
  release.def_property_readonly(name, [](Release const& r) { return toPython(r.info.member); });
  VELNOR_RELEASE_MEMBERS(VELNOR_PROPERTY)
#undef VELNOR_PROPERTY
  release.def_property_readonly("origins",
                                [](Release const& r) { return toPython(r.info.origins); });
  release.def(
      "to_dict", [](Release const& r, bool origins) { return recordDict(r.info, origins); },
      py::arg("origins") = false);
  release.def("__repr__", [](py::handle self) { return releaseRepr(self); });
  release.def("__eq__", [](Release const& a, py::object const& b) -> py::object {
    if (!py::isinstance<Release>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
    return py::bool_(sameRecord(a.info, b.cast<Release const&>().info));
  });
  release.attr("__hash__") = py::none();
  release.def(py::pickle(
      [](Release const& r) {
        py::list state;
        state.append(toState(r.info.input));
#define VELNOR_STATE(member, name) state.append(toState(r.info.member));
        VELNOR_RELEASE_MEMBERS(VELNOR_STATE)
#undef VELNOR_STATE
        state.append(toState(r.info.origins));
        return py::tuple(state);
      },
      [](py::tuple const& state) {
#define VELNOR_ONE(member, name) +1
        constexpr std::size_t kStateSize = 2 VELNOR_RELEASE_MEMBERS(VELNOR_ONE);
#undef VELNOR_ONE
        if (state.size() != kStateSize) throw py::value_error("not the state of a Release");
        Release r;
        std::size_t i = 0;
        fromState(state[i++], r.info.input);
#define VELNOR_FROM(member, name) fromState(state[i++], r.info.member);
        VELNOR_RELEASE_MEMBERS(VELNOR_FROM)
#undef VELNOR_FROM
        fromState(state[i++], r.info.origins);
        return r;
      }));

  py::class_<Core, std::shared_ptr<Core>>(m, "Core")
      .def(py::init<std::string>(), py::arg("model_dir"))
      .def_property_readonly("model_dir", &Core::directory)
      .def("parse", &Core::parse, py::arg("name"))
      .def("parse_many", &Core::parseMany, py::arg("names"), py::arg("threads"))
      .def("parse_only", &Core::parseOnly, py::arg("names"));

  m.def(
      "network_loads", [] { return networkLoads.load(); },
      "How many times this process has built a network from a segmenter file.");
  m.def("columns", &columns, py::arg("records"));
  m.def("library_labels", [] {
    // The library's own labels, for checking the Python enumerations.
    py::dict out;
    auto collect = [](auto none, int count, auto labelFn) {
      py::list list;
      for (int n = 1; n <= count; ++n) {
        list.append(py::str(std::string(labelFn(static_cast<decltype(none)>(n)))));
      }
      return list;
    };
    out["medium"] = collect(velnor::MediumKind{}, 10, [](auto v) { return velnor::label(v); });
    out["resolution"] =
        collect(velnor::ResolutionTier{}, 6, [](auto v) { return velnor::label(v); });
    out["source"] = collect(velnor::SourceKind{}, 13, [](auto v) { return velnor::label(v); });
    out["video_codec"] = collect(velnor::VideoCodec{}, 11, [](auto v) { return velnor::label(v); });
    out["subtitle_format"] =
        collect(velnor::SubtitleFormat{}, 6, [](auto v) { return velnor::label(v); });
    out["edition"] = collect(velnor::EditionKind{}, 61, [](auto v) { return velnor::label(v); });
    py::list fields;
    for (int n = 0; n <= 46; ++n) {
      fields.append(py::str(std::string(velnor::fieldName(static_cast<velnor::Field>(n)))));
    }
    out["field"] = fields;
    return out;
  });
}
