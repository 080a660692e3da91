// Label lookups and the check of a network's labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/schema.hpp"
#include "velnor/release.hpp"

namespace velnor::testing {
namespace {

namespace schema = model::schema;

// Checks the label tables in both directions: single lookups from text to number, and validation
// of a whole network's span types and global fields. The helpers build a set that fits, and each
// test bends a copy of it. failure turns the validator's exception into a string, so acceptance
// and rejection are both compared as text.
struct NetworkField {
  std::string name;
  std::vector<std::string> classes;
};

std::vector<std::string> allSpanTypes() {
  std::vector<std::string> labels;
  // Starts at 1 because 0 is what the lookup returns for an unknown label. The bound 36 is
  // repeated in the lookup test, so a new span type means changing both.
  for (int n = 1; n <= 36; ++n) labels.emplace_back(spanTypeName(static_cast<SpanType>(n)));
  return labels;
}

// The order is part of the contract: the tests below replace entries by index, and a network with
// two fields swapped is rejected.
std::vector<NetworkField> fiveFields() {
  return {{"content_kind", {"movie", "series", "other"}},
          {"adult", {"false", "true"}},
          {"numbering_kind", {"season_episode", "absolute", "none"}},
          {"pack_scope", {"single", "complete"}},
          {"special_kind", {"none", "ova"}}};
}

// Returns the message, or an empty string when the network is accepted. Exceptions of other types
// pass through and fail the test.
std::string failure(std::vector<std::string> const& spanTypes,
                    std::vector<NetworkField> const& fields) {
  try {
    schema::validate(spanTypes, fields);
  } catch (std::runtime_error const& error) {
    return error.what();
  }
  return "";
}

TEST(Schema, LookupsAreExactAndCaseSensitive) {
  for (int n = 1; n <= 36; ++n) {
    EXPECT_EQ(schema::spanType(spanTypeName(static_cast<SpanType>(n))), n);
  }
  EXPECT_EQ(schema::spanType("Main"), 0);
  EXPECT_EQ(schema::spanType(""), 0);
  EXPECT_EQ(schema::contentKind("movie"), 11);
  EXPECT_EQ(schema::contentKind("animated_series"), 4);
  // "True" has its own entry beside "true"; "TRUE" has none and gives 0, so case is not folded.
  EXPECT_EQ(schema::adultKind("True"), 2);
  EXPECT_EQ(schema::adultKind("TRUE"), 0);
  EXPECT_EQ(schema::animeKind("1"), 2);
  EXPECT_EQ(schema::numberingKind("none"), 5);
  EXPECT_EQ(schema::packScope("multi_season"), 5);
  EXPECT_EQ(schema::specialKind("movie"), 4);
}

TEST(Schema, AcceptsFittingNetworks) {
  std::vector<std::string> shuffled = allSpanTypes();
  // The span types may come in any order, unlike the global fields.
  std::reverse(shuffled.begin(), shuffled.end());
  EXPECT_EQ(failure(shuffled, fiveFields()), "");

  std::vector<std::string> optionalMissing;
  for (std::string const& label : allSpanTypes()) {
    // These two span types may be absent, which leaves 34 labels; a missing "year" is an error
    // below.
    if (label != "subtitle_part" && label != "season_episode_marker") {
      optionalMissing.push_back(label);
    }
  }
  std::vector<NetworkField> six = fiveFields();
  // "anime" is the optional sixth field.
  six.push_back({"anime", {"false", "true"}});
  EXPECT_EQ(failure(optionalMissing, six), "");
}

TEST(Schema, RejectsNetworksThatDoNotFit) {
  auto without = [](std::string const& dropped) {
    std::vector<std::string> labels;
    for (std::string const& label : allSpanTypes()) {
      if (label != dropped) labels.push_back(label);
    }
    return labels;
  };
  auto withExtra = [](std::string const& extra) {
    std::vector<std::string> labels = allSpanTypes();
    labels.push_back(extra);
    return labels;
  };
  auto fieldsWith = [](std::size_t index, NetworkField field) {
    std::vector<NetworkField> fields = fiveFields();
    fields[index] = std::move(field);
    return fields;
  };
  std::vector<NetworkField> four = fiveFields();
  four.pop_back();
  std::vector<NetworkField> seven = fiveFields();
  seven.push_back({"anime", {"true"}});
  seven.push_back({"extra", {}});
  // The fields are checked by position, so the message names the first mismatch: content_kind was
  // expected at index 0 and adult was found.
  std::vector<NetworkField> swapped = fiveFields();
  std::swap(swapped[0], swapped[1]);

  struct Case {
    std::vector<std::string> spanTypes;
    std::vector<NetworkField> fields;
    std::string message;
  };
  // Each case breaks one rule. "MAIN" is a known label, so a second one is a repeat, while "Main"
  // is unknown. "False" repeats "false" because both spellings stand for the same adult class.
  std::vector<Case> const cases = {
      {without("year"), fiveFields(), "segmenter schema is missing span type: year"},
      {withExtra("MAIN"), fiveFields(), "segmenter schema repeats span type: MAIN"},
      {withExtra("Main"), fiveFields(), "segmenter schema has unknown span type: Main"},
      {allSpanTypes(), four, "segmenter schema needs five or six global fields"},
      {allSpanTypes(), seven, "segmenter schema needs five or six global fields"},
      {allSpanTypes(), swapped, "segmenter schema expected global field content_kind, found adult"},
      {allSpanTypes(), fieldsWith(1, {"adult", {"false", "False"}}),
       "segmenter schema repeats adult class: False"},
      {allSpanTypes(), fieldsWith(0, {"content_kind", {"movie", "documentary"}}),
       "segmenter schema has unknown content_kind class: documentary"},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(failure(c.spanTypes, c.fields), c.message);
  }
}

}  // namespace
}  // namespace velnor::testing
