// Turning parse results into output text: JSON lines, a JSON array, YAML,
// TSV, CSV, an aligned table or the explained view. Workers format their own records into their own
// buffers; only the header, the footer and the table's layout are written by
// the thread that writes the output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fields.hpp"
#include "json_text.hpp"
#include "velnor/release.hpp"

namespace velnor::tool {

enum class Format { JsonLines, JsonArray, Yaml, Tsv, Csv, Table, Explain };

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
  bool pretty = false;                // JSON only: each record indented
  bool color = false;                 // explained view: ANSI colours and underlines
  std::vector<Member const*> fields;  // in output order
  bool fieldsGiven = false;           // --fields chose them
  // The widest a table or explained line may be, in terminal columns; 0 for
  // no limit.
  std::size_t width = 0;
};

// The members a format shows when --fields is not given.
std::vector<Member const*> defaultFields(Format format);

class Formatter {
 public:
  explicit Formatter(OutputOptions options);

  OutputOptions const& options() const { return options_; }

  // What comes before the first record (the array's bracket, the header row).
  std::string header() const;
  // Appends the record of the name at position `index` of the input.
  void appendRecord(std::string& out, ParseResult const& result, std::uint64_t index) const;
  // Appends the record of a line that was not parsed because it is
  // `lineBytes` long, more than `limit`: `shown` is its beginning. JSON and
  // YAML records hold `input` (the beginning) and `error`; rows hold the
  // beginning in the input column and empty cells.
  void appendOverLong(std::string& out, std::string_view shown, std::uint64_t lineBytes,
                      std::size_t limit, std::uint64_t index) const;
  // What comes after the last of `count` records.
  std::string footer(std::uint64_t count) const;

  // The aligned table of the rows appendRecord wrote in Table format.
  std::string table(std::string_view rows) const;

 private:
  void appendJson(std::string& out, ParseResult const& result) const;
  void appendJsonText(std::string& out, std::string const& line, std::uint64_t index) const;
  void appendRow(std::string& out, ReleaseInfo const& info, char separator,
                 void (*appendCell)(std::string&, std::string_view),
                 std::string_view lineEnd) const;
  OutputOptions options_;
  // The JSON members in output order, each with its key already written
  // out (`,"key":`, in jsonText_), so that a record is a run of copies over
  // small entries side by side. A label member's values are written out
  // too: the JSON text of each of its enumeration's numbers (null for none)
  // is entry labelsAt + number of labelTexts_.
  struct JsonMember {
    ValueReader value;
    std::uint8_t (*labelCode)(ReleaseInfo const&);
    std::uint32_t keyAt;
    std::uint16_t labelsAt;
    std::uint8_t keySize;
    std::uint8_t labelCount;  // numbers from labelCount on have no label
    bool omitAtDefault;
  };
  struct LabelText {
    std::uint32_t at;  // in jsonText_
    std::uint8_t size;
    bool none;  // the number has no label: the member is at its default
  };
  std::vector<JsonMember> jsonMembers_;
  std::vector<LabelText> labelTexts_;
  void putMember(JsonBuffer& b, JsonMember const& j, ReleaseInfo const& r, bool omit,
                 bool& first) const;
  std::string jsonText_;
};

// Number of terminal columns `s` takes: East Asian wide characters take two,
// combining marks none.
std::size_t displayWidth(std::string_view s);

// `text` cut to at most `width` terminal columns, an ellipsis (U+2026)
// marking the cut; as it is when it fits. `text` must be well-formed UTF-8.
std::string fitToWidth(std::string_view text, std::size_t width);

}  // namespace velnor::tool
