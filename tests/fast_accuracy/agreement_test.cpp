// Fast accuracy with the shipped models: its records, confidences left out,
// are Exact's on at least 99.9 % of the generated names of bench/names.txt
// and of the real-looking names of bench/realistic_names.txt; and odd input
// never makes a Fast parse fail.
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../digests/result_dump.hpp"
#include "../support/shipped_models.hpp"
#include "model/floats/floats.hpp"
#include "model/kernels/kernels.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

// A record without its analysis and confidences.
std::string recordOf(ParseResult r) {
  r.analysis = Analysis{};
  ReleaseInfo& i = r.info;
  i.contentConfidence = i.animeConfidence = i.numberingConfidence = 0;
  i.packConfidence = i.specialConfidence = i.adultConfidence = 0;
  for (auto& o : i.origins) o.confidence = 0;
  return describe(r);
}

std::vector<std::string> linesOf(std::string const& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class FastAgreement : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!holdsModels(kShippedModels)) GTEST_SKIP() << "no shipped models";
    if (model::floats::avx2FastTable() == nullptr ||
        model::kernels::activePath() == model::kernels::Path::Scalar) {
      GTEST_SKIP() << "Fast is Exact on this processor";
    }
    before_ = accuracy();
  }
  void TearDown() override { setAccuracy(before_); }
  Accuracy before_ = Accuracy::Exact;
};

TEST_F(FastAgreement, FastRecordsAreExactOnAtLeast999PerMille) {
  for (char const* file : {"/bench/names.txt", "/bench/realistic_names.txt"}) {
    std::vector<std::string> const names = linesOf(std::string(VELNOR_SOURCE_DIR) + file);
    ASSERT_GE(names.size(), 5000u) << file;
    Parser parser(kShippedModels);
    std::vector<std::string> exact;
    setAccuracy(Accuracy::Exact);
    for (auto const& name : names) exact.push_back(recordOf(parser.parse(name)));
    setAccuracy(Accuracy::Fast);
    ASSERT_TRUE(model::fastFloatsInUse());
    std::size_t same = 0;
    for (std::size_t i = 0; i < names.size(); ++i) {
      same += recordOf(parser.parse(names[i])) == exact[i] ? 1 : 0;
    }
    EXPECT_GE(static_cast<double>(same), 0.999 * static_cast<double>(names.size()))
        << file << ": " << names.size() - same << " of " << names.size() << " differ";
  }
}

// Random bytes (invalid UTF-8, control characters, NUL), runs of one
// character, names over the network's limits, and pieces of real names glued
// together: every Fast parse returns a record, and parsing again gives the
// same one.
TEST_F(FastAgreement, OddInputNeverMakesAFastParseFail) {
  std::vector<std::string> const real =
      linesOf(std::string(VELNOR_SOURCE_DIR) + "/bench/realistic_names.txt");
  std::mt19937 rng(27);
  std::vector<std::string> names = {"",
                                    " ",
                                    ".",
                                    std::string(1, '\0'),
                                    std::string(3000, 'a'),
                                    std::string(20000, '.'),
                                    std::string(17000, 'x') + ".mkv"};
  std::string words;
  for (int i = 0; i < 300; ++i) {
    words += 'W';
    words += std::to_string(i);
    words += ' ';
  }
  names.push_back(words);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(static_cast<std::size_t>(rng() % 200), '\0');
    for (char& b : bytes) b = static_cast<char>(rng() % 256);
    names.push_back(bytes);
    std::string glued;
    for (int k = 0; k < 1 + static_cast<int>(rng() % 4); ++k) {
      std::string const& from = real[rng() % real.size()];
      std::size_t const at = rng() % (from.size() + 1);
      glued += from.substr(at, rng() % 60);
    }
    names.push_back(glued);
  }
  setAccuracy(Accuracy::Fast);
  Parser parser(kShippedModels);
  for (auto const& name : names) {
    ParseResult first, again;
    ASSERT_NO_THROW(first = parser.parse(name)) << name.size() << " bytes";
    ASSERT_NO_THROW(again = parser.parse(name)) << name.size() << " bytes";
    EXPECT_EQ(recordOf(first), recordOf(again)) << name.size() << " bytes";
  }
}

}  // namespace
}  // namespace velnor::testing
