/*
 * Packs parsed records into one joined text and one array of doubles, so that a whole chunk of
 * them crosses into JavaScript in a few calls. The encoder's constructor turns the member table
 * into slots; for each record, encode picks the members present, numbers that combination as a
 * shape, and writes a header, three doubles per member, then lists and origins. Strings become
 * start and end offsets into the text. Shape and field numbers build up over the encoder's life
 * without a lock, so one encoder serves one thread at a time. describeRecord gives JavaScript the
 * table those numbers refer to.
 */
#include "record.hpp"

#include <napi.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

#include "fields.hpp"

namespace velnor::node {

namespace {

namespace tool = velnor::tool;

// Turns a failed N-API status into a C++ exception, so that the helpers below can return their
// values without a status.
void check(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

napi_value string(napi_env env, std::string_view s) {
  napi_value v;
  check(env, napi_create_string_utf8(env, s.data(), s.size(), &v));
  return v;
}

napi_value array(napi_env env, std::size_t length) {
  napi_value v;
  check(env, napi_create_array_with_length(env, length, &v));
  return v;
}

void setElement(napi_env env, napi_value a, std::size_t i, napi_value v) {
  check(env, napi_set_element(env, a, static_cast<std::uint32_t>(i), v));
}

// A confidence as the number JavaScript reads from the shortest decimal that
// reads back as the same 32-bit float (0.99999976, not 0.9999997615814209),
// which is what the tool's JSON line holds.
double shortestConfidence(float value) {
  char buffer[32];
  // to_chars without a format writes the shortest form that reads back as this float; the byte
  // held back is for the terminator strtod needs.
  auto const r = std::to_chars(buffer, buffer + sizeof buffer - 1, value);
  if (r.ec != std::errc()) return static_cast<double>(value);
  *r.ptr = '\0';
  return std::strtod(buffer, nullptr);
}

}  // namespace

std::string camelCase(std::string_view snake) {
  std::string out;
  out.reserve(snake.size());
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // "air_date" becomes "airDate". Only a to z are raised, so a digit after an underscore is
    // copied as it is: "part_2" becomes "part2".
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

namespace {

// The UTF-8 sequence at `i` of `s`: its length in bytes and whether it is
// well formed. An ill-formed sequence is its longest valid prefix, or the
// single byte, which JavaScript decodes as one U+FFFD.
struct Sequence {
  std::size_t length = 1;
  bool wellFormed = false;
  bool astral = false;  // past U+FFFF: two UTF-16 code units
};

// The first byte sets how many bytes must follow and narrows the range of the second: E0 and F0
// rule out overlong forms, ED the surrogates, F4 anything past U+10FFFF. A first byte that fits no
// range leaves need at 0 and counts as one ill-formed byte. The caller must pass an index inside
// the string.
Sequence sequenceAt(std::string_view s, std::size_t i) {
  auto const at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char const b = at(i);
  if (b < 0x80) return {1, true, false};
  std::size_t need = 0;
  unsigned char low = 0x80, high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) low = 0xA0;
    if (b == 0xED) high = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;
  }
  std::size_t length = 1;
  // For E2 82 41, need is 2: 82 is accepted and 41 is not, so the result is an ill-formed sequence
  // of length 2, and 41 is read next as a character of its own.
  for (std::size_t k = 1; k <= need && i + k < s.size(); ++k) {
    unsigned char const c = at(i + k);
    if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) break;
    length = k + 1;
  }
  bool const wellFormed = need > 0 && length == need + 1;
  return {length, wellFormed, wellFormed && need == 3};
}

}  // namespace

// Gives for each byte the UTF-16 offset at which its sequence starts, plus a last entry with the
// total length. The bytes C3 A9 21 give 0, 0, 1, 2: both bytes of the first character share offset
// 0.
std::vector<std::int32_t> utf16Offsets(std::string_view s) {
  std::vector<std::int32_t> out(s.size() + 1);
  std::size_t i = 0;
  std::int32_t unit = 0;
  while (i < s.size()) {
    Sequence const q = sequenceAt(s, i);
    for (std::size_t k = 0; k < q.length; ++k) out[i + k] = unit;
    unit += q.astral ? 2 : 1;
    i += q.length;
  }
  out[s.size()] = unit;
  return out;
}

void keepOriginKeys(velnor::ParseResult const& result, std::uint32_t flags,
                    std::vector<std::string_view>& keys) {
  keys.clear();
  if ((flags & kOrigins) == 0) return;
  keys.reserve(result.info.origins.size());
  // A key depends on the whole parse result, of which a batch keeps only the info, so the keys
  // must be taken before the rest is dropped.
  for (auto const& o : result.info.origins) keys.push_back(tool::originKey(o, result, false));
}

namespace {

// Appends `s` to `out` as well-formed UTF-8 (each ill-formed sequence as
// U+FFFD, as JavaScript would decode it) and returns its length in UTF-16
// code units, so that offsets into the joined text stay exact.
std::size_t appendText(std::string& out, std::string_view s) {
  std::size_t units = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      std::size_t j = i + 1;
      while (j < s.size() && static_cast<unsigned char>(s[j]) < 0x80) ++j;
      out.append(s.data() + i, j - i);
      // An ASCII byte is one code unit, while any other sequence takes more bytes than units. So
      // units equals the text's size exactly when the text is all ASCII, which the batch uses to
      // choose the Latin-1 call.
      units += j - i;
      i = j;
      continue;
    }
    Sequence const q = sequenceAt(s, i);
    if (q.wellFormed) {
      out.append(s.data() + i, q.length);
      units += q.astral ? 2 : 1;
    } else {
      out += "\xEF\xBF\xBD";
      units += 1;
    }
    i += q.length;
  }
  return units;
}

}  // namespace

namespace {

// The byte offset of a member in the record.
template <class T>
std::uint32_t offsetOf(T velnor::ReleaseInfo::*member) {
  // The offset is measured on a real object, made once for each member type, and then holds for
  // any ReleaseInfo.
  static velnor::ReleaseInfo const probe;
  return static_cast<std::uint32_t>(reinterpret_cast<char const*>(&(probe.*member)) -
                                    reinterpret_cast<char const*>(&probe));
}

template <class T>
T const& at(velnor::ReleaseInfo const& r, std::uint32_t offset) {
  // T must be the type the offset was taken from; the slot's kind is what tells the callers which
  // one that is.
  return *reinterpret_cast<T const*>(reinterpret_cast<char const*>(&r) + offset);
}

}  // namespace

// Decides which members encode leaves out when kAllMembers is not set. It must read each kind from
// the same place as encode's switch does.
bool RecordEncoder::absent(Slot const& slot, velnor::ReleaseInfo const& r) const {
  switch (static_cast<tool::Kind>(slot.kind)) {
    case tool::Kind::Text:
      return at<std::string>(r, slot.offset).empty();
    case tool::Kind::TextList:
      return at<std::vector<std::string>>(r, slot.offset).empty();
    case tool::Kind::Number:
      return !at<std::optional<std::int32_t>>(r, slot.offset).has_value();
    case tool::Kind::Integer:
      // An integer is absent at its table default, not at zero: with a default of 1, a value of 0
      // is still written.
      return at<std::int32_t>(r, slot.offset) == slot.integerDefault;
    case tool::Kind::Date:
      return r.airDate.empty();
    case tool::Kind::Flag:
      return !at<bool>(r, slot.offset);
    case tool::Kind::Label:
      return slot.label(r).empty();
    case tool::Kind::LabelList:
      return r.editions.empty();
    case tool::Kind::Confidence:
      return at<float>(r, slot.offset) == 0.0f;
  }
  return true;
}

RecordEncoder::RecordEncoder() {
  // encode sets one mask bit per member, so the count has to fit before any slot is built.
  if (tool::members().size() > kMaxMembers) {
    throw std::length_error("the record has more members than the addon can encode");
  }
  for (auto const& m : tool::members()) {
    Slot slot{static_cast<std::uint8_t>(m.kind), 0, m.integerDefault, m.label};
    switch (m.kind) {
      case tool::Kind::Text: slot.offset = offsetOf(m.text); break;
      case tool::Kind::TextList: slot.offset = offsetOf(m.list); break;
      case tool::Kind::Number: slot.offset = offsetOf(m.number); break;
      case tool::Kind::Integer: slot.offset = offsetOf(m.integer); break;
      case tool::Kind::Flag: slot.offset = offsetOf(m.flag); break;
      case tool::Kind::Confidence: slot.offset = offsetOf(m.confidence); break;
      // Dates, labels and label lists keep offset 0 because it is not used: they are read through
      // airDate, the label function and editions.
      default: break;
    }
    slots_.push_back(slot);
    // Added for members without labels too, so that labelCodes_ and slots_ share one index.
    auto& codes = labelCodes_.emplace_back();
    if (m.labels) {
      for (auto const label : m.labels()) codes.push_back(label.data());
    }
  }
}

// Labels live in static storage, in the order of their lists, so their
// address finds them: a short scan of one small array.
std::int32_t RecordEncoder::labelCode(std::size_t member, std::string_view label) const {
  auto const& codes = labelCodes_[member];
  for (std::size_t k = 0; k < codes.size(); ++k) {
    // Compares addresses, not characters: the same word stored elsewhere is not found and gives
    // -1.
    if (codes[k] == label.data()) return static_cast<std::int32_t>(k);
  }
  return -1;
}

// A shape is the list of members a record has. Records with the same members share one number,
// given in order of first use from 0, and the list is copied only the first time.
std::uint32_t RecordEncoder::shapeOf(Mask const& mask, std::vector<std::uint32_t> const& members) {
  auto const found = shapeIds_.find(mask);
  if (found != shapeIds_.end()) return found->second;
  auto const id = static_cast<std::uint32_t>(shapes_.size());
  shapes_.push_back(members);
  shapeIds_.emplace(mask, id);
  return id;
}

std::vector<std::uint32_t> const* RecordEncoder::shape(std::uint32_t id) const {
  return id < shapes_.size() ? &shapes_[id] : nullptr;
}

std::string const* RecordEncoder::originField(std::uint32_t id) const {
  return id < fields_.size() ? &fields_[id] : nullptr;
}

// Provenance keys live in static storage, so their address names them.
std::int32_t RecordEncoder::fieldNumber(std::string_view key) {
  auto const found = fieldIds_.find(key.data());
  if (found != fieldIds_.end()) return found->second;
  auto const id = static_cast<std::int32_t>(fields_.size());
  // The name is converted once, when a key is first seen; its position in fields_ is the number
  // encode writes.
  fields_.push_back(camelCase(key));
  fieldIds_.emplace(key.data(), id);
  return id;
}

// Appends one record to text and out. The header holds the shape number, the record's length in
// doubles and the position of its origins, or 0 without them. Two members with the texts "ab" and
// "c", the first in an empty text, give shape, 9, 0, then 0, 2, 0, then 2, 3, 0. Text offsets run
// on over all records of the chunk, so units must be passed on unchanged from call to call.
void RecordEncoder::encode(velnor::ReleaseInfo const& r,
                           std::vector<std::string_view> const& originKeys, std::uint32_t flags,
                           std::string& text, std::size_t& units, std::vector<double>& out) {
  bool const all = (flags & kAllMembers) != 0;
  Mask mask;
  present_.clear();
  for (std::size_t i = 0; i < slots_.size(); ++i) {
    // `input` is always there, so that every record says which name it is.
    if (all || i == 0 || !absent(slots_[i], r)) {
      present_.push_back(static_cast<std::uint32_t>(i));
      // Member 70 is bit 6 of word 1.
      mask.bits[i / 64] |= std::uint64_t{1} << (i % 64);
    }
  }
  std::size_t const base = out.size();
  // The fixed part is sized first, so that lists can be appended behind it while the slots are
  // filled. Doubles that a kind does not use stay 0.
  out.resize(base + 3 + 3 * present_.size(), 0.0);
  out[base] = shapeOf(mask, present_);
  auto const addText = [&](std::string_view s, std::size_t slot) {
    // Positions are indexes, not pointers, because out may move in memory as lists make it grow.
    // The end offset is exclusive, so an empty string has equal start and end.
    out[slot] = static_cast<double>(units);
    units += appendText(text, s);
    out[slot + 1] = static_cast<double>(units);
  };
  std::size_t slot = base + 3;
  for (std::uint32_t const i : present_) {
    Slot const& m = slots_[i];
    switch (static_cast<tool::Kind>(m.kind)) {
      case tool::Kind::Text:
        addText(at<std::string>(r, m.offset), slot);
        break;
      case tool::Kind::TextList: {
        auto const& list = at<std::vector<std::string>>(r, m.offset);
        // Counted from the record's start, so it holds wherever the record lies in the array. With
        // two members present, the first list starts at 9.
        out[slot] = static_cast<double>(out.size() - base);
        out[slot + 1] = static_cast<double>(list.size());
        for (auto const& item : list) {
          std::size_t const at = out.size();
          out.resize(at + 2);
          addText(item, at);
        }
        break;
      }
      case tool::Kind::Number:
        if (auto const& n = at<std::optional<std::int32_t>>(r, m.offset)) {
          out[slot] = *n;
          // Tells a real 0 from an absent number, which kAllMembers also writes: the first gives
          // 0, 1 and the second 0, 0.
          out[slot + 1] = 1;
        }
        break;
      case tool::Kind::Integer:
        out[slot] = at<std::int32_t>(r, m.offset);
        break;
      case tool::Kind::Date:
        if (r.airDate.empty()) {
          // A start offset is never negative, so -1 can mark an empty date. This is reached only
          // with kAllMembers, as absent skips the date otherwise.
          out[slot] = -1;
        } else {
          char buffer[32];
          // Year 2009, month 3, day 7 gives "2009-03-07". A negative result means failure and is
          // turned into an empty text below.
          int const n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{r.airDate.year},
                                      unsigned{r.airDate.month}, unsigned{r.airDate.day});
          addText(std::string_view(buffer, static_cast<std::size_t>(std::max(n, 0))), slot);
        }
        break;
      case tool::Kind::Flag:
        out[slot] = (at<bool>(r, m.offset)) ? 1 : 0;
        break;
      case tool::Kind::Label: {
        std::string_view const l = m.label(r);
        if (l.empty()) {
          out[slot] = -1;
        } else {
          std::int32_t const code = labelCode(i, l);
          if (code >= 0) {
            out[slot] = code;
          } else {
            // A label that is not in its list travels as text: -2 here and its offsets in the two
            // doubles after it, which fills the slot.
            out[slot] = -2;
            addText(l, slot + 1);
          }
        }
        break;
      }
      case tool::Kind::LabelList: {
        out[slot] = static_cast<double>(out.size() - base);
        out[slot + 1] = static_cast<double>(r.editions.size());
        // One double per edition, each a position in the member's list of labels.
        for (auto e : r.editions) out.push_back(labelCode(i, velnor::label(e)));
        break;
      }
      case tool::Kind::Confidence:
        out[slot] = shortestConfidence(at<float>(r, m.offset));
        break;
    }
    slot += 3;
  }

  if (flags & kOrigins) {
    // At least 3 when origins were asked for, so 0 can mean that they were not. The count comes
    // first, so a record without origins still has a readable 0.
    out[base + 2] = static_cast<double>(out.size() - base);
    out.push_back(static_cast<double>(r.origins.size()));
    // Origins carry byte positions in the input, while JavaScript strings count UTF-16 units, so
    // both are written.
    std::vector<std::int32_t> const offsets = utf16Offsets(r.input);
    auto const unitAt = [&](std::int32_t byte) {
      if (byte < 0) return std::int32_t{-1};
      // A position past the end becomes the input's full length in units; a negative one stays -1.
      return offsets[std::min(static_cast<std::size_t>(byte), offsets.size() - 1)];
    };
    for (std::size_t k = 0; k < r.origins.size(); ++k) {
      velnor::FieldOrigin const& o = r.origins[k];
      std::size_t const at = out.size();
      // Ten doubles per origin: field number, start and end of value, start and end of text, the
      // range in units, the range in bytes, and the confidence.
      out.resize(at + 10);
      // Without a stored key for this origin, the field's own name is used.
      out[at] = fieldNumber(k < originKeys.size() ? originKeys[k] : fieldName(o.field));
      addText(o.value, at + 1);
      addText(o.text, at + 3);
      out[at + 5] = unitAt(o.start);
      out[at + 6] = unitAt(o.end);
      out[at + 7] = o.start;
      out[at + 8] = o.end;
      out[at + 9] = shortestConfidence(o.confidence);
    }
  }
  // Written last, when lists and origins are in; the next record starts this many doubles after
  // base.
  out[base + 1] = static_cast<double>(out.size() - base);
}

// Lists the members in table order, the order the slots are built in, so the member numbers in a
// shape index this array directly.
napi_value describeRecord(napi_env env) {
  napi_value members = array(env, tool::members().size());
  std::size_t i = 0;
  for (auto const& m : tool::members()) {
    napi_value entry;
    check(env, napi_create_object(env, &entry));
    check(env, napi_set_named_property(env, entry, "key", string(env, camelCase(m.key))));
    check(env, napi_set_named_property(env, entry, "jsonKey", string(env, m.key)));
    check(env, napi_set_named_property(env, entry, "kind", string(env, tool::kindName(m.kind))));
    check(env, napi_set_named_property(env, entry, "meaning", string(env, m.meaning)));
    if (m.labels) {
      auto const labels = m.labels();
      napi_value list = array(env, labels.size());
      // The same order as the encoder's label codes, so a code is an index into this list.
      for (std::size_t k = 0; k < labels.size(); ++k) setElement(env, list, k, string(env, labels[k]));
      check(env, napi_set_named_property(env, entry, "labels", list));
    }
    setElement(env, members, i++, entry);
  }

  // Every key a provenance entry can name: each field's, and for the audio
  // field the three members its stretch types send it to.
  std::set<std::string> fields;
  for (int f = 0; f < 256; ++f) {
    auto const field = static_cast<velnor::Field>(f);
    // Fields are taken to be numbered from 0 without gaps: the first one without a name ends the
    // loop.
    if (fieldName(field).empty()) break;
    velnor::ParseResult result;
    velnor::FieldOrigin origin;
    origin.field = field;
    origin.start = 0;
    origin.end = 1;
    fields.insert(camelCase(tool::originKey(origin, result, false)));
    for (auto type : {velnor::SpanType::AudioChannels, velnor::SpanType::AudioFeature}) {
      // Each field is tried without spans and then with one audio span over the same bytes as the
      // origin. Names that come out twice are dropped by the set.
      result.analysis.spans = {{.type = type, .label = {}, .start = 0, .end = 1, .confidence = 0}};
      fields.insert(camelCase(tool::originKey(origin, result, false)));
    }
  }
  // Sorted by name, as the set keeps them. The encoder numbers fields in order of first use, so
  // its numbers do not index this array; originField resolves them.
  napi_value originFields = array(env, fields.size());
  i = 0;
  for (auto const& f : fields) setElement(env, originFields, i++, string(env, f));

  napi_value out;
  check(env, napi_create_object(env, &out));
  check(env, napi_set_named_property(env, out, "members", members));
  check(env, napi_set_named_property(env, out, "originFields", originFields));
  return out;
}

}  // namespace velnor::node
