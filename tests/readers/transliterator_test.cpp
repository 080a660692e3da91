/*
 * Builds small transliteration models with a writer, loads them from bytes or a file, and compares
 * what encode reports for each character with a hand-written list. The matching tests cover the
 * longest match, fallback to a shorter word and the lookup of root edges across blocks of code
 * points. The failure tests damage one field of a valid raw model at a time and expect an exact
 * message. One kind of damage, a word whose length disagrees with its bag references, passes the
 * load and is reported by encode.
 */
#include "model/preprocessing/transliterator.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/transliterator_writer.hpp"
#include "corruption.hpp"

namespace velnor::testing {
namespace {

using model::preprocessing::ContextualPosition;
using model::preprocessing::ContextualTransliterator;
using Raw = TransliteratorWriter::Raw;

// Position summary: letters as text, index in match, match length.
struct Pos {
  std::string letters;
  // A length of 0 marks a character that no word covers. Empty letters alone do not: the second
  // character of DE gives {"", 1, 2}, covered but silent.
  int index, length;
  bool operator==(Pos const&) const = default;
};
// GoogleTest finds this by argument lookup, so a failed comparison prints the letters and numbers
// instead of raw bytes.
void PrintTo(Pos const& p, std::ostream* os) {
  *os << "{" << p.letters << "," << p.index << "," << p.length << "}";
}

// Turns letter IDs into text by counting from 'a', so ID 1 becomes "b". This relies on IDs from 0
// to 25, and the loader refuses 26.
std::vector<Pos> encode(ContextualTransliterator const& t, std::u32string const& s) {
  std::vector<ContextualPosition> out(3);  // reused output: must be resized
  t.encode(s, out);
  std::vector<Pos> r;
  for (auto const& p : out) {
    std::string letters;
    for (int k = 0; k < p.letterCount; ++k) letters += static_cast<char>('a' + p.letters[k]);
    r.push_back({letters, p.indexInMatch, p.matchLength});
  }
  return r;
}

// An empty result means that the model loaded, which the trailing-byte check relies on.
std::string loadError(Bytes const& bytes) {
  try {
    ContextualTransliterator::fromBytes(bytes);
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

TEST(Transliterator, GreedyLongestMatch) {
  TransliteratorWriter w;
  w.word(U"AB", {"a", "b"});
  w.word(U"ABC", {"x", "y", "z"});
  w.word(U"BC", {"q", "r"});
  w.word(U"DEFG", {"d", "e", "f", "g"});
  w.word(U"DE", {"de", ""});
  // These two words lie on either side of the longest length that can match, 12 characters; the
  // longer one loads without error but is never chosen.
  w.word(U"abcdefghijkl", std::vector<std::string>(12, "k"));
  w.word(U"abcdefghijklm", std::vector<std::string>(13, "m"));
  TempDir dir("translit");
  auto path = dir.file("transliteration_japanese.bin", w.bytes());
  ContextualTransliterator t(path);
  // Loaded from a file rather than from bytes so that the reported size can be held against the
  // real one.
  EXPECT_EQ(t.modelFileBytes(), std::filesystem::file_size(path));

  Pos const none{"", 0, 0};
  struct Case {
    std::u32string text;
    std::vector<Pos> expected;
  };
  std::vector<Case> cases = {
      {U"", {}},
      {U"zz", {none, none}},
      {U"ABCD", {{"x", 0, 3}, {"y", 1, 3}, {"z", 2, 3}, none}},
      // B is covered by AB, so BC is never tried.
      {U"ABD", {{"a", 0, 2}, {"b", 1, 2}, none}},
      {U"ZBC", {none, {"q", 0, 2}, {"r", 1, 2}}},
      // DEF is a prefix of DEFG but no word: the walk falls back to DE.
      {U"DEFX", {{"de", 0, 2}, {"", 1, 2}, none, none}},
      {U"DEFG", {{"d", 0, 4}, {"e", 1, 4}, {"f", 2, 4}, {"g", 3, 4}}},
  };
  for (auto const& c : cases) {
    EXPECT_THAT(encode(t, c.text), ::testing::ElementsAreArray(c.expected))
        << std::string(c.text.begin(), c.text.end());
  }
  // The 13-character word never matches; its 12-character prefix word does.
  auto thirteen = encode(t, U"abcdefghijklm");
  // Index 11 is the last character of the 12-character match. Matching then starts afresh at "m",
  // which begins no word, so index 12 stays uncovered.
  EXPECT_EQ(thirteen[11], (Pos{"k", 11, 12}));
  EXPECT_EQ(thirteen[12], none);

  // Node 0 is the root. A label without an edge and a node number past the end (999, where the
  // words above need 23 nodes) both answer kNone, so callers need no range check of their own.
  EXPECT_EQ(t.child(0, U'A'), 1u);
  EXPECT_EQ(t.child(0, U'Q'), ContextualTransliterator::kNone);
  EXPECT_EQ(t.child(999, U'A'), ContextualTransliterator::kNone);
}

TEST(Transliterator, WordsStartingInEveryBlockOfCodePoints) {
  // The first characters spread over blocks of 256 code points: block edges,
  // two in one block, and the highest label last.
  std::u32string const firsts = U"A\u00FF\u0100\u3042\u4E00\u4EFF\u4F00\U00020000";
  TransliteratorWriter w;
  for (char32_t c : firsts) w.word(std::u32string{c, U'Z'}, {"a", "z"});
  // U+4E00 is now a word by itself and also the start of a longer one. With a following Z the
  // two-character word must win; alone, it must still give "yi".
  w.word(U"\u4E00", {"yi"});
  auto t = ContextualTransliterator::fromBytes(w.bytes());
  for (char32_t c : firsts) {
    EXPECT_NE(t.child(0, c), ContextualTransliterator::kNone)
        << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(encode(t, std::u32string{c, U'Z'}), (std::vector<Pos>{{"a", 0, 2}, {"z", 1, 2}}));
  }
  EXPECT_EQ(encode(t, U"\u4E00"), (std::vector<Pos>{{"yi", 0, 1}}));
  // These labels sit next to real edges or outside them: 0x40 is just below A, 0x101 just above
  // U+0100, 0x4E01 between two edges of one block, and 0x1FFFF and 0x20001 on either side of the
  // last. 0xFFFFFFFF is no code point at all, so a block number taken from it must not index past
  // the table.
  for (char32_t c :
       {char32_t{0}, char32_t{0x40}, char32_t{0x101}, char32_t{0x4E01}, char32_t{0x1FFFF},
        char32_t{0x20001}, char32_t{0x10FFFF}, char32_t{0xFFFFFFFF}}) {
    EXPECT_EQ(t.child(0, c), ContextualTransliterator::kNone)
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Transliterator, EveryRootEdgeOfACrowdedBlockLeadsToItsOwnWord) {
  // Every third code point of two blocks starts a one-character word whose
  // reading names it, so that an edge found one off reads another word.
  TransliteratorWriter w;
  // 0x4E00 is 19968, a multiple of 26, so the first word reads "a", the next one (0x4E03) "d" and
  // the one after "g". Neighbouring words thus differ; a letter comes back after 26 words.
  auto letterOf = [](char32_t c) { return std::string(1, static_cast<char>('a' + c % 26)); };
  for (char32_t c = 0x4E00; c < 0x5000; c += 3) w.word(std::u32string{c}, {letterOf(c)});
  auto t = ContextualTransliterator::fromBytes(w.bytes());
  // Starts 16 code points before the two blocks and ends 16 after them, so that edges leaking into
  // a neighbouring block are seen as well.
  for (char32_t c = 0x4DF0; c < 0x5010; ++c) {
    bool const word = c >= 0x4E00 && c < 0x5000 && (c - 0x4E00) % 3 == 0;
    Pos const expected = word ? Pos{letterOf(c), 0, 1} : Pos{"", 0, 0};
    ASSERT_EQ(encode(t, std::u32string{c}), std::vector<Pos>{expected})
        << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(Transliterator, RootOnlyModelCoversNothing) {
  Raw r;
  // A root without children is the smallest model that loads; a node count of zero is refused, as
  // the "no nodes" case below shows.
  r.nodes.push_back({});
  auto t = ContextualTransliterator::fromBytes(TransliteratorWriter::rawBytes(r));
  EXPECT_EQ(encode(t, U"AB"), (std::vector<Pos>{{"", 0, 0}, {"", 0, 0}}));
}

TEST(Transliterator, WordLengthDisagreeingWithBagsFailsAtEncode) {
  TransliteratorWriter w;
  w.word(U"ABC", {"a", "b"});  // three characters, two bag references
  auto t = ContextualTransliterator::fromBytes(w.bytes());
  // AB is just a prefix of the faulty word, so the walk reaches no word end and the bad length
  // goes unnoticed.
  EXPECT_EQ(encode(t, U"AB"), (std::vector<Pos>{{"", 0, 0}, {"", 0, 0}}));
  try {
    // The leading x matches nothing, so the error has to come from the match that starts at index
    // 1.
    encode(t, U"xABC");
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_STREQ(e.what(), "contextual terminal does not preserve source positions");
  }
}

TEST(Transliterator, FailureMessages) {
  TransliteratorWriter w;
  w.word(U"AB", {"a", "bc"});
  w.word(U"C", {"z"});
  // The two words need three bags and four letters, so the first values out of range are bag
  // reference 3 and, for the one-letter last bag, start 4. The cases below use just these.
  Raw const good = w.raw();
  // Changes a copy, so no case sees the damage of another. Counts are set apart from the records
  // themselves, which lets a case claim more records than it writes.
  auto edit = [&](auto change) {
    Raw r = good;
    change(r);
    return TransliteratorWriter::rawBytes(r);
  };
  Bytes const file = TransliteratorWriter::rawBytes(good);
  // The magic takes eight bytes: seven give a magic error, while eight pass that check and fail at
  // the next read.
  Bytes magicOnly(file.begin(), file.begin() + 8);
  std::string const truncated = "truncated contextual transliteration model";
  std::string const payload = "invalid contextual transliteration model payload";
  struct Case {
    std::string what;
    Bytes file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty", {}, "invalid contextual transliteration model magic"},
      {"seven bytes", Bytes(file.begin(), file.begin() + 7),
       "invalid contextual transliteration model magic"},
      {"other magic", edit([](Raw& r) { r.magic = "RCTXTR2"; }),
       "invalid contextual transliteration model magic"},
      {"magic only", magicOnly, truncated},
      {"version 2", edit([](Raw& r) { r.version = 2; }),
       "unsupported contextual transliteration model version"},
      {"no nodes", edit([](Raw& r) {
         r.nodeCount = 0;
         r.nodes.clear();
         for (auto& e : r.edges) e.second = 0;
       }),
       payload},
      {"node records cut", edit([](Raw& r) { r.nodeCount = 100; }), truncated},
      {"huge edge count", edit([](Raw& r) { r.edgeCount = 0xFFFFFFFFu; }), truncated},
      // Bag references and letters are block reads: a shortfall shows up at
      // the next checked read, or as a payload error when there is none.
      {"bag refs cut", edit([](Raw& r) { r.terminals[0].second = 60000; }), truncated},
      {"bag refs cut, no bags", edit([](Raw& r) {
         r.terminals[0].second = 60000;
         r.bagCount = 0;
         r.bags.clear();
         r.letters.clear();
       }),
       payload},
      {"letters cut", edit([](Raw& r) { r.letterCount = 0xFFFFFFFFu; }), payload},
      {"node edges", edit([](Raw& r) { r.nodes[0].edgeCount = 50; }),
       "contextual transliteration node is out of bounds"},
      {"node terminal", edit([](Raw& r) { r.nodes[1].terminal = 7; }),
       "contextual transliteration node is out of bounds"},
      {"edge target", edit([](Raw& r) { r.edges[0].second = 99; }),
       "contextual transliteration edge is out of bounds"},
      {"terminal refs", edit([](Raw& r) { r.terminals[1].first = 3; }),
       "contextual transliteration terminal is out of bounds"},
      {"bag reference", edit([](Raw& r) { r.bagRefs[0] = 3; }),
       "contextual transliteration bag reference is out of bounds"},
      {"bag of 13", edit([](Raw& r) {
         r.bags[0].second = 13;
         // Room for 20 letters keeps a bag of 13 inside the letter table, so the refusal comes
         // from the bag's own length and not from its range.
         r.letters.resize(20, 0);
       }),
       "contextual transliteration letter bag is out of bounds"},
      {"bag past letters", edit([](Raw& r) { r.bags[2].first = 4; }),
       "contextual transliteration letter bag is out of bounds"},
      {"letter 26", edit([](Raw& r) { r.letters[1] = 26; }),
       "contextual transliteration contains a non-Latin letter ID"},
  };
  for (auto const& c : cases) EXPECT_EQ(loadError(c.file), c.message) << c.what;

  // Bytes after the last record are ignored: a file that is too short fails, one that is too long
  // loads.
  Bytes trailing = file;
  trailing.push_back(0xAB);
  EXPECT_EQ(loadError(trailing), "");

  TempDir dir("translit_missing");
  auto missing = dir.path() / "none.bin";
  try {
    ContextualTransliterator t(missing);
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), "cannot open contextual transliteration model " + missing.string());
  }
}

TEST(Transliterator, EveryTruncationAndRandomCorruptionFailsCleanly) {
  TransliteratorWriter w;
  w.word(U"AB", {"a", "bc"});
  w.word(U"ABC", {"x", "y", "z"});
  w.word(U"C", {"z"});
  // Encoding after each load also walks tables that passed the checks although they were altered.
  // Errors from encode are swallowed inside the callback, so for a cut file the expected exception
  // must come from the load itself.
  expectCleanFailures(w.bytes(), [](Bytes const& b) {
    auto t = ContextualTransliterator::fromBytes(b);
    std::vector<ContextualPosition> out;
    try {
      // On the intact model this text takes three paths: ABC matches in full, the second A finds
      // no AB and stays uncovered, and the last C is a word by itself.
      t.encode(std::u32string(U"ABCAC"), out);
    } catch (std::runtime_error const&) {
      // a corrupted word length is an encode-time error, not a load error
    }
  });
}

}  // namespace
}  // namespace velnor::testing
