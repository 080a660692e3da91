// velnor-parse: parses release names and prints one record per name.
//
// Names come from the arguments, or one per line from standard input or
// --input FILE. Input is not trusted: any bytes are parsed as the library
// parses them, and JSON output stays valid JSON and valid UTF-8. Every name
// gets a record. Exit status: 0 done, 1 a model, read or write failure, 2 a
// usage error, 3 every record written but a name met an internal error of
// the library and got its fallback record (named on standard error).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>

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

int usageError(std::string const& message) {
  std::cerr << "velnor-parse: " << message << "\n" << kUsage;
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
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
  } catch (std::exception const& e) {
    std::cerr << "velnor-parse: " << modelErrorMessage(e.what(), o.modelDirectory) << "\n";
    return 1;
  }

  std::unique_ptr<NameSource> source;
  if (fd >= 0) {
    source = std::make_unique<LineSource>(fd, label);
    if (o.output.pretty) {
      // One name is indented; it is read in full before anything is printed.
      Chunk chunk;
      NameSource::Status status;
      do {
        status = source->fill(chunk);
      } while (status == NameSource::Status::More && chunk.count < 2);
      if (status == NameSource::Status::Failed) {
        std::cerr << "velnor-parse: " << source->error() << "\n";
        return 1;
      }
      if (chunk.count != 1) return usageError("--pretty takes exactly one name");
      o.names.push_back(chunk.names[0]);
      source = nullptr;
    }
  }
  if (!source) source = std::make_unique<ListSource>(std::move(o.names));

  Formatter const formatter(o.output);
  StreamSettings settings;
  settings.modelDirectory = o.modelDirectory;
  settings.workers = o.workers;
  settings.progress = isatty(STDERR_FILENO) && !isatty(STDOUT_FILENO);
  return streamRecords(*source, *parser, formatter, settings);
}
