// Packing of int8 weight matrices, the pair constraint and packing statistics.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <mutex>

#include "model/kernels/avx2_products.hpp"
#include "model/kernels/kernels.hpp"

namespace velnor::model::kernels {
namespace {

// Read once when the library is loaded: '1' as the first character turns the
// constraint on.
bool readPairConstraint() {
  char const* text = std::getenv("VELNOR_PAIR_CONSTRAINT");
  return text != nullptr && text[0] == '1';
}

// A plain bool outside packingMutex. pack reads it once per matrix, so a matrix is constrained in
// every row or in none.
bool pairConstraintSetting = readPairConstraint();

// Guards stats(). Both are function-local statics, built on first use, so packing during static
// initialisation finds them ready.
std::mutex& packingMutex() {
  static std::mutex m;
  return m;
}

PackingStats& stats() {
  static PackingStats s;
  return s;
}

// Expects v >= 0 and q > 0: 33 with q 16 gives 48 / 16 * 16 = 48, and 0 stays 0.
std::int64_t roundUp(std::int64_t v, std::int64_t q) {
  return (v + q - 1) / q * q;
}

// Widens before negating, because the magnitude of -128 is 128, which int8 cannot hold.
int magnitude(std::int8_t v) {
  return v < 0 ? -int{v} : int{v};
}

std::int8_t withMagnitude(std::int8_t original, int mag) {
  return static_cast<std::int8_t>(original < 0 ? -mag : mag);
}

struct PairCounts {
  std::int64_t checked = 0;
  std::int64_t adjusted = 0;
  std::int64_t excess = 0;
};

// Keeps the combined magnitude of every same-sign pair at most 128, so that a
// pair of products with activations offset by 128 fits 16 bits.
void constrainPairs(std::int8_t* row, int stride, PairCounts& counts) {
  // The stride is even, so an odd last column is paired with a padding zero and left alone.
  for (int k = 0; k + 1 < stride; k += 2) {
    std::int8_t f = row[k];
    std::int8_t g = row[k + 1];
    // With opposite signs and non-negative offset activations the two products partly cancel, so
    // the larger one bounds the sum: at most 128 * 255 = 32640.
    if (f == 0 || g == 0 || ((f < 0) != (g < 0))) continue;
    ++counts.checked;
    int h = magnitude(f);
    int l = magnitude(g);
    if (h + l <= 128) continue;
    ++counts.adjusted;
    // For f = 100 and g = 61, m is 33, half 16 and rest 17; g is smaller and gives 17, leaving 84
    // and 44, which add up to 128.
    int m = h + l - 128;
    counts.excess += m;
    int half = m / 2;
    int rest = m - half;
    // The element with the smaller magnitude gives rest (on a tie f gives half).
    bool fSmaller = h < l;
    int fShare = fSmaller ? rest : half;
    int gShare = m - fShare;
    if (fShare > h) {
      gShare += fShare - h;
      fShare = h;
    }
    if (gShare > l) {
      fShare += gShare - l;
      gShare = l;
    }
    row[k] = withMagnitude(f, h - fShare);
    row[k + 1] = withMagnitude(g, l - gShare);
  }
}

}  // namespace

void PackedMatrix::pack(std::int8_t const* values, float const* rowScales, int rowCount,
                        int colCount) {
  if (rowCount < 0) rowCount = 0;
  if (colCount < 0) colCount = 0;
  int q = strideQuantum();
  rows = rowCount;
  cols = colCount;
  stride = static_cast<std::int32_t>(roundUp(colCount, q));
  {
    std::lock_guard<std::mutex> lock(packingMutex());
    PackingStats& s = stats();
    s.matrices += 1;
    s.elements += std::int64_t{rows} * cols;
    s.strideElements += std::int64_t{rows} * stride;
    s.elements32 += std::int64_t{rows} * roundUp(cols, 32);
    s.elements16 += std::int64_t{rows} * roundUp(cols, 16);
    // worstStride 0 means nothing is recorded yet. Once a width is recorded, a matrix without
    // columns gives 0.0 / 0, a NaN that compares false, so it never replaces it.
    if (s.worstStride == 0 ||
        static_cast<double>(cols) / stride < static_cast<double>(s.worstCols) / s.worstStride) {
      s.worstCols = cols;
      s.worstStride = stride;
    }
  }
  data.assign(static_cast<std::size_t>(rows) * stride, 0);
  scales.assign(rowScales, rowScales + rows);
  rowSums.assign(rows, 0);
  bool constrain = pairConstraintSetting;
  PairCounts counts;
  for (int r = 0; r < rows; ++r) {
    std::int8_t* row = data.data() + static_cast<std::size_t>(r) * stride;
    // With no columns data is empty and its pointer may be null, which memcpy does not permit even
    // for zero bytes.
    if (cols > 0) std::memcpy(row, values + static_cast<std::size_t>(r) * cols, cols);
    if (constrain) constrainPairs(row, stride, counts);
    // Summed after the constraint, so rowSums matches the stored weights rather than the caller's.
    std::int32_t sum = 0;
    for (int k = 0; k < cols; ++k) sum += row[k];
    rowSums[r] = sum;
  }
  layPanel();
  // Added in one step under a second lock, so a packingStats call in between can count this matrix
  // without its pairs.
  if (constrain) {
    std::lock_guard<std::mutex> lock(packingMutex());
    PackingStats& s = stats();
    s.pairsChecked += counts.checked;
    s.pairsAdjusted += counts.adjusted;
    s.excessRemoved += counts.excess;
  }
}

void setPairConstraint(bool on) {
  pairConstraintSetting = on;
}

bool pairConstraint() {
  return pairConstraintSetting;
}

PackingStats packingStats() {
  std::lock_guard<std::mutex> lock(packingMutex());
  return stats();
}

void resetPackingStats() {
  std::lock_guard<std::mutex> lock(packingMutex());
  stats() = PackingStats{};
}

// Derives both layouts from data, rows, cols and stride, so those must be final before the call.
void PackedMatrix::layPanel() {
  int const groups = panelGroups();
  int const blocks = (rows + panelRows - 1) / panelRows;
  // One block of zero groups at the end: the tile products read up to 16
  // groups past a block's last one.
  panel.assign((static_cast<std::size_t>(blocks) * groups + 16) * 64, 0);
  for (int r = 0; r < rows; ++r) {
    std::int8_t const* row = data.data() + static_cast<std::size_t>(r) * stride;
    std::uint8_t* block = panel.data() + static_cast<std::size_t>(r / panelRows) * groups * 64;
    int const lane = r % panelRows;
    for (int k = 0; k < cols; ++k) {
      // Row 18, column 6 lands in block 1 at byte 1 * 64 + 2 * 4 + 2 = 74. A stored zero becomes
      // 128, unlike the 0 of unused places.
      block[static_cast<std::size_t>(k / 4) * 64 + lane * 4 + k % 4] =
          static_cast<std::uint8_t>(row[k] + 128);
    }
  }
  // Cleared first so that packing again leaves no old pairs behind when the function returns
  // early.
  pairs.clear();
  if (!cpuHasAvx2()) return;
  int const pairGroupCount = pairGroups();
  int const pairBlocks = (rows + pairRows - 1) / pairRows;
  pairs.assign(static_cast<std::size_t>(pairBlocks) * pairGroupCount * 2 * pairRows, 0);
  for (int r = 0; r < rows; ++r) {
    std::int8_t const* row = data.data() + static_cast<std::size_t>(r) * stride;
    std::int16_t* block =
        pairs.data() + static_cast<std::size_t>(r / pairRows) * pairGroupCount * 2 * pairRows;
    int const lane = r % pairRows;
    for (int k = 0; k < cols; ++k) {
      // Widened without an offset: row 9, column 5 lands in block 1 at index 2 * 16 + 1 * 2 + 1 =
      // 35.
      block[static_cast<std::size_t>(k / 2) * 2 * pairRows + lane * 2 + k % 2] = row[k];
    }
  }
}

PackedMatrix PackedMatrix::stacked(std::vector<PackedMatrix const*> const& parts) {
  PackedMatrix m;
  if (parts.empty()) return m;
  m.cols = parts.front()->cols;
  m.stride = parts.front()->stride;
  for (PackedMatrix const* part : parts) {
    // Rows are appended with their padding, so strides must agree too, or later rows would be read
    // from the wrong offset.
    if (part->cols != m.cols || part->stride != m.stride) {
      throw std::invalid_argument("stacked matrices differ in width");
    }
    m.rows += part->rows;
    m.data.insert(m.data.end(), part->data.begin(), part->data.end());
    m.scales.insert(m.scales.end(), part->scales.begin(), part->scales.end());
    m.rowSums.insert(m.rowSums.end(), part->rowSums.begin(), part->rowSums.end());
  }
  // Laid out afresh because the parts' panels cannot be joined: a 10-row part leaves six lanes of
  // its block empty, which the next part's rows must fill.
  m.layPanel();
  return m;
}

}  // namespace velnor::model::kernels
