// What velnor-parse does at the edges of its input and of the machine: lines
// over the line limit, an input file truncated while it is read, exhausted
// memory and threads that cannot start. Each ends in records or a message
// and a status, never in lost names, a parsed fragment or an abort.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

#include "../support/model_directory.hpp"
#include "tool_process.hpp"

namespace velnor::testing {
namespace {

struct ShellRun {
  int status = -1;
  std::string out;
};

// Runs a shell command; its standard error joins standard output when the
// command says 2>&1.
ShellRun shell(std::string const& command) {
  ShellRun r;
  FILE* pipe = ::popen(("bash -c '" + command + "'").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 65536> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    r.out.append(buffer.data(), n);
  int const raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
  return r;
}

// Address-space limits do not mix with the sanitizers' shadow memory.
bool sanitized() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  return true;
#endif
#endif
  return false;
}

class Limits : public ::testing::Test {
 protected:
  void SetUp() override { writeModelDirectory(models.path()); }
  std::vector<std::string> args(std::vector<std::string> extra) const {
    extra.insert(extra.begin(), {"--model", models.path().string()});
    return extra;
  }
  std::string tool() const { return toolPath() + " --model " + models.path().string(); }
  std::string file(std::string const& name, std::string const& text) const {
    std::string const path = (models.path() / name).string();
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  TempDir models{"cli_limits"};
};

TEST_F(Limits, LinesOverTheLimitGetAnErrorRecordAndTheOthersAreParsed) {
  // Limit 100: 100 bytes is a name, 101 is not, 100 and a dropped '\r' is;
  // the over-long lines come in the middle and at the end without a newline.
  std::string const at = std::string(100, 'a');
  std::string const over = std::string(101, 'b');
  std::string const huge = std::string(3 << 20, 'c');
  std::string const input =
      "First.S01E01\n" + at + "\n" + over + "\n" + at + "\r\n" + huge + "\nLast.S01E02\n" + huge;
  for (std::string const format : {"jsonl", "yaml", "tsv"}) {
    SCOPED_TRACE(format);
    ToolRun const r =
        runTool(args({"--max-line-bytes", "100", "--format", format, "--threads", "2"}), input);
    ASSERT_EQ(r.status, 0) << r.err;
    // One message a line, in any order: workers write them.
    EXPECT_EQ(splitLines(r.err).size(), 3u) << r.err;
    for (char const* said : {"line 3 of standard input: 101 bytes",
                             "line 5 of standard input: 3145728 bytes", "line 7 of"}) {
      EXPECT_NE(r.err.find(said), std::string::npos) << said << " in " << r.err;
    }
    if (format == "jsonl") {
      auto const out = splitLines(r.out);
      ASSERT_EQ(out.size(), 7u);
      std::vector<bool> const error = {false, false, true, false, true, false, true};
      for (std::size_t i = 0; i < out.size(); ++i) {
        auto const j = nlohmann::ordered_json::parse(out[i]);
        EXPECT_EQ(j.begin().key(), "input");
        EXPECT_EQ(j.contains("error"), error[i]) << out[i];
        if (error[i]) {
          EXPECT_EQ(j.size(), 2u);
          EXPECT_LE(j["input"].get<std::string>().size(), 256u);
        }
      }
      EXPECT_EQ(nlohmann::json::parse(out[3])["input"], at);
      EXPECT_EQ(nlohmann::json::parse(out[5])["input"], "Last.S01E02");
    } else if (format == "tsv") {
      EXPECT_EQ(splitLines(r.out).size(), 8u);  // the header and a row each
    } else {
      EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '-') >= 7, true);
      EXPECT_NE(r.out.find("error: "), std::string::npos);
    }
  }
}

TEST_F(Limits, RandomLinesAcrossReadBuffersSplitAsTheyShould) {
  // Lines of every length around the limit, some ending in "\r", some
  // empty, crossing the reader's 64 KiB buffers; the last has no newline.
  std::mt19937 random(7);
  constexpr std::size_t kLimit = 1000;
  std::string input;
  std::vector<std::string> lines;
  while (input.size() < (std::size_t{600} << 10)) {
    std::size_t const length = random() % 4 == 0 ? kLimit - 2 + random() % 4 : random() % 3000;
    std::string line;
    for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + random() % 26);
    if (random() % 3 == 0) line += '\r';
    lines.push_back(line);
    input += line + "\n";
  }
  input.pop_back();
  ToolRun const r = runTool(
      args({"--max-line-bytes", std::to_string(kLimit), "--fields", "input", "--threads", "3"}),
      input);
  ASSERT_EQ(r.status, 0) << r.err.substr(0, 300);
  auto const out = splitLines(r.out);
  ASSERT_EQ(out.size(), lines.size());
  std::size_t overLong = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string name = lines[i];
    if (!name.empty() && name.back() == '\r') name.pop_back();
    auto const j = nlohmann::json::parse(out[i]);
    if (name.size() > kLimit) {
      ++overLong;
      ASSERT_TRUE(j.contains("error")) << i;
      ASSERT_EQ(j["input"], lines[i].substr(0, 256)) << i;
    } else {
      ASSERT_FALSE(j.contains("error")) << i;
      ASSERT_EQ(j["input"], name) << i;
    }
  }
  EXPECT_EQ(splitLines(r.err).size(), overLong);
}

TEST_F(Limits, AnEndlessLineDoesNotGrowMemory) {
  if (sanitized()) GTEST_SKIP() << "address-space limits and sanitizers do not mix";
  // 512 MiB without a newline under a 384 MiB address space: held, it could
  // not fit; skipped, it costs nothing.
  ShellRun const r = shell("ulimit -v 393216; head -c 536870912 /dev/zero 2>/dev/null | " + tool() +
                           " --fields input 2>/dev/null | wc -l");
  EXPECT_EQ(r.out, "1\n");
  ShellRun const status = shell("ulimit -v 393216; head -c 536870912 /dev/zero 2>/dev/null | " +
                                tool() + " >/dev/null 2>&1; echo $?");
  EXPECT_EQ(status.out, "0\n");
}

TEST_F(Limits, ExhaustedMemoryAndThreadsThatCannotStartAreAMessageAndStatusOne) {
  if (sanitized()) GTEST_SKIP() << "address-space limits and sanitizers do not mix";
  struct Case {
    std::string limit;
    std::string command;
    std::string message;
  };
  Case const cases[] = {
      // A line limit beyond the memory there is: the line is held until
      // memory runs out.
      {"ulimit -v 393216",
       "head -c 536870912 /dev/zero 2>/dev/null | " + tool() + " --max-line-bytes 1000000000",
       "velnor-parse: out of memory"},
      // Thread stacks of a terabyte cannot be mapped: the reader and writer
      // threads do not start.
      {"ulimit -s 1000000000", tool() + " --threads 4 A.Name B.Name",
       "velnor-parse: cannot start a thread"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.message);
    ShellRun const r = shell(c.limit + "; " + c.command + " 2>&1 >/dev/null; echo status $?");
    EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("status 1\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("terminate"), std::string::npos) << r.out;
  }
}

TEST_F(Limits, AFileTruncatedWhileReadIsAReadErrorAndNoFragmentIsParsed) {
  std::string text;
  std::vector<std::string> names;
  for (int i = 0; i < 20000; ++i) {
    names.push_back("Name." + std::to_string(i) + ".S01E02.1080p");
    text += names.back() + "\n";
  }
  std::string const path = file("shrinking.txt", text);
  // The tool blocks on its full output pipe a few hundred names in; the
  // file is cut in the middle of a line far beyond that.
  ToolProcess p(args({"--input", path, "--fields", "input"}), {});
  ASSERT_TRUE(p.started());
  auto const first = p.readLine();
  ASSERT_TRUE(first.has_value());
  std::size_t const cut = text.find("Name.15000.") + 7;
  std::filesystem::resize_file(path, cut);
  std::string const rest = p.readRest();
  std::vector<std::string> out = splitLines(rest);
  out.insert(out.begin(), *first);
  EXPECT_EQ(p.wait(), 1);
  std::string const err = p.readErrors();
  EXPECT_NE(err.find("cannot read " + path + ": the file shrank while it was read"),
            std::string::npos)
      << err;
  // Every whole line before the cut has its record; the cut line has none.
  ASSERT_EQ(out.size(), 15000u);
  for (std::size_t i = 0; i < out.size(); ++i) {
    ASSERT_EQ(nlohmann::json::parse(out[i])["input"], names[i]) << i;
  }
}

}  // namespace
}  // namespace velnor::testing
