// The JSON scalars the tool writes straight into its output: every string
// comes out as nlohmann::json's serializer writes it (escapes, U+FFFD for
// ill-formed UTF-8), every confidence as the shortest text of its float,
// however often and in whatever order the values come.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "json_text.hpp"

namespace velnor::tool {
namespace {

std::string serialized(std::string const& s) {
  return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The serializer's own verdict on the bytes: it refuses ill-formed UTF-8.
bool strictlyWellFormed(std::string const& s) {
  try {
    (void)nlohmann::json(s).dump();
    return true;
  } catch (nlohmann::json::type_error const&) {
    return false;
  }
}

std::string written(std::string_view s) {
  std::string out = "x";  // appended to what the buffer holds
  appendJsonString(out, s);
  return out.substr(1);
}

std::string shortest(float value) {
  char buffer[32];
  auto const r = std::to_chars(buffer, buffer + sizeof buffer, value);
  std::string text(buffer, r.ptr);
  if (text.find_first_of(".e") == std::string::npos) text += ".0";
  return text;
}

TEST(JsonText, StringsAreWrittenAsTheSerializerWritesThem) {
  for (std::string const& s : std::vector<std::string>{"", "plain ASCII text of more than eight bytes", "short", "q\"", "back\\slash",
        std::string("nul\0byte", 8), "\x01\x1f\x7f\t\n\r\b\f", "Москва 東京 🎬",
        "bad \xFF\xFE", "trunc \xE6\x97", "overlong \xC0\xAF surrogate \xED\xA0\x80",
        "above \xF4\x90\x80\x80 max", "lone \x80", "12345678\"", "1234567\xC3\xA9"}) {
    EXPECT_EQ(written(s), serialized(s)) << s;
  }
  // Random mixes of plain, special and multi-byte bytes at every length and
  // offset past the eight-byte steps.
  std::mt19937 random(7);
  std::string const pieces[] = {"a", "Z", " ", "\"", "\\", "\x01", "\x1f", "\x7f", "\xC3\xA9",
                                "\xE6\x97\xA5", "\xF0\x9F\x8E\xAC", "\xFF", "\x80", "\xC3"};
  for (int round = 0; round < 20000; ++round) {
    std::string s;
    auto const length = random() % 40;
    // Mostly plain, so that long plain runs meet the special bytes.
    for (unsigned k = 0; k < length; ++k) {
      s += pieces[random() % 8 < 6 ? random() % 3 : random() % 14];
    }
    ASSERT_EQ(written(s), serialized(s)) << round;
    ASSERT_EQ(wellFormedUtf8(s), strictlyWellFormed(s)) << round;
  }
}

TEST(JsonText, ConfidencesAreTheShortestTextOfTheirFloat) {
  std::string out;
  for (float const v : {1.0f, 0.0f, -0.0f, 0.5f, 0.9999999f, 1e-5f, 1e-45f, 3.4028235e38f}) {
    out.clear();
    appendJsonFloat32(out, v);
    EXPECT_EQ(out, shortest(v)) << v;
  }
  for (float const v : {std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
    out.clear();
    appendJsonFloat32(out, v);
    EXPECT_EQ(out, "null");
  }
  // Values that repeat, values next to each other and values that share a
  // slot of the per-thread table, in random order: each written as itself.
  std::mt19937 random(11);
  std::vector<float> values;
  for (std::uint32_t k = 0; k < 3000; ++k) {
    values.push_back(std::bit_cast<float>(std::bit_cast<std::uint32_t>(1.0f) - 1 - k % 700));
    values.push_back(std::uniform_real_distribution<float>(0.0f, 1.0f)(random));
  }
  for (int round = 0; round < 3; ++round) {
    std::shuffle(values.begin(), values.end(), random);
    for (float const v : values) {
      out.clear();
      appendJsonFloat32(out, v);
      ASSERT_EQ(out, shortest(v)) << std::bit_cast<std::uint32_t>(v);
    }
  }
}

// The raw-pointer buffer the record writer uses writes the same bytes as the
// appenders, whatever the mix, as it grows past its room step by step and
// for texts long enough to be escaped straight into the string.
TEST(JsonText, TheBufferWritesWhatTheAppendersWrite) {
  std::mt19937 random(13);
  std::string const pieces[] = {"a", "Z", " ", "\"", "\\", "\x01", "\xC3\xA9", "\xFF", "\xE6\x97"};
  for (int round = 0; round < 200; ++round) {
    std::string viaBuffer = "[", expected = "[";
    {
      JsonBuffer b(viaBuffer);
      for (int k = 0; k < 40; ++k) {
        switch (random() % 5) {
          case 0: {
            std::string s;
            // Now and then longer than the buffer's room, or than a text it
            // escapes itself.
            std::size_t const length = random() % 16 == 0 ? 900 + random() % 5000 : random() % 30;
            for (std::size_t i = 0; i < length; ++i) s += pieces[random() % 9];
            b.string(s);
            appendJsonString(expected, s);
            break;
          }
          case 1: {
            auto const v = static_cast<std::int64_t>(random()) - (std::int64_t{1} << 31);
            b.integer(v);
            appendJsonInteger(expected, v);
            break;
          }
          case 2: {
            float const v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            b.float32(v);
            appendJsonFloat32(expected, v);
            break;
          }
          case 3: {
            double const v = std::uniform_real_distribution<float>(0.0f, 1.0f)(random);
            b.float64(v);
            appendJsonFloat(expected, v);
            break;
          }
          default:
            // Written around the buffer, as the record writer writes the
            // parts it has no fast path for.
            b.commit();
            viaBuffer += ",";
            b.resume();
            expected += ",";
        }
      }
    }
    ASSERT_EQ(viaBuffer, expected) << round;
  }
}

}  // namespace
}  // namespace velnor::tool
