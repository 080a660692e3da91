#include "record.hpp"

#include <napi.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "fields.hpp"

namespace velnor::node {

namespace {

namespace tool = velnor::tool;

void check(napi_env env, napi_status status) {
  if (status != napi_ok) throw Napi::Error::New(env);
}

napi_value string(napi_env env, std::string_view s) {
  napi_value v;
  check(env, napi_create_string_utf8(env, s.data(), s.size(), &v));
  return v;
}

napi_value integer(napi_env env, std::int32_t n) {
  napi_value v;
  check(env, napi_create_int32(env, n, &v));
  return v;
}

napi_value number(napi_env env, double d) {
  napi_value v;
  check(env, napi_create_double(env, d, &v));
  return v;
}

napi_value null(napi_env env) {
  napi_value v;
  check(env, napi_get_null(env, &v));
  return v;
}

napi_value boolean(napi_env env, bool b) {
  napi_value v;
  check(env, napi_get_boolean(env, b, &v));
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

napi_value referenced(napi_env env, napi_ref ref) {
  napi_value v;
  check(env, napi_get_reference_value(env, ref, &v));
  return v;
}

napi_ref keep(napi_env env, napi_value v) {
  napi_ref ref;
  check(env, napi_create_reference(env, v, 1, &ref));
  return ref;
}

constexpr std::string_view kOriginKeys[] = {"field", "value",     "text",    "start",
                                            "end",   "byteStart", "byteEnd", "confidence"};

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
    out += upper && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

std::vector<std::int32_t> utf16Offsets(std::string_view s) {
  std::vector<std::int32_t> out(s.size() + 1);
  auto const at = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  std::size_t i = 0;
  std::int32_t unit = 0;
  while (i < s.size()) {
    unsigned char const b = at(i);
    // A well-formed sequence is one character (two code units past U+FFFF);
    // anything else is decoded as U+FFFD for its longest valid prefix, or
    // for the single byte.
    std::size_t length = 1;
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
    for (std::size_t k = 1; k <= need && i + k < s.size(); ++k) {
      unsigned char const c = at(i + k);
      if (k == 1 ? (c < low || c > high) : (c & 0xC0) != 0x80) break;
      length = k + 1;
    }
    for (std::size_t k = 0; k < length; ++k) out[i + k] = unit;
    unit += need == 3 && length == 4 ? 2 : 1;
    i += length;
  }
  out[s.size()] = unit;
  return out;
}

void keepOriginKeys(velnor::ParseResult const& result, std::uint32_t flags,
                    std::vector<std::string_view>& keys) {
  keys.clear();
  if ((flags & kOrigins) == 0) return;
  keys.reserve(result.info.origins.size());
  for (auto const& o : result.info.origins) keys.push_back(tool::originKey(o, result, false));
}

RecordMaker::RecordMaker(napi_env env) : env_(env) {
  napi_value strings = array(env, 0);
  for (auto const& m : tool::members()) setElement(env, strings, count_++, string(env, camelCase(m.key)));
  originBase_ = count_;
  for (auto k : kOriginKeys) setElement(env, strings, count_++, string(env, k));
  strings_ = keep(env, strings);
}

RecordMaker::~RecordMaker() {
  if (strings_) napi_delete_reference(env_, strings_);
}

RecordMaker::Session::Session(napi_env env, RecordMaker& maker)
    : env_(env), maker_(maker), strings_(referenced(env, maker.strings_)), got_(maker.got_) {
  got_.assign(maker.count_, nullptr);
}

napi_value RecordMaker::Session::string(std::uint32_t index) {
  if (index >= got_.size()) got_.resize(index + 1, nullptr);
  napi_value& v = got_[index];
  if (v == nullptr) check(env_, napi_get_element(env_, strings_, index, &v));
  return v;
}

// Labels and provenance keys live in static storage, so their address names
// them; each becomes one JavaScript string per environment.
napi_value RecordMaker::Session::label(std::unordered_map<char const*, std::uint32_t>& cache,
                                       std::string_view text, bool camel) {
  auto const found = cache.find(text.data());
  if (found != cache.end()) return string(found->second);
  napi_value const v = camel ? node::string(env_, camelCase(text)) : node::string(env_, text);
  std::uint32_t const index = maker_.count_++;
  setElement(env_, strings_, index, v);
  cache.emplace(text.data(), index);
  if (index >= got_.size()) got_.resize(index + 1, nullptr);
  got_[index] = v;
  return v;
}

napi_value RecordMaker::Session::make(velnor::ReleaseInfo const& r,
                                      std::vector<std::string_view> const& originKeys,
                                      std::uint32_t flags) {
  napi_env const env = env_;
  bool const all = (flags & kAllMembers) != 0;
  napi_value record;
  check(env, napi_create_object(env, &record));
  auto const members = tool::members();
  for (std::size_t i = 0; i < members.size(); ++i) {
    tool::Member const& m = members[i];
    bool const absent = tool::atDefault(m, r);
    // `input` is always there, so that every record says which name it is.
    if (absent && !all && i != 0) continue;
    napi_value v = nullptr;
    switch (m.kind) {
      case tool::Kind::Text:
        v = node::string(env, r.*m.text);
        break;
      case tool::Kind::TextList: {
        auto const& list = r.*m.list;
        v = array(env, list.size());
        for (std::size_t k = 0; k < list.size(); ++k) setElement(env, v, k, node::string(env, list[k]));
        break;
      }
      case tool::Kind::Number:
        v = (r.*m.number) ? integer(env, *(r.*m.number)) : null(env);
        break;
      case tool::Kind::Integer:
        v = integer(env, r.*m.integer);
        break;
      case tool::Kind::Date:
        if (r.airDate.empty()) {
          v = null(env);
        } else {
          char buffer[32];
          int const n = std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", int{r.airDate.year},
                                      unsigned{r.airDate.month}, unsigned{r.airDate.day});
          v = node::string(env, std::string_view(buffer, static_cast<std::size_t>(std::max(n, 0))));
        }
        break;
      case tool::Kind::Flag:
        v = boolean(env, r.*m.flag);
        break;
      case tool::Kind::Label: {
        std::string_view const l = m.label(r);
        v = l.empty() ? null(env) : label(maker_.labels_, l, false);
        break;
      }
      case tool::Kind::LabelList:
        v = array(env, r.editions.size());
        for (std::size_t k = 0; k < r.editions.size(); ++k) {
          setElement(env, v, k, label(maker_.labels_, velnor::label(r.editions[k]), false));
        }
        break;
      case tool::Kind::Confidence:
        v = number(env, static_cast<double>(r.*m.confidence));
        break;
    }
    check(env, napi_set_property(env, record, string(static_cast<std::uint32_t>(i)), v));
  }

  if (flags & kOrigins) {
    std::vector<std::int32_t> const units = utf16Offsets(r.input);
    auto const unitAt = [&](std::int32_t byte) {
      if (byte < 0) return std::int32_t{-1};
      return units[std::min(static_cast<std::size_t>(byte), units.size() - 1)];
    };
    napi_value list = array(env, r.origins.size());
    for (std::size_t k = 0; k < r.origins.size(); ++k) {
      velnor::FieldOrigin const& o = r.origins[k];
      std::string_view const field = k < originKeys.size() ? originKeys[k] : fieldName(o.field);
      napi_value const values[] = {label(maker_.fields_, field, true),
                                   node::string(env, o.value),
                                   node::string(env, o.text),
                                   integer(env, unitAt(o.start)),
                                   integer(env, unitAt(o.end)),
                                   integer(env, o.start),
                                   integer(env, o.end),
                                   number(env, static_cast<double>(o.confidence))};
      napi_value entry;
      check(env, napi_create_object(env, &entry));
      for (std::uint32_t j = 0; j < std::size(kOriginKeys); ++j) {
        check(env, napi_set_property(env, entry, string(maker_.originBase_ + j), values[j]));
      }
      setElement(env, list, k, entry);
    }
    check(env, napi_set_named_property(env, record, "origins", list));
  }
  return record;
}

napi_value RecordMaker::describe(napi_env env) {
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
    if (fieldName(field).empty()) break;
    velnor::ParseResult result;
    velnor::FieldOrigin origin;
    origin.field = field;
    origin.start = 0;
    origin.end = 1;
    fields.insert(camelCase(tool::originKey(origin, result, false)));
    for (auto type : {velnor::SpanType::AudioChannels, velnor::SpanType::AudioFeature}) {
      result.analysis.spans = {{.type = type, .label = {}, .start = 0, .end = 1, .confidence = 0}};
      fields.insert(camelCase(tool::originKey(origin, result, false)));
    }
  }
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
