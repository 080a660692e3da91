// The C interface: argument checks, exception-to-status mapping and readers
// over the C++ record.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "api/c_handles.hpp"
#include "api/model_directory.hpp"
#include "velnor/parser.hpp"
#include "velnor/release.hpp"
#include "velnor/velnor.h"

namespace {

using velnor::ReleaseInfo;

// Keep this text short when changing it: at 13 characters it fits the 15 that libstdc++ stores
// inside a std::string, and setMessage relies on that in its noexcept fallback.
constexpr char kOutOfMemory[] = "out of memory";

// Each thread has its own message, created on that thread's first use. An error must therefore be
// read on the thread whose call failed, and the pointer handed out by rp_global_error_message is
// good only until that thread's message changes or the thread ends.
std::string& globalError() {
  thread_local std::string message;
  return message;
}

// Writes a message without letting an allocation failure escape. "out of
// memory" fits in the string's inline buffer, so the fallback never allocates.
void setMessage(std::string& target, char const* text) noexcept {
  try {
    target.assign(text);
  } catch (...) {
    target.assign(kOutOfMemory);
  }
}

// Callers pass their parser on even when it is the null argument being reported; the message then
// goes to the thread's global error instead of the handle. The return value lets a check report
// and leave in one statement.
int invalidArgument(rp_parser* parser, char const* message) noexcept {
  setMessage(parser != nullptr ? parser->lastError : globalError(), message);
  return RP_INVALID_ARGUMENT;
}

// True when every model file is a regular file (symbolic links followed).
// A missing file or path component is an answer; other file-system errors
// throw std::filesystem::filesystem_error.
bool hasAllModelFiles(char const* directory) {
  std::filesystem::path const base(directory);
  for (char const* name : velnor::api::kModelFileNames) {
    // This status overload throws on errors such as a denied permission, which rp_parser_new turns
    // into RP_INTERNAL_ERROR with the system's text. holdsModelFiles, used for the default
    // directory, answers false to the same error, and the caller gets RP_MISSING_MODEL_FILES.
    if (!std::filesystem::is_regular_file(std::filesystem::status(base / name))) return false;
  }
  return true;
}

// The pointer borrows the string's own buffer, so it lives only as long as the record it was read
// from. Empty text becomes null, which lets C callers test for absence without looking at the
// characters.
char const* textOrNull(std::string const& text) {
  return text.empty() ? nullptr : text.c_str();
}

char const* labelOrNull(std::string_view label) {
  // The length is dropped here, so the view must be followed by a terminating zero, as a view of a
  // whole string literal is. A label cut out of a longer string would be read past its end.
  return label.empty() ? nullptr : label.data();
}

// Zero stands both for an absent number and for a stated 0, such as season 0. The present bits
// filled by fillFirstView tell the two apart.
std::int32_t valueOrZero(std::optional<std::int32_t> const& value) {
  return value.value_or(0);
}

template <typename E>
int number(E value) {
  return static_cast<int>(value);
}

template <typename List>
char const* textAt(List const& list, std::size_t index) {
  // Only an index past the end gives null; an entry that is itself empty comes back as "", unlike
  // in textOrNull.
  return index < list.size() ? list[index].c_str() : nullptr;
}

// The keys double as bit numbers in the view's flags word, so renumbering one changes rp_flag and
// rp_view together. An unknown key reads as false, not as an error.
bool flagOf(ReleaseInfo const& info, int key) {
  switch (key) {
    case RP_FLAG_HAS_TITLE:
      return info.hasTitle;
    case RP_FLAG_PACK:
      return info.pack;
    case RP_FLAG_SPECIAL:
      return info.special;
    case RP_FLAG_COMPLETE:
      return info.complete;
    case RP_FLAG_REMUX:
      return info.remux;
    case RP_FLAG_PROPER:
      return info.proper;
    case RP_FLAG_REPACK:
      return info.repack;
    case RP_FLAG_TEN_BIT:
      return info.tenBit;
    case RP_FLAG_DUAL_AUDIO:
      return info.dualAudio;
    case RP_FLAG_MULTI_AUDIO:
      return info.multiAudio;
    case RP_FLAG_MULTI_SUBS:
      return info.multiSubs;
    case RP_FLAG_HARD_SUBS:
      return info.hardSubs;
    case RP_FLAG_ENGLISH_DUB:
      return info.englishDub;
    case RP_FLAG_LIGHT_ENCODE:
      return info.lightEncode;
    case RP_FLAG_AI_UPSCALE:
      return info.aiUpscale;
    case RP_FLAG_FALLBACK:
      return info.fallback;
    case RP_FLAG_ANIME:
      return info.anime;
    default:
      return false;
  }
}

// fillFirstView tries the keys from 0 up to this bound. A flag with a key above RP_FLAG_ANIME
// would work in rp_flag yet stay out of the view's flags until this constant is raised.
constexpr int kFlagCount = RP_FLAG_ANIME + 1;

// The formats are independent bits, so a release with both HDR10 and Dolby Vision returns
// RP_HDR_HDR10 | RP_HDR_DOLBY_VISION, and 0 means none of the four was found.
unsigned hdrBits(ReleaseInfo const& info) {
  unsigned bits = 0;
  if (info.hdr10) bits |= RP_HDR_HDR10;
  if (info.dolbyVision) bits |= RP_HDR_DOLBY_VISION;
  if (info.hdr10Plus) bits |= RP_HDR_HDR10_PLUS;
  if (info.hlg) bits |= RP_HDR_HLG;
  return bits;
}

// The two text pointers borrow from the origin inside the result and go stale when the result is
// freed. Value is never null here: an empty one points to "" and is marked by empty = 1.
void fillOrigin(velnor::FieldOrigin const& origin, rp_origin* out) {
  out->field = static_cast<std::uint32_t>(origin.field);
  out->value = origin.value.c_str();
  out->text = origin.text.c_str();
  out->start = origin.start;
  out->end = origin.end;
  out->confidence = origin.confidence;
  out->empty = origin.value.empty() ? 1u : 0u;
}

template <typename List>
std::uint32_t count32(List const& list) {
  return static_cast<std::uint32_t>(list.size());
}

}  // namespace

namespace velnor::capi {

// Called from a catch (...) block, it throws the active exception again to sort it by type, so the
// entry points need no catch lists of their own. Being noexcept, it also keeps exceptions from
// crossing into C callers.
int failWithCurrentException(rp_parser* parser) noexcept {
  std::string& target = parser != nullptr ? parser->lastError : globalError();
  std::exception_ptr const current = std::current_exception();
  // Rethrowing a null exception_ptr is not allowed, so a call made while no exception is being
  // handled has to leave here.
  if (!current) {
    setMessage(target, "missing exception detail");
    return RP_INTERNAL_ERROR;
  }
  try {
    // std::bad_alloc derives from std::exception, so its handler must stay first, or exhaustion
    // would be reported as RP_INTERNAL_ERROR. The local exception_ptr keeps the exception object
    // alive while what() is copied.
    std::rethrow_exception(current);
  } catch (std::bad_alloc const&) {
    setMessage(target, kOutOfMemory);
    return RP_OUT_OF_MEMORY;
  } catch (std::exception const& error) {
    setMessage(target, error.what());
    return RP_INTERNAL_ERROR;
  } catch (...) {
    setMessage(target, "unknown internal error");
    return RP_INTERNAL_ERROR;
  }
}

}  // namespace velnor::capi

using velnor::capi::failWithCurrentException;

extern "C" {

int rp_abi_version(void) {
  return 4;
}

const char* rp_global_error_message(void) {
  return globalError().c_str();
}

const char* rp_last_error_message(const rp_parser* parser) {
  // A null parser yields a fixed text, not the real cause. The message of a call that was given a
  // null parser is in rp_global_error_message.
  return parser != nullptr ? parser->lastError.c_str() : "invalid parser";
}

// No handle exists until this succeeds, so its messages go to the thread's global error. A null
// model_dir selects the default directory, while an empty string is refused instead of being taken
// as the default.
int rp_parser_new(const char* model_dir, rp_parser** out) {
  // Nothing is written to the global error on this path, so an older message may still be there.
  if (out == nullptr) return RP_INVALID_ARGUMENT;
  *out = nullptr;
  try {
    if (model_dir != nullptr && model_dir[0] == '\0') {
      return invalidArgument(nullptr, "model directory is required");
    }
    std::string directory;
    if (model_dir == nullptr) {
      // The installed models; a directory without them is named with the
      // files it needs and the variable that can point elsewhere.
      directory = velnor::defaultModelDirectory();
      if (!velnor::api::holdsModelFiles(directory)) {
        setMessage(globalError(), velnor::api::noModelDirectoryMessage(directory).c_str());
        return RP_MISSING_MODEL_FILES;
      }
    } else {
      directory = model_dir;
      if (!hasAllModelFiles(model_dir)) {
        setMessage(globalError(), "model directory does not contain all four required model files");
        return RP_MISSING_MODEL_FILES;
      }
    }
    // The unique_ptr owns the half-built handle until release(), so each early return or exception
    // below frees it and leaves *out null.
    auto handle = std::make_unique<rp_parser>();
    // Kept because the batch parser is built later, from the same directory, by
    // rp_set_batch_threads or the first rp_parse_batch.
    handle->modelDirectory = directory;
    // The inner try sets failures of the Parser constructor apart as RP_LOAD_FAILED. The bad_alloc
    // handler comes first and rethrows to the outer catch, which returns RP_OUT_OF_MEMORY.
    try {
      handle->parser = std::make_unique<velnor::Parser>(std::string_view(directory));
    } catch (std::bad_alloc const&) {
      // Exhaustion is no fault of the files: reported as such (below).
      throw;
    } catch (std::exception const& error) {
      setMessage(globalError(), error.what());
      return RP_LOAD_FAILED;
    }
    *out = handle.release();
    // Clearing a string cannot throw, so nothing can fail after ownership has passed to the
    // caller.
    globalError().clear();
    return RP_OK;
  } catch (...) {
    return failWithCurrentException(nullptr);
  }
}

int rp_parser_models_verified(const rp_parser* parser) {
  return parser != nullptr && parser->parser && parser->parser->modelsVerified() ? 1 : 0;
}

void rp_parser_free(rp_parser* parser) {
  // Deleting null does nothing, so a null handle is accepted. Both the single and the batch parser
  // go with the handle, as does the text returned by rp_last_error_message.
  delete parser;
}

// The setting takes no handle, so it is not tied to one parser: 1 selects Fast and 0 Exact. Errors
// go to the thread's global error, which success does not clear.
int rp_set_accuracy(int accuracy) {
  if (accuracy != 0 && accuracy != 1) return invalidArgument(nullptr, "invalid accuracy value");
  try {
    velnor::setAccuracy(accuracy == 1 ? velnor::Accuracy::Fast : velnor::Accuracy::Exact);
    return RP_OK;
  } catch (...) {
    return failWithCurrentException(nullptr);
  }
}

int rp_get_accuracy(void) {
  try {
    return velnor::accuracy() == velnor::Accuracy::Fast ? 1 : 0;
  } catch (...) {
    // There is no status to return, so a failure reads the same as Exact.
    return 0;
  }
}

// On success the caller owns *out and releases it with rp_result_free. The handle's lastError is
// written without a lock, on success too, so calls on one parser must not overlap.
int rp_parse(rp_parser* parser, const char* name, rp_result** out) {
  if (parser == nullptr || name == nullptr || out == nullptr) {
    // This return comes before *out is reset, so the caller's pointer keeps its old value when an
    // argument is missing. After later failures it is null.
    return invalidArgument(parser, "parser, name, and output pointer are required");
  }
  *out = nullptr;
  try {
    // The throw lands in the catch below, which stores the text in lastError and returns
    // RP_INTERNAL_ERROR.
    if (!parser->parser) throw std::logic_error("parser handle holds no parser");
    auto result = std::make_unique<rp_result>();
    result->result = parser->parser->parse(std::string_view(name));
    *out = result.release();
    parser->lastError.clear();
    return RP_OK;
  } catch (...) {
    return failWithCurrentException(parser);
  }
}

// Zero is accepted and is the same value rp_parse_batch passes when it builds the batch parser
// itself. A call replaces the whole batch parser, so it is best made once, before the batches.
int rp_set_batch_threads(rp_parser* parser, int threads) {
  if (parser == nullptr || threads < 0) {
    return invalidArgument(parser, "parser is required and threads must be >= 0");
  }
  try {
    // The previous batch parser stays when this one cannot be built.
    auto batch = std::make_unique<velnor::BatchParser>(parser->modelDirectory, threads);
    parser->batch = std::move(batch);
    parser->lastError.clear();
    return RP_OK;
  } catch (...) {
    return failWithCurrentException(parser);
  }
}

// The output keeps the input order: entry i of the batch belongs to names[i]. A null names array
// is accepted only together with a count of 0.
int rp_parse_batch(rp_parser* parser, const char* const* names, size_t count, rp_batch** out) {
  if (parser == nullptr || out == nullptr || (names == nullptr && count > 0)) {
    return invalidArgument(parser,
                           "parser, output pointer, and non-empty input array are required");
  }
  *out = nullptr;
  try {
    std::vector<std::string> copies;
    // A count too large for the vector throws here, before any name is read, and comes back as a
    // status through the catch below.
    copies.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
      // One null name refuses the whole batch. All names are checked before parsing starts, so no
      // partial result is produced and *out stays null.
      if (names[i] == nullptr) return invalidArgument(parser, "batch contains a null name");
      copies.emplace_back(names[i]);
    }
    // An empty input still gives a real batch of size 0, which must be freed like any other, and
    // it avoids building a batch parser for nothing.
    if (copies.empty()) {
      *out = new rp_batch{};
      parser->lastError.clear();
      return RP_OK;
    }
    // Built only when needed, with a thread count of 0, unless rp_set_batch_threads has already
    // put one here. It then stays with the handle for later batches.
    if (!parser->batch) {
      parser->batch = std::make_unique<velnor::BatchParser>(parser->modelDirectory, 0);
    }
    auto results = parser->batch->parse(copies);
    auto batch = std::make_unique<rp_batch>();
    // The count is kept by the batch parser and not by the returned results, so it is copied into
    // the batch before another run can take place.
    batch->internalErrors = parser->batch->lastTiming().internalErrors;
    // The vector gets its final size here and is not resized afterwards, which keeps the pointers
    // from rp_batch_at valid until the batch is freed.
    batch->results.resize(results.size());
    for (std::size_t i = 0; i < results.size(); ++i) {
      batch->results[i].result = std::move(results[i]);
    }
    *out = batch.release();
    parser->lastError.clear();
    return RP_OK;
  } catch (...) {
    return failWithCurrentException(parser);
  }
}

size_t rp_batch_size(const rp_batch* batch) {
  return batch != nullptr ? batch->results.size() : 0;
}

size_t rp_batch_internal_errors(const rp_batch* batch) {
  return batch != nullptr ? static_cast<size_t>(batch->internalErrors) : 0;
}

// The result still belongs to the batch: it must not be passed to rp_result_free, and it ends with
// rp_batch_free. The rp_result readers accept it like one from rp_parse.
const rp_result* rp_batch_at(const rp_batch* batch, size_t index) {
  if (batch == nullptr || index >= batch->results.size()) return nullptr;
  return &batch->results[index];
}

void rp_batch_free(rp_batch* batch) {
  delete batch;
}

// Meant for results from rp_parse only; those inside a batch are elements of its vector and cannot
// be deleted singly.
void rp_result_free(rp_result* result) {
  delete result;
}

const char* rp_fallback_reason(const rp_result* result) {
  // Null means the result is no fallback. A fallback without a recorded reason returns "", so the
  // pointer alone answers whether one took place.
  if (result == nullptr || !result->result.info.fallback) return nullptr;
  return result->result.info.fallbackReason.c_str();
}

// Null covers a null result, an unknown key and an absent value alike. Free texts point into the
// result and must be copied if needed after it is freed.
const char* rp_str(const rp_result* result, int key) {
  if (result == nullptr) return nullptr;
  ReleaseInfo const& info = result->result.info;
  switch (key) {
    case RP_STR_TITLE:
      return textOrNull(info.title);
    case RP_STR_RESOLUTION:
      return labelOrNull(velnor::label(info.resolution));
    case RP_STR_SOURCE:
      return labelOrNull(velnor::label(info.source));
    case RP_STR_PLATFORM:
      return textOrNull(info.platform);
    case RP_STR_VIDEO_CODEC:
      return labelOrNull(velnor::label(info.videoCodec));
    case RP_STR_AUDIO_CODEC:
      return textOrNull(info.audioCodec);
    case RP_STR_HDR:
      return textOrNull(info.hdr);
    case RP_STR_EDITION:
      return labelOrNull(velnor::label(info.edition));
    case RP_STR_RELEASE_GROUP:
      return textOrNull(info.releaseGroup);
    case RP_STR_CONTAINER:
      return textOrNull(info.container);
    case RP_STR_MEDIUM:
      return labelOrNull(velnor::label(info.medium));
    case RP_STR_SUBTITLE_FORMAT:
      return labelOrNull(velnor::label(info.subtitleFormat));
    case RP_STR_AUDIO_CHANNELS:
      return textOrNull(info.audioChannels);
    case RP_STR_AUDIO_PROFILE:
      return textOrNull(info.audioProfile);
    case RP_STR_CRC32:
      return textOrNull(info.crc32);
    default:
      return nullptr;
  }
}

// Zero is returned for a null result, an unknown key and an absent number, so it cannot show which
// of them applied.
int rp_int(const rp_result* result, int key) {
  if (result == nullptr) return 0;
  ReleaseInfo const& info = result->result.info;
  switch (key) {
    case RP_INT_YEAR:
      return valueOrZero(info.year);
    case RP_INT_SEASON:
      return valueOrZero(info.season);
    case RP_INT_LAST_SEASON:
      return valueOrZero(info.lastSeason);
    case RP_INT_EPISODE:
      return valueOrZero(info.episode);
    case RP_INT_LAST_EPISODE:
      return valueOrZero(info.lastEpisode);
    case RP_INT_ABSOLUTE_EPISODE:
      return valueOrZero(info.absoluteEpisode);
    case RP_INT_EPISODE_COUNT:
      return valueOrZero(info.episodeCount);
    case RP_INT_TOKEN_COUNT:
      return static_cast<int>(result->result.analysis.tokenCount);
    case RP_INT_LAST_ABSOLUTE_EPISODE:
      return valueOrZero(info.lastAbsoluteEpisode);
    default:
      return 0;
  }
}

bool rp_flag(const rp_result* result, int key) {
  return result != nullptr && flagOf(result->result.info, key);
}

unsigned rp_hdr_formats(const rp_result* result) {
  return result != nullptr ? hdrBits(result->result.info) : 0u;
}

uint32_t rp_date_value(const rp_result* result) {
  if (result == nullptr) return 0;
  velnor::Date const& date = result->result.info.airDate;
  // Day takes the top byte, month the next and year the low 16 bits: 5 March 2021 gives
  // 0x050307E5. The year passes through uint16_t first so that a negative value cannot spread its
  // sign bits over month and day. Because the day is on top, these values do not sort by date.
  return static_cast<std::uint32_t>(date.day) << 24 | static_cast<std::uint32_t>(date.month) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint16_t>(date.year));
}

int rp_content(const rp_result* result) {
  return result != nullptr ? number(result->result.info.contentKind) : 0;
}
int rp_anime(const rp_result* result) {
  return result != nullptr && result->result.info.anime ? 1 : 0;
}
int rp_adult(const rp_result* result) {
  return result != nullptr ? number(result->result.info.adultKind) : 0;
}
// This is the number of the resolution enumeration, not a height in pixels; rp_label with
// RP_LABEL_RESOLUTION gives its text.
int rp_screen_size(const rp_result* result) {
  return result != nullptr ? number(result->result.info.resolution) : 0;
}
int rp_source(const rp_result* result) {
  return result != nullptr ? number(result->result.info.source) : 0;
}
int rp_video_codec_value(const rp_result* result) {
  return result != nullptr ? number(result->result.info.videoCodec) : 0;
}
int rp_medium(const rp_result* result) {
  return result != nullptr ? number(result->result.info.medium) : 0;
}
int rp_subtitle_format_value(const rp_result* result) {
  return result != nullptr ? number(result->result.info.subtitleFormat) : 0;
}
int rp_numbering(const rp_result* result) {
  return result != nullptr ? number(result->result.info.numberingKind) : 0;
}
// Returns the scope of the pack, while the yes-or-no answer is RP_FLAG_PACK in rp_flag. rp_special
// and RP_FLAG_SPECIAL differ in the same way.
int rp_pack(const rp_result* result) {
  return result != nullptr ? number(result->result.info.packScope) : 0;
}
int rp_special(const rp_result* result) {
  return result != nullptr ? number(result->result.info.specialKind) : 0;
}

float rp_verdict_confidence(const rp_result* result, int which) {
  // A null result or an unknown verdict gives 0.0, which cannot be told from a real confidence of
  // zero.
  if (result == nullptr) return 0.0f;
  ReleaseInfo const& info = result->result.info;
  switch (which) {
    case RP_VERDICT_CONTENT:
      return info.contentConfidence;
    case RP_VERDICT_ADULT:
      return info.adultConfidence;
    case RP_VERDICT_NUMBERING:
      return info.numberingConfidence;
    case RP_VERDICT_PACK:
      return info.packConfidence;
    case RP_VERDICT_SPECIAL:
      return info.specialConfidence;
    case RP_VERDICT_ANIME:
      return info.animeConfidence;
    default:
      return 0.0f;
  }
}

size_t rp_edition_count(const rp_result* result) {
  return result != nullptr ? result->result.info.editions.size() : 0;
}
int rp_edition_at(const rp_result* result, size_t index) {
  // Out of range gives 0, the number that rp_label treats as "none", so looping up to
  // rp_edition_count avoids mistaking it for an edition.
  if (result == nullptr || index >= result->result.info.editions.size()) return 0;
  return number(result->result.info.editions[index]);
}

size_t rp_alternative_title_count(const rp_result* result) {
  return result != nullptr ? result->result.info.alternativeTitles.size() : 0;
}
const char* rp_alternative_title_at(const rp_result* result, size_t index) {
  return result != nullptr ? textAt(result->result.info.alternativeTitles, index) : nullptr;
}

size_t rp_release_group_count(const rp_result* result) {
  return result != nullptr ? result->result.info.releaseGroups.size() : 0;
}
const char* rp_release_group_at(const rp_result* result, size_t index) {
  return result != nullptr ? textAt(result->result.info.releaseGroups, index) : nullptr;
}

size_t rp_language_count(const rp_result* result) {
  return result != nullptr ? result->result.info.languages.size() : 0;
}
const char* rp_language_at(const rp_result* result, size_t index) {
  return result != nullptr ? textAt(result->result.info.languages, index) : nullptr;
}

size_t rp_subtitle_language_count(const rp_result* result) {
  return result != nullptr ? result->result.info.subtitleLanguages.size() : 0;
}
const char* rp_subtitle_language_at(const rp_result* result, size_t index) {
  return result != nullptr ? textAt(result->result.info.subtitleLanguages, index) : nullptr;
}

size_t rp_origin_count(const rp_result* result) {
  return result != nullptr ? result->result.info.origins.size() : 0;
}

int rp_origin_at(const rp_result* result, size_t index, rp_origin* out) {
  // A result has no link to its parser, so a refusal is reported by status alone, with no message
  // stored and *out untouched.
  if (result == nullptr || out == nullptr || index >= result->result.info.origins.size()) {
    return RP_INVALID_ARGUMENT;
  }
  fillOrigin(result->result.info.origins[index], out);
  return RP_OK;
}

size_t rp_origins_fill(const rp_result* result, rp_origin* buffer, size_t capacity) {
  if (result == nullptr || buffer == nullptr) return 0;
  auto const& origins = result->result.info.origins;
  // Copies the smaller of the two sizes: with 5 origins and a capacity of 3 it writes 3 and
  // returns 3. The return value does not reveal that entries were left out; rp_origin_count gives
  // the full number.
  std::size_t const n = origins.size() < capacity ? origins.size() : capacity;
  for (std::size_t i = 0; i < n; ++i) fillOrigin(origins[i], &buffer[i]);
  return n;
}

// The members of the first ABI 4 view; shared by rp_view and rp_view_sized.
static void fillFirstView(rp_result const* result, rp_release_view* out) {
  ReleaseInfo const& info = result->result.info;

  // Member by member, so the padding bytes are never written.
  out->title = textOrNull(info.title);
  out->episode_title = textOrNull(info.episodeTitle);
  out->franchise_prefix = textOrNull(info.franchisePrefix);
  out->platform = textOrNull(info.platform);
  out->audio_codec = textOrNull(info.audioCodec);
  out->audio_channels = textOrNull(info.audioChannels);
  out->audio_profile = textOrNull(info.audioProfile);
  out->hdr = textOrNull(info.hdr);
  out->container = textOrNull(info.container);
  out->year = valueOrZero(info.year);
  out->season = valueOrZero(info.season);
  out->last_season = valueOrZero(info.lastSeason);
  out->episode = valueOrZero(info.episode);
  out->last_episode = valueOrZero(info.lastEpisode);
  out->absolute_episode = valueOrZero(info.absoluteEpisode);
  out->last_absolute_episode = valueOrZero(info.lastAbsoluteEpisode);
  out->episode_count = valueOrZero(info.episodeCount);
  out->token_count = result->result.analysis.tokenCount;
  out->revision = info.revision;
  out->real_count = info.realCount;
  // The enumerations are narrowed to one byte each, so their values must stay within 255, the same
  // limit rp_label puts on its argument.
  out->resolution = static_cast<std::uint8_t>(info.resolution);
  out->source = static_cast<std::uint8_t>(info.source);
  out->video_codec = static_cast<std::uint8_t>(info.videoCodec);
  out->medium = static_cast<std::uint8_t>(info.medium);
  out->content_kind = static_cast<std::uint8_t>(info.contentKind);
  out->numbering_kind = static_cast<std::uint8_t>(info.numberingKind);
  out->special_kind = static_cast<std::uint8_t>(info.specialKind);
  out->adult_kind = static_cast<std::uint8_t>(info.adultKind);
  out->pack_scope = static_cast<std::uint8_t>(info.packScope);
  out->subtitle_format = static_cast<std::uint8_t>(info.subtitleFormat);
  out->has_title = info.hasTitle ? 1 : 0;
  out->pack = info.pack ? 1 : 0;
  out->special = info.special ? 1 : 0;
  out->fallback = info.fallback ? 1 : 0;
  out->air_year = info.airDate.year;
  out->air_month = info.airDate.month;
  out->air_day = info.airDate.day;
  out->content_confidence = info.contentConfidence;
  out->adult_confidence = info.adultConfidence;
  out->numbering_confidence = info.numberingConfidence;
  out->pack_confidence = info.packConfidence;
  out->special_confidence = info.specialConfidence;
  out->anime_confidence = info.animeConfidence;
  // These counts bound the index for the matching _at readers, since the view carries the lists'
  // sizes but not their entries.
  out->edition_count = count32(info.editions);
  out->release_group_count = count32(info.releaseGroups);
  out->language_count = count32(info.languages);
  out->subtitle_language_count = count32(info.subtitleLanguages);
  out->alternative_title_count = count32(info.alternativeTitles);
  out->origin_count = count32(info.origins);

  std::uint32_t flags = 0;
  for (int key = 0; key < kFlagCount; ++key) {
    // The key is the bit number, so key 3 sets the value 8. The word has 32 bits, so the keys must
    // stay below 32.
    if (flagOf(info, key)) flags |= 1u << key;
  }
  out->flags = flags;
  out->hdr_formats = hdrBits(info);

  std::uint32_t present = 0;
  // The position in this array is the bit number in present, and callers depend on it: year is bit
  // 0, season 1, last season 2, episode 3, and so on to episode count at 7. Reordering it would
  // also break the fixed bits in the switch below.
  std::optional<std::int32_t> const* const engaged[] = {
      &info.year,        &info.season,          &info.lastSeason,          &info.episode,
      &info.lastEpisode, &info.absoluteEpisode, &info.lastAbsoluteEpisode, &info.episodeCount};
  for (std::uint32_t bit = 0; bit < 8; ++bit) {
    // A release with only a season and an episode sets bits 1 and 3, so present is 2 + 8 = 10,
    // whatever the two numbers are.
    if (engaged[bit]->has_value()) present |= 1u << bit;
  }
  // A number the builder moved elsewhere or refused later still counts as
  // stated when a provenance entry with a value exists for it.
  for (velnor::FieldOrigin const& origin : info.origins) {
    if (origin.value.empty()) continue;
    // The shifts repeat the array positions above. If season has no value but an origin states
    // one, out->season is 0 while bit 1 is set, so a set bit does not promise a usable number.
    switch (origin.field) {
      case velnor::Field::Year:
        present |= 1u << 0;
        break;
      case velnor::Field::Season:
        present |= 1u << 1;
        break;
      case velnor::Field::Episode:
        present |= 1u << 3;
        break;
      case velnor::Field::AbsoluteEpisode:
        present |= 1u << 5;
        break;
      default:
        break;
    }
  }
  out->present = present;
}

// The parentheses around the name would keep a function-like macro called rp_view from expanding
// here. There is no size argument, so only the first view's members are written; crc32 is left
// untouched, as the caller's struct may end before it.
int(rp_view)(const rp_result* result, rp_release_view* out) {
  if (result == nullptr || out == nullptr) return RP_INVALID_ARGUMENT;
  fillFirstView(result, out);
  return RP_OK;
}

int rp_view_sized(const rp_result* result, rp_release_view* out, size_t size) {
  // The size is what the caller's struct occupies. Anything shorter than the first view is refused
  // before a byte is written, since fillFirstView writes all of its members unconditionally.
  if (result == nullptr || out == nullptr || size < RP_RELEASE_VIEW_SIZE_V1) {
    return RP_INVALID_ARGUMENT;
  }
  fillFirstView(result, out);
  // The field is written only if it fits entirely within the caller's size. A shorter struct still
  // gets RP_OK without it, and bytes beyond it are left alone. A member added after crc32 needs
  // its own check of this kind.
  if (size >= offsetof(rp_release_view, crc32) + sizeof out->crc32) {
    out->crc32 = textOrNull(result->result.info.crc32);
  }
  return RP_OK;
}

const char* rp_label(int kind, int value) {
  // Field numbers start at 0 (title); the enumerations' 0 is "none".
  if (kind == RP_LABEL_FIELD) return rp_member_name(value);
  // The range check must come before the narrowing below: 256 would turn into 0 and 257 into 1,
  // giving the label of another value.
  if (value <= 0 || value > 255) return nullptr;
  auto const v = static_cast<std::uint8_t>(value);
  switch (kind) {
    case RP_LABEL_RESOLUTION:
      return labelOrNull(velnor::label(static_cast<velnor::ResolutionTier>(v)));
    case RP_LABEL_SOURCE:
      return labelOrNull(velnor::label(static_cast<velnor::SourceKind>(v)));
    case RP_LABEL_VIDEO_CODEC:
      return labelOrNull(velnor::label(static_cast<velnor::VideoCodec>(v)));
    case RP_LABEL_MEDIUM:
      return labelOrNull(velnor::label(static_cast<velnor::MediumKind>(v)));
    case RP_LABEL_SUBTITLE_FORMAT:
      return labelOrNull(velnor::label(static_cast<velnor::SubtitleFormat>(v)));
    case RP_LABEL_EDITION:
      return labelOrNull(velnor::label(static_cast<velnor::EditionKind>(v)));
    case RP_LABEL_CONTENT:
      return labelOrNull(velnor::label(static_cast<velnor::ContentKind>(v)));
    case RP_LABEL_ADULT:
      return labelOrNull(velnor::label(static_cast<velnor::AdultKind>(v)));
    case RP_LABEL_NUMBERING:
      return labelOrNull(velnor::label(static_cast<velnor::NumberingKind>(v)));
    case RP_LABEL_PACK:
      return labelOrNull(velnor::label(static_cast<velnor::PackScope>(v)));
    case RP_LABEL_SPECIAL:
      return labelOrNull(velnor::label(static_cast<velnor::SpecialKind>(v)));
    default:
      return nullptr;
  }
}

const char* rp_member_name(int field) {
  // Unlike in rp_label, 0 is valid here because it is the title field. A number within range that
  // has no name gives null if its label is empty.
  if (field < 0 || field > 255) return nullptr;
  return labelOrNull(velnor::memberName(static_cast<velnor::Field>(field)));
}

const char* rp_field_name(int field) {
  if (field < 0 || field > 255) return nullptr;
  return labelOrNull(velnor::fieldName(static_cast<velnor::Field>(field)));
}

}  // extern "C"
