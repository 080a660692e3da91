// A model directory's SHA-256 manifest: with it, a changed byte in any model
// file is refused, by name, before the file is loaded; without it the files
// load unchecked and the parser says so.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>

#include "../support/model_directory.hpp"
#include "model/manifest.hpp"
#include "velnor/parser.hpp"
#include "velnor/velnor.h"

namespace velnor::testing {
namespace {

namespace fs = std::filesystem;

// The message the parser throws for `dir`, or "" when it loads.
std::string loadError(fs::path const& dir) {
  try {
    Parser parser(dir.string());
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "";
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(model::sha256Hex({}),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  Bytes const abc{'a', 'b', 'c'};
  EXPECT_EQ(model::sha256Hex(abc),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// A sample of single-bit flips in each of the five files of the shipped models
// (their own manifest; the generated directory where none are shipped): each
// is refused, the message naming the file, by the C++ and the C interface.
TEST(Manifest, EveryFlippedBitIsRefusedNamingTheFile) {
  TempDir dir("manifest_flips");
  fs::path const shipped = VELNOR_SOURCE_DIR "/models";
  if (fs::exists(shipped / "sha256sums")) {
    for (char const* name : kModelFiles) fs::copy_file(shipped / name, dir.path() / name);
    fs::copy_file(shipped / "sha256sums", dir.path() / "sha256sums");
  } else {
    writeModelDirectory(dir.path());
  }
  {
    Parser parser(dir.path().string());
    EXPECT_TRUE(parser.modelsVerified());
  }
  std::mt19937 rng(7);
  for (char const* name : kModelFiles) {
    fs::path const file = dir.path() / name;
    Bytes const good = readFile(file);
    ASSERT_FALSE(good.empty()) << name;
    // The first and last bytes, then random places.
    std::vector<std::size_t> places = {0, good.size() - 1};
    for (int i = 0; i < 6; ++i) places.push_back(rng() % good.size());
    for (std::size_t at : places) {
      Bytes bad = good;
      bad[at] = static_cast<std::uint8_t>(bad[at] ^ (1u << (rng() % 8)));
      writeFile(file, bad);
      std::string const message = loadError(dir.path());
      EXPECT_EQ(message.rfind("model files: " + file.string() + " does not match", 0), 0u)
          << name << " byte " << at << ": " << message;
      rp_parser* handle = nullptr;
      EXPECT_EQ(rp_parser_new(dir.path().c_str(), &handle), RP_LOAD_FAILED) << name;
      EXPECT_EQ(handle, nullptr);
      EXPECT_NE(std::string(rp_global_error_message()).find(name), std::string::npos);
    }
    writeFile(file, good);
  }
  EXPECT_EQ(loadError(dir.path()), "");
}

TEST(Manifest, MalformedOrIncompleteManifestsAreRefused) {
  TempDir dir("manifest_forms");
  writeModelDirectory(dir.path());
  fs::path const manifest = dir.path() / "sha256sums";
  Bytes const good = readFile(manifest);
  std::string const text(good.begin(), good.end());
  auto const write = [&](std::string const& t) { writeFile(manifest, Bytes(t.begin(), t.end())); };

  struct Case {
    std::string what;
    std::string manifest;
    std::string message;
  };
  std::string const where = manifest.string();
  std::string upper = text;  // the digests only, not the file names
  for (std::size_t line = 0; line < upper.size(); line = upper.find('\n', line) + 1) {
    for (std::size_t i = line; i < line + 64; ++i) {
      if (upper[i] >= 'a' && upper[i] <= 'f') upper[i] = static_cast<char>(upper[i] - 32);
    }
  }
  std::string binaryMarks = text;
  for (std::size_t at = binaryMarks.find("  "); at != std::string::npos;
       at = binaryMarks.find("  ", at)) {
    binaryMarks[at + 1] = '*';
  }
  std::vector<Case> const cases = {
      // What sha256sum accepts loads: upper-case digits, binary marks, CRLF, blank lines.
      {"upper case", upper, ""},
      {"binary marks", binaryMarks, ""},
      {"blank lines and CRLF", "\n" + std::string(text).insert(text.find('\n'), "\r") + "\n", ""},
      {"one file left out", text.substr(text.find('\n') + 1),
       "model files: " + where + " lists no SHA-256 digest for segmenter.bin"},
      {"short digest", "abc  segmenter.bin\n" + text,
       "model files: line 1 of " + where + " is not \"<sha256 digest>  <file name>\""},
      {"no file name", text.substr(0, 64) + "  \n",
       "model files: line 1 of " + where + " is not \"<sha256 digest>  <file name>\""},
  };
  for (auto const& c : cases) {
    write(c.manifest);
    EXPECT_EQ(loadError(dir.path()), c.message) << c.what;
  }
  // Random damage to the manifest: it loads or is refused, never worse.
  std::mt19937 rng(3);
  for (int round = 0; round < 300; ++round) {
    std::string bad = text;
    for (int k = 1 + static_cast<int>(rng() % 3); k > 0; --k) {
      bad[rng() % bad.size()] = static_cast<char>(rng());
    }
    write(bad);
    std::string const message = loadError(dir.path());
    EXPECT_TRUE(message.empty() || message.rfind("model files: ", 0) == 0) << message;
  }

  // A manifest that is a directory cannot be read.
  fs::remove(manifest);
  fs::create_directory(manifest);
  EXPECT_EQ(loadError(dir.path()), "model files: cannot open " + where);
}

// A directory built by hand loads unchecked, and every interface says so; a
// parser sharing a verified one stays verified only for files checked.
TEST(Manifest, ADirectoryWithoutOneLoadsUnverified) {
  TempDir checked("manifest_checked");
  TempDir byHand("manifest_by_hand");
  writeModelDirectory(checked.path());
  writeModelDirectory(byHand.path(), 1, /*manifest=*/false);

  Parser verified(checked.path().string());
  Parser unverified(byHand.path().string());
  EXPECT_TRUE(verified.modelsVerified());
  EXPECT_FALSE(unverified.modelsVerified());
  EXPECT_EQ(unverified.parse("Show.Name.S01E02.720p").info.input, "Show.Name.S01E02.720p");
  EXPECT_TRUE(Parser(checked.path().string(), verified).modelsVerified());
  EXPECT_FALSE(Parser(byHand.path().string(), verified).modelsVerified());
  EXPECT_FALSE(Parser(checked.path().string(), unverified).modelsVerified());
  Parser moved(std::move(unverified));
  EXPECT_FALSE(unverified.modelsVerified());  // NOLINT(bugprone-use-after-move)

  for (auto const& [dir, expected] : {std::pair{checked.path(), 1}, {byHand.path(), 0}}) {
    rp_parser* handle = nullptr;
    ASSERT_EQ(rp_parser_new(dir.c_str(), &handle), RP_OK);
    EXPECT_EQ(rp_parser_models_verified(handle), expected) << dir;
    rp_parser_free(handle);
  }
  EXPECT_EQ(rp_parser_models_verified(nullptr), 0);
}

}  // namespace
}  // namespace velnor::testing
