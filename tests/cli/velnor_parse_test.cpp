// Runs the velnor-parse tool as a user would and checks what it prints.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../support/model_directory.hpp"

namespace velnor::testing {
namespace {

// Drives the velnor-parse executable through the shell and checks its exit codes, JSON records and
// messages. The fixture fills a model directory before each test body, and its command prefix
// points the tool there. run() executes a command and hands back status and captured text, which
// lines() cuts into records. Standard error is dropped unless the command merges it with 2>&1, so
// a test of messages has to ask for it. The manifest test changes model files in place, so its
// runs depend on their order.
struct Outcome {
  // Stays -1, which no exit code can equal, when the command could not be started or did not exit
  // normally.
  int status = -1;
  std::string out;
};

Outcome run(std::string const& command) {
  Outcome r;
  // The redirect lands at the end of the command, so in a pipeline such as "printf ... |
  // velnor-parse" it applies to the tool alone.
  std::string const full =
      command.find("2>&1") == std::string::npos ? command + " 2>/dev/null" : command;
  FILE* pipe = ::popen(full.c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buffer;
  std::size_t n;
  // Reads to end of file before pclose, so a long output cannot block the tool on a full pipe;
  // appending by count keeps NUL bytes.
  while ((n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    r.out.append(buffer.data(), n);
  int const raw = ::pclose(pipe);
  r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  return r;
}

// A final newline adds no extra entry, but empty lines inside the text count: "a\n\nb\n" gives
// three. A carriage return stays in its line.
std::vector<std::string> lines(std::string const& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// A valid UTF-8 check independent of the JSON library.
bool validUtf8(std::string const& s) {
  for (std::size_t i = 0; i < s.size();) {
    auto const b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length: 0xE4 >> 4 is 14, so three bytes. A stray
    // continuation byte such as 0xB8, or 0xFF, matches no pattern and yields 0, which is rejected
    // below.
    std::size_t len = b < 0x80         ? 1
                      : (b >> 5) == 6  ? 2
                      : (b >> 4) == 14 ? 3
                      : (b >> 3) == 30 ? 4
                                       : 0;
    // The length is checked against the end first, so the loop below never reads past a truncated
    // sequence.
    if (len == 0 || i + len > s.size()) return false;
    for (std::size_t k = 1; k < len; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += len;
  }
  return true;
}

class Tool : public ::testing::Test {
 protected:
  void SetUp() override { writeModelDirectory(models.path()); }
  std::string tool() const {
    // The quotes keep a path with spaces in one shell word. Callers append further options and
    // names, starting with a space.
    return std::string(VELNOR_BINARY_DIR "/tools/velnor-parse --model '") + models.path().string() +
           "'";
  }
  // GoogleTest builds a new fixture for each test, so files damaged or removed in one test do not
  // reach another.
  TempDir models{"cli"};
};

TEST_F(Tool, PrintsOneValidJsonRecordPerInputLine) {
  std::vector<std::string> const names = {"Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
                                          "[Group] Title - 05 [1080p].mkv",
                                          "中文字 東京",
                                          "Москва (2020) WEB-DL 1080p",
                                          "bad \xFF\xFE bytes",
                                          "",
                                          "   ",
                                          std::string("nul\0inside", 10),
                                          std::string(20000, 'x')};
  std::string const input = (models.path() / "names.txt").string();
  {
    // The inner scope closes the stream, so the names are flushed to disk before the tool opens
    // the file.
    std::ofstream f(input, std::ios::binary);
    for (auto const& n : names) f << n << "\n";
  }
  for (std::string const mode :
       {" --all", " --all --threads 3", " --all --origins --analysis", " --legacy-keys"}) {
    Outcome const r = run(tool() + mode + " --input '" + input + "'");
    ASSERT_EQ(r.status, 0) << mode;
    auto const out = lines(r.out);
    // The empty and the blank name must produce records too; skipping them would also shift the
    // index that pairs out[i] with names[i].
    ASSERT_EQ(out.size(), names.size()) << mode;
    for (std::size_t i = 0; i < out.size(); ++i) {
      EXPECT_TRUE(validUtf8(out[i])) << out[i];
      auto const j = nlohmann::json::parse(out[i]);
      ASSERT_TRUE(j.is_object());
      bool const legacy = mode.find("--legacy-keys") != std::string::npos;
      for (char const* key : legacy ? std::vector<char const*>{"revision", "realCount", "remux",
                                                               "fallback", "hasTitle"}
                                    : std::vector<char const*>{"revision", "real_count", "remux",
                                                               "fallback", "has_title"}) {
        EXPECT_TRUE(j.contains(key)) << key << " in " << out[i];
      }
      // Of these names only the 20000-byte one exceeds 16384, so the flag must be true on the last
      // record and false on the others, also with three threads.
      EXPECT_EQ(j["fallback"].get<bool>(), names[i].size() > 16384);
      if (mode.find("--analysis") != std::string::npos) {
        EXPECT_TRUE(j.contains("analysis"));
        EXPECT_TRUE(j.contains("origins"));
      }
    }
  }
}

TEST_F(Tool, TakesNamesAsArgumentsAndFromStandardInput) {
  Outcome const args = run(tool() + " 'A.Name.2019' 'Another.Name'");
  ASSERT_EQ(args.status, 0);
  EXPECT_EQ(lines(args.out).size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines(args.out)[0])["input"], "A.Name.2019");

  // Bracketed names with commas, and a name after -- that starts with a dash,
  // reach the parser exactly as given.
  Outcome const awkward = run(tool() + " '[Group] Title, Part 2 [1080p]' -- '-GROUP-'");
  ASSERT_EQ(awkward.status, 0);
  ASSERT_EQ(lines(awkward.out).size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines(awkward.out)[0])["input"], "[Group] Title, Part 2 [1080p]");
  EXPECT_EQ(nlohmann::json::parse(lines(awkward.out)[1])["input"], "-GROUP-");

  // The shell reports the status of the pipeline's last command, here the tool. The second name
  // ends in \r\n and must come back as plain "two", and the final newline must not start a fourth
  // record.
  Outcome const piped = run("printf 'one\\ntwo\\r\\nthree\\n' | " + tool());
  ASSERT_EQ(piped.status, 0);
  auto const out = lines(piped.out);
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(nlohmann::json::parse(out[1])["input"], "two");

  Outcome const pretty = run(tool() + " --pretty 'A.Name.2019'");
  ASSERT_EQ(pretty.status, 0);
  // One record now spans several lines, so the whole output is checked as a single JSON document.
  EXPECT_GT(lines(pretty.out).size(), 3u);
  EXPECT_TRUE(nlohmann::json::accept(pretty.out));
}

TEST_F(Tool, FailsWithOneLineForABadModelDirectory) {
  Outcome const missing = run(std::string(VELNOR_BINARY_DIR) +
                              "/tools/velnor-parse --model /nonexistent/models name 2>&1");
  EXPECT_NE(missing.status, 0);
  EXPECT_EQ(lines(missing.out).size(), 1u);
  // rfind with position 0 can match only at the start, making this a prefix test that leaves the
  // rest of the message open.
  EXPECT_EQ(missing.out.rfind("velnor-parse: cannot open character map", 0), 0u) << missing.out;

  EXPECT_EQ(run(std::string(VELNOR_BINARY_DIR) + "/tools/velnor-parse --version").status, 0);
  EXPECT_EQ(run(std::string(VELNOR_BINARY_DIR) + "/tools/velnor-parse --help").status, 0);
  EXPECT_NE(run(std::string(VELNOR_BINARY_DIR) + "/tools/velnor-parse --bogus").status, 0);
}

// A directory whose manifest a file does not match is refused, by name; one
// without a manifest parses, after one warning on standard error.
TEST_F(Tool, ChecksTheModelManifestAndWarnsWithoutOne) {
  // This local string hides the fixture's tool() and merges standard error, so warnings count
  // among the output lines.
  std::string const tool = std::string(VELNOR_BINARY_DIR) + "/tools/velnor-parse --model '" +
                           models.path().string() + "' Show.S01E01 2>&1";
  Outcome const checked = run(tool);
  ASSERT_EQ(checked.status, 0);
  EXPECT_EQ(lines(checked.out).size(), 1u) << checked.out;  // the record alone

  std::filesystem::path const weights = models.path() / "segmenter.bin";
  Bytes bytes = readFile(weights);
  // Flipping one bit always changes the byte and keeps the file size, so only the contents differ
  // from what the manifest recorded.
  bytes[bytes.size() / 2] ^= 0x10;
  writeFile(weights, bytes);
  Outcome const damaged = run(tool);
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out, "velnor-parse: model files: " + weights.string() +
                             " does not match its SHA-256 digest in " +
                             (models.path() / "sha256sums").string() +
                             " (the file is damaged or was replaced without regenerating the "
                             "manifest)\n");

  // The flipped bit is still in segmenter.bin, so the success expected next also shows that the
  // digest is not checked once the manifest is gone.
  std::filesystem::remove(models.path() / "sha256sums");
  Outcome const byHand = run(tool);
  ASSERT_EQ(byHand.status, 0);
  auto const out = lines(byHand.out);
  // Both streams share one pipe here: the warning must come first, then the record.
  ASSERT_EQ(out.size(), 2u) << byHand.out;
  EXPECT_EQ(out[0], "velnor-parse: warning: " + models.path().string() +
                        " holds no sha256sums manifest; the model files were loaded unchecked");
  EXPECT_TRUE(nlohmann::json::accept(out[1]));
}

}  // namespace
}  // namespace velnor::testing
