// The parser facade and the process-wide accuracy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "api/c_handles.hpp"
#include "../support/model_directory.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace velnor {
namespace {

// Parser is move-only. Moves that cannot throw let std::vector relocate its elements by moving
// them, and checking this at compile time means a new member that spoils either property stops the
// build.
static_assert(std::is_nothrow_move_constructible_v<Parser>);
static_assert(std::is_nothrow_move_assignable_v<Parser>);
static_assert(!std::is_copy_constructible_v<Parser>);
static_assert(!std::is_copy_assignable_v<Parser>);

// The accuracy is one setting for the whole process, reached through the C++ functions and the C
// ones alike, so each write on one side is read back on the other. The C numbers are pinned too: 0
// is Exact and 1 is Fast.
TEST(Accuracy, SetterAndGetterRoundTrip) {
  setAccuracy(Accuracy::Fast);
  EXPECT_EQ(accuracy(), Accuracy::Fast);
  EXPECT_EQ(rp_get_accuracy(), 1);
  setAccuracy(Accuracy::Exact);
  EXPECT_EQ(accuracy(), Accuracy::Exact);
  EXPECT_EQ(rp_get_accuracy(), 0);

  // Valid values leave the global error as it was; others set it and change nothing.
  EXPECT_EQ(rp_set_accuracy(-1), RP_INVALID_ARGUMENT);
  EXPECT_STREQ(rp_global_error_message(), "invalid accuracy value");
  rp_parser* out = nullptr;
  // This call fails and puts its own text in the global error, so the successful setter after it
  // can be seen to leave that text alone.
  rp_parser_new("", &out);  // a different message to watch
  EXPECT_EQ(rp_set_accuracy(1), RP_OK);
  EXPECT_EQ(accuracy(), Accuracy::Fast);
  EXPECT_STREQ(rp_global_error_message(), "model directory is required");
  // 2 is the first number past the valid 0 and 1. It must be refused with Fast still in force,
  // because a rejected value may not change the setting halfway.
  EXPECT_EQ(rp_set_accuracy(2), RP_INVALID_ARGUMENT);
  EXPECT_EQ(accuracy(), Accuracy::Fast);
  EXPECT_STREQ(rp_global_error_message(), "invalid accuracy value");
  rp_parser_new("", &out);
  EXPECT_EQ(rp_set_accuracy(0), RP_OK);
  EXPECT_STREQ(rp_global_error_message(), "model directory is required");
  EXPECT_EQ(rp_get_accuracy(), 0);
}

TEST(Parser, MissingModelDirectoryThrowsRuntimeError) {
  EXPECT_THROW(Parser("/nonexistent/velnor-models"), std::runtime_error);
}

// Parser() and rp_parser_new(NULL) read $VELNOR_MODEL_DIR, else the installed
// models; in a build tree that is the source tree's models directory.
TEST(DefaultModelDirectory, EnvironmentThenInstalledModels) {
  testing::TempDir models("default_models");
  testing::writeModelDirectory(models.path());
  testing::TempDir empty("no_models");
  std::string const dir = models.path().string();

  // The last argument, 1, makes setenv replace a value the variable already has.
  ASSERT_EQ(::setenv("VELNOR_MODEL_DIR", dir.c_str(), 1), 0);
  EXPECT_EQ(defaultModelDirectory(), dir);
  EXPECT_TRUE(Parser().parse("Show.Name.S01E02").analysis.valid);
  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(nullptr, &parser), RP_OK) << rp_global_error_message();
  EXPECT_EQ(parser->modelDirectory, dir);  // the batch workers load from it too
  EXPECT_EQ(rp_set_batch_threads(parser, 2), RP_OK);
  rp_parser_free(parser);

  // A directory without the models is named, with the files and the variable.
  ASSERT_EQ(::setenv("VELNOR_MODEL_DIR", empty.path().c_str(), 1), 0);
  // The C++ exception and the C error message must both carry this exact text, so a change of
  // wording or of the list of files has to be made here as well.
  std::string const expected =
      "no model directory found: " + empty.path().string() +
      " does not hold segmenter.bin, character_map.bin, chinese_japanese.bin, "
      "transliteration_japanese.bin and transliteration_chinese.bin; set VELNOR_MODEL_DIR to a "
      "directory that does";
  try {
    // The constructor is expected to throw, so the next line runs only if loading wrongly
    // succeeds.
    Parser unused;
    ADD_FAILURE() << "loaded from a directory without models";
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), expected);
  }
  // The pointer starts at a non-null dummy that is never dereferenced. A failed rp_parser_new must
  // overwrite it with null, which a pointer that was null already could not show.
  parser = reinterpret_cast<rp_parser*>(&parser);
  EXPECT_EQ(rp_parser_new(nullptr, &parser), RP_MISSING_MODEL_FILES);
  EXPECT_EQ(parser, nullptr);
  EXPECT_EQ(rp_global_error_message(), expected);

  // Set but empty counts as not set.
  ASSERT_EQ(::setenv("VELNOR_MODEL_DIR", "", 1), 0);
  EXPECT_EQ(defaultModelDirectory(), VELNOR_SOURCE_DIR "/models");
  ASSERT_EQ(::unsetenv("VELNOR_MODEL_DIR"), 0);
  EXPECT_EQ(defaultModelDirectory(), VELNOR_SOURCE_DIR "/models");
}

// The remaining checks run on a generated model directory.
class ParserWithModels : public ::testing::Test {
 protected:
  // GoogleTest builds a new fixture for each test and calls SetUp before the body, so each test
  // starts from a directory of its own.
  void SetUp() override {
    testing::writeModelDirectory(models_.path());
    dir_ = models_.path().string();
  }
  testing::TempDir models_{"parser"};
  std::string dir_;
};

// Every object here is moved from at least once, and all three are destroyed at the end of the
// test, so the emptied state has to survive both assignment and destruction.
TEST_F(ParserWithModels, MovedFromParserCanBeDestroyedAndAssigned) {
  Parser first(dir_);
  Parser second(std::move(first));
  EXPECT_EQ(second.parse("Show.Name.S01E02").info.input, "Show.Name.S01E02");
  // first is empty at this point. The assignment must give it a complete new state, which the
  // parse after it proves.
  first = Parser(dir_, second);
  EXPECT_EQ(first.parse("Show.Name.S01E02").info.input, "Show.Name.S01E02");
  // second is emptied and then filled again, which leaves third as the empty one when the
  // destructors run.
  Parser third(std::move(second));
  second = std::move(third);
}

TEST_F(ParserWithModels, TrimsAndAnswersNulNamesWithTheirInput) {
  Parser parser(dir_);
  // The padding puts three characters before the name. Spans count from the trimmed name, so
  // offsets that still included the padding would each be 3 higher than those of the plain parse.
  ParseResult const padded = parser.parse("  \tShow.Name.S01E02.720p  \n");
  ParseResult const plain = parser.parse("Show.Name.S01E02.720p");
  EXPECT_EQ(padded.info.input, "Show.Name.S01E02.720p");
  // This must stop the test on a mismatch, because the loop indexes both lists with the size of
  // one.
  ASSERT_EQ(padded.analysis.spans.size(), plain.analysis.spans.size());
  for (std::size_t i = 0; i < plain.analysis.spans.size(); ++i) {
    EXPECT_EQ(padded.analysis.spans[i].start, plain.analysis.spans[i].start);
    EXPECT_EQ(padded.analysis.spans[i].end, plain.analysis.spans[i].end);
  }

  // The length is given because a std::string built from a bare literal would end at the NUL: 2
  // spaces, 4 letters, the NUL, 4 letters and 1 space make 12. Trimming leaves the 9 expected
  // below.
  std::string const withNul("  Show\0Name ", 12);
  ParseResult const nul = parser.parse(withNul);
  EXPECT_EQ(nul.info.input, std::string("Show\0Name", 9));
  // A name with a NUL inside is neither analysed nor marked as a fallback; its record has just the
  // trimmed input.
  EXPECT_FALSE(nul.analysis.valid);
  EXPECT_FALSE(nul.info.fallback);
  EXPECT_TRUE(nul.info.title.empty());
  EXPECT_TRUE(nul.info.origins.empty());
}

TEST_F(ParserWithModels, CHandlesAndResultsOutliveTheParser) {
  // 9 is refused and leaves a message in the global error, so the empty message after
  // rp_parser_new shows that success clears it.
  rp_set_accuracy(9);
  rp_parser* parser = nullptr;
  ASSERT_EQ(rp_parser_new(dir_.c_str(), &parser), RP_OK);
  EXPECT_STREQ(rp_global_error_message(), "");
  rp_result* result = nullptr;
  ASSERT_EQ(rp_parse(parser, " Show.Name.S01E02.720p ", &result), RP_OK);
  EXPECT_STREQ(rp_last_error_message(parser), "");
  // The parser goes before its result is read, so the result may not point into anything the
  // parser owns.
  rp_parser_free(parser);
  rp_release_view view{};
  EXPECT_EQ(rp_view(result, &view), 0);
  EXPECT_EQ(view.token_count, result->result.analysis.tokenCount);
  rp_result_free(result);
}

// Every float of the analysis, bit for bit, with the spans' places.
std::string fingerprint(ParseResult const& r) {
  std::string out;
  auto const add = [&out](float f) {
    char bits[sizeof f];
    // Raw bytes keep every bit of the value, which decimal text could round away, and comparing
    // them also tells 0.0 from -0.0.
    std::memcpy(bits, &f, sizeof f);
    out.append(bits, sizeof bits);
  };
  for (SegmentedSpan const& s : r.analysis.spans) {
    out += std::to_string(static_cast<int>(s.type)) + ":" + std::to_string(s.start) + "-" +
           std::to_string(s.end) + ";";
    add(s.confidence);
  }
  for (SegmentedField const* f : {&r.analysis.contentField, &r.analysis.adultField,
                                  &r.analysis.numberingField, &r.analysis.packField,
                                  &r.analysis.specialField, &r.analysis.animeField}) {
    out += f->label;
    add(f->confidence);
  }
  return out;
}

// The accuracy switches while sixteen threads parse: every parse reads one
// whole choice (its result is the Exact one or the Fast one, never a mixture
// or a torn read; ThreadSanitizer runs this), and Exact afterwards is bit for
// bit what it was before.
TEST_F(ParserWithModels, AccuracySwitchesSafelyWhileThreadsParse) {
  std::vector<std::string> const names = {
      "Show.Name.S01E02.720p.HDTV.x264-GRP", "[Group] Anime Title - 05 [1080p].mkv",
      "Movie Title 2019 2160p UHD BluRay REMUX HDR HEVC DTS-HD MA 7.1-GRP",
      "Films/Quiet Harbour (2004)/Quiet.Harbour.1080p.BluRay.x264-GRP.mkv"};
  // The setting outlives this test, so the earlier value is kept and put back on the last line.
  Accuracy const before = accuracy();
  std::vector<std::string> exact, fast;
  {
    // Both sets of reference fingerprints are made on this one thread, before any switching
    // starts, and the worker threads only read them.
    Parser parser(dir_);
    setAccuracy(Accuracy::Exact);
    for (auto const& n : names) exact.push_back(fingerprint(parser.parse(n)));
    setAccuracy(Accuracy::Fast);
    for (auto const& n : names) fast.push_back(fingerprint(parser.parse(n)));
    setAccuracy(Accuracy::Exact);
  }

  Parser shared(dir_);
  std::atomic<bool> stop{false};
  std::atomic<int> parses{0}, mixed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 16; ++t) {
    threads.emplace_back([&, t] {
      // Each thread has its own parser, built from the directory and shared. shared is declared
      // before the threads and lives until after they are joined.
      Parser parser(dir_, shared);
      // A thread runs until told to stop, but at least 8 times, so it meets each of the four names
      // twice even if stop comes early.
      for (int i = 0; !stop.load() || i < 8; ++i) {
        std::size_t const k = static_cast<std::size_t>(t + i) % names.size();
        std::string const got = fingerprint(parser.parse(names[k]));
        // Workers only count what they find; the verdict is given on the main thread after the
        // join.
        if (got != exact[k] && got != fast[k]) mixed.fetch_add(1);
        parses.fetch_add(1);
      }
    });
  }
  // The loop ends at 400 parses or, should the workers stall, after 100000 switches. Every four
  // rounds set Fast from C++, Fast from C, Exact from C++ and Exact from C.
  for (int i = 0; parses.load() < 400 && i < 100000; ++i) {
    if (i % 2 == 0) {
      setAccuracy(i % 4 == 0 ? Accuracy::Fast : Accuracy::Exact);
    } else {
      EXPECT_EQ(rp_set_accuracy(i % 4 == 1 ? 1 : 0), RP_OK);
    }
    std::this_thread::yield();
  }
  stop.store(true);
  // Destroying a thread that is still joinable would end the program, and the workers hold
  // references to locals of this test.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mixed.load(), 0) << "of " << parses.load() << " parses";

  // The last switch may have been to either choice, so Exact is set again before the comparison.
  setAccuracy(Accuracy::Exact);
  Parser after(dir_);
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_EQ(fingerprint(after.parse(names[k])), exact[k]) << names[k];
  }
  setAccuracy(before);
}

}  // namespace
}  // namespace velnor
