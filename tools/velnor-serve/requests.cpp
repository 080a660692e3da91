/*
 * Turns a request's query and body into options and names, and builds the JSON body of error
 * answers. outputOptions and decodeNames both report failure by returning false with a message in
 * `error`, leaving the status to the caller, with `tooMany` telling an excess of names from
 * malformed input. Their outputs may be partly filled on failure, so use them only after true.
 */
#include "requests.hpp"

#include <nlohmann/json.hpp>

#include "fields.hpp"
#include "json_text.hpp"

namespace velnor::serve {

namespace {

// A flag of the query: absent is false; 1/true and 0/false as given.
bool flag(std::multimap<std::string, std::string> const& query, std::string const& key,
          bool& value, std::string& error) {
  auto const it = query.find(key);
  value = false;
  if (it == query.end()) return true;
  // A key with an empty value counts as on, so "?all" means the same as "?all=1".
  if (it->second == "1" || it->second == "true" || it->second.empty()) {
    value = true;
    return true;
  }
  if (it->second == "0" || it->second == "false") return true;
  error = key + " takes 1 or 0";
  return false;
}

// Keeps a long key from filling the error message. The cut counts bytes and can fall inside a
// multi-byte character, so the piece goes through replacedUtf8.
std::string shortened(std::string_view s) {
  std::string out(s.substr(0, 60));
  return tool::replacedUtf8(out);
}

// `index` counts from 0 in the message: a number in third place gives "item 2 is number, not a
// string".
bool addName(nlohmann::json const& item, std::size_t index, std::vector<std::string>& names,
             std::string& error) {
  if (!item.is_string()) {
    error = "item " + std::to_string(index) + " is " + item.type_name() + ", not a string";
    return false;
  }
  names.push_back(item.get<std::string>());
  return true;
}

}  // namespace

bool outputOptions(std::multimap<std::string, std::string> const& query, tool::Format format,
                   tool::OutputOptions& out, std::string& error) {
  // Starts from fresh options, since the loop below appends to the fields and would otherwise add
  // to those of an earlier call.
  out = tool::OutputOptions{};
  out.format = format;
  bool all = false;
  // Stops at the first bad flag, so its message is the one reported.
  if (!flag(query, "all", all, error) || !flag(query, "origins", out.origins, error) ||
      !flag(query, "analysis", out.analysis, error)) {
    return false;
  }
  out.selection = all ? tool::Selection::All : tool::Selection::Compact;
  auto const fields = query.find("fields");
  if (fields == query.end() || fields->second.empty()) {
    out.fields = tool::defaultFields(format);
    return true;
  }
  std::string_view rest = fields->second;
  // Takes one key per turn, in the order given: "a, b" yields "a", then " b" trimmed to "b".
  // Without a comma substr takes the whole rest, and that key is the last. A repeated key is added
  // again.
  for (;;) {
    std::size_t const comma = rest.find(',');
    std::string_view key = rest.substr(0, comma);
    while (!key.empty() && key.front() == ' ') key.remove_prefix(1);
    while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
    tool::Member const* m = tool::findMember(key, false);
    if (m == nullptr) {
      error = "unknown field '" + shortened(key) + "' (GET /v1/fields lists them)";
      return false;
    }
    out.fields.push_back(m);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  return true;
}

bool decodeNames(std::string_view body, std::size_t maxNames, std::vector<std::string>& names,
                 BodyForm& form, bool& tooMany, std::string& error) {
  names.clear();
  tooMany = false;
  std::size_t const first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    error = "the body holds no names: send a JSON array of names or JSON lines";
    return false;
  }
  form = body[first] == '[' ? BodyForm::Array : BodyForm::Lines;
  try {
    if (form == BodyForm::Array) {
      // The parser itself refuses ill-formed UTF-8 inside strings.
      nlohmann::json const doc = nlohmann::json::parse(body.begin(), body.end());
      if (!doc.is_array()) {
        error = "the body is not a JSON array";
        return false;
      }
      // The array is parsed whole before this check, so the message can give the exact count. The
      // JSON lines below stop at the first name past the limit and can't.
      if (doc.size() > maxNames) {
        tooMany = true;
        error = "the body holds " + std::to_string(doc.size()) + " names; at most " +
                std::to_string(maxNames) + " are taken";
        return false;
      }
      names.reserve(doc.size());
      for (std::size_t i = 0; i < doc.size(); ++i) {
        if (!addName(doc[i], i, names, error)) return false;
      }
      return true;
    }
    std::size_t lineNumber = 0;
    while (!body.empty()) {
      std::size_t const end = body.find('\n');
      std::string_view line = body.substr(0, end);
      body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
      // Blank lines are counted too, so that an error names the line as it stands in the body.
      ++lineNumber;
      if (line.find_first_not_of(" \t\r") == std::string_view::npos) continue;
      // Checked after blank lines are skipped, so a body with exactly maxNames names may still end
      // in blank lines.
      if (names.size() == maxNames) {
        tooMany = true;
        error = "the body holds more than " + std::to_string(maxNames) + " names";
        return false;
      }
      nlohmann::json item;
      try {
        item = nlohmann::json::parse(line.begin(), line.end());
      } catch (nlohmann::json::parse_error const& e) {
        // Caught here rather than by the outer handler, which doesn't know the line number.
        error = "line " + std::to_string(lineNumber) + ": " + e.what();
        return false;
      }
      if (!addName(item, names.size(), names, error)) {
        error = "line " + std::to_string(lineNumber) + ": " +
                (item.is_string() ? error : std::string(item.type_name()) + ", not a string");
        return false;
      }
    }
    return true;
  } catch (nlohmann::json::exception const& e) {
    // Syntax errors of the array form arrive here.
    error = e.what();
    return false;
  } catch (std::bad_alloc const&) {
    error = "the body is too large to read";
    return false;
  }
}

// The message can quote request text, so it is written by appendJsonString rather than pasted
// between quotes.
std::string errorBody(int status, std::string_view message) {
  std::string out = "{\"error\":{\"status\":";
  tool::appendJsonInteger(out, status);
  out += ",\"message\":";
  tool::appendJsonString(out, message);
  out += "}}\n";
  return out;
}

}  // namespace velnor::serve
