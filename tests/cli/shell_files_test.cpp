// The shell completions and the manual page the build writes from the
// tool's option table: each knows every option --help shows, the bash
// completion completes what it says, and the manual page renders cleanly.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "tool_process.hpp"

namespace velnor::testing {
namespace {

std::string shellFile(std::string const& name) {
  // A file that cannot be opened gives an empty string, which the caller has to check for.
  std::ifstream in(VELNOR_BINARY_DIR "/tools/shell/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs the command through the shell and returns its standard output; standard error is included
// only if the command redirects it. When popen fails, status is left untouched, so callers start
// it at -1.
std::string output(std::string const& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  std::array<char, 4096> buffer;
  std::size_t n;
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0) out.append(buffer.data(), n);
  int const raw = ::pclose(pipe);
  // pclose returns a wait status, not the exit code. A command ended by a signal has no exit code
  // and gives -1.
  if (status != nullptr) *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return out;
}

std::set<std::string> helpOptions() {
  std::string const help = runTool({"--help"}).out;
  std::set<std::string> options;
  // An option must follow the start, a space or a comma, so the dash inside velnor-parse is not
  // taken for one. "-V, --version" yields both names.
  std::regex const option("(^|[ ,])(--[a-z][a-z-]+|-[a-zA-Z])\\b");
  for (auto it = std::sregex_iterator(help.begin(), help.end(), option);
       it != std::sregex_iterator(); ++it) {
    options.insert((*it)[2]);
  }
  return options;
}

TEST(ShellFiles, EachKnowsEveryOptionOfTheHelp) {
  auto const options = helpOptions();
  // Guards the loops below against a pattern that finds next to nothing.
  ASSERT_GT(options.size(), 15u);
  for (char const* file :
       {"velnor-parse", "_velnor-parse", "velnor-parse.fish", "velnor-parse.1"}) {
    std::string const text = shellFile(file);
    ASSERT_FALSE(text.empty()) << file;
    // The manual page may write a dash as \-, so the backslash is dropped before searching.
    std::string const plain = std::regex_replace(text, std::regex("\\\\-"), "-");
    for (auto const& o : options) {
      bool const found =
          std::string(file) == "velnor-parse.fish"
              ? plain.find(o.size() == 2 ? " -s " + o.substr(1) + " "
                                         : " -l " + o.substr(2) + " ") != std::string::npos
              : plain.find(o) != std::string::npos;
      EXPECT_TRUE(found) << o << " missing from " << file;
    }
  }
}

TEST(ShellFiles, BashCompletesOptionsAndTheirValues) {
  std::string const file = VELNOR_BINARY_DIR "/tools/shell/velnor-parse";
  int status = -1;
  // -n only checks the syntax and runs nothing.
  output("bash -n '" + file + "'", &status);
  EXPECT_EQ(status, 0);
  // Fills in what bash would set: the last word is the one to complete. "--color al" makes three
  // words, so COMP_CWORD is 2. The words must not contain a single quote, as the whole script
  // stands inside a pair.
  auto complete = [&](std::string const& words) {
    // compopt works only inside a completion the shell runs; here it is a no-op.
    return output("bash -c 'compopt() { :; }; source \"" + file + "\"; COMP_WORDS=(velnor-parse " +
                  words +
                  "); COMP_CWORD=$((${#COMP_WORDS[@]}-1)); _velnor_parse; echo ${COMPREPLY[@]}' "
                  "2>&1");
  };
  EXPECT_EQ(complete("--form"), "--format\n");
  // The quoted empty word is the value still to be typed; without it the last word would be
  // --format itself.
  EXPECT_EQ(complete("--format \"\""), "jsonl json yaml tsv csv table\n");
  EXPECT_EQ(complete("--color al"), "always\n");
  // Each candidate repeats "title,", because a completion replaces the whole word.
  EXPECT_EQ(complete("--fields title,releas"), "title,release_group title,release_groups\n");
}

TEST(ShellFiles, TheManualPageRendersWithoutWarnings) {
  std::string const file = VELNOR_BINARY_DIR "/tools/shell/velnor-parse.1";
  int status = -1;
  std::string const text =
      output("groff -man -Tutf8 -ww -z '" + file + "' 2>&1 && man -l '" + file + "' 2>&1", &status);
  EXPECT_EQ(status, 0) << text;
  // groff can warn and still exit with 0, so the text is searched too. The rendered page itself
  // must therefore not contain this word in lower case.
  EXPECT_EQ(text.find("warning"), std::string::npos) << text;
  EXPECT_NE(text.find("--max-line-bytes"), std::string::npos) << text;
  EXPECT_NE(text.find("EXIT STATUS"), std::string::npos);
}

}  // namespace
}  // namespace velnor::testing
