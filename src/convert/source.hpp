// Reading source spans ("WEB-DL", "BluRay", "HDTV", "AMZN.WEBRip", "BDRemux")
// and container extensions. Every function is pure and never throws.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "velnor/release.hpp"

namespace velnor::convert {

// What a compound source token such as "UHDRDV" says beside the source.
struct SourceTokenExtras {
  ResolutionTier resolution = ResolutionTier::None;
  bool hdr = false;
  bool dolbyVision = false;
};

// The kind of source a token names, None when it names none.
SourceKind sourceValue(std::string_view text);
// The token names a remux ("BDRemux", "Re-Mux").
bool sourceTokenIsRemux(std::string_view text);
// The token names a light encode ("mHD", "HDLight", "MicroHD").
bool sourceTokenIsLightEncode(std::string_view text);
// The token is only a UHD statement ("UHD", "4K", "UHDR", ...).
bool sourceTokenIsBareUhd(std::string_view text);
// Resolution and HDR facts of a compound UHD token; all zero for other tokens.
SourceTokenExtras sourceTokenExtras(std::string_view text);

// The lower-case extension of a known file type ("Movie.2020.MKV" gives "mkv"),
// or empty when the text ends in no known extension of a medium.
std::string containerValue(std::string_view text);
// The medium a file extension belongs to (any case), None when unknown.
MediumKind mediumOfContainer(std::string_view extension);

// Internal, exposed for tests.
//
// Upper-cased, without brackets, spaces, dots, underscores and hyphens, and
// without a resolution glued to its end ("Blu-ray.1080p" gives "BLURAY").
std::string cleanedSourceToken(std::string_view text);
// Substring test; an empty part is always contained.
inline bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}
// A cleaned token that names a disc ("BD50", "UHDBD", "AVCHD").
bool isDiscSpelling(std::string_view token);
// The disc spellings, sorted in byte order.
std::span<std::string_view const> discSpellings();

struct CompoundSourceToken {
  std::string_view token;
  SourceTokenExtras extras;
};
// The compound UHD tokens, tried by exact match.
std::span<CompoundSourceToken const> compoundSourceTokens();

}  // namespace velnor::convert
