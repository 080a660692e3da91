// A small but complete set of the four preprocessing model files, written
// into a directory, for tests that need a working preprocessor or encoder.
//
//   TempDir dir("x");
//   PreprocessingModelPaths paths = writePreprocessingModels(dir.path());
//
// Readings it knows: "latin_modified" É é È è Ü ü Ö ö ß Æ æ Œ œ (ñ is left
// out on purpose: a Latin-range letter without a reading); "cyrillic" the
// Russian alphabet with Ё/ё; "hangul" 한 국; "han_generic" 中 文 字 東 京 日
// 本 长 大 今; "han_japanese" 東 京 日 本; "kana_japanese" あ か の ア カ.
// The detector's weights are all -1 with threshold 0, so a Han-only stretch
// is Chinese unless `hanIsJapanese` sets every weight to +1. Contextual
// words: Japanese 今日 (kyo|u), Chinese 长大 (zhang|da).
#pragma once

#include <algorithm>

#include "character_map_writer.hpp"
#include "cj_model_writer.hpp"
#include "transliterator_writer.hpp"

namespace velnor::testing {

struct PreprocessingModelPaths {
  std::filesystem::path characterMap, chineseJapanese, transliterationJapanese,
      transliterationChinese;
};

inline CharacterMapWriter smallCharacterMap() {
  CharacterMapWriter m;
  m.table("latin_modified") = {{0x00C6, pack7("AE")}, {0x00C8, pack7("E")}, {0x00C9, pack7("E")},
                               {0x00D6, pack7("O")},  {0x00DC, pack7("U")}, {0x00DF, pack7("ss")},
                               {0x00E6, pack7("ae")}, {0x00E8, pack7("e")}, {0x00E9, pack7("e")},
                               {0x00F6, pack7("o")},  {0x00FC, pack7("u")}, {0x0152, pack7("OE")},
                               {0x0153, pack7("oe")}};
  char const* russian[32] = {"a",  "b",  "v",  "g",    "d", "e", "zh", "z", "i",  "y", "k",
                             "l",  "m",  "n",  "o",    "p", "r", "s",  "t", "u",  "f", "kh",
                             "ts", "ch", "sh", "shch", "",  "y", "",   "e", "yu", "ya"};
  auto& cyr = m.table("cyrillic");
  cyr.push_back({0x0401, pack5("yo")});
  for (std::uint32_t i = 0; i < 32; ++i) cyr.push_back({0x0410 + i, pack5(russian[i])});
  for (std::uint32_t i = 0; i < 32; ++i) cyr.push_back({0x0430 + i, pack5(russian[i])});
  cyr.push_back({0x0451, pack5("yo")});
  m.table("hangul") = {{0xAD6D, pack5("guk")}, {0xD55C, pack5("han")}};
  m.table("han_generic") = {{0x4E2D, pack5("zhong")}, {0x4ECA, pack5("jin")},
                            {0x5927, pack5("da")},    {0x5B57, pack5("zi")},
                            {0x6587, pack5("wen")},   {0x65E5, pack5("ri")},
                            {0x672C, pack5("ben")},   {0x6771, pack5("dong")},
                            {0x4EAC, pack5("jing")},  {0x957F, pack5("chang")}};
  std::sort(m.table("han_generic").begin(), m.table("han_generic").end());
  m.table("han_japanese") = {
      {0x4EAC, pack5("kyo")}, {0x65E5, pack5("ni")}, {0x672C, pack5("hon")}, {0x6771, pack5("to")}};
  m.table("kana_japanese") = {{0x3042, pack5("a")},
                              {0x304B, pack5("ka")},
                              {0x306E, pack5("no")},
                              {0x30A2, pack5("a")},
                              {0x30AB, pack5("ka")}};
  return m;
}

inline PreprocessingModelPaths writePreprocessingModels(std::filesystem::path const& dir,
                                                        bool hanIsJapanese = false) {
  PreprocessingModelPaths p{dir / "character_map.bin", dir / "chinese_japanese.bin",
                            dir / "transliteration_japanese.bin",
                            dir / "transliteration_chinese.bin"};
  writeFile(p.characterMap, smallCharacterMap().bytes());
  CjModelWriter cj;
  cj.weights.assign(cj.hashBuckets, hanIsJapanese ? 1 : -1);
  writeFile(p.chineseJapanese, cj.bytes());
  TransliteratorWriter ja;
  ja.word(U"\u4ECA\u65E5", {"kyo", "u"});
  writeFile(p.transliterationJapanese, ja.bytes());
  TransliteratorWriter zh;
  zh.word(U"\u957F\u5927", {"zhang", "da"});
  writeFile(p.transliterationChinese, zh.bytes());
  return p;
}

}  // namespace velnor::testing
