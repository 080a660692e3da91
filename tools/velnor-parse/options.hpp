// The command line of velnor-parse.
#pragma once

#include <optional>
#include <string>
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
};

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
