"""The closed vocabularies of the release record, as Python enumerations.

Every enumeration is a `str` subclass whose value is the library's label for
the member: members compare equal to their labels, hash like them, print as
them and serialise as them (`json.dumps`, pandas categories).

Truth values follow meaning, not the label's length: every member is true
except the three verdicts that say "no" (`AdultKind.NotAdult`, label "false";
`NumberingKind.NoNumbering` and `SpecialKind.NotSpecial`, label "none"), so
`if release.adult_kind:` means "judged adult". An absent value is None.

The native module finds the member for a library value by its label (the
library labels every enumeration of the record), so the order here is only
for readability; fields are found by FIELD_NUMBERS.
"""
from __future__ import annotations

import enum
from typing import NamedTuple


class Label(str, enum.Enum):
    """Base of the record's enumerations: a member is its label.

    `SourceKind.WebDl == "WEB-DL"`, `str(SourceKind.WebDl) == "WEB-DL"`,
    `json.dumps(SourceKind.WebDl) == '"WEB-DL"'`, and `SourceKind("WEB-DL")`
    gives the member back.
    """

    # str's own comparison, hash and formatting, so that a member and its label
    # are interchangeable as dictionary keys and in f-strings; Enum's defaults
    # would print "SourceKind.WebDl".
    __hash__ = str.__hash__
    __str__ = str.__str__
    __format__ = str.__format__


class ResolutionTier(Label):
    """Vertical resolution tier of the video (`Release.resolution`)."""

    P480 = "480p"
    P720 = "720p"
    P1080 = "1080p"
    P1440 = "1440p"
    P2160 = "2160p"
    P4320 = "4320p"


class SourceKind(Label):
    """Where the video was taken from (`Release.source`)."""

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


class VideoCodec(Label):
    """Video codec (`Release.video_codec`)."""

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


class MediumKind(Label):
    """What kind of file or media the name is (`Release.medium`)."""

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


class SubtitleFormat(Label):
    """Subtitle file format (`Release.subtitle_format`)."""

    Srt = "SRT"
    Ass = "ASS"
    VobSub = "VOBSUB"
    Pgs = "PGS"
    Vtt = "VTT"
    Smi = "SMI"


class EditionKind(Label):
    """Edition or cut (`Release.edition`, `Release.editions`)."""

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
class ContentKind(Label):
    """The segmenter's verdict on what the release is (`Release.content_kind`)."""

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


class AdultKind(Label):
    """The segmenter's verdict on adult content (`Release.adult_kind`)."""

    NotAdult = "false"
    Adult = "true"

    def __bool__(self) -> bool:
        return self is not AdultKind.NotAdult


class NumberingKind(Label):
    """How the episodes are numbered (`Release.numbering_kind`)."""

    SeasonEpisode = "season_episode"
    Absolute = "absolute"
    Volume = "volume"
    Date = "date"
    NoNumbering = "none"

    def __bool__(self) -> bool:
        return self is not NumberingKind.NoNumbering


class PackScope(Label):
    """How much of a series the release holds (`Release.pack_scope`)."""

    Single = "single"
    EpisodeBatch = "episode_batch"
    Volume = "volume"
    Season = "season"
    MultiSeason = "multi_season"
    Complete = "complete"


class SpecialKind(Label):
    """Whether the release is a special, an OVA or a movie of a series (`Release.special_kind`)."""

    NotSpecial = "none"
    Ova = "ova"
    Special = "special"
    Movie = "movie"

    def __bool__(self) -> bool:
        return self is not SpecialKind.NotSpecial


class Field(Label):
    """A member of the record that a provenance entry (`FieldOrigin`) speaks for.

    Values are the names of the record's attributes (`Field.Resolution ==
    "resolution"`), as the command-line tool writes them. Two entries have no
    attribute of their own: `site_banner` and `tracker_tag` (stretches seen and
    kept in no attribute). A subtitle part of the title is recorded as `title`
    (it is joined to it), and each audio entry as the attribute its stretch
    went to: `audio_codec`, `audio_channels` or `audio_profile`. The library's
    own enumerator names are aliases (`Field.Quality is Field.Resolution`) and
    its field names convert (`Field("quality") is Field.Resolution`).
    """

    Title = "title"
    AlternativeTitles = "alternative_titles"
    EpisodeTitle = "episode_title"
    Year = "year"
    AirDate = "air_date"
    Season = "season"
    Episode = "episode"
    AbsoluteEpisode = "absolute_episode"
    Pack = "pack"
    Special = "special"
    Resolution = "resolution"
    Source = "source"
    Platform = "platform"
    Edition = "edition"
    VideoCodec = "video_codec"
    Hdr = "hdr"
    TenBit = "ten_bit"
    Remux = "remux"
    Proper = "proper"
    Repack = "repack"
    AiUpscale = "ai_upscale"
    Hybrid = "hybrid"
    LightEncode = "light_encode"
    ThreeD = "three_d"
    Downscaled = "downscaled"
    AudioCodec = "audio_codec"
    AudioChannels = "audio_channels"
    AudioProfile = "audio_profile"
    Languages = "languages"
    SubtitleLanguages = "subtitle_languages"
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

    # The library's enumerator names where they differ (aliases, not members).
    Subtitle = "title"
    AlternateTitle = "alternative_titles"
    PackMarker = "pack"
    SpecialMarker = "special"
    Quality = "resolution"
    ReleaseSource = "source"
    Codec = "video_codec"
    BitDepth = "ten_bit"
    Audio = "audio_codec"
    AudioLanguage = "languages"
    SubtitleLanguage = "subtitle_languages"

    @classmethod
    def _missing_(cls, value):
        # The library's own field names ("quality", "codec", ...) read as the
        # member they stand for, so older provenance data still converts.
        return _LIBRARY_FIELD_NAMES.get(value)


# The library's field names that differ from the record's attribute names.
_LIBRARY_FIELD_NAMES = {
    "subtitle": Field.Title,
    "alternate_title": Field.AlternativeTitles,
    "pack_marker": Field.Pack,
    "special_marker": Field.Special,
    "quality": Field.Resolution,
    "release_source": Field.Source,
    "codec": Field.VideoCodec,
    "bit_depth": Field.TenBit,
    "audio": Field.AudioCodec,
    "audio_language": Field.Languages,
    "subtitle_language": Field.SubtitleLanguages,
}

# The member for each of the library's field numbers (0 to 46), then for the
# two numbers the native module gives audio entries whose stretch was a
# channel layout (47) or an audio feature (48) rather than a codec.
FIELD_NUMBERS = (
    Field.Title, Field.Title, Field.AlternativeTitles, Field.EpisodeTitle, Field.Year,
    Field.AirDate, Field.Season, Field.Episode, Field.AbsoluteEpisode, Field.Pack, Field.Special,
    Field.Resolution, Field.Source, Field.Platform, Field.Edition, Field.VideoCodec, Field.Hdr,
    Field.TenBit, Field.Remux, Field.Proper, Field.Repack, Field.AiUpscale, Field.Hybrid,
    Field.LightEncode, Field.ThreeD, Field.Downscaled, Field.AudioCodec, Field.Languages,
    Field.SubtitleLanguages, Field.DualAudio, Field.MultiAudio, Field.MultiSubs, Field.EnglishDub,
    Field.HardSubs, Field.SubtitleFormat, Field.ReleaseGroup, Field.SiteBanner, Field.TrackerTag,
    Field.Container, Field.Crc32, Field.Medium, Field.ContentKind, Field.AdultKind,
    Field.NumberingKind, Field.PackScope, Field.SpecialKind, Field.FranchisePrefix,
    Field.AudioChannels, Field.AudioProfile,
)


class FieldOrigin(NamedTuple):
    """Where one value of the record came from (`Release.origins`).

    field: the record member the entry speaks for (a `Field`).
    value: the normalised value as text; empty when the stretch was seen but
        refused.
    text: the stretch of the name the value was read from; empty for a global
        verdict.
    start, end: character offsets into `Release.input` (a Python str index,
        so `release.input[o.start:o.end]` is the stretch); -1 for a verdict.
    confidence: the segmenter's probability for the stretch or verdict (0-1).
    byte_start, byte_end: the same stretch as byte offsets into the UTF-8
        form of the input, as the C and C++ interfaces give them; -1 for a
        verdict.
    """

    field: Field
    value: str
    text: str
    start: int
    end: int
    confidence: float
    byte_start: int
    byte_end: int

    @property
    def empty(self) -> bool:
        """True for a refusal: the stretch was seen, no value was kept."""
        return not self.value


class ModelError(RuntimeError):
    """A model directory is missing, incomplete or malformed; the message is the library's."""


# The record's enumerations by attribute name, as the native module reads
# them (by label).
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
