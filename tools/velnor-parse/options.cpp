/*
 * Turns argv into either a filled Options or a finished outcome: help text, or an error message
 * with its exit status. One option table drives both the registration with CLI11 and the split of
 * argv into options and names, while kUsage and kFooter supply the surrounding text. The parsed
 * strings and flags land in two maps keyed by option name, and are then checked and copied into
 * Options step by step. The first check that fails returns at once, so the order of the checks
 * decides which of several mistakes is reported.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <map>
#include <thread>

namespace velnor::tool {

// Ends in a newline because usageError appends it last and the caller prints the result unchanged.
char const* const kUsage =
    "usage: velnor-parse [options] [NAME...]  (names one per line from standard input or "
    "--input FILE when none are given; --help lists the options)\n";

char const* const kDescription = "Parses media release names into records: JSON lines by default.";

char const* const kFooter =
    "Names are given as arguments (after -- when one starts with a dash), or one per line on\n"
    "standard input or in --input FILE. Records are written in input order as they are\n"
    "parsed. VELNOR_MODEL_DIR names the model directory when --model is not given; NO_COLOR\n"
    "turns colours off unless --color=always.";

namespace {

using Completion = OptionSpec::Completion;

// An empty third string makes the row a flag; anything else makes it an option that takes a value.
// The long names are also the map keys used in parseCommandLine, where a key that matches no row
// would silently read as empty or false, so rename in both places. The format list here is for
// description only: kFormats decides what is accepted, and the two must agree.
constexpr OptionSpec kOptions[] = {
    {"--input", "", "FILE|-", "read names from FILE, one per line (- for standard input)", "",
     Completion::File},
    {"--model", "", "DIR", "model directory (default: $VELNOR_MODEL_DIR or the installed models)",
     "", Completion::Directory},
    {"--threads", "", "N",
     "parse on N worker threads (0: half the hardware threads; at most 4 per hardware thread)", ""},
    {"--format", "", "FORMAT", "jsonl (default), json, yaml, tsv, csv or table",
     "jsonl json yaml tsv csv table"},
    {"--fields", "", "LIST", "comma-separated members to print, in this order (see --list-fields)",
     ""},
    {"--compact", "", "", "leave out members at their default values (JSON and YAML default)", ""},
    {"--all", "", "", "print every member, absent ones as null", ""},
    {"--legacy-keys", "", "",
     "camelCase keys and the earlier member choice, as before snake_case keys", ""},
    {"--origins", "", "", "add the provenance of every value (JSON, YAML)", ""},
    {"--analysis", "", "", "add the segmenter's spans and global fields (JSON, YAML)", ""},
    {"--pretty", "", "", "indent each record (JSON)", ""},
    {"--explain", "", "",
     "show each name with its labelled stretches, then every value with its stretch and "
     "confidence",
     ""},
    {"--color", "", "WHEN", "colour the --explain view: auto (on a terminal), always or never",
     "auto always never"},
    {"--max-line-bytes", "", "N",
     "longest input line parsed as a name (default 1048576); longer lines get an error record", ""},
    {"--quiet", "-q", "", "no progress line on standard error", ""},
    {"--list-fields", "", "", "print every member with its type and values", ""},
    {"--version", "-V", "", "print the tool, library, ABI and model versions", ""},
    {"--help", "-h", "", "print this help", ""},
};

// Leaves options unset, which is how main knows to print err and exit with the status.
CommandLine usageError(std::string const& message) {
  CommandLine c;
  c.status = 2;
  std::string line = message;
  // CLI11 messages may end in a newline or span lines; one line is shown.
  for (char& ch : line) {
    if (ch == '\n' || ch == '\r') ch = ' ';
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  c.err = "velnor-parse: " + line + "\n" + kUsage;
  return c;
}

// --threads: a whole number of 0 or more; 0 is half the hardware threads.
// Counts beyond the maximum, however long, are capped to it.
std::optional<int> workerCount(std::string const& text) {
  if (text.empty() || text.size() > 4096) return std::nullopt;
  std::size_t digits = 0;
  for (char c : text) {
    // Signs, spaces and suffixes are refused here, so the conversion below can fail only by
    // overflow.
    if (c < '0' || c > '9') return std::nullopt;
    ++digits;
  }
  unsigned long long value = 0;
  auto const r = std::from_chars(text.data(), text.data() + text.size(), value);
  int const cap = maxWorkers();
  // With 8 hardware threads the cap is 32, so "100" gives 32. On overflow from_chars leaves value
  // at 0, so this test has to come before the one for 0, or a huge count would be taken as the
  // default.
  if (r.ec == std::errc::result_out_of_range || value > static_cast<unsigned long long>(cap)) {
    return cap;
  }
  if (value == 0) {
    unsigned const h = std::thread::hardware_concurrency();
    // 8 hardware threads give 4 workers; 3 or fewer, or an unknown count reported as 0, give 1.
    return h > 3 ? static_cast<int>(h / 2) : 1;
  }
  return static_cast<int>(value);
}

}  // namespace

// hardware_concurrency may return 0 when the count is unknown; that counts as one thread, so the
// result is at least 4.
int maxWorkers() {
  unsigned const h = std::thread::hardware_concurrency();
  return 4 * static_cast<int>(h == 0 ? 1 : h);
}

std::span<OptionSpec const> optionTable() {
  return kOptions;
}

// On success only options is set. For --help the text is in out, and for a mistake err and status
// are filled.
CommandLine parseCommandLine(int argc, char** argv) {
  Options o;
  CLI::App app{kDescription, "velnor-parse"};
  app.footer(kFooter);
  // Every option comes from the table; values are read back by name.
  std::map<std::string_view, std::string> values;
  // CLI11 keeps references to the mapped values and writes through them during parse. Map nodes
  // stay put as entries are added; a container that moves its elements would break those
  // references.
  std::map<std::string_view, bool> flags;
  for (auto const& entry : kOptions) {
    if (entry.name == "--help") continue;  // the parser's own
    std::string names(entry.name);
    if (!entry.shortName.empty()) names = std::string(entry.shortName) + "," + names;
    if (entry.value.empty()) {
      app.add_flag(names, flags[entry.name], std::string(entry.help));
    } else {
      app.add_option(names, values[entry.name], std::string(entry.help))
          ->type_name(std::string(entry.value));
    }
  }
  // Matches whole arguments only, so "--format=json" is not taken to need the next argument. An
  // empty argument would equal the empty short names, which the caller's length test rules out.
  auto takesValue = [](std::string_view arg) {
    for (auto const& entry : kOptions) {
      if (!entry.value.empty() && (arg == entry.name || arg == entry.shortName)) return true;
    }
    return false;
  };

  // Names are taken from the command line here, not by the option parser: it
  // would read a name such as "[Group] Title [1080p]" as a bracketed list and
  // split it at commas.
  std::vector<std::string> optionArgs = {argc > 0 ? argv[0] : "velnor-parse"};
  for (int i = 1; i < argc; ++i) {
    std::string_view const arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) o.names.emplace_back(argv[i]);
      break;
    }
    // A lone "-" fails the length test and is kept as a name.
    if (arg.size() > 1 && arg[0] == '-') {
      optionArgs.emplace_back(arg);
      // The value travels with its option: in "--format json Title", "json" must not become a
      // name. The value may itself start with a dash, as in "--input -". When nothing follows,
      // CLI11 reports the missing value.
      if (takesValue(arg) && i + 1 < argc) optionArgs.emplace_back(argv[++i]);
    } else {
      o.names.emplace_back(arg);
    }
  }
  std::vector<char*> optionArgv;
  // These pointers refer into the strings of optionArgs, which must not change until parse
  // returns.
  for (auto& a : optionArgs) optionArgv.push_back(a.data());
  try {
    app.parse(static_cast<int>(optionArgv.size()), optionArgv.data());
  } catch (CLI::ParseError const& e) {
    if (e.get_exit_code() == 0) {  // --help
      CommandLine c;
      c.out = app.help();
      // The names are not options of the parser; the usage line shows them.
      std::string_view const usage = "[OPTIONS]";
      // Turns "[OPTIONS]" into "[OPTIONS] [NAME...]"; if the marker is absent the help stays as it
      // is.
      if (std::size_t const at = c.out.find(usage); at != std::string::npos) {
        c.out.insert(at + usage.size(), " [NAME...]");
      }
      return c;
    }
    return usageError(e.what());
  }
  std::string const& input = values["--input"];
  std::string const& threads = values["--threads"];
  std::string const& fields = values["--fields"];
  std::string format = app.count("--format") > 0 ? values["--format"] : "jsonl";
  // Stays empty when not given; main then fills in the default directory.
  o.modelDirectory = values["--model"];
  bool const compact = flags["--compact"];
  bool const all = flags["--all"];
  o.output.legacyKeys = flags["--legacy-keys"];
  o.output.origins = flags["--origins"];
  o.output.analysis = flags["--analysis"];
  o.output.pretty = flags["--pretty"];
  o.listFields = flags["--list-fields"];
  o.version = flags["--version"];
  o.quiet = flags["--quiet"];
  bool const explain = flags["--explain"];

  if (app.count("--input") > 0) o.input = input;
  if (o.input && !o.names.empty())
    return usageError("give names as arguments or with --input, not both");
  if (o.input && o.input->empty())
    return usageError("--input needs a file name, or - for standard input");
  if (app.count("--threads") > 0) {
    std::optional<int> const n = workerCount(threads);
    if (!n)
      return usageError("--threads needs a whole number of 0 or more, not '" +
                        threads.substr(0, 40) + "'");
    o.workers = *n;
  }

  static constexpr std::pair<std::string_view, Format> kFormats[] = {
      {"jsonl", Format::JsonLines}, {"json", Format::JsonArray}, {"yaml", Format::Yaml},
      {"tsv", Format::Tsv},         {"csv", Format::Csv},        {"table", Format::Table}};
  bool knownFormat = false;
  for (auto const& [name, f] : kFormats) {
    if (format == name) {
      o.output.format = f;
      knownFormat = true;
    }
  }
  if (!knownFormat) {
    return usageError("unknown --format '" + format.substr(0, 40) +
                      "' (jsonl, json, yaml, tsv, csv or table)");
  }
  if (explain) {
    // Tests whether --format was given, not its value, so even "--explain --format jsonl" is
    // refused.
    if (app.count("--format") > 0) return usageError("--explain and --format exclude each other");
    o.output.format = Format::Explain;
  }
  bool const json = o.output.format == Format::JsonLines || o.output.format == Format::JsonArray;
  bool const records = json || o.output.format == Format::Yaml;

  if (compact && all) return usageError("--compact and --all exclude each other");
  if (!records && (compact || all)) {
    return usageError("--compact and --all apply to JSON and YAML output");
  }
  // --legacy-keys alone selects Legacy, but with --compact it selects Compact, and --all wins over
  // the key style. With none of them the result is Compact.
  o.output.selection = all                               ? Selection::All
                       : compact || !o.output.legacyKeys ? Selection::Compact
                                                         : Selection::Legacy;
  if (!records && (o.output.origins || o.output.analysis)) {
    return usageError("--origins and --analysis apply to JSON and YAML output");
  }
  if (!json && o.output.pretty) return usageError("--pretty applies to JSON output");
  if (app.count("--color") > 0) {
    o.color = values["--color"];
    if (o.color != "auto" && o.color != "always" && o.color != "never") {
      return usageError("--color takes auto, always or never, not '" + o.color.substr(0, 40) + "'");
    }
  }
  if (app.count("--max-line-bytes") > 0) {
    std::string const& text = values["--max-line-bytes"];
    unsigned long long n = 0;
    auto const r = std::from_chars(text.data(), text.data() + text.size(), n);
    // The end pointer check refuses trailing text such as "10k". Zero is refused because main
    // reads 0 as "use the default".
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || n == 0 ||
        n > (std::uint64_t{1} << 40)) {
      return usageError("--max-line-bytes needs a whole number of bytes from 1 to 2^40, not '" +
                        text.substr(0, 40) + "'");
    }
    o.maxLineBytes = static_cast<std::size_t>(n);
  }

  if (app.count("--fields") > 0) {
    // For "a, b" the first pass takes "a" and leaves " b"; the second trims it to "b", finds no
    // comma and ends. Order and repeats are kept as given.
    std::string_view rest = fields;
    for (;;) {
      std::size_t const comma = rest.find(',');
      std::string_view key = rest.substr(0, comma);
      while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
      while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
      Member const* m = findMember(key, false);
      // Earlier key names are tried only with --legacy-keys, and only after the current ones.
      if (m == nullptr && o.output.legacyKeys) m = findMember(key, true);
      if (m == nullptr) {
        return usageError("unknown field '" + std::string(key.substr(0, 60)) +
                          "' in --fields (velnor-parse --list-fields lists them)");
      }
      o.output.fields.push_back(m);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    o.output.fieldsGiven = true;
    if (o.output.format == Format::Explain)
      return usageError("--explain shows every member; --fields does not apply");
  } else {
    // The default members depend on the format, so this has to follow the --format and --explain
    // handling.
    o.output.fields = defaultFields(o.output.format);
  }

  CommandLine c;
  c.options = std::move(o);
  return c;
}

}  // namespace velnor::tool
