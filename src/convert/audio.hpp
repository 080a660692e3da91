// Reading audio spans: codec ("DDP5.1", "TrueHD.Atmos", "DTS-HD.MA"), profile
// ("Atmos", "DTS:X"), channel layout ("5.1", "6ch") and lossless sample depth
// ("24bit", "16-44"). Every function is pure and never throws; an empty string
// means not recognised.
#pragma once

#include <string>
#include <string_view>

namespace velnor::convert {

// "TrueHD", "DTS-HD MA", "DTS:X", "DTS", "DDP", "DD", "AAC", "FLAC", "OPUS",
// "VORBIS", "ALAC", "PCM", "MP3", "WMA", "APE", "MP2", or "Atmos" when Atmos is
// all the span states.
std::string audioCodecValue(std::string_view text);
// "Atmos", "DTS:X" or "Auro-3D".
std::string audioProfileValue(std::string_view text);
// "2.0", "5.1", "7.1" for the common spellings; otherwise the layout as
// written, upper-cased, with spaces and underscores as dots.
std::string audioChannelsValue(std::string_view text);
// The span states a lossless sample depth or rate ("24bit", "24-96").
bool statesAudioSampleDepth(std::string_view text);

}  // namespace velnor::convert
