/*
 * Builds character map files in memory, changes them and checks what the loader makes of them:
 * tables that answer lookups, or an exact error message. Other tests fill a ReadingTable by hand
 * and compare it after index() with an unindexed copy, whose plain search serves as the reference.
 * Letter packing is tested apart from both, on bare 64-bit values.
 */
#include "model/preprocessing/character_map.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "../support/character_map_writer.hpp"
#include "corruption.hpp"

namespace velnor::testing {
namespace {

using model::preprocessing::CharacterTables;
using model::preprocessing::readingLength;
using model::preprocessing::readingLetter5;
using model::preprocessing::readingLetter7;
using model::preprocessing::ReadingTable;

// Gives the message of a failed load, or an empty string when the load succeeds. Only
// std::runtime_error is caught, so std::bad_alloc from an oversized buffer escapes and fails the
// calling test.
std::string loadError(Bytes const& bytes) {
  try {
    CharacterTables::loadFromBytes(bytes, "map.bin");
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

// The key 0x4E2D stands in both Han tables with different readings, so a loader that mixed the two
// up would be noticed.
CharacterMapWriter smallMap() {
  CharacterMapWriter m;
  m.table("han_generic") = {{0x4E2D, pack5("zhong")}, {0x6587, pack5("wen")}};
  m.table("han_japanese") = {{0x4E2D, pack5("naka")}};
  m.table("kana_japanese") = {{0x3042, pack5("a")}, {0x30AB, pack5("ka")}};
  m.table("hangul") = {{0xD55C, pack5("han")}};
  m.table("cyrillic") = {{0x0401, pack5("yo")}, {0x0416, pack5("zh")}};
  m.table("latin_modified") = {{0x00C9, pack7("E")}, {0x00E6, pack7("ae")}};
  return m;
}

TEST(CharacterMap, LoadsTablesInAnyOrderAndLooksReadingsUp) {
  CharacterMapWriter m = smallMap();
  // Unknown tables and later duplicates are read and dropped.
  m.addTable("extra") = {{5, 1}};
  m.addTable("han_generic") = {{0x4E2D, pack5("x")}};
  TempDir dir("charmap");
  CharacterTables t = CharacterTables::load(dir.file("character_map.bin", m.bytes()));
  EXPECT_EQ(t.hanGeneric.find(0x4E2D), pack5("zhong"));
  EXPECT_EQ(t.hanJapanese.find(0x4E2D), pack5("naka"));
  EXPECT_EQ(t.kanaJapanese.find(0x30AB), pack5("ka"));
  EXPECT_EQ(t.hangul.find(0xD55C), pack5("han"));
  EXPECT_EQ(t.cyrillic.find(0x0416), pack5("zh"));
  EXPECT_EQ(t.latinModified.find(0x00C9), pack7("E"));
  EXPECT_EQ(t.hanGeneric.find(0x4E2E), std::nullopt);
  EXPECT_EQ(t.hanGeneric.find(0), std::nullopt);
  // An entry costs 12 bytes, 4 for the key and 8 for the packed reading; the block index is not
  // part of this figure.
  EXPECT_EQ(t.hanGeneric.bytes(), 2u * 12);
  EXPECT_EQ(t.bytes(), 10u * 12);
}

TEST(CharacterMap, EqualNeighbouringKeysGiveTheFirstValue) {
  CharacterMapWriter m;
  m.table("cyrillic") = {{10, 111}, {10, 222}, {11, 333}};
  CharacterTables t = CharacterTables::loadFromBytes(m.bytes(), "x");
  EXPECT_EQ(t.cyrillic.find(10), 111u);
  EXPECT_EQ(t.cyrillic.find(11), 333u);
  // There is no index() call here, so this goes through the plain search. In a run of four equal
  // keys, a search that stopped at whichever match it hit could give 2, 3 or 4.
  ReadingTable runs{{7, 7, 7, 7, 8}, {1, 2, 3, 4, 5}};
  EXPECT_EQ(runs.find(7), 1u);
}

TEST(CharacterMap, BlockIndexFindsWhatAWholeSearchFinds) {
  // A full block, a sparse one, runs of equal keys (one opening a block, one
  // inside the full block), keys on block edges, and the last key.
  ReadingTable whole;
  auto add = [&](std::uint32_t key) {
    whole.keys.push_back(key);
    whole.values.push_back(whole.keys.size());
  };
  for (std::uint32_t k : {0u, 0xFFu, 0x100u, 0x1FFu, 0x4DFFu}) add(k);
  for (std::uint32_t k = 0x4E00; k <= 0x4EFF; ++k) {
    add(k);
    if (k == 0x4E00 || k == 0x4E80) add(k);
  }
  for (std::uint32_t k : {0x5000u, 0x5000u, 0x5000u, 0x5010u, 0x50FFu, 0x20000u}) add(k);
  ReadingTable indexed = whole;
  indexed.index();
  // The last key lies in block 0x20000 >> 8 = 512. Blocks 0 to 512 need 513 starts, and one more
  // entry closes the last block with the key count, which makes 514.
  ASSERT_EQ(indexed.pages.size(), (0x20000u >> 8) + 2);
  EXPECT_EQ(indexed.pageBytes(), 4 * indexed.pages.size());
  std::vector<char32_t> probes = {0x10FFFF, 0x110000, 0xFFFFFFFF};
  for (char32_t c = 0; c < 0x5200; ++c) probes.push_back(c);
  // Covers the empty block before the last key, its own block and block 0x201 = 513 after it. That
  // number is the position of the closing entry, so no entry follows to bound a search.
  for (char32_t c = 0x1FF00; c < 0x20200; ++c) probes.push_back(c);
  for (char32_t c : probes)
    ASSERT_EQ(indexed.find(c), whole.find(c)) << std::hex << static_cast<std::uint32_t>(c);
  // The first of equal keys, inside the full block and opening the next.
  EXPECT_EQ(indexed.find(0x4E80), 135u);
  // Values are positions counted from 1. The keys before 0x4E00 take 1 to 5, and 0x4E00 takes 6
  // and 7. 0x4E80 is 128 keys further on, at 7 + 128 = 135; its double shifts the rest, so 0x4EFF
  // has 263 and 0x5000 starts at 264.
  EXPECT_EQ(indexed.find(0x5000), 264u);

  // An index that no longer ends at the keys' count is not trusted.
  indexed.keys.push_back(0x30000);
  indexed.values.push_back(77);
  EXPECT_EQ(indexed.find(0x30000), 77u);
  // Loaded tables come indexed.
  CharacterTables t = CharacterTables::loadFromBytes(smallMap().bytes(), "x");
  EXPECT_FALSE(t.hanGeneric.pages.empty());
  EXPECT_FALSE(t.latinModified.pages.empty());
}

TEST(CharacterMap, FullBlocksAreReadByOffset) {
  // A block holding each of its code points once, and two of 256 keys that
  // do not: one with a key twice and one missing, one that ends a key early.
  ReadingTable whole;
  auto add = [&](std::uint32_t key) {
    whole.keys.push_back(key);
    whole.values.push_back(1000 + whole.keys.size());
  };
  for (std::uint32_t k = 0x4E00; k <= 0x4EFF; ++k) add(k);
  // 0x4F40 stands twice and 0x4F41 is missing, while the block's count, first key and last key all
  // look right. Only a look at the keys inside shows that offsets do not match.
  for (std::uint32_t k = 0x4F00; k <= 0x4FFF; ++k) add(k == 0x4F41 ? 0x4F40 : k);
  for (std::uint32_t k = 0x5000; k <= 0x50FF; ++k) add(k == 0x50FF ? 0x50FE : k);
  ReadingTable indexed = whole;
  indexed.index();
  EXPECT_EQ(indexed.fullPages[0x4E], 1u);
  EXPECT_EQ(indexed.fullPages[0x4F], 0u);
  EXPECT_EQ(indexed.fullPages[0x50], 0u);
  for (char32_t c = 0x4D00; c < 0x5200; ++c) {
    ASSERT_EQ(indexed.find(c), whole.find(c)) << std::hex << static_cast<std::uint32_t>(c);
  }
}

TEST(CharacterMap, PackedReadings) {
  // 0x22: two letters, codes 2 and 0.
  EXPECT_EQ(readingLength(0x22), 2u);
  // The low 4 bits hold the length and the letters follow from bit 4 up: 0x22 & 15 = 2 and 0x22 >>
  // 4 = 2. A letter code may be 0, so a zero does not mark the end of a reading.
  EXPECT_EQ(readingLetter5(0x22, 0), 2u);
  EXPECT_EQ(readingLetter5(0x22, 1), 0u);
  EXPECT_EQ(readingLength(0), 0u);
  // Twelve 5-bit letters fill all 64 bits; eight 7-bit letters reach bit 60.
  std::uint64_t const full5 = pack5("zyxwvutsrqpo");
  EXPECT_EQ(readingLength(full5), 12u);
  EXPECT_EQ(readingLetter5(full5, 0), 26u);
  EXPECT_EQ(readingLetter5(full5, 11), 15u);
  std::uint64_t const full7 = pack7("~ABCDEFz");
  EXPECT_EQ(readingLength(full7), 8u);
  // The 7-bit codes are the ASCII value less 30: ~ is 126 - 30 = 96, A is 65 - 30 = 35 and z is
  // 122 - 30 = 92.
  EXPECT_EQ(readingLetter7(full7, 0), 96u);
  EXPECT_EQ(readingLetter7(full7, 1), 35u);
  EXPECT_EQ(readingLetter7(full7, 7), 92u);
}

TEST(CharacterMap, FailureMessages) {
  auto edit = [](auto change) {
    CharacterMapWriter m = smallMap();
    change(m);
    return m.bytes();
  };
  Bytes magicOnly;
  putMagic(magicOnly, "RCTBL1");
  Bytes versionTwo = magicOnly;
  putU32(versionTwo, 2);  // no table count follows: it is never read
  struct Case {
    std::string what;
    Bytes file;
    std::string message;
  };
  std::vector<Case> cases = {
      {"empty", {}, "invalid character map magic in map.bin"},
      {"seven bytes", Bytes(magicOnly.begin(), magicOnly.end() - 1),
       "invalid character map magic in map.bin"},
      {"other magic", edit([](CharacterMapWriter& m) { m.magic = "RCTBL2"; }),
       "invalid character map magic in map.bin"},
      {"magic only", magicOnly, "truncated character map"},
      {"version 2", versionTwo, "unsupported character map version in map.bin"},
      {"no tables", edit([](CharacterMapWriter& m) { m.clear(); }),
       "character map map.bin lacks table han_generic"},
      {"no latin table", edit([](CharacterMapWriter& m) { m.removeTable("latin_modified"); }),
       "character map map.bin lacks table latin_modified"},
      {"unsorted", edit([](CharacterMapWriter& m) {
         m.table("hangul") = {{11, 0}, {10, 0}};
       }),
       "character map table hangul is not sorted"},
      {"unsorted unused", edit([](CharacterMapWriter& m) {
         m.addTable("junk") = {{11, 0}, {10, 0}};
       }),
       "character map table junk is not sorted"},
      {"unsorted duplicate", edit([](CharacterMapWriter& m) {
         // The order is checked even though this second table would be dropped.
         m.addTable("han_generic") = {{9, 0}, {3, 0}};
       }),
       "character map table han_generic is not sorted"},
  };
  for (auto const& c : cases) EXPECT_EQ(loadError(c.file), c.message) << c.what;

  // A huge entry count in a small file is truncation, without reserving for it.
  Bytes huge;
  putMagic(huge, "RCTBL1");
  putU32(huge, 1);
  putU32(huge, 1);
  putU8(huge, 1);
  putBytes(huge, "x");
  // At 12 bytes an entry this count would ask for almost 48 GiB. Reserving that would end in
  // std::bad_alloc, which loadError does not catch.
  putU32(huge, 0xFFFFFFFFu);
  EXPECT_EQ(loadError(huge), "truncated character map");

  TempDir dir("charmap_missing");
  auto missing = dir.path() / "none.bin";
  try {
    CharacterTables::load(missing);
    ADD_FAILURE();
  } catch (std::runtime_error const& e) {
    EXPECT_EQ(e.what(), "cannot open character map " + missing.string());
  }
}

TEST(CharacterMap, EveryTruncationAndRandomCorruptionFailsCleanly) {
  expectCleanFailures(smallMap().bytes(),
                      [](Bytes const& b) { CharacterTables::loadFromBytes(b, "x"); });
}

}  // namespace
}  // namespace velnor::testing
