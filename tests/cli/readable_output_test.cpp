// The outputs meant for people: YAML that reads back as the JSON record,
// the explained view, a table that fits the terminal, confidences as short
// as their floats allow; and what the shipped models give for the members
// only real labels reach (absolute episodes, a medium other than video).
#include <gtest/gtest.h>
#include <yaml.h>

#include <nlohmann/json.hpp>

#include <charconv>
#include <fstream>
#include <regex>

#include "../support/model_directory.hpp"
#include "tool_fixture.hpp"
#include "tool_process.hpp"

namespace velnor::testing {
namespace {

using nlohmann::ordered_json;

// A plain YAML scalar as a YAML 1.1 reader resolves it (booleans include
// yes/no/on/off); quoted scalars are strings.
ordered_json resolvePlain(std::string const& s) {
  // The patterns are static, so each is compiled once. regex_match must cover the whole scalar:
  // yes is a boolean, while yesterday stays a string.
  static std::regex const boolean(
      "y|Y|yes|Yes|YES|n|N|no|No|NO|true|True|TRUE|false|False|FALSE|on|On|ON|off|Off|OFF");
  // The empty alternative after the last bar makes a plain scalar with no text resolve to null, as
  // in a key with nothing after its colon.
  static std::regex const null("~|null|Null|NULL|");
  static std::regex const number("[-+]?(\\.[0-9]+|[0-9][0-9_]*(\\.[0-9_]*)?)([eE][-+]?[0-9]+)?");
  if (std::regex_match(s, null)) return nullptr;
  if (std::regex_match(s, boolean)) {
    // The first letter settles y, t, n and f, but on and off share theirs, so the spellings of on
    // are compared in full. Whatever is left is false.
    return s[0] == 'y' || s[0] == 'Y' || s[0] == 't' || s[0] == 'T' || s == "on" || s == "On" ||
           s == "ON";
  }
  // A plain 2019 becomes the number 2019, which is unequal to the string "2019". A name written
  // without the quotes it needs therefore fails the comparison with the JSON record.
  if (std::regex_match(s, number)) return ordered_json::parse(s);
  return s;
}

// Every document of a YAML stream, as JSON values.
std::vector<ordered_json> readYaml(std::string const& text) {
  yaml_parser_t parser;
  yaml_parser_initialize(&parser);
  // The parser reads from the caller's buffer and does not copy it, so text has to stay alive
  // until the loop is done. Passing the size keeps a NUL byte from ending the input early.
  yaml_parser_set_input_string(&parser, reinterpret_cast<unsigned char const*>(text.data()),
                               text.size());
  std::vector<ordered_json> documents;
  // The containers still open, innermost last. keys grows and shrinks together with it, and a
  // sequence gets an unused empty entry so that both backs belong to the same container.
  std::vector<ordered_json> stack;
  std::vector<std::string> keys;  // pending key per open mapping ("" none)
  // Places one finished value: at the top level it is a document, in a sequence the next element,
  // in a mapping first a key and then that key's value. For year: 2019 the first call stores
  // "year" in keys.back() and the second writes 2019 under it. Keys must not be empty, because an
  // empty string means that no key is pending.
  auto put = [&](ordered_json v) {
    if (stack.empty()) {
      documents.push_back(std::move(v));
    } else if (stack.back().is_array()) {
      stack.back().push_back(std::move(v));
    } else if (keys.back().empty()) {
      // A plain key goes through resolvePlain too, so it may arrive as a number, boolean or null.
      // Its JSON text then serves as the key: 5 becomes "5".
      keys.back() = v.is_string() ? v.get<std::string>() : v.dump();
    } else {
      stack.back()[keys.back()] = std::move(v);
      // Clearing the key makes the next value in this mapping a key again.
      keys.back().clear();
    }
  };
  for (bool done = false; !done;) {
    yaml_event_t e;
    // A failed parse leaves no event to delete, so leaving the loop here skips only the cleanup of
    // an empty event. The documents finished so far are still returned, and the failure is already
    // recorded.
    if (!yaml_parser_parse(&parser, &e)) {
      ADD_FAILURE() << "YAML does not parse: " << (parser.problem ? parser.problem : "");
      break;
    }
    switch (e.type) {
      case YAML_STREAM_END_EVENT:
        done = true;
        break;
      case YAML_MAPPING_START_EVENT:
        stack.push_back(ordered_json::object());
        keys.emplace_back();
        break;
      case YAML_SEQUENCE_START_EVENT:
        stack.push_back(ordered_json::array());
        keys.emplace_back();
        break;
      case YAML_MAPPING_END_EVENT:
      case YAML_SEQUENCE_END_EVENT: {
        // The container is taken off both stacks before put runs, so that put sees the parent. For
        // a: [1], the array is popped first and then stored under the pending key "a" of the
        // mapping.
        ordered_json v = std::move(stack.back());
        stack.pop_back();
        keys.pop_back();
        put(std::move(v));
        break;
      }
      case YAML_SCALAR_EVENT: {
        // Built from pointer and length, since a scalar may hold a NUL byte. The copy also
        // outlives the event, which is deleted at the end of the round.
        std::string const s(reinterpret_cast<char const*>(e.data.scalar.value),
                            e.data.scalar.length);
        // Only the plain style is resolved. A quoted "yes" stays a string, which is how the test
        // tells right quoting from missing quoting.
        put(e.data.scalar.style == YAML_PLAIN_SCALAR_STYLE ? resolvePlain(s) : ordered_json(s));
        break;
      }
      default:
        // Stream and document markers need no action: a document is complete when its outermost
        // value is put on an empty stack.
        break;
    }
    yaml_event_delete(&e);
  }
  yaml_parser_delete(&parser);
  return documents;
}

// Terminal columns of a UTF-8 line without escapes (wide characters of the
// test names are CJK: two columns).
std::size_t columns(std::string const& line) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < line.size();) {
    auto const b = static_cast<unsigned char>(line[i]);
    // The lead byte gives the length of the character, and the loop jumps over the continuation
    // bytes, so the line must be valid UTF-8.
    std::size_t const len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    // Three-byte characters from lead byte E3 on, that is from U+3000, count as two columns. The
    // ellipsis U+2026 starts with E2 and counts as one. For "中a" the sum is 2 + 1 = 3.
    width += len == 3 && b >= 0xE3 ? 2 : 1;
    i += len;
  }
  return width;
}

class Readable : public ToolWithModels {
 protected:
  Readable() : ToolWithModels("cli_readable") {}
};

// Each name strains the writers differently: words and digits that change type when unquoted, YAML
// punctuation, control characters, invalid UTF-8, an empty name and a very long one. The explicit
// length 10 keeps the bytes after the NUL. Other tests pick entries 0, 1, 2, 7 and the last by
// position, so a new name must not shift them.
std::vector<std::string> const kNames = {
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "[Group] Title - 05 [1080p][ABCD1234].mkv",
    "中文字 東京 第01話",
    "yes",
    "null",
    "2019",
    "- dash: colon # hash 'quote' \"double\" [x] {y} & * ! | > % @ `",
    "Quote \" back\\slash \x01\x1f tab\tend",
    "bad \xFF\xFE bytes",
    std::string("nul\0inside", 10),
    "",
    std::string(17000, 'x')};

TEST_F(Readable, YamlReadsBackAsTheJsonRecord) {
  std::string const input = inputFile(kNames);
  // The same options go to both formats: the default record, the fullest one, and a chosen list of
  // fields.
  for (std::vector<std::string> extra : {std::vector<std::string>{},
                                         {"--all", "--origins", "--analysis"},
                                         {"--fields", "year,input"}}) {
    std::vector<std::string> json = {"--input", input},
                             yaml = {"--format", "yaml", "--input", input};
    json.insert(json.end(), extra.begin(), extra.end());
    yaml.insert(yaml.end(), extra.begin(), extra.end());
    ToolRun const j = runTool(args(json));
    ToolRun const y = runTool(args(yaml));
    ASSERT_EQ(j.status, 0);
    ASSERT_EQ(y.status, 0) << y.err;
    auto const lines = splitLines(j.out);
    auto const documents = readYaml(y.out);
    ASSERT_EQ(documents.size(), kNames.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
      // ordered_json keeps its members in a sequence, so the order of the keys has to agree as
      // well as their values.
      EXPECT_EQ(documents[i], ordered_json::parse(lines[i])) << lines[i] << "\n" << y.out;
    }
  }
}

TEST_F(Readable, ExplainMarksEveryStretchAndFitsEightyColumns) {
  // The 17000-character name forces wrapping, and the one with an escape sequence shows whether a
  // name can bring its own colours into the output.
  std::vector<std::string> const names = {
      kNames[0], kNames[1], kNames[2], kNames[7], std::string("Esc \x1b[31m red"), kNames.back()};
  std::string const input = inputFile(names);
  ToolRun const plain = runTool(args({"--explain", "--input", input}));
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << "no escape reaches a pipe";
  for (auto const& line : splitLines(plain.out)) EXPECT_LE(columns(line), 80u) << line;
  // Every stretch of the analysis is shown as {type: text}, and every value
  // of the provenance has its row with the confidence.
  ToolRun const json = runTool(args({"--origins", "--analysis", "--input", input}));
  auto const records = splitLines(json.out);
  ASSERT_EQ(records.size(), names.size());
  // A long stretch is broken into lines indented by two spaces. Removing each break with its
  // indent joins the pieces, so that the text can be found whole.
  std::string const flat = std::regex_replace(plain.out, std::regex("\n  "), "");
  for (auto const& line : records) {
    auto const j = nlohmann::json::parse(line);
    for (auto const& s : j["analysis"]["spans"]) {
      if (s["type"] == "O" || !s.contains("text")) continue;
      std::string const text = s["text"];
      // The view spells control characters out, as the check for \x1b below shows, so the raw text
      // of such a stretch would not be found.
      if (text.find_first_of("\t\x01\x1b") != std::string::npos) continue;
      EXPECT_NE(flat.find(": " + text + "}"), std::string::npos) << text;
    }
    for (auto const& o : j["origins"]) {
      std::string conf;
      if (o["confidence"].is_number()) {
        char buffer[32];
        // Narrowing to float before printing gives the short digits the view uses. A confidence
        // that is not a number leaves conf empty, and then only the row of the field is required.
        auto const r = std::to_chars(buffer, buffer + sizeof buffer, o["confidence"].get<float>());
        conf.assign(buffer, r.ptr);
      }
      // The row starts with the field name and ends with the confidence. The dots are escaped so
      // that they match only dots, and the optional .0 lets a value that to_chars prints as 1
      // appear as 1.0.
      std::regex const row("\n  " + std::string(o["field"]) + " +[^\n]*" +
                           std::regex_replace(conf, std::regex("\\."), "\\.") + "(\\.0)?\n");
      EXPECT_TRUE(std::regex_search(plain.out, row)) << o.dump();
    }
  }
  EXPECT_NE(plain.out.find("Esc \\x1b[31m red"), std::string::npos) << plain.out;

  ToolRun const colored = runTool(args({"--explain", "--color=always", kNames[0]}));
  // ESC [4; opens a style sequence that starts with underline. The output is still captured here,
  // so only the option can have turned it on.
  EXPECT_NE(colored.out.find("\x1b[4;"), std::string::npos) << colored.out;
  ToolRun const never = runTool(args({"--explain", "--color", "never", kNames[0]}));
  EXPECT_EQ(never.out.find('\x1b'), std::string::npos);
}

TEST_F(Readable, ConfidencesAreTheShortestTextOfTheirFloat) {
  ToolRun const r = runTool(args({"--origins", "--analysis", "--input", inputFile(kNames)}));
  ASSERT_EQ(r.status, 0);
  // The digits are taken from the raw output, because a JSON parser would turn them into a number
  // and lose how they were written.
  std::regex const confidence("\"confidence\":([-0-9.e]+)");
  std::size_t seen = 0;
  for (auto it = std::sregex_iterator(r.out.begin(), r.out.end(), confidence);
       it != std::sregex_iterator(); ++it) {
    std::string const text = (*it)[1];
    // Reading the text as a float and printing it again gives the shortest form.
    // 0.8999999761581421 would come back as 0.9 and fail.
    float const value = std::stof(text);
    char buffer[32];
    auto const back = std::to_chars(buffer, buffer + sizeof buffer, value);
    std::string shortest(buffer, back.ptr);
    // to_chars prints 1.0f as 1, while the record writes 1.0.
    if (shortest.find_first_of(".e") == std::string::npos) shortest += ".0";
    EXPECT_EQ(text, shortest);
    ++seen;
  }
  // Without a lower bound the test would pass when the pattern matches nothing.
  EXPECT_GT(seen, 20u);
}

TEST_F(Readable, TheTableFitsTheTerminalAndNeverWraps) {
  std::vector<std::string> const names = {kNames[0], kNames[1], kNames[2],
                                          "A.Very.Long.Title.That.Goes.On.And.On.And.On.2019"};
  // COLUMNS tells the tool the width, as its output is captured. It is unset right after the run,
  // before an ASSERT can leave the test and pass the value on to later ones.
  for (std::string const width : {"40", "60", "200"}) {
    SCOPED_TRACE(width);
    ::setenv("COLUMNS", width.c_str(), 1);
    ToolRun const r = runTool(args({"--format", "table", "--input", inputFile(names)}));
    ::unsetenv("COLUMNS");
    ASSERT_EQ(r.status, 0);
    auto const lines = splitLines(r.out);
    // One line per name and two more: a row that wrapped would raise the count.
    ASSERT_EQ(lines.size(), names.size() + 2);
    for (auto const& line : lines) EXPECT_LE(columns(line), std::stoul(width)) << line;
    if (width == "40") {
      EXPECT_NE(r.out.find("\xE2\x80\xA6"), std::string::npos) << "an ellipsis marks the cut";
    }
  }
}

// The shipped models: the members only a trained network gives.
class ShippedModels : public ::testing::Test {
 protected:
  std::vector<std::string> args(std::vector<std::string> extra) const {
    extra.insert(extra.begin(), {"--model", VELNOR_SOURCE_DIR "/models"});
    return extra;
  }
};

TEST_F(ShippedModels, TheTableShowsAbsoluteEpisodesWhenARowHasOne) {
  std::string const movie = "Movie.Title.2019.1080p.BluRay.x264-GROUP";
  std::string const fansub = "[SubsGroup] Hoshi no Kakera - 05 [1080p][ABCD1234].mkv";
  ToolRun const without = runTool(args({"--format", "table", movie}));
  // The movie is in both runs, so only the fansub name can bring the column in.
  ToolRun const with = runTool(args({"--format", "table", movie, fansub}));
  ASSERT_EQ(with.status, 0) << with.err;
  EXPECT_EQ(without.out.find("absolute_episode"), std::string::npos) << without.out;
  EXPECT_NE(with.out.find("absolute_episode"), std::string::npos) << with.out;
}

TEST_F(ShippedModels, OnlyVideoRecordsSayHdr) {
  struct Case {
    std::string name;
    std::string medium;
    bool hdr;
  };
  Case const cases[] = {
      {"Movie.Title.2019.1080p.BluRay.x264-GROUP", "video", true},
      {"Artist - Album Title (2019) [FLAC]", "music", false},
      {"Some.Software.v2.1.Multilingual-GROUP.iso", "", false},
  };
  for (auto const& c : cases) {
    ToolRun const r = runTool(args({c.name}));
    auto const j = nlohmann::json::parse(r.out);
    // An empty medium means that the case does not fix what the model answers; the hdr checks
    // below still apply.
    if (!c.medium.empty()) {
      EXPECT_EQ(j.value("medium", ""), c.medium) << r.out;
    }
    // The first check ties the hdr key to the medium the record itself reports, the second to the
    // expected case. Both look at the presence of the key, not its value.
    EXPECT_EQ(j.contains("hdr"), j.value("medium", "") == "video") << r.out;
    EXPECT_EQ(j.contains("hdr"), c.hdr) << r.out;
  }
}

TEST(ToolInfo, ShortVersionAndTheUsageLineWithNames) {
  // No --model is passed in this test: version and help must work without one.
  ToolRun const shortForm = runTool({"-V"});
  ToolRun const longForm = runTool({"--version"});
  EXPECT_EQ(shortForm.status, 0);
  EXPECT_EQ(shortForm.out, longForm.out);
  ToolRun const help = runTool({"--help"});
  EXPECT_NE(help.out.find("velnor-parse [OPTIONS] [NAME...]"), std::string::npos) << help.out;
  for (char const* option : {"--explain", "--color", "--quiet", "--max-line-bytes", "yaml"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
}  // namespace velnor::testing

namespace velnor::testing {
namespace {

// Runs the tool with standard output and standard error on a terminal (a
// pseudo-terminal that script(1) makes) and returns what the terminal shows.
std::string onTerminal(std::string const& command) {
  std::string out;
  // script's -c runs the command, -e hands on its exit status, -q drops the start and end
  // messages, and the transcript goes to /dev/null. The command stands between single quotes, so
  // it must not contain one; redirections inside it apply to the tool alone.
  FILE* pipe = ::popen(("script -qec '" + command + "' /dev/null 2>&1").c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

TEST(Terminal, ColoursFollowTheTerminalAndNoColor) {
  std::string const tool =
      toolPath() + " --model " VELNOR_SOURCE_DIR "/models --explain Show.S01E02";
  EXPECT_NE(onTerminal(tool).find("\x1b[4;"), std::string::npos);
  EXPECT_EQ(onTerminal("NO_COLOR=1 " + tool).find("\x1b[4;"), std::string::npos);
  // An explicit --color=always wins over NO_COLOR.
  EXPECT_NE(onTerminal("NO_COLOR=1 " + tool + " --color=always").find("\x1b[4;"),
            std::string::npos);
  EXPECT_EQ(onTerminal("TERM=dumb " + tool).find("\x1b[4;"), std::string::npos);
}

TEST(Terminal, ProgressOnlyForAFileWithRecordsGoingElsewhere) {
  TempDir dir("cli_progress");
  std::string const file = (dir.path() / "names.txt").string();
  {
    // The inner block closes the file, and so flushes it, before the tool reads it.
    std::ofstream f(file);
    for (int i = 0; i < 200; ++i) f << "Show.S01E" << i << "\n";
  }
  std::string const tool = toolPath() + " --model " VELNOR_SOURCE_DIR "/models";
  EXPECT_NE(onTerminal(tool + " --input " + file + " >/dev/null").find("parsed 200 names, "),
            std::string::npos);
  // A file redirected to standard input counts like --input.
  EXPECT_NE(onTerminal(tool + " < " + file + " >/dev/null").find("names/s"), std::string::npos);
  // No progress when --quiet asks for none, when the input is a pipe, or when the records go to
  // the same terminal.
  for (std::string const& quiet :
       {tool + " --quiet --input " + file + " >/dev/null",
        "cat " + file + " | " + tool + " >/dev/null", tool + " --input " + file}) {
    EXPECT_EQ(onTerminal(quiet).find("names/s"), std::string::npos) << quiet;
  }
}

}  // namespace
}  // namespace velnor::testing
