/*
 * Turns the command line into Options, or into the text and exit status to end with.
 * parseCommandLine first separates names from options, lets CLI11 parse only the options, and then
 * checks how they combine. The order matters: the format must be known before the JSON-only
 * options are judged and the default members chosen. Each failure returns at once through
 * usageError, so a result that carries options has passed every check.
 */
#include "options.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <thread>

namespace velnor::tool {

char const* const kUsage =
    "usage: velnor-parse [options] [NAME...]  (names one per line from standard input or "
    "--input FILE when none are given; --help lists the options)\n";

namespace {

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
    if (c < '0' || c > '9') return std::nullopt;
    ++digits;
  }
  unsigned long long value = 0;
  // On overflow from_chars leaves `value` at 0, so the range error must be tested before the zero
  // case, or a huge number would be taken as a request for the default. With 16 hardware threads
  // the cap is 64: "100" gives 64 and "0" gives 8.
  auto const r = std::from_chars(text.data(), text.data() + text.size(), value);
  int const cap = maxWorkers();
  if (r.ec == std::errc::result_out_of_range || value > static_cast<unsigned long long>(cap)) {
    return cap;
  }
  if (value == 0) {
    unsigned const h = std::thread::hardware_concurrency();
    // Half of 0 or 1 would be no worker at all, so small or unknown counts give 1.
    return h > 3 ? static_cast<int>(h / 2) : 1;
  }
  return static_cast<int>(value);
}

}  // namespace

int maxWorkers() {
  // hardware_concurrency returns 0 when the count is unknown; it is then taken as 1, for a maximum
  // of 4.
  unsigned const h = std::thread::hardware_concurrency();
  return 4 * static_cast<int>(h == 0 ? 1 : h);
}

CommandLine parseCommandLine(int argc, char** argv) {
  Options o;
  // CLI11 keeps references to these variables and fills them during parse, so they must outlive
  // that call. The thread count is read as text so that workerCount can cap numbers too long for
  // an integer.
  std::string input;
  std::string threads;
  std::string fields;
  std::string format = "jsonl";
  bool compact = false;
  bool all = false;
  CLI::App app{"Parses media release names into records: JSON lines by default."};
  app.footer(
      "Names are given as arguments (after -- when one starts with a dash), or one per line on\n"
      "standard input or in --input FILE. Records are written in input order as they are\n"
      "parsed. VELNOR_MODEL_DIR names the model directory when --model is not given.");
  app.add_option("--input", input, "read names from FILE, one per line (- for standard input)")
      ->type_name("FILE|-");
  app.add_option("--model", o.modelDirectory,
                 "model directory (default: $VELNOR_MODEL_DIR or the installed models)")
      ->type_name("DIR");
  app.add_option("--threads", threads,
                 "parse on N worker threads (0: half the hardware threads; at most 4 per "
                 "hardware thread)")
      ->type_name("N");
  app.add_option("--format", format, "jsonl (default), json, tsv, csv or table")
      ->type_name("FORMAT");
  app.add_option("--fields", fields,
                 "comma-separated members to print, in this order (see --list-fields)")
      ->type_name("LIST");
  app.add_flag("--compact", compact, "leave out members at their default values (JSON default)");
  app.add_flag("--all", all, "print every member, absent ones as null");
  app.add_flag("--legacy-keys", o.output.legacyKeys,
               "camelCase keys and the earlier member choice, as before snake_case keys");
  app.add_flag("--origins", o.output.origins, "add the provenance of every value (JSON)");
  app.add_flag("--analysis", o.output.analysis,
               "add the segmenter's spans and global fields (JSON)");
  app.add_flag("--pretty", o.output.pretty, "indent the record (JSON, one name only)");
  app.add_flag("--list-fields", o.listFields, "print every member with its type and values");
  app.add_flag("--version", o.version, "print the tool, library, ABI and model versions");

  // Names are taken from the command line here, not by the option parser: it
  // would read a name such as "[Group] Title [1080p]" as a bracketed list and
  // split it at commas.
  std::vector<std::string> optionArgs = {argc > 0 ? argv[0] : "velnor-parse"};
  for (int i = 1; i < argc; ++i) {
    std::string_view const arg = argv[i];
    if (arg == "--") {
      // Everything after "--" is a name, even if it looks like an option.
      for (++i; i < argc; ++i) o.names.emplace_back(argv[i]);
      break;
    }
    // A lone "-" is a name, as it is too short to be an option.
    if (arg.size() > 1 && arg[0] == '-') {
      optionArgs.emplace_back(arg);
      // Must list every option that takes a value, otherwise the value after it would be collected
      // as a name. The form --input=FILE is one argument and needs no entry.
      bool const takesValue = arg == "--input" || arg == "--model" || arg == "--threads" ||
                              arg == "--format" || arg == "--fields";
      if (takesValue && i + 1 < argc) optionArgs.emplace_back(argv[++i]);
    } else {
      o.names.emplace_back(arg);
    }
  }
  // These pointers lead into the strings of optionArgs, which must not change until parse returns.
  std::vector<char*> optionArgv;
  for (auto& a : optionArgs) optionArgv.push_back(a.data());
  try {
    app.parse(static_cast<int>(optionArgv.size()), optionArgv.data());
  } catch (CLI::ParseError const& e) {
    // CLI11 reports --help by throwing too, with exit code 0. The result then has no options, and
    // its text goes to `out` instead of `err`.
    if (e.get_exit_code() == 0) {  // --help
      CommandLine c;
      c.out = app.help();
      return c;
    }
    return usageError(e.what());
  }

  // Counting the option, rather than testing the string, tells an absent --input from an empty
  // one, which is refused below.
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

  static constexpr std::pair<std::string_view, Format> kFormats[] = {{"jsonl", Format::JsonLines},
                                                                     {"json", Format::JsonArray},
                                                                     {"tsv", Format::Tsv},
                                                                     {"csv", Format::Csv},
                                                                     {"table", Format::Table}};
  bool knownFormat = false;
  for (auto const& [name, f] : kFormats) {
    if (format == name) {
      o.output.format = f;
      knownFormat = true;
    }
  }
  if (!knownFormat)
    return usageError("unknown --format '" + format + "' (jsonl, json, tsv, csv or table)");
  bool const json = o.output.format == Format::JsonLines || o.output.format == Format::JsonArray;

  if (compact && all) return usageError("--compact and --all exclude each other");
  if (!json && (compact || all)) return usageError("--compact and --all apply to JSON output");
  // The earlier member choice applies to --legacy-keys alone: adding --compact or --all keeps the
  // camelCase keys but uses that selection.
  o.output.selection = all                               ? Selection::All
                       : compact || !o.output.legacyKeys ? Selection::Compact
                                                         : Selection::Legacy;
  if (!json && (o.output.origins || o.output.analysis || o.output.pretty)) {
    return usageError("--origins, --analysis and --pretty apply to JSON output");
  }
  // Only names given as arguments can be counted here; those from a file or standard input are
  // counted by main once read.
  if (o.output.pretty && o.input.has_value() == false && o.names.size() > 1) {
    return usageError("--pretty takes exactly one name");
  }

  if (app.count("--fields") > 0) {
    std::string_view rest = fields;
    for (;;) {
      std::size_t const comma = rest.find(',');
      std::string_view key = rest.substr(0, comma);
      while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
      while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
      // The snake_case key is tried first, so it works with --legacy-keys as well; camelCase is
      // accepted only with that option.
      Member const* m = findMember(key, false);
      if (m == nullptr && o.output.legacyKeys) m = findMember(key, true);
      if (m == nullptr) {
        return usageError("unknown field '" + std::string(key.substr(0, 60)) +
                          "' in --fields (velnor-parse --list-fields lists them)");
      }
      o.output.fields.push_back(m);
      // Tested after the lookup so that the last key, which has no comma behind it, is still
      // added.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else {
    // Needs the final format, because a table starts from a shorter list than the others.
    o.output.fields = defaultFields(o.output.format);
  }

  CommandLine c;
  c.options = std::move(o);
  return c;
}

}  // namespace velnor::tool
