// Argument checks, status codes and messages of the C calls.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <random>
#include <stdexcept>
#include <string>

#include "api/c_handles.hpp"
#include "velnor/velnor.h"

namespace velnor {
namespace {

// failWithCurrentException looks at the exception being handled, so it is called inside the catch
// block. Its message goes to the handle when there is one and to the global message otherwise;
// both routes are checked for each case.
TEST(CExceptionMapping, StatusAndMessagePerKind) {
  struct Case {
    void (*thrower)();
    int status;
    char const* message;
  };
  // std::bad_alloc gets its own status and a fixed text, other std::exception types pass on their
  // what(), and the last two, which are no std::exception, share one fixed text.
  Case const cases[] = {
      {[] { throw std::bad_alloc(); }, RP_OUT_OF_MEMORY, "out of memory"},
      {[] { throw std::runtime_error("segmenter: broken"); }, RP_INTERNAL_ERROR,
       "segmenter: broken"},
      {[] { throw std::invalid_argument("bad"); }, RP_INTERNAL_ERROR, "bad"},
      {[] { throw 42; }, RP_INTERNAL_ERROR, "unknown internal error"},
      {[] { throw std::string("text"); }, RP_INTERNAL_ERROR, "unknown internal error"},
  };
  for (auto const& c : cases) {
    rp_parser handle;
    int status = -1;
    try {
      c.thrower();
    } catch (...) {
      status = capi::failWithCurrentException(&handle);
    }
    EXPECT_EQ(status, c.status) << c.message;
    EXPECT_EQ(handle.lastError, c.message);

    try {
      c.thrower();
    } catch (...) {
      status = capi::failWithCurrentException(nullptr);
    }
    EXPECT_EQ(status, c.status);
    EXPECT_STREQ(rp_global_error_message(), c.message);
  }
  rp_parser handle;
  // No exception is being handled at this point, so there is nothing to describe and a fixed text
  // is stored.
  EXPECT_EQ(capi::failWithCurrentException(&handle), RP_INTERNAL_ERROR);
  EXPECT_EQ(handle.lastError, "missing exception detail");
}

TEST(CCalls, ParseArgumentChecks) {
  rp_parser handle;  // no Parser inside: only the checks run
  // The handle's address serves as a recognisable non-null value that is only compared. If out
  // still equals it after a call, the call did not replace it.
  rp_result* sentinel = reinterpret_cast<rp_result*>(&handle);
  rp_result* out = sentinel;
  EXPECT_EQ(rp_parse(&handle, nullptr, &out), RP_INVALID_ARGUMENT);
  EXPECT_EQ(handle.lastError, "parser, name, and output pointer are required");
  EXPECT_EQ(out, sentinel);  // a failed check leaves *out alone
  EXPECT_EQ(rp_parse(&handle, "x", nullptr), RP_INVALID_ARGUMENT);

  rp_set_accuracy(7);  // some other global message
  EXPECT_EQ(rp_parse(nullptr, "x", &out), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), "parser, name, and output pointer are required");
  EXPECT_EQ(out, sentinel);

  // A handle without a parser fails cleanly, with *out cleared.
  handle.lastError.clear();
  EXPECT_EQ(rp_parse(&handle, "x", &out), RP_INTERNAL_ERROR);
  // A failure after the argument checks leaves null, where a failed check leaves the old value.
  EXPECT_EQ(out, nullptr);
  EXPECT_FALSE(handle.lastError.empty());
}

TEST(CCalls, BatchArgumentChecks) {
  rp_parser handle;
  EXPECT_EQ(rp_set_batch_threads(&handle, -1), RP_INVALID_ARGUMENT);
  EXPECT_EQ(handle.lastError, "parser is required and threads must be >= 0");
  EXPECT_EQ(rp_set_batch_threads(nullptr, 2), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), "parser is required and threads must be >= 0");

  char const* const required = "parser, output pointer, and non-empty input array are required";
  rp_batch* sentinel = reinterpret_cast<rp_batch*>(&handle);
  rp_batch* out = sentinel;
  handle.lastError.clear();
  // A null array is an error only together with a count above 0; with count 0 it succeeds below.
  EXPECT_EQ(rp_parse_batch(&handle, nullptr, 2, &out), RP_INVALID_ARGUMENT);
  EXPECT_EQ(handle.lastError, required);
  EXPECT_EQ(out, sentinel);
  EXPECT_EQ(rp_parse_batch(&handle, nullptr, 0, nullptr), RP_INVALID_ARGUMENT);
  EXPECT_EQ(rp_parse_batch(nullptr, nullptr, 0, &out), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), required);
  EXPECT_EQ(out, sentinel);

  char const* names[] = {"A.Name.2019", nullptr, "Other"};
  EXPECT_EQ(rp_parse_batch(&handle, names, 3, &out), RP_INVALID_ARGUMENT);
  EXPECT_EQ(handle.lastError, "batch contains a null name");
  // A null name is reported with out cleared, unlike the failed checks above, which leave it
  // alone.
  EXPECT_EQ(out, nullptr);

  out = sentinel;
  // An empty batch needs no parser, so it succeeds even on this handle. It makes a real object
  // that must be freed, and empties lastError, which still held the null-name message.
  EXPECT_EQ(rp_parse_batch(&handle, nullptr, 0, &out), RP_OK);
  ASSERT_NE(out, nullptr);
  ASSERT_NE(out, sentinel);
  EXPECT_EQ(rp_batch_size(out), 0u);
  EXPECT_EQ(rp_batch_at(out, 0), nullptr);
  EXPECT_EQ(handle.lastError, "");
  rp_batch_free(out);
}

TEST(CCalls, ParserNewChecksBeforeLoading) {
  rp_set_accuracy(9);
  // The null output pointer is refused without touching the global message: the text is still the
  // one rp_set_accuracy(9) left.
  EXPECT_EQ(rp_parser_new("/nonexistent", nullptr), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), "invalid accuracy value");

  rp_parser* sentinel = reinterpret_cast<rp_parser*>(&sentinel);
  // (A null directory means the installed models: see DefaultModelDirectory.)
  rp_parser* out = sentinel;
  // Unlike rp_parse, rp_parser_new clears out even when it refuses the directory argument, so the
  // sentinel must be gone after each call.
  EXPECT_EQ(rp_parser_new("", &out), RP_INVALID_ARGUMENT);
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(rp_global_error_message(), "model directory is required");
  out = sentinel;
  EXPECT_EQ(rp_parser_new("/nonexistent/velnor-models", &out), RP_MISSING_MODEL_FILES);
  EXPECT_EQ(out, nullptr);
  EXPECT_STREQ(rp_global_error_message(),
               "model directory does not contain all four required model files");
  EXPECT_STREQ(rp_last_error_message(nullptr), "invalid parser");

  // A file-system failure other than a missing file is an internal error with
  // the file system's message, not a missing-files report.
  std::string const tooLong(5000, 'd');
  out = sentinel;
  // 5000 characters exceed Linux's path length limit of 4096 bytes, so the lookup fails with an
  // error other than a missing file.
  EXPECT_EQ(rp_parser_new(tooLong.c_str(), &out), RP_INTERNAL_ERROR);
  EXPECT_EQ(out, nullptr);
  EXPECT_STRNE(rp_global_error_message(), "");
  EXPECT_STRNE(rp_global_error_message(),
               "model directory does not contain all four required model files");
}

// Memory running out while the models load is RP_OUT_OF_MEMORY, whatever
// allocation it hits. Each load runs in a child process whose address space
// is capped a little above what it already uses; the sanitizers reserve far
// more address space than any cap leaves, so they skip this.
TEST(CCalls, ParserNewReportsMemoryExhaustionAsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "address-space caps do not work under the sanitizers";
#else
  std::string const models = VELNOR_SOURCE_DIR "/models";
  if (!std::filesystem::exists(models + "/segmenter.bin")) GTEST_SKIP() << "no shipped models";
  int outOfMemory = 0;
  // The growing caps make memory run out at different points of the load. A cap that lets the load
  // succeed is accepted, but at least one must fail.
  for (long extraMegabytes : {1, 2, 4, 8, 16, 32, 64}) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    pid_t const child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipeFds[0]);
      long pages = 0;
      std::FILE* statm = std::fopen("/proc/self/statm", "r");
      // Exit codes 100 and 101 mark a failed setup. _exit ends the child without running the test
      // program's exit handlers or flushing stdio buffers copied by fork.
      if (statm == nullptr || std::fscanf(statm, "%ld", &pages) != 1) ::_exit(100);
      std::fclose(statm);
      // The first number in statm is the total size in pages. With 10000 pages of 4096 bytes and 8
      // extra megabytes the cap is 40960000 + 8388608 = 49348608 bytes.
      rlim_t const limit =
          static_cast<rlim_t>(pages) * static_cast<rlim_t>(::sysconf(_SC_PAGESIZE)) +
          (static_cast<rlim_t>(extraMegabytes) << 20);
      rlimit const cap{limit, limit};
      if (::setrlimit(RLIMIT_AS, &cap) != 0) ::_exit(101);
      rp_parser* parser = nullptr;
      int const status = rp_parser_new(models.c_str(), &parser);
      char line[256];
      int const n = std::snprintf(line, sizeof line, "%d %s", status,
                                  status == RP_OK ? "" : rp_global_error_message());
      [[maybe_unused]] auto const written =
          ::write(pipeFds[1], line, static_cast<std::size_t>(std::max(n, 0)));
      ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string report;
    char buffer[256];
    // read gives 0 only once every copy of the write end is closed: the parent's, closed above,
    // and the child's, closed when it exits. With its own copy open, the parent would wait here
    // forever.
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) {
      report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int raw = 0;
    ASSERT_EQ(::waitpid(child, &raw, 0), child);
    // Catches a crash, which ends the child by a signal, as well as exit codes 100 and 101.
    ASSERT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 0) << extraMegabytes << " MB: " << raw;
    SCOPED_TRACE(std::to_string(extraMegabytes) + " MB: " + report);
    int const status = std::atoi(report.c_str());
    EXPECT_TRUE(status == RP_OK || status == RP_OUT_OF_MEMORY);
    if (status == RP_OUT_OF_MEMORY) {
      ++outOfMemory;
      EXPECT_EQ(report, "4 out of memory");
    }
  }
  EXPECT_GT(outOfMemory, 0) << "no cap was tight enough to exhaust memory";
#endif
}

// Random garbage through every call that takes a key, an index or a handle:
// nothing may throw or crash, and unknown keys read as nothing.
TEST(CCalls, GarbageArgumentsNeverEscape) {
  rp_result filled;
  filled.result.info.title = "T";
  filled.result.info.editions = {EditionKind::Imax};
  filled.result.info.languages = {"en"};
  filled.result.info.origins.push_back({Field::Year, "2000", "2000", 0, 4, 1.0f, false});
  rp_parser handle;
  // The fixed seed repeats the same sequence in each run, so a failing round can be reproduced.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> anyInt(-1000, 1000);
  // The count given to rp_origins_fill is index % 5, at most 4, so it never exceeds this array.
  rp_origin origins[4];
  for (int round = 0; round < 2000; ++round) {
    rp_result const* r = (random() & 1) ? &filled : nullptr;
    int const key = anyInt(random);
    // A negative number turns into a huge index, -1 into the largest size_t, while 0 to 2 stays
    // around the ends of the one-entry lists.
    size_t const index = (random() & 1) ? static_cast<size_t>(anyInt(random)) : random() % 3;
    bool const outside = key < 0 || key > 16;
    char const* text = rp_str(r, key);
    // Each accessor has its own key range. Outside it the empty value is required; inside, the
    // result is not checked, and r may be null.
    if (key < 0 || key > 13) {
      EXPECT_EQ(text, nullptr);
    }
    int const value = rp_int(r, key);
    if (key < 0 || key > 8) {
      EXPECT_EQ(value, 0);
    }
    bool const flag = rp_flag(r, key);
    if (outside) {
      EXPECT_FALSE(flag);
    }
    float const confidence = rp_verdict_confidence(r, key);
    if (key < 0 || key > 5) {
      EXPECT_EQ(confidence, 0.0f);
    }
    // Labels by number: a known vocabulary and number give a C string, the
    // rest nothing.
    int const kind = key % 14;
    for (char const* label : {rp_label(kind, anyInt(random)), rp_member_name(key),
                              rp_field_name(key)}) {
      if (label != nullptr) EXPECT_GT(std::strlen(label), 0u);
    }
    if (kind < 0 || kind > 11) {
      EXPECT_EQ(rp_label(kind, 1), nullptr);
    }
    if (key < 0 || key > 46) {
      EXPECT_EQ(rp_member_name(key), nullptr);
      EXPECT_EQ(rp_field_name(key), nullptr);
    }
    (void)rp_edition_at(r, index);
    (void)rp_alternative_title_at(r, index);
    (void)rp_release_group_at(r, index);
    (void)rp_language_at(r, index);
    (void)rp_subtitle_language_at(r, index);
    (void)rp_origin_at(r, index, (random() & 1) ? origins : nullptr);
    (void)rp_origins_fill(r, (random() & 1) ? origins : nullptr, index % 5);
    rp_release_view view;
    (void)rp_view(r, (random() & 1) ? &view : nullptr);
    (void)rp_set_accuracy(key);
    rp_result* out = nullptr;
    (void)rp_parse((random() & 1) ? &handle : nullptr, (random() & 1) ? "x" : nullptr,
                   (random() & 1) ? &out : nullptr);
    // handle holds no parser, so no round can succeed: a failed check leaves the initial null and
    // a later failure sets null.
    EXPECT_EQ(out, nullptr);
    (void)rp_set_batch_threads((random() & 1) ? &handle : nullptr, key);
    rp_batch* batch = nullptr;
    char const* names[] = {"a", nullptr};
    (void)rp_parse_batch((random() & 1) ? &handle : nullptr, (random() & 1) ? names : nullptr,
                         random() % 3, (random() & 1) ? &batch : nullptr);
    // A count of 0 can yield a real batch, which must be freed here; in other rounds batch may
    // still be null.
    rp_batch_free(batch);
  }
  // Accuracy is set without a handle, so a random value from the loop could otherwise carry over
  // into later tests in the same process.
  rp_set_accuracy(0);
}

}  // namespace
}  // namespace velnor
