/*
 * Puts fixed-size caches in front of the convert readers and the release detectors, one set per
 * thread, so lookups need no lock. Each function passes its text and a captureless reader to its
 * own table; Memo::get returns the stored value when the slot holds the same bytes, and otherwise
 * runs the reader and refills the slot. A reader may depend on nothing but the text, since a
 * stored result is reused without checking anything else.
 */
#include "model/release/readings.hpp"

#include <array>
#include <cstring>
#include <memory>
#include <utility>

#include "convert/audio.hpp"
#include "convert/editions.hpp"
#include "convert/languages.hpp"
#include "convert/resolution.hpp"
#include "convert/titles.hpp"
#include "convert/video.hpp"
#include "model/release/detectors.hpp"

namespace velnor::model::release {
namespace {

// A direct-mapped table of readings by text. One per thread and reading.
template <typename Value, std::size_t kSlots = 256>
class Memo {
  // get masks the hash with kSlots - 1, which reaches every slot only for a power of two: 256
  // gives 0xFF, slots 0 to 255.
  static_assert((kSlots & (kSlots - 1)) == 0, "a power of two");

 public:
  // read runs only on a miss, so a table must be given the same reader each time, or one reader's
  // value would answer for another's.
  template <typename Read>
  Value const& get(std::string_view text, Read const& read) {
    // The key array holds kLongestRemembered bytes, so a text of 23 is read into scratch_ instead,
    // and the next long text on this table overwrites it.
    if (text.size() > kLongestRemembered) {
      scratch_ = read(text);
      return scratch_;
    }
    // Texts whose hashes agree in the low bits share a slot. That costs a second reading, not a
    // wrong answer, because the whole key is compared.
    Slot& slot = slots_[hashOf(text) & (kSlots - 1)];
    // Without the filled test an empty text would match an unused slot, whose size is 0 too.
    // Comparing sizes first keeps leftover bytes of a longer, older key out of the match.
    if (slot.filled && slot.size == text.size() &&
        std::memcmp(slot.key.data(), text.data(), text.size()) == 0) {
      return slot.value;
    }
    // Emptied first: a reader that throws leaves no slot holding another
    // text's reading.
    slot.filled = false;
    slot.value = read(text);
    std::memcpy(slot.key.data(), text.data(), text.size());
    // Fits in a byte, as texts over 22 bytes have already returned.
    slot.size = static_cast<std::uint8_t>(text.size());
    slot.filled = true;
    return slot.value;
  }

 private:
  struct Slot {
    std::array<char, kLongestRemembered> key{};
    std::uint8_t size = 0;
    bool filled = false;
    Value value{};
  };

  // FNV-1a.
  static std::size_t hashOf(std::string_view text) {
    std::uint32_t h = 2166136261u;
    for (char const c : text) {
      // The cast stops a byte of 0x80 or more from being sign-extended into the upper bits where
      // char is signed.
      h ^= static_cast<unsigned char>(c);
      h *= 16777619u;
    }
    // Folds high bits into the low ones, since get keeps only those: 8 bits for 256 slots, 11 for
    // 2048.
    return h ^ (h >> 15);
  }

  std::array<Slot, kSlots> slots_{};
  Value scratch_{};
};

// Every table of one thread.
struct Tables {
  Memo<ResolutionTier> resolution;
  Memo<SourceReading, 1024> source;
  Memo<CodecReading> codec;
  // The three audio tables all hold strings but stay separate, because one text can read
  // differently as codec, profile and channels.
  Memo<std::string, 512> audioCodec;
  Memo<std::string, 128> audioProfile;
  Memo<std::string, 128> audioChannels;
  Memo<ContainerReading, 128> container;
  Memo<std::vector<std::string>, 1024> languages;
  Memo<YearReading, 1024> year;
  Memo<EditionReading, 256> edition;
  Memo<convert::EpisodeMarker, 2048> episodeMarker;
  Memo<convert::EpisodeMarker, 1024> seasonEpisodeMarker;
  Memo<convert::MarkerNumbers, 1024> markerNumbers;
  Memo<SubtitleReading, 256> subtitles;
  Memo<BitDepthReading, 64> bitDepth;
};

// A thread's tables live on the heap, made by its first build: the
// thread-local storage holds only their address, so a thread of a program that
// never builds a record pays nothing for them.
Tables& tables() {
  thread_local std::unique_ptr<Tables> mine;
  if (!mine) mine = std::make_unique<Tables>();
  return *mine;
}

}  // namespace

ResolutionTier rememberedResolution(std::string_view text) {
  return tables().resolution.get(text,
                                 [](std::string_view t) { return convert::resolutionValue(t); });
}

SourceReading const& rememberedSource(std::string_view text) {
  return tables().source.get(text, [](std::string_view t) {
    SourceReading r;
    r.source = convert::sourceValue(t);
    // These readers compare the token upper-cased byte by byte, so each needs
    // an ASCII letter or digit of its own words in the text: "U" or "4" for a
    // bare UHD statement ("UHD", "ULTRAHD", "4K"), "X" for "REMUX", "H" for
    // the light encodes ("MHD", "HDLIGHT").
    auto const holdsAny = [&t](std::string_view bytes) {
      return t.find_first_of(bytes) != std::string_view::npos;
    };
    bool const uhdWord = holdsAny("uU4");
    r.bareUhd = uhdWord && convert::sourceTokenIsBareUhd(t);
    r.remux = holdsAny("xX") && convert::sourceTokenIsRemux(t);
    r.lightEncode = holdsAny("hH") && convert::sourceTokenIsLightEncode(t);
    r.hybrid = isHybrid(t);
    // Left at its default for a text without these bytes, such as "WEB-DL"; "BluRay" holds a "u"
    // and is still looked up.
    if (uhdWord) r.extras = convert::sourceTokenExtras(t);
    return r;
  });
}

CodecReading rememberedCodec(std::string_view text) {
  return tables().codec.get(text, [](std::string_view t) {
    return CodecReading{convert::codecValue(t), convert::bitDepthIn(t).value == "10bit"};
  });
}

std::string const& rememberedAudioCodec(std::string_view text) {
  return tables().audioCodec.get(text,
                                 [](std::string_view t) { return convert::audioCodecValue(t); });
}

std::string const& rememberedAudioProfile(std::string_view text) {
  return tables().audioProfile.get(
      text, [](std::string_view t) { return convert::audioProfileValue(t); });
}

std::string const& rememberedAudioChannels(std::string_view text) {
  return tables().audioChannels.get(
      text, [](std::string_view t) { return convert::audioChannelsValue(t); });
}

ContainerReading const& rememberedContainer(std::string_view text) {
  return tables().container.get(text, [](std::string_view t) {
    ContainerReading r;
    r.container = convert::containerValue(t);
    // An unrecognised container leaves medium at None.
    if (!r.container.empty()) r.medium = convert::mediumOfContainer(r.container);
    return r;
  });
}

std::vector<std::string> const& rememberedLanguageCodes(std::string_view text) {
  return tables().languages.get(
      text, [](std::string_view t) { return convert::languageCodesOfToken(t); });
}

YearReading const& rememberedYear(std::string_view text) {
  return tables().year.get(text, [](std::string_view t) {
    YearReading r;
    convert::DateReading date = convert::dateIn(t);
    r.date = date.date;
    r.dateValue = std::move(date.value);
    // A year of 0 means that no date was read. Only then is a lone year looked for, so a reading
    // never gives both.
    if (r.date.year == 0) r.year = convert::yearIn(t, -1, -1).value;
    return r;
  });
}

EditionReading const& rememberedEdition(std::string_view text) {
  return tables().edition.get(text, [](std::string_view t) {
    EditionReading r;
    r.editions = convert::editionsIn(t);
    r.edition = convert::editionIn(t);
    // Each flag has its own detector over the same text, so one span can set several.
    r.proper = isProper(t);
    r.repack = isRepack(t);
    r.revision = statedRevisionIn(t);
    r.realCount = realCountIn(t);
    r.aiUpscale = isAiUpscale(t);
    r.lightEncode = isLightEncode(t);
    r.hybrid = isHybrid(t);
    r.threeD = isThreeD(t);
    r.remux = isRemux(t);
    return r;
  });
}

SubtitleReading const& rememberedSubtitles(std::string_view text) {
  return tables().subtitles.get(text, [](std::string_view t) {
    SubtitleReading r;
    r.codes = convert::languageCodesOfToken(t);
    // Tried only when no code was read, so "eng" is never added to languages already found.
    if (r.codes.empty() && englishSubsPattern().match(t).matched) r.codes.emplace_back("eng");
    r.several = convert::statesSeveralSubtitles(t);
    r.only = convert::statesSubtitlesOnly(t);
    r.format = convert::subtitleFormatValue(t);
    return r;
  });
}

BitDepthReading const& rememberedBitDepth(std::string_view text) {
  return tables().bitDepth.get(text, [](std::string_view t) {
    BitDepthReading r;
    r.depth = convert::bitDepthIn(t).value;
    r.codec = convert::codecValue(t);
    // A stated depth rules out both other meanings, and the sample depth is asked before the
    // bitness, so at most one of the three is set. The codec is read in every case.
    if (r.depth.empty()) {
      r.audioSampleDepth = convert::statesAudioSampleDepth(t);
      r.softwareBitness = !r.audioSampleDepth && convert::statesSoftwareBitness(t);
    }
    return r;
  });
}

// Returned as a copy, so a later call that refills the slot does not change what the caller holds.
convert::EpisodeMarker rememberedEpisodeMarker(std::string_view text) {
  return tables().episodeMarker.get(text,
                                    [](std::string_view t) { return convert::episodeMarkerIn(t); });
}

convert::EpisodeMarker rememberedSeasonEpisodeMarker(std::string_view text) {
  return tables().seasonEpisodeMarker.get(
      text, [](std::string_view t) { return convert::seasonEpisodeMarkerIn(t); });
}

convert::MarkerNumbers rememberedMarkerNumbers(std::string_view text) {
  return tables().markerNumbers.get(text,
                                    [](std::string_view t) { return convert::markerNumbersIn(t); });
}

}  // namespace velnor::model::release
