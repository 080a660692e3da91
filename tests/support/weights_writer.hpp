// Builds segmenter weights artifacts ("RPSEG2" version 3) for tests.
//
//   WeightsWriter w;
//   w.floats("bias", {2}, {0.5f, -1.f});
//   w.int8("proj", {2, 3}, {1, 2, 3, 4, 5, 6}, {0.1f, 0.2f});
//   w.text("span_types", "Title\nYear");
//   Bytes file = w.bytes();
//
// payloadBase is the position of the payload area right behind it; payloads
// follow one another there (each entry's data, then its scales). Every header
// field of an entry can be overridden to build broken files.
#pragma once

#include <deque>
#include <optional>

#include "byte_writer.hpp"

namespace velnor::testing {

class WeightsWriter {
 public:
  struct Entry {
    std::string name;
    std::vector<std::uint32_t> dims;
    std::uint8_t type = 0;
    Bytes payload;
    Bytes scalePayload;
    // Overrides of the stored header fields (default: where the writer put them).
    std::optional<std::uint32_t> offset, length, scaleOffset, scaleLength;
  };

  Entry& floats(std::string name, std::vector<std::uint32_t> dims, std::vector<float> const& v) {
    Entry e{std::move(name), std::move(dims), 0, {}, {}, {}, {}, {}, {}};
    for (float f : v) putF32(e.payload, f);
    return add(std::move(e));
  }
  Entry& int8(std::string name, std::vector<std::uint32_t> dims, std::vector<std::int8_t> const& q,
              std::vector<float> const& scales) {
    Entry e{std::move(name), std::move(dims), 1, {}, {}, {}, {}, {}, {}};
    for (auto x : q) putU8(e.payload, static_cast<std::uint8_t>(x));
    for (float f : scales) putF32(e.scalePayload, f);
    return add(std::move(e));
  }
  Entry& text(std::string name, std::string_view s) {
    Entry e{std::move(name), {}, 2, {}, {}, {}, {}, {}, {}};
    putBytes(e.payload, s);
    return add(std::move(e));
  }
  Entry& add(Entry e) {
    entries_.push_back(std::move(e));
    return entries_.back();
  }

  std::uint32_t version = 3;
  std::string magic = "RPSEG2";
  std::optional<std::uint32_t> entryCount;  // override of the stored count
  bool writePayloadBase = true;
  std::optional<std::uint32_t> payloadBase;  // override of the stored payload base

  Bytes bytes() const {
    Bytes out;
    putMagic(out, magic);
    putU32(out, version);
    putU32(out, entryCount.value_or(static_cast<std::uint32_t>(entries_.size())));
    std::uint32_t cursor = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> at;  // payload, scales
    for (Entry const& e : entries_) {
      std::uint32_t p = cursor;
      cursor += static_cast<std::uint32_t>(e.payload.size());
      std::uint32_t s = cursor;
      cursor += static_cast<std::uint32_t>(e.scalePayload.size());
      at.emplace_back(p, s);
    }
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      Entry const& e = entries_[i];
      putU16(out, static_cast<std::uint32_t>(e.name.size()));
      putBytes(out, e.name);
      putU8(out, static_cast<std::uint32_t>(e.dims.size()));
      for (auto d : e.dims) putU32(out, d);
      putU8(out, e.type);
      putU32(out, e.offset.value_or(at[i].first));
      putU32(out, e.length.value_or(static_cast<std::uint32_t>(e.payload.size())));
      putU32(out, e.scaleOffset.value_or(at[i].second));
      putU32(out, e.scaleLength.value_or(static_cast<std::uint32_t>(e.scalePayload.size())));
    }
    if (!writePayloadBase) return out;
    putU32(out, payloadBase.value_or(static_cast<std::uint32_t>(out.size() + 4)));
    for (Entry const& e : entries_) {
      putBytes(out, e.payload);
      putBytes(out, e.scalePayload);
    }
    return out;
  }

 private:
  std::deque<Entry> entries_;  // deque: returned references stay valid
};

}  // namespace velnor::testing
