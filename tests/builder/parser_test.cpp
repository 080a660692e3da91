// Parsing through the facade: the builder and the fallback behind Parser::parse.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "../support/model_directory.hpp"
#include "model/release/fault_injection.hpp"
#include "velnor/parser.hpp"

namespace velnor::testing {
namespace {

// A generated model directory: random network weights, tiny preprocessing tables.
class ParseThroughFacade : public ::testing::Test {
 protected:
  // The files must exist before the parser is built on them, so the parser is held by pointer and
  // created here. It is declared after the directory and is therefore destroyed first.
  void SetUp() override {
    writeModelDirectory(dir_.path());
    parser_ = std::make_unique<Parser>(dir_.path().string());
  }
  TempDir dir_{"facade"};
  std::unique_ptr<Parser> parser_;
};

// The weights are random, so the test cannot expect a certain title; it compares two parses. Equal
// start offsets show that positions count from the trimmed name, not from the padded text.
TEST_F(ParseThroughFacade, PaddingChangesNothing) {
  ParseResult const padded = parser_->parse("  Show.Name.S01E02.720p \t\n");
  ParseResult const plain = parser_->parse("Show.Name.S01E02.720p");
  ASSERT_TRUE(plain.analysis.valid);
  EXPECT_EQ(padded.info.input, "Show.Name.S01E02.720p");
  EXPECT_EQ(padded.info.title, plain.info.title);
  EXPECT_EQ(padded.info.season, plain.info.season);
  EXPECT_EQ(padded.info.episode, plain.info.episode);
  ASSERT_EQ(padded.info.origins.size(), plain.info.origins.size());
  for (std::size_t i = 0; i < plain.info.origins.size(); ++i) {
    EXPECT_EQ(padded.info.origins[i].start, plain.info.origins[i].start);
    EXPECT_EQ(padded.info.origins[i].value, plain.info.origins[i].value);
  }
  EXPECT_FALSE(plain.info.fallback);
  EXPECT_EQ(plain.info.hdr, "SDR");  // the builder ran
}

TEST_F(ParseThroughFacade, EmbeddedNulGivesOnlyTheInput) {
  // The length is passed because a plain literal would end at the NUL. It is 13 bytes with both
  // spaces and 11 once they are trimmed.
  ParseResult const result = parser_->parse(std::string(" Movie\0.2019 ", 13));
  EXPECT_EQ(result.info.input, std::string("Movie\0.2019", 11));
  EXPECT_FALSE(result.analysis.valid);
  EXPECT_FALSE(result.info.fallback);
  EXPECT_TRUE(result.info.title.empty());
  EXPECT_FALSE(result.info.year.has_value());
  // The builder sets "SDR" on a plain name, so an empty value shows that it did not run.
  EXPECT_TRUE(result.info.hdr.empty());
}

TEST_F(ParseThroughFacade, RefusedNameFallsBackToTitleAndYear) {
  std::string name = "Very.Long.Title.2077.";
  while (name.size() <= 16384) name += "word.";
  ParseResult const result = parser_->parse(name + "mkv");
  EXPECT_FALSE(result.analysis.valid);
  EXPECT_TRUE(result.info.fallback);
  EXPECT_TRUE(result.info.hasTitle);
  EXPECT_EQ(result.info.title.rfind("Very Long Title 2077 word", 0), 0u);
  EXPECT_EQ(result.info.year, 2077);  // no year window in the fallback
  EXPECT_TRUE(result.info.origins.empty());
  EXPECT_EQ(result.info.fallbackReason, kTooLongReason);
  EXPECT_FALSE(fellBackAfterInternalError(result.info));
}

// An error inside the builder is a fault of the library: the name still gets
// a record, the fallback record of the whole name, which says why; names
// parsed before and after it are untouched.
TEST_F(ParseThroughFacade, InternalErrorGivesTheFallbackRecordOfThatNameOnly) {
  std::string const other = "Other.Name.2011.720p.WEB";
  ParseResult const before = parser_->parse(other);
  model::release::setFaultName("Hooked.Name.2011.720p");
  struct Case {
    std::string name;
    std::string input;
    std::string title;
  };
  std::vector<Case> const cases = {
      {"  Hooked.Name.2011.720p ", "Hooked.Name.2011.720p", "Hooked Name 2011 720p"},
      // The failing name is a component of a path: the whole path falls back.
      {"TV/Hooked.Name.2011.720p", "TV/Hooked.Name.2011.720p", "TV/Hooked Name 2011 720p"},
      {"Films/Hooked.Name.2011.720p/hooked.mkv", "Films/Hooked.Name.2011.720p/hooked.mkv", ""},
  };
  std::vector<ParseResult> results;
  for (Case const& c : cases) {
    ParseResult r;
    EXPECT_NO_THROW(r = parser_->parse(c.name)) << c.name;
    results.push_back(std::move(r));
  }
  ParseResult const after = parser_->parse(other);
  model::release::setFaultName("");
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].name);
    ReleaseInfo const& info = results[i].info;
    EXPECT_TRUE(info.fallback);
    EXPECT_TRUE(fellBackAfterInternalError(info));
    EXPECT_EQ(info.fallbackReason, "internal error: fault injected by VELNOR_TESTING_FAULT_NAME");
    EXPECT_EQ(info.input, cases[i].input);
    if (!cases[i].title.empty()) {
      EXPECT_EQ(info.title, cases[i].title);
    }
    EXPECT_EQ(info.year, 2011);
    EXPECT_TRUE(info.origins.empty());
  }
  EXPECT_FALSE(after.info.fallback);
  EXPECT_TRUE(after.info.fallbackReason.empty());
  EXPECT_EQ(after.info.title, before.info.title);
  EXPECT_EQ(after.info.origins.size(), before.info.origins.size());
}

}  // namespace
}  // namespace velnor::testing
