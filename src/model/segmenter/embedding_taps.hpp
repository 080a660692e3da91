// The first character convolution without its integer product.
//
// The first convolution reads, per character, the concatenation of three
// embedding rows (character, script, case), quantised with one scale for the
// whole name. Its int32 accumulator of position p and output o is a sum of
// integer products, so it splits exactly by tap and by table:
//
//   acc[p][o] = sum_t ( C_t[char(p')][o] + S_t[script(p')][o] + K_t[case(p')][o] ),
//   p' = p + t * dilation - padding,
//
// where C_t[r][o] = sum_k W[o][t][k] * q(characterEmbedding[r][k]) with q the
// quantiser's rounding at the name's scale, and positions outside the name
// (the zero padding) add nothing. Integer addition is exact and associative,
// so given the scale these sums are the product's accumulators bit for bit,
// and the unchanged finishing step gives the same floats. The script and case
// tables are kept added together, one row per pair of their rows.
//
// The scale is set by the largest magnitude among the rows the name uses, so
// names share a handful of scales. The tap tables of a scale are built once,
// over every row, on the first name that needs them (through the
// convolution's own product, one activation row per table row and tap), and
// kept for the life of the network (at most kCachedScales of them); a name
// whose scale finds no table and no free place for one takes the product as
// before, and so does every name while the active routines do not give the
// portable routine's exact sums (kernels::exactSums).
//
// Overflow: |q| <= 127 and |w| <= 128, so every partial sum in any order is
// bounded by (kernel x input width) x 127 x 128, below 2^31 for up to 132,000
// columns; build refuses wider shapes.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "model/segmenter/segmenter.hpp"

namespace velnor::model {

// The tap tables of one activation scale, row-major [row][tap][outChannels]
// int32 sums: one row per character row, and one per pair of script and case
// rows (row script * caseRows + case), their two sums added, so a position
// adds two rows a tap.
struct TapTables {
  float scale = 0;
  std::vector<std::int32_t> characters, marks;
};

class EmbeddingTaps {
 public:
  static constexpr int kCachedScales = 16;
  // Beyond this many script and case pairs, or this many bytes of tables a
  // scale, the network keeps the product.
  static constexpr int kMostMarks = 4096;
  static constexpr long long kMostTableBytes = 4LL << 20;

  // The weights' part, from the prepared network; null when the first
  // convolution does not run on the integer kernels at the network's
  // precision, or its shape does not suit the tables. Keeps its own copies
  // of what it reads, so it may outlive or be shared by copies of p.
  static std::shared_ptr<EmbeddingTaps const> build(Segmenter::Prepared const& p);
  ~EmbeddingTaps();

  // The scale the quantiser gives the first n positions' embedded rows
  // (ids clamped as the embedding clamps them).
  float scaleOf(NetworkInput const& input, std::size_t n) const;

  // The tables for the name's scale when the active routines give the
  // product's exact sums, building them on first use while places are free;
  // null otherwise (the caller takes the product). Thread-safe.
  TapTables const* tablesFor(NetworkInput const& input, std::size_t n) const;

  // The first convolution's finished outputs (before layer normalisation)
  // for the first n positions into out (n x outChannels), from the tables.
  void convolve(TapTables const& tables, NetworkInput const& input, std::size_t n,
                float* out) const;

  // The tables of a given scale, built afresh (for tests and tablesFor).
  std::unique_ptr<TapTables> tablesOf(float scale) const;

  // Number of scales with cached tables.
  int cachedScales() const;

 private:
  EmbeddingTaps() = default;

  struct Table {
    std::vector<float> values;                     // rows x width
    std::int32_t rows = 0, width = 0, offset = 0;  // offset: its first input channel
    std::vector<float> rowMaxima;                  // max |value| of each row
  };

  // One embedding table's tap sums at a scale, [row][tap][outChannels], on
  // activations of the active path's kind.
  template <typename Act>
  void fill(Table const& t, float inverse, std::vector<std::int32_t>& out) const;

  std::int32_t outChannels_ = 0, inChannels_ = 0, kernel_ = 0, dilation_ = 0;
  Table characters_, scripts_, cases_;
  kernels::PackedMatrix matrix_;  // the first convolution's, copied
  std::vector<float> bias_;       // empty: no bias

  mutable std::mutex building_;
  mutable std::atomic<TapTables const*> cache_[kCachedScales] = {};
  mutable std::atomic<int> cached_{0};
};

}  // namespace velnor::model
