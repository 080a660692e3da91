// The per-thread table of the first convolution's finished rows.
#include "model/segmenter/finished_rows.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace velnor::model {

std::uint32_t FinishedRows::begin(RowContext const& c, int width) {
  if (width != width_) {
    width_ = width;
    keys_.clear();  // reallocated (and so forgotten) below
  }
  if (keys_.empty()) allocate();
  // From the last one found: consecutive names mostly share their context.
  for (int k = 0; k < kRecentContexts; ++k) {
    int const i = (lastSlot_ + k) % kRecentContexts;
    if (numbers_[i] != 0 && contexts_[i] == c) {
      lastSlot_ = i;
      return numbers_[i];
    }
  }
  // A new number. Rows of an old number may still be in the table, so a
  // number is never given twice; at the end of the numbers the table starts
  // over empty.
  if (lastNumber_ == std::numeric_limits<std::uint32_t>::max()) {
    lastNumber_ = 0;
    std::fill(std::begin(numbers_), std::end(numbers_), 0u);
    std::fill(keys_.begin(), keys_.end(), RowKey{});
  }
  int const slot = nextSlot_;
  nextSlot_ = (nextSlot_ + 1) % kRecentContexts;
  contexts_[slot] = c;
  numbers_[slot] = ++lastNumber_;
  lastSlot_ = slot;
  return numbers_[slot];
}

// Keys whose context number is 0 (never given) mark empty places.
void FinishedRows::allocate() {
  sets_ = static_cast<std::size_t>(capacity_ / 2);
  keys_.assign(sets_ * 2, RowKey{});
  rows_.assign(sets_ * 2 * static_cast<std::size_t>(std::max(width_, 0)), 0.0f);
  recent_.assign(sets_, 0);
}

std::size_t FinishedRows::setOf(RowKey const& key) const {
  std::uint64_t h = key.taps * 0x9E3779B97F4A7C15ULL;
  h ^= (key.rest + (h >> 29)) * 0xC2B2AE3D27D4EB4FULL;
  h ^= h >> 32;
  return static_cast<std::size_t>(h % sets_);
}

float const* FinishedRows::find(RowKey const& key) {
  std::size_t const set = setOf(key);
  RowKey const* k = keys_.data() + set * 2;
  for (int way = 0; way < 2; ++way) {
    if (k[way] == key) {
      recent_[set] = static_cast<std::uint8_t>(way);
      stats_.hits += 1;
      return rows_.data() + (set * 2 + static_cast<std::size_t>(way)) * width_;
    }
  }
  stats_.misses += 1;
  return nullptr;
}

void FinishedRows::store(RowKey const& key, float const* row) {
  std::size_t const set = setOf(key);
  // The way not used last (the key itself if it is there already).
  int way = recent_[set] ^ 1;
  if (keys_[set * 2] == key) way = 0;
  if (keys_[set * 2 + 1] == key) way = 1;
  std::size_t const at = set * 2 + static_cast<std::size_t>(way);
  keys_[at] = key;
  std::memcpy(rows_.data() + at * width_, row, static_cast<std::size_t>(width_) * sizeof(float));
  recent_[set] = static_cast<std::uint8_t>(way);
}

void FinishedRows::setCapacity(int rows) {
  capacity_ = rows <= 0 ? 0 : rows + (rows & 1);
  keys_.clear();
  rows_.clear();
}

std::size_t FinishedRows::bytes() const {
  return keys_.size() * sizeof(RowKey) + rows_.size() * sizeof(float) + recent_.size();
}

FinishedRows& finishedRows() {
  thread_local FinishedRows rows;
  return rows;
}

}  // namespace velnor::model
