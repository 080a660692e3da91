/* The C interface seen from a plain C11 program linked against the shared
 * library: record layout, parser creation checks, accuracy, null handles. */
#define _POSIX_C_SOURCE 200809L

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "velnor/velnor.h"

/* Both counters grow through the CHECK macros and are read at the end of main, where failed sets
   the exit status. The address of passed also serves as a recognisable non-null pointer for
   untouched outputs. */
static int passed = 0;
static int failed = 0;

/* The condition is evaluated once and its source text is printed on failure. A failed check does
   not stop the run, so code that relies on a condition has to test it again itself. The do-while
   wrapper makes the macro one statement, usable under an unbraced if. */
#define CHECK(condition)                                                      \
  do {                                                                        \
    if (condition) {                                                          \
      ++passed;                                                               \
    } else {                                                                  \
      ++failed;                                                               \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
    }                                                                         \
  } while (0)

/* The actual value is held in a_ so that a library call passed here runs once. A null counts as a
   failure and prints as "(null)". The expected text goes straight to strcmp and must not be null. */
#define CHECK_STR(actual, expected)                                                               \
  do {                                                                                            \
    const char* a_ = (actual);                                                                    \
    if (a_ != NULL && strcmp(a_, (expected)) == 0) {                                              \
      ++passed;                                                                                   \
    } else {                                                                                      \
      ++failed;                                                                                   \
      fprintf(stderr, "%s:%d: got \"%s\", want \"%s\"\n", __FILE__, __LINE__, a_ ? a_ : "(null)", \
              (expected));                                                                        \
    }                                                                                             \
  } while (0)

/* Compared in full with the message for a missing file, and also used the other way round, to show
   that a load failure reports something else. */
static const char* const kAllFour =
    "model directory does not contain all four required model files";

/* The loops in check_parser_new repeat the size 5 as a literal, and its directory and symbolic
   link steps use index 4. Adding or reordering names means changing those places too. */
static const char* const kModelFiles[5] = {"segmenter.bin", "character_map.bin",
                                           "chinese_japanese.bin", "transliteration_japanese.bin",
                                           "transliteration_chinese.bin"};

/* One row of a layout table: the name is used only to report a mismatch between the compiled
   offset or size and the fixed number. */
struct layout {
  const char* name;
  size_t actual;
  size_t expected;
};

/* Pins the binary layout that callers compile into their own code. The numbers are written out by
   hand rather than derived, so moving, widening or inserting a field in the header shows up here.
   They fit a target with 8-byte pointers. */
static void check_layout(void) {
  const struct layout origin[] = {
      {"field", offsetof(rp_origin, field), 0},
      {"value", offsetof(rp_origin, value), 8},
      {"text", offsetof(rp_origin, text), 16},
      {"start", offsetof(rp_origin, start), 24},
      {"end", offsetof(rp_origin, end), 28},
      {"confidence", offsetof(rp_origin, confidence), 32},
      {"empty", offsetof(rp_origin, empty), 36},
      {"sizeof", sizeof(rp_origin), 40},
  };
  /* Rows follow memory order, so an inserted field shifts the rows after it and the first name
     reported shows where the change began. Alignment counts as well: air_day sits at 133, yet
     content_confidence begins at 136, the next multiple of four. */
  const struct layout view[] = {
      {"title", offsetof(rp_release_view, title), 0},
      {"episode_title", offsetof(rp_release_view, episode_title), 8},
      {"franchise_prefix", offsetof(rp_release_view, franchise_prefix), 16},
      {"platform", offsetof(rp_release_view, platform), 24},
      {"audio_codec", offsetof(rp_release_view, audio_codec), 32},
      {"audio_channels", offsetof(rp_release_view, audio_channels), 40},
      {"audio_profile", offsetof(rp_release_view, audio_profile), 48},
      {"hdr", offsetof(rp_release_view, hdr), 56},
      {"container", offsetof(rp_release_view, container), 64},
      {"year", offsetof(rp_release_view, year), 72},
      {"season", offsetof(rp_release_view, season), 76},
      {"last_season", offsetof(rp_release_view, last_season), 80},
      {"episode", offsetof(rp_release_view, episode), 84},
      {"last_episode", offsetof(rp_release_view, last_episode), 88},
      {"absolute_episode", offsetof(rp_release_view, absolute_episode), 92},
      {"last_absolute_episode", offsetof(rp_release_view, last_absolute_episode), 96},
      {"episode_count", offsetof(rp_release_view, episode_count), 100},
      {"token_count", offsetof(rp_release_view, token_count), 104},
      {"revision", offsetof(rp_release_view, revision), 108},
      {"real_count", offsetof(rp_release_view, real_count), 112},
      {"resolution", offsetof(rp_release_view, resolution), 116},
      {"source", offsetof(rp_release_view, source), 117},
      {"video_codec", offsetof(rp_release_view, video_codec), 118},
      {"medium", offsetof(rp_release_view, medium), 119},
      {"content_kind", offsetof(rp_release_view, content_kind), 120},
      {"numbering_kind", offsetof(rp_release_view, numbering_kind), 121},
      {"special_kind", offsetof(rp_release_view, special_kind), 122},
      {"adult_kind", offsetof(rp_release_view, adult_kind), 123},
      {"pack_scope", offsetof(rp_release_view, pack_scope), 124},
      {"subtitle_format", offsetof(rp_release_view, subtitle_format), 125},
      {"has_title", offsetof(rp_release_view, has_title), 126},
      {"pack", offsetof(rp_release_view, pack), 127},
      {"special", offsetof(rp_release_view, special), 128},
      {"fallback", offsetof(rp_release_view, fallback), 129},
      {"air_year", offsetof(rp_release_view, air_year), 130},
      {"air_month", offsetof(rp_release_view, air_month), 132},
      {"air_day", offsetof(rp_release_view, air_day), 133},
      {"content_confidence", offsetof(rp_release_view, content_confidence), 136},
      {"adult_confidence", offsetof(rp_release_view, adult_confidence), 140},
      {"numbering_confidence", offsetof(rp_release_view, numbering_confidence), 144},
      {"pack_confidence", offsetof(rp_release_view, pack_confidence), 148},
      {"special_confidence", offsetof(rp_release_view, special_confidence), 152},
      {"anime_confidence", offsetof(rp_release_view, anime_confidence), 156},
      {"edition_count", offsetof(rp_release_view, edition_count), 160},
      {"release_group_count", offsetof(rp_release_view, release_group_count), 164},
      {"language_count", offsetof(rp_release_view, language_count), 168},
      {"subtitle_language_count", offsetof(rp_release_view, subtitle_language_count), 172},
      {"alternative_title_count", offsetof(rp_release_view, alternative_title_count), 176},
      {"origin_count", offsetof(rp_release_view, origin_count), 180},
      {"flags", offsetof(rp_release_view, flags), 184},
      {"hdr_formats", offsetof(rp_release_view, hdr_formats), 188},
      {"present", offsetof(rp_release_view, present), 192},
      {"crc32", offsetof(rp_release_view, crc32), 200},
      {"sizeof", sizeof(rp_release_view), 208},
  };
  size_t i;
  for (i = 0; i < sizeof origin / sizeof origin[0]; ++i) {
    CHECK(origin[i].actual == origin[i].expected);
    /* CHECK prints the same expression text, with a bare i, for each row. This extra line names
       the field that moved. */
    if (origin[i].actual != origin[i].expected) fprintf(stderr, "  rp_origin.%s\n", origin[i].name);
  }
  for (i = 0; i < sizeof view / sizeof view[0]; ++i) {
    CHECK(view[i].actual == view[i].expected);
    if (view[i].actual != view[i].expected) fprintf(stderr, "  rp_release_view.%s\n", view[i].name);
  }
  /* The operand of sizeof is not evaluated, so the null pointer is never followed; only the width
     of the field is taken. */
  CHECK(sizeof(((rp_release_view*)0)->air_year) == 2);
  CHECK(sizeof(((rp_release_view*)0)->has_title) == 1);
}

/* Creates or overwrites dir/name. A file that cannot be opened is skipped without a report, and
   shows up only through the status checked afterwards. */
static void write_file(const char* dir, const char* name, const char* content) {
  char path[512];
  FILE* f;
  snprintf(path, sizeof path, "%s/%s", dir, name);
  f = fopen(path, "wb");
  if (f != NULL) {
    fputs(content, f);
    fclose(f);
  }
}

/* The result of remove is ignored, so an absent file is fine. The first turn of the missing-file
   loop relies on this, as its file has not been written yet. */
static void remove_file(const char* dir, const char* name) {
  char path[512];
  snprintf(path, sizeof path, "%s/%s", dir, name);
  remove(path);
}

/* mkdtemp replaces the six X characters in place, so they must stay at the end of the template.
   Failure leaves an empty string in the buffer for the caller to test. The caller removes the
   directory when done. */
static void make_temp_dir(char* buffer, size_t size) {
  const char* base = getenv("TMPDIR");
  snprintf(buffer, size, "%s/velnor_c_api_XXXXXX", base != NULL ? base : "/tmp");
  if (mkdtemp(buffer) == NULL) buffer[0] = '\0';
}

/* Checks the status, the output pointer and the global message of parser creation together. The
   steps build on one another: each leaves the temporary directory in the state the next one starts
   from, so they cannot be reordered freely. */
static void check_parser_new(void) {
  /* A non-null value that is compared but never dereferenced. Setting out back to it before a call
     proves that a null found afterwards was written by that call and is not left over. */
  rp_parser* sentinel = (rp_parser*)&passed;
  rp_parser* out = sentinel;
  char dir[256];
  char other[256];
  char path[512];
  int missing;

  /* A null out reports nothing: the global error keeps its earlier text. */
  CHECK(rp_set_accuracy(5) == RP_INVALID_ARGUMENT);
  /* The text expected next comes from the accuracy call just above, which is there to put a known
     message in place. */
  CHECK(rp_parser_new("/tmp", NULL) == RP_INVALID_ARGUMENT);
  CHECK_STR(rp_global_error_message(), "invalid accuracy value");

  CHECK(rp_parser_new("", &out) == RP_INVALID_ARGUMENT);
  CHECK(out == NULL);
  CHECK_STR(rp_global_error_message(), "model directory is required");

  make_temp_dir(dir, sizeof dir);
  CHECK(dir[0] != '\0');
  /* With an empty dir the paths below would become "/segmenter.bin" and the like, in the root
     directory. */
  if (dir[0] == '\0') return;

  /* A null directory means the installed models, here pointed at by the
   * environment to a directory without them. */
  CHECK(setenv("VELNOR_MODEL_DIR", dir, 1) == 0);
  out = sentinel;
  CHECK(rp_parser_new(NULL, &out) == RP_MISSING_MODEL_FILES);
  CHECK(out == NULL);
  /* 26 is the length of the prefix with its trailing space. The rest of the message is left open
     except for the variable's name. */
  CHECK(strncmp(rp_global_error_message(), "no model directory found: ", 26) == 0);
  CHECK(strstr(rp_global_error_message(), "VELNOR_MODEL_DIR") != NULL);
  unsetenv("VELNOR_MODEL_DIR");

  /* Each of the five files is required. */
  for (missing = 0; missing < 5; ++missing) {
    /* Each turn restores the file removed in the turn before. With missing at 2, files 0, 1, 3 and
       4 exist and 2 does not. After the last turn only index 4 is absent, which the next step
       needs. */
    int i;
    for (i = 0; i < 5; ++i) {
      if (i == missing) {
        remove_file(dir, kModelFiles[i]);
      } else {
        /* The content is no valid model, yet the expected status is still missing files, so
           absence has to be reported ahead of any load failure. */
        write_file(dir, kModelFiles[i], "garbage");
      }
    }
    out = sentinel;
    CHECK(rp_parser_new(dir, &out) == RP_MISSING_MODEL_FILES);
    CHECK(out == NULL);
    CHECK_STR(rp_global_error_message(), kAllFour);
  }

  /* A directory in place of a file is not a regular file. */
  snprintf(path, sizeof path, "%s/%s", dir, kModelFiles[4]);
  /* This works only because the loop ended with index 4 removed; path keeps naming that entry
     until the cleanup. */
  CHECK(mkdir(path, 0700) == 0);
  out = sentinel;
  CHECK(rp_parser_new(dir, &out) == RP_MISSING_MODEL_FILES);
  CHECK_STR(rp_global_error_message(), kAllFour);
  /* Frees the name so that the symbolic link can take it. */
  rmdir(path);

  /* All five present (one through a symbolic link) but not model files: the
   * loader's failure. */
  make_temp_dir(other, sizeof other);
  /* The target lies in a second directory, so the link leads out of the model directory and its
     target can be deleted separately. */
  write_file(other, "target.bin", "garbage");
  {
    char target[512];
    snprintf(target, sizeof target, "%s/target.bin", other);
    CHECK(symlink(target, path) == 0);
  }
  out = sentinel;
  CHECK(rp_parser_new(dir, &out) == RP_LOAD_FAILED);
  CHECK(out == NULL);
  CHECK(rp_global_error_message()[0] != '\0');
  /* A link to a regular file has to count as present; otherwise the message would be the one for
     missing files. */
  CHECK(strcmp(rp_global_error_message(), kAllFour) != 0);

  /* A dangling link counts as missing. */
  remove_file(other, "target.bin");
  out = sentinel;
  CHECK(rp_parser_new(dir, &out) == RP_MISSING_MODEL_FILES);
  CHECK_STR(rp_global_error_message(), kAllFour);

  /* remove takes away the link itself, whose target is already gone. The loop then tries the same
     name once more, harmlessly. Files go before directories because rmdir needs them empty. */
  remove(path);
  for (missing = 0; missing < 5; ++missing) remove_file(dir, kModelFiles[missing]);
  rmdir(dir);
  rmdir(other);
}

/* Rejected values set the global message, while successful calls leave it alone. The function ends
   with accuracy 0, whatever the program started with. */
static void check_accuracy(void) {
  CHECK(rp_set_accuracy(-1) == RP_INVALID_ARGUMENT);
  CHECK_STR(rp_global_error_message(), "invalid accuracy value");
  CHECK(rp_set_accuracy(2) == RP_INVALID_ARGUMENT);
  CHECK_STR(rp_global_error_message(), "invalid accuracy value");
  /* The compound literal supplies a writable output pointer, so the empty directory is what gets
     rejected. Its message differs from the accuracy one, which lets the last check show that the
     successful calls in between did not clear or replace it. */
  CHECK(rp_parser_new("", &(rp_parser*){NULL}) == RP_INVALID_ARGUMENT);
  CHECK(rp_set_accuracy(1) == RP_OK);
  CHECK(rp_get_accuracy() == 1);
  CHECK(rp_set_accuracy(0) == RP_OK);
  CHECK(rp_get_accuracy() == 0);
  CHECK_STR(rp_global_error_message(), "model directory is required");
}

static void check_null_handles(void) {
  rp_origin origin;
  rp_release_view view;
  /* Unlike rp_parser_new, which nulls its output on failure, rp_parse and rp_parse_batch are
     expected to leave theirs untouched here. These addresses make that visible and are only
     compared. */
  rp_result* result = (rp_result*)&passed;
  rp_batch* batch = (rp_batch*)&passed;
  int key;

  CHECK_STR(rp_last_error_message(NULL), "invalid parser");
  CHECK(rp_parse(NULL, "Name", &result) == RP_INVALID_ARGUMENT);
  CHECK(result == (rp_result*)&passed);
  CHECK_STR(rp_global_error_message(), "parser, name, and output pointer are required");
  CHECK(rp_set_batch_threads(NULL, 0) == RP_INVALID_ARGUMENT);
  CHECK_STR(rp_global_error_message(), "parser is required and threads must be >= 0");
  CHECK(rp_parse_batch(NULL, NULL, 0, &batch) == RP_INVALID_ARGUMENT);
  CHECK(batch == (rp_batch*)&passed);
  CHECK_STR(rp_global_error_message(),
            "parser, output pointer, and non-empty input array are required");

  /* A null result must give the neutral value whatever the key, including a negative one, so the
     handle has to be tested before the key is used. */
  for (key = -1; key <= 17; ++key) {
    CHECK(rp_str(NULL, key) == NULL);
    CHECK(rp_int(NULL, key) == 0);
    CHECK(!rp_flag(NULL, key));
    CHECK(rp_verdict_confidence(NULL, key) == 0.0f);
  }
  CHECK(rp_hdr_formats(NULL) == 0);
  CHECK(rp_date_value(NULL) == 0);
  CHECK(rp_content(NULL) == 0);
  CHECK(rp_anime(NULL) == 0);
  CHECK(rp_adult(NULL) == 0);
  CHECK(rp_screen_size(NULL) == 0);
  CHECK(rp_source(NULL) == 0);
  CHECK(rp_video_codec_value(NULL) == 0);
  CHECK(rp_medium(NULL) == 0);
  CHECK(rp_subtitle_format_value(NULL) == 0);
  CHECK(rp_numbering(NULL) == 0);
  CHECK(rp_pack(NULL) == 0);
  CHECK(rp_special(NULL) == 0);
  CHECK(rp_edition_count(NULL) == 0);
  CHECK(rp_edition_at(NULL, 0) == 0);
  CHECK(rp_alternative_title_count(NULL) == 0);
  CHECK(rp_alternative_title_at(NULL, 0) == NULL);
  CHECK(rp_release_group_count(NULL) == 0);
  CHECK(rp_release_group_at(NULL, 0) == NULL);
  CHECK(rp_language_count(NULL) == 0);
  CHECK(rp_language_at(NULL, 0) == NULL);
  CHECK(rp_subtitle_language_count(NULL) == 0);
  CHECK(rp_subtitle_language_at(NULL, 0) == NULL);
  CHECK(rp_origin_count(NULL) == 0);
  /* These two return 1 for a null handle, whereas the count and fill functions return 0. The local
     origin and view stay uninitialised and are never read. */
  CHECK(rp_origin_at(NULL, 0, &origin) == 1);
  CHECK(rp_origins_fill(NULL, &origin, 1) == 0);
  CHECK(rp_view(NULL, &view) == 1);
  CHECK(rp_batch_size(NULL) == 0);
  CHECK(rp_batch_at(NULL, 0) == NULL);
  /* There is no value to check: the test is that the program survives freeing null. */
  rp_batch_free(NULL);
  rp_result_free(NULL);
  rp_parser_free(NULL);
}

/* Labels and field names by number, as a C caller without a result reads
 * them; none, out of range and an unknown vocabulary give null. */
static void check_labels(void) {
  /* A null expected marks a number without a label. The rows probe both ends: source 13 is named
     and 14 is not, and 0 means none for content but is a real field. Source 258 is 256 + 2, so
     cutting it to one byte would wrongly give "WEB-DL". */
  struct {
    int kind, value;
    const char* expected;
  } const cases[] = {
      {RP_LABEL_RESOLUTION, 3, "1080p"},      {RP_LABEL_SOURCE, 2, "WEB-DL"},
      {RP_LABEL_SOURCE, 13, "VHS"},           {RP_LABEL_SOURCE, 14, NULL},
      {RP_LABEL_VIDEO_CODEC, 3, "H.264"},     {RP_LABEL_MEDIUM, 1, "video"},
      {RP_LABEL_SUBTITLE_FORMAT, 2, "ASS"},   {RP_LABEL_EDITION, 61, "Restored"},
      {RP_LABEL_CONTENT, 4, "animated_series"}, {RP_LABEL_CONTENT, 13, NULL},
      {RP_LABEL_ADULT, 1, "false"},           {RP_LABEL_ADULT, 2, "true"},
      {RP_LABEL_NUMBERING, 2, "absolute"},    {RP_LABEL_PACK, 5, "multi_season"},
      {RP_LABEL_SPECIAL, 1, "none"},          {RP_LABEL_FIELD, 0, "title"},
      {RP_LABEL_FIELD, 11, "resolution"},     {RP_LABEL_FIELD, 47, NULL},
      {RP_LABEL_CONTENT, 0, NULL},            {RP_LABEL_RESOLUTION, -1, NULL},
      {RP_LABEL_SOURCE, 258, NULL},           {12, 1, NULL},
      {-1, 1, NULL},
  };
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const char* const got = rp_label(cases[i].kind, cases[i].value);
    /* CHECK_STR treats null as a failure, so rows that expect null need a plain comparison. */
    if (cases[i].expected == NULL) {
      CHECK(got == NULL);
    } else {
      CHECK_STR(got, cases[i].expected);
    }
  }
  /* The two names of a field: its member name and its own word. */
  CHECK_STR(rp_member_name(11), "resolution");
  CHECK_STR(rp_field_name(11), "quality");
  CHECK_STR(rp_member_name(26), "audio_codec");
  CHECK_STR(rp_field_name(26), "audio");
  /* The same word can stand for different numbers: rp_label gives "title" for field 0,
     rp_member_name gives it for 1. */
  CHECK_STR(rp_member_name(1), "title");
  CHECK_STR(rp_field_name(1), "subtitle");
  CHECK_STR(rp_member_name(46), "franchise_prefix");
  /* 46 is the last number with a name. 300 would land on 44, a number in range, if it were cut to
     one byte. */
  CHECK(rp_member_name(47) == NULL && rp_field_name(-1) == NULL && rp_field_name(300) == NULL);
}

/* With the argument "fast" the program runs under VELNOR_SEGMENTER_ACCURACY=fast
 * and the accuracy starts out fast; otherwise it starts out exact. */
int main(int argc, char** argv) {
  /* The value is 0 or 1 and is compared directly with the accuracy, where 1 is fast and 0 is
     exact. */
  int const expect_fast = argc > 1 && strcmp(argv[1], "fast") == 0;
  /* The starting state has to be read first: check_accuracy overwrites the accuracy, and the empty
     global message holds only until a call fails. */
  CHECK(rp_get_accuracy() == expect_fast);
  CHECK(rp_abi_version() == 4);
  CHECK_STR(rp_global_error_message(), "");
  check_layout();
  check_parser_new();
  check_accuracy();
  check_null_handles();
  check_labels();
  printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
