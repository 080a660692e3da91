// Speed work must not change a single result. Two checks over ten thousand
// generated names and the real-looking ones:
// - the processor's kernel path and the portable scalar path give the same
//   records and analyses, float bits included (exact accuracy promises equal
//   int32 accumulators, and everything after them is shared code);
// - the whole dump over the generated names (a fixed set, unlike the
//   real-looking ones, which are edited as the rules grow) hashes to the
//   digest recorded in result_digests.txt, taken from the plain code before
//   any of it was optimised; so does the dump over the names of
//   bench/realistic_names.txt (the mix of scripts and lengths the builder's
//   speed is measured on), recorded before the builder's pre-checks.
// A failing run leaves its dump in the build tree for diffing.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "model/kernels/kernels.hpp"
#include "result_dump.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

namespace kernels = model::kernels;

struct Models {
  TempDir small{"perf_small"};
  TempDir sized{"perf_sized"};
  Models() {
    writeModelDirectory(small.path());
    writeSchemaModelDirectory(sized.path(), wideSchemaConfig());
  }
};

Models& models() {
  static Models m;
  return m;
}

std::vector<std::string> const& allNames() {
  static std::vector<std::string> const names = identityNames(VELNOR_SOURCE_DIR);
  return names;
}

std::vector<std::string> const& generatedNames() {
  static std::vector<std::string> const names = identityNames(VELNOR_SOURCE_DIR, false);
  return names;
}

// Every tenth name: the wide network is slow on the scalar path and under
// the sanitizers.
std::vector<std::string> const& someNames() {
  static std::vector<std::string> const names = [] {
    std::vector<std::string> out;
    auto const& all = generatedNames();
    for (std::size_t i = 0; i < all.size(); i += 10) out.push_back(all[i]);
    return out;
  }();
  return names;
}

std::vector<std::string> dumpAll(std::string const& directory,
                                 std::vector<std::string> const& names) {
  Parser parser(directory);
  std::vector<std::string> lines;
  lines.reserve(names.size());
  for (auto const& name : names) lines.push_back(describe(parser.parse(name)));
  return lines;
}

std::string digestText(std::vector<std::string> const& lines) {
  std::uint64_t hash = digestOf("");
  for (auto const& line : lines) hash = digestOf(line + "\n", hash);
  char text[24];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

void keepDump(std::string const& file, std::vector<std::string> const& lines) {
  std::filesystem::path dir = std::filesystem::path(VELNOR_BINARY_DIR) / "perf";
  std::filesystem::create_directories(dir);
  std::ofstream out(dir / file);
  for (auto const& line : lines) out << line << '\n';
}

std::map<std::string, std::string> recordedDigests() {
  std::map<std::string, std::string> digests;
  std::ifstream in(VELNOR_SOURCE_DIR "/tests/digests/result_digests.txt");
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    std::string key, value;
    fields >> key >> value;
    digests[key] = value;
  }
  return digests;
}

std::vector<std::string> const& realisticNames() {
  static std::vector<std::string> const names = [] {
    std::vector<std::string> out;
    std::ifstream in(VELNOR_SOURCE_DIR "/bench/realistic_names.txt");
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }();
  return names;
}

struct Case {
  char const* key;
  bool wide;
  bool realistic = false;  // the digest is over bench/realistic_names.txt
};

void PrintTo(Case const& c, std::ostream* os) {
  *os << c.key;
}

class Identity : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { setAccuracy(Accuracy::Exact); }
  std::string directory() const {
    return (GetParam().wide ? models().sized : models().small).path().string();
  }
  // The generated names (every tenth for the wide model), for the digests.
  std::vector<std::string> const& fixedNames() const {
    if (GetParam().realistic) return realisticNames();
    return GetParam().wide ? someNames() : generatedNames();
  }
};

TEST_P(Identity, ProcessorAndScalarPathsGiveTheSameResults) {
  kernels::Path const processor = kernels::activePath();
  std::vector<std::string> names = fixedNames();
  if (!GetParam().wide && !GetParam().realistic) names = allNames();
  auto const fast = dumpAll(directory(), names);
  kernels::forcePath(kernels::Path::Scalar);
  auto const scalar = dumpAll(directory(), names);
  kernels::forcePath(processor);
  ASSERT_EQ(fast.size(), scalar.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < fast.size(); ++i) {
    if (fast[i] == scalar[i]) continue;
    if (++differing <= 3) ADD_FAILURE() << "name " << i << "\n" << fast[i] << "\n" << scalar[i];
  }
  EXPECT_EQ(differing, 0u) << "on path " << kernels::pathName(processor);
}

TEST_P(Identity, ResultsMatchTheRecordedDigest) {
  auto const lines = dumpAll(directory(), fixedNames());
  std::string const digest = digestText(lines);
  auto const recorded = recordedDigests();
  auto it = recorded.find(GetParam().key);
  ASSERT_NE(it, recorded.end()) << "no digest for " << GetParam().key << "; this run gives "
                                << digest;
  if (digest != it->second) keepDump(std::string(GetParam().key) + ".dump", lines);
  EXPECT_EQ(digest, it->second) << "results changed (dump in " VELNOR_BINARY_DIR
                                   "/perf); when the change is meant, "
                                   "record the new digest in tests/digests/result_digests.txt";
}

INSTANTIATE_TEST_SUITE_P(Models, Identity,
                         ::testing::Values(Case{"small_model", false}, Case{"wide_model", true},
                                           Case{"small_model_realistic_names", false, true}),
                         [](auto const& test) { return std::string(test.param.key); });

}  // namespace
}  // namespace velnor::testing
