// A small segmenter artifact with random weights, held as named entries that
// tests may change or remove before it is written and loaded.
#pragma once

#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "../support/weights_writer.hpp"
#include "model/segmenter/segmenter.hpp"
#include "model/weights.hpp"

namespace velnor::testing {

// Channels, kernels and dilations run in parallel, one element per convolution. The artifact's
// loop runs over channels and indexes kernels with the same counter, so kernels needs at least as
// many elements. Dilations shape no weights; they are only written as a meta entry.
struct NetworkConfig {
  int characterRows = 142, scriptRows = 19, caseRows = 4;
  int characterWidth = 6, scriptWidth = 3, caseWidth = 3;
  std::vector<int> channels = {8, 10};
  std::vector<int> kernels = {3, 5};
  std::vector<float> dilations = {1, 2};
  int tokenWidth = 8;
  float heads = 2;
  int layers = 2;
  int feedForward = 12;
  int positionRows = 6;
  int splitHidden = 7;
  int globalTrunk = 5;
  // Each type name ends in a newline, the last one too, because the rows of the type head are
  // counted by newlines: this default gives 4.
  std::string spanTypes = "none\ntitle\nyear\ngroup\n";
  std::vector<std::pair<std::string, int>> globals = {{"content_kind", 2}, {"adult", 3}};
  unsigned seed = 1;
};

// Values are in row-major order, with the first dimension as the rows. A text entry uses text and
// leaves values empty.
struct EntrySpec {
  std::vector<std::uint32_t> dims;
  std::vector<float> values = {};
  bool isText = false;
  std::string text = {};
};

// Holds the entries in memory until bytes() writes them. The constructor draws all weights from
// one seeded generator in a fixed order, so equal configs give equal weights, and a new draw in
// the middle changes every weight drawn after it.
class ArtifactSpec {
 public:
  explicit ArtifactSpec(NetworkConfig const& c = NetworkConfig()) : rng_(c.seed) {
    scalar("meta.separator_tokens", 0);
    scalar("meta.logograph_tokens", 0);
    scalar("meta.token_arch", 1);
    scalar("meta.token_heads", c.heads);
    entries["meta.char_dilations"] = {{static_cast<std::uint32_t>(c.dilations.size())},
                                      c.dilations};
    random("encoder.chars.weight", {u(c.characterRows), u(c.characterWidth)}, 1.0f);
    random("encoder.script.weight", {u(c.scriptRows), u(c.scriptWidth)}, 1.0f);
    random("encoder.case.weight", {u(c.caseRows), u(c.caseWidth)}, 1.0f);
    // Input width of the next convolution, here 6 + 3 + 3 = 12. The loop moves it on to each
    // layer's output, so after the loop it is the trunk's final width, 10 by default.
    int in = c.characterWidth + c.scriptWidth + c.caseWidth;
    for (std::size_t k = 0; k < c.channels.size(); ++k) {
      // Convolutions take the even indices and their norms the odd ones: k = 1 gives char_trunk.2.
      // and char_trunk.3.norm.
      std::string conv = "char_trunk." + std::to_string(2 * k) + ".";
      std::string norm = "char_trunk." + std::to_string(2 * k + 1) + ".norm.";
      int out = c.channels[k];
      // The bound shrinks with the number of inputs summed per output: 12 inputs with kernel 3
      // give 1 / sqrt(36), about 0.167.
      float bound = 1.0f / std::sqrt(static_cast<float>(in * c.kernels[k]));
      random(conv + "weight", {u(out), u(in), u(c.kernels[k])}, bound);
      random(conv + "bias", {u(out)}, bound);
      around(norm + "weight", out, 1.0f);
      random(norm + "bias", {u(out)}, 0.1f);
      in = out;
    }
    int d = c.tokenWidth;
    linear("token_trunk.project", d, in);
    random("token_trunk.position.weight", {u(c.positionRows), u(d)}, 0.5f);
    random("token_trunk.position_end.weight", {u(c.positionRows), u(d)}, 0.5f);
    random("token_trunk.summary", {u(c.globals.size()), u(d)}, 0.5f);
    for (int i = 0; i < c.layers; ++i) {
      std::string p = "token_trunk.encoder.layers." + std::to_string(i) + ".";
      random(p + "self_attn.in_proj_weight", {u(3 * d), u(d)}, 1.0f / std::sqrt(float(d)));
      random(p + "self_attn.in_proj_bias", {u(3 * d)}, 0.1f);
      linear(p + "self_attn.out_proj", d, d);
      linear(p + "linear1", c.feedForward, d);
      linear(p + "linear2", d, c.feedForward);
      around(p + "norm1.weight", d, 1.0f);
      random(p + "norm1.bias", {u(d)}, 0.1f);
      around(p + "norm2.weight", d, 1.0f);
      random(p + "norm2.bias", {u(d)}, 0.1f);
    }
    // Takes the character trunk's output joined with a token vector, 10 + 8 = 18 columns by
    // default.
    linear("split_head.0", c.splitHidden, in + d);
    linear("split_head.2", 2, c.splitHidden);
    int types = 0;
    for (char ch : c.spanTypes) types += ch == '\n';
    linear("type_head", types, d);
    linear("global_trunk.0", c.globalTrunk, d);
    std::string fields;
    for (auto const& [name, classes] : c.globals) {
      fields += name + "=";
      // Builds one line per field, such as "content_kind=c0,c1" or "adult=c0,c1,c2", with as many
      // classes as the head of that name has rows.
      for (int k = 0; k < classes; ++k) fields += (k ? ",c" : "c") + std::to_string(k);
      fields += "\n";
      linear("global_heads." + name, classes, c.globalTrunk);
    }
    text("meta.span_types", c.spanTypes);
    text("meta.global_fields", fields);
  }

  // Sorted by name, so entries are written in name order, not in the order they were added. Dims
  // and values are written as they stand, so a test that changes one usually has to change the
  // other.
  std::map<std::string, EntrySpec> entries;

  void scalar(std::string const& name, float v) { entries[name] = {{1}, {v}}; }
  void text(std::string const& name, std::string const& t) { entries[name] = {{}, {}, true, t}; }
  // The value count is the product of the dims. An entry already under this name is replaced, and
  // the generator moves on, so calls made by a test continue the constructor's sequence.
  void random(std::string const& name, std::vector<std::uint32_t> dims, float bound) {
    std::size_t n = 1;
    for (auto d : dims) n *= d;
    std::uniform_real_distribution<float> dist(-bound, bound);
    EntrySpec e{std::move(dims), std::vector<float>(n)};
    for (auto& v : e.values) v = dist(rng_);
    entries[name] = std::move(e);
  }
  // Renames an entry (keeping its contents).
  void rename(std::string const& from, std::string const& to) {
    // Extracting the node lets its key change without copying the values. The old name must exist,
    // since an empty node has no key. If the new name is already taken, the entry there stays and
    // the renamed one is dropped.
    auto node = entries.extract(from);
    node.key() = to;
    entries.insert(std::move(node));
  }

  // Writes the artifact, with every matrix of rank 2 or 3 stored as int8 with
  // one scale per row when `int8` is set.
  model::Weights weights(bool int8 = false) const {
    Bytes const data = bytes(int8);
    return model::Weights::loadFromBytes(data, "test.bin");
  }

  // The artifact file's bytes, as weights() stores them.
  Bytes bytes(bool int8 = false) const {
    WeightsWriter w;
    for (auto const& [name, e] : entries) {
      if (e.isText) {
        // Dims are copied from the entry after the writer has added the text, so a shape that a
        // test gives a text entry reaches the file.
        w.text(name, e.text).dims = e.dims;
      } else if (int8 && e.dims.size() >= 2 && !name.starts_with("meta.")) {
        std::size_t rows = e.dims[0];
        // All dimensions after the first are flattened into the row: dims of 8, 12 and 3 give 8
        // rows of 36 values sharing one scale each. Zero rows must not be divided by.
        std::size_t width = rows ? e.values.size() / rows : 0;
        std::vector<std::int8_t> q(e.values.size());
        std::vector<float> scales(rows);
        for (std::size_t r = 0; r < rows; ++r) {
          float m = 0;
          for (std::size_t k = 0; k < width; ++k)
            m = std::max(m, std::fabs(e.values[r * width + k]));
          // Maps the row's largest magnitude to 127. With a maximum of 0.5, the value 0.5 becomes
          // 127 and -0.1 becomes -25. An all-zero row takes scale 1, which avoids dividing by
          // zero.
          scales[r] = m > 0 ? m / 127.0f : 1.0f;
          for (std::size_t k = 0; k < width; ++k) {
            q[r * width + k] =
                static_cast<std::int8_t>(std::lround(e.values[r * width + k] / scales[r]));
          }
        }
        w.int8(name, e.dims, q, scales);
      } else {
        w.floats(name, e.dims, e.values);
      }
    }
    return w.bytes();
  }

 private:
  static std::uint32_t u(std::size_t v) { return static_cast<std::uint32_t>(v); }
  void linear(std::string const& prefix, int out, int in) {
    float bound = 1.0f / std::sqrt(static_cast<float>(in));
    random(prefix + ".weight", {u(out), u(in)}, bound);
    random(prefix + ".bias", {u(out)}, bound);
  }
  void around(std::string const& name, int n, float centre) {
    // The draw stays within 0.2 of zero and is then shifted in place, so norm weights centred on 1
    // lie between about 0.8 and 1.2.
    random(name, {u(n)}, 0.2f);
    for (auto& v : entries[name].values) v += centre;
  }
  std::mt19937 rng_;
};

// Encodes ASCII text the way the encoder does, without its models: start and end positions, one
// position per character, tokens as runs of letters or of digits (a token covers the separators
// before it).
inline model::EncodedName encodeAscii(std::string const& name) {
  model::EncodedName e;
  auto push = [&](int ch, int script, int cs) {
    e.characters.push_back(ch);
    e.scripts.push_back(script);
    e.cases.push_back(cs);
  };
  push(138, 5, 1);
  for (unsigned char ch : name) {
    // Upper case is folded to lower case first, so 'A' and 'a' both give 67 and differ only in
    // their case value. Space gives 2 and '~' gives 96; bytes outside printable ASCII give 137.
    int sym = (ch >= 32 && ch < 127) ? (ch >= 'A' && ch <= 'Z' ? ch + 32 : ch) - 30 : 137;
    int cs = (ch >= 'A' && ch <= 'Z') ? 3 : (ch >= 'a' && ch <= 'z') ? 2 : 1;
    push(sym, sym == 137 ? 3 : 1, cs);
  }
  push(139, 6, 1);
  auto kind = [](unsigned char ch) {
    if (ch >= '0' && ch <= '9') return 1;
    if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z')) return 2;
    return 0;
  };
  int n = static_cast<int>(name.size());
  for (int s = 0; s < n;) {
    int k = kind(static_cast<unsigned char>(name[s]));
    if (k == 0) {
      ++s;
      continue;
    }
    int t = s + 1;
    while (t < n && kind(static_cast<unsigned char>(name[t])) == k) ++t;
    e.tokenSpans.emplace_back(s, t);
    // Character i sits at position i + 1, behind the start position. For "ab 12" the spans are (0,
    // 2) and (3, 5), and the starts are 1 and 4.
    e.tokenStarts.push_back(s + 1);
    s = t;
  }
  int tokens = static_cast<int>(e.tokenSpans.size());
  // A name without letters or digits still counts one token, although its tokenSpans stays empty.
  int count = std::max(tokens, 1);
  e.tokenCount = count;
  // The token count itself marks positions that belong to no token: the start, the end and
  // separators after the last token.
  e.tokenOfCharacter.assign(e.characters.size(), count);
  int previousEnd = 0;
  for (int k = 0; k < tokens; ++k) {
    // A span's exclusive end is also the position of its last character, hence the inclusive
    // bound. In "ab 12" positions 1 and 2 go to token 0, 3 to 5 to token 1, and 0 and 6 keep the
    // value 2.
    for (int p = previousEnd + 1; p <= e.tokenSpans[k].second; ++p) e.tokenOfCharacter[p] = k;
    previousEnd = e.tokenSpans[k].second;
  }
  return e;
}

}  // namespace velnor::testing
