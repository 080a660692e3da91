// The segmenter weights artifact ("segmenter.bin"): a read-only collection of
// named tensors (float matrices, int8 matrices with per-row scales, and text
// entries) together with the order in which they stand in the file.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velnor::model {

// One named entry of the artifact. Which of `values`, `quantized`/`scales` or
// `text` is filled tells the entry's type.
struct Tensor {
  std::vector<std::int64_t> shape;     // outermost first; may be empty
  std::vector<float> values;           // float entries
  std::vector<std::int8_t> quantized;  // int8 entries, row-major
  std::vector<float> scales;           // int8 entries: one scale per row (shape[0])
  std::string text;                    // text entries, bytes as stored

  // Product of all dimensions; 0 for rank 0. Saturates instead of overflowing.
  std::int64_t count() const;
  // count() / shape[0]; 0 when the shape is empty or shape[0] <= 0.
  std::int64_t rowWidth() const;
};

// Shared, immutable tensors. Copies share one storage; a default-constructed
// Weights holds none (has() is false, every lookup fails as for a missing name).
class Weights {
 public:
  struct Storage {
    std::map<std::string, Tensor, std::less<>> tensors;
    std::vector<std::string> names;  // in file order
  };

  Weights() = default;

  // The largest artifact load accepts. Loading briefly holds the file twice;
  // the shipped artifact is well under 1 MiB.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{1} << 30;  // 1 GiB

  // Reads and checks the whole file. Throws std::runtime_error whose message
  // begins with "segmenter weights: " on any failure; nothing is kept then.
  // Besides its shape, every entry's payload must lie inside the payload area
  // (which starts after the entry table), no two entries may share a payload
  // byte, and every float value and int8 scale must be finite.
  // Only a regular file of at most kMaxFileBytes is read ("cannot open" for
  // anything else, such as a directory, FIFO or device; "is larger than" for
  // a larger one).
  static Weights load(std::string const& path);
  // The same checks over bytes already in memory; `path` only names the source
  // in messages.
  static Weights loadFromBytes(std::span<std::uint8_t const> bytes, std::string const& path);

  bool has(std::string_view name) const;
  // Throws std::runtime_error "segmenter weights: tensor <name> is missing".
  Tensor const& tensor(std::string_view name) const;
  // tensor(name).text: empty for a non-text entry.
  std::string const& text(std::string_view name) const;
  // First float value; throws "segmenter weights: <name> is not a scalar" when
  // the entry holds no float values.
  float scalar(std::string_view name) const;
  // Every entry name in file order.
  std::vector<std::string> const& names() const;

  // References returned above stay valid while any copy sharing the storage lives.

 private:
  explicit Weights(std::shared_ptr<Storage const> storage) : storage_(std::move(storage)) {}
  std::shared_ptr<Storage const> storage_;
};

}  // namespace velnor::model
