#include "yaml_text.hpp"

#include <yaml.h>

#include <algorithm>
#include <cctype>
#include <new>
#include <stdexcept>
#include <string_view>

namespace velnor::tool {

namespace {

// True when a plain scalar of this text would be read as something other
// than this string by a YAML 1.1 or 1.2 reader (PyYAML, libyaml-based
// loaders, yaml-cpp, Go's yaml): numbers, booleans (yes/no/on/off too),
// nulls, dates, merge keys and the empty text. Conservative: every text
// that starts like a number is quoted.
bool needsQuotes(std::string_view s) {
  if (s.empty()) return true;
  unsigned char const c = static_cast<unsigned char>(s[0]);
  if (std::isdigit(c) || c == '+' || c == '-' || c == '.' || c == '~' || c == '<') return true;
  std::string lower(s.substr(0, 8));
  if (s.size() > 8) return false;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](char ch) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  });
  for (std::string_view word : {"y", "n", "yes", "no", "on", "off", "true", "false", "null"}) {
    if (lower == word) return true;
  }
  return false;
}

int write(void* data, unsigned char* buffer, size_t size) {
  static_cast<std::string*>(data)->append(reinterpret_cast<char const*>(buffer), size);
  return 1;
}

class Emitter {
 public:
  explicit Emitter(std::string& out) {
    if (yaml_emitter_initialize(&emitter_) == 0) throw std::bad_alloc();
    yaml_emitter_set_output(&emitter_, write, &out);
    yaml_emitter_set_unicode(&emitter_, 1);
    yaml_emitter_set_width(&emitter_, -1);  // never fold a long text
    yaml_emitter_set_indent(&emitter_, 2);
  }
  ~Emitter() { yaml_emitter_delete(&emitter_); }
  Emitter(Emitter const&) = delete;
  Emitter& operator=(Emitter const&) = delete;

  void emit(yaml_event_t& event) {
    if (yaml_emitter_emit(&emitter_, &event) == 0) {
      throw std::runtime_error(std::string("cannot write YAML: ") +
                               (emitter_.problem != nullptr ? emitter_.problem : "unknown"));
    }
  }

  void scalar(std::string const& text, bool plain) {
    yaml_event_t e;
    auto* value = reinterpret_cast<yaml_char_t*>(const_cast<char*>(text.data()));
    yaml_scalar_event_initialize(&e, nullptr, nullptr, value, static_cast<int>(text.size()),
                                 plain ? 1 : 0, 1,
                                 plain ? YAML_ANY_SCALAR_STYLE : YAML_DOUBLE_QUOTED_SCALAR_STYLE);
    emit(e);
  }

  void value(nlohmann::ordered_json const& v) {
    yaml_event_t e;
    if (v.is_object()) {
      yaml_mapping_start_event_initialize(&e, nullptr, nullptr, 1, YAML_BLOCK_MAPPING_STYLE);
      emit(e);
      for (auto const& [key, member] : v.items()) {
        scalar(key, !needsQuotes(key));
        value(member);
      }
      yaml_mapping_end_event_initialize(&e);
      emit(e);
    } else if (v.is_array()) {
      bool const flat =
          std::none_of(v.begin(), v.end(), [](auto const& x) { return x.is_structured(); });
      yaml_sequence_start_event_initialize(
          &e, nullptr, nullptr, 1, flat ? YAML_FLOW_SEQUENCE_STYLE : YAML_BLOCK_SEQUENCE_STYLE);
      emit(e);
      for (auto const& x : v) value(x);
      yaml_sequence_end_event_initialize(&e);
      emit(e);
    } else if (v.is_string()) {
      std::string const& s = v.get_ref<std::string const&>();
      scalar(s, !needsQuotes(s));
    } else {
      // Numbers, booleans and null as JSON writes them, which YAML reads
      // as the same values.
      scalar(v.dump(), true);
    }
  }

  void document(nlohmann::ordered_json const& record) {
    yaml_event_t e;
    yaml_stream_start_event_initialize(&e, YAML_UTF8_ENCODING);
    emit(e);
    yaml_document_start_event_initialize(&e, nullptr, nullptr, nullptr, 0);
    emit(e);
    value(record);
    yaml_document_end_event_initialize(&e, 1);
    emit(e);
    yaml_stream_end_event_initialize(&e);
    emit(e);
  }

 private:
  yaml_emitter_t emitter_;
};

}  // namespace

void appendYamlDocument(std::string& out, nlohmann::ordered_json const& record) {
  Emitter(out).document(record);
}

}  // namespace velnor::tool
