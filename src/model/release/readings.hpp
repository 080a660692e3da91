// What the normalisers read from the short texts of technical spans,
// remembered per thread. Private to the release builder.
//
// Release names repeat their technical words from one name to the next
// ("1080p", "x264", "WEB-DL", "AAC", "ENG", "mkv", "2019", "REPACK", "E05").
// Every
// normaliser read here is a pure function of its text, so the reading of a
// text seen before is the reading it gave then, and the builder takes it
// from a small table instead of reading the text again. Each table is
// direct-mapped: a text takes the slot its hash names, displacing what was
// there, so its memory stays fixed whatever the names: 64 to 2048 slots a
// table, the most for the readings whose texts vary most from name to name
// (episode and season numbers, years, language lists), about 450 KB a thread
// in all. A lookup touches one slot, so a large table costs memory, not time.
// Texts longer than kLongestRemembered bytes are read every time.
//
// Each call returns a reference into its thread's table, valid until the next
// call of the same function on the same thread; copy what must outlive that.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "convert/common.hpp"
#include "convert/episodes.hpp"
#include "convert/source.hpp"
#include "velnor/release.hpp"

namespace velnor::model::release {

inline constexpr std::size_t kLongestRemembered = 22;

ResolutionTier rememberedResolution(std::string_view text);

// Everything Builder::source reads from a source span's text.
struct SourceReading {
  SourceKind source = SourceKind::None;
  bool bareUhd = false;
  bool remux = false;
  bool lightEncode = false;
  bool hybrid = false;
  convert::SourceTokenExtras extras;
};
SourceReading const& rememberedSource(std::string_view text);

// A codec span's codec and whether it states 10 bits.
struct CodecReading {
  VideoCodec codec = VideoCodec::None;
  bool tenBit = false;
};
CodecReading rememberedCodec(std::string_view text);

// convert::audioCodecValue, audioProfileValue and audioChannelsValue.
std::string const& rememberedAudioCodec(std::string_view text);
std::string const& rememberedAudioProfile(std::string_view text);
std::string const& rememberedAudioChannels(std::string_view text);

// convert::containerValue, and the medium of the container it names.
struct ContainerReading {
  std::string container;
  MediumKind medium = MediumKind::None;
};
ContainerReading const& rememberedContainer(std::string_view text);

// convert::languageCodesOfToken.
std::vector<std::string> const& rememberedLanguageCodes(std::string_view text);

// A year span's date (convert::dateIn: the date and its value) and, when it
// holds none, its year (the value of convert::yearIn with nothing excluded).
struct YearReading {
  Date date;
  std::string dateValue;
  std::string year;
};
YearReading const& rememberedYear(std::string_view text);

// Everything Builder::edition reads from an edition span's text.
struct EditionReading {
  std::vector<EditionKind> editions;        // convert::editionsIn
  EditionKind edition = EditionKind::None;  // convert::editionIn
  bool proper = false;
  bool repack = false;
  std::int32_t revision = 0;   // statedRevisionIn
  std::int32_t realCount = 0;  // realCountIn
  bool aiUpscale = false;
  bool lightEncode = false;
  bool hybrid = false;
  bool threeD = false;
  bool remux = false;
};
EditionReading const& rememberedEdition(std::string_view text);

// Everything Builder::subtitleLanguage reads from a subtitle span's text.
struct SubtitleReading {
  // convert::languageCodesOfToken, or "eng" alone for an "ESubs" tag.
  std::vector<std::string> codes;
  bool several = false;  // convert::statesSeveralSubtitles
  bool only = false;     // convert::statesSubtitlesOnly
  SubtitleFormat format = SubtitleFormat::None;
};
SubtitleReading const& rememberedSubtitles(std::string_view text);

// Everything Builder::bitDepth reads from a bit-depth span's text: the bit
// depth (convert::bitDepthIn), the codec, and when no bit depth is read
// whether the text states an audio sample depth or else a program's bitness.
struct BitDepthReading {
  std::string depth;
  VideoCodec codec = VideoCodec::None;
  bool audioSampleDepth = false;
  bool softwareBitness = false;
};
BitDepthReading const& rememberedBitDepth(std::string_view text);

// convert::episodeMarkerIn, seasonEpisodeMarkerIn and markerNumbersIn.
convert::EpisodeMarker rememberedEpisodeMarker(std::string_view text);
convert::EpisodeMarker rememberedSeasonEpisodeMarker(std::string_view text);
convert::MarkerNumbers rememberedMarkerNumbers(std::string_view text);

}  // namespace velnor::model::release
