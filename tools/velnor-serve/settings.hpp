// What velnor-serve is started with: where it listens, how many parsers it
// runs, and the limits every request is held to.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace velnor::serve {

struct Limits {
  std::size_t bodyBytes = std::size_t{16} << 20;  // a request body; more: 413
  std::size_t names = 100000;                     // names in one POST; more: 413
  std::size_t headerBytes = 16384;  // the request line and headers together; more: 431
  double requestSeconds = 30;       // from a request's first byte to its answer's last; more: 408
  int concurrent = 128;             // connections served at once; one more: 429
  double keepAliveSeconds = 5;      // an idle connection is closed after this
  double shutdownSeconds = 10;      // SIGTERM: how long running requests may take
};

struct Settings {
  std::string host = "127.0.0.1";
  int port = 8686;  // 0: any free port (printed once listening)
  int threads = 0;  // parsers; 0 and below: half the hardware threads
  std::string modelDirectory;
  Limits limits;
};

// What parsing the command line gave: settings to run with, or text to print
// and an exit status (help: 0 on standard output; a usage error: 2 with a
// one-line message and the usage line on standard error).
struct CommandLine {
  std::optional<Settings> settings;
  int status = 0;
  std::string out;
  std::string err;
};

CommandLine parseCommandLine(int argc, char** argv);

// "HOST:PORT", "[V6]:PORT" or ":PORT" (loopback). False when malformed.
bool parseListen(std::string const& text, std::string& host, int& port);

}  // namespace velnor::serve
