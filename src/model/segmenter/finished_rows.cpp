// The per-thread table of the first convolution's finished rows.
#include "model/segmenter/finished_rows.hpp"

#include <algorithm>
#include <bit>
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
  seen_.assign(sets_ * 8, 0);
}

float const* FinishedRows::find(RowKey const& key, std::uint64_t h) {
  std::size_t const set = static_cast<std::size_t>(h) & (sets_ - 1);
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

void FinishedRows::store(RowKey const& key, std::uint64_t h, float const* row) {
  if (admitting_) {
    std::uint32_t const tag = static_cast<std::uint32_t>(h >> 32) | 1u;
    std::uint32_t& seen = seen_[static_cast<std::size_t>(h) & (seen_.size() - 1)];
    if (seen != tag) {
      seen = tag;
      return;
    }
  }
  std::size_t const set = static_cast<std::size_t>(h) & (sets_ - 1);
  // The way not used last (the key itself if it is there already).
  int way = recent_[set] ^ 1;
  if (keys_[set * 2] == key) way = 0;
  if (keys_[set * 2 + 1] == key) way = 1;
  std::size_t const at = set * 2 + static_cast<std::size_t>(way);
  keys_[at] = key;
  copy(rows_.data() + at * width_, row, width_);
  recent_[set] = static_cast<std::uint8_t>(way);
}

void FinishedRows::setAdmission(bool on) {
  admitting_ = on;
}

void FinishedRows::setCapacity(int rows) {
  capacity_ = rows <= 0 ? 0 : static_cast<int>(std::bit_ceil(static_cast<unsigned>(std::max(rows, 2))));
  keys_.clear();
  rows_.clear();
}

std::size_t FinishedRows::bytes() const {
  return keys_.size() * sizeof(RowKey) + rows_.size() * sizeof(float) + recent_.size() +
         seen_.size() * sizeof(std::uint32_t);
}

FinishedRows& finishedRows() {
  thread_local FinishedRows rows;
  return rows;
}

}  // namespace velnor::model
