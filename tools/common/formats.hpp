// Turning parse results into output text: JSON lines, a JSON array, TSV, CSV
// or an aligned table. Workers format their own records into their own
// buffers; only the header, the footer and the table's layout are written by
// the thread that writes the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fields.hpp"
#include "velnor/release.hpp"

namespace velnor::tool {

enum class Format { JsonLines, JsonArray, Tsv, Csv, Table };

// Which members a JSON record carries.
enum class Selection {
  Compact,  // members at their default values are left out (input is always kept)
  All,      // every member; absent values are null, empty lists []
  Legacy,   // as earlier releases: texts, numbers, lists and labels only when set
};

struct OutputOptions {
  Format format = Format::JsonLines;
  Selection selection = Selection::Compact;
  bool legacyKeys = false;            // camelCase keys and provenance field names
  bool origins = false;               // JSON only: the provenance of every value
  bool analysis = false;              // JSON only: the segmenter's spans and verdicts
  bool pretty = false;                // JSON only: indented, for one name
  std::vector<Member const*> fields;  // in output order
};

// The members a format shows when --fields is not given.
std::vector<Member const*> defaultFields(Format format);

class Formatter {
 public:
  explicit Formatter(OutputOptions options) : options_(std::move(options)) {}

  OutputOptions const& options() const { return options_; }

  // What comes before the first record (the array's bracket, the header row).
  std::string header() const;
  // Appends the record of the name at position `index` of the input.
  void appendRecord(std::string& out, ParseResult const& result, std::uint64_t index) const;
  // What comes after the last of `count` records.
  std::string footer(std::uint64_t count) const;

  // The aligned table of the rows appendRecord wrote in Table format.
  std::string table(std::string_view rows) const;

 private:
  void appendJson(std::string& out, ParseResult const& result) const;
  void appendRow(std::string& out, ReleaseInfo const& info, char separator,
                 void (*appendCell)(std::string&, std::string_view),
                 std::string_view lineEnd) const;
  OutputOptions options_;
};

// Number of terminal columns `s` takes: East Asian wide characters take two,
// combining marks none.
std::size_t displayWidth(std::string_view s);

}  // namespace velnor::tool
