// Building the network from a weights artifact: architecture checks, parameter
// lookup, convolution re-layout, int8 packing and the shape checks that keep
// the forward pass inside its buffers.
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include "model/floats/exact_variants.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/conversions.hpp"
#include "model/kernels/kernels.hpp"
#include "model/segmenter/embedding_taps.hpp"
#include "model/segmenter/segmenter.hpp"

namespace velnor::model {
namespace {

using Matrix = Segmenter::Matrix;
using Prepared = Segmenter::Prepared;

// The refusals raised in this file end here as a std::runtime_error with the "segmenter: " prefix.
// Being noreturn, it lets a caller go on after a failed check as if the condition held, with no
// return value to invent.
[[noreturn]] void fail(std::string const& message) {
  throw std::runtime_error("segmenter: " + message);
}

// A tensor without a shape counts as zero rows, so it reaches the row and size checks as an
// ordinary number instead of reading past an empty vector.
std::int64_t firstDim(Tensor const& t) {
  return t.shape.empty() ? 0 : t.shape[0];
}

// Sizes the network keeps as 32-bit values; larger ones cannot come from a
// sound artifact.
std::int32_t narrow(std::int64_t v, std::string_view name) {
  // The bound is 2147483647 / 4 = 536870911. Three such sizes still add up to at most 1610612733,
  // which fits 32 bits, as does the byte length of a float row that wide.
  if (v < 0 || v > std::numeric_limits<std::int32_t>::max() / 4) {
    fail(std::string(name) + " is too large");
  }
  return static_cast<std::int32_t>(v);
}

// The float values of an entry: a copy of a float entry, the per-row
// dequantised values of an int8 entry, nothing for a text entry.
std::vector<float> dequantised(Tensor const& t) {
  if (t.quantized.empty()) return t.values;
  std::vector<float> out(t.quantized.size());
  std::int64_t width = t.rowWidth();
  std::int64_t rows = firstDim(t);
  for (std::int64_t r = 0; r < rows; ++r) {
    // A row without a scale becomes zeros. The bound on the index below likewise skips cells that
    // the shape promises but the data does not hold, and stored levels beyond rows * width stay 0.
    // With a width of 3, row 1 and column 2 give cell 5.
    float scale = r < static_cast<std::int64_t>(t.scales.size()) ? t.scales[r] : 0.0f;
    for (std::int64_t c = 0; c < width; ++c) {
      std::size_t at = static_cast<std::size_t>(r * width + c);
      if (at < out.size()) out[at] = scale * static_cast<float>(t.quantized[at]);
    }
  }
  return out;
}

// Rows and columns come from the tensor's shape, not from its data, so a mismatch with the stored
// values has to be caught later by checkShapes. An int8 weight is packed and gets a dense copy
// just for Float32; a float weight stays dense at either precision and leaves the packed form
// empty.
Matrix makeMatrix(Tensor const& weight, Tensor const* bias, Precision precision,
                  std::string_view name) {
  Matrix m;
  m.cols = narrow(weight.rowWidth(), name);
  m.rows = narrow(firstDim(weight), name);
  if (!weight.quantized.empty()) {
    // pack is handed bare pointers without lengths, so the tensor must already hold rows * cols
    // levels and one scale per row.
    m.packed.pack(weight.quantized.data(), weight.scales.data(), m.rows, m.cols);
    if (precision == Precision::Float32) m.dense = dequantised(weight);
  } else {
    m.dense = weight.values;
  }
  if (bias != nullptr) m.bias = bias->values;
  return m;
}

// The heads one under another (see Prepared::globalHeadsJoined); an empty
// matrix when they differ in width or in how they are stored.
Matrix joinedHeads(std::vector<Matrix> const& heads) {
  Matrix joined;
  if (heads.empty()) return joined;
  bool const packed = !heads.front().packed.data.empty();
  bool const dense = !heads.front().dense.empty();
  std::vector<kernels::PackedMatrix const*> parts;
  for (Matrix const& m : heads) {
    // `packed` says the first head has packed data while the right side says this one has none, so
    // equality means the two differ; the dense test works the same way. Returning an empty matrix
    // instead of failing leaves the separate heads as the valid form.
    if (m.cols != heads.front().cols || packed == m.packed.data.empty() ||
        dense == m.dense.empty()) {
      return Matrix{};
    }
    // These pointers refer into `heads` and are used by the stacking at the end, so `heads` must
    // not change in between.
    parts.push_back(&m.packed);
  }
  joined.cols = heads.front().cols;
  joined.head = true;
  for (Matrix const& m : heads) {
    joined.rows += m.rows;
    joined.dense.insert(joined.dense.end(), m.dense.begin(), m.dense.end());
    if (m.bias.empty()) {
      // A head without a bias adds zeros, because the joined bias needs one value per joined row.
      // With heads of 3 and 5 rows, the second head's values must start at index 3, and leaving
      // out the first head's zeros would shift them to index 0.
      joined.bias.insert(joined.bias.end(), static_cast<std::size_t>(m.rows), 0.0f);
    } else {
      joined.bias.insert(joined.bias.end(), m.bias.begin(), m.bias.end());
    }
  }
  if (packed) joined.packed = kernels::PackedMatrix::stacked(parts);
  return joined;
}

// Takes the float payload as it is, without dequantising, so the biases and norm parameters read
// through it must be stored as floats. A wrong number of norm values is refused in checkShapes.
std::vector<float> floatValues(Weights const& w, std::string const& name) {
  return w.tensor(name).values;
}

// Re-lays a [out, in, kernel] convolution weight tap-major: row o holds, for
// each tap t and channel c, W[o][c][t] at column t * in + c.
template <typename T>
std::vector<T> tapMajor(std::vector<T> const& w, std::int64_t out, std::int64_t in,
                        std::int64_t kernel) {
  // For in = 2 and kernel = 3, row 0's weight for channel 1 at tap 0 moves from index (0 * 2 + 1)
  // * 3 + 0 = 3 to index 0 * 2 + 1 = 1. Each tap's channels become one contiguous run, the layout
  // in which the embedding taps place their activations. Values never leave their row, so per-row
  // int8 scales stay valid after the move.
  std::vector<T> r(w.size());
  for (std::int64_t o = 0; o < out; ++o) {
    for (std::int64_t c = 0; c < in; ++c) {
      for (std::int64_t t = 0; t < kernel; ++t) {
        r[static_cast<std::size_t>(o * in * kernel + t * in + c)] =
            w[static_cast<std::size_t>((o * in + c) * kernel + t)];
      }
    }
  }
  return r;
}

// Everything the forward pass indexes must fit together; the checks run
// after the artifact's own consistency rules so that those report first.
class ShapeCheck {
 public:
  // A negative `rows` or `cols` means that this side is free and is not compared.
  void matrix(Matrix const& m, std::string const& name, std::int64_t rows, std::int64_t cols,
              Precision precision) const {
    if (rows >= 0 && m.rows != rows) {
      fail(name + " has " + std::to_string(m.rows) + " outputs, expected " + std::to_string(rows));
    }
    if (cols >= 0 && m.cols != cols) {
      fail(name + " has " + std::to_string(m.cols) + " inputs, expected " + std::to_string(cols));
    }
    std::size_t cells = static_cast<std::size_t>(m.rows) * static_cast<std::size_t>(m.cols);
    // The packed form counts when its own sizes agree with the matrix and it holds data. Dense
    // values are then optional at Int8 but still required at Float32. A matrix without cells
    // passes here, so callers that need a non-empty one test for that themselves.
    bool integer = m.packed.rows == m.rows && m.packed.cols == m.cols && !m.packed.data.empty();
    bool denseOk = m.dense.size() == cells;
    bool needsDense = precision == Precision::Float32 || !integer;
    if (cells != 0 && needsDense && !denseOk) fail(name + " holds no numeric weights");
    // An empty bias is accepted and later read as no bias; any other length must equal the output
    // count.
    if (!m.bias.empty() && m.bias.size() != static_cast<std::size_t>(m.rows)) {
      fail(name + " bias has " + std::to_string(m.bias.size()) + " values, expected " +
           std::to_string(m.rows));
    }
  }
  void vector(std::vector<float> const& v, std::string const& name, std::int64_t size) const {
    if (static_cast<std::int64_t>(v.size()) != size) {
      fail(name + " has " + std::to_string(v.size()) + " values, expected " + std::to_string(size));
    }
  }
  void table(std::vector<float> const& v, std::string const& name, std::int64_t rows,
             std::int64_t width, std::int64_t wantWidth, std::int64_t minRows) const {
    if (rows < minRows) fail(name + " has too few rows");
    if (wantWidth >= 0 && width != wantWidth) {
      fail(name + " rows are " + std::to_string(width) + " wide, expected " +
           std::to_string(wantWidth));
    }
    // Comparing the stored count with rows * width also catches a width that was itself obtained
    // by a rounded-down division, as for the position table.
    if (static_cast<std::int64_t>(v.size()) != rows * width)
      fail(name + " holds no numeric values");
  }
};

// Follows the data through the network: each stage's input width must equal the output width of
// the stage before it. The constructor must have filled the whole of `p` except the parts derived
// after this call, and `convIndex` must hold one artifact number per convolution, since the
// messages name entries by it.
void checkShapes(Prepared const& p, std::vector<std::int32_t> const& convIndex) {
  ShapeCheck check;
  Precision precision = p.precision;
  check.table(p.characterEmbedding, "encoder.chars.weight", p.characterRows, p.characterWidth, -1,
              1);
  check.table(p.scriptEmbedding, "encoder.script.weight", p.scriptRows, p.scriptWidth, -1, 1);
  check.table(p.caseEmbedding, "encoder.case.weight", p.caseRows, p.caseWidth, -1, 1);
  std::int32_t previous = p.embeddingWidth;
  for (std::size_t k = 0; k < p.convs.size(); ++k) {
    auto const& c = p.convs[k];
    std::string name = "char_trunk." + std::to_string(convIndex[k]);
    if (c.inChannels != previous) {
      fail(name + ".weight reads " + std::to_string(c.inChannels) + " channels, expected " +
           std::to_string(previous));
    }
    if (c.kernel < 1 || c.outChannels < 1) fail(name + ".weight is empty");
    // The constructor stores 0 for a dilation it could not convert, and that value is refused here
    // along with those above 4096.
    if (c.dilation < 1 || c.dilation > 4096) fail(name + " has dilation out of range");
    // The convolution is checked as a plain matrix over its flattened window: a kernel of 3 over
    // 64 channels must have 192 inputs.
    check.matrix(c.matrix, name + ".weight", c.outChannels, std::int64_t{c.kernel} * c.inChannels,
                 precision);
    std::string norm = "char_trunk." + std::to_string(convIndex[k] + 1) + ".norm.";
    check.vector(c.normWeight, norm + "weight", c.outChannels);
    check.vector(c.normBias, norm + "bias", c.outChannels);
    previous = c.outChannels;
  }
  std::int32_t d = p.tokenWidth;
  // Must come before the position checks, which divide by d and take a remainder by it.
  if (d < 1) fail("token width is 0");
  check.matrix(p.project, "token_trunk.project.weight", d, p.charChannels, precision);
  check.table(
      p.position, "token_trunk.position.weight", p.positionRows,
      p.positionRows > 0 ? static_cast<std::int64_t>(p.position.size()) / p.positionRows : 0, d, 1);
  // The end table may have more rows than the position table but not fewer, and its values must
  // fill whole rows of d.
  std::int64_t endRows = static_cast<std::int64_t>(p.positionEnd.size()) / d;
  if (static_cast<std::int64_t>(p.positionEnd.size()) % d != 0 || endRows < p.positionRows) {
    fail("token_trunk.position_end.weight does not match token_trunk.position.weight");
  }
  check.vector(p.summary, "token_trunk.summary", std::int64_t{p.summaryRows} * d);
  for (std::size_t i = 0; i < p.layers.size(); ++i) {
    auto const& l = p.layers[i];
    std::string prefix = "token_trunk.encoder.layers." + std::to_string(i) + ".";
    check.matrix(l.inProj, prefix + "self_attn.in_proj_weight", 3 * std::int64_t{d}, d, precision);
    check.matrix(l.outProj, prefix + "self_attn.out_proj.weight", d, d, precision);
    // The inner width is free here, but linear2 must read exactly as many inputs as linear1 has
    // outputs.
    check.matrix(l.linear1, prefix + "linear1.weight", -1, d, precision);
    check.matrix(l.linear2, prefix + "linear2.weight", d, l.linear1.rows, precision);
    check.vector(l.norm1Weight, prefix + "norm1.weight", d);
    check.vector(l.norm1Bias, prefix + "norm1.bias", d);
    check.vector(l.norm2Weight, prefix + "norm2.weight", d);
    check.vector(l.norm2Bias, prefix + "norm2.bias", d);
  }
  // The split head reads character and token features together, so its input is the sum of both
  // widths; its hidden width is free, and the second matrix must reduce it to two outputs.
  check.matrix(p.splitHidden, "split_head.0.weight", -1, std::int64_t{p.charChannels} + d,
               precision);
  check.matrix(p.splitOut, "split_head.2.weight", 2, p.splitHidden.rows, precision);
  check.matrix(p.typeHead, "type_head.weight", -1, d, precision);
  check.matrix(p.globalTrunk, "global_trunk.0.weight", -1, d, precision);
  // The output count is left free because the constructor has already compared it with the number
  // of class names.
  for (std::size_t i = 0; i < p.globalHeads.size(); ++i) {
    check.matrix(p.globalHeads[i], "global_heads." + p.globalFields[i].name + ".weight", -1,
                 p.globalTrunk.rows, precision);
  }
}

// The first layer's norm1 and in-projection of the summary rows by the
// portable code, whose results every Exact path reproduces bit for bit: the
// layer normalisation of each row, then per row either the integer product
// (the row quantised with its own scale, the int32 sums, the finishing
// multiply-add) or the float products with their bias.
std::vector<float> summaryQueries(Prepared const& p) {
  // The result holds summaryRows runs of inProj.rows floats, one after another, or nothing when
  // there is no summary row or layer. The loops index the norm vectors and weights without bounds
  // tests, so this may run only after checkShapes has accepted the sizes.
  int const d = p.tokenWidth;
  if (p.summaryRows < 1 || p.layers.empty() || d < 1) return {};
  Prepared::EncoderLayer const& layer = p.layers.front();
  Matrix const& m = layer.inProj;
  std::vector<float> normed(static_cast<std::size_t>(d));
  std::vector<float> out(static_cast<std::size_t>(p.summaryRows) * m.rows);
  bool const integers = m.usesIntegers(p.precision);
  // The levels buffer has the packed stride, which may exceed the column count, because rows are
  // stored at that distance; the sums below still run over the real columns alone.
  std::vector<std::int8_t> levels(integers ? static_cast<std::size_t>(m.packed.stride) : 0);
  std::vector<std::int32_t> sums(integers ? static_cast<std::size_t>(m.rows) : 0);
  for (int r = 0; r < p.summaryRows; ++r) {
    floats::layerNormPortable(p.summary.data() + static_cast<std::size_t>(r) * d, d,
                              layer.norm1Weight.data(), layer.norm1Bias.data(), normed.data());
    float* o = out.data() + static_cast<std::size_t>(r) * m.rows;
    if (integers) {
      kernels::PackedMatrix const& pm = m.packed;
      // Each row gets its own scale, and finishPortable must receive the scale of the same row,
      // since the integer sums mean nothing without it.
      float const scale = kernels::quantisePortable(normed.data(), d, levels.data(), pm.stride);
      for (int j = 0; j < m.rows; ++j) {
        std::int8_t const* w = pm.data.data() + static_cast<std::size_t>(j) * pm.stride;
        std::int32_t sum = 0;
        for (int k = 0; k < pm.cols; ++k) sum += std::int32_t{w[k]} * levels[k];
        sums[j] = sum;
      }
      kernels::finishPortable(pm, sums.data(), scale, m.bias.empty() ? nullptr : m.bias.data(), o);
    } else {
      for (int j = 0; j < m.rows; ++j) {
        float const bias = m.bias.empty() ? 0.0f : m.bias[j];
        o[j] = bias + floats::dotF32Portable(m.dense.data() + static_cast<std::size_t>(j) * m.cols,
                                             normed.data(), m.cols);
      }
    }
  }
  return out;
}

}  // namespace

std::vector<float> dequantise(Tensor const& t) {
  return dequantised(t);
}

std::vector<std::string> splitLines(std::string const& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The comparison includes text.size() so that text without a final newline, or with one, ends
  // the same way. "a\n\nb\n" gives "a" and "b": the empty line and the empty remainder have end ==
  // start and are dropped. Each pass sets start to end + 1, so the loop ends once the end of the
  // text has been used.
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    if (end > start) lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Fills a private Prepared in the order of the data flow: embeddings, convolutions, token stage,
// heads. Sizes that later reads depend on are settled first, then checkShapes compares them, and
// the derived tables follow. An exception on the way releases what was built so far, as prepared_
// is assigned last.
Segmenter::Segmenter(Weights const& w, Precision precision) {
  ensureFloatDefault();
  auto p = std::make_shared<Prepared>();
  p->precision = precision;
  p->fastFloats = precision == Precision::Int8;

  if (w.scalar("meta.separator_tokens") != 0.0f || w.scalar("meta.logograph_tokens") != 0.0f) {
    fail("separator/logograph token variants are not implemented in C++");
  }
  if (w.scalar("meta.token_arch") != 1.0f) {
    fail("only the transformer token stage is implemented in C++");
  }

  struct Table {
    char const* name;
    std::vector<float>* values;
    std::int32_t* width;
    std::int32_t* rows;
  };
  for (Table t :
       {Table{"encoder.chars.weight", &p->characterEmbedding, &p->characterWidth,
              &p->characterRows},
        Table{"encoder.script.weight", &p->scriptEmbedding, &p->scriptWidth, &p->scriptRows},
        Table{"encoder.case.weight", &p->caseEmbedding, &p->caseWidth, &p->caseRows}}) {
    Tensor const& e = w.tensor(t.name);
    *t.values = dequantised(e);
    *t.width = narrow(e.rowWidth(), t.name);
    *t.rows = narrow(firstDim(e), t.name);
  }
  // The cast on the first term makes the whole addition 64-bit, so narrow sees the true sum.
  p->embeddingWidth = narrow(std::int64_t{p->characterWidth} + p->scriptWidth + p->caseWidth,
                             "the embedding width");

  std::vector<float> const& dilations = w.tensor("meta.char_dilations").values;
  std::vector<std::int32_t> convIndex;
  // Convolutions need not have consecutive numbers: missing numbers and weights that are not
  // three-dimensional are skipped. With convolutions at 0 and 3, convIndex becomes {0, 3}, while
  // their dilations are entries 0 and 1 of meta.char_dilations and their norms are read at 1 and
  // 4.
  for (int i = 0; i < 64; ++i) {
    std::string prefix = "char_trunk." + std::to_string(i) + ".";
    std::string weightName = prefix + "weight";
    if (!w.has(weightName)) continue;
    Tensor const& weight = w.tensor(weightName);
    if (weight.shape.size() != 3) continue;
    Prepared::Conv conv;
    std::int32_t out = narrow(weight.shape[0], weightName);
    std::int32_t in = narrow(weight.shape[1], weightName);
    std::int32_t kernel = narrow(weight.shape[2], weightName);
    std::int32_t cols = narrow(std::int64_t{in} * kernel, weightName);
    Matrix& m = conv.matrix;
    m.rows = out;
    m.cols = cols;
    std::size_t cells = static_cast<std::size_t>(out) * static_cast<std::size_t>(cols);
    if (!weight.quantized.empty() && weight.quantized.size() == cells) {
      std::vector<std::int8_t> laid = tapMajor(weight.quantized, out, in, kernel);
      m.packed.pack(laid.data(), weight.scales.data(), out, cols);
      if (precision == Precision::Float32) m.dense = tapMajor(dequantised(weight), out, in, kernel);
    } else if (weight.values.size() == cells) {
      m.dense = tapMajor(weight.values, out, in, kernel);
    }
    m.bias = floatValues(w, prefix + "bias");
    std::size_t ordinal = p->convs.size();
    if (ordinal >= dilations.size()) fail("more convolutions than meta.char_dilations");
    double dilation = std::trunc(static_cast<double>(dilations[ordinal]));
    // Out-of-range values are refused with the other shape checks below.
    conv.dilation = (dilation >= 1 && dilation <= 1e6) ? static_cast<std::int32_t>(dilation) : 0;
    std::string norm = "char_trunk." + std::to_string(i + 1) + ".norm.";
    conv.normWeight = floatValues(w, norm + "weight");
    conv.normBias = floatValues(w, norm + "bias");
    conv.inChannels = in;
    conv.outChannels = out;
    conv.kernel = kernel;
    p->convs.push_back(std::move(conv));
    convIndex.push_back(i);
  }
  if (p->convs.empty()) fail("no character convolutions in the artifact");
  if (p->convs.front().inChannels != p->embeddingWidth) {
    fail("first convolution width does not match embeddings");
  }
  p->charChannels = p->convs.back().outChannels;

  p->project =
      makeMatrix(w.tensor("token_trunk.project.weight"), &w.tensor("token_trunk.project.bias"),
                 precision, "token_trunk.project.weight");
  // The projection's output count defines the token width against which checkShapes measures the
  // position tables, summary rows, layers and heads.
  p->tokenWidth = p->project.rows;

  p->position = dequantised(w.tensor("token_trunk.position.weight"));
  p->positionEnd = dequantised(w.tensor("token_trunk.position_end.weight"));
  p->positionRows =
      narrow(firstDim(w.tensor("token_trunk.position.weight")), "token_trunk.position.weight");
  Tensor const& summary = w.tensor("token_trunk.summary");
  p->summary = dequantised(summary);
  p->summaryRows = narrow(firstDim(summary), "token_trunk.summary");

  double heads = std::trunc(static_cast<double>(w.scalar("meta.token_heads")));
  std::int32_t width = p->tokenWidth;
  // A zero token width passes here and is refused with the shape checks.
  if (!(heads >= 1) ||
      (width != 0 && (heads > width || width % static_cast<std::int32_t>(heads) != 0))) {
    fail("token width is not divisible by the head count");
  }
  // Past the test above, heads can exceed the width only when the width is 0; storing 0 then
  // avoids casting an unbounded double.
  p->heads = heads <= width ? static_cast<std::int32_t>(heads) : 0;

  // Layers must be numbered without gaps from 0, as the first missing in-projection ends the
  // search and later layers would not be read.
  for (int i = 0;; ++i) {
    std::string prefix = "token_trunk.encoder.layers." + std::to_string(i) + ".";
    if (!w.has(prefix + "self_attn.in_proj_weight")) break;
    Prepared::EncoderLayer layer;
    auto build = [&](std::string const& weight, std::string const& bias) {
      return makeMatrix(w.tensor(prefix + weight), &w.tensor(prefix + bias), precision,
                        prefix + weight);
    };
    layer.inProj = build("self_attn.in_proj_weight", "self_attn.in_proj_bias");
    layer.outProj = build("self_attn.out_proj.weight", "self_attn.out_proj.bias");
    layer.linear1 = build("linear1.weight", "linear1.bias");
    layer.linear2 = build("linear2.weight", "linear2.bias");
    layer.norm1Weight = floatValues(w, prefix + "norm1.weight");
    layer.norm1Bias = floatValues(w, prefix + "norm1.bias");
    layer.norm2Weight = floatValues(w, prefix + "norm2.weight");
    layer.norm2Bias = floatValues(w, prefix + "norm2.bias");
    p->layers.push_back(std::move(layer));
  }
  if (p->layers.empty()) fail("no transformer layers in the artifact");

  auto head = [&](std::string const& weight, std::string const& bias) {
    Matrix m = makeMatrix(w.tensor(weight), &w.tensor(bias), precision, weight);
    m.head = true;
    return m;
  };
  p->splitHidden = head("split_head.0.weight", "split_head.0.bias");
  p->splitOut = head("split_head.2.weight", "split_head.2.bias");
  p->typeHead = head("type_head.weight", "type_head.bias");
  p->globalTrunk = head("global_trunk.0.weight", "global_trunk.0.bias");

  p->spanTypes = splitLines(w.text("meta.span_types"));
  if (static_cast<std::size_t>(p->typeHead.rows) != p->spanTypes.size()) {
    fail("span type names do not match the type head");
  }
  for (std::string const& line : splitLines(w.text("meta.global_fields"))) {
    // The first "=" ends the name, so class texts may contain further ones. Empty pieces between
    // commas are kept, unlike empty lines: "x=a,,b" gives three classes and "x=" gives one empty
    // class. Dropping them would shift class positions against the head's outputs.
    std::size_t eq = line.find('=');
    if (eq == std::string::npos) fail("malformed meta.global_fields line: " + line);
    GlobalField field;
    field.name = line.substr(0, eq);
    std::size_t start = eq + 1;
    while (true) {
      std::size_t comma = line.find(',', start);
      if (comma == std::string::npos) {
        field.classes.push_back(line.substr(start));
        break;
      }
      field.classes.push_back(line.substr(start, comma - start));
      start = comma + 1;
    }
    p->globalFields.push_back(std::move(field));
  }
  // Each global field has its own summary row, so the counts must agree.
  if (static_cast<std::size_t>(p->summaryRows) != p->globalFields.size()) {
    fail("global fields do not match the summary tokens");
  }
  // Heads are appended in field order, so index i means the same field in globalFields and
  // globalHeads, and checkShapes relies on that for its messages.
  for (GlobalField const& field : p->globalFields) {
    std::string prefix = "global_heads." + field.name;
    Matrix m = head(prefix + ".weight", prefix + ".bias");
    if (static_cast<std::size_t>(m.rows) != field.classes.size()) {
      fail("head size mismatch for " + field.name);
    }
    p->globalHeads.push_back(std::move(m));
  }

  // The shape check must come first, because summaryQueries reads its inputs by these sizes. The
  // last of the three derived parts may be null, for instance when the first convolution does not
  // use integers.
  checkShapes(*p, convIndex);
  p->globalHeadsJoined = joinedHeads(p->globalHeads);
  p->summaryQueries = summaryQueries(*p);
  p->embeddingTaps = EmbeddingTaps::build(*p);

  if (precision == Precision::Int8) kernels::activePath();
  prepared_ = std::move(p);
}

}  // namespace velnor::model
