// The record's members as the tool prints them: their keys, types and values,
// and how each one is written as JSON and as a plain text cell.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "velnor/release.hpp"

namespace velnor::tool {

// How a member's value is stored in the record.
enum class Kind : std::uint8_t {
  Text,        // std::string; empty when not found
  TextList,    // vector of std::string
  Number,      // optional int32; absent when not found
  Integer,     // int32, always set
  Date,        // Date, YYYY-MM-DD; all zero when not found
  Flag,        // bool
  Label,       // an enumeration written as its label; None when not found
  LabelList,   // vector of EditionKind written as labels
  Confidence,  // float probability 0..1
};

struct Member {
  std::string_view key;        // snake_case of the record's member name
  std::string_view legacyKey;  // the camelCase key of earlier releases
  Kind kind;
  std::string_view meaning;
  // Earlier releases wrote this member even at its default value.
  bool legacyAlways = false;
  // Earlier releases did not have this member: the earlier member choice
  // (--legacy-keys alone) leaves it out.
  bool newer = false;
  // Exactly one of these reads the member, by kind.
  std::string ReleaseInfo::*text = nullptr;
  std::vector<std::string> ReleaseInfo::*list = nullptr;
  std::optional<std::int32_t> ReleaseInfo::*number = nullptr;
  std::int32_t ReleaseInfo::*integer = nullptr;
  bool ReleaseInfo::*flag = nullptr;
  float ReleaseInfo::*confidence = nullptr;
  std::string_view (*label)(ReleaseInfo const&) = nullptr;
  // Every label an enumeration member can take, in the enumeration's order.
  std::vector<std::string_view> (*labels)() = nullptr;
  // A Label member's value as its enumeration's number, and the label of
  // each number (empty for none and numbers past the last): label(r) is
  // labelOfCode(labelCode(r)). Every Label member has both.
  std::uint8_t (*labelCode)(ReleaseInfo const&) = nullptr;
  std::string_view (*labelOfCode)(std::uint8_t) = nullptr;
  // The record's default value of an Integer member.
  std::int32_t integerDefault = 0;
};

// Every member of the record except its provenance list, in output order.
std::span<Member const> members();

// The member with this key (snake_case, or camelCase when `legacy`), or null.
Member const* findMember(std::string_view key, bool legacy);

// True when the member holds the record's default value.
bool atDefault(Member const& m, ReleaseInfo const& r);

// "text", "integer", ... as --list-fields shows it.
std::string_view kindName(Kind kind);

// Appends the member's value as JSON: a string, number, boolean, array, or
// null when it is absent. Confidences are written as 32-bit floats, or with
// `doubleDigits` as the doubles earlier releases wrote.
void appendJsonValue(std::string& out, Member const& m, ReleaseInfo const& r,
                     bool doubleDigits = false);

// What reads one member's value, packed into 16 bytes: writers that visit
// every member of every record keep these side by side instead of walking
// the member table, whose entries are ten times the size.
struct ValueReader {
  Kind kind = Kind::Text;
  std::int32_t integerDefault = 0;
  union Get {
    std::string ReleaseInfo::*text;
    std::vector<std::string> ReleaseInfo::*list;
    std::optional<std::int32_t> ReleaseInfo::*number;
    std::int32_t ReleaseInfo::*integer;
    bool ReleaseInfo::*flag;
    float ReleaseInfo::*confidence;
    std::string_view (*label)(ReleaseInfo const&);
    std::nullptr_t none;  // Date and LabelList name their member themselves
  } get{.none = nullptr};
};

ValueReader valueReader(Member const& m);

// Appends `key` and then the member's value as appendJsonValue writes it;
// with `omitAtDefault`, appends nothing when the member holds its default
// value (atDefault). True when it appended.
bool appendJsonMember(std::string& out, std::string_view key, ValueReader const& v,
                      ReleaseInfo const& r, bool omitAtDefault, bool doubleDigits);

// Appends the member's value as plain text: lists joined with '|', an absent
// value as nothing. Bytes are copied as they are; callers escape them.
void appendTextValue(std::string& out, Member const& m, ReleaseInfo const& r);

// The record member a provenance entry fills, as its key; `legacy` gives the
// library's field name instead.
std::string_view originKey(FieldOrigin const& o, ParseResult const& result, bool legacy);

// Verdict labels as the segmenter's schema names them; empty for None.
std::string_view verdictLabel(ContentKind v);
std::string_view verdictLabel(AdultKind v);
std::string_view verdictLabel(NumberingKind v);
std::string_view verdictLabel(PackScope v);
std::string_view verdictLabel(SpecialKind v);

}  // namespace velnor::tool
