// Audio and subtitle languages, dual-audio and hard-subtitle tags.
#include "convert/languages.hpp"
#include "model/release/builder.hpp"
#include "model/release/detectors.hpp"
#include "model/release/readings.hpp"
#include "model/release/text_helpers.hpp"

namespace velnor::model::release {

// Each tag handler turns one piece of text into flags and language lists on info_, then records a
// readable value with the span and text it came from. Flags are only ever switched on here, so
// tags add up across a name. multiAudioFromLanguages records nothing and depends on
// info_.languages, so it has to run after the audio tags are read.
void Builder::audioLanguage(Span const& span, std::string_view text) {
  std::vector<std::string> const& codes = rememberedLanguageCodes(text);
  for (std::string const& code : codes) appendUnique(info_.languages, code);
  if (codes.empty() && hasMultiAudioTag(text)) info_.multiAudio = true;
  bool const bare = codes.empty() && isBareDubTag(text);
  // A dub tag that names languages counts only when "eng" is its sole code; "eng" plus "jpn"
  // leaves the flag alone.
  if (bare || (isDubTag(text) && codes.size() == 1 && codes.front() == "eng")) {
    info_.englishDub = true;
  }
  std::string value;
  if (!codes.empty()) {
    value = join(codes, "/");
  } else if (info_.multiAudio) {
    value = "multi audio";
  } else if (bare) {
    value = "english dub";
  }
  record(Field::AudioLanguage, std::move(value), span, text);
}

void Builder::subtitleLanguage(Span const& span, std::string_view text) {
  SubtitleReading const& reading = rememberedSubtitles(text);
  std::vector<std::string> const& codes = reading.codes;
  for (std::string const& code : codes) appendUnique(info_.subtitleLanguages, code);

  std::string word;
  if (reading.several) {
    word = "several";
    info_.multiSubs = true;
  } else if (reading.only) {
    word = "subtitles";
  }
  SubtitleFormat const format = reading.format;
  // The first format found stays in info_, while later ones still get their own record below.
  if (format != SubtitleFormat::None && info_.subtitleFormat == SubtitleFormat::None) {
    info_.subtitleFormat = format;
  }

  std::string value;
  // Codes win over the format, and the format over the general word. With no codes, the format
  // label is recorded under both fields.
  if (!codes.empty()) {
    value = join(codes, "/");
  } else if (format != SubtitleFormat::None) {
    value = std::string(label(format));
  } else {
    value = std::move(word);
  }
  record(Field::SubtitleLanguage, std::move(value), span, text);
  if (format != SubtitleFormat::None) {
    record(Field::SubtitleFormat, std::string(label(format)), span, text);
  }
}

void Builder::dualAudio(Span const& span, std::string_view text) {
  info_.dualAudio = true;
  if (containsInsensitive(text, "dub") && containsInsensitive(text, "eng")) {
    info_.englishDub = true;
  }
  record(Field::DualAudio, "yes", span, text);
}

void Builder::hardSubs(Span const& span, std::string_view text) {
  // "no subs", "without subtitles" and soft subtitles state the opposite.
  bool const hard = !noSubsPattern().match(text).matched && !softSubsPattern().match(text).matched;
  // The OR keeps an earlier positive: a later "no subs" records "no" but does not clear the flag.
  info_.hardSubs = info_.hardSubs || hard;
  std::vector<std::string> const codes = convert::languageCodesOfToken(text);
  for (std::string const& code : codes) appendUnique(info_.subtitleLanguages, code);
  std::string value;
  if (!hard) {
    value = "no";
  } else if (codes.empty()) {
    value = "yes";
  } else {
    value = join(codes, "/");
  }
  record(Field::HardSubs, std::move(value), span, text);
}

void Builder::multiAudioFromLanguages() {
  // Two languages leave the flag as it was; a third sets it.
  if (info_.languages.size() > 2) info_.multiAudio = true;
}

}  // namespace velnor::model::release
