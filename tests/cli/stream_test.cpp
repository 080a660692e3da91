// How velnor-parse reads and writes: records stream out while the input is
// still open, read errors and write errors are reported and never end as
// success, and every usage error is status 2 with one message line and the
// usage line.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

#include "../support/model_directory.hpp"
#include "tool_process.hpp"

namespace velnor::testing {
namespace {

class Stream : public ::testing::Test {
 protected:
  // Each test gets its own fixture object, and with it a fresh directory that is filled before the
  // test body runs.
  void SetUp() override { writeModelDirectory(models.path()); }
  std::vector<std::string> args(std::vector<std::string> extra) const {
    // The model option goes in front, so the arguments of the test keep their order at the end.
    extra.insert(extra.begin(), {"--model", models.path().string()});
    return extra;
  }
  TempDir models{"cli_stream"};
};

TEST_F(Stream, FirstRecordComesOutBeforeTheInputIsClosed) {
  for (std::string const threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    ToolProcess tool(args({"--threads", threads}), {});
    ASSERT_TRUE(tool.started());
    ASSERT_TRUE(tool.send("First.Name.2019\n"));
    // The input is still open here, so a tool that gathers its input to the end before writing
    // would have no record to give.
    auto const first = tool.readLine();
    ASSERT_TRUE(first.has_value()) << "no record while the input stayed open";
    EXPECT_EQ(nlohmann::json::parse(*first)["input"], "First.Name.2019");
    // The last name has no newline and must still get its record.
    ASSERT_TRUE(tool.send("Second.Name\nThird.Name"));
    // The tool ends only when its input does, so closing comes before reading the rest and waiting
    // for the status.
    tool.closeInput();
    auto const rest = splitLines(tool.readRest());
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(rest[1])["input"], "Third.Name");
    EXPECT_EQ(tool.wait(), 0);
  }
}

TEST_F(Stream, ManyNamesComeBackInInputOrder) {
  std::string input;
  std::vector<std::string> names;
  for (int i = 0; i < 3000; ++i) {
    // Lengths vary so that chunks finish out of order.
    names.push_back("Name." + std::to_string(i) +
                    std::string(static_cast<std::size_t>(i % 97), 'x'));
    input += names.back() + "\n";
  }
  // Six threads and a record of just the name leave the order as the thing under test.
  ToolRun const r = runTool(args({"--threads", "6", "--fields", "input"}), input);
  ASSERT_EQ(r.status, 0) << r.err;
  auto const out = splitLines(r.out);
  ASSERT_EQ(out.size(), names.size());
  for (std::size_t i = 0; i < out.size(); ++i) {
    // ASSERT stops at the first mismatch; one shifted record would otherwise report up to
    // thousands of failures.
    ASSERT_EQ(nlohmann::json::parse(out[i])["input"], names[i]) << i;
  }
}

// A name that trips a fault of the library (forced here by the testing
// hook) gets its fallback record; every other name its own; standard error
// names the line, and the status says it happened.
TEST_F(Stream, InternalErrorInOneNameLosesNoRecordAndEndsWithStatusThree) {
  std::string const hooked = "Hooked.Name.2011.720p";
  std::string input;
  for (int i = 0; i < 10000; ++i) {
    input += (i == 7777 ? hooked : "Name." + std::to_string(i) + ".S01E02.720p") + "\n";
  }
  std::string const file = (models.path() / "names.txt").string();
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the tool opens it.
  std::ofstream(file, std::ios::binary) << input;
  ToolProcess::Settings settings;
  // The variable is set through the settings of the run, not in the environment of the test
  // process, so other tests do not see it.
  settings.environment = {{"VELNOR_TESTING_FAULT_NAME", hooked}};
  for (std::string const threads : {"1", "4"}) {
    SCOPED_TRACE(threads);
    ToolRun const r = runTool(
        args({"--threads", threads, "--fields", "input,fallback,fallback_reason", "--input", file}),
        "", settings);
    // Status 3 comes along with a complete output: the count below still demands all 10000
    // records.
    EXPECT_EQ(r.status, 3) << r.err;
    auto const out = splitLines(r.out);
    ASSERT_EQ(out.size(), 10000u);
    for (std::size_t i = 0; i < out.size(); ++i) {
      auto const j = nlohmann::json::parse(out[i]);
      if (i == 7777) {
        EXPECT_EQ(j["input"], hooked);
        EXPECT_EQ(j["fallback"], true);
        EXPECT_EQ(j["fallback_reason"],
                  "internal error: fault injected by VELNOR_TESTING_FAULT_NAME");
      } else {
        ASSERT_EQ(j["input"], "Name." + std::to_string(i) + ".S01E02.720p");
        ASSERT_FALSE(j.contains("fallback_reason")) << i;
      }
    }
    EXPECT_EQ(splitLines(r.err),
              (std::vector<std::string>{
                  "velnor-parse: line 7778 of " + file +
                      ": internal error: fault injected by VELNOR_TESTING_FAULT_NAME; its record "
                      "is the fallback record",
                  "velnor-parse: 1 name met an internal error and got the fallback record"}));
  }
}

TEST_F(Stream, ReadErrorsAreAMessageNamingTheInputAndStatusOne) {
  // A directory can be opened for reading, but reading from it fails. That makes it a read error
  // which needs no special permissions, both as --input and as standard input.
  std::string const directory = models.path().string();
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> stdinFile;
    std::string named;
  };
  Case const cases[] = {
      {{"--input", directory}, std::nullopt, directory},
      {{"--input", directory + "/no-such-file"}, std::nullopt, directory + "/no-such-file"},
      {{}, directory, "standard input"},
      {{"--input", "-"}, directory, "standard input"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.named);
    ToolRun const r = runTool(args(c.args), "", {.stdinFile = c.stdinFile});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    auto const err = splitLines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    // rfind from position 0 tests for a prefix. What follows the last colon is left open, since
    // the reason is not fixed here.
    EXPECT_EQ(err[0].rfind("velnor-parse: cannot read " + c.named + ": ", 0), 0u) << err[0];
  }
}

TEST_F(Stream, ClosedOutputStopsTheRunAtTheFirstFailedWrite) {
  // SIGPIPE is ignored, so writes fail with an error instead of ending the
  // tool; the input stays open, so only the failed write can end the run.
  for (std::string const threads : {"1", "3"}) {
    SCOPED_TRACE(threads);
    ToolProcess tool(args({"--threads", threads}),
                     {.ignoreSigpipe = true, .closedOutput = true, .stdinFile = std::nullopt});
    ASSERT_TRUE(tool.started());
    // The result is not checked: what counts is how the run ends once these records cannot be
    // written.
    tool.send("One.Name\nTwo.Name\n");
    int const status = tool.wait();
    // This comes before the status check so that a tool that never stopped is told apart from one
    // with a wrong status.
    ASSERT_NE(status, ToolProcess::kRunning) << "still running with its output gone";
    EXPECT_EQ(status, 1);
    std::string const err = tool.readErrors();
    EXPECT_NE(err.find("velnor-parse: cannot write the output"), std::string::npos) << err;
  }
}

TEST_F(Stream, EveryUsageErrorIsStatusTwoWithOneLineAndTheUsage) {
  std::string const file = (models.path() / "names.txt").string();
  // The file has to exist, so that the case giving both --input and a name can fail only for that
  // combination.
  std::ofstream(file) << "a\n";
  // The cases cover unknown options, missing, empty, malformed and out-of-range values, and
  // options that exclude each other. The 300 nines go far beyond any integer type, and must end as
  // a usage error like -1 does.
  std::vector<std::vector<std::string>> const cases = {
      {"--bogus"},
      {"--threads", "-1", "x"},
      {"--threads", "-" + std::string(300, '9'), "x"},
      {"--threads", "two", "x"},
      {"--threads", "", "x"},
      {"--threads"},
      {"--input"},
      {"--input", file, "also-a-name"},
      {"--format", "xml", "x"},
      {"--fields", "title,nonsense", "x"},
      {"--fields", "", "x"},
      {"--compact", "--all", "x"},
      {"--format", "tsv", "--all", "x"},
      {"--format", "csv", "--origins", "x"},
      {"--format", "table", "--pretty", "x"},
      {"--explain", "--format", "json", "x"},
      {"--explain", "--fields", "title", "x"},
      {"--color", "sometimes", "--explain", "x"},
      {"--max-line-bytes", "0", "x"},
      {"--max-line-bytes", "12k", "x"},
  };
  for (auto const& c : cases) {
    std::string shown;
    // Each argument is cut to 20 characters, or the 300-digit one would flood the trace.
    for (auto const& a : c) shown += a.substr(0, 20) + " ";
    SCOPED_TRACE(shown);
    ToolRun const r = runTool(args(c));
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    auto const err = splitLines(r.err);
    // The size is asserted before both lines are indexed.
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0].rfind("velnor-parse: ", 0), 0u);
    EXPECT_EQ(err[1].rfind("usage: velnor-parse ", 0), 0u);
  }
  // --pretty indents every record of many names.
  ToolRun const twoLines = runTool(args({"--pretty"}), "a\nb\n");
  EXPECT_EQ(twoLines.status, 0);
  // Counting opening braces counts the records, as long as no record of these names holds a nested
  // object.
  EXPECT_EQ(std::count(twoLines.out.begin(), twoLines.out.end(), '{'), 2) << twoLines.out;
  EXPECT_NE(twoLines.out.find("\n  \"input\": \"b\""), std::string::npos) << twoLines.out;
}

TEST_F(Stream, AWrongModelDirectoryNamesTheFilesItNeedsAndTheVariable) {
  TempDir incomplete("cli_incomplete");
  writeModelDirectory(incomplete.path());
  // Only one file is taken away, yet the message has to list all five, just as for a directory
  // that does not exist.
  std::filesystem::remove(incomplete.path() / "transliteration_chinese.bin");
  for (std::string const& directory :
       {std::string("/nonexistent/models"), incomplete.path().string()}) {
    // args() is not used here, because it would add the fixture's complete model directory.
    ToolRun const r = runTool({"--model", directory, "name"});
    EXPECT_EQ(r.status, 1);
    auto const err = splitLines(r.err);
    ASSERT_EQ(err.size(), 1u) << r.err;
    for (char const* needed : {"segmenter.bin", "character_map.bin", "chinese_japanese.bin",
                               "transliteration_japanese.bin", "transliteration_chinese.bin",
                               "VELNOR_MODEL_DIR", "--model"}) {
      EXPECT_NE(err[0].find(needed), std::string::npos) << needed << " in " << err[0];
    }
  }
}

}  // namespace
}  // namespace velnor::testing
