// The first convolution's finished rows, remembered per thread.
//
// With the tap tables, position p's accumulators depend only on the tables
// (the network and the name's activation scale) and, for each tap, the
// character row and the script and case pair row it reads (or the zero
// padding). The finishing step, the layer normalisation over the channels
// and GELU all act on each position on its own, so the finished row of p is
// a function of that key and of the routines that finish it. Names in bulk
// repeat the same character trigrams ("108", "80p", "264", "WEB", ...), so
// a small table from key to finished row skips the sums, the normalisation
// and GELU for most positions.
//
// The table stores exactly the floats the computation produced, so a hit
// gives the same bits as computing the row again. Its keys hold a context
// number standing for everything else the row depends on: the tables' own
// identity (unique for the life of the process, so a reloaded or second
// network never sees another's rows), the network, the float routines in
// use (Exact and Fast finish differently), their kind of GELU, and the
// kernel path and accuracy. Context numbers are never reused on a thread.
//
// Bounded: two ways per set, a fixed number of rows (kDefaultRows unless set
// otherwise), allocated on the thread's first use. Not shared between
// threads: each thread has its own (finishedRows()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velnor::model {

// What a finished row depends on beyond its taps.
struct RowContext {
  std::uint64_t tables = 0;     // TapTables::id
  void const* network = nullptr;
  void const* floats = nullptr;  // the float routines' table
  int fastGelu = 0;              // 1 when GELU runs the active table's routine
  int path = 0;
  int accuracy = 0;
  bool operator==(RowContext const&) const = default;
};

// One position's taps (see EmbeddingTaps::memoKeys) and its context number.
struct RowKey {
  std::uint64_t taps = 0;  // the first two taps' codes
  std::uint64_t rest = 0;  // the third tap's code, and the context number above it
  bool operator==(RowKey const&) const = default;
};

struct FinishedRowsStats {
  std::int64_t hits = 0, misses = 0;
};

class FinishedRows {
 public:
  static constexpr int kDefaultRows = 1024;
  // Every activation scale of a network is its own context (names in bulk
  // see about ten), so the thread keeps many.
  static constexpr int kRecentContexts = 64;

  // The context number for c: the same number while c stays among the
  // thread's last kRecentContexts contexts, a never-used one otherwise.
  // Rows of width floats; a change of width forgets every row.
  std::uint32_t begin(RowContext const& c, int width);

  // The key's hash, for find and store.
  static std::uint64_t hashOf(RowKey const& key) {
    std::uint64_t h = key.taps * 0x9E3779B97F4A7C15ULL;
    h ^= (key.rest + (h >> 29)) * 0xC2B2AE3D27D4EB4FULL;
    return h ^ (h >> 32);
  }
  // A row of width floats: whole groups of eight by fixed-size copies
  // (plain moves), other widths by a library call.
  static void copy(float* to, float const* from, int width) {
    if (width % 8 == 0) {
      for (int k = 0; k < width; k += 8) std::memcpy(to + k, from + k, 8 * sizeof(float));
    } else {
      std::memcpy(to, from, static_cast<std::size_t>(width) * sizeof(float));
    }
  }
  // The remembered row of key (of hash h), or null.
  float const* find(RowKey const& key, std::uint64_t h);
  // Remembers row (width floats, as begin gave) under key, if the key was
  // missed once before (a small table of recent misses' hashes admits it):
  // most keys are seen once or twice in a run of names, and storing those
  // would evict the frequent ones.
  void store(RowKey const& key, std::uint64_t h, float const* row);

  // Forgets every row and keeps at most rows of them from now on (rounded
  // up to a power of two; 0 turns the table off, the rows then computed
  // every time). For benchmarks and tests.
  void setCapacity(int rows);
  // Whether store admits only keys missed before (the default) or every key.
  void setAdmission(bool on);
  int capacity() const { return capacity_; }
  std::size_t bytes() const;

  FinishedRowsStats stats() const { return stats_; }
  void resetStats() { stats_ = {}; }

 private:
  void allocate();

  int capacity_ = kDefaultRows;
  int width_ = 0;
  std::size_t sets_ = 0;  // a power of two
  std::vector<RowKey> keys_;     // sets x 2
  std::vector<float> rows_;      // sets x 2 x width
  std::vector<std::uint8_t> recent_;  // per set: the way used last
  std::vector<std::uint32_t> seen_;   // recent misses' hash tags
  bool admitting_ = true;
  RowContext contexts_[kRecentContexts] = {};
  std::uint32_t numbers_[kRecentContexts] = {};
  int nextSlot_ = 0, lastSlot_ = 0;
  std::uint32_t lastNumber_ = 0;
  FinishedRowsStats stats_;
};

// The calling thread's table.
FinishedRows& finishedRows();

}  // namespace velnor::model
