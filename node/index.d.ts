// Type declarations of the velnor package. Written by scripts/types.js from
// the record's member table; do not edit by hand.

import { Transform } from 'node:stream';

/** Labels of `resolution`. */
export type ResolutionLabel =
    "480p"
  | "720p"
  | "1080p"
  | "1440p"
  | "2160p"
  | "4320p";

/** Labels of `source`. */
export type SourceLabel =
    "BluRay"
  | "WEB-DL"
  | "WEBRip"
  | "HDTV"
  | "DVD"
  | "CAM"
  | "Screener"
  | "DCP"
  | "Film"
  | "WEB"
  | "HDRip"
  | "HD-DVD"
  | "VHS";

/** Labels of `videoCodec`. */
export type VideoCodecLabel =
    "AV1"
  | "HEVC"
  | "H.264"
  | "XviD"
  | "MPEG-2"
  | "VP9"
  | "VC-1"
  | "WMV"
  | "VVC"
  | "VP8"
  | "RealVideo";

/** Labels of `editions` entries. */
export type EditionLabel =
    "IMAX"
  | "Criterion"
  | "Open Matte"
  | "Remastered"
  | "Unrated"
  | "Uncut"
  | "Uncensored"
  | "Special Edition"
  | "Deluxe"
  | "Redux"
  | "Extended"
  | "Director's Cut"
  | "Final Cut"
  | "Theatrical"
  | "Despecialized"
  | "Assembly Cut"
  | "Anniversary"
  | "Signature"
  | "Imperial"
  | "Diamond"
  | "2in1"
  | "Preair"
  | "Internal"
  | "Limited"
  | "Untouched"
  | "Dirfix"
  | "Custom"
  | "Widescreen"
  | "Download"
  | "Retail"
  | "Collector"
  | "Final"
  | "Original"
  | "Fix"
  | "Complete Edition"
  | "Unabridged"
  | "Re-encode"
  | "Numbered Edition"
  | "Regional"
  | "High Quality"
  | "Ultimate"
  | "Censored"
  | "Fan Edit"
  | "Bootleg"
  | "Unofficial"
  | "Bonus"
  | "Festival"
  | "Multi-Disc"
  | "Alternate Cut"
  | "Shortened"
  | "Leaked"
  | "Colorized"
  | "Fullscreen"
  | "Standard"
  | "Creditless"
  | "Re-recorded"
  | "Commentary"
  | "Explicit"
  | "Reissue"
  | "Original Aspect Ratio"
  | "Restored";

/** Labels of `medium`. */
export type MediumLabel =
    "video"
  | "music"
  | "audiobook"
  | "book"
  | "comic"
  | "software"
  | "game"
  | "image"
  | "subtitle"
  | "archive";

/** Labels of `subtitleFormat`. */
export type SubtitleFormatLabel =
    "SRT"
  | "ASS"
  | "VOBSUB"
  | "PGS"
  | "VTT"
  | "SMI";

/** Labels of `contentKind`. */
export type ContentKindLabel =
    "live_action_movie"
  | "live_action_series"
  | "animated_movie"
  | "animated_series"
  | "music"
  | "book_document"
  | "comic_manga"
  | "software"
  | "game"
  | "other"
  | "movie"
  | "series";

/** Labels of `numberingKind`. */
export type NumberingKindLabel =
    "season_episode"
  | "absolute"
  | "volume"
  | "date"
  | "none";

/** Labels of `packScope`. */
export type PackScopeLabel =
    "single"
  | "episode_batch"
  | "volume"
  | "season"
  | "multi_season"
  | "complete";

/** Labels of `specialKind`. */
export type SpecialKindLabel =
    "none"
  | "ova"
  | "special"
  | "movie";

/** Labels of `adultKind`. */
export type AdultKindLabel =
    "false"
  | "true";

/** The member a provenance entry's value went to (or a stretch the record keeps no member for). */
export type OriginField =
    "absoluteEpisode"
  | "adultKind"
  | "aiUpscale"
  | "airDate"
  | "alternativeTitles"
  | "audioChannels"
  | "audioCodec"
  | "audioProfile"
  | "container"
  | "contentKind"
  | "crc32"
  | "downscaled"
  | "dualAudio"
  | "edition"
  | "englishDub"
  | "episode"
  | "episodeTitle"
  | "franchisePrefix"
  | "hardSubs"
  | "hdr"
  | "hybrid"
  | "languages"
  | "lightEncode"
  | "medium"
  | "multiAudio"
  | "multiSubs"
  | "numberingKind"
  | "pack"
  | "packScope"
  | "platform"
  | "proper"
  | "releaseGroup"
  | "remux"
  | "repack"
  | "resolution"
  | "season"
  | "siteBanner"
  | "source"
  | "special"
  | "specialKind"
  | "subtitleFormat"
  | "subtitleLanguages"
  | "tenBit"
  | "threeD"
  | "title"
  | "trackerTag"
  | "videoCodec"
  | "year";

/** Provenance of one value written into, or refused from, the record. */
export interface Origin {
  field: OriginField;
  /** The normalised value; empty when the stretch was seen and refused. */
  value: string;
  /** The stretch of the name, `record.input.slice(start, end)`; empty for verdicts. */
  text: string;
  /** Start in UTF-16 code units of `input` (JavaScript string indices); -1 for verdicts. */
  start: number;
  /** End in UTF-16 code units of `input`, exclusive; -1 for verdicts. */
  end: number;
  /** Start in UTF-8 bytes of `input`; -1 for verdicts. */
  byteStart: number;
  /** End in UTF-8 bytes of `input`, exclusive; -1 for verdicts. */
  byteEnd: number;
  /** The segmenter's probability of the stretch or verdict, 0 to 1. */
  confidence: number;
}

/** A record as `parse` gives it: members at their default values are left out (`input` is always there). */
export interface Release {
  /** the trimmed name that was parsed. */
  input: string;
  /** main title. */
  title?: string;
  /** episode title. */
  episodeTitle?: string;
  /** further titles, in order of appearance. */
  alternativeTitles?: string[];
  /** franchise or series prefix written before the title. */
  franchisePrefix?: string;
  /** release year. */
  year?: number;
  /** air date of a dated episode. */
  airDate?: string;
  /** season number (first of a range). */
  season?: number;
  /** last season of a season range. */
  lastSeason?: number;
  /** episode number (first of a range). */
  episode?: number;
  /** last episode of an episode range. */
  lastEpisode?: number;
  /** absolute episode number. */
  absoluteEpisode?: number;
  /** last absolute episode of a range. */
  lastAbsoluteEpisode?: number;
  /** number of episodes a range covers. */
  episodeCount?: number;
  /** picture resolution tier. */
  resolution?: ResolutionLabel;
  /** release source. */
  source?: SourceLabel;
  /** canonical platform or streaming service name. */
  platform?: string;
  /** video codec. */
  videoCodec?: VideoCodecLabel;
  /** canonical audio codec. */
  audioCodec?: string;
  /** canonical channel layout. */
  audioChannels?: string;
  /** canonical audio feature (for example object audio). */
  audioProfile?: string;
  /** strongest HDR format found; SDR when none was (video records only). */
  hdr?: string;
  /** the primary edition. */
  edition?: EditionLabel;
  /** every edition found, without repeats, by priority. */
  editions?: EditionLabel[];
  /** the first accepted release group. */
  releaseGroup?: string;
  /** every accepted release group, without repeats. */
  releaseGroups?: string[];
  /** CRC32 checksum tag, eight upper-case hexadecimal digits. */
  crc32?: string;
  /** canonical container or file extension. */
  container?: string;
  /** medium. */
  medium?: MediumLabel;
  /** subtitle format. */
  subtitleFormat?: SubtitleFormatLabel;
  /** audio language codes, without repeats. */
  languages?: string[];
  /** subtitle language codes, without repeats. */
  subtitleLanguages?: string[];
  /** release revision; 1 when nothing says otherwise. */
  revision?: number;
  /** number of REAL tags. */
  realCount?: number;
  /** a PROPER tag was seen. */
  proper?: true;
  /** a REPACK or RERIP tag was seen. */
  repack?: true;
  /** the release holds several episodes or volumes. */
  pack?: true;
  /** a special, OVA or extra. */
  special?: true;
  /** a complete series or season. */
  complete?: true;
  /** HDR10. */
  hdr10?: true;
  /** Dolby Vision. */
  dolbyVision?: true;
  /** HDR10+. */
  hdr10Plus?: true;
  /** hybrid log-gamma HDR. */
  hlg?: true;
  /** a remux of a disc. */
  remux?: true;
  /** upscaled by a neural network. */
  aiUpscale?: true;
  /** 10-bit video. */
  tenBit?: true;
  /** a hybrid of several sources. */
  hybrid?: true;
  /** a small, light encode. */
  lightEncode?: true;
  /** 3D video. */
  threeD?: true;
  /** downscaled from a higher resolution. */
  downscaled?: true;
  /** two audio languages. */
  dualAudio?: true;
  /** English dubbed. */
  englishDub?: true;
  /** several audio languages. */
  multiAudio?: true;
  /** several subtitle languages. */
  multiSubs?: true;
  /** subtitles burnt into the picture. */
  hardSubs?: true;
  /** anime verdict. */
  anime?: true;
  /** title is not empty. */
  hasTitle?: true;
  /** the record was filled from the whole name without the segmenter (fallback_reason says why). */
  fallback?: true;
  /** why the record is a fallback record: "too long for the network", or "internal error: " and the error met; empty otherwise. */
  fallbackReason?: string;
  /** content kind verdict. */
  contentKind?: ContentKindLabel;
  /** numbering verdict. */
  numberingKind?: NumberingKindLabel;
  /** pack scope verdict. */
  packScope?: PackScopeLabel;
  /** special kind verdict. */
  specialKind?: SpecialKindLabel;
  /** adult verdict. */
  adultKind?: AdultKindLabel;
  /** probability of content_kind. */
  contentConfidence?: number;
  /** probability of the anime verdict. */
  animeConfidence?: number;
  /** probability of numbering_kind. */
  numberingConfidence?: number;
  /** probability of pack_scope. */
  packConfidence?: number;
  /** probability of special_kind. */
  specialConfidence?: number;
  /** probability of adult_kind. */
  adultConfidence?: number;
  /** Provenance, in recording order, with `{origins: true}`. */
  origins?: Origin[];
}

/** A record with every member (`{all: true}`): absent numbers, dates and labels are null, empty texts "", empty lists []. */
export interface FullRelease {
  /** the trimmed name that was parsed. */
  input: string;
  /** main title. */
  title: string;
  /** episode title. */
  episodeTitle: string;
  /** further titles, in order of appearance. */
  alternativeTitles: string[];
  /** franchise or series prefix written before the title. */
  franchisePrefix: string;
  /** release year. */
  year: number | null;
  /** air date of a dated episode. */
  airDate: string | null;
  /** season number (first of a range). */
  season: number | null;
  /** last season of a season range. */
  lastSeason: number | null;
  /** episode number (first of a range). */
  episode: number | null;
  /** last episode of an episode range. */
  lastEpisode: number | null;
  /** absolute episode number. */
  absoluteEpisode: number | null;
  /** last absolute episode of a range. */
  lastAbsoluteEpisode: number | null;
  /** number of episodes a range covers. */
  episodeCount: number | null;
  /** picture resolution tier. */
  resolution: ResolutionLabel | null;
  /** release source. */
  source: SourceLabel | null;
  /** canonical platform or streaming service name. */
  platform: string;
  /** video codec. */
  videoCodec: VideoCodecLabel | null;
  /** canonical audio codec. */
  audioCodec: string;
  /** canonical channel layout. */
  audioChannels: string;
  /** canonical audio feature (for example object audio). */
  audioProfile: string;
  /** strongest HDR format found; SDR when none was (video records only). */
  hdr: string;
  /** the primary edition. */
  edition: EditionLabel | null;
  /** every edition found, without repeats, by priority. */
  editions: EditionLabel[];
  /** the first accepted release group. */
  releaseGroup: string;
  /** every accepted release group, without repeats. */
  releaseGroups: string[];
  /** CRC32 checksum tag, eight upper-case hexadecimal digits. */
  crc32: string;
  /** canonical container or file extension. */
  container: string;
  /** medium. */
  medium: MediumLabel | null;
  /** subtitle format. */
  subtitleFormat: SubtitleFormatLabel | null;
  /** audio language codes, without repeats. */
  languages: string[];
  /** subtitle language codes, without repeats. */
  subtitleLanguages: string[];
  /** release revision; 1 when nothing says otherwise. */
  revision: number;
  /** number of REAL tags. */
  realCount: number;
  /** a PROPER tag was seen. */
  proper: boolean;
  /** a REPACK or RERIP tag was seen. */
  repack: boolean;
  /** the release holds several episodes or volumes. */
  pack: boolean;
  /** a special, OVA or extra. */
  special: boolean;
  /** a complete series or season. */
  complete: boolean;
  /** HDR10. */
  hdr10: boolean;
  /** Dolby Vision. */
  dolbyVision: boolean;
  /** HDR10+. */
  hdr10Plus: boolean;
  /** hybrid log-gamma HDR. */
  hlg: boolean;
  /** a remux of a disc. */
  remux: boolean;
  /** upscaled by a neural network. */
  aiUpscale: boolean;
  /** 10-bit video. */
  tenBit: boolean;
  /** a hybrid of several sources. */
  hybrid: boolean;
  /** a small, light encode. */
  lightEncode: boolean;
  /** 3D video. */
  threeD: boolean;
  /** downscaled from a higher resolution. */
  downscaled: boolean;
  /** two audio languages. */
  dualAudio: boolean;
  /** English dubbed. */
  englishDub: boolean;
  /** several audio languages. */
  multiAudio: boolean;
  /** several subtitle languages. */
  multiSubs: boolean;
  /** subtitles burnt into the picture. */
  hardSubs: boolean;
  /** anime verdict. */
  anime: boolean;
  /** title is not empty. */
  hasTitle: boolean;
  /** the record was filled from the whole name without the segmenter (fallback_reason says why). */
  fallback: boolean;
  /** why the record is a fallback record: "too long for the network", or "internal error: " and the error met; empty otherwise. */
  fallbackReason: string;
  /** content kind verdict. */
  contentKind: ContentKindLabel | null;
  /** numbering verdict. */
  numberingKind: NumberingKindLabel | null;
  /** pack scope verdict. */
  packScope: PackScopeLabel | null;
  /** special kind verdict. */
  specialKind: SpecialKindLabel | null;
  /** adult verdict. */
  adultKind: AdultKindLabel | null;
  /** probability of content_kind. */
  contentConfidence: number;
  /** probability of the anime verdict. */
  animeConfidence: number;
  /** probability of numbering_kind. */
  numberingConfidence: number;
  /** probability of pack_scope. */
  packConfidence: number;
  /** probability of special_kind. */
  specialConfidence: number;
  /** probability of adult_kind. */
  adultConfidence: number;
  /** Provenance, in recording order, with `{origins: true}`. */
  origins?: Origin[];
}

/** Every member key of the record. */
export type MemberKey = keyof Omit<FullRelease, 'origins'>;

/** The network's arithmetic (process-wide; see Parser). */
export type Accuracy = 'exact' | 'fast';

export interface ParserOptions {
  /** The model directory (default: $VELNOR_MODEL_DIR, else the package's models). */
  modelDir?: string;
  /** The network's arithmetic; process-wide, so a parser asking for another one than living parsers use is refused (VELNOR_ACCURACY_CONFLICT). */
  accuracy?: Accuracy;
}

export interface ParseOptions {
  /** Every member, absent ones as null, "" or []. */
  all?: boolean;
  /** Add `origins`, the provenance of every value. */
  origins?: boolean;
}

export interface ParseManyOptions extends ParseOptions {
  /** Worker threads; 0 or absent: half the hardware threads (one on machines with three or fewer); capped at MAX_THREADS. */
  threads?: number;
}

export interface ParseStreamOptions extends ParseManyOptions {
  /** true (default): the stream takes text (strings or Buffers), one name a line; false: each string written is one name. */
  lines?: boolean;
  /** The most names parsed in one batch (default 1024). */
  batchSize?: number;
  /** Records the readable side holds before the writer is held (default 16). */
  highWaterMark?: number;
}

/** The codes of the errors the package throws. */
export type ErrorCode =
  | 'VELNOR_MODEL_MISSING'
  | 'VELNOR_MODEL_INVALID'
  | 'VELNOR_ACCURACY_CONFLICT'
  | 'VELNOR_INVALID_ARGUMENT'
  | 'VELNOR_PARSE_FAILED'
  | 'VELNOR_CANCELLED'
  | 'VELNOR_ADDON_MISSING';

/** An error of the package: an Error (a TypeError or RangeError for bad arguments) with a code. */
export interface VelnorError extends Error {
  code: ErrorCode;
}

type RecordOf<O> = O extends { all: true } ? FullRelease : Release;

export class Parser {
  constructor(options?: ParserOptions);
  /** The model directory the parser read. */
  readonly modelDir: string;
  /** The network's arithmetic in force. */
  readonly accuracy: Accuracy;
  /** Parses one name on the calling thread. */
  parse<O extends ParseOptions>(name: string, options?: O): RecordOf<O>;
  /** Parses names on worker threads; the records come in input order. */
  parseMany<O extends ParseManyOptions>(names: Iterable<string>, options?: O): Promise<RecordOf<O>[]>;
  /** A Transform stream from lines (or names) to records, with back-pressure. */
  createParseStream(options?: ParseStreamOptions): ParseStream;
}

/** A Transform stream: text or names in, records out. */
export class ParseStream extends Transform {
  constructor(parser: Parser, options?: ParseStreamOptions);
}

/** Parses one name with the default parser. */
export function parse<O extends ParseOptions>(name: string, options?: O): RecordOf<O>;
/** Parses names on worker threads with the default parser. */
export function parseMany<O extends ParseManyOptions>(names: Iterable<string>, options?: O): Promise<RecordOf<O>[]>;
/** A parse stream of the default parser. */
export function createParseStream(options?: ParseStreamOptions): ParseStream;
/** The parser of the default model directory, made on first use and shared. */
export function defaultParser(): Parser;
/** The model directory a Parser reads when none is given. */
export function defaultModelDir(): string;

/** The five files a model directory holds. */
export const MODEL_FILES: readonly string[];
/** The most worker threads a batch takes. */
export const MAX_THREADS: number;

export interface MemberDescription {
  key: MemberKey;
  /** The key in velnor-parse's JSON lines (snake_case). */
  jsonKey: string;
  kind: 'text' | 'list of text' | 'integer or null' | 'integer' | 'date or null' | 'boolean' | 'label or null' | 'list of labels' | 'number 0..1';
  meaning: string;
  labels?: readonly string[];
}
/** Every member of the record, in order. */
export const MEMBERS: readonly MemberDescription[];
/** Every field a provenance entry can name. */
export const ORIGIN_FIELDS: readonly OriginField[];
