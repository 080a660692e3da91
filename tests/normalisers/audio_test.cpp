/*
 * Table-driven checks of four readers of audio text: codec, profile, channel layout, and whether a
 * sample depth is stated. The first three return one fixed spelling, or an empty string when
 * nothing fits, while the last answers yes or no. Each test loops over its inputs and streams the
 * text into the failure message, since the shared assertion line alone would not tell which input
 * failed.
 */
#include "convert/audio.hpp"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace velnor::convert {
namespace {

struct Case {
  std::string_view text;
  std::string_view expected;
};

// Overlapping names make the order matter: "Dolby Digital Plus" also contains "Dolby Digital" yet
// must give "DDP". "Atmos" is the codec only when no other is named, so "TrueHD.7.1.Atmos" gives
// "TrueHD".
TEST(AudioCodecValue, RulesInOrder) {
  Case const cases[] = {
      {"DDP5.1", "DDP"},
      {"DD+ 5.1", "DDP"},
      {"EAC3", "DDP"},
      {"E-AC-3", "DDP"},
      {"DD5.1", "DD"},
      {"AC3", "DD"},
      {"Dolby Digital", "DD"},
      {"Dolby Digital Plus", "DDP"},
      {"AAC2.0", "AAC"},
      {"2xAAC", "AAC"},
      {"AAC x2", "AAC"},
      {"2 x FLAC", "FLAC"},
      {"AAC.5.1ch", "AAC"},
      {"ACC", "AAC"},
      {"TrueHD.7.1.Atmos", "TrueHD"},
      {"THD", "TrueHD"},
      {"Atmos", "Atmos"},
      {" atmos ", "Atmos"},
      {"DDP.Atmos", "DDP"},
      {"DTS-HD.MA.5.1", "DTS-HD MA"},
      {"DTS-HD HRA", "DTS-HD MA"},
      {"DTS-X", "DTS:X"},
      {"DTS", "DTS"},
      {"DTS 6ch", "DTS"},
      {"FLAC", "FLAC"},
      {"Opus", "OPUS"},
      {"Vorbis", "VORBIS"},
      {"LPCM", "PCM"},
      {"WAV", "PCM"},
      {"MP3", "MP3"},
      {"WMA", "WMA"},
      {"APE", "APE"},
      {"MP2", "MP2"},
      // A trailing digit the channel patterns leave is retried without it.
      {"DD2", "DD"},
      {"APE1", "APE"},
      {"DD99", "DD"},
      // "ATMOS" cut out joins the rest; a cut can join a new "ATMOS".
      {"DTATMOSS", "DTS"},
      {"ATATMOSMOS", "Atmos"},
      {"", ""},
      {"Foo", ""},
      {"5.1", ""},
      {"12", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(audioCodecValue(c.text), c.expected) << c.text;
}

TEST(AudioCodecValue, GivesUpOnALongRunOfTrailingDigits) {
  // Retrying digit by digit would rescan the text once per digit.
  EXPECT_EQ(audioCodecValue("AC4" + std::string(100000, '7')), "");
  // The same long run must not cost a codec that is readable in front of it.
  EXPECT_EQ(audioCodecValue("DTS" + std::string(100000, '7')), "DTS");
}

// Unlike the codec reader, this one answers "Atmos" for "TrueHD Atmos".
TEST(AudioProfileValue, Features) {
  Case const cases[] = {
      {"Atmos", "Atmos"},  {"DTS:X", "DTS:X"},        {"DTS-X", "DTS:X"},    {"Auro-3D", "Auro-3D"},
      {"AURO", "Auro-3D"}, {"TrueHD Atmos", "Atmos"}, {"IMAX Enhanced", ""}, {"", ""},
  };
  for (Case const& c : cases) EXPECT_EQ(audioProfileValue(c.text), c.expected) << c.text;
}

// A total count becomes a layout with a low-frequency channel, so "6ch" and "6.0" give "5.1", yet
// "5.0" stays as written.
TEST(AudioChannelsValue, Layouts) {
  Case const cases[] = {
      {"5.1", "5.1"}, {"5 1", "5.1"}, {"6ch", "5.1"},   {"2CH", "2.0"},       {"8", "7.1"},
      {"8.0", "7.1"}, {"6.0", "5.1"}, {"7.1ch", "7.1"}, {"2.0.", "2.0"},      {"5_1", "5.1"},
      {"7 1", "7.1"}, {"1.0", "1.0"}, {"3.1", "3.1"},   {"stereo", "STEREO"}, {"...", ""},
      {"", ""},       {"1Ch", "1.0"}, {"5.1ch", "5.1"}, {"5.0", "5.0"},       {"7.1.4", "7.1.4"},
  };
  for (Case const& c : cases) EXPECT_EQ(audioChannelsValue(c.text), c.expected) << c.text;
  // Sizes and versions are no layouts: at most two low-frequency channels.
  for (std::string_view t : {"1.4", "2.5", "5.1.2.1"}) EXPECT_EQ(audioChannelsValue(t), "") << t;
}

TEST(StatesAudioSampleDepth, DepthsAndRates) {
  for (std::string_view t : {"24bit", "16-44", "24bit 96kHz", "24-96", "32 BIT", "FLAC.24bit"}) {
    EXPECT_TRUE(statesAudioSampleDepth(t)) << t;
  }
  // "2416-44" contains the accepted "16-44", but the digits before it rule it out. A rate alone or
  // a bare "24" states no depth either.
  for (std::string_view t : {"10bit", "48kHz", "2416-44", "", "24"}) {
    EXPECT_FALSE(statesAudioSampleDepth(t)) << t;
  }
}

}  // namespace
}  // namespace velnor::convert
