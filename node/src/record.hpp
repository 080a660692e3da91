// Release records as plain JavaScript objects.
//
// Keys are the record's C++ member names (camelCase) in the order of the
// member table velnor-parse prints from; values are those of the tool's JSON
// line: texts, numbers, booleans, labels as strings, the air date as
// "YYYY-MM-DD", lists as arrays. Everything here runs on the JavaScript
// thread of one environment (the main thread or one worker thread).
#pragma once

#include <node_api.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "velnor/release.hpp"

namespace velnor::node {

// What a record carries beyond the compact members.
enum RecordFlags : std::uint32_t {
  kAllMembers = 1,  // every member, absent ones as null, "" or []
  kOrigins = 2,     // the provenance list, with UTF-16 and byte offsets
};

// What conversion needs of a parse: the record, and when provenance is asked
// for, the member key each entry fills (computed where the parse ran, so the
// segmenter's analysis can be dropped there).
struct Parsed {
  velnor::ReleaseInfo info;
  std::vector<std::string_view> originKeys;  // static storage; one per info.origins entry
};

// Fills `keys` for `result` (empty unless `flags` asks for provenance).
void keepOriginKeys(velnor::ParseResult const& result, std::uint32_t flags,
                    std::vector<std::string_view>& keys);

// Strings every record uses, made once per environment. Node-API can hold
// on to objects only, so they live in one array, and each conversion takes
// the ones it needs from it once (Session).
class RecordMaker {
 public:
  explicit RecordMaker(napi_env env);
  ~RecordMaker();
  RecordMaker(RecordMaker const&) = delete;
  RecordMaker& operator=(RecordMaker const&) = delete;

  // The strings of one handle scope: records made through one session share
  // the lookups.
  class Session {
   public:
    Session(napi_env env, RecordMaker& maker);
    // The JavaScript record. Throws Napi::Error when the engine fails.
    napi_value make(velnor::ReleaseInfo const& info,
                    std::vector<std::string_view> const& originKeys, std::uint32_t flags);

   private:
    napi_value string(std::uint32_t index);
    napi_value label(std::unordered_map<char const*, std::uint32_t>& cache, std::string_view text,
                     bool camel);
    napi_env env_;
    RecordMaker& maker_;
    napi_value strings_;
    std::vector<napi_value>& got_;
  };

  // The member table as JavaScript sees it (for the type declarations and
  // tests): {members: [{key, jsonKey, kind, meaning, labels}], originFields}.
  napi_value describe(napi_env env);

 private:
  friend class Session;
  napi_ref strings_ = nullptr;  // member keys, then origin keys, then labels as met
  std::uint32_t count_ = 0;
  std::uint32_t originBase_ = 0;
  std::vector<napi_value> got_;  // this session's lookups, by index
  std::unordered_map<char const*, std::uint32_t> labels_;
  std::unordered_map<char const*, std::uint32_t> fields_;
  napi_env env_;
};

// camelCase of a snake_case key ("hdr10_plus" is "hdr10Plus").
std::string camelCase(std::string_view snake);

// For every byte offset of `s` and its end, the UTF-16 code unit offset of
// the character it falls in, as JavaScript decodes the bytes (an ill-formed
// sequence is one U+FFFD).
std::vector<std::int32_t> utf16Offsets(std::string_view s);

}  // namespace velnor::node
