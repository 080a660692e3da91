// The hashed word set the normalisers look their word tables up in: it must
// answer exactly as a search of the table would.
#include "convert/word_set.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "convert/generated/groups.hpp"

namespace velnor::convert {
namespace {

TEST(WordSet, AnswersAsTheTableDoes) {
  static constexpr std::array<std::string_view, 6> kWords{"", "a", "ab", "abc", "ab", "x264"};
  WordSet const set(kWords);
  for (std::string_view const word : kWords) EXPECT_TRUE(set.contains(word)) << word;
  for (std::string_view const other : {"b", "abcd", "x26", "X264", " a"}) {
    EXPECT_FALSE(set.contains(other)) << other;
  }
  EXPECT_FALSE(set.contains(std::string_view("a\0", 2)));

  // A set without the empty word does not hold it.
  static constexpr std::array<std::string_view, 2> kTwo{"one", "two"};
  EXPECT_FALSE(WordSet(kTwo).contains(""));
  EXPECT_FALSE(WordSet(std::array<std::string_view, 0>{}).contains("one"));
}

TEST(WordSet, AgreesWithASearchOfTheRejectedGroupsOnRandomWords) {
  auto const& table = generated::rejectedGroups;
  WordSet const set(table);
  for (std::string_view const word : table) ASSERT_TRUE(set.contains(word)) << word;
  // Random words and random cuts of the table's words, each byte value included.
  std::mt19937 random(7);
  std::vector<std::string> words;
  for (int i = 0; i < 4000; ++i) {
    std::string word;
    if (i % 2 == 0) {
      std::string_view const from = table[random() % table.size()];
      word = std::string(from.substr(0, random() % (from.size() + 1)));
      if (random() % 3 == 0) word.push_back(static_cast<char>(random() % 256));
    } else {
      for (std::size_t n = random() % 8; n > 0; --n) word.push_back(static_cast<char>(random() % 256));
    }
    bool const listed = std::find(table.begin(), table.end(), word) != table.end();
    ASSERT_EQ(set.contains(word), listed) << word;
  }
}

}  // namespace
}  // namespace velnor::convert
