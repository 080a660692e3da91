// The command line of velnor-parse.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats.hpp"

namespace velnor::tool {

struct Options {
  std::vector<std::string> names;    // names given as arguments
  std::optional<std::string> input;  // --input FILE, "-" for standard input
  std::string modelDirectory;        // empty: the default search
  int workers = 1;
  OutputOptions output;
  bool listFields = false;
  bool version = false;
  bool quiet = false;            // no progress line
  std::string color = "auto";    // auto, always or never
  std::size_t maxLineBytes = 0;  // 0: the default
};

// One option of the command line. The option parser, --help, the shell
// completions and the manual page are all made from this table.
struct OptionSpec {
  std::string_view name;       // "--format"
  std::string_view shortName;  // "-V", or empty
  std::string_view value;      // the value's placeholder ("FORMAT"); empty for a flag
  std::string_view help;       // one line
  std::string_view choices;    // the values it takes, space-separated; empty when free
  enum class Completion { None, File, Directory } completion = Completion::None;
};

std::span<OptionSpec const> optionTable();

// The tool's one-line description and the text after the options in --help.
extern char const* const kDescription;
extern char const* const kFooter;

// What parsing the command line gave: options to run with, or text to print
// and an exit status (help: 0; a usage error: 2 with a one-line message and
// the usage line, on standard error).
struct CommandLine {
  std::optional<Options> options;
  int status = 0;
  std::string out;
  std::string err;
};

CommandLine parseCommandLine(int argc, char** argv);

// The most worker threads --threads gives: four per hardware thread.
int maxWorkers();

extern char const* const kUsage;

}  // namespace velnor::tool
