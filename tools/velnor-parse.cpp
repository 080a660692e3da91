// velnor-parse: parses release names and prints one JSON record per name.
//
// Names come from the arguments, or one per line from standard input or
// --input FILE. Output is one JSON object per line (--pretty indents a single
// record). Input is not trusted: any bytes are parsed as the library parses
// them, and the output stays valid JSON and valid UTF-8.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "velnor/batch_parser.hpp"
#include "velnor/parser.hpp"
#include "velnor/release.hpp"

namespace {

using nlohmann::ordered_json;
using velnor::ReleaseInfo;

// The version macro has to expand to a string literal, because the two pieces are joined by
// literal concatenation.
constexpr char const* kVersion = "velnor-parse " VELNOR_VERSION;

// Verdict labels as the segmenter's schema names them.
std::string_view verdictLabel(velnor::ContentKind v) {
  // The enumerator's numeric value is the index, so the entries must stay in the order of the
  // enumerators. Index 0 holds the empty label, which makes putText leave the key out of the
  // record.
  static constexpr std::string_view labels[] = {
      "", "live_action_movie", "live_action_series", "animated_movie", "animated_series",
      "music", "book_document", "comic_manga", "software", "game", "other", "movie", "series"};
  // A value past the end, or a negative one that the cast turns into a huge index, fails the bound
  // check and gets the empty label instead of reading outside the table.
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
std::string_view verdictLabel(velnor::AdultKind v) {
  // These are strings, so adultKind appears in the record as a quoted "false" or "true", not as a
  // JSON boolean.
  static constexpr std::string_view labels[] = {"", "false", "true"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
std::string_view verdictLabel(velnor::NumberingKind v) {
  // The last entry, "none", is a real label and is written to the record, unlike the empty one at
  // index 0.
  static constexpr std::string_view labels[] = {"", "season_episode", "absolute", "volume", "date",
                                                "none"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
std::string_view verdictLabel(velnor::PackScope v) {
  static constexpr std::string_view labels[] = {
      "", "single", "episode_batch", "volume", "season", "multi_season", "complete"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}
std::string_view verdictLabel(velnor::SpecialKind v) {
  static constexpr std::string_view labels[] = {"", "none", "ova", "special", "movie"};
  auto const i = static_cast<std::size_t>(v);
  return i < std::size(labels) ? labels[i] : "";
}

// The put helpers keep the record sparse: a value that holds nothing adds no key at all, rather
// than an empty string or null.
void putText(ordered_json& out, char const* key, std::string_view value) {
  if (!value.empty()) out[key] = std::string(value);
}
// Presence is tested, not the number, so a season of 0 is written as 0 and an empty optional is
// skipped.
void putNumber(ordered_json& out, char const* key, std::optional<std::int32_t> const& value) {
  if (value) out[key] = *value;
}
void putList(ordered_json& out, char const* key, std::vector<std::string> const& values) {
  if (!values.empty()) out[key] = values;
}

// Pads with zeros, so year 2024, month 3, day 7 gives 2024-03-07. The brace casts hand the
// variadic call the exact types its format expects and fail to compile if a field's type would
// narrow. An empty date has to be ruled out by the caller.
std::string dateText(velnor::Date const& d) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{d.year}, unsigned{d.month},
                unsigned{d.day});
  return buffer;
}

// ordered_json keeps insertion order, so the order of the statements here is the order of the keys
// in the output. Texts, numbers, lists and labels go in when they hold something; revision,
// realCount, the flags and the confidences are written even at zero or false.
ordered_json recordJson(ReleaseInfo const& r) {
  ordered_json j = ordered_json::object();
  putText(j, "input", r.input);
  putText(j, "title", r.title);
  putText(j, "episodeTitle", r.episodeTitle);
  putList(j, "alternativeTitles", r.alternativeTitles);
  putText(j, "franchisePrefix", r.franchisePrefix);
  putNumber(j, "year", r.year);
  if (!r.airDate.empty()) j["airDate"] = dateText(r.airDate);
  putNumber(j, "season", r.season);
  putNumber(j, "lastSeason", r.lastSeason);
  putNumber(j, "episode", r.episode);
  putNumber(j, "lastEpisode", r.lastEpisode);
  putNumber(j, "absoluteEpisode", r.absoluteEpisode);
  putNumber(j, "lastAbsoluteEpisode", r.lastAbsoluteEpisode);
  putNumber(j, "episodeCount", r.episodeCount);
  putText(j, "resolution", velnor::label(r.resolution));
  putText(j, "source", velnor::label(r.source));
  putText(j, "platform", r.platform);
  putText(j, "videoCodec", velnor::label(r.videoCodec));
  putText(j, "audioCodec", r.audioCodec);
  putText(j, "audioChannels", r.audioChannels);
  putText(j, "audioProfile", r.audioProfile);
  putText(j, "hdr", r.hdr);
  putText(j, "edition", velnor::label(r.edition));
  // putList takes strings, so the enumerators are turned into labels here under the same rule: no
  // editions, no key.
  if (!r.editions.empty()) {
    ordered_json editions = ordered_json::array();
    for (auto e : r.editions) editions.push_back(std::string(velnor::label(e)));
    j["editions"] = editions;
  }
  putText(j, "releaseGroup", r.releaseGroup);
  putList(j, "releaseGroups", r.releaseGroups);
  putText(j, "container", r.container);
  putText(j, "medium", velnor::label(r.medium));
  putText(j, "subtitleFormat", velnor::label(r.subtitleFormat));
  putList(j, "languages", r.languages);
  putList(j, "subtitleLanguages", r.subtitleLanguages);
  j["revision"] = r.revision;
  j["realCount"] = r.realCount;
  // Each row pairs a key with a pointer to a bool member, so one loop can write them all. A new
  // flag needs one more row, placed where its key should appear.
  struct Flag {
    char const* key;
    bool ReleaseInfo::*member;
  };
  static constexpr Flag flags[] = {
      {"proper", &ReleaseInfo::proper},         {"repack", &ReleaseInfo::repack},
      {"pack", &ReleaseInfo::pack},             {"special", &ReleaseInfo::special},
      {"complete", &ReleaseInfo::complete},     {"hdr10", &ReleaseInfo::hdr10},
      {"dolbyVision", &ReleaseInfo::dolbyVision}, {"hdr10Plus", &ReleaseInfo::hdr10Plus},
      {"hlg", &ReleaseInfo::hlg},               {"remux", &ReleaseInfo::remux},
      {"aiUpscale", &ReleaseInfo::aiUpscale},   {"tenBit", &ReleaseInfo::tenBit},
      {"hybrid", &ReleaseInfo::hybrid},         {"lightEncode", &ReleaseInfo::lightEncode},
      {"threeD", &ReleaseInfo::threeD},         {"downscaled", &ReleaseInfo::downscaled},
      {"dualAudio", &ReleaseInfo::dualAudio},   {"englishDub", &ReleaseInfo::englishDub},
      {"multiAudio", &ReleaseInfo::multiAudio}, {"multiSubs", &ReleaseInfo::multiSubs},
      {"hardSubs", &ReleaseInfo::hardSubs},     {"anime", &ReleaseInfo::anime},
      {"hasTitle", &ReleaseInfo::hasTitle},     {"fallback", &ReleaseInfo::fallback},
  };
  for (auto const& f : flags) j[f.key] = r.*(f.member);
  // A verdict without a label is left out while its confidence below is still written, so a
  // confidence can appear without its kind.
  putText(j, "contentKind", verdictLabel(r.contentKind));
  putText(j, "numberingKind", verdictLabel(r.numberingKind));
  putText(j, "packScope", verdictLabel(r.packScope));
  putText(j, "specialKind", verdictLabel(r.specialKind));
  putText(j, "adultKind", verdictLabel(r.adultKind));
  j["contentConfidence"] = r.contentConfidence;
  j["animeConfidence"] = r.animeConfidence;
  j["numberingConfidence"] = r.numberingConfidence;
  j["packConfidence"] = r.packConfidence;
  j["specialConfidence"] = r.specialConfidence;
  j["adultConfidence"] = r.adultConfidence;
  return j;
}

// Starts from an explicit array, so a record without origins yields [] rather than null.
ordered_json originsJson(ReleaseInfo const& r) {
  ordered_json list = ordered_json::array();
  for (auto const& o : r.origins) {
    // nlohmann::json turns a braced list into an object when each element is a pair that starts
    // with a string; an element of another shape would turn the whole entry into an array.
    list.push_back({{"field", std::string(velnor::fieldName(o.field))},
                    {"value", o.value},
                    {"text", o.text},
                    {"start", o.start},
                    {"end", o.end},
                    {"confidence", o.confidence}});
  }
  return list;
}

ordered_json analysisJson(velnor::ParseResult const& result) {
  auto const& a = result.analysis;
  // Span offsets are applied to this string, the input kept in the result, and not to the argument
  // as it was typed. The view borrows from result and must not outlive it.
  std::string_view const name = result.info.input;
  ordered_json spans = ordered_json::array();
  for (auto const& s : a.spans) {
    ordered_json span = {{"type", std::string(velnor::spanTypeName(s.type))},
                         {"label", s.label},
                         {"start", s.start},
                         {"end", s.end},
                         {"confidence", s.confidence}};
    // Text is added just for a non-empty range inside the name. With a 20-byte name, 5 to 9 gives
    // the four bytes from 5, while 18 to 21 or a negative start gives a span without text. The
    // sign test comes before the casts, which would turn a negative offset into a huge one.
    if (s.start >= 0 && s.end > s.start && static_cast<std::size_t>(s.end) <= name.size()) {
      span["text"] = std::string(name.substr(static_cast<std::size_t>(s.start),
                                             static_cast<std::size_t>(s.end - s.start)));
    }
    spans.push_back(span);
  }
  auto field = [](velnor::SegmentedField const& f) {
    return ordered_json{{"label", f.label}, {"confidence", f.confidence}};
  };
  return {{"valid", a.valid},
          {"spans", spans},
          {"content_kind", field(a.contentField)},
          {"adult", field(a.adultField)},
          {"numbering_kind", field(a.numberingField)},
          {"pack_scope", field(a.packField)},
          {"special_kind", field(a.specialField)},
          {"anime", field(a.animeField)}};
}

// The shipped models: $VELNOR_MODEL_DIR, then share/velnor/models of the
// prefix this tool is installed in, then the source tree it was built from,
// then the configured install prefix.
std::string defaultModelDirectory() {
  namespace fs = std::filesystem;
  // An empty variable counts as unset. A set one wins without a check that the directory exists,
  // so it does not fall through to the later choices.
  if (char const* env = std::getenv("VELNOR_MODEL_DIR"); env != nullptr && *env != '\0') {
    return env;
  }
  std::error_code ec;
  // On Linux this link names the running executable. The error_code overload turns a failed read
  // into a skipped step instead of an exception.
  fs::path const exe = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // Two parent steps drop the file name and its directory: /usr/local/bin/velnor-parse leads to
    // /usr/local/share/velnor/models.
    fs::path const beside = exe.parent_path().parent_path() / "share" / "velnor" / "models";
    if (fs::is_directory(beside, ec)) return beside.string();
  }
  if (fs::is_directory(VELNOR_BUILD_MODEL_DIR, ec)) return VELNOR_BUILD_MODEL_DIR;
  return VELNOR_INSTALL_MODEL_DIR;
}

// Rewrites a single status line on standard error, which keeps it out of the JSON on standard
// output.
class Progress {
 public:
  Progress(std::size_t total, bool enabled) : total_(total), enabled_(enabled) {}
  void update(std::size_t done) {
    if (!enabled_) return;
    // The carriage return puts each update over the last one. The test on total_ avoids a division
    // by zero; 4096 of 10000 names shows as 40%.
    std::fprintf(stderr, "\rparsed %zu of %zu names (%zu%%)", done, total_,
                 total_ ? done * 100 / total_ : 100);
    std::fflush(stderr);
  }
  void finish() {
    if (enabled_) std::fputc('\n', stderr);
  }

 private:
  std::size_t total_;
  bool enabled_;
};

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Parses media release names into JSON records, one per line."};
  std::vector<std::string> names;
  std::string inputFile;
  std::string modelDirectory;
  int threads = 0;
  bool pretty = false;
  bool withOrigins = false;
  bool withAnalysis = false;
  bool threaded = false;
  app.footer(
      "Names are given as arguments (after -- when one starts with a dash), or one per line on\n"
      "standard input or in --input FILE.");
  app.add_option("--input", inputFile, "read names from FILE, one per line");
  app.add_option("--model", modelDirectory,
                 "model directory (default: $VELNOR_MODEL_DIR or the shipped models)");
  auto* threadsOption = app.add_option("--threads", threads,
                                       "parse on N worker threads (0: half the hardware threads)")
                            ->check(CLI::NonNegativeNumber);
  app.add_flag("--pretty", pretty, "indent the record (one name only)");
  app.add_flag("--origins", withOrigins, "add the provenance of every value");
  app.add_flag("--analysis", withAnalysis, "add the segmenter's spans and global fields");
  app.set_version_flag("--version", kVersion);
  // Names are taken from the command line here, not by the option parser: it
  // would read a name such as "[Group] Title [1080p]" as a bracketed list and
  // split it at commas.
  std::vector<std::string> optionArgs = {argv[0]};
  // Splits the arguments in two: names go straight to the list, options and their values go to
  // optionArgs for CLI11. After a bare -- the rest are names, whatever they start with.
  for (int i = 1; i < argc; ++i) {
    std::string_view const arg = argv[i];
    if (arg == "--") {
      for (++i; i < argc; ++i) names.emplace_back(argv[i]);
      break;
    }
    // A lone dash is too short to be an option and is kept as a name.
    if (arg.size() > 1 && arg[0] == '-') {
      optionArgs.emplace_back(arg);
      // An option that takes a separate value must be listed here, or its value would be taken for
      // a name. The --input=FILE form is a single argument and needs no entry.
      bool const takesValue = arg == "--input" || arg == "--model" || arg == "--threads";
      if (takesValue && i + 1 < argc) optionArgs.emplace_back(argv[++i]);
    } else {
      names.emplace_back(arg);
    }
  }
  // The pointers are taken once optionArgs is complete, since growing that vector could move the
  // strings they point into.
  std::vector<char*> optionArgv;
  for (auto& a : optionArgs) optionArgv.push_back(a.data());
  // The macro returns from main on a parse error, and also after --help or --version.
  CLI11_PARSE(app, static_cast<int>(optionArgv.size()), optionArgv.data());
  // Presence decides, not the value, so --threads 0 still selects the batch parser.
  threaded = threadsOption->count() > 0;

  if (!inputFile.empty() && !names.empty()) {
    std::cerr << "velnor-parse: give names as arguments or with --input, not both\n";
    return 2;
  }
  if (names.empty()) {
    std::istream* in = &std::cin;
    std::ifstream file;
    if (!inputFile.empty()) {
      file.open(inputFile, std::ios::binary);
      if (!file) {
        std::cerr << "velnor-parse: cannot read " << inputFile << "\n";
        return 2;
      }
      in = &file;
    }
    std::string line;
    while (std::getline(*in, line)) {
      // Removes the carriage return that lines with Windows endings keep after getline. Blank
      // lines stay in the list as empty names, so records still match input lines one to one.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      names.push_back(std::move(line));
    }
  }
  // Checked after reading, so it also covers names from a file or standard input, and zero names
  // fails as well.
  if (pretty && names.size() != 1) {
    std::cerr << "velnor-parse: --pretty takes exactly one name\n";
    return 2;
  }
  if (modelDirectory.empty()) modelDirectory = defaultModelDirectory();

  try {
    // Exactly one of the two is created, and the loop below uses batch being non-null as the
    // switch.
    std::unique_ptr<velnor::Parser> single;
    std::unique_ptr<velnor::BatchParser> batch;
    if (threaded) {
      batch = std::make_unique<velnor::BatchParser>(modelDirectory, threads);
    } else {
      single = std::make_unique<velnor::Parser>(modelDirectory);
    }

    // The status line appears from 10000 names on, and just when standard error is a terminal, so
    // redirected logs stay free of it.
    Progress progress(names.size(), names.size() >= 10000 && isatty(STDERR_FILENO));
    auto emit = [&](velnor::ParseResult const& result) {
      ordered_json j = recordJson(result.info);
      if (withOrigins) j["origins"] = originsJson(result.info);
      if (withAnalysis) j["analysis"] = analysisJson(result);
      // An indent of -1 puts the record on one line. The replace handler substitutes U+FFFD for
      // invalid UTF-8, where the default handler would throw.
      std::cout << j.dump(pretty ? 2 : -1, ' ', false, ordered_json::error_handler_t::replace)
                << '\n';
    };
    // Blocks keep memory flat for large inputs and give the progress line its steps.
    constexpr std::size_t kBlock = 4096;
    // For 10000 names the blocks hold 4096, 4096 and 1808; the minimum keeps the last span inside
    // the vector.
    for (std::size_t first = 0; first < names.size(); first += kBlock) {
      std::size_t const count = std::min(kBlock, names.size() - first);
      std::span<std::string const> block(names.data() + first, count);
      if (batch) {
        for (auto const& r : batch->parse(block)) emit(r);
      } else {
        for (auto const& name : block) emit(single->parse(name));
      }
      progress.update(first + count);
    }
    progress.finish();
    // A write error may not surface until buffered output is flushed, so the stream state is
    // tested after the flush.
    std::cout.flush();
    if (!std::cout) {
      std::cerr << "velnor-parse: cannot write the output\n";
      return 1;
    }
  } catch (std::exception const& e) {
    std::cerr << "velnor-parse: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
