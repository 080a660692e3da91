/*
 * Decides whether a stretch of Han and kana is Japanese or Chinese. evaluateOne answers at once
 * when it sees kana; otherwise score collects feature hashes from HashedCjFeatures, reduces them
 * to distinct weight buckets, sums the weights, and evaluateOne turns sum and threshold into
 * probabilities. The hashing recipe and the weight table belong together: changing a tag, a mixing
 * step or a word count sends features to other buckets. The feature and bucket vectors are scratch
 * reused between calls, so an instance serves one thread at a time.
 */
#include "model/preprocessing/cj_detector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/model_file.hpp"

namespace velnor::model::preprocessing {
namespace {

constexpr std::uint64_t kFnvBasis = 0xcbf29ce484222325ull;
constexpr std::uint64_t kFnvPrime = 0x100000001b3ull;
constexpr char kMagic[8] = {'C', 'J', 'H', 'S', 'M', '1', 0, 0};
// 8 bytes of magic and seven 32-bit fields; the packed weights start right behind.
constexpr std::size_t kHeaderBytes = 36;

// These lie just above 0x10FFFF, the last code point, so no valid character can produce the same
// word as a marker or tag.
constexpr std::uint32_t kBegin = 0x110000, kEnd = 0x110001, kNgramTag = 0x110002,
                        kSkip2Tag = 0x110003, kSkip3Tag = 0x110004, kLengthTag = 0x110005,
                        kRepeatTag = 0x110006;

// Wraps modulo 2^64, which changes nothing, because the products in mix wrap the same way.
constexpr std::uint64_t kFnvPrime2 = kFnvPrime * kFnvPrime;

// FNV-1a over the word's four bytes, low byte first. A zero byte leaves the
// state to the multiplication alone, so the two high bytes of a code point in
// the Basic Multilingual Plane (most Han and every kana) take one
// multiplication by the squared prime, the same value in half the steps.
std::uint64_t mix(std::uint64_t state, std::uint32_t word) {
  state = (state ^ (word & 0xFF)) * kFnvPrime;
  state = (state ^ ((word >> 8) & 0xFF)) * kFnvPrime;
  if ((word >> 16) == 0) return state * kFnvPrime2;
  state = (state ^ ((word >> 16) & 0xFF)) * kFnvPrime;
  return (state ^ (word >> 24)) * kFnvPrime;
}

// Assembled byte by byte, so neither the host's byte order nor the pointer's alignment matters.
std::uint32_t le32(std::uint8_t const* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Stretches up to this long look for a repeated character by comparing pairs.
constexpr std::size_t kPairwiseRepeatLimit = 24;

// Half-width katakana (from U+FF66) is outside both ranges, so evaluateOne refuses it.
bool isKana(char32_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF);
}
// The iteration mark U+3005 is in neither these ranges nor those of isKana.
bool isHan(char32_t c) {
  return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x2FA1F);
}

}  // namespace

// Both branches give exp an argument that is not positive. With the second form alone, x = 1000
// would become infinity divided by infinity.
double stableLogistic(double x) {
  if (x >= 0) return 1.0 / (1.0 + std::exp(-x));
  double const e = std::exp(x);
  return e / (1.0 + e);
}

// The word count goes in first, so sequences of different length start from different states. The
// append methods build the same value by hand from a shared prefix, and must keep to this order.
std::uint64_t HashedCjFeatures::hash(std::span<std::uint32_t const> words) {
  std::uint64_t state = mix(kFnvBasis, static_cast<std::uint32_t>(words.size()));
  for (std::uint32_t w : words) state = mix(state, w);
  return state;
}

// Slides windows of 1 to 4 items over the stretch framed by a begin and an end marker, so that
// first and last characters give features of their own. Two characters make four items and, with
// every order enabled, 4 + 3 + 2 + 1 = 10 hashes.
void HashedCjFeatures::appendContiguous(std::span<char32_t const> stretch) {
  std::size_t const padded = stretch.size() + 2;
  // Presents the framed stretch without copying it: index 0 is the begin marker, padded - 1 the
  // end marker, and the characters lie between, shifted by one.
  auto item = [&](std::size_t k) -> std::uint32_t {
    if (k == 0) return kBegin;
    if (k == padded - 1) return kEnd;
    return static_cast<std::uint32_t>(stretch[k - 1]);
  };
  for (std::uint32_t n = 1; n <= 4; ++n) {
    if (!(orderMask_ & (1u << n)) || padded < n) continue;
    // The count n + 1 covers the tag and the n items, so the finished state equals hash() over the
    // tag followed by the items. Computing it once saves two mixes per window.
    std::uint64_t const prefix = mix(mix(kFnvBasis, n + 1), kNgramTag);
    for (std::size_t start = 0; start + n <= padded; ++start) {
      std::uint64_t state = prefix;
      for (std::size_t k = 0; k < n; ++k) state = mix(state, item(start + k));
      hashes_.push_back(state);
    }
  }
}

// Pairs characters a fixed distance apart, without the begin and end markers: at distance 2 the
// stretch ABCD gives A with C and B with D.
void HashedCjFeatures::appendSkips(std::span<char32_t const> stretch) {
  std::size_t const n = stretch.size();
  auto pairs = [&](std::uint32_t tag, std::size_t distance) {
    // 3 words: the tag and the two characters.
    std::uint64_t const prefix = mix(mix(kFnvBasis, 3), tag);
    for (std::size_t i = 0; i + distance < n; ++i) {
      hashes_.push_back(mix(mix(prefix, static_cast<std::uint32_t>(stretch[i])),
                            static_cast<std::uint32_t>(stretch[i + distance])));
    }
  };
  if ((flags_ & 4) && n > 2) pairs(kSkip2Tag, 2);
  if ((flags_ & 8) && n > 3) pairs(kSkip3Tag, 3);
}

// Adds one length feature and, if some character occurs twice, one repetition feature. Lengths
// from 12 up share the word 0x12000C; a stretch of 3 gives 0x120003. These words lie above the
// code points and the tags.
void HashedCjFeatures::appendShape(std::span<char32_t const> stretch) {
  std::size_t const n = stretch.size();
  std::uint32_t const length[] = {
      kLengthTag, 0x120000u + static_cast<std::uint32_t>(std::min<std::size_t>(n, 12))};
  hashes_.push_back(hash(length));
  // Repetition: sort a copy of the characters behind the hashes, look for a
  // neighbouring pair, then drop the copy (no allocation once grown).
  // A short stretch is compared pair by pair instead.
  bool repeated = false;
  // At the limit of 24 characters this costs at most 276 comparisons.
  if (n <= kPairwiseRepeatLimit) {
    for (std::size_t i = 1; i < n && !repeated; ++i) {
      for (std::size_t j = 0; j < i; ++j) repeated |= stretch[i] == stretch[j];
    }
  } else {
    // An index, not an iterator, because the push_back calls below may move the buffer. The
    // features under the mark stay untouched by the sort.
    std::size_t const mark = hashes_.size();
    for (char32_t c : stretch) hashes_.push_back(c);
    std::sort(hashes_.begin() + static_cast<std::ptrdiff_t>(mark), hashes_.end());
    repeated = std::adjacent_find(hashes_.begin() + static_cast<std::ptrdiff_t>(mark),
                                  hashes_.end()) != hashes_.end();
    hashes_.resize(mark);
  }
  // One feature however many characters repeat; the absence of a repetition adds nothing.
  if (repeated) {
    std::uint32_t const tag[] = {kRepeatTag};
    hashes_.push_back(hash(tag));
  }
}

std::span<std::uint64_t const> HashedCjFeatures::collect(std::span<char32_t const> stretch) {
  hashes_.clear();
  // With every order and both skip distances enabled, n characters (3 or more) give at most 6n - 1
  // hashes: 4n + 2 windows, 2n - 5 pairs and 2 shape features. Only the temporary copy in
  // appendShape can need more.
  hashes_.reserve(6 * stretch.size() + 16);
  appendContiguous(stretch);
  appendSkips(stretch);
  appendShape(stretch);
  return hashes_;
}

std::span<std::uint64_t const> HashedCjFeatures::extract(std::span<char32_t const> stretch) {
  collect(stretch);
  // unique removes neighbouring duplicates alone, so the sort has to come first.
  std::sort(hashes_.begin(), hashes_.end());
  hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
  return hashes_;
}

HashedLinearCjModel::HashedLinearCjModel(std::filesystem::path const& path) {
  load(readModelFile(path, kMaxFileBytes,
                     {"cannot open CJ linear model " + path.string(),
                      "CJ linear model " + path.string() + " is larger than the limit of " +
                          std::to_string(kMaxFileBytes) + " bytes",
                      "cannot read CJ linear model " + path.string()}));
}

// Parses and checks everything before the first member is assigned, which is what keeps the model
// unchanged when a check throws.
void HashedLinearCjModel::load(std::span<std::uint8_t const> bytes) {
  // The size test must come first, since memcmp and the le32 calls below read inside the header.
  if (bytes.size() < kHeaderBytes || std::memcmp(bytes.data(), kMagic, 8) != 0) {
    throw std::runtime_error("invalid CJ linear model magic");
  }
  std::uint8_t const* p = bytes.data();
  std::uint32_t const version = le32(p + 8), buckets = le32(p + 12), orderMask = le32(p + 16),
                      flags = le32(p + 20), bits = le32(p + 24);
  auto const threshold = static_cast<std::int32_t>(le32(p + 28));
  float scale;
  std::uint32_t const scaleBits = le32(p + 32);
  // Copies the bit pattern into the float; reading the integer through a float pointer would break
  // the aliasing rules.
  std::memcpy(&scale, &scaleBits, 4);
  // score takes hashBuckets_ - 1 as a bit mask, which reaches every bucket only for a power of
  // two. Zero is excluded separately because it passes the bit test.
  bool const powerOfTwo = buckets != 0 && (buckets & (buckets - 1)) == 0;
  if (version != 1 || !powerOfTwo || (bits != 4 && bits != 8 && bits != 16)) {
    throw std::runtime_error("unsupported CJ linear model header");
  }
  // Widened to 64 bits because buckets times bits can exceed 32. Rounded up to whole bytes: 1024
  // buckets of 4 bits take 512 bytes, a single one takes 1.
  std::uint64_t const payload = (static_cast<std::uint64_t>(buckets) * bits + 7) / 8;
  if (bytes.size() != kHeaderBytes + payload) {
    throw std::runtime_error("CJ linear model payload has the wrong size");
  }
  file_.assign(bytes.begin(), bytes.end());
  features_.configure(orderMask, flags);
  hashBuckets_ = buckets;
  weightBits_ = bits;
  threshold_ = threshold;
  scale_ = scale;
  fileBytes_ = bytes.size();
  tableBytes_ = static_cast<std::size_t>(payload);
}

std::int32_t HashedLinearCjModel::weight(std::uint32_t bucket) const {
  // A default-constructed model has no buckets, so this answers 0 for any bucket.
  if (bucket >= hashBuckets_ || file_.size() < kHeaderBytes) return 0;
  std::uint8_t const* weights = file_.data() + kHeaderBytes;
  switch (weightBits_) {
    case 8:
      return static_cast<std::int8_t>(weights[bucket]);
    case 16:
      return static_cast<std::int16_t>(
          static_cast<std::uint16_t>(weights[2 * bucket] | (weights[2 * bucket + 1] << 8)));
    // Two weights share a byte, the even bucket in the low half. The byte 0x9C holds 12 - 16 = -4
    // for bucket 0 and 9 - 16 = -7 for bucket 1.
    case 4: {
      std::uint8_t const byte = weights[bucket / 2];
      int const nibble = (bucket % 2 == 0) ? (byte & 0xF) : (byte >> 4);
      return nibble >= 8 ? nibble - 16 : nibble;
    }
    default:
      return 0;
  }
}

HashedLinearCjModel::Score HashedLinearCjModel::score(std::span<char32_t const> stretch) {
  // Distinct buckets of all the features (which equal those of the distinct
  // features), found without sorting.
  auto const hashes = features_.collect(stretch);
  // An unloaded model gets mask 0, which sends all features to bucket 0; the sum then stays 0
  // because there are no weights to read.
  std::uint32_t const mask = hashBuckets_ == 0 ? 0 : hashBuckets_ - 1;
  // A stretch of a name's usual length is made distinct with a bitmap of
  // the buckets' low bits, which clears almost every bucket at once; only a
  // bucket whose bit is already set is looked for among those kept. Longer
  // stretches, whose bits would fill the map, use an open-addressing set.
  buckets_.resize(hashes.size());
  // Has room for one bucket per hash, so count never passes its end.
  std::uint32_t* const kept = buckets_.data();
  std::size_t count = 0;
  if (hashes.size() <= kBitmapLimit) {
    std::array<std::uint64_t, kBitmapBits / 64> seen{};
    for (std::uint64_t h : hashes) {
      auto const bucket = static_cast<std::uint32_t>(h) & mask;
      std::uint32_t const bit = bucket % kBitmapBits;
      std::uint64_t const flag = std::uint64_t{1} << (bit % 64);
      bool fresh = (seen[bit / 64] & flag) == 0;
      // A set bit may belong to another bucket: 5 and 4101 share bit 5, as 4101 % 4096 = 5. The
      // search tells such a clash from a true duplicate.
      if (!fresh) fresh = std::find(kept, kept + count, bucket) == kept + count;
      seen[bit / 64] |= flag;
      // Written in either case and kept only if count advances; a duplicate's entry is overwritten
      // by the next bucket or cut off by the final resize.
      kept[count] = bucket;
      count += fresh ? 1 : 0;
    }
  } else {
    // A power of two at least twice the number of hashes: 300 hashes get 1024 slots. At most half
    // the slots fill, so the probing loop below always meets an empty one and ends.
    std::size_t slots = 64;
    while (slots < 2 * hashes.size()) slots *= 2;
    slots_.assign(slots, kEmptySlot);
    for (std::uint64_t h : hashes) {
      auto const bucket = static_cast<std::uint32_t>(h) & mask;
      std::size_t i = bucket & (slots - 1);
      while (slots_[i] != bucket && slots_[i] != kEmptySlot) i = (i + 1) & (slots - 1);
      if (slots_[i] == bucket) continue;
      slots_[i] = bucket;
      kept[count++] = bucket;
    }
  }
  buckets_.resize(count);
  // Summed wide and clamped so that no stretch can overflow the 32-bit sum.
  std::int64_t sum = 0;
  if (file_.size() >= kHeaderBytes && buckets_.size() != 0) {
    std::uint8_t const* weights = file_.data() + kHeaderBytes;
    switch (weightBits_) {
      case 4:
        // The nibble's sign taken by arithmetic: its sign bit is as often
        // set as not, which a branch cannot guess.
        for (std::uint32_t b : buckets_) {
          // Same weight as weight() gives for 4 bits: 12 ^ 8 = 4 and 4 - 8 = -4, while 3 ^ 8 = 11
          // and 11 - 8 = 3.
          int const nibble = (weights[b / 2] >> (4 * (b % 2))) & 0xF;
          sum += (nibble ^ 8) - 8;
        }
        break;
      default:
        for (std::uint32_t b : buckets_) sum += weight(b);
        break;
    }
  }
  sum = std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                 std::numeric_limits<std::int32_t>::max());
  return {static_cast<std::int32_t>(sum), threshold_, scale_};
}

ChineseJapaneseEvidence ChineseJapaneseDetector::evaluateOne(std::span<char32_t const> stretch) {
  if (stretch.empty()) {
    throw std::invalid_argument("ChineseJapaneseDetector requires a non-empty CJ span");
  }
  bool kana = false;
  // Goes on after a kana so that a foreign character later in the stretch is still refused.
  for (char32_t c : stretch) {
    if (isKana(c)) {
      kana = true;
    } else if (!isHan(c)) {
      throw std::invalid_argument(
          "ChineseJapaneseDetector accepts only Han, Hiragana, and Katakana");
    }
  }
  if (kana) return {1.0, 0.5, true};
  auto const s = model_.score(stretch);
  // Sum and threshold pass through the same scale and logistic, so for a positive scale their
  // order survives, up to rounding. Sum 30, threshold 10 and scale 0.1 give logits 3 and 1, or
  // about 0.953 against 0.731: Japanese.
  float const logit = static_cast<float>(s.sum) * s.scale;
  float const threshold = static_cast<float>(s.threshold) * s.scale;
  return {stableLogistic(logit), stableLogistic(threshold), false};
}

std::vector<ChineseJapaneseEvidence> ChineseJapaneseDetector::evaluateBatch(
    std::span<std::vector<char32_t> const> stretches) {
  std::vector<ChineseJapaneseEvidence> out;
  out.reserve(stretches.size());
  // Results keep the order of the input. An exception from one stretch ends the whole batch
  // without a result.
  for (auto const& s : stretches) out.push_back(evaluateOne(s));
  return out;
}

}  // namespace velnor::model::preprocessing
