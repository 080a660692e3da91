/*
 * Turns the command line into a CommandLine value that carries settings to serve with, help text,
 * or an error with its exit status. CLI11 writes option values straight into a local Settings and
 * enforces the numeric ranges, while the listen address is collected as plain text and split by
 * parseListen afterwards. Failures from either step go through usageError, so they share one
 * format.
 */
#include "settings.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cmath>

namespace velnor::serve {

namespace {

char const* const kUsage =
    "usage: velnor-serve [--listen HOST:PORT] [--threads N] [--model DIR] [limits]  (--help lists "
    "the options)\n";

// Flattens the message to one line, since a line break inside it would split the error; trailing
// breaks become spaces and are trimmed before the usage text is added.
CommandLine usageError(std::string message) {
  for (char& c : message) {
    if (c == '\n' || c == '\r') c = ' ';
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  CommandLine c;
  c.status = 2;
  c.err = "velnor-serve: " + message + "\n" + kUsage;
  return c;
}

}  // namespace

// Splits at the last colon, so "[::1]:80" gives host "::1" and port 80. `host` and `port` are
// written only on success; a false return leaves them as they were.
bool parseListen(std::string const& text, std::string& host, int& port) {
  std::size_t const colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string h = text.substr(0, colon);
  std::string const p = text.substr(colon + 1);
  if (h.size() >= 2 && h.front() == '[' && h.back() == ']') {
    h = h.substr(1, h.size() - 2);
  } else if (h.find(':') != std::string::npos) {
    return false;  // an IPv6 address needs its brackets
  }
  // ":8080" therefore binds loopback only, not every interface.
  if (h.empty()) h = "127.0.0.1";
  int value = -1;
  auto const r = std::from_chars(p.data(), p.data() + p.size(), value);
  // from_chars stops at the first character it can't use without reporting an error, so "80x" is
  // caught only by comparing the end pointer.
  if (p.empty() || r.ec != std::errc() || r.ptr != p.data() + p.size() || value < 0 ||
      value > 65535) {
    return false;
  }
  host = h;
  port = value;
  return true;
}

CommandLine parseCommandLine(int argc, char** argv) {
  // The options below hold references to this object's fields, so it must outlive the parse and is
  // moved out only at the end. An option not given leaves its field at the initial value.
  Settings s;
  std::string listen = "127.0.0.1:8686";
  CLI::App app{"Parses media release names over HTTP: a JSON API and a playground page at /."};
  app.footer(
      "Endpoints: GET /v1/parse?name=NAME, POST /v1/parse (a JSON array of names or JSON lines),\n"
      "GET /v1/fields, GET /healthz, GET /metrics, and the playground at /. VELNOR_MODEL_DIR\n"
      "names the model directory when --model is not given.");
  app.add_option("--listen", listen,
                 "address and port to listen on (default 127.0.0.1:8686; port 0: any free port)")
      ->type_name("HOST:PORT");
  app.add_option("--threads", s.threads, "parsers running at once (0: half the hardware threads)")
      ->type_name("N")
      ->check(CLI::Range(0, 4096));
  app.add_option("--model", s.modelDirectory,
                 "model directory (default: $VELNOR_MODEL_DIR or the installed models)")
      ->type_name("DIR");
  auto& l = s.limits;
  app.add_option("--max-body-bytes", l.bodyBytes, "largest request body (default 16777216)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 40));
  app.add_option("--max-names", l.names, "most names in one request (default 100000)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1} << 32));
  app.add_option("--max-header-bytes", l.headerBytes,
                 "largest request line and headers together (default 16384)")
      ->type_name("N")
      ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 24));
  app.add_option("--request-timeout", l.requestSeconds,
                 "seconds from a request's first byte to the end of its answer (default 30)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.05, 86400.0));
  app.add_option("--max-concurrent", l.concurrent, "connections served at once (default 128)")
      ->type_name("N")
      ->check(CLI::Range(1, 65536));
  app.add_option("--keep-alive-timeout", l.keepAliveSeconds,
                 "seconds an idle connection is kept open (default 5)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--shutdown-timeout", l.shutdownSeconds,
                 "seconds running requests may take after SIGTERM (default 10)")
      ->type_name("SECONDS")
      ->check(CLI::Range(0.0, 3600.0));
  try {
    app.parse(argc, argv);
  } catch (CLI::ParseError const& e) {
    // CLI11 reports --help by throwing as well, with exit code 0, which separates it from real
    // errors.
    if (e.get_exit_code() == 0) {
      CommandLine c;
      c.out = app.help();
      return c;
    }
    return usageError(e.what());
  }
  if (!app.remaining().empty()) return usageError("unexpected argument '" + app.remaining()[0] + "'");
  if (!parseListen(listen, s.host, s.port)) {
    // Quotes at most 80 characters of the input to keep the error short.
    return usageError("--listen needs HOST:PORT, [IPv6]:PORT or :PORT, not '" +
                      listen.substr(0, 80) + "'");
  }
  CommandLine c;
  c.settings = std::move(s);
  return c;
}

}  // namespace velnor::serve
