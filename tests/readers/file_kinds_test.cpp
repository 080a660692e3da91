// Every model reader takes only regular files, sized from the file's status
// and within its format's limit: a device or FIFO would otherwise be read
// without end, and an oversized file allocated in full before any check.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/model_directory.hpp"
#include "model/preprocessing/character_map.hpp"
#include "model/preprocessing/cj_detector.hpp"
#include "model/preprocessing/transliterator.hpp"
#include "model/weights.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

namespace fs = std::filesystem;
using namespace velnor::model;
using namespace velnor::model::preprocessing;

// One row per model loader. The prefixes are compared by exact equality after the path is
// appended, so their trailing spaces and colons are part of the check. The limit comes from the
// loader's own constant, so the tests follow it when it changes.
struct Reader {
  std::string kind;
  std::string cannotOpen;  // message prefix, the path follows
  std::string tooLarge;    // message prefix, the path follows
  std::uint64_t limit;
  std::function<void(fs::path const&)> load;
};

// Each load callback throws its result away, since just the exception and its text matter here. A
// new model reader joins both table-driven tests below by getting a row.
std::vector<Reader> readers() {
  return {
      {"weights", "segmenter weights: cannot open ", "segmenter weights: ", Weights::kMaxFileBytes,
       [](fs::path const& p) { (void)Weights::load(p.string()); }},
      {"character map", "cannot open character map ", "character map ",
       CharacterTables::kMaxFileBytes, [](fs::path const& p) { (void)CharacterTables::load(p); }},
      {"cj model", "cannot open CJ linear model ", "CJ linear model ",
       HashedLinearCjModel::kMaxFileBytes, [](fs::path const& p) { HashedLinearCjModel m(p); }},
      {"transliterator", "cannot open contextual transliteration model ",
       "contextual transliteration model ", ContextualTransliterator::kMaxFileBytes,
       [](fs::path const& p) { ContextualTransliterator t(p); }},
  };
}

// A load that succeeds returns "(loaded)", which matches no expected message, so a wrongly
// accepted file shows up as a readable mismatch. Exceptions that are not std::runtime_error pass
// through and fail the test.
std::string errorOf(Reader const& reader, fs::path const& path) {
  try {
    reader.load(path);
  } catch (std::runtime_error const& e) {
    return e.what();
  }
  return "(loaded)";
}

TEST(ModelFileKinds, OnlyRegularFilesAreRead) {
  TempDir dir("file_kinds");
  fs::path const fifo = dir.path() / "fifo.bin";
  // Nothing opens the writing end, so a reader that opened the FIFO in the usual blocking way
  // would hang here instead of failing.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::path const link = dir.path() / "zero.bin";
  fs::create_symlink("/dev/zero", link);
  for (Reader const& reader : readers()) {
    // The link stands beside the device it points to: the kind of the target decides, not that of
    // the link. A directory and a missing file must give the same message as the devices.
    for (fs::path const& path : {fs::path("/dev/zero"), fs::path("/dev/null"), link, fifo,
                                 dir.path(), dir.path() / "missing.bin"}) {
      EXPECT_EQ(errorOf(reader, path), reader.cannotOpen + path.string()) << reader.kind;
    }
  }
}

TEST(ModelFileKinds, FilesOverTheLimitAreRefusedBeforeReading) {
  TempDir dir("file_limits");
  for (Reader const& reader : readers()) {
    // Sparse: no disk space, and nothing of it may be allocated or read.
    fs::path const big = dir.path() / "big.bin";
    // resize_file needs an existing file, so an empty one is written first; the same path then
    // serves each reader with its own size.
    writeFile(big, Bytes{});
    // One byte over the limit is the smallest size that must be refused.
    fs::resize_file(big, reader.limit + 1);
    EXPECT_EQ(errorOf(reader, big), reader.tooLarge + big.string() +
                                        " is larger than the limit of " +
                                        std::to_string(reader.limit) + " bytes")
        << reader.kind;
  }
}

TEST(ModelFileKinds, ParserRefusesADeviceInTheModelDirectory) {
  TempDir dir("device_models");
  writeModelDirectory(dir.path(), 1, /*manifest=*/false);
  fs::remove(dir.path() / "segmenter.bin");
  // The link can't be created while the real weights still hold the name, hence the removal just
  // before.
  fs::create_symlink("/dev/zero", dir.path() / "segmenter.bin");
  try {
    Parser parser(dir.path().string());
    ADD_FAILURE() << "loaded /dev/zero as weights";
  } catch (std::runtime_error const& e) {
    // This is the message that the weights reader gives on its own, so the parser has to pass it
    // on unchanged.
    EXPECT_EQ(std::string(e.what()),
              "segmenter weights: cannot open " + (dir.path() / "segmenter.bin").string());
  }
}

}  // namespace
}  // namespace velnor::testing
