/*
 * Parses a binary artifact of named tensors into memory and answers lookups on it by name. Loading
 * checks the magic and version, reads the whole entry table through a bounds-checked cursor, then
 * copies each payload out as floats, int8 values with row scales, or text. Shapes, payload bounds,
 * finiteness, duplicate names and overlaps are checked before a Weights object exists, so any
 * failure throws and leaves nothing half built. Lookups afterwards read the finished storage
 * without changing it, and asking for an absent tensor throws too.
 */
#include "model/weights.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/model_file.hpp"

namespace velnor::model {
namespace {

constexpr char kMagic[8] = {'R', 'P', 'S', 'E', 'G', '2', 0, 0};
constexpr std::uint32_t kVersion = 3;
constexpr char const* kTruncated = "segmenter weights: payload runs past the end of the file";

// Being noreturn lets tensor() end in a call to this without a return statement.
[[noreturn]] void fail(std::string const& message) {
  throw std::runtime_error(message);
}

// Bounds-checked little-endian cursor over the file buffer.
class Cursor {
 public:
  explicit Cursor(std::span<std::uint8_t const> bytes) : bytes_(bytes) {}

  // Compares against the bytes left instead of forming pos_ + n, which could wrap. The subtraction
  // cannot wrap because each read calls this before moving pos_, so pos_ stays within the buffer.
  void need(std::size_t n) const {
    if (n > bytes_.size() - pos_) fail(kTruncated);
  }
  std::uint8_t u8() {
    need(1);
    return bytes_[pos_++];
  }
  std::uint16_t u16() {
    need(2);
    auto v = static_cast<std::uint16_t>(bytes_[pos_] | (bytes_[pos_ + 1] << 8));
    pos_ += 2;
    return v;
  }
  std::uint32_t u32() {
    need(4);
    std::uint32_t v = 0;
    // Goes from the highest byte down, so bytes 03 01 00 00 give 0x0103 = 259 on any host.
    for (int i = 3; i >= 0; --i) v = (v << 8) | bytes_[pos_ + static_cast<std::size_t>(i)];
    pos_ += 4;
    return v;
  }
  std::string bytes(std::size_t n) {
    need(n);
    std::string s(reinterpret_cast<char const*>(bytes_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  std::size_t remaining() const { return bytes_.size() - pos_; }

 private:
  std::span<std::uint8_t const> bytes_;
  std::size_t pos_ = 0;
};

// One row of the entry table as read, before any check. Offsets count from the payload base and
// lengths are in bytes, not elements.
struct RawEntry {
  std::string name;
  std::vector<std::uint32_t> dims;
  std::uint8_t type = 0;
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  std::uint32_t scaleOffset = 0;
  std::uint32_t scaleLength = 0;
};

// Product of the dims, 0 for rank 0; false when it does not fit in 64 bits
// (such a shape cannot match any 32-bit payload length).
bool dimsCount(std::vector<std::uint32_t> const& dims, std::uint64_t& count) {
  if (dims.empty()) {
    count = 0;
    return true;
  }
  std::uint64_t product = 1;
  for (std::uint32_t d : dims) {
    // The overflow test runs before a later zero can bring the product back to 0, so the order of
    // dims matters: three dims of 4294967295 followed by 0 are reported as not fitting.
    if (__builtin_mul_overflow(product, static_cast<std::uint64_t>(d), &product)) return false;
  }
  count = product;
  return true;
}

// The `length` bytes at `offset` in the payload area, which runs from `base`
// to the end of the file. Sums are taken in 64 bits: an entry can never
// reach back before the payload area.
std::uint8_t const* payloadAt(std::span<std::uint8_t const> file, std::uint32_t base,
                              std::uint32_t offset, std::uint32_t length) {
  std::uint64_t const position = std::uint64_t{base} + offset;
  // The position is tested first so that the subtraction after it cannot wrap. An empty payload
  // exactly at the end of the file passes.
  if (position > file.size() || length > file.size() - position) fail(kTruncated);
  return file.data() + position;
}

// One stretch of the payload area an entry reads, for the overlap check.
struct Region {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  // Borrowed from the entry table, which must stay alive and unmoved until the overlap check is
  // done.
  std::string const* name = nullptr;
};

// Every entry reads bytes of its own: two entries whose payloads share a byte
// mean a damaged entry table (the exporter lays payloads one after another).
void checkNoOverlap(std::vector<Region>& regions) {
  std::sort(regions.begin(), regions.end(),
            [](Region const& a, Region const& b) { return a.start < b.start; });
  // Once sorted by start, comparing neighbours is enough: if any two regions overlap, some
  // adjacent pair does. Ends are exclusive, so [0, 8) and [8, 12) pass while [0, 8) and [4, 12)
  // fail.
  for (std::size_t i = 1; i < regions.size(); ++i) {
    if (regions[i].start < regions[i - 1].end) {
      fail("segmenter weights: " + *regions[i - 1].name + " and " + *regions[i].name +
           " overlap in the payload");
    }
  }
}

void checkFinite(std::vector<float> const& values, std::string const& name) {
  for (float v : values) {
    if (!std::isfinite(v)) fail("segmenter weights: " + name + " holds a value that is not finite");
  }
}

// Each byte is widened before its shift; a plain p[3] << 24 would be done in signed int and could
// reach the sign bit.
std::uint32_t readU32(std::uint8_t const* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Reads through readU32 and memcpy, so the source needs no float alignment. It trusts n for both
// the allocation and the reads, so callers must bounds-check the payload first.
void copyFloats(std::uint8_t const* p, std::size_t n, std::vector<float>& out) {
  out.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    std::uint32_t bits = readU32(p + 4 * i);
    std::memcpy(&out[i], &bits, sizeof bits);
  }
}

}  // namespace

std::int64_t Tensor::count() const {
  if (shape.empty()) return 0;
  std::int64_t product = 1;
  for (std::int64_t d : shape) {
    // Saturates rather than wraps, so an oversized shape yields an extreme count and not a small
    // plausible one.
    if (__builtin_mul_overflow(product, d, &product)) {
      return (d < 0) ? std::numeric_limits<std::int64_t>::min()
                     : std::numeric_limits<std::int64_t>::max();
    }
  }
  return product;
}

// Number of values per index of the first dimension: shape {4, 3, 2} gives 24 / 4 = 6. The early
// return also prevents a division by zero.
std::int64_t Tensor::rowWidth() const {
  if (shape.empty() || shape[0] <= 0) return 0;
  return count() / shape[0];
}

Weights Weights::load(std::string const& path) {
  // This buffer dies on return, which is fine because loadFromBytes copies every payload into the
  // storage.
  std::vector<std::uint8_t> const buffer =
      readModelFile(path, kMaxFileBytes,
                    {"segmenter weights: cannot open " + path,
                     "segmenter weights: " + path + " is larger than the limit of " +
                         std::to_string(kMaxFileBytes) + " bytes",
                     "segmenter weights: short read from " + path});
  return loadFromBytes(buffer, path);
}

Weights Weights::loadFromBytes(std::span<std::uint8_t const> file, std::string const& path) {
  if (file.size() < 8 || std::memcmp(file.data(), kMagic, 8) != 0) {
    fail("segmenter weights: " + path + " is not an RPSEG2 artifact");
  }
  Cursor cursor(file.subspan(8));
  std::uint32_t const version = cursor.u32();
  if (version != kVersion) {
    fail("segmenter weights: version " + std::to_string(version) + " in " + path +
         ", this reader needs " + std::to_string(kVersion) +
         "; re-export with training/export_segmenter_weights");
  }
  std::uint32_t const entryCount = cursor.u32();

  // Every entry takes at least 20 bytes, so the file bounds how many can be
  // reserved; a hostile count runs into the truncation check instead.
  std::vector<RawEntry> entries;
  // The 20 bytes are an entry with an empty name and rank 0: 2 for the name length, 1 for the
  // rank, 1 for the type and 16 for the four offsets and lengths.
  entries.reserve(std::min<std::size_t>(entryCount, cursor.remaining() / 20));
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    RawEntry e;
    std::uint16_t const nameLength = cursor.u16();
    e.name = cursor.bytes(nameLength);
    std::uint8_t const rank = cursor.u8();
    e.dims.reserve(rank);
    for (unsigned r = 0; r < rank; ++r) e.dims.push_back(cursor.u32());
    e.type = cursor.u8();
    e.offset = cursor.u32();
    e.length = cursor.u32();
    e.scaleOffset = cursor.u32();
    e.scaleLength = cursor.u32();
    entries.push_back(std::move(e));
  }
  // This is the last header field. File size minus the cursor's remaining bytes is therefore the
  // absolute offset where the table ends, and a base equal to it is accepted.
  std::uint32_t const payloadBase = cursor.u32();
  // The payload area follows the entry table; a base inside the header or the
  // table would let entries read those bytes as payload.
  if (payloadBase < file.size() - cursor.remaining()) {
    fail("segmenter weights: the payload of " + path + " starts inside its entry table");
  }

  auto storage = std::make_shared<Storage>();
  std::vector<Region> regions;
  // An int8 entry adds two regions, its data and its scales; the other types add one.
  regions.reserve(2 * entries.size());
  // Offsets stay relative to the payload base, which all entries share. Empty reads are skipped
  // because an empty region at 4 would otherwise count as overlapping [0, 8). The name's address
  // is kept, so pass the entry's own name, not a temporary.
  auto const reads = [&](std::string const& name, std::uint32_t offset, std::uint32_t length) {
    if (length > 0)
      regions.push_back({std::uint64_t{offset}, std::uint64_t{offset} + length, &name});
  };
  for (RawEntry const& e : entries) {
    std::uint64_t count = 0;
    bool const countFits = dimsCount(e.dims, count);
    Tensor t;
    t.shape.assign(e.dims.begin(), e.dims.end());
    if (e.type == 0) {
      // The division guard keeps 4 * count from wrapping: a count of 2^62 would otherwise become 0
      // and match an empty payload.
      if (!countFits || count > std::numeric_limits<std::uint64_t>::max() / 4 ||
          e.length != 4 * count) {
        fail("segmenter weights: " + e.name + " float payload does not match its shape");
      }
      copyFloats(payloadAt(file, payloadBase, e.offset, e.length), count, t.values);
      checkFinite(t.values, e.name);
      reads(e.name, e.offset, e.length);
    } else if (e.type == 1) {
      // There is one float scale per row of the first dimension: shape {3, 5} needs 15 data bytes
      // and 12 scale bytes.
      std::uint64_t const rows = e.dims.empty() ? 0 : e.dims[0];
      if (!countFits || e.length != count || e.scaleLength != 4 * rows) {
        fail("segmenter weights: " + e.name + " int8 payload does not match its shape");
      }
      std::uint8_t const* data = payloadAt(file, payloadBase, e.offset, e.length);
      t.quantized.assign(reinterpret_cast<std::int8_t const*>(data),
                         reinterpret_cast<std::int8_t const*>(data) + e.length);
      // Bounds first: a row count with a zero inner dimension could otherwise
      // size a scale vector far beyond anything the file holds.
      std::uint8_t const* scales = payloadAt(file, payloadBase, e.scaleOffset, e.scaleLength);
      copyFloats(scales, rows, t.scales);
      checkFinite(t.scales, e.name);
      reads(e.name, e.offset, e.length);
      reads(e.name, e.scaleOffset, e.scaleLength);
    } else if (e.type == 2) {
      // Text takes its size from the byte length alone; its shape is stored but not compared with
      // it.
      std::uint8_t const* data = payloadAt(file, payloadBase, e.offset, e.length);
      t.text.assign(reinterpret_cast<char const*>(data), e.length);
      reads(e.name, e.offset, e.length);
    } else {
      fail("segmenter weights: " + e.name + " has unknown dtype " + std::to_string(e.type));
    }
    storage->names.push_back(e.name);
    // emplace keeps the first tensor of a name and reports the second, which ends the load.
    if (!storage->tensors.emplace(e.name, std::move(t)).second) {
      fail("segmenter weights: duplicate tensor " + e.name);
    }
  }
  checkNoOverlap(regions);
  return Weights(std::move(storage));
}

bool Weights::has(std::string_view name) const {
  return storage_ && storage_->tensors.find(name) != storage_->tensors.end();
}

// The reference points into the storage, so it must not outlive it.
Tensor const& Weights::tensor(std::string_view name) const {
  if (storage_) {
    auto it = storage_->tensors.find(name);
    if (it != storage_->tensors.end()) return it->second;
  }
  fail("segmenter weights: tensor " + std::string(name) + " is missing");
}

// A numeric entry gives an empty string here, since the loader fills text for type 2 alone.
std::string const& Weights::text(std::string_view name) const {
  return tensor(name).text;
}

// Returns the first value even when the tensor holds more. Int8 and text entries leave values
// empty and so throw.
float Weights::scalar(std::string_view name) const {
  Tensor const& t = tensor(name);
  if (t.values.empty()) fail("segmenter weights: " + std::string(name) + " is not a scalar");
  return t.values.front();
}

std::vector<std::string> const& Weights::names() const {
  // Static so that the returned reference stays valid when there is no storage.
  static std::vector<std::string> const kNone;
  return storage_ ? storage_->names : kNone;
}

}  // namespace velnor::model
