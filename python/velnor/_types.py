"""The closed vocabularies of the release record, as Python enumerations.

Each member's value is the library's label for it; members are listed in the
library's numbering order (the native module maps numbers to members by
position, so the order here is part of the binding).
"""
from __future__ import annotations

import enum
from typing import NamedTuple


class ResolutionTier(enum.Enum):
    P480 = "480p"
    P720 = "720p"
    P1080 = "1080p"
    P1440 = "1440p"
    P2160 = "2160p"
    P4320 = "4320p"


class SourceKind(enum.Enum):
    BluRay = "BluRay"
    WebDl = "WEB-DL"
    WebRip = "WEBRip"
    Hdtv = "HDTV"
    Dvd = "DVD"
    Cam = "CAM"
    Screener = "Screener"
    Dcp = "DCP"
    Film = "Film"
    Web = "WEB"
    HdRip = "HDRip"
    HdDvd = "HD-DVD"
    Vhs = "VHS"


class VideoCodec(enum.Enum):
    Av1 = "AV1"
    Hevc = "HEVC"
    H264 = "H.264"
    Xvid = "XviD"
    Mpeg2 = "MPEG-2"
    Vp9 = "VP9"
    Vc1 = "VC-1"
    Wmv = "WMV"
    Vvc = "VVC"
    Vp8 = "VP8"
    RealVideo = "RealVideo"


class MediumKind(enum.Enum):
    Video = "video"
    Music = "music"
    Audiobook = "audiobook"
    Book = "book"
    Comic = "comic"
    Software = "software"
    Game = "game"
    Image = "image"
    Subtitle = "subtitle"
    Archive = "archive"


class SubtitleFormat(enum.Enum):
    Srt = "SRT"
    Ass = "ASS"
    VobSub = "VOBSUB"
    Pgs = "PGS"
    Vtt = "VTT"
    Smi = "SMI"


class EditionKind(enum.Enum):
    Imax = "IMAX"
    Criterion = "Criterion"
    OpenMatte = "Open Matte"
    Remastered = "Remastered"
    Unrated = "Unrated"
    Uncut = "Uncut"
    Uncensored = "Uncensored"
    SpecialEdition = "Special Edition"
    Deluxe = "Deluxe"
    Redux = "Redux"
    Extended = "Extended"
    DirectorsCut = "Director's Cut"
    FinalCut = "Final Cut"
    Theatrical = "Theatrical"
    Despecialized = "Despecialized"
    AssemblyCut = "Assembly Cut"
    Anniversary = "Anniversary"
    Signature = "Signature"
    Imperial = "Imperial"
    Diamond = "Diamond"
    TwoInOne = "2in1"
    Preair = "Preair"
    Internal = "Internal"
    Limited = "Limited"
    Untouched = "Untouched"
    Dirfix = "Dirfix"
    Custom = "Custom"
    Widescreen = "Widescreen"
    Download = "Download"
    Retail = "Retail"
    Collector = "Collector"
    Final = "Final"
    Original = "Original"
    Fix = "Fix"
    CompleteEdition = "Complete Edition"
    Unabridged = "Unabridged"
    ReEncode = "Re-encode"
    NumberedEdition = "Numbered Edition"
    Regional = "Regional"
    HighQuality = "High Quality"
    Ultimate = "Ultimate"
    Censored = "Censored"
    FanEdit = "Fan Edit"
    Bootleg = "Bootleg"
    Unofficial = "Unofficial"
    Bonus = "Bonus"
    Festival = "Festival"
    MultiDisc = "Multi-Disc"
    AlternateCut = "Alternate Cut"
    Shortened = "Shortened"
    Leaked = "Leaked"
    Colorized = "Colorized"
    Fullscreen = "Fullscreen"
    Standard = "Standard"
    Creditless = "Creditless"
    ReRecorded = "Re-recorded"
    Commentary = "Commentary"
    Explicit = "Explicit"
    Reissue = "Reissue"
    OriginalAspectRatio = "Original Aspect Ratio"
    Restored = "Restored"


# The global verdicts; values are the segmenter's class labels.
class ContentKind(enum.Enum):
    LiveActionMovie = "live_action_movie"
    LiveActionSeries = "live_action_series"
    AnimatedMovie = "animated_movie"
    AnimatedSeries = "animated_series"
    Music = "music"
    BookDocument = "book_document"
    ComicManga = "comic_manga"
    Software = "software"
    Game = "game"
    Other = "other"
    Movie = "movie"
    Series = "series"


class AdultKind(enum.Enum):
    NotAdult = "false"
    Adult = "true"


class NumberingKind(enum.Enum):
    SeasonEpisode = "season_episode"
    Absolute = "absolute"
    Volume = "volume"
    Date = "date"
    NoNumbering = "none"


class PackScope(enum.Enum):
    Single = "single"
    EpisodeBatch = "episode_batch"
    Volume = "volume"
    Season = "season"
    MultiSeason = "multi_season"
    Complete = "complete"


class SpecialKind(enum.Enum):
    NotSpecial = "none"
    Ova = "ova"
    Special = "special"
    Movie = "movie"


# A field of the record, the key of provenance entries. Numbered from 0.
class Field(enum.Enum):
    Title = "title"
    Subtitle = "subtitle"
    AlternateTitle = "alternate_title"
    EpisodeTitle = "episode_title"
    Year = "year"
    AirDate = "air_date"
    Season = "season"
    Episode = "episode"
    AbsoluteEpisode = "absolute_episode"
    PackMarker = "pack_marker"
    SpecialMarker = "special_marker"
    Quality = "quality"
    ReleaseSource = "release_source"
    Platform = "platform"
    Edition = "edition"
    Codec = "codec"
    Hdr = "hdr"
    BitDepth = "bit_depth"
    Remux = "remux"
    Proper = "proper"
    Repack = "repack"
    AiUpscale = "ai_upscale"
    Hybrid = "hybrid"
    LightEncode = "light_encode"
    ThreeD = "three_d"
    Downscaled = "downscaled"
    Audio = "audio"
    AudioLanguage = "audio_language"
    SubtitleLanguage = "subtitle_language"
    DualAudio = "dual_audio"
    MultiAudio = "multi_audio"
    MultiSubs = "multi_subs"
    EnglishDub = "english_dub"
    HardSubs = "hard_subs"
    SubtitleFormat = "subtitle_format"
    ReleaseGroup = "release_group"
    SiteBanner = "site_banner"
    TrackerTag = "tracker_tag"
    Container = "container"
    Crc32 = "crc32"
    Medium = "medium"
    ContentKind = "content_kind"
    AdultKind = "adult_kind"
    NumberingKind = "numbering_kind"
    PackScope = "pack_scope"
    SpecialKind = "special_kind"
    FranchisePrefix = "franchise_prefix"


class FieldOrigin(NamedTuple):
    """Where one value of the record came from.

    `value` is the normalised value as text, empty when the stretch was seen
    but refused. `start` and `end` are byte offsets in the UTF-8 form of the
    trimmed input, both -1 for a global verdict (which has no `text`).
    """

    field: Field
    value: str
    text: str
    start: int
    end: int
    confidence: float

    @property
    def empty(self) -> bool:
        return not self.value


class ModelError(RuntimeError):
    """A model directory is missing, incomplete or malformed; the message is the library's."""


# In numbering order, as the native module reads them.
NUMBERED_ENUMS = {
    "medium": MediumKind,
    "resolution": ResolutionTier,
    "source": SourceKind,
    "video_codec": VideoCodec,
    "subtitle_format": SubtitleFormat,
    "edition": EditionKind,
    "content_kind": ContentKind,
    "adult_kind": AdultKind,
    "numbering_kind": NumberingKind,
    "pack_scope": PackScope,
    "special_kind": SpecialKind,
}
