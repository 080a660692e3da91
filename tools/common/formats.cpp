#include "formats.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "json_text.hpp"

namespace velnor::tool {

namespace {

void appendKey(std::string& out, std::string_view key) {
  out += '"';
  out += key;  // keys are plain ASCII
  out += "\":";
}

void appendOrigins(std::string& out, ParseResult const& result, bool legacy) {
  out += '[';
  bool first = true;
  for (auto const& o : result.info.origins) {
    if (!first) out += ',';
    first = false;
    out += "{\"field\":";
    appendJsonString(out, originKey(o, result, legacy));
    out += ",\"value\":";
    appendJsonString(out, o.value);
    out += ",\"text\":";
    appendJsonString(out, o.text);
    out += ",\"start\":";
    appendJsonInteger(out, o.start);
    out += ",\"end\":";
    appendJsonInteger(out, o.end);
    out += ",\"confidence\":";
    appendJsonFloat(out, o.confidence);
    out += '}';
  }
  out += ']';
}

void appendSegmentedField(std::string& out, std::string_view key, SegmentedField const& f) {
  out += ',';
  appendKey(out, key);
  out += "{\"label\":";
  appendJsonString(out, f.label);
  out += ",\"confidence\":";
  appendJsonFloat(out, f.confidence);
  out += '}';
}

void appendAnalysis(std::string& out, ParseResult const& result) {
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
    appendJsonFloat(out, s.confidence);
    if (s.start >= 0 && s.end > s.start && static_cast<std::size_t>(s.end) <= name.size()) {
      out += ",\"text\":";
      appendJsonString(out, name.substr(static_cast<std::size_t>(s.start),
                                        static_cast<std::size_t>(s.end - s.start)));
    }
    out += '}';
  }
  out += ']';
  appendSegmentedField(out, "content_kind", a.contentField);
  appendSegmentedField(out, "adult", a.adultField);
  appendSegmentedField(out, "numbering_kind", a.numberingField);
  appendSegmentedField(out, "pack_scope", a.packField);
  appendSegmentedField(out, "special_kind", a.specialField);
  appendSegmentedField(out, "anime", a.animeField);
  out += '}';
}

// A TSV or table cell: backslash, tab, newline and carriage return escaped
// so that a cell never breaks a row; ill-formed UTF-8 replaced.
void appendEscapedCell(std::string& out, std::string_view cell) {
  std::string replaced;
  if (!wellFormedUtf8(cell)) {
    replaced = replacedUtf8(cell);
    cell = replaced;
  }
  for (char c : cell) {
    switch (c) {
      case '\\':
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
  std::string replaced;
  if (!wellFormedUtf8(cell)) {
    replaced = replacedUtf8(cell);
    cell = replaced;
  }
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
  auto const b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  if (i + len > s.size()) len = s.size() - i;
  char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < len; ++k)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  i += len;
  return cp;
}

bool wide(char32_t c) {
  return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
         (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
         (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
         (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
         (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
         (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
         (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool zeroWidth(char32_t c) {
  return (c >= 0x0300 && c <= 0x036F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x20D0 && c <= 0x20FF);
}

}  // namespace

std::size_t displayWidth(std::string_view s) {
  std::size_t width = 0;
  for (std::size_t i = 0; i < s.size();) {
    char32_t const c = nextCodePoint(s, i);
    width += zeroWidth(c) ? 0 : wide(c) ? 2 : 1;
  }
  return width;
}

std::vector<Member const*> defaultFields(Format format) {
  std::vector<Member const*> out;
  if (format == Format::Table) {
    for (std::string_view key : {"title", "year", "season", "episode", "resolution", "source",
                                 "video_codec", "audio_codec", "audio_channels", "release_group"}) {
      out.push_back(findMember(key, false));
    }
    return out;
  }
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
    case Format::Tsv:
    case Format::Csv: {
      char const separator = options_.format == Format::Tsv ? '\t' : ',';
      bool first = true;
      for (auto const* m : options_.fields) {
        if (!first) out += separator;
        first = false;
        out += options_.legacyKeys ? m->legacyKey : m->key;
      }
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
  return count == 0 ? "[]\n" : "\n]\n";
}

void Formatter::appendJson(std::string& out, ParseResult const& result) const {
  ReleaseInfo const& r = result.info;
  out += '{';
  bool first = true;
  for (auto const* m : options_.fields) {
    switch (options_.selection) {
      case Selection::Compact:
        if (m->kind != Kind::Text || m->text != &ReleaseInfo::input) {
          if (atDefault(*m, r)) continue;
        }
        break;
      case Selection::Legacy:
        if (m->newer || (!m->legacyAlways && atDefault(*m, r))) continue;
        break;
      case Selection::All:
        break;
    }
    if (!first) out += ',';
    first = false;
    appendKey(out, options_.legacyKeys ? m->legacyKey : m->key);
    appendJsonValue(out, *m, r);
  }
  if (options_.origins) {
    if (!first) out += ',';
    first = false;
    appendKey(out, "origins");
    appendOrigins(out, result, options_.legacyKeys);
  }
  if (options_.analysis) {
    if (!first) out += ',';
    appendKey(out, "analysis");
    appendAnalysis(out, result);
  }
  out += '}';
}

// One row of the chosen members, each cell written by `appendCell`.
void Formatter::appendRow(std::string& out, ReleaseInfo const& info, char separator,
                          void (*appendCell)(std::string&, std::string_view),
                          std::string_view lineEnd) const {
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

void Formatter::appendRecord(std::string& out, ParseResult const& result,
                             std::uint64_t index) const {
  switch (options_.format) {
    case Format::JsonLines:
    case Format::JsonArray: {
      if (options_.format == Format::JsonArray) out += index == 0 ? "[\n" : ",\n";
      if (options_.pretty) {
        // One name only: indent through the JSON library, which writes the
        // same values with the layout earlier releases had.
        std::string line;
        appendJson(line, result);
        out += nlohmann::ordered_json::parse(line).dump(2, ' ', false,
                                                        nlohmann::json::error_handler_t::replace);
      } else {
        appendJson(out, result);
      }
      if (options_.format == Format::JsonLines) out += '\n';
      return;
    }
    case Format::Tsv:
    case Format::Table:
      appendRow(out, result.info, '\t', appendEscapedCell, "\n");
      return;
    case Format::Csv:
      appendRow(out, result.info, ',', appendCsvCell, "\r\n");
      return;
  }
}

std::string Formatter::table(std::string_view rows) const {
  // Cells are split at tabs: escaped cells hold none.
  std::vector<std::vector<std::string_view>> cells;
  std::vector<std::string_view> headerRow;
  for (auto const* m : options_.fields)
    headerRow.push_back(options_.legacyKeys ? m->legacyKey : m->key);
  cells.push_back(headerRow);
  while (!rows.empty()) {
    std::size_t const end = rows.find('\n');
    std::string_view line = rows.substr(0, end);
    rows = end == std::string_view::npos ? std::string_view() : rows.substr(end + 1);
    std::vector<std::string_view> row;
    for (;;) {
      std::size_t const tab = line.find('\t');
      row.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line = line.substr(tab + 1);
    }
    cells.push_back(std::move(row));
  }
  std::vector<std::size_t> widths(headerRow.size(), 0);
  for (auto const& row : cells) {
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      widths[c] = std::max(widths[c], displayWidth(row[c]));
    }
  }
  std::string out;
  auto putRow = [&](std::vector<std::string_view> const& row) {
    std::string line;
    for (std::size_t c = 0; c < row.size() && c < widths.size(); ++c) {
      if (c > 0) line += "  ";
      line += row[c];
      line.append(widths[c] - displayWidth(row[c]), ' ');
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out += line;
    out += '\n';
  };
  putRow(cells[0]);
  std::vector<std::string> rules;
  for (std::size_t w : widths) rules.emplace_back(w, '-');
  putRow(std::vector<std::string_view>(rules.begin(), rules.end()));
  for (std::size_t i = 1; i < cells.size(); ++i) putRow(cells[i]);
  return out;
}

}  // namespace velnor::tool
