#include "model/release/folders.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "convert/episodes.hpp"
#include "convert/titles.hpp"
#include "model/release/origin_check.hpp"
#include "model/release/paths.hpp"
#include "text/utf8.hpp"

namespace velnor::model::release {

namespace {

// Moves every offset of a result parsed from a part of the name that starts
// at `offset` so that it counts in the whole name.
void shiftOffsets(ParseResult& result, std::size_t offset) {
  auto const by = static_cast<std::int32_t>(offset);
  for (FieldOrigin& origin : result.info.origins) {
    if (origin.start >= 0) origin.start += by;
    if (origin.end >= 0) origin.end += by;
  }
  for (SegmentedSpan& span : result.analysis.spans) {
    span.start += by;
    span.end += by;
  }
}

void copyOrigins(ReleaseInfo& to, ReleaseInfo const& from, Field field) {
  for (FieldOrigin const& origin : from.origins) {
    if (origin.field == field && !origin.empty) to.origins.push_back(origin);
  }
}

void origin(ReleaseInfo& info, Field field, std::string value, std::string_view text,
            std::size_t start) {
  FieldOrigin o;
  o.field = field;
  o.value = std::move(value);
  o.text = std::string(text);
  o.start = static_cast<std::int32_t>(start);
  o.end = static_cast<std::int32_t>(start + text.size());
  o.confidence = 1.0f;
  o.empty = o.value.empty();
  info.origins.push_back(std::move(o));
}

FieldOrigin folderOrigin(Field field, std::string value, paths::Folder const& folder) {
  FieldOrigin origin;
  origin.field = field;
  origin.value = std::move(value);
  origin.text = std::string(folder.text);
  origin.start = static_cast<std::int32_t>(folder.offset);
  origin.end = static_cast<std::int32_t>(folder.offset + folder.text.size());
  origin.confidence = 1.0f;
  origin.empty = origin.value.empty();
  return origin;
}

// True when the record states no technical field of its own.
bool lacksTechnicalFields(ReleaseInfo const& info) {
  return info.resolution == ResolutionTier::None && info.source == SourceKind::None &&
         info.videoCodec == VideoCodec::None && info.audioCodec.empty() &&
         info.audioChannels.empty();
}

// Fills the technical fields the file's record leaves unset from a folder's
// record: what the file says always wins.
void fillTechnicalFields(ReleaseInfo& info, ReleaseInfo const& from) {
  if (info.resolution == ResolutionTier::None && from.resolution != ResolutionTier::None) {
    info.resolution = from.resolution;
    copyOrigins(info, from, Field::Quality);
  }
  if (info.source == SourceKind::None && from.source != SourceKind::None) {
    info.source = from.source;
    info.remux = info.remux || from.remux;
    copyOrigins(info, from, Field::ReleaseSource);
  }
  if (info.videoCodec == VideoCodec::None && from.videoCodec != VideoCodec::None) {
    info.videoCodec = from.videoCodec;
    copyOrigins(info, from, Field::Codec);
  }
  if (!info.tenBit && from.tenBit) {
    info.tenBit = true;
    copyOrigins(info, from, Field::BitDepth);
  }
  bool const fileHdr = info.hdr10 || info.dolbyVision || info.hdr10Plus || info.hlg;
  bool const folderHdr = from.hdr10 || from.dolbyVision || from.hdr10Plus || from.hlg;
  if (!fileHdr && folderHdr) {
    info.hdr = from.hdr;
    info.hdr10 = from.hdr10;
    info.dolbyVision = from.dolbyVision;
    info.hdr10Plus = from.hdr10Plus;
    info.hlg = from.hlg;
    copyOrigins(info, from, Field::Hdr);
  }
  if (info.audioCodec.empty() && info.audioChannels.empty() &&
      (!from.audioCodec.empty() || !from.audioChannels.empty())) {
    info.audioCodec = from.audioCodec;
    info.audioChannels = from.audioChannels;
    info.audioProfile = from.audioProfile;
    copyOrigins(info, from, Field::Audio);
  }
  if (info.languages.empty() && !from.languages.empty()) {
    info.languages = from.languages;
    info.dualAudio = info.dualAudio || from.dualAudio;
    info.multiAudio = info.multiAudio || from.multiAudio;
    copyOrigins(info, from, Field::AudioLanguage);
  }
  if (info.subtitleLanguages.empty() && !from.subtitleLanguages.empty()) {
    info.subtitleLanguages = from.subtitleLanguages;
    copyOrigins(info, from, Field::SubtitleLanguage);
  }
}

void fillFromFolders(PartParser const& parseName, ReleaseInfo& info,
                     paths::PathParts const& parts) {
  std::string_view const base = paths::fileBase(parts.file);
  bool const sceneFile = !parts.folders.empty() &&
                         paths::isSceneFolder(parts.folders.back().text) &&
                         paths::isAbbreviatedSceneFile(parts.file);
  // "02 - The Graft.mkv": an episode number, then the episode's title; the
  // show's title is the folders'.
  paths::NumberedFile const numbered = paths::numberedEpisodeFile(parts.file);
  std::string const fileTitle = info.title;
  // A subtitle file named for its track ("Release/Subs/2_English.srt") gives
  // its language; everything else is the release folder's.
  std::vector<std::string> const trackLanguages =
      parts.folders.empty() ? std::vector<std::string>() : paths::subtitleTrackLanguages(parts.file);
  bool const subtitleTrack = !trackLanguages.empty();
  // What the file name lacks, each read once (paths::fileNameLacksTitle
  // spelled out).
  bool const episodeOnly = paths::isEpisodeOnlyFile(parts.file);
  bool const obfuscated = paths::isObfuscatedFile(parts.file);
  bool const lacksTitle = base.empty() || episodeOnly || obfuscated;
  // A file whose name says nothing of the release takes its numbers and its
  // episode title from the release folder too.
  bool const titleless = subtitleTrack || lacksTitle;
  bool needTitle = info.title.empty() || sceneFile || titleless;
  if (subtitleTrack) {
    // The track's number and words are no episode, season, episode title,
    // audio language or group.
    for (FieldOrigin& o : info.origins) {
      if (o.field == Field::Episode || o.field == Field::AbsoluteEpisode ||
          o.field == Field::Season || o.field == Field::EpisodeTitle ||
          o.field == Field::AudioLanguage || o.field == Field::ReleaseGroup) {
        o.value.clear();
        o.empty = true;
      }
    }
    info.season.reset();
    info.lastSeason.reset();
    info.episode.reset();
    info.lastEpisode.reset();
    info.absoluteEpisode.reset();
    info.lastAbsoluteEpisode.reset();
    info.episodeTitle.clear();
    info.releaseGroup.clear();
    info.releaseGroups.clear();
    info.languages.clear();
    info.subtitleLanguages = trackLanguages;
    std::string codes;
    for (std::string const& code : trackLanguages) codes += (codes.empty() ? "" : "/") + code;
    origin(info, Field::SubtitleLanguage, codes, base, parts.fileOffset);
  }
  bool showTitleWanted = needTitle || numbered.present;
  bool needGroup = info.releaseGroup.empty() || sceneFile;
  // An obfuscated file, or one that names no technical field, takes them from
  // the innermost folder that reads as a release name.
  bool needTechnical = obfuscated || lacksTechnicalFields(info);
  if (needTitle) {
    // What the file name gave for a title is refused in favour of a folder's,
    // and so is a "group" that is the whole obfuscated token or a scene
    // file's abbreviation.
    bool const junkGroup = sceneFile || (!info.releaseGroup.empty() && info.releaseGroup == base);
    for (FieldOrigin& origin : info.origins) {
      if (origin.field == Field::Title || (junkGroup && origin.field == Field::ReleaseGroup)) {
        origin.value.clear();
        origin.empty = true;
      }
    }
    if (junkGroup) {
      info.releaseGroup.clear();
      info.releaseGroups.clear();
      needGroup = true;
    }
    info.title.clear();
  }
  // A file named only by its episode ("05.mkv") gives that episode.
  if (episodeOnly && !info.episode && !info.absoluteEpisode) {
    convert::EpisodeMarker const e = convert::episodeMarkerIn(base);
    if (e.present) {
      info.episode = e.first;
      if (e.season > 0 && !info.season) info.season = e.season;
      FieldOrigin origin;
      origin.field = Field::Episode;
      origin.value = std::to_string(e.first);
      origin.text = std::string(base);
      origin.start = static_cast<std::int32_t>(parts.fileOffset);
      origin.end = static_cast<std::int32_t>(parts.fileOffset + base.size());
      origin.confidence = 1.0f;
      origin.empty = false;
      info.origins.push_back(std::move(origin));
    }
  }
  int parsedFolders = 0;
  bool seasonFromFolderName = false;
  for (auto folder = parts.folders.rbegin(); folder != parts.folders.rend(); ++folder) {
    if (paths::isGenericFolder(folder->text)) {
      // A season folder fills a season still unknown; once one is known the
      // remaining folders are not read for it.
      if (std::optional<std::int32_t> const season =
              info.season ? std::nullopt : paths::seasonOfFolder(folder->text);
          season) {
        info.season = *season;
        seasonFromFolderName = true;
        info.origins.push_back(folderOrigin(Field::Season, std::to_string(*season), *folder));
      }
      continue;
    }
    // The nearest named folder, and at most two more while a title or the
    // technical fields are missing.
    if ((parsedFolders > 0 && !showTitleWanted && !needTechnical) || parsedFolders == 3) break;
    ++parsedFolders;

    text::ByteRange const kept = text::trimmedRange(folder->text);
    ParseResult f = parseName(std::string(folder->text.substr(kept.begin, kept.end - kept.begin)));
    shiftOffsets(f, folder->offset + kept.begin);
    ReleaseInfo const& from = f.info;
    if (showTitleWanted && !from.title.empty()) {
      if (!needTitle) {
        // The file's title was the episode's: it gives way to the folder's.
        for (FieldOrigin& o : info.origins) {
          if (o.field == Field::Title) {
            o.value.clear();
            o.empty = true;
          }
        }
      }
      info.title = from.title;
      copyOrigins(info, from, Field::Title);
      needTitle = false;
      showTitleWanted = false;
      if (numbered.present) {
        std::string const episodeTitle = convert::titleText(numbered.episodeTitle);
        if (!episodeTitle.empty() &&
            (info.episodeTitle.empty() || info.episodeTitle == fileTitle)) {
          info.episodeTitle = episodeTitle;
          origin(info, Field::EpisodeTitle, episodeTitle, numbered.episodeTitle,
                 parts.fileOffset + numbered.episodeTitleOffset);
        }
        if (!info.episode && !info.absoluteEpisode) {
          info.episode = numbered.episode;
          origin(info, Field::Episode, std::to_string(numbered.episode), numbered.number,
                 parts.fileOffset + numbered.numberOffset);
        }
      }
    }
    if (!info.year && from.year) {
      info.year = from.year;
      copyOrigins(info, from, Field::Year);
    }
    if (!info.season && from.season) {
      seasonFromFolderName = true;
      info.season = from.season;
      info.lastSeason = from.lastSeason;
      copyOrigins(info, from, Field::Season);
    }
    if (titleless && !info.episode && !info.absoluteEpisode &&
        (from.episode || from.absoluteEpisode)) {
      info.episode = from.episode;
      info.lastEpisode = from.lastEpisode;
      info.absoluteEpisode = from.absoluteEpisode;
      info.lastAbsoluteEpisode = from.lastAbsoluteEpisode;
      copyOrigins(info, from, Field::Episode);
      copyOrigins(info, from, Field::AbsoluteEpisode);
    }
    if (titleless && info.episodeTitle.empty() && !from.episodeTitle.empty()) {
      info.episodeTitle = from.episodeTitle;
      copyOrigins(info, from, Field::EpisodeTitle);
    }
    bool const releaseFolder = needTechnical && !lacksTechnicalFields(from);
    if (releaseFolder) {
      fillTechnicalFields(info, from);
      needTechnical = false;
    }
    if (needGroup && !from.releaseGroup.empty() &&
        (releaseFolder || paths::isSceneFolder(folder->text))) {
      info.releaseGroup = from.releaseGroup;
      info.releaseGroups.insert(info.releaseGroups.begin(), from.releaseGroup);
      copyOrigins(info, from, Field::ReleaseGroup);
      needGroup = false;
    }
    if (!showTitleWanted && !needTechnical) break;
  }
  // A folder's season ("Season 2", "Show - Season 1 (2017)") makes an
  // absolute number in the file one of that season.
  if (seasonFromFolderName && info.absoluteEpisode && !info.episode) {
    info.episode = info.absoluteEpisode;
    info.lastEpisode = info.lastAbsoluteEpisode;
    info.absoluteEpisode.reset();
    info.lastAbsoluteEpisode.reset();
    info.numberingKind = NumberingKind::SeasonEpisode;
  }
  info.hasTitle = !info.title.empty();
}

}  // namespace

ParseResult parsePath(std::string const& trimmedName, PartParser const& parseName) {
  paths::PathParts const parts = paths::splitPath(trimmedName);
  if (parts.folders.empty() && parts.fileOffset == 0) return parseName(trimmedName);

  // A path: the file name is the release name, and the folders fill what it
  // does not say. Offsets count in the whole input.
  ParseResult result = parseName(std::string(parts.file));
  shiftOffsets(result, parts.fileOffset);
  result.info.input = trimmedName;
  fillFromFolders(parseName, result.info, parts);
  checkOrigins(trimmedName, result.info);
  return result;
}

}  // namespace velnor::model::release
