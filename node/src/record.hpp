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

// Records travel to JavaScript as one string (every text of the record, or
// of a chunk of records) and an array of numbers that says, for each member
// present, where its text is or what its value is. lib/record.js turns them
// into objects with a function made once for each shape (each set of members
// present), an object literal that V8 builds in one step. That is much
// cheaper than adding the members one call at a time.
//
// Layout of one record at index b of the numbers:
//   b+0 shape number, b+1 the record's length, b+2 where its provenance
//   starts (relative to b; 0 for none), then three numbers for each member
//   of the shape, in table order:
//     text, date:  start and end in the string (date start -1: none)
//     number:      value, 1 when present
//     integer, confidence: the value
//     flag:        1 or 0
//     label:       the label's position in the member's label list; -1 none;
//                  -2 a label not in the list, its text at the next two
//     text list:   where its pairs of offsets start (relative to b), count
//     label list:  where its positions start (relative to b), count
//   provenance: count, then ten numbers an entry: field number, value start
//   and end, text start and end, start and end in UTF-16 code units of the
//   input, start and end in bytes, confidence.
class RecordEncoder {
 public:
  RecordEncoder();

  // Appends the record to `text` and `numbers`.
  void encode(velnor::ReleaseInfo const& info, std::vector<std::string_view> const& originKeys,
              std::uint32_t flags, std::string& text, std::size_t& textUnits,
              std::vector<double>& numbers);

  // The member numbers of a shape; empty past the last.
  std::vector<std::uint32_t> const* shape(std::uint32_t id) const;
  // The key of a provenance field number.
  std::string const* originField(std::uint32_t id) const;

 private:
  // Which members a record has: one bit each.
  static constexpr std::size_t kMaxMembers = 256;
  struct Mask {
    std::uint64_t bits[kMaxMembers / 64] = {};
    bool operator==(Mask const&) const = default;
  };
  struct MaskHash {
    std::size_t operator()(Mask const& m) const {
      std::size_t h = 0;
      for (auto b : m.bits) h = h * 1000003u ^ b;
      return h;
    }
  };
  // What encoding reads of one member, in a few bytes: the member table's
  // entries are large, and a record touches every one of them.
  struct Slot {
    std::uint8_t kind;              // tool::Kind
    std::uint32_t offset;           // of the member in ReleaseInfo
    std::int32_t integerDefault;
    std::string_view (*label)(velnor::ReleaseInfo const&);
  };
  bool absent(Slot const& slot, velnor::ReleaseInfo const& r) const;
  std::uint32_t shapeOf(Mask const& mask, std::vector<std::uint32_t> const& members);
  std::int32_t fieldNumber(std::string_view key);

  std::unordered_map<Mask, std::uint32_t, MaskHash> shapeIds_;
  std::vector<std::vector<std::uint32_t>> shapes_;
  std::int32_t labelCode(std::size_t member, std::string_view label) const;

  std::vector<std::vector<char const*>> labelCodes_;  // by member: each label's address
  std::vector<Slot> slots_;
  std::unordered_map<char const*, std::int32_t> fieldIds_;
  std::vector<std::string> fields_;
  std::vector<std::uint32_t> present_;  // scratch
};

// The member table as JavaScript sees it (for the type declarations and
// lib/record.js): {members: [{key, jsonKey, kind, meaning, labels}],
// originFields}.
napi_value describeRecord(napi_env env);

// camelCase of a snake_case key ("hdr10_plus" is "hdr10Plus").
std::string camelCase(std::string_view snake);

// For every byte offset of `s` and its end, the UTF-16 code unit offset of
// the character it falls in, as JavaScript decodes the bytes (an ill-formed
// sequence is one U+FFFD).
std::vector<std::int32_t> utf16Offsets(std::string_view s);

}  // namespace velnor::node
