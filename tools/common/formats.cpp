/*
 * Writes parse results as text in the format the options choose. The constructor does the work
 * that is the same for each record: it writes the JSON keys and label values into jsonText_ once,
 * and putMember later copies slices of it. appendRecord sends a record to one of three paths:
 * appendJson, appendRow or the explained view. YAML and indented JSON first get the compact line
 * from appendJson and parse it again in appendJsonText. A table takes two passes, since
 * appendRecord writes escaped tab-separated rows and table() measures and aligns them once all are
 * there. A JSON array is valid only if the record with index 0 is written first and footer() gets
 * the number of records written.
 */
#include "formats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <cstring>
#include <cstdio>

#include "explain.hpp"
#include "json_text.hpp"
#include "yaml_text.hpp"

namespace velnor::tool {

namespace {

// The key is copied without escaping, so it must hold no quote, backslash or control character.
void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;  // keys are plain ASCII
  out += "\":";
}

// Room is asked for with need() before each put(); the local put does both for a piece of fixed
// text. An empty list still gives a complete [].
void putOrigins(JsonBuffer& b, ParseResult const& result, bool legacy) {
  // Earlier releases wrote confidences as the doubles they widen to.
  bool const doubleDigits = legacy;
  b.need(1);
  b.put('[');
  bool first = true;
  auto put = [&](std::string_view text) {
    b.need(text.size());
    b.put(text);
  };
  for (auto const& o : result.info.origins) {
    // The comma belongs to the opening of each later entry, so nothing has to be taken back after
    // the last one.
    put(first ? "{\"field\":" : ",{\"field\":");
    first = false;
    b.string(originKey(o, result, legacy));
    put(",\"value\":");
    b.string(o.value);
    put(",\"text\":");
    b.string(o.text);
    put(",\"start\":");
    b.integer(o.start);
    put(",\"end\":");
    b.integer(o.end);
    put(",\"confidence\":");
    b.confidence(o.confidence, doubleDigits);
    put("}");
  }
  put("]");
}

// Starts with a comma, so it can only follow another member of the same object; in appendAnalysis
// that is the spans array.
void appendSegmentedField(std::string& out, std::string_view key, SegmentedField const& f,
                          bool doubleDigits) {
  out += ',';
  appendKey(out, key);
  out += "{\"label\":";
  appendJsonString(out, f.label);
  out += ",\"confidence\":";
  appendConfidence(out, f.confidence, doubleDigits);
  out += '}';
}

// Span offsets count bytes of the input name, which is why the text of a span is cut from
// info.input.
void appendAnalysis(std::string& out, ParseResult const& result, bool doubleDigits) {
  auto const& a = result.analysis;
  std::string_view const name = result.info.input;
  out += "{\"valid\":";
  appendJsonBool(out, a.valid);
  out += ",\"spans\":[";
  bool first = true;
  for (auto const& s : a.spans) {
    if (!first) out += ',';
    first = false;
    out += "{\"type\":";
    appendJsonString(out, spanTypeName(s.type));
    out += ",\"label\":";
    appendJsonString(out, s.label);
    out += ",\"start\":";
    appendJsonInteger(out, s.start);
    out += ",\"end\":";
    appendJsonInteger(out, s.end);
    out += ",\"confidence\":";
    appendConfidence(out, s.confidence, doubleDigits);
    // A span gets its text only when its range is non-empty and lies within the name. The sign is
    // tested before the casts, as a negative offset would turn into a huge size and make substr
    // throw. With a name of 10 bytes, 4 to 10 gives 6 bytes of text, while 4 to 11 leaves the text
    // key out.
    if (s.start >= 0 && s.end > s.start && static_cast<std::size_t>(s.end) <= name.size()) {
      out += ",\"text\":";
      appendJsonString(out, name.substr(static_cast<std::size_t>(s.start),
                                        static_cast<std::size_t>(s.end - s.start)));
    }
    out += '}';
  }
  out += ']';
  appendSegmentedField(out, "content_kind", a.contentField, doubleDigits);
  appendSegmentedField(out, "adult", a.adultField, doubleDigits);
  appendSegmentedField(out, "numbering_kind", a.numberingField, doubleDigits);
  appendSegmentedField(out, "pack_scope", a.packField, doubleDigits);
  appendSegmentedField(out, "special_kind", a.specialField, doubleDigits);
  appendSegmentedField(out, "anime", a.animeField, doubleDigits);
  out += '}';
}

// A TSV or table cell: backslash, tab, newline and carriage return escaped
// so that a cell never breaks a row; ill-formed UTF-8 replaced.
void appendEscapedCell(std::string& out, std::string_view cell) {
  // Declared outside the if because cell becomes a view of it and is read until the end of the
  // function.
  std::string replaced;
  if (!wellFormedUtf8(cell)) {
    replaced = replacedUtf8(cell);
    cell = replaced;
  }
  for (char c : cell) {
    switch (c) {
      case '\\':
        // The escape character is doubled as well, so that a backslash followed by t in the value
        // stays distinct from an escaped tab.
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
}

// A CSV cell as RFC 4180 writes it: quoted when it holds a comma, a quote or
// a line break, quotes doubled; ill-formed UTF-8 replaced.
void appendCsvCell(std::string& out, std::string_view cell) {
  // Must outlive the if below, since cell may point into it.
  std::string replaced;
  if (!wellFormedUtf8(cell)) {
    replaced = replacedUtf8(cell);
    cell = replaced;
  }
  // A cell without any of these four characters is copied bare. Otherwise a"b comes out as "a""b",
  // with line breaks kept as they are inside the quotes.
  if (cell.find_first_of(",\"\r\n") == std::string_view::npos) {
    out += cell;
    return;
  }
  out += '"';
  for (char c : cell) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// Decodes one well-formed UTF-8 character at `i` (the text was replaced
// before), advancing `i`.
char32_t nextCodePoint(std::string_view s, std::size_t& i) {
  // The lead byte gives the length and its own low bits, and each following byte adds six more.
  // For E2 80 A6 the length is 3 and the value goes from 2 to 0x80 to 0x2026. Needs i < s.size().
  auto const b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // Keeps the loop from reading past the end of the view. The length stays at least 1, so callers
  // that loop on i move forward.
  if (i + len > s.size()) len = s.size() - i;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

// Both ends of each range are included. The ranges do not overlap those of zeroWidth, so the order
// in which callers test the two does not matter.
bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// Besides combining marks this covers the zero width space, joiners and direction marks (200B to
// 200F) and the variation selectors (FE00 to FE0F).
bool zeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF);
}

}  // namespace

std::size_t displayWidth(std::string_view s) {
  std::size_t width = 0;
  // There is no increment here because nextCodePoint moves i past the character it reads.
  for (std::size_t i = 0; i < s.size();) {
    char32_t const c = nextCodePoint(s, i);
    width += zeroWidth(c) ? 0 : wide(c) ? 2 : 1;
  }
  return width;
}

std::vector<Member const*> defaultFields(Format format) {
  std::vector<Member const*> out;
  if (format == Format::Table) {
    // absolute_episode is shown only when a row has one (Formatter::table).
    for (std::string_view key :
         {"title", "year", "season", "episode", "absolute_episode", "resolution", "source",
          "video_codec", "audio_codec", "audio_channels", "release_group"}) {
      // findMember gives null for an unknown key and the formatter uses these pointers unchecked,
      // so each name in the list must be a key of the member table.
      out.push_back(findMember(key, false));
    }
    return out;
  }
  // These are pointers into the member table, not copies, so the table must outlive the formatter.
  for (auto const& m : members()) out.push_back(&m);
  return out;
}

std::string Formatter::header() const {
  std::string out;
  switch (options_.format) {
    case Format::JsonLines:
      break;
    case Format::JsonArray:
      break;  // the bracket goes with the first record
    case Format::Yaml:
    case Format::Explain:
      break;
    case Format::Tsv:
    case Format::Csv: {
      char const separator = options_.format == Format::Tsv ? '\t' : ',';
      bool first = true;
      for (auto const* m : options_.fields) {
        if (!first) out += separator;
        first = false;
        out += options_.legacyKeys ? m->legacyKey : m->key;
      }
      // The header ends its line as the rows of the same format do in appendRecord; the two must
      // change together.
      out += options_.format == Format::Csv ? "\r\n" : "\n";
      break;
    }
    case Format::Table:
      break;  // laid out with the rows
  }
  return out;
}

std::string Formatter::footer(std::uint64_t count) const {
  if (options_.format != Format::JsonArray) return {};
  // The opening bracket comes with record 0, so with no records both brackets are written here.
  // Two records A and B give "[\n", A, ",\n", B and then "\n]\n".
  return count == 0 ? "[]\n" : "\n]\n";
}

Formatter::Formatter(OutputOptions options) : options_(std::move(options)) {
  // One JsonMember is built for each field that can appear in a JSON record. The row formats, the
  // table and the header read options_.fields directly and so are not affected by what is skipped
  // here.
  for (auto const* m : options_.fields) {
    // input is written first, whatever --fields says.
    if (m->kind == Kind::Text && m->text == &ReleaseInfo::input) continue;
    bool omitAtDefault = false;
    switch (options_.selection) {
      case Selection::Compact:
        omitAtDefault = true;
        break;
      case Selection::Legacy:
        // The continue leaves the for loop's turn, not just the switch, so no entry is made for
        // the member at all.
        if (m->newer) continue;
        omitAtDefault = !m->legacyAlways;
        break;
      case Selection::All:
        break;
    }
    // Everything is recorded as an offset into jsonText_, never as a pointer, because the string
    // may move its storage while it grows.
    std::size_t const at = jsonText_.size();
    jsonText_ += ",\"";
    jsonText_ += options_.legacyKeys ? m->legacyKey : m->key;  // keys are plain ASCII
    jsonText_ += "\":";
    JsonMember j{};
    j.value = valueReader(*m);
    j.keyAt = static_cast<std::uint32_t>(at);
    // The size includes the comma, both quotes and the colon, so year takes 8 bytes. It has to fit
    // in 8 bits, which limits a key to 251 characters.
    j.keySize = static_cast<std::uint8_t>(jsonText_.size() - at);
    j.omitAtDefault = omitAtDefault;
    if (m->kind == Kind::Label) {  // every label member has labelCode and labelOfCode
      // Numbers past the last one with a label have none either.
      int count = 0;
      // Finds one past the highest number that has a label. If 0 has none and 1 to 3 have one,
      // count is 4. Numbers without a label below that keep an entry, so that a code can be used
      // directly as an index. The count must fit in the 8 bits of labelCount.
      for (int code = 0; code < 256; ++code) {
        if (!m->labelOfCode(static_cast<std::uint8_t>(code)).empty()) count = code + 1;
      }
      j.labelCode = m->labelCode;
      // Index of this member's first entry in labelTexts_; its entries lie together, in the order
      // of their numbers.
      j.labelsAt = static_cast<std::uint16_t>(labelTexts_.size());
      j.labelCount = static_cast<std::uint8_t>(count);
      for (int code = 0; code < count; ++code) {
        std::string_view const l = m->labelOfCode(static_cast<std::uint8_t>(code));
        // Label texts go into the same string as the keys, already quoted and escaped, so writing
        // a label is a plain copy.
        std::size_t const textAt = jsonText_.size();
        if (l.empty()) {
          jsonText_ += "null";
        } else {
          appendJsonString(jsonText_, l);
        }
        labelTexts_.push_back({static_cast<std::uint32_t>(textAt),
                               static_cast<std::uint8_t>(jsonText_.size() - textAt), l.empty()});
      }
    }
    jsonMembers_.push_back(j);
  }
}

namespace {

// "YYYY-MM-DD" in quotes, as appendDate writes it between quotes.
void putDate(JsonBuffer& b, Date const& d) {
  // The fixed layout below holds four digits of year and two each of month and day. Values outside
  // that take this slower way, where the printf widths are only minimums and the text may grow.
  if (d.year < 0 || d.year > 9999 || d.month > 99 || d.day > 99) {
    char text[32];
    int const n = std::snprintf(text, sizeof text, "\"%04d-%02u-%02u\"", int{d.year},
                                unsigned{d.month}, unsigned{d.day});
    b.need(sizeof text);
    // snprintf returns a negative number on failure; max turns that into 0 before the cast could
    // make it a huge size.
    b.put(text, static_cast<std::size_t>(std::max(n, 0)));
    return;
  }
  auto digits = [](char* to, unsigned value, int n) {
    // Fills from the right and pads with zeros: 7 in two places gives 07.
    for (int k = n - 1; k >= 0; --k) {
      to[k] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
  };
  // Exactly 12 bytes, two quotes and ten characters, with no terminator, which is why the size is
  // passed to put.
  char text[12];
  text[0] = '"';
  digits(text + 1, static_cast<unsigned>(d.year), 4);
  text[5] = '-';
  digits(text + 6, d.month, 2);
  text[8] = '-';
  digits(text + 9, d.day, 2);
  text[11] = '"';
  b.need(sizeof text);
  b.put(text, sizeof text);
}

}  // namespace

// Writes one member: its key, with a comma unless it is the record's first,
// and its value; with `omit`, nothing when the member holds its default
// value. Each kind tests its default and writes its value in one place, so
// that a record's seventy members cost one dispatch each.
[[gnu::always_inline]] inline void Formatter::putMember(JsonBuffer& b, JsonMember const& j, ReleaseInfo const& r,
                          bool omit, bool& first) const {
  char const* const text = jsonText_.data();
  // Callers make room for the key and what follows it.
  auto putKey = [&] {
    // first counts as 1 or 0 here and skips the leading comma. For the 8 bytes of ,"year": the
    // record's first member copies 7, starting one further on. The flag is cleared only when a key
    // is written, so omitted members leave it as it was.
    b.put(text + j.keyAt + first, j.keySize - std::size_t{first});
    first = false;
  };
  switch (j.value.kind) {
    case Kind::Text:
      if (omit && (r.*j.value.get.text).empty()) return;
      b.need(j.keySize);
      putKey();
      b.string(r.*j.value.get.text);
      return;
    case Kind::TextList: {
      if (omit && (r.*j.value.get.list).empty()) return;
      b.need(j.keySize + 2u);
      putKey();
      b.put('[');
      bool firstItem = true;
      for (auto const& s : r.*j.value.get.list) {
        if (!firstItem) {
          b.need(1);
          b.put(',');
        }
        firstItem = false;
        b.string(s);
      }
      b.need(1);
      b.put(']');
      return;
    }
    case Kind::Number: {
      auto const& n = r.*j.value.get.number;
      if (omit && !n) return;
      // The 4 extra bytes are for null; the integer branch asks for nothing itself.
      b.need(j.keySize + 4u);
      putKey();
      if (n) {
        b.integer(*n);
      } else {
        b.put("null", 4);
      }
      return;
    }
    case Kind::Integer: {
      std::int32_t const n = r.*j.value.get.integer;
      // Compared with the member's own default, which need not be 0.
      if (omit && n == j.value.integerDefault) return;
      b.need(j.keySize);
      putKey();
      b.integer(n);
      return;
    }
    case Kind::Date:
      // Reads airDate by name, as valueReader has no pointer to give for this kind.
      if (omit && r.airDate.empty()) return;
      b.need(j.keySize + 4u);
      putKey();
      if (r.airDate.empty()) {
        b.put("null", 4);
      } else {
        putDate(b, r.airDate);
      }
      return;
    case Kind::Flag: {
      bool const set = r.*j.value.get.flag;
      if (omit && !set) return;
      // Room for the longer of the two words, false.
      b.need(j.keySize + 5u);
      putKey();
      if (set) {
        b.put("true", 4);
      } else {
        b.put("false", 5);
      }
      return;
    }
    case Kind::Label: {
      std::uint8_t const code = j.labelCode(r);
      // The range test has to come first: a code at or above labelCount would index another
      // member's entries or run past the end of labelTexts_.
      if (code >= j.labelCount || labelTexts_[j.labelsAt + code].none) {
        if (omit) return;
        b.need(j.keySize + 4u);
        putKey();
        b.put("null", 4);
        return;
      }
      LabelText const& l = labelTexts_[j.labelsAt + code];
      b.need(j.keySize + std::size_t{l.size});
      putKey();
      b.put(text + l.at, l.size);
      return;
    }
    case Kind::LabelList: {
      if (omit && r.editions.empty()) return;
      b.need(j.keySize + 2u);
      putKey();
      b.put('[');
      bool firstItem = true;
      // Editions are looked up and escaped for each record, as labelTexts_ holds entries for Label
      // members only.
      for (auto e : r.editions) {
        if (!firstItem) {
          b.need(1);
          b.put(',');
        }
        firstItem = false;
        b.string(velnor::label(e));
      }
      b.need(1);
      b.put(']');
      return;
    }
    case Kind::Confidence: {
      float const p = r.*j.value.get.confidence;
      if (omit && p == 0.0f) return;
      b.need(j.keySize);
      putKey();
      b.confidence(p, options_.legacyKeys);
      return;
    }
  }
}

void Formatter::appendJson(std::string& out, ParseResult const& result) const {
  ReleaseInfo const& r = result.info;
  bool const doubleDigits = options_.legacyKeys;
  // input comes first in every record, whatever --fields says, so that each
  // record says which name it is (the earlier member choice left an empty
  // one out, and still does). Each later key carries its comma, which the
  // record's first member leaves off.
  bool first = true;
  {
    // b works on out, so this block ends its lifetime before the code below appends to out
    // directly.
    JsonBuffer b(out);
    // Covers the brace and the 8 bytes of the input key.
    b.need(16);
    b.put('{');
    if (options_.selection != Selection::Legacy || !r.input.empty()) {
      b.put("\"input\":", 8);
      b.string(r.input);
      first = false;
    }
    for (auto const& j : jsonMembers_) {
      putMember(b, j, r, j.omitAtDefault, first);
    }
    if (options_.origins) {
      // Nothing may have been written yet, for example with an empty input in the Legacy
      // selection, so the comma depends on first here and for analysis too.
      std::string_view const key = first ? "\"origins\":" : ",\"origins\":";
      b.need(key.size());
      b.put(key);
      first = false;
      putOrigins(b, result, options_.legacyKeys);
    }
  }
  if (options_.analysis) {
    out += first ? "\"analysis\":" : ",\"analysis\":";
    appendAnalysis(out, result, doubleDigits);
  }
  out += '}';
}

// One row of the chosen members, each cell written by `appendCell`.
void Formatter::appendRow(std::string& out, ReleaseInfo const& info, char separator,
                          void (*appendCell)(std::string&, std::string_view),
                          std::string_view lineEnd) const {
  // One buffer serves all the cells of the row. The plain value is collected here first because
  // appendTextValue does not escape, and appendCell needs the whole cell to decide on quoting or
  // replacement.
  std::string cell;
  bool first = true;
  for (auto const* m : options_.fields) {
    if (!first) out += separator;
    first = false;
    cell.clear();
    appendTextValue(cell, *m, info);
    appendCell(out, cell);
  }
  out += lineEnd;
}

// Writes one JSON record as the format wants it: as it is, indented, or as
// a YAML document.
void Formatter::appendJsonText(std::string& out, std::string const& line,
                               std::uint64_t index) const {
  if (options_.format == Format::Yaml) {
    // The line must be valid JSON, since parse throws otherwise. ordered_json keeps the members in
    // the order they were written; the plain json type would sort them by key.
    appendYamlDocument(out, nlohmann::ordered_json::parse(line));
    return;
  }
  // The separator goes before a record, never after it, so no record needs to know whether it is
  // the last.
  if (options_.format == Format::JsonArray) out += index == 0 ? "[\n" : ",\n";
  if (options_.pretty) {
    // Indented through the JSON library, which writes the same values with
    // the layout earlier releases had.
    out += nlohmann::ordered_json::parse(line).dump(2, ' ', false,
                                                    nlohmann::json::error_handler_t::replace);
  } else {
    out += line;
  }
  if (options_.format == Format::JsonLines) out += '\n';
}

void Formatter::appendRecord(std::string& out, ParseResult const& result,
                             std::uint64_t index) const {
  switch (options_.format) {
    case Format::JsonLines:
    case Format::JsonArray:
      // Unindented JSON is appended straight to out. This repeats the framing of appendJsonText to
      // save the temporary line, so a change to brackets or line ends belongs in both.
      if (!options_.pretty) {
        if (options_.format == Format::JsonArray) out += index == 0 ? "[\n" : ",\n";
        appendJson(out, result);
        if (options_.format == Format::JsonLines) out += '\n';
        return;
      }
      // Indented JSON shares the path below; appendJsonText looks at the format again and tells it
      // from YAML.
      [[fallthrough]];
    case Format::Yaml: {
      std::string line;
      appendJson(line, result);
      appendJsonText(out, line, index);
      return;
    }
    // Table rows are the same as TSV rows. Their escaping is what lets table() split at raw tabs
    // and newlines.
    case Format::Tsv:
    case Format::Table:
      appendRow(out, result.info, '\t', appendEscapedCell, "\n");
      return;
    case Format::Csv:
      appendRow(out, result.info, ',', appendCsvCell, "\r\n");
      return;
    case Format::Explain:
      appendExplained(out, result, options_.color, options_.width, index == 0);
      return;
  }
}

void Formatter::appendOverLong(std::string& out, std::string_view shown, std::uint64_t lineBytes,
                               std::size_t limit, std::uint64_t index) const {
  std::string const error = "line of " + std::to_string(lineBytes) +
                            " bytes, longer than the limit of " + std::to_string(limit) +
                            " (--max-line-bytes); not parsed";
  switch (options_.format) {
    case Format::JsonLines:
    case Format::JsonArray:
    case Format::Yaml: {
      // Goes through appendJsonText like a parsed record, so an over-long line at index 0 still
      // opens the array.
      std::string line = "{\"input\":";
      appendJsonString(line, shown);
      line += ",\"error\":";
      appendJsonString(line, error);
      line += '}';
      appendJsonText(out, line, index);
      return;
    }
    case Format::Tsv:
    case Format::Table:
    case Format::Csv: {
      bool const csv = options_.format == Format::Csv;
      bool first = true;
      // A separator is written for every field even when the cell stays empty, so the row keeps
      // its columns. When input is not among the fields the whole row is empty cells; the error
      // text appears in JSON, YAML and the explained view only.
      for (auto const* m : options_.fields) {
        if (!first) out += csv ? ',' : '\t';
        first = false;
        if (m->kind == Kind::Text && m->text == &ReleaseInfo::input) {
          (csv ? appendCsvCell : appendEscapedCell)(out, shown);
        }
      }
      out += csv ? "\r\n" : "\n";
      return;
    }
    case Format::Explain:
      appendExplainedError(out, shown, error, options_.color, index == 0);
      return;
  }
}

namespace {

// `cell` cut to at most `width` terminal columns, an ellipsis marking the cut.
std::string fitted(std::string_view cell, std::size_t width) {
  if (displayWidth(cell) <= width) return std::string(cell);
  std::string out;
  std::size_t used = 0;
  for (std::size_t i = 0; i < cell.size();) {
    std::size_t const at = i;
    char32_t const c = nextCodePoint(cell, i);
    std::size_t const w = zeroWidth(c) ? 0 : wide(c) ? 2 : 1;
    // With width 5, abcdefg keeps four letters and becomes abcd plus the ellipsis. A wide
    // character may not fit the last columns: two of them at width 4 keep one, and the result is 3
    // columns. A combining mark adds 0, so it stays with the last character kept.
    if (used + w + 1 > width) break;  // one column stays for the ellipsis
    out.append(cell.substr(at, i - at));
    used += w;
  }
  // With width 0 the result is empty, as even the ellipsis would be too wide.
  if (width > 0) out += "\u2026";
  return out;
}

}  // namespace

std::string fitToWidth(std::string_view text, std::size_t width) {
  return fitted(text, width);
}

std::string Formatter::table(std::string_view rows) const {
  // Cells are split at tabs: escaped cells hold none.
  std::vector<std::vector<std::string_view>> cells;
  // The cells are views into rows and into the members' keys, so rows must stay unchanged until
  // the table is built.
  std::vector<std::string_view> headerRow;
  for (auto const* m : options_.fields)
    headerRow.push_back(options_.legacyKeys ? m->legacyKey : m->key);
  cells.push_back(headerRow);
  while (!rows.empty()) {
    // A last line without a newline is taken too: substr with npos runs to the end.
    std::size_t const end = rows.find('\n');
    std::string_view line = rows.substr(0, end);
    rows = end == std::string_view::npos ? std::string_view() : rows.substr(end + 1);
    std::vector<std::string_view> row;
    // Empty cells are kept: a, two tabs and b give three cells, the middle one empty.
    for (;;) {
      std::size_t const tab = line.find('\t');
      row.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line = line.substr(tab + 1);
    }
    // Gives each row as many cells as the header, so that row[c] below is always in range.
    row.resize(headerRow.size());
    cells.push_back(std::move(row));
  }
  // Columns shown: all, but absolute_episode in the default columns only
  // when a row has one.
  std::vector<std::size_t> shown;
  for (std::size_t c = 0; c < headerRow.size(); ++c) {
    bool keep = true;
    if (!options_.fieldsGiven && options_.fields[c]->key == "absolute_episode") {
      // Starts after the header row, whose cell is never the reason to show the column. With no
      // rows the column is hidden.
      keep = std::any_of(cells.begin() + 1, cells.end(),
                         [&](auto const& row) { return !row[c].empty(); });
    }
    if (keep) shown.push_back(c);
  }
  // Indexed by the original column, like the rows; hidden columns keep width 0.
  std::vector<std::size_t> widths(headerRow.size(), 0);
  for (auto const& row : cells) {
    for (std::size_t c : shown) widths[c] = std::max(widths[c], displayWidth(row[c]));
  }
  // On a narrow terminal the widest columns give way first, down to eight
  // columns each; what is still too wide is cut at the terminal's edge.
  if (options_.width > 0) {
    auto total = [&] {
      // Two spaces stand between neighbouring columns. The test for an empty list keeps size() - 1
      // from wrapping round.
      std::size_t t = shown.empty() ? 0 : 2 * (shown.size() - 1);
      for (std::size_t c : shown) t += widths[c];
      return t;
    };
    // Takes one column at a time from the widest, the leftmost on a tie. Widths 30, 12 and 10 with
    // 4 for the gaps make 56; on a terminal of 40 the first shrinks to 14 and the others keep
    // theirs. An empty shown never gets to front(), as its total is 0.
    while (total() > options_.width) {
      std::size_t widest = shown.front();
      for (std::size_t c : shown) {
        if (widths[c] > widths[widest]) widest = c;
      }
      // If the widest is at 8 or less, so are all the others, and the loop must stop here or it
      // would not end on a very narrow terminal.
      if (widths[widest] <= 8) break;
      --widths[widest];
    }
  }
  std::string out;
  auto putRow = [&](std::vector<std::string> const& row) {
    std::string line;
    bool firstCell = true;
    for (std::size_t c : shown) {
      if (!firstCell) line += "  ";
      firstCell = false;
      std::string const cell = fitted(row[c], widths[c]);
      line += cell;
      // fitted never returns more than the width it was given, so this subtraction cannot go below
      // zero. Padding is counted in terminal columns, not bytes, to keep wide characters aligned.
      line.append(widths[c] - displayWidth(cell), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    // Takes effect when the columns could not shrink enough; the header and the dashes are cut the
    // same way.
    if (options_.width > 0) line = fitted(line, options_.width);
    out += line;
    out += '\n';
  };
  auto owned = [](std::vector<std::string_view> const& row) {
    return std::vector<std::string>(row.begin(), row.end());
  };
  putRow(owned(cells[0]));
  std::vector<std::string> rules;
  // Made for hidden columns as well, as empty strings, because putRow picks cells by their
  // original index.
  for (std::size_t w : widths) rules.emplace_back(w, '-');
  putRow(rules);
  for (std::size_t i = 1; i < cells.size(); ++i) putRow(owned(cells[i]));
  return out;
}

}  // namespace velnor::tool
