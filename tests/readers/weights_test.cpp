/*
 * Checks the reader of the segmenter weights by building files with a writer, loading them and
 * looking entries up by name. The first tests cover stored values, shared storage, shape
 * arithmetic and entries without data. The later ones bend single fields of the header, the entry
 * table or the payload and compare the whole error message, which also pins the order of the
 * reader's checks where one file breaks several rules. Truncated and randomly altered files close
 * the set.
 */
#include "model/weights.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <functional>
#include <limits>

#include "../support/weights_writer.hpp"
#include "corruption.hpp"

namespace velnor::testing {
namespace {

using model::Tensor;
using model::Weights;

// Some messages name the file, so the default path is the "w.bin" that they quote. An empty result
// means that the load succeeded.
std::string loadError(Bytes const& bytes, std::string const& path = "w.bin") {
  try {
    Weights::loadFromBytes(bytes, path);
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

constexpr char const* kTruncated = "segmenter weights: payload runs past the end of the file";

// Holds a float tensor, an int8 matrix, a text and a single float. The matrix has two rows of
// three and therefore two scales, one for each row.
WeightsWriter smallArtifact() {
  WeightsWriter w;
  w.floats("bias", {2}, {0.5f, -1.5f});
  w.int8("proj", {2, 3}, {1, -2, 3, 4, 5, -128}, {0.25f, 2.f});
  w.text("labels", "Title\nYear");
  w.floats("scale", {1}, {3.f});
  return w;
}

TEST(Weights, LoadsEveryKindOfEntryFromAFile) {
  TempDir dir("weights");
  auto path = dir.file("segmenter.bin", smallArtifact().bytes()).string();
  Weights w = Weights::load(path);
  // Names come back in the order of the file, not sorted: "proj" stands before "labels".
  EXPECT_THAT(w.names(), ::testing::ElementsAre("bias", "proj", "labels", "scale"));
  EXPECT_THAT(w.tensor("bias").values, ::testing::ElementsAre(0.5f, -1.5f));
  Tensor const& proj = w.tensor("proj");
  EXPECT_THAT(proj.shape, ::testing::ElementsAre(2, 3));
  EXPECT_THAT(proj.quantized, ::testing::ElementsAre(1, -2, 3, 4, 5, -128));
  EXPECT_THAT(proj.scales, ::testing::ElementsAre(0.25f, 2.f));
  // An int8 tensor stays as bytes and scales; no float copy is made, so code that reads values
  // finds nothing here.
  EXPECT_TRUE(proj.values.empty());
  EXPECT_EQ(proj.rowWidth(), 3);
  EXPECT_EQ(w.text("labels"), "Title\nYear");
  // Asking a float tensor for its text gives an empty string, whereas a name that does not exist
  // throws, as LookupFailures shows.
  EXPECT_EQ(w.text("bias"), "");
  EXPECT_EQ(w.scalar("scale"), 3.f);
  // A tensor of two floats is accepted and its first value returned, so scalar does not prove that
  // a tensor has a single element.
  EXPECT_EQ(w.scalar("bias"), 0.5f);

  Weights copy = w;  // shares the storage: references outlive the original
  Tensor const* bias = &copy.tensor("bias");
  // Drops the original's hold on the storage. The pointer taken through the copy must stay valid,
  // because the copy still shares the same tensors.
  w = Weights();
  EXPECT_FALSE(w.has("bias"));
  EXPECT_EQ(bias->values.size(), 2u);
}

TEST(Weights, LookupFailures) {
  Weights w = Weights::loadFromBytes(smallArtifact().bytes(), "x");
  EXPECT_THROW(
      {
        try {
          w.tensor("nope");
        } catch (std::runtime_error const& e) {
          EXPECT_STREQ(e.what(), "segmenter weights: tensor nope is missing");
          // Thrown again so that the outer check sees it; without that outer check, a lookup that
          // threw nothing would pass unnoticed.
          throw;
        }
      },
      std::runtime_error);
  // Neither entry holds floats: one is int8, the other text.
  for (char const* name : {"proj", "labels"}) {
    try {
      w.scalar(name);
      ADD_FAILURE() << name;
    } catch (std::runtime_error const& e) {
      EXPECT_EQ(e.what(), "segmenter weights: " + std::string(name) + " is not a scalar");
    }
  }
  // A default-constructed object acts as an empty table: questions get an empty answer and lookups
  // throw.
  Weights none;
  EXPECT_FALSE(none.has("bias"));
  EXPECT_TRUE(none.names().empty());
  EXPECT_THROW(none.text("bias"), std::runtime_error);
}

TEST(Weights, CountAndRowWidth) {
  struct Case {
    std::vector<std::int64_t> shape;
    std::int64_t count, rowWidth;
  };
  // The count is the product of the dimensions and the row width is the count divided by the first
  // one: {3, 5, 2} gives 30 and 10. Rank 0 counts as 0, not 1, and a first dimension of zero or
  // less gives width 0, which also avoids a division by zero.
  for (auto const& c : std::vector<Case>{
           {{}, 0, 0}, {{4}, 4, 1}, {{0, 8}, 0, 0}, {{3, 5, 2}, 30, 10}, {{-2, 3}, -6, 0}}) {
    Tensor t;
    t.shape = c.shape;
    EXPECT_EQ(t.count(), c.count) << ::testing::PrintToString(c.shape);
    EXPECT_EQ(t.rowWidth(), c.rowWidth) << ::testing::PrintToString(c.shape);
  }
}

TEST(Weights, EdgeEntries) {
  WeightsWriter w;
  w.floats("rank0", {}, {});
  w.int8("q0", {}, {}, {});
  w.text("empty", "");
  // Three rows of width zero hold no values but still need their three scales.
  w.int8("rows", {3, 0}, {}, {1.f, 2.f, 3.f});
  Weights loaded = Weights::loadFromBytes(w.bytes(), "x");
  EXPECT_EQ(loaded.tensor("rank0").count(), 0);
  EXPECT_THROW(loaded.scalar("rank0"), std::runtime_error);
  EXPECT_TRUE(loaded.tensor("q0").scales.empty());
  EXPECT_EQ(loaded.text("empty"), "");
  EXPECT_THAT(loaded.tensor("rows").scales, ::testing::ElementsAre(1.f, 2.f, 3.f));

  WeightsWriter empty;
  EXPECT_TRUE(Weights::loadFromBytes(empty.bytes(), "x").names().empty());
  // Even a file without entries must carry its payload base; leaving it out counts as truncation.
  empty.writePayloadBase = false;
  EXPECT_EQ(loadError(empty.bytes()), kTruncated);
}

// An entry table whose payloads overlap, reach outside the payload area, or
// hold a value that is not finite is damaged: the file is refused.
TEST(Weights, PayloadsStayApartInsideThePayloadAreaAndFinite) {
  struct Case {
    std::string what;
    std::function<void(WeightsWriter&)> tweak;
    std::string message;
  };
  float const nan = std::numeric_limits<float>::quiet_NaN();
  float const inf = std::numeric_limits<float>::infinity();
  std::vector<Case> const cases = {
      {"float shares a's payload", [](WeightsWriter& w) { w.floats("b", {1}, {9.f}).offset = 0; },
       "segmenter weights: a and b overlap in the payload"},
      {"text inside a's payload",
       [](WeightsWriter& w) {
         auto& t = w.text("t", "xy");
         // The two letters would lie in bytes 2-3, inside the float of a at bytes 0-3.
         t.offset = 2;
       },
       "segmenter weights: a and t overlap in the payload"},
      {"int8 scales over its own values",
       [](WeightsWriter& w) {
         auto& q = w.int8("q", {1, 4}, {1, 2, 3, 4}, {1.f});
         // One scale takes four bytes, 6-9 here, and so runs into the last two of q's own values.
         q.scaleOffset = 6;  // a's float is bytes 0-3, q's values 4-7
       },
       "segmenter weights: q and q overlap in the payload"},
      // Offsets count from the payload base in 64 bits: 2^32 - 4 no longer
      // wraps round to the bytes before the payload area.
      {"offset wrapping before the payload",
       [](WeightsWriter& w) {
         auto& t = w.text("t", "");
         // In 32 bits this offset plus the length of 4 comes to 0, so an end computed that way
         // would look as if it were in bounds.
         t.offset = 0xFFFFFFFCu;
         t.length = 4;
       },
       kTruncated},
      {"NaN float",
       [nan](WeightsWriter& w) {
         // The first value is finite, so looking at just the start of the payload would miss the
         // fault.
         w.floats("n", {2}, {1.f, nan});
       },
       "segmenter weights: n holds a value that is not finite"},
      {"infinite int8 scale",
       [inf](WeightsWriter& w) {
         w.int8("s", {1, 1}, {1}, {-inf});
       },
       "segmenter weights: s holds a value that is not finite"},
  };
  for (auto const& c : cases) {
    WeightsWriter w;
    // This entry comes first in each case and takes payload bytes 0-3; the offsets in the table
    // above count on that.
    w.floats("a", {1}, {7.f});
    c.tweak(w);
    EXPECT_EQ(loadError(w.bytes()), c.message) << c.what;
  }

  // A payload base inside the entry table would read the table as payload.
  WeightsWriter early = smallArtifact();
  // Byte 12 comes right after the eight bytes of magic and the four of version, where the entry
  // count is stored.
  early.payloadBase = 12;
  EXPECT_EQ(loadError(early.bytes()),
            "segmenter weights: the payload of w.bin starts inside its entry table");
}

TEST(Weights, FailureMessages) {
  auto header = [](std::string_view magic, std::uint32_t version) {
    Bytes b;
    putMagic(b, magic);
    putU32(b, version);
    return b;
  };
  Bytes magicOnly;
  putMagic(magicOnly, "RPSEG2");
  Bytes badPad = header("RPSEG2", 3);
  // The name fills six of the magic's eight bytes and the other two must be zero. The version is
  // right, so the padding alone causes the refusal.
  badPad[7] = 1;

  // Starts from two valid entries, so a failure is due to the tweak. A claimed count of 3 is
  // therefore one more than the table holds.
  auto withEntry = [](auto tweak) {
    WeightsWriter w;
    w.floats("m", {2, 2}, {1, 2, 3, 4});
    w.int8("q", {2, 2}, {1, 2, 3, 4}, {1, 1});
    tweak(w);
    return w.bytes();
  };

  struct Case {
    std::string what;
    Bytes file;
    std::string message;
  };
  std::string const notArtifact = "segmenter weights: w.bin is not an RPSEG2 artifact";
  std::vector<Case> cases = {
      {"empty", {}, notArtifact},
      {"seven bytes", Bytes(magicOnly.begin(), magicOnly.begin() + 7), notArtifact},
      {"bad padding", badPad, notArtifact},
      {"magic only", magicOnly, kTruncated},
      {"version 2", header("RPSEG2", 2),
       "segmenter weights: version 2 in w.bin, this reader needs 3; re-export with "
       "training/export_segmenter_weights"},
      {"version 4", header("RPSEG2", 4),
       "segmenter weights: version 4 in w.bin, this reader needs 3; re-export with "
       "training/export_segmenter_weights"},
      {"no entry count", header("RPSEG2", 3), kTruncated},
      {"float length", withEntry([](WeightsWriter& w) {
         // Three floats need 12 bytes, but two values supply 8.
         w.floats("f", {3}, {1, 2});
       }),
       "segmenter weights: f float payload does not match its shape"},
      {"int8 length", withEntry([](WeightsWriter& w) {
         w.int8("i", {2, 2}, {1, 2, 3}, {1, 1});
       }),
       "segmenter weights: i int8 payload does not match its shape"},
      {"int8 scales", withEntry([](WeightsWriter& w) {
         // The four values fit the shape; what is missing is the scale of the second row.
         w.int8("i", {2, 2}, {1, 2, 3, 4}, {1});
       }),
       "segmenter weights: i int8 payload does not match its shape"},
      {"rank-0 int8 with a scale", withEntry([](WeightsWriter& w) { w.int8("i", {}, {}, {1}); }),
       "segmenter weights: i int8 payload does not match its shape"},
      // Type and lengths are checked before the payload's bounds.
      {"dtype 3 past the end", withEntry([](WeightsWriter& w) {
         auto& e = w.text("d", "");
         e.type = 3;
         e.offset = 1000000;
         e.length = 50;
       }),
       "segmenter weights: d has unknown dtype 3"},
      {"payload past the end", withEntry([](WeightsWriter& w) { w.text("t", "x").length = 9999; }),
       kTruncated},
      {"scales past the end",
       withEntry([](WeightsWriter& w) { w.int8("s", {1}, {1}, {1}).scaleOffset = 9999; }),
       kTruncated},
      {"count beyond the table", withEntry([](WeightsWriter& w) { w.entryCount = 3; }), kTruncated},
      {"huge count", withEntry([](WeightsWriter& w) { w.entryCount = 0xFFFFFFFFu; }), kTruncated},
      {"duplicate", withEntry([](WeightsWriter& w) { w.text("m", "again"); }),
       "segmenter weights: duplicate tensor m"},
      // A duplicate is detected only after its payload passed the bounds check.
      {"duplicate past the end",
       withEntry([](WeightsWriter& w) { w.text("m", "again").length = 9999; }), kTruncated},
      // Rows times a zero width match any length 0, but 2^30 - 1 rows of scales
      // would need 4 GiB: the scale block's bounds fail first.
      {"huge scale block", withEntry([](WeightsWriter& w) {
         // Four times 0x3FFFFFFF is 0xFFFFFFFC, which still fits 32 bits. The length thus agrees
         // with the shape, and the case gets as far as the bounds check.
         w.int8("h", {0x3FFFFFFFu, 0}, {}, {}).scaleLength = 4u * 0x3FFFFFFFu;
       }),
       kTruncated},
      {"float count overflows", withEntry([](WeightsWriter& w) {
         // Two of these dimensions already multiply to 2^64 - 2^33 + 1, beyond a signed 64-bit
         // number. An overflowing product must count as a mismatch and never as agreement with the
         // empty payload.
         w.floats("o", {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, {});
       }),
       "segmenter weights: o float payload does not match its shape"},
  };
  for (auto const& c : cases) EXPECT_EQ(loadError(c.file), c.message) << c.what;
}

TEST(Weights, FileErrors) {
  TempDir dir("weights_files");
  std::string missing = (dir.path() / "none.bin").string();
  try {
    Weights::load(missing);
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), "segmenter weights: cannot open " + missing);
  }
  // A directory opens as a stream on Linux; it must not be sized and read.
  std::string folder = dir.path().string();
  try {
    Weights::load(folder);
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), "segmenter weights: cannot open " + folder);
  }
}

TEST(Weights, EveryTruncationAndRandomCorruptionFailsCleanly) {
  // Every proper prefix has to throw, so the artifact must need its very last byte. Padding after
  // the final payload would break this test, unless the reader checked it too.
  expectCleanFailures(smallArtifact().bytes(),
                      [](Bytes const& b) { Weights::loadFromBytes(b, "x"); });
}

}  // namespace
}  // namespace velnor::testing
