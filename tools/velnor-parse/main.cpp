// velnor-parse: parses release names and prints one record per name.
//
// Names come from the arguments, or one per line from standard input or
// --input FILE. Input is not trusted: any bytes are parsed as the library
// parses them, and JSON output stays valid JSON and valid UTF-8. Every name
// gets a record. Exit status: 0 done, 1 a model, read or write failure or
// exhausted memory, 2 a usage error, 3 every record written but a name met an
// internal error of the library and got its fallback record (named on
// standard error).
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <system_error>

#include "fields.hpp"
#include "models.hpp"
#include "options.hpp"
#include "stream.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace {

using namespace velnor::tool;

std::string fieldList() {
  std::size_t keyWidth = 0;
  std::size_t typeWidth = 0;
  for (auto const& m : members()) {
    keyWidth = std::max(keyWidth, m.key.size());
    typeWidth = std::max(typeWidth, kindName(m.kind).size());
  }
  std::string out;
  for (auto const& m : members()) {
    out += m.key;
    out.append(keyWidth + 2 - m.key.size(), ' ');
    out += kindName(m.kind);
    out.append(typeWidth + 2 - kindName(m.kind).size(), ' ');
    out += m.meaning;
    if (m.labels != nullptr) {
      out += ": ";
      bool first = true;
      for (auto l : m.labels()) {
        out += first ? "" : ", ";
        first = false;
        out += l;
      }
    }
    if (m.key != m.legacyKey) {
      out += " (--legacy-keys: ";
      out += m.legacyKey;
      out += ')';
    }
    out += '\n';
  }
  return out;
}

// Writes text that is the whole output (help, versions, the member list).
int printAll(std::string const& text) {
  std::cout << text << std::flush;
  if (std::cout) return 0;
  std::cerr << "velnor-parse: cannot write the output: " << std::strerror(errno) << "\n";
  return 1;
}

// The columns a table or explained line may take: the terminal's when the
// output is one, else $COLUMNS when it is set, else no limit (0).
std::size_t outputWidth() {
  winsize size{};
  if (isatty(STDOUT_FILENO) && ::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  if (char const* columns = std::getenv("COLUMNS")) {
    char* end = nullptr;
    unsigned long const n = std::strtoul(columns, &end, 10);
    if (end != columns && *end == '\0' && n > 0 && n < 100000) return n;
  }
  return 0;
}

// --color: always, never, or on a terminal unless NO_COLOR is set and not
// empty (no-color.org) or the terminal is a dumb one.
bool useColor(std::string const& when) {
  if (when == "always") return true;
  if (when == "never") return false;
  char const* noColor = std::getenv("NO_COLOR");
  if (noColor != nullptr && *noColor != '\0') return false;
  char const* term = std::getenv("TERM");
  if (term != nullptr && std::strcmp(term, "dumb") == 0) return false;
  return isatty(STDOUT_FILENO) != 0;
}

// Fixed messages for the failures that leave no memory to build one.
int outOfMemory() {
  static constexpr char kMessage[] = "velnor-parse: out of memory\n";
  [[maybe_unused]] auto const ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  return 1;
}

int run(int argc, char** argv);

}  // namespace

int main(int argc, char** argv) {
  // Exhausted memory and threads that cannot start are a message and
  // status 1 wherever they happen, never an abort.
  try {
    return run(argc, argv);
  } catch (std::bad_alloc const&) {
    return outOfMemory();
  } catch (std::system_error const& e) {
    std::fprintf(stderr, "velnor-parse: %s\n", e.what());
    return 1;
  } catch (std::exception const& e) {
    std::fprintf(stderr, "velnor-parse: %s\n", e.what());
    return 1;
  }
}

namespace {

int run(int argc, char** argv) {
  CommandLine command = parseCommandLine(argc, argv);
  if (!command.options) {
    std::cerr << command.err;
    return command.out.empty() ? command.status : printAll(command.out);
  }
  Options& o = *command.options;
  if (o.modelDirectory.empty()) o.modelDirectory = defaultModelDirectory();

  if (o.version) {
    return printAll("velnor-parse " VELNOR_VERSION "\nlibrary " VELNOR_VERSION ", C ABI " +
                    std::to_string(rp_abi_version()) + "\nmodels in " + o.modelDirectory + ":\n" +
                    modelVersions(o.modelDirectory));
  }
  if (o.listFields) {
    return printAll(fieldList());
  }

  // The input is opened before the models load, so that a wrong file name
  // is reported at once.
  int fd = -1;
  std::string label;
  if (o.names.empty()) {
    if (!o.input || *o.input == "-") {
      fd = STDIN_FILENO;
      label = "standard input";
    } else {
      label = *o.input;
      fd = ::open(o.input->c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) {
        std::cerr << "velnor-parse: cannot read " << label << ": " << std::strerror(errno) << "\n";
        return 1;
      }
    }
  }

  std::unique_ptr<velnor::Parser> parser;
  try {
    parser = std::make_unique<velnor::Parser>(o.modelDirectory);
  } catch (std::bad_alloc const&) {
    return outOfMemory();
  } catch (std::exception const& e) {
    std::cerr << "velnor-parse: " << modelErrorMessage(e.what(), o.modelDirectory) << "\n";
    return 1;
  }
  if (!parser->modelsVerified()) {
    std::cerr << "velnor-parse: warning: " << o.modelDirectory
              << " holds no sha256sums manifest; the model files were loaded unchecked\n";
  }

  std::size_t const maxLineBytes = o.maxLineBytes > 0 ? o.maxLineBytes : kDefaultMaxLineBytes;
  std::unique_ptr<NameSource> source;
  bool fromFile = false;
  if (fd >= 0) {
    auto lines = std::make_unique<LineSource>(fd, label, maxLineBytes);
    fromFile = lines->regularFile();
    source = std::move(lines);
  } else {
    source = std::make_unique<ListSource>(std::move(o.names));
  }

  o.output.color = o.output.format == Format::Explain && useColor(o.color);
  o.output.width = outputWidth();
  Formatter const formatter(o.output);
  StreamSettings settings;
  settings.modelDirectory = o.modelDirectory;
  settings.workers = o.workers;
  settings.maxLineBytes = maxLineBytes;
  // Progress for a file being worked through, on a terminal that the
  // records do not go to (there they show the progress themselves).
  settings.progress = !o.quiet && fromFile && isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO);
  return streamRecords(*source, *parser, formatter, settings);
}

}  // namespace
