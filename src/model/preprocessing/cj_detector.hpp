// Chinese/Japanese detector ("chinese_japanese.bin"): a stretch holding kana
// is Japanese outright; a Han-only stretch is scored by a hashed linear model
// over character n-grams, skip pairs, a length and a repetition feature.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace velnor::model::preprocessing {

struct ChineseJapaneseEvidence {
  double japanese = 0.0;   // probability that the stretch is Japanese
  double threshold = 0.5;  // Japanese exactly when japanese >= threshold
  bool byKana = false;     // decided by kana, the model was not consulted
};

// Feature hashing; the scratch makes it single-threaded.
class HashedCjFeatures {
 public:
  // orderMask bit n (1..4): contiguous n-grams of length n; flags value 4:
  // skip pairs at distance 2, value 8: at distance 3.
  HashedCjFeatures(std::uint32_t orderMask = 30, std::uint32_t flags = 12)
      : orderMask_(orderMask), flags_(flags) {}
  void configure(std::uint32_t orderMask, std::uint32_t flags) {
    orderMask_ = orderMask;
    flags_ = flags;
  }

  // Sorted, duplicate-free feature hashes of the stretch; valid until the next call.
  std::span<std::uint64_t const> extract(std::span<char32_t const> stretch);
  // The same hashes in no particular order, duplicates kept; valid until the
  // next call.
  std::span<std::uint64_t const> collect(std::span<char32_t const> stretch);

  void appendContiguous(std::span<char32_t const> stretch);
  void appendSkips(std::span<char32_t const> stretch);
  void appendShape(std::span<char32_t const> stretch);

  // 64-bit FNV-1a over the word count and the words, each 32-bit little-endian.
  static std::uint64_t hash(std::span<std::uint32_t const> words);

  std::size_t scratchBytes() const { return hashes_.capacity() * sizeof(std::uint64_t); }
  std::uint32_t orderMask() const { return orderMask_; }
  std::uint32_t flags() const { return flags_; }

 private:
  std::uint32_t orderMask_;
  std::uint32_t flags_;
  std::vector<std::uint64_t> hashes_;
};

class HashedLinearCjModel {
 public:
  struct Score {
    std::int32_t sum = 0;
    std::int32_t threshold = 0;
    float scale = 1.0f;
  };

  HashedLinearCjModel() = default;
  // The largest file the path constructor accepts; the shipped model is 1 MiB.
  static constexpr std::uint64_t kMaxFileBytes = std::uint64_t{256} << 20;  // 256 MiB

  // Reads the whole file, which must be a regular file of at most
  // kMaxFileBytes, and loads it; throws std::runtime_error ("cannot open CJ
  // linear model ...", also for a directory, FIFO or device, "CJ linear model
  // ... is larger than ...", "cannot read CJ linear model ..." or a load
  // message).
  explicit HashedLinearCjModel(std::filesystem::path const& path);

  // Checks header and size and takes the file's bytes (copied into the
  // model's own buffer). Throws "invalid CJ linear model magic", "unsupported
  // CJ linear model header" or "CJ linear model payload has the wrong size";
  // the model is unchanged then.
  void load(std::span<std::uint8_t const> bytes);

  // Weight sum over the distinct buckets the stretch's features hit.
  Score score(std::span<char32_t const> stretch);
  // Signed weight of a bucket; 0 for a bucket outside the table.
  std::int32_t weight(std::uint32_t bucket) const;

  std::uint32_t hashBuckets() const { return hashBuckets_; }
  std::uint32_t weightBits() const { return weightBits_; }
  std::int32_t threshold() const { return threshold_; }
  float scale() const { return scale_; }
  std::size_t modelFileBytes() const { return fileBytes_; }
  std::size_t runtimeTableBytes() const { return tableBytes_; }
  std::size_t scratchBytes() const {
    return features_.scratchBytes() +
           (buckets_.capacity() + slots_.capacity()) * sizeof(std::uint32_t);
  }
  HashedCjFeatures const& features() const { return features_; }

 private:
  std::uint32_t hashBuckets_ = 0;
  std::uint32_t weightBits_ = 0;
  std::int32_t threshold_ = 0;
  float scale_ = 1.0f;
  std::size_t fileBytes_ = 0;
  // The whole file; the packed weights are used in place behind its header
  // (addressed by offset so that copies of the model stay valid).
  std::vector<std::uint8_t> file_;
  std::size_t tableBytes_ = 0;
  static constexpr std::uint32_t kEmptySlot = 0xFFFFFFFFu;  // above every bucket
  // Stretches of at most kBitmapLimit features are made distinct with a
  // bitmap of kBitmapBits bits, longer ones with the set of slots.
  static constexpr std::size_t kBitmapLimit = 256;
  static constexpr std::uint32_t kBitmapBits = 4096;
  std::vector<std::uint32_t> buckets_;  // distinct buckets of the stretch
  std::vector<std::uint32_t> slots_;    // the set that finds them in a long stretch
  HashedCjFeatures features_;
};

class ChineseJapaneseDetector {
 public:
  explicit ChineseJapaneseDetector(std::filesystem::path const& path) : model_(path) {}
  explicit ChineseJapaneseDetector(HashedLinearCjModel model) : model_(std::move(model)) {}

  // Throws std::invalid_argument for an empty stretch or a character outside
  // Han and kana (checked over the whole stretch, also after a kana).
  ChineseJapaneseEvidence evaluateOne(std::span<char32_t const> stretch);
  ChineseJapaneseEvidence evaluate(std::span<char32_t const> stretch) {
    return evaluateOne(stretch);
  }
  std::vector<ChineseJapaneseEvidence> evaluateBatch(
      std::span<std::vector<char32_t> const> stretches);

  std::size_t modelFileBytes() const { return model_.modelFileBytes(); }
  std::size_t runtimeTableBytes() const { return model_.runtimeTableBytes(); }
  std::size_t scratchBytes() const { return model_.scratchBytes(); }
  HashedLinearCjModel& model() { return model_; }
  HashedLinearCjModel const& model() const { return model_; }

 private:
  HashedLinearCjModel model_;
};

// Logistic function in the form that never overflows.
double stableLogistic(double x);

}  // namespace velnor::model::preprocessing
