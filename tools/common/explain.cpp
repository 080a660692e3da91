#include "explain.hpp"

#include <algorithm>
#include <vector>

#include "fields.hpp"
#include "formats.hpp"
#include "json_text.hpp"

namespace velnor::tool {

namespace {

constexpr std::string_view kReset = "\x1b[0m";

// Span types grouped by what they describe; each group has its colour.
std::string_view colorOf(SpanType t) {
  switch (t) {
    case SpanType::MainTitle:
    case SpanType::AltTitle:
    case SpanType::SubtitlePart:
    case SpanType::FranchisePrefix:
    case SpanType::EpisodeTitle:
      return "\x1b[4;33m";  // titles: yellow
    case SpanType::Year:
    case SpanType::SeasonMarker:
    case SpanType::EpisodeMarker:
    case SpanType::SeasonEpisodeMarker:
    case SpanType::VolumeMarker:
    case SpanType::PackMarker:
    case SpanType::SpecialMarker:
      return "\x1b[4;36m";  // numbering: cyan
    case SpanType::Resolution:
    case SpanType::FrameSize:
    case SpanType::SourceType:
    case SpanType::Platform:
    case SpanType::Codec:
    case SpanType::BitDepth:
    case SpanType::Hdr:
      return "\x1b[4;32m";  // picture and source: green
    case SpanType::AudioCodec:
    case SpanType::AudioFeature:
    case SpanType::AudioChannels:
    case SpanType::DualAudioTag:
      return "\x1b[4;35m";  // sound: magenta
    case SpanType::AudioLanguage:
    case SpanType::SubtitleLanguage:
    case SpanType::HardsubTag:
      return "\x1b[4;34m";  // languages: blue
    case SpanType::ReleaseGroup:
    case SpanType::SiteBanner:
    case SpanType::TrackerTag:
      return "\x1b[4;31m";  // who released it: red
    default:
      return "\x1b[4;37m";  // editions, files, checksums, the rest
  }
}

// The type's name as the explained view shows it.
std::string_view typeName(SpanType t) {
  if (t == SpanType::MainTitle) return "main_title";
  if (t == SpanType::AltTitle) return "alt_title";
  return spanTypeName(t);
}

bool shownSpan(SegmentedSpan const& s, std::size_t size) {
  return s.type != SpanType::None && s.type != SpanType::Outside && s.start >= 0 &&
         s.end > s.start && static_cast<std::size_t>(s.end) <= size;
}

// Text of the name made safe for a terminal: well-formed UTF-8, control
// characters escaped.
std::string visible(std::string_view text) {
  std::string const replaced = replacedUtf8(text);
  std::string out;
  for (char c : replaced) {
    auto const b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b != 0x7f) {
      out += c;
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[b >> 4];
      out += kHex[b & 15];
    }
  }
  return out;
}

// Pieces of a line that is wrapped at `width` columns between pieces, and
// inside a piece only when it is longer than a whole line. Continuation
// lines are indented by `indent` columns.
class Wrapped {
 public:
  Wrapped(std::string& out, std::size_t width, std::size_t indent)
      : out_(out), width_(std::max(width, indent + 8)), indent_(indent) {}
  void start(std::size_t first = kNoIndent) {
    std::size_t const n = first == kNoIndent ? indent_ : first;
    out_.append(n, ' ');
    used_ = n;
  }
  // A piece that takes `columns` (escapes of colours take none).
  void add(std::string const& text, std::size_t columns) {
    if (used_ > indent_ && used_ + columns > width_) newLine();
    out_ += text;
    used_ += columns;
  }
  // Plain text: kept whole when it fits a line, else cut between characters.
  void addText(std::string const& text) {
    std::size_t const columns = displayWidth(text);
    if (columns <= width_ - indent_) {
      add(text, columns);
      return;
    }
    for (std::size_t i = 0; i < text.size();) {
      auto const b = static_cast<unsigned char>(text[i]);
      std::size_t const len = std::min<std::size_t>(b < 0xC0   ? 1
                                                    : b < 0xE0 ? 2
                                                    : b < 0xF0 ? 3
                                                               : 4,
                                                    text.size() - i);
      std::string_view const ch(text.data() + i, len);
      std::size_t const w = displayWidth(ch);
      if (used_ > indent_ && used_ + w > width_) newLine();
      out_ += ch;
      used_ += w;
      i += len;
    }
  }
  void end() {
    trim();
    out_ += '\n';
  }

 private:
  static constexpr std::size_t kNoIndent = static_cast<std::size_t>(-1);
  void newLine() {
    trim();
    out_ += '\n';
    out_.append(indent_, ' ');
    used_ = indent_;
  }
  void trim() {
    while (!out_.empty() && out_.back() == ' ') out_.pop_back();
  }
  std::string& out_;
  std::size_t width_;
  std::size_t indent_;
  std::size_t used_ = 0;
};

std::string confidenceText(float c) {
  std::string out;
  appendJsonFloat32(out, c);
  return out;
}

struct Row {
  std::string member, value, from, at, confidence;
  std::string_view color;  // of the stretch, when coloured
};

}  // namespace

void appendExplained(std::string& out, ParseResult const& result, bool color, std::size_t width,
                     bool first) {
  if (width == 0) width = 80;
  if (!first) out += '\n';  // a blank line between names
  std::string_view const name = result.info.input;
  std::vector<SegmentedSpan> spans;
  for (auto const& s : result.analysis.spans) {
    if (shownSpan(s, name.size())) spans.push_back(s);
  }
  std::stable_sort(spans.begin(), spans.end(),
                   [](auto const& a, auto const& b) { return a.start < b.start; });

  // The name, then the name with each stretch marked.
  {
    Wrapped header(out, width, 2);
    header.start(0);
    if (color) out += "\x1b[1m";
    header.addText(visible(name));
    if (color) out += kReset;
    header.end();
  }
  Wrapped line(out, width, 2);
  line.start();
  std::size_t at = 0;
  std::vector<SpanType> legend;
  for (auto const& s : spans) {
    auto const start = static_cast<std::size_t>(s.start);
    auto const end = static_cast<std::size_t>(s.end);
    if (start < at) continue;  // overlapping stretches: the first is shown
    if (start > at) line.addText(visible(name.substr(at, start - at)));
    std::string const text = visible(name.substr(start, end - start));
    if (color) {
      line.add(std::string(colorOf(s.type)) + text + std::string(kReset), displayWidth(text));
      if (std::find(legend.begin(), legend.end(), s.type) == legend.end()) {
        legend.push_back(s.type);
      }
    } else {
      line.addText("{" + std::string(typeName(s.type)) + ": " + text + "}");
    }
    at = end;
  }
  if (at < name.size()) line.addText(visible(name.substr(at)));
  line.end();
  if (color && !legend.empty()) {
    Wrapped types(out, width, 2);
    types.start();
    for (auto t : legend) {
      std::string_view const n = typeName(t);
      types.add(std::string(colorOf(t)) + std::string(n) + std::string(kReset) + " ", n.size() + 1);
    }
    types.end();
  }

  // Every value with its stretch and confidence, in the order they were
  // recorded; then the members no stretch gave (rules and defaults).
  std::vector<Row> rows;
  rows.push_back({"member", "value", "from", "bytes", "confidence", {}});
  std::vector<std::string_view> covered;
  for (auto const& o : result.info.origins) {
    Row r;
    std::string_view const key = originKey(o, result, false);
    covered.push_back(key);
    r.member = std::string(key);
    r.value = o.value.empty() ? "(refused)" : visible(o.value);
    if (o.start < 0) {
      r.from = "(whole name)";
    } else {
      r.from = visible(o.text);
      r.at = std::to_string(o.start) + "-" + std::to_string(o.end);
      for (auto const& s : spans) {
        if (s.start == o.start && s.end == o.end) r.color = colorOf(s.type);
      }
    }
    r.confidence = confidenceText(o.confidence);
    rows.push_back(std::move(r));
  }
  for (auto const& m : members()) {
    if (m.key == "input" || m.kind == Kind::Confidence || atDefault(m, result.info)) continue;
    if (std::find(covered.begin(), covered.end(), m.key) != covered.end()) continue;
    std::string value;
    appendTextValue(value, m, result.info);
    rows.push_back({std::string(m.key), visible(value), "(rule)", "", "", {}});
  }

  // Columns: member and bytes as wide as they need; value and stretch share
  // what is left, so that a line fits `width`.
  std::size_t memberW = 0, valueW = 0, fromW = 0, atW = 0;
  for (auto const& r : rows) {
    memberW = std::max(memberW, displayWidth(r.member));
    valueW = std::max(valueW, displayWidth(r.value));
    fromW = std::max(fromW, displayWidth(r.from));
    atW = std::max(atW, displayWidth(r.at));
  }
  std::size_t const fixed = 2 + memberW + 2 + 2 + 2 + atW + 2 + 10;
  std::size_t const room = width > fixed + 16 ? width - fixed : 16;
  if (valueW + fromW > room) {
    std::size_t const half = room / 2;
    if (valueW <= half) {
      fromW = room - valueW;
    } else if (fromW <= half) {
      valueW = room - fromW;
    } else {
      valueW = half;
      fromW = room - half;
    }
  }
  for (std::size_t i = 0; i < rows.size(); ++i) {
    Row const& r = rows[i];
    auto pad = [&](std::string const& text, std::size_t w, std::string_view paint = {}) {
      std::string const cell = fitToWidth(text, w);
      if (color && !paint.empty()) {
        out += paint;
        out += cell;
        out += kReset;
      } else {
        out += cell;
      }
      out.append(w - displayWidth(cell), ' ');
    };
    out += "  ";
    pad(r.member, memberW, i == 0 && color ? "\x1b[1m" : "");
    out += "  ";
    pad(r.value, valueW);
    out += "  ";
    pad(r.from, fromW, r.color);
    out += "  ";
    pad(r.at, atW);
    out += "  ";
    out += r.confidence;
    while (!out.empty() && out.back() == ' ') out.pop_back();
    out += '\n';
  }
}

void appendExplainedError(std::string& out, std::string_view shown, std::string_view error,
                          bool color, bool first) {
  if (!first) out += '\n';
  out += visible(shown);
  out += "\n  ";
  out += color ? "\x1b[31m" : "";
  out += "error: ";
  out += error;
  out += color ? kReset : "";
  out += '\n';
}

}  // namespace velnor::tool
