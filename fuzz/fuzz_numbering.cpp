// Names built of title words, season and episode words and tags, through
// Parser::parse with the shipped models: no exception may leave it, no name
// may need the fallback record of an internal error, and every stretch the
// record and the analysis name must lie inside the name (and, for the
// record, hold the text it was read from).
//
// Input: the name itself, as UTF-8 bytes (a committed seed reads as the name
// it is). The custom mutator below works on names as sequences of pieces:
// it joins title words, numbering words (第1期, 第二季, S01E01, Season 2,
// Сезон 1 ...) and tags with separators, puts a piece in, swaps one for
// another or repeats one, and otherwise leaves the bytes to libFuzzer's own
// mutations (which use fuzz_numbering.dict).
//
// Uses the shipped models when models/segmenter.bin exists, else a generated
// model directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../tests/support/model_directory.hpp"
#include "velnor/parser.hpp"
#include "velnor/release.hpp"

extern "C" std::size_t LLVMFuzzerMutate(std::uint8_t* data, std::size_t size,
                                        std::size_t maxSize);

namespace {

constexpr std::size_t kMaxName = 4096;

struct Fixture {
  velnor::testing::TempDir generated{"fuzz_numbering"};
  std::unique_ptr<velnor::Parser> parser;

  Fixture() {
    std::filesystem::path models = VELNOR_SOURCE_DIR "/models";
    if (!std::filesystem::exists(models / "segmenter.bin")) {
      velnor::testing::writeModelDirectory(generated.path());
      models = generated.path();
    }
    parser = std::make_unique<velnor::Parser>(models.string());
  }
};

velnor::Parser& parser() {
  static Fixture fixture;
  return *fixture.parser;
}

[[noreturn]] void fail(std::string_view name, std::string const& what) {
  std::fprintf(stderr, "fuzz_numbering: %s\n  name: \"%.*s\"\n", what.c_str(),
               static_cast<int>(name.size()), name.data());
  std::abort();
}

bool isBlank(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

void checkRecord(std::string_view name, velnor::ParseResult const& r) {
  std::string_view const input = r.info.input;
  if (input != trimmed(name)) fail(name, "input is not the trimmed name");
  if (velnor::fellBackAfterInternalError(r.info)) fail(name, r.info.fallbackReason);
  for (velnor::FieldOrigin const& o : r.info.origins) {
    if (o.start == -1 && o.end == -1) continue;
    if (o.start < 0 || o.end < o.start || static_cast<std::size_t>(o.end) > input.size()) {
      fail(name, "provenance of " + std::string(velnor::fieldName(o.field)) +
                     " outside the name: " + std::to_string(o.start) + ", " +
                     std::to_string(o.end));
    }
    std::string_view const stretch = input.substr(static_cast<std::size_t>(o.start),
                                                  static_cast<std::size_t>(o.end - o.start));
    if (stretch.find(o.text) == std::string_view::npos) {
      fail(name, "provenance of " + std::string(velnor::fieldName(o.field)) + " (" +
                     std::to_string(o.start) + ", " + std::to_string(o.end) +
                     ") does not hold its text \"" + o.text + "\"");
    }
  }
  for (velnor::SegmentedSpan const& s : r.analysis.spans) {
    if (s.start < 0 || s.end < s.start || static_cast<std::size_t>(s.end) > input.size()) {
      fail(name, "stretch of the analysis outside the name: " + std::to_string(s.start) + ", " +
                     std::to_string(s.end));
    }
  }
}

// ---- The pieces names are made of ----

constexpr char const* kTitles[] = {
    "小猫Q传", "星之港", "猫ジョッキー", "東京の空", "进击的小猫", "港の灯", "月光", "小猫Q传2",
    "星之港 Harbour", "Show.Name", "The Long Way Home", "Star-Crossed", "2049", "K-On!",
    "Тихая гавань", "Москва слезам не верит", "한국 이야기", "Café Über", "某剧SP", "最終章",
    "Season", "第", "Episode"};
constexpr char const* kNumbering[] = {
    "第1期", "第二季", "第3集", "第1話", "第十话", "第2部", "第01话", "第12季", "第七話",
    "第三期", "第１期", "第一百話", "第10期", "第1-12话", "全12话", "第3卷", "第四季",
    "S01E01", "S02", "E05", "1x03", "S01E01-E03", "S01-S03", "S04.05", "s02-x05", "6x10x11x12",
    "Season 1", "Season 2 Episode 3", "Episode 12", "EP12v2", "Ep 7", "- 05", "[07]", "01~26",
    "Сезон 1", "Серии 1-8 из 10", "1 сезон", "серия 5", "2 сезон: 1-8 серии", "Saison 2",
    "Staffel 3", "Folge 112", "Vol.2", "Part 2", "SP", "OVA", "2021", "(2020)", "2023.05.14",
    "1999-2001", "x", "00", "500"};
constexpr char const* kTags[] = {
    "[1080p]", "1080p", "720p", "WEB-DL", "x264", "x265-reenc.GRP", "[字幕组]", "【字幕组】",
    "简繁内封", "BDRip", "HEVC", "-GROUP", ".mkv", ".mp4", "[ABCD1234]", "(BD 1920x1080)",
    "DDP5.1", "10bit", "中文字幕", "Rus, Eng", "MULTi", "COMPLETE", "1080p to 720p", "3D SBS",
    "[SubsPlease]", "简体", "BIG5", "HDR10+", "Movies/", "Season 2/", "C:\\Downloads\\"};
constexpr char const* kSeparators[] = {"",  " ",  ".", "_", "-",  " - ", "/",  "\\", "【",
                                       "】", "[",  "]", "(", ")",  "（",  "）", "・", "\xE3\x80\x80",
                                       "|", "~",  ", ", "\t"};

template <std::size_t N>
std::string_view pick(char const* const (&table)[N], std::minstd_rand& random) {
  return table[random() % N];
}

std::string_view anyPiece(std::minstd_rand& random) {
  switch (random() % 3) {
    case 0:
      return pick(kTitles, random);
    case 1:
      return pick(kNumbering, random);
    default:
      return pick(kTags, random);
  }
}

bool isContinuation(std::uint8_t c) {
  return (c & 0xC0) == 0x80;
}

// A byte position of `name` that does not split a UTF-8 sequence.
std::size_t boundaryIn(std::string const& name, std::minstd_rand& random) {
  if (name.empty()) return 0;
  std::size_t at = random() % (name.size() + 1);
  while (at < name.size() && isContinuation(static_cast<std::uint8_t>(name[at]))) ++at;
  return at;
}

bool isWordSeparator(char c) {
  return c == ' ' || c == '.' || c == '_' || c == '-' || c == '[' || c == ']' || c == '(' ||
         c == ')' || c == '/';
}

// A new name of title, numbering and tag pieces in the orders names use.
std::string composed(std::minstd_rand& random) {
  std::string name;
  auto join = [&](std::string_view piece) {
    if (!name.empty()) name += pick(kSeparators, random);
    name += piece;
  };
  if (random() % 3 == 0) join(pick(kTags, random));
  join(pick(kTitles, random));
  std::size_t const numbers = 1 + random() % 3;
  for (std::size_t i = 0; i < numbers; ++i) join(pick(kNumbering, random));
  std::size_t const tags = random() % 4;
  for (std::size_t i = 0; i < tags; ++i) join(pick(kTags, random));
  return name;
}

}  // namespace

extern "C" std::size_t LLVMFuzzerCustomMutator(std::uint8_t* data, std::size_t size,
                                               std::size_t maxSize, unsigned int seed) {
  std::minstd_rand random(seed);
  std::string name(reinterpret_cast<char const*>(data), size);
  switch (random() % 6) {
    case 0:
    case 1:
      return LLVMFuzzerMutate(data, size, maxSize);
    case 2:
      name = composed(random);
      break;
    case 3: {
      // Another piece, with a separator, between two characters.
      std::size_t const at = boundaryIn(name, random);
      std::string piece(pick(kSeparators, random));
      piece += anyPiece(random);
      name.insert(at, piece);
      break;
    }
    case 4: {
      // One word (a run between separators) becomes another piece.
      std::size_t start = boundaryIn(name, random);
      while (start > 0 && !isWordSeparator(name[start - 1])) --start;
      std::size_t end = start;
      while (end < name.size() && !isWordSeparator(name[end])) ++end;
      name.replace(start, end - start, anyPiece(random));
      break;
    }
    default: {
      // A stretch repeated right after itself.
      std::size_t a = boundaryIn(name, random);
      std::size_t b = boundaryIn(name, random);
      if (a > b) std::swap(a, b);
      name.insert(b, name.substr(a, b - a));
      break;
    }
  }
  if (name.size() > maxSize) {
    std::size_t cut = maxSize;
    while (cut > 0 && isContinuation(static_cast<std::uint8_t>(name[cut]))) --cut;
    name.resize(cut);
  }
  std::memcpy(data, name.data(), name.size());
  return name.size();
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  if (size > kMaxName) return 0;
  std::string_view const name(reinterpret_cast<char const*>(data), size);
  velnor::ParseResult result;
  try {
    result = parser().parse(name);
  } catch (std::exception const& e) {
    fail(name, std::string("exception out of Parser::parse: ") + e.what());
  } catch (...) {
    fail(name, "unknown exception out of Parser::parse");
  }
  checkRecord(name, result);
  return 0;
}
