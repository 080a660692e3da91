/* velnor C interface, ABI version 4.
 *
 * Opaque handles wrap a parser, one parse result and a batch of results. Calls
 * that can fail return a status code (rp_status) and leave a message: in the
 * parser handle when there is one (rp_last_error_message), otherwise in a
 * per-thread global error text (rp_global_error_message). No C++ exception
 * crosses this interface.
 *
 * Readers of a result never fail: a null result, an unknown key or an index
 * out of range gives null, 0, false or 0.0 (status 1 for rp_origin_at and
 * rp_view). Every text pointer handed out points into the result, or into
 * static storage for labels, and stays valid until the result, or the batch
 * owning it, is freed.
 *
 * One parser handle serves one thread at a time. Results and batches outlive
 * the parser that made them and may be read from any number of threads.
 */
#ifndef VELNOR_VELNOR_H
#define VELNOR_VELNOR_H

#include <stddef.h>
#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(_WIN32)
#define RP_API
#elif defined(__GNUC__) || defined(__clang__)
#define RP_API __attribute__((visibility("default")))
#else
#define RP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rp_parser rp_parser;
typedef struct rp_result rp_result;
typedef struct rp_batch rp_batch;

typedef enum rp_status {
  RP_OK = 0,
  RP_INVALID_ARGUMENT = 1, /* null pointer, value out of range, null name in a batch */
  RP_MISSING_MODEL_FILES = 2,
  RP_LOAD_FAILED = 3, /* constructing the parser threw */
  RP_OUT_OF_MEMORY = 4,
  RP_INTERNAL_ERROR = 5
} rp_status;

/* Keys of rp_str. Label keys give the static label of an enumeration value. */
typedef enum rp_str_key {
  RP_STR_TITLE = 0,
  RP_STR_RESOLUTION = 1,
  RP_STR_SOURCE = 2,
  RP_STR_PLATFORM = 3,
  RP_STR_VIDEO_CODEC = 4,
  RP_STR_AUDIO_CODEC = 5,
  RP_STR_HDR = 6,
  RP_STR_EDITION = 7,
  RP_STR_RELEASE_GROUP = 8,
  RP_STR_CONTAINER = 9,
  RP_STR_MEDIUM = 10,
  RP_STR_SUBTITLE_FORMAT = 11,
  RP_STR_AUDIO_CHANNELS = 12,
  RP_STR_AUDIO_PROFILE = 13,
  RP_STR_CRC32 = 14 /* eight upper-case hexadecimal digits */
} rp_str_key;

/* Keys of rp_int. */
typedef enum rp_int_key {
  RP_INT_YEAR = 0,
  RP_INT_SEASON = 1,
  RP_INT_LAST_SEASON = 2,
  RP_INT_EPISODE = 3,
  RP_INT_LAST_EPISODE = 4,
  RP_INT_ABSOLUTE_EPISODE = 5,
  RP_INT_EPISODE_COUNT = 6,
  RP_INT_TOKEN_COUNT = 7,
  RP_INT_LAST_ABSOLUTE_EPISODE = 8
} rp_int_key;

/* Keys of rp_flag; key k is also bit k of rp_release_view.flags. */
typedef enum rp_flag_key {
  RP_FLAG_HAS_TITLE = 0,
  RP_FLAG_PACK = 1,
  RP_FLAG_SPECIAL = 2,
  RP_FLAG_COMPLETE = 3,
  RP_FLAG_REMUX = 4,
  RP_FLAG_PROPER = 5,
  RP_FLAG_REPACK = 6,
  RP_FLAG_TEN_BIT = 7,
  RP_FLAG_DUAL_AUDIO = 8,
  RP_FLAG_MULTI_AUDIO = 9,
  RP_FLAG_MULTI_SUBS = 10,
  RP_FLAG_HARD_SUBS = 11,
  RP_FLAG_ENGLISH_DUB = 12,
  RP_FLAG_LIGHT_ENCODE = 13,
  RP_FLAG_AI_UPSCALE = 14,
  RP_FLAG_FALLBACK = 15,
  RP_FLAG_ANIME = 16
} rp_flag_key;

/* Keys of rp_verdict_confidence. */
typedef enum rp_verdict_key {
  RP_VERDICT_CONTENT = 0,
  RP_VERDICT_ADULT = 1,
  RP_VERDICT_NUMBERING = 2,
  RP_VERDICT_PACK = 3,
  RP_VERDICT_SPECIAL = 4,
  RP_VERDICT_ANIME = 5
} rp_verdict_key;

/* Bits of rp_hdr_formats. */
typedef enum rp_hdr_bit {
  RP_HDR_HDR10 = 1,
  RP_HDR_DOLBY_VISION = 2,
  RP_HDR_HDR10_PLUS = 4,
  RP_HDR_HLG = 8
} rp_hdr_bit;

/* One provenance entry: which stretch of the name a value came from. 40 bytes.
 * `value` and `text` are never null (possibly empty); verdicts have an empty
 * text and offsets -1. */
typedef struct rp_origin {
  uint32_t field; /* the record field's number */
  const char* value;
  const char* text;
  int32_t start;
  int32_t end;
  float confidence;
  uint32_t empty; /* 1 when value is empty */
} rp_origin;

/* The whole record in one call. 208 bytes: the 200 bytes of the first ABI 4
 * layout (up to `present`) and then `crc32`, so every earlier offset holds.
 * Filling writes members only and leaves the padding (bytes 134-135 and
 * 196-199) alone. Text pointers are null for empty texts; numbers of absent
 * optionals are 0 (see `present`). */
typedef struct rp_release_view {
  const char* title;
  const char* episode_title;
  const char* franchise_prefix;
  const char* platform;
  const char* audio_codec;
  const char* audio_channels;
  const char* audio_profile;
  const char* hdr;
  const char* container;
  int32_t year;
  int32_t season;
  int32_t last_season;
  int32_t episode;
  int32_t last_episode;
  int32_t absolute_episode;
  int32_t last_absolute_episode;
  int32_t episode_count;
  uint32_t token_count;
  int32_t revision;
  int32_t real_count;
  uint8_t resolution;
  uint8_t source;
  uint8_t video_codec;
  uint8_t medium;
  uint8_t content_kind;
  uint8_t numbering_kind;
  uint8_t special_kind;
  uint8_t adult_kind;
  uint8_t pack_scope;
  uint8_t subtitle_format;
  uint8_t has_title;
  uint8_t pack;
  uint8_t special;
  uint8_t fallback;
  int16_t air_year;
  uint8_t air_month;
  uint8_t air_day;
  float content_confidence;
  float adult_confidence;
  float numbering_confidence;
  float pack_confidence;
  float special_confidence;
  float anime_confidence;
  uint32_t edition_count;
  uint32_t release_group_count;
  uint32_t language_count;
  uint32_t subtitle_language_count;
  uint32_t alternative_title_count;
  uint32_t origin_count;
  uint32_t flags;       /* bit k set when rp_flag key k is true */
  uint32_t hdr_formats; /* rp_hdr_bit values */
  /* Bits 0..7: year, season, last season, episode, last episode, absolute
   * episode, last absolute episode, episode count engaged. Bits 0, 1, 3 and 5
   * are also set when a provenance entry with a value exists for year, season,
   * episode or absolute episode. */
  uint32_t present;
  /* The CRC32 tag as eight upper-case hexadecimal digits; null when none. */
  const char* crc32;
} rp_release_view;

/* Size of the view as the first ABI 4 layout had it (no `crc32`). */
#define RP_RELEASE_VIEW_SIZE_V1 200

/* ---- Library and errors ---- */

/* 4. */
RP_API int rp_abi_version(void);

/* This thread's global error text; empty when none. Valid until the next call
 * that sets it on this thread. Only a successful rp_parser_new clears it. */
RP_API const char* rp_global_error_message(void);

/* The parser's last error text, empty after a successful call; "invalid
 * parser" for null. */
RP_API const char* rp_last_error_message(const rp_parser* parser);

/* ---- Parsers ---- */

/* Creates a parser reading the five model files of `model_dir`; a null
 * `model_dir` reads the installed models: $VELNOR_MODEL_DIR when set, else the
 * installed share/velnor/models (the search of velnor::defaultModelDirectory
 * in parser.hpp). Returns 1 for a null `out` (no message) or an empty
 * directory; 2 when a model file is not a regular file (for a null directory
 * the message names the directory searched, the five files and
 * VELNOR_MODEL_DIR); 3 when loading failed (the loader's message); 4 or 5 for
 * other failures. The message goes to the global error and *out is null.
 * Memory exhaustion while loading is 4 ("out of memory"), never 3.
 * Clears the global error on success. */
RP_API int rp_parser_new(const char* model_dir, rp_parser** out);

/* 1 when every model file the parser read was checked against the SHA-256
 * manifest ("sha256sums") of its directory; 0 when the directory had none
 * (the files were loaded unchecked) or for a null parser. A directory whose
 * manifest a file does not match is refused by rp_parser_new (3, the message
 * naming the file). */
RP_API int rp_parser_models_verified(const rp_parser* parser);

/* Destroys the parser; null is ignored. Results it made stay valid. */
RP_API void rp_parser_free(rp_parser* parser);

/* 0 exact, 1 fast; process-wide. Another value: 1 and a global error. Safe
 * at any time: a parse uses the accuracy in effect when it started. */
RP_API int rp_set_accuracy(int accuracy);
RP_API int rp_get_accuracy(void);

/* ---- Parsing ---- */

/* Parses the NUL-terminated UTF-8 `name` into a new result freed with
 * rp_result_free. Once the arguments are valid *out is null until success.
 * Every name gives a result (see rp_fallback_reason); the call fails only
 * for invalid arguments and memory exhaustion (4).
 * A name may be a file path: its last component is the release name and its
 * folders fill a missing title, year, season, group or technical fields
 * (for an obfuscated file or one that names none), with offsets counting
 * in the whole name (the rule is stated at Parser::parse in
 * velnor/parser.hpp). rp_parse_batch takes paths the same way. */
RP_API int rp_parse(rp_parser* parser, const char* name, rp_result** out);

/* Replaces the parser's batch workers with `threads` workers (0: a default
 * from the processor count; more than four per hardware thread: that many).
 * A negative count gives 1 and "parser is required and threads must be >= 0";
 * the previous workers stay when this fails. */
RP_API int rp_set_batch_threads(rp_parser* parser, int threads);

/* Parses `count` names on the batch workers into a new batch freed with
 * rp_batch_free; results are in input order, one for every name, as
 * rp_parse gives them. A null element gives 1; memory exhaustion 4. */
RP_API int rp_parse_batch(rp_parser* parser, const char* const* names, size_t count,
                          rp_batch** out);

RP_API size_t rp_batch_size(const rp_batch* batch);
/* How many of the batch's names met an internal error and hold the fallback
 * record (rp_fallback_reason begins "internal error"); 0 for null. */
RP_API size_t rp_batch_internal_errors(const rp_batch* batch);
/* Owned by the batch: never pass it to rp_result_free. Null out of range. */
RP_API const rp_result* rp_batch_at(const rp_batch* batch, size_t index);
RP_API void rp_batch_free(rp_batch* batch);

/* Frees a result from rp_parse; null is ignored. */
RP_API void rp_result_free(rp_result* result);

/* ---- Reading a result ---- */

/* Why the result is a fallback record (RP_FLAG_FALLBACK): "too long for the
 * network", or "internal error: " and the error's text when reading the name
 * met a fault of the library (the name still gets this record: rp_parse and
 * rp_parse_batch succeed). Null when the result is no fallback record, or for
 * a null result. */
RP_API const char* rp_fallback_reason(const rp_result* result);

/* Text member (null when empty) or static label (null when not set). */
RP_API const char* rp_str(const rp_result* result, int key);
/* The number when present, else 0. */
RP_API int rp_int(const rp_result* result, int key);
RP_API bool rp_flag(const rp_result* result, int key);
RP_API unsigned rp_hdr_formats(const rp_result* result);
/* Air date packed as day << 24 | month << 16 | year; 0 when none. */
RP_API uint32_t rp_date_value(const rp_result* result);

/* Enumeration numbers. */
RP_API int rp_content(const rp_result* result);
RP_API int rp_anime(const rp_result* result);
RP_API int rp_adult(const rp_result* result);
RP_API int rp_screen_size(const rp_result* result);
/* SourceKind: 1 BluRay, 2 WEB-DL, 3 WEBRip, 4 HDTV, 5 DVD, 6 CAM, 7 Screener,
 * 8 DCP, 9 Film, 10 WEB, 11 HDRip, 12 HD-DVD, 13 VHS (labels via RP_STR_SOURCE). */
RP_API int rp_source(const rp_result* result);
RP_API int rp_video_codec_value(const rp_result* result);
RP_API int rp_medium(const rp_result* result);
RP_API int rp_subtitle_format_value(const rp_result* result);
RP_API int rp_numbering(const rp_result* result);
RP_API int rp_pack(const rp_result* result);
RP_API int rp_special(const rp_result* result);

RP_API float rp_verdict_confidence(const rp_result* result, int which);

/* Vocabularies of rp_label: which enumeration a number belongs to. */
typedef enum rp_label_kind {
  RP_LABEL_RESOLUTION = 0,      /* rp_screen_size */
  RP_LABEL_SOURCE = 1,          /* rp_source */
  RP_LABEL_VIDEO_CODEC = 2,     /* rp_video_codec_value */
  RP_LABEL_MEDIUM = 3,          /* rp_medium */
  RP_LABEL_SUBTITLE_FORMAT = 4, /* rp_subtitle_format_value */
  RP_LABEL_EDITION = 5,         /* rp_edition_at */
  RP_LABEL_CONTENT = 6,         /* rp_content: "live_action_movie", ... */
  RP_LABEL_ADULT = 7,           /* rp_adult: "false", "true" */
  RP_LABEL_NUMBERING = 8,       /* rp_numbering: "season_episode", ... */
  RP_LABEL_PACK = 9,            /* rp_pack: "single", ... */
  RP_LABEL_SPECIAL = 10,        /* rp_special: "none", "ova", ... */
  RP_LABEL_FIELD = 11           /* rp_origin.field: the record member, as rp_member_name */
} rp_label_kind;

/* The label of enumeration number `value` of vocabulary `kind`, as the tool
 * and every other interface write it (rp_label(RP_LABEL_SOURCE, 2) is
 * "WEB-DL", rp_label(RP_LABEL_CONTENT, rp_content(r)) names the verdict).
 * Null for number 0 (none; for RP_LABEL_FIELD 0 is the title field), a number
 * out of range or an unknown kind. Static
 * storage: never freed. */
RP_API const char* rp_label(int kind, int value);

/* Names of a field number (rp_origin.field). rp_member_name gives the record
 * member its value goes to, the name every interface uses ("resolution",
 * "source", "video_codec", "audio_codec"); rp_field_name gives the field's own
 * word, as earlier releases named provenance entries ("quality",
 * "release_source", "codec", "audio"). docs/c-api.md lists where they differ.
 * Null out of range. Static storage. */
RP_API const char* rp_member_name(int field);
RP_API const char* rp_field_name(int field);

/* Lists. Element texts may be empty strings; null out of range. */
RP_API size_t rp_edition_count(const rp_result* result);
RP_API int rp_edition_at(const rp_result* result, size_t index); /* 0 out of range */
RP_API size_t rp_alternative_title_count(const rp_result* result);
RP_API const char* rp_alternative_title_at(const rp_result* result, size_t index);
RP_API size_t rp_release_group_count(const rp_result* result);
RP_API const char* rp_release_group_at(const rp_result* result, size_t index);
RP_API size_t rp_language_count(const rp_result* result);
RP_API const char* rp_language_at(const rp_result* result, size_t index);
RP_API size_t rp_subtitle_language_count(const rp_result* result);
RP_API const char* rp_subtitle_language_at(const rp_result* result, size_t index);

/* Provenance, in recording order. rp_origin_at returns 0, or 1 without
 * writing for a null pointer or an index out of range. rp_origins_fill writes
 * min(count, capacity) entries and returns that number. */
RP_API size_t rp_origin_count(const rp_result* result);
RP_API int rp_origin_at(const rp_result* result, size_t index, rp_origin* out);
RP_API size_t rp_origins_fill(const rp_result* result, rp_origin* buffer, size_t capacity);

/* Fills the view; 1 when either pointer is null. `size` is the caller's
 * sizeof(rp_release_view): members past it are not written, so a caller built
 * against a shorter, earlier view stays safe. A size below
 * RP_RELEASE_VIEW_SIZE_V1 gives 1 without writing. */
RP_API int rp_view_sized(const rp_result* result, rp_release_view* out, size_t size);

/* Fills the members of the first ABI 4 layout (the 200-byte view without
 * `crc32`), which is all a program built against that layout has room for;
 * 1 when either pointer is null. Code compiled with this header calls
 * rp_view_sized with the size of its own view through the macro below, and so
 * gets `crc32` too; bindings that load the symbol should call rp_view_sized.
 * (`(rp_view)(result, out)` names the function itself.) */
RP_API int rp_view(const rp_result* result, rp_release_view* out);
#define rp_view(result, out) rp_view_sized((result), (out), sizeof(rp_release_view))

#ifdef __cplusplus
}
#endif

#endif /* VELNOR_VELNOR_H */
