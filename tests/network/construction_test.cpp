/*
 * Builds small synthetic network artifacts, changes single entries, and checks how a Segmenter is
 * constructed from them. The failure tests run tables of faults through one helper that turns the
 * thrown error into a string. The remaining tests inspect the prepared network: which sizes are
 * derived from the entries, how convolution weights are laid out, and how text and int8 rows are
 * decoded. Expected numbers rest on the default NetworkConfig, so changing its sizes means
 * changing the shapes and messages here too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "network_fixture.hpp"

namespace velnor::model {
namespace {

using testing::ArtifactSpec;
using testing::NetworkConfig;

// Returns the message of the runtime_error thrown by the constructor, or an empty string when
// construction succeeds. The weights are built outside the try block, so a failure there surfaces
// as a test error and is not mistaken for a constructor message.
std::string constructionError(ArtifactSpec const& artifact, bool int8 = false,
                              Precision precision = Precision::Int8) {
  Weights w = artifact.weights(int8);
  try {
    Segmenter s(w, precision);
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

// One table row: apply damages a default artifact, and message is what the constructor must then
// report. The first table compares the whole message, the second only looks for it as a substring.
struct Fault {
  char const* label;
  std::function<void(ArtifactSpec&)> apply;
  std::string message;
};

TEST(Construction, RejectsArtifactsWithTheNetworksOwnMessages) {
  std::vector<Fault> faults = {
      {"separator", [](ArtifactSpec& a) { a.scalar("meta.separator_tokens", 1); },
       "segmenter: separator/logograph token variants are not implemented in C++"},
      {"logograph", [](ArtifactSpec& a) { a.scalar("meta.logograph_tokens", 2); },
       "segmenter: separator/logograph token variants are not implemented in C++"},
      {"no separator entry", [](ArtifactSpec& a) { a.entries.erase("meta.separator_tokens"); },
       "segmenter weights: tensor meta.separator_tokens is missing"},
      {"text scalar", [](ArtifactSpec& a) { a.text("meta.token_arch", "1"); },
       "segmenter weights: meta.token_arch is not a scalar"},
      {"token arch", [](ArtifactSpec& a) { a.scalar("meta.token_arch", 1.5f); },
       "segmenter: only the transformer token stage is implemented in C++"},
      {"dilations",
       [](ArtifactSpec& a) {
         // One dilation value for the two convolutions, char_trunk.0 and char_trunk.2, so the
         // second has none.
         a.entries["meta.char_dilations"] = {{1}, {1}};
       },
       "segmenter: more convolutions than meta.char_dilations"},
      {"no convolutions",
       [](ArtifactSpec& a) {
         // Convolutions under indices 64 and 70 are not found, so the artifact counts as having
         // none.
         a.rename("char_trunk.0.weight", "char_trunk.64.weight");
         a.rename("char_trunk.2.weight", "char_trunk.70.weight");
       },
       "segmenter: no character convolutions in the artifact"},
      {"first width",
       [](ArtifactSpec& a) {
         // The embedding widths together must equal the input width of the first convolution, 12
         // by default; a case row of 4 upsets that total.
         a.random("encoder.case.weight", {4, 4}, 1);
       },
       "segmenter: first convolution width does not match embeddings"},
      {"heads below one", [](ArtifactSpec& a) { a.scalar("meta.token_heads", 0.5f); },
       "segmenter: token width is not divisible by the head count"},
      {"heads not dividing", [](ArtifactSpec& a) { a.scalar("meta.token_heads", 3); },
       "segmenter: token width is not divisible by the head count"},
      {"no layer 0",
       [](ArtifactSpec& a) {
         // Layer 1 is still present, but layers are counted upwards from 0, so a gap at 0 leaves
         // none.
         a.rename("token_trunk.encoder.layers.0.self_attn.in_proj_weight", "unused");
       },
       "segmenter: no transformer layers in the artifact"},
      {"span types", [](ArtifactSpec& a) { a.text("meta.span_types", "none\ntitle\n"); },
       "segmenter: span type names do not match the type head"},
      {"field line",
       [](ArtifactSpec& a) { a.text("meta.global_fields", "content_kind=c0,c1\nadult\r\n"); },
       "segmenter: malformed meta.global_fields line: adult\r"},
      {"summary count",
       [](ArtifactSpec& a) {
         // Three summary rows against the two default global fields; there must be one row per
         // field.
         a.random("token_trunk.summary", {3, 8}, 1);
       },
       "segmenter: global fields do not match the summary tokens"},
      {"head size",
       [](ArtifactSpec& a) { a.text("meta.global_fields", "content_kind=c0,c1\nadult=a,b\n"); },
       "segmenter: head size mismatch for adult"},
      // Several faults: the first step that meets one reports it.
      {"dilations before span types",
       [](ArtifactSpec& a) {
         // The span types are wrong as well, but the convolutions are read earlier and their error
         // wins.
         a.entries["meta.char_dilations"] = {{1}, {1}};
         a.text("meta.span_types", "x\n");
       },
       "segmenter: more convolutions than meta.char_dilations"},
      {"heads before head sizes",
       [](ArtifactSpec& a) {
         // Zero heads must be refused before any division by the head count, and before the
         // malformed field line is reached.
         a.scalar("meta.token_heads", 0);
         a.text("meta.global_fields", "x\n");
       },
       "segmenter: token width is not divisible by the head count"},
  };
  // Each fault gets a fresh artifact, so damage never carries over to the next row.
  for (auto const& f : faults) {
    ArtifactSpec artifact;
    f.apply(artifact);
    EXPECT_EQ(constructionError(artifact), f.message) << f.label;
  }
}

TEST(Construction, RefusesShapesTheForwardPassCouldNotRun) {
  std::vector<Fault> faults = {
      {"second conv input",
       [](ArtifactSpec& a) {
         // The first convolution puts out 8 channels, so the second must read 8.
         a.random("char_trunk.2.weight", {10, 9, 5}, 1);
       },
       "char_trunk.2.weight reads 9 channels, expected 8"},
      {"norm size", [](ArtifactSpec& a) { a.random("char_trunk.1.norm.weight", {7}, 1); },
       "char_trunk.1.norm.weight has 7 values, expected 8"},
      {"conv bias", [](ArtifactSpec& a) { a.random("char_trunk.0.bias", {9}, 1); },
       "char_trunk.0.weight bias has 9 values"},
      {"dilation zero",
       [](ArtifactSpec& a) {
         // Dilations are truncated to integers, so 0.5 becomes 0, which is below the smallest
         // usable dilation.
         a.entries["meta.char_dilations"] = {{2}, {1, 0.5f}};
       },
       "char_trunk.2 has dilation out of range"},
      {"dilation huge",
       [](ArtifactSpec& a) {
         // 1e30 does not fit an int, and converting it would be undefined behaviour, so the range
         // has to be tested on the float.
         a.entries["meta.char_dilations"] = {{2}, {1, 1e30f}};
       },
       "char_trunk.2 has dilation out of range"},
      {"empty embedding",
       [](ArtifactSpec& a) {
         // Three columns but no rows: an embedding without values is refused through the width
         // check.
         a.entries["encoder.script.weight"] = {{0, 3}, {}};
       },
       "segmenter: first convolution width does not match embeddings"},
      {"conv weight as text",
       [](ArtifactSpec& a) {
         // The rank-3 shape still marks this entry as a convolution, so its text content is what
         // gets refused.
         a.entries["char_trunk.2.weight"] = {{10, 8, 5}, {}, true, "x"};
       },
       "char_trunk.2.weight holds no numeric weights"},
      {"projection input",
       [](ArtifactSpec& a) {
         // The projection reads the 10 output channels of the last convolution.
         a.random("token_trunk.project.weight", {8, 9}, 1);
       },
       "token_trunk.project.weight has 9 inputs, expected 10"},
      {"position width",
       [](ArtifactSpec& a) {
         a.random("token_trunk.position.weight", {6, 7}, 1);
       },
       "token_trunk.position.weight rows are 7 wide, expected 8"},
      {"position end rows",
       [](ArtifactSpec& a) {
         // The end positions need the same 6 rows as token_trunk.position.weight.
         a.random("token_trunk.position_end.weight", {5, 8}, 1);
       },
       "token_trunk.position_end.weight does not match"},
      {"summary width",
       [](ArtifactSpec& a) {
         // Checked by value count: 2 rows of 6 give 12, while 2 rows of the token width 8 need 16.
         a.random("token_trunk.summary", {2, 6}, 1);
       },
       "token_trunk.summary has 12 values, expected 16"},
      {"in projection",
       [](ArtifactSpec& a) {
         // Query, key and value projections are stacked in one matrix, so a token width of 8 needs
         // 3 * 8 = 24 outputs.
         a.random("token_trunk.encoder.layers.1.self_attn.in_proj_weight", {16, 8}, 1);
       },
       "self_attn.in_proj_weight has 16 outputs, expected 24"},
      {"feed-forward",
       [](ArtifactSpec& a) {
         a.random("token_trunk.encoder.layers.0.linear2.weight", {8, 11}, 1);
       },
       "linear2.weight has 11 inputs, expected 12"},
      {"layer norm",
       [](ArtifactSpec& a) { a.random("token_trunk.encoder.layers.0.norm2.bias", {3}, 1); },
       "norm2.bias has 3 values, expected 8"},
      {"split input",
       [](ArtifactSpec& a) {
         a.random("split_head.0.weight", {7, 17}, 1);
       },
       "split_head.0.weight has 17 inputs, expected 18"},
      {"split outputs",
       [](ArtifactSpec& a) {
         // The bias changes along with the weight; otherwise its size would be a second fault that
         // could hide the output count.
         a.random("split_head.2.weight", {3, 7}, 1);
         a.random("split_head.2.bias", {3}, 1);
       },
       "split_head.2.weight has 3 outputs, expected 2"},
      {"global head input",
       [](ArtifactSpec& a) {
         a.random("global_heads.adult.weight", {3, 4}, 1);
       },
       "global_heads.adult.weight has 4 inputs, expected 5"},
      {"text as matrix", [](ArtifactSpec& a) { a.text("token_trunk.project.weight", "x"); },
       "segmenter: token width is 0"},
  };
  for (auto const& f : faults) {
    // Both storage forms must be refused alike, so a shape check cannot depend on whether the
    // weights are float or int8.
    for (bool int8 : {false, true}) {
      ArtifactSpec artifact;
      f.apply(artifact);
      EXPECT_THAT(constructionError(artifact, int8), ::testing::HasSubstr(f.message))
          << f.label << (int8 ? " (int8)" : "");
    }
  }
}

TEST(Construction, ReadsTheArchitectureFromTheEntries) {
  NetworkConfig c;
  // Values are truncated, so 2.9 gives dilation 2. The third value has no convolution and is
  // ignored.
  c.dilations = {2.9f, 1.0f, 7.0f};  // a spare value is allowed
  ArtifactSpec artifact(c);
  // A rank-2 entry under a convolution index is not a convolution.
  artifact.random("char_trunk.5.weight", {4, 4}, 1);
  // Layers 0, 1 and 3: only the first two are used.
  for (std::string part : {"self_attn.in_proj_weight", "self_attn.in_proj_bias"}) {
    // Two copied entries are enough, because layer 3 lies beyond the gap at 2 and is never loaded.
    artifact.entries["token_trunk.encoder.layers.3." + part] =
        artifact.entries["token_trunk.encoder.layers.0." + part];
  }
  // Blank lines are skipped, the carriage return stays in the name, and the last line counts
  // without a newline, which leaves four names.
  artifact.text("meta.span_types", "\nnone\n\ntitle\nyear\r\ngroup");
  // Two commas separate three empty class names, which satisfies the three outputs of the adult
  // head.
  artifact.text("meta.global_fields", "\ncontent_kind=movie,series\n\nadult=,,\n");
  Segmenter s(artifact.weights(), Precision::Int8);
  auto const& p = s.prepared();
  ASSERT_EQ(p.convs.size(), 2u);
  EXPECT_EQ(p.convs[0].dilation, 2);
  EXPECT_EQ(p.convs[1].dilation, 1);
  EXPECT_EQ(p.convs[0].kernel, 3);
  EXPECT_EQ(p.convs[1].inChannels, 8);
  EXPECT_EQ(p.embeddingWidth, 12);
  EXPECT_EQ(s.charChannels(), 10);
  EXPECT_EQ(s.tokenChannels(), 8);
  EXPECT_EQ(p.heads, 2);
  EXPECT_EQ(p.layers.size(), 2u);
  EXPECT_EQ(p.summaryRows, 2);
  EXPECT_EQ(p.positionRows, 6);
  EXPECT_TRUE(p.fastFloats);
  EXPECT_EQ(s.spanTypes(), (std::vector<std::string>{"none", "title", "year\r", "group"}));
  ASSERT_EQ(s.globalFields().size(), 2u);
  EXPECT_EQ(s.globalFields()[0].name, "content_kind");
  EXPECT_EQ(s.globalFields()[0].classes, (std::vector<std::string>{"movie", "series"}));
  EXPECT_EQ(s.globalFields()[1].classes, (std::vector<std::string>{"", "", ""}));
  EXPECT_TRUE(p.splitHidden.head && p.splitOut.head && p.typeHead.head && p.globalTrunk.head);
  EXPECT_TRUE(p.globalHeads[1].head);
  EXPECT_FALSE(p.project.head);
}

TEST(Construction, ConvolutionWeightsAreLaidOutTapMajor) {
  NetworkConfig c;
  ArtifactSpec artifact(c);
  // Stored order is output, input channel, tap.
  auto const& raw = artifact.entries.at("char_trunk.2.weight").values;  // [10, 8, 5]
  for (bool int8 : {false, true}) {
    Segmenter s(artifact.weights(int8), Precision::Float32);
    auto const& conv = s.prepared().convs[1];
    ASSERT_EQ(conv.matrix.cols, 40);
    for (int o : {0, 9}) {
      for (int ch : {0, 3, 7}) {
        for (int t = 0; t < 5; ++t) {
          // The prepared row puts all channels of one tap side by side. For output 0, channel 3,
          // tap 2 the stored index is 3 * 5 + 2 = 17 and the prepared one 2 * 8 + 3 = 19.
          float want = raw[(o * 8 + ch) * 5 + t];
          // Float weights are only moved and must match exactly; int8 weights have been rounded,
          // hence the tolerance.
          EXPECT_NEAR(conv.matrix.dense[o * 40 + t * 8 + ch], want, int8 ? 0.01f : 0.0f);
        }
      }
    }
    // Packed integers exist only for an int8 artifact, here alongside the dense floats that
    // Float32 precision needs.
    EXPECT_EQ(conv.matrix.packed.data.empty(), !int8);
  }
  // At Int8 precision an int8 entry is kept only packed, in the same layout.
  Segmenter s(artifact.weights(true), Precision::Int8);
  auto const& conv = s.prepared().convs[1];
  EXPECT_TRUE(conv.matrix.dense.empty());
  ASSERT_EQ(conv.matrix.packed.cols, 40);
  // Packed rows are padded from 40 to 48 values, so row offsets must use stride and not cols.
  ASSERT_EQ(conv.matrix.packed.stride, 48);
  float scale = conv.matrix.packed.scales[9];
  // Last output, tap and channel: 9 * 48 + 4 * 8 + 7 = 471. One quantisation step of that row is
  // the allowed error.
  EXPECT_NEAR(conv.matrix.packed.data[9 * 48 + 4 * 8 + 7] * scale, raw[(9 * 8 + 7) * 5 + 4], scale);
  // A float artifact at Int8 precision computes every product in float.
  Segmenter floats(artifact.weights(false), Precision::Int8);
  EXPECT_FALSE(floats.prepared().typeHead.usesIntegers(Precision::Int8));
  EXPECT_TRUE(s.prepared().typeHead.usesIntegers(Precision::Int8));
}

// The head count is truncated before the division: 4.9 becomes 4, and 100 / 4 leaves no remainder.
// 90 leaves 2 with 4 heads, and a width of 8 cannot be shared among 16.
TEST(Construction, HeadCountMustDivideTheTokenWidth) {
  for (auto [width, heads, ok] : {std::tuple{100, 4.0f, true}, std::tuple{90, 4.0f, false},
                                  std::tuple{100, 4.9f, true}, std::tuple{8, 16.0f, false}}) {
    NetworkConfig c;
    c.tokenWidth = width;
    c.heads = heads;
    std::string error = constructionError(ArtifactSpec(c));
    EXPECT_EQ(error.empty(), ok) << width << "/" << heads << ": " << error;
  }
}

TEST(Construction, HelpersSplitLinesAndDequantiseRows) {
  EXPECT_EQ(splitLines("a\n\nb\r\n\nc"), (std::vector<std::string>{"a", "b\r", "c"}));
  EXPECT_TRUE(splitLines("\n\n").empty());
  EXPECT_TRUE(splitLines("").empty());
  testing::WeightsWriter w;
  // One scale per row: -2 * 0.5 = -1 in the first, -6 * 0.25 = -1.5 in the second.
  w.int8("q", {2, 3}, {1, -2, 3, 4, 5, -6}, {0.5f, 0.25f});
  w.floats("f", {2}, {1.5f, -2});
  Weights weights = Weights::loadFromBytes(w.bytes(), "t");
  EXPECT_EQ(dequantise(weights.tensor("q")),
            (std::vector<float>{0.5f, -1.0f, 1.5f, 1.0f, 1.25f, -1.5f}));
  // Float tensors pass through unchanged, so callers need not ask how a tensor is stored.
  EXPECT_EQ(dequantise(weights.tensor("f")), (std::vector<float>{1.5f, -2}));
}

}  // namespace
}  // namespace velnor::model
