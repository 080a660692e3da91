// What velnor-parse writes: the bytes of earlier releases behind
// --legacy-keys, the snake_case keys, the member choice of --compact and
// --all, and every output format.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <fstream>
#include <functional>
#include <regex>
#include <set>

#include "../support/model_directory.hpp"
#include "earlier_json.hpp"
#include "formats.hpp"
#include "tool_fixture.hpp"
#include "tool_process.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

using nlohmann::ordered_json;

// Names that exercise escaping and replacement: quotes, backslashes, control
// bytes, ill-formed UTF-8 of every kind, scripts, and lengths past the
// encoder's limit.
std::vector<std::string> awkwardNames() {
  // Order matters: the tests refer to names by index, and names[4], the one with the quote and
  // control bytes, is also passed as a command-line argument. No name holds a newline, since each
  // must come back as one record from a line-based input file. The NUL name gives its length, 10,
  // because a plain literal would end at the NUL.
  return {"Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
          "[Group] Title - 05 [1080p][ABCD1234].mkv",
          "中文字 東京 第01話",
          "Москва (2020) WEB-DL 1080p",
          "Quote \" back\\slash \x01\x1f\x7f tab\tend",
          "bad \xFF\xFE bytes",
          "trunc \xE6\x97",
          "overlong \xC0\xAF and surrogate \xED\xA0\x80 and high \xF4\x90\x80\x80",
          "lone \x80 continuation \xBF",
          "",
          "   ",
          std::string("nul\0inside", 10),
          "Show.2019-03-07.720p.HDTV",
          std::string(17000, 'x')};
}

// Every member but provenance; the record's checksum and fallback reason
// members count once the record has them.
template <typename Record>
constexpr std::size_t memberCount() {
  // Inside a template, a member that Record lacks makes the requires expression false instead of
  // stopping the build. The count is 68 with neither optional member, 69 with one and 70 with
  // both, so the tests compile and hold against each shape of the record.
  return 68 + (requires { &Record::crc32; } ? 1 : 0) +
         (requires { &Record::fallbackReason; } ? 1 : 0);
}
// The number of lines --list-fields must print and of columns a CSV row must have. A new member in
// the record changes the 68 above, or these checks fail.
constexpr std::size_t kMembers = memberCount<ReleaseInfo>();

// Records made by hand, with each label member at every number its byte can
// hold (names of none past the last label, numbers 0 and above) and dates
// at and past the four-digit year, written as the earlier tree writer wrote
// them: the writer's prepared label texts and its own date digits hold for
// any record.
TEST(OutputRecords, LabelsAtEveryNumberAndOddDatesAsTheEarlierWriter) {
  // The options have to match the earlier::line call below: legacy selection, camelCase keys, and
  // neither origins nor analysis.
  tool::OutputOptions o;
  o.selection = tool::Selection::Legacy;
  o.legacyKeys = true;
  o.fields = tool::defaultFields(tool::Format::JsonLines);
  tool::Formatter const formatter(o);
  // The dates need not exist in a calendar. They cover the empty date, years of one and five
  // digits, a negative year, month 0 and three-digit months, where a writer that assumes fixed
  // widths would differ.
  Date const dates[] = {{}, {2019, 3, 7}, {1, 1, 1}, {9999, 12, 31}, {10000, 1, 2},
                        {-5, 0, 99}, {2020, 100, 255}, {32767, 13, 0}};
  // 256 records cover each value of a byte. The eight dates repeat every eight codes, so each date
  // is written with 32 different sets of labels.
  for (int code = 0; code < 256; ++code) {
    ParseResult result;
    ReleaseInfo& r = result.info;
    r.input = "name";
    auto const c = static_cast<std::uint8_t>(code);
    r.resolution = static_cast<ResolutionTier>(c);
    // An odd multiplier still reaches all 256 byte values, only in another order, so one record
    // carries different numbers in different members. At code 100 the source is 700 mod 256 = 188,
    // the medium 44 and the numbering kind 244, while the resolution is 100.
    r.source = static_cast<SourceKind>(static_cast<std::uint8_t>(code * 7));
    r.videoCodec = static_cast<VideoCodec>(c);
    r.edition = static_cast<EditionKind>(c);
    r.medium = static_cast<MediumKind>(static_cast<std::uint8_t>(code * 3));
    r.subtitleFormat = static_cast<SubtitleFormat>(c);
    r.contentKind = static_cast<ContentKind>(c);
    r.numberingKind = static_cast<NumberingKind>(static_cast<std::uint8_t>(code * 5));
    r.packScope = static_cast<PackScope>(c);
    r.specialKind = static_cast<SpecialKind>(c);
    r.adultKind = static_cast<AdultKind>(c);
    r.airDate = dates[code % std::size(dates)];
    std::string out;
    formatter.appendRecord(out, result, 0);
    // The code is printed on failure because it alone determines the record, its date included.
    ASSERT_EQ(out, earlier::line(result, false, false)) << code;
  }
}

class Output : public ToolWithModels {
 protected:
  Output() : ToolWithModels("cli_output") {}
  // Every member key in order, from --list-fields.
  std::vector<std::string> memberKeys() const {
    // The status is not checked here. A failed run shows up as a wrong number of keys where the
    // caller compares it with kMembers.
    ToolRun const r = runTool(args({"--list-fields"}));
    std::vector<std::string> keys;
    // The key is the text before the first space. On a line without a space find gives npos and
    // substr keeps the whole line.
    for (auto const& line : splitLines(r.out)) keys.push_back(line.substr(0, line.find(' ')));
    return keys;
  }
};

TEST_F(Output, LegacyKeysWriteTheBytesOfTheEarlierTreeWriter) {
  auto const names = awkwardNames();
  std::string const input = inputFile(names);
  // The expected records come from parsing the same names in this process, so any difference in
  // the bytes lies in the writing or in how the tool read its input.
  Parser parser(models.path().string());
  for (auto const& [extra, origins, analysis] :
       {std::tuple<std::vector<std::string>, bool, bool>{{}, false, false},
        {{"--origins", "--analysis"}, true, true},
        {{"--origins", "--threads", "3"}, true, false}}) {
    std::vector<std::string> a = {"--legacy-keys", "--input", input};
    a.insert(a.end(), extra.begin(), extra.end());
    ToolRun const r = runTool(args(a));
    ASSERT_EQ(r.status, 0) << r.err;
    std::string expected;
    // Expected lines are joined in input order for the run with three threads too, so records must
    // leave the tool in the order of their names, whichever worker finishes first.
    for (auto const& n : names) expected += earlier::line(parser.parse(n), origins, analysis);
    EXPECT_EQ(r.out, expected);
  }
  // --pretty indents the same record as the tree writer did.
  ToolRun const pretty = runTool(args({"--legacy-keys", "--pretty", names[4]}));
  ASSERT_EQ(pretty.status, 0);
  // The replace handler matters for ill-formed bytes, on which dump would otherwise throw. Only
  // the info part is written, as this run asks for neither origins nor analysis.
  EXPECT_EQ(pretty.out, earlier::recordJson(parser.parse(names[4]).info)
                                .dump(2, ' ', false, ordered_json::error_handler_t::replace) +
                            "\n");
}

// Turns a snake_case key into its legacy spelling: content_confidence becomes contentConfidence.
// An underscore is dropped and raises the next character; a digit there stays as it is.
std::string camel(std::string const& snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
    } else {
      // toupper needs a value in unsigned char range and returns an int, hence a cast on each
      // side.
      out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    }
  }
  return out;
}

bool isDefault(std::string const& key, ordered_json const& v) {
  // A revision counts from 1, so 1 is its default and a 0 would have to be written.
  if (key == "revision") return v == 1;
  // The comparisons are not redundant: in nlohmann::json false does not equal 0, while 0.0 does,
  // so a zero confidence counts as a default.
  return v.is_null() || v == "" || v == false || v == 0 || (v.is_array() && v.empty());
}

TEST_F(Output, KeysAreSnakeCaseAndCompactLeavesOutExactlyTheDefaults) {
  auto const names = awkwardNames();
  std::string const input = inputFile(names);
  auto const keys = memberKeys();
  ASSERT_EQ(keys.size(), kMembers);
  // Three runs over the same names: the full record, the default one, which is compact, and the
  // full one with legacy keys. The first is the reference for the other two.
  ToolRun const all = runTool(args({"--all", "--origins", "--input", input}));
  ToolRun const compact = runTool(args({"--input", input}));
  ToolRun const legacyAll = runTool(args({"--all", "--legacy-keys", "--input", input}));
  ASSERT_EQ(all.status, 0);
  ASSERT_EQ(compact.status, 0);
  ASSERT_EQ(legacyAll.status, 0);
  auto const allLines = splitLines(all.out);
  auto const compactLines = splitLines(compact.out);
  auto const legacyLines = splitLines(legacyAll.out);
  ASSERT_EQ(allLines.size(), names.size());
  ASSERT_EQ(compactLines.size(), names.size());
  std::set<std::string> const memberSet(keys.begin(), keys.end());
  std::regex const snake("[a-z][a-z0-9_]*");
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto const full = ordered_json::parse(allLines[i]);
    auto const small = ordered_json::parse(compactLines[i]);
    auto const legacy = ordered_json::parse(legacyLines[i]);
    std::vector<std::string> fullKeys, legacyKeys;
    for (auto const& [k, v] : full.items()) {
      // Provenance was asked for in this run only and is no member, so it is left out before the
      // keys are compared with --list-fields, order included.
      if (k != "origins") fullKeys.push_back(k);
    }
    for (auto const& [k, v] : legacy.items()) legacyKeys.push_back(k);
    EXPECT_EQ(fullKeys, keys);
    // Must stop the test on a mismatch, because the loop below indexes both lists with the same k.
    ASSERT_EQ(legacyKeys.size(), keys.size());
    for (std::size_t k = 0; k < keys.size(); ++k) {
      EXPECT_TRUE(std::regex_match(keys[k], snake)) << keys[k];
      EXPECT_EQ(camel(keys[k]), legacyKeys[k]);
      if (full[keys[k]].is_number_float()) {
        // Confidences: the shortest float text against the earlier double
        // digits, the same 32-bit float.
        EXPECT_EQ(full[keys[k]].get<float>(), legacy[legacyKeys[k]].get<float>()) << keys[k];
      } else {
        EXPECT_EQ(full[keys[k]], legacy[legacyKeys[k]]) << keys[k];
      }
    }
    // The input is kept even when it is empty, as for the name "", so that a record can always be
    // matched to its line.
    EXPECT_TRUE(small.contains("input")) << compactLines[i];
    for (auto const& key : keys) {
      if (small.contains(key)) {
        EXPECT_EQ(small[key], full[key]) << key;
        // This branch and the next together make the rule exact: a key that is present holds
        // something other than its default, input aside, and a key that is absent had the default
        // in the full record.
        EXPECT_TRUE(key == "input" || !isDefault(key, full[key])) << key << " " << compactLines[i];
      } else {
        EXPECT_TRUE(isDefault(key, full[key])) << key << " " << allLines[i];
      }
    }
    // Provenance names the member a value went to.
    for (auto const& o : full["origins"]) {
      std::string const field = o["field"];
      // These three names are accepted even if the record has no member of that name; crc32 is one
      // of the members counted only when present.
      EXPECT_TRUE(memberSet.contains(field) || field == "site_banner" || field == "tracker_tag" ||
                  field == "crc32")
          << field;
    }
  }
}

// Splits a CSV text the way RFC 4180 reads it.
std::vector<std::vector<std::string>> readCsv(std::string const& text) {
  // Starts with one open row. A cell is stored at a comma or at CRLF, so the text has to end with
  // CRLF for its last cell to count.
  std::vector<std::vector<std::string>> rows(1);
  std::string cell;
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char const c = text[i];
    if (quoted) {
      // Inside quotes a doubled quote stands for one, and the second is skipped. The cell "A,
      // ""quoted"" name.2019" reads as A, "quoted" name.2019, its comma kept as text.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        cell += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        cell += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      rows.back().push_back(cell);
      cell.clear();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only CRLF ends a row. A lone line feed falls through to the cell, so output with bare line
      // feeds would fail the row count.
      rows.back().push_back(cell);
      cell.clear();
      rows.emplace_back();
      ++i;
    } else {
      cell += c;
    }
  }
  // The final CRLF opens a row that gets no cells; it is dropped here, and an empty text gives no
  // rows.
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

TEST_F(Output, EveryFormatAndOptionWritesWhatItPromises) {
  // Each name troubles a format: comma and quotes for CSV, the tab for TSV, the wide characters
  // for the table's columns.
  std::vector<std::string> const names = {"A, \"quoted\" name.2019", "tab\there 東京",
                                          "Show.S01E02.720p"};
  std::string const input = inputFile(names);
  struct Case {
    std::vector<std::string> args;
    std::string stdinText;
    // The checks return void because the ASSERT macros need it. A failed ASSERT leaves that check
    // alone, and the loop goes on with the next case.
    std::function<void(ToolRun const&)> check;
  };
  Case const cases[] = {
      {{"--fields", "title,input,year", "--all", "--input", input},
       "",
       [&](ToolRun const& r) {
         auto const out = splitLines(r.out);
         ASSERT_EQ(out.size(), names.size());
         for (std::size_t i = 0; i < out.size(); ++i) {
           auto const j = ordered_json::parse(out[i]);
           std::vector<std::string> keys;
           for (auto const& [k, v] : j.items()) keys.push_back(k);
           // input comes first whatever the order asked for.
           EXPECT_EQ(keys, (std::vector<std::string>{"input", "title", "year"}));
           EXPECT_EQ(j["input"], names[i]);
         }
       }},
      {{"--compact", "--legacy-keys", "--input", input},
       "",
       [&](ToolRun const& r) {
         // camelCase keys, defaults left out: no false flag, no zero count.
         for (auto const& line : splitLines(r.out)) {
           auto const j = ordered_json::parse(line);
           EXPECT_TRUE(j.contains("contentConfidence")) << line;
           EXPECT_FALSE(j.contains("content_confidence")) << line;
           EXPECT_FALSE(j.contains("realCount")) << line;
           for (auto const& [k, v] : j.items()) EXPECT_NE(v, false) << k;
         }
       }},
      {{"--format", "json", "--input", input},
       "",
       [&](ToolRun const& r) {
         auto const j = nlohmann::json::parse(r.out);
         ASSERT_TRUE(j.is_array());
         ASSERT_EQ(j.size(), names.size());
         EXPECT_EQ(j[1]["input"], names[1]);
       }},
      {{"--format", "json"}, "", [](ToolRun const& r) { EXPECT_EQ(r.out, "[]\n"); }},
      {{"--format", "tsv", "--fields", "input,year,languages", "--input", "-"},
       names[0] + "\n" + names[1] + "\n",
       [&](ToolRun const& r) {
         auto const out = splitLines(r.out);
         ASSERT_EQ(out.size(), 3u);
         EXPECT_EQ(out[0], "input\tyear\tlanguages");
         // The tab inside the name is written as a backslash and a t, so the first real tab ends
         // the cell.
         EXPECT_EQ(out[2].substr(0, out[2].find('\t')), "tab\\there 東京");
         // Three columns mean two tabs on each line, the header included; a raw tab from a name
         // would make three.
         for (auto const& line : out) EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 2);
       }},
      {{"--format", "csv", "--input", input},
       "",
       [&](ToolRun const& r) {
         auto const rows = readCsv(r.out);
         ASSERT_EQ(rows.size(), names.size() + 1);
         EXPECT_EQ(rows[0].size(), kMembers);
         EXPECT_EQ(rows[0][0], "input");
         for (std::size_t i = 1; i < rows.size(); ++i) {
           ASSERT_EQ(rows[i].size(), rows[0].size());
           EXPECT_EQ(rows[i][0], names[i - 1]);
         }
       }},
      {{"--format", "table", "--fields", "input,year", "--input", input},
       "",
       [&](ToolRun const& r) {
         auto const out = splitLines(r.out);
         ASSERT_EQ(out.size(), names.size() + 2);
         EXPECT_EQ(out[0].substr(0, 5), "input");
         EXPECT_EQ(out[1].find_first_not_of("- "), std::string::npos);
         // The second column starts at the same terminal column on every row,
         // wide characters counting twice.
         std::size_t const column = out[1].find(' ') + 2;
         for (std::size_t i = 2; i < out.size(); ++i) {
           std::string const row = out[i];
           std::size_t width = 0, byte = 0;
           while (width < column && byte < row.size()) {
             auto const b = static_cast<unsigned char>(row[byte]);
             // The lead byte gives the length of the UTF-8 sequence. Three-byte characters count
             // as two columns, which suits the CJK in these names: 東京 is six bytes and four
             // columns.
             std::size_t const len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
             width += len == 3 ? 2 : 1;
             byte += len;
           }
           if (byte >= row.size() && width < column) continue;  // empty cells to the right
           // A wide character across the column's edge would overshoot and make width larger than
           // column.
           EXPECT_EQ(width, column) << row;
           EXPECT_EQ(row[byte - 1], ' ') << row;
           if (byte < row.size()) {
             EXPECT_NE(row[byte], ' ') << row;  // the year begins here
           }
         }
       }},
      {{"--pretty", "--input", "-"},
       "One.Name.2019\n",
       [](ToolRun const& r) {
         EXPECT_GT(splitLines(r.out).size(), 3u);
         EXPECT_EQ(nlohmann::json::parse(r.out)["input"], "One.Name.2019");
       }},
      {{"--threads", "0", "--input", input},
       "",
       [&](ToolRun const& r) { EXPECT_EQ(splitLines(r.out).size(), names.size()); }},
      {{"--threads", std::string(300, '9'), "--input", input},
       "",
       [&](ToolRun const& r) { EXPECT_EQ(splitLines(r.out).size(), names.size()); }},
      {{"--list-fields"},
       "",
       [](ToolRun const& r) {
         auto const out = splitLines(r.out);
         ASSERT_EQ(out.size(), kMembers);
         bool resolutionLabels = false;
         for (auto const& line : out) {
           // The space in the prefix keeps out longer keys that merely begin with the same word.
           if (line.rfind("resolution ", 0) == 0) {
             resolutionLabels = line.find("1080p") != std::string::npos;
           }
         }
         EXPECT_TRUE(resolutionLabels);
       }},
      {{"--version"},
       "",
       [](ToolRun const& r) {
         EXPECT_NE(r.out.find("C ABI 4"), std::string::npos) << r.out;
         EXPECT_NE(r.out.find("library "), std::string::npos) << r.out;
         EXPECT_NE(r.out.find("segmenter.bin: RPSEG2 version 3"), std::string::npos) << r.out;
       }},
      {{"--help"},
       "",
       [](ToolRun const& r) { EXPECT_NE(r.out.find("--format"), std::string::npos); }},
  };
  for (auto const& c : cases) {
    std::string shown;
    // Cuts each argument to 20 characters, so the 300 nines do not flood the trace.
    for (auto const& a : c.args) shown += a.substr(0, 20) + " ";
    SCOPED_TRACE(shown);
    ToolRun const r = runTool(args(c.args), c.stdinText);
    ASSERT_EQ(r.status, 0) << r.err;
    c.check(r);
  }
}

}  // namespace
}  // namespace velnor::testing
