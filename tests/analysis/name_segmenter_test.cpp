/*
 * Loads model directories and checks the analyses made from them, through NameSegmenter, Parser
 * and the C calls. Each fixture test starts from its own freshly written directory, which it may
 * strip of files or overwrite to provoke a load failure. Failures are compared by the text
 * messageOf returns, and analyses by sameAnalysis, which asks for exact equality. The names in
 * kNames are shared by several tests and include the empty string and malformed UTF-8.
 */
#include "model/name_segmenter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../support/model_directory.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace velnor::testing {
namespace {

namespace fs = std::filesystem;

// Names of every script the encoder routes, and some awkward bytes.
std::vector<std::string> const kNames = {
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "[Group] Title - 05 [1080p][ABCD1234].mkv",
    "中文字 東京 S01",
    "Москва (2020) WEB-DL 1080p",
    "한국 Café Über",
    "\xFF"
    "ab \xC0\x80 \xED\xA0\x80 x",
    "",
    "K-On! 01",
};

// Returns an empty string when the load succeeds, so an unexpected success fails the callers'
// comparisons with a non-empty text.
std::string messageOf(std::string const& dir) {
  try {
    Parser parser(dir);
  } catch (std::exception const& e) {
    return e.what();
  }
  return "";
}

// Compares confidences without a tolerance, so two parsers must give identical floats. The span
// counts are compared first, which keeps b.spans[i] in range. adultKind and kernelPath take no
// part.
bool sameAnalysis(Analysis const& a, Analysis const& b) {
  if (a.valid != b.valid || a.spans.size() != b.spans.size()) return false;
  for (std::size_t i = 0; i < a.spans.size(); ++i) {
    auto const &x = a.spans[i], &y = b.spans[i];
    if (x.type != y.type || x.label != y.label || x.start != y.start || x.end != y.end ||
        x.confidence != y.confidence) {
      return false;
    }
  }
  SegmentedField const* fa[] = {&a.contentField, &a.adultField,   &a.numberingField,
                                &a.packField,    &a.specialField, &a.animeField};
  SegmentedField const* fb[] = {&b.contentField, &b.adultField,   &b.numberingField,
                                &b.packField,    &b.specialField, &b.animeField};
  for (int i = 0; i < 6; ++i) {
    if (fa[i]->label != fb[i]->label || fa[i]->confidence != fb[i]->confidence) return false;
  }
  return a.contentKind == b.contentKind && a.anime == b.anime && a.tokenCount == b.tokenCount;
}

// GoogleTest builds a new fixture for each test, so deleting or overwriting files in dir affects
// no other test.
class ModelDirectory : public ::testing::Test {
 protected:
  void SetUp() override { writeModelDirectory(dir.path()); }
  std::string path() const { return dir.path().string(); }
  TempDir dir{"analysis"};
};

// The offsets hold the first byte of each code point and then the length of the text, so n code
// points give n + 1 entries and an empty text gives {0}. Reusing one vector shows that each call
// replaces the old contents.
TEST(CodePointOffsets, FollowTheEncodersDecoding) {
  std::vector<std::int32_t> offsets;
  model::codePointByteOffsets("\xC3\xA9x", offsets);  // é x
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 2, 3}));
  // The literal is split because a and b are hex digits and would otherwise join the \xFF escape.
  model::codePointByteOffsets(
      "\xFF"
      "ab",
      offsets);
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 1, 2, 3}));
  // Overlong, surrogate, above U+10FFFF and cut-short sequences: one code point per byte.
  model::codePointByteOffsets("\xC0\x80\xED\xA0\x80\xF4\x90\x80\x80\xE2\x82", offsets);
  // Eleven bytes, each its own code point, and the closing length make 12. text::decodeAt differs
  // here: it reads C0 80 as one code point of two bytes.
  EXPECT_EQ(offsets.size(), 12u);
  model::codePointByteOffsets("\xF0\x9F\x98\x80\xE4\xB8\xAD", offsets);  // 😀 中
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0, 4, 7}));
  model::codePointByteOffsets("", offsets);
  EXPECT_EQ(offsets, (std::vector<std::int32_t>{0}));
}

TEST_F(ModelDirectory, LoadsThroughEveryConstructor) {
  Parser parser(path());
  Parser sharing(path(), parser);
  rp_parser* handle = nullptr;
  ASSERT_EQ(rp_parser_new(path().c_str(), &handle), RP_OK) << rp_global_error_message();
  rp_result* result = nullptr;
  ASSERT_EQ(rp_parse(handle, kNames[0].c_str(), &result), RP_OK);
  EXPECT_GT(rp_int(result, RP_INT_TOKEN_COUNT), 0);
  rp_result_free(result);
  rp_parser_free(handle);

  auto const a = parser.parse(kNames[0]);
  auto const b = sharing.parse(kNames[0]);
  EXPECT_TRUE(a.analysis.valid);
  EXPECT_TRUE(sameAnalysis(a.analysis, b.analysis));
}

// A parser sharing another of the same directory shares its preprocessing
// tables too: it reads no file, so it is made even after the files are
// gone, and parses alike. Another directory's files are still read.
TEST_F(ModelDirectory, SharingTheSameDirectoryReadsNoFileAgain) {
  Parser parser(path());
  TempDir other("analysis_other");
  writeModelDirectory(other.path());
  // With one file missing here, the throw at the end shows that this directory is really read;
  // borrowing the first parser's tables would hide the gap.
  fs::remove(other.path() / "transliteration_chinese.bin");
  for (char const* file : {"character_map.bin", "chinese_japanese.bin",
                           "transliteration_japanese.bin", "transliteration_chinese.bin"}) {
    fs::remove(dir.path() / file);
  }
  Parser sharing(path(), parser);
  for (auto const& name : kNames) {
    EXPECT_TRUE(sameAnalysis(parser.parse(name).analysis, sharing.parse(name).analysis)) << name;
  }
  EXPECT_THROW(Parser(other.path().string(), parser), std::runtime_error);
}

TEST_F(ModelDirectory, ReportsTheFirstFileThatFailsInLoadOrder) {
  struct Case {
    std::vector<std::string> missing;
    std::string expected;  // message prefix
  };
  // Each expected prefix belongs to the file listed last in missing. The final case lists
  // character_map.bin last because it is loaded before segmenter.bin and so must be the one
  // reported.
  std::vector<Case> const cases = {
      {{"character_map.bin"}, "cannot open character map "},
      {{"chinese_japanese.bin"}, "cannot open CJ linear model "},
      {{"transliteration_japanese.bin"}, "cannot open contextual transliteration model "},
      {{"transliteration_chinese.bin"}, "cannot open contextual transliteration model "},
      {{"segmenter.bin"}, "segmenter weights: cannot open "},
      {{"segmenter.bin", "character_map.bin"}, "cannot open character map "},
  };
  for (auto const& c : cases) {
    TempDir partial("partial");
    writeModelDirectory(partial.path(), 1, /*manifest=*/false);
    for (auto const& name : c.missing) fs::remove(partial.path() / name);
    std::string const message = messageOf(partial.path().string());
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
    // The two transliteration files share a prefix, so only the file name in the message tells
    // them apart.
    EXPECT_NE(message.find(c.missing.back()), std::string::npos) << message;
  }
  // The Chinese transliteration file is reported after the other three loaded.
  TempDir partial("partial");
  writeModelDirectory(partial.path(), 1, /*manifest=*/false);
  fs::remove(partial.path() / "transliteration_chinese.bin");
  EXPECT_NE(messageOf(partial.path().string()).find("transliteration_chinese.bin"),
            std::string::npos);
}

TEST_F(ModelDirectory, RejectsArtifactsThatDoNotFitTheSchema) {
  ArtifactSpec artifact = schemaArtifact();
  std::string types = schemaNetworkConfig().spanTypes;
  // The newlines on both sides make the search match a whole entry of 6 characters. If it were
  // absent, find would give npos and replace would throw std::out_of_range.
  types.replace(types.find("\nyear\n"), 6, "\nyeer\n");
  artifact.text("meta.span_types", types);
  fs::remove(dir.path() / "sha256sums");  // the directory is edited by hand
  writeFile(dir.path() / "segmenter.bin", artifact.bytes(true));
  EXPECT_EQ(messageOf(path()), "segmenter schema has unknown span type: yeer");

  rp_parser* handle = nullptr;
  EXPECT_EQ(rp_parser_new(path().c_str(), &handle), RP_LOAD_FAILED);
  EXPECT_EQ(handle, nullptr);
  EXPECT_STREQ(rp_global_error_message(), "segmenter schema has unknown span type: yeer");

  writeFile(dir.path() / "segmenter.bin", Bytes{'R', 'P', 'S', 'E', 'G'});
  EXPECT_EQ(messageOf(path()).rfind("segmenter weights: ", 0), 0u);
}

TEST_F(ModelDirectory, AnalysesStayInsideTheName) {
  model::NameSegmenter segmenter(path());
  std::vector<std::int32_t> offsets;
  for (auto const& name : kNames) {
    Analysis const a = segmenter.analyze(name);
    ASSERT_TRUE(a.valid) << name;
    model::codePointByteOffsets(name, offsets);
    // Carrying each span's end forward proves the spans ordered and free of overlap; they may
    // touch, as the comparison is <=.
    std::int32_t previousEnd = 0;
    for (auto const& span : a.spans) {
      EXPECT_NE(span.type, SpanType::None) << span.label;
      EXPECT_NE(span.type, SpanType::Outside) << "the no-span class is never reported";
      EXPECT_LE(previousEnd, span.start);
      EXPECT_LT(span.start, span.end);
      EXPECT_LE(span.end, static_cast<std::int32_t>(name.size()));
      // offsets is ascending, as binary_search needs, and includes the name's length, so a span
      // may end where the name does. A position inside a multi-byte character is not in it and
      // fails.
      EXPECT_TRUE(std::binary_search(offsets.begin(), offsets.end(), span.start));
      EXPECT_TRUE(std::binary_search(offsets.begin(), offsets.end(), span.end));
      previousEnd = span.end;
    }
    for (auto const* f : {&a.contentField, &a.adultField, &a.numberingField, &a.packField,
                          &a.specialField, &a.animeField}) {
      // This holds for the empty name in kNames as well: a name without spans still gets a label
      // in these fields.
      EXPECT_FALSE(f->label.empty());
      EXPECT_GT(f->confidence, 0.0f);
    }
    EXPECT_NE(a.contentKind, ContentKind::None);
    EXPECT_NE(a.adultKind, AdultKind::None);
    EXPECT_FALSE(a.kernelPath.empty());
  }
  Analysis const empty = segmenter.analyze("");
  EXPECT_TRUE(empty.valid);
  EXPECT_EQ(empty.tokenCount, 0u);
  EXPECT_TRUE(empty.spans.empty());

  // 16384 bytes is the longest name accepted; one more gives an invalid analysis, not an
  // exception.
  EXPECT_FALSE(segmenter.analyze(std::string(16385, 'a')).valid);
  EXPECT_TRUE(segmenter.analyze(std::string(16384, 'a')).valid);
  // The explicit length keeps the NUL inside the string; without it the name would be just a.
  Analysis const withNul = segmenter.analyze(std::string("a\0b", 3));
  EXPECT_FALSE(withNul.valid);
  EXPECT_TRUE(withNul.spans.empty());
  EXPECT_EQ(withNul.tokenCount, 0u);
}

// The network reads at most kMaxTokens tokens of a name; a longer name, of
// any byte length, is read by the fallback, and one at the bound by the network.
TEST_F(ModelDirectory, NamesPastTheTokenBoundGoToTheFallback) {
  Parser parser(path());
  struct Piece {
    std::string_view text;
    std::size_t tokens;
  };
  // "Title.2001." and then pieces, topped up with ".z" to exactly `count` tokens.
  auto tokens = [](std::size_t count, Piece piece) {
    std::string name = "Title.2001.";
    // Title and 2001 are the two tokens taken off first, so count must be at least 2. For 7 tokens
    // and the piece a1, 5 remain, two pieces take 4 and one .z fills the last: Title.2001.a1a1.z.
    for (count -= 2; count >= piece.tokens; count -= piece.tokens) name += piece.text;
    while (count-- > 0) name += ".z";
    return name;
  };
  std::size_t const bound = model::NameSegmenter::kMaxTokens;
  // Words, alternating letters and digits, Han characters and digits.
  for (Piece const piece : {Piece{"a.", 1}, Piece{"a1", 2}, Piece{"中1 ", 2}}) {
    ParseResult const at = parser.parse(tokens(bound, piece));
    EXPECT_TRUE(at.analysis.valid) << piece.text;
    EXPECT_EQ(at.analysis.tokenCount, bound) << piece.text;
    EXPECT_FALSE(at.info.fallback) << piece.text;

    std::string const past = tokens(bound + 1, piece);
    // Below 16384 bytes the length limit cannot be what rejects the name, which leaves the token
    // bound.
    ASSERT_LT(past.size(), 16384u);
    ParseResult const over = parser.parse(past);
    EXPECT_FALSE(over.analysis.valid) << piece.text;
    EXPECT_TRUE(over.analysis.spans.empty()) << piece.text;
    EXPECT_TRUE(over.info.fallback) << piece.text;
    // The fallback's title may run on past the opening words, so only its start is compared.
    EXPECT_EQ(over.info.title.rfind("Title 2001", 0), 0u) << over.info.title;
    EXPECT_EQ(over.info.year, 2001) << piece.text;
  }
  // Separators alone make no token, so a whole 16 KB of them stays with the network.
  EXPECT_TRUE(parser.parse("a" + std::string(16383, '.')).analysis.valid);
}

// The two parsers share tables and parse at the same time, one on each thread. Each thread writes
// only to its own vector, already at full size, so the results need no lock; they are read after
// both joins.
TEST_F(ModelDirectory, SharingParsersAgreeAcrossThreads) {
  Parser first(path());
  Parser second(path(), first);
  std::vector<Analysis> expected;
  for (auto const& name : kNames) expected.push_back(first.parse(name).analysis);

  std::vector<Analysis> fromFirst(kNames.size()), fromSecond(kNames.size());
  std::thread a([&] {
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < kNames.size(); ++i)
        fromFirst[i] = first.parse(kNames[i]).analysis;
    }
  });
  std::thread b([&] {
    for (int round = 0; round < 20; ++round) {
      for (std::size_t i = 0; i < kNames.size(); ++i)
        fromSecond[i] = second.parse(kNames[i]).analysis;
    }
  });
  a.join();
  b.join();
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    EXPECT_TRUE(sameAnalysis(expected[i], fromFirst[i])) << kNames[i];
    EXPECT_TRUE(sameAnalysis(expected[i], fromSecond[i])) << kNames[i];
  }
}

TEST_F(ModelDirectory, RepeatedLoadsReleaseEverything) {
  // The sanitizer build's leak checker watches this loop.
  for (int i = 0; i < 2; ++i) {
    // sharing is declared second and so destroyed first, while parser is still alive.
    Parser parser(path());
    Parser sharing(path(), parser);
    (void)sharing.parse(kNames[1]);
  }
}

}  // namespace
}  // namespace velnor::testing
