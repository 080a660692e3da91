"""Spellings of the technical parts of release names with their canonical values.

Each table lists (weight, spelling, canonical value). The canonical value is the
one the library's normaliser for that span type returns for the spelling, so a
generated record states what a correct parse must produce. `spelling_checks()`
lists every (span type, spelling, value) triple for the check against the C++
normalisers.
"""


def table(rows):
    """Expands weighted rows into a flat list for uniform choice."""
    out = []
    for w, text, value in rows:
        out.extend([(text, value)] * w)
    return out


def words(weighted):
    out = []
    for w, text in weighted:
        out.extend([text] * w)
    return out


# --- resolution (value: tier label) ---------------------------------------
RESOLUTION_ROWS = [
    (30, "1080p", "1080p"), (18, "720p", "720p"), (14, "2160p", "2160p"),
    (6, "480p", "480p"), (2, "576p", "480p"), (2, "1080i", "1080p"), (1, "720P", "720p"),
    (2, "1080P", "1080p"), (2, "4K", "2160p"), (1, "4k", "2160p"), (1, "UHD", "2160p"),
    (1, "360p", "480p"), (1, "540p", "480p"), (1, "1440p", "1440p"), (1, "8K", "4320p"),
    (1, "2160P", "2160p"), (1, "FHD", "1080p"),
]
RESOLUTION = table(RESOLUTION_ROWS)
RES_BY_TIER = {}
for _w, _t, _v in RESOLUTION_ROWS:
    if _t[0].isdigit() and _t.endswith("p"):
        RES_BY_TIER.setdefault(_v, _t)
FRAME_SIZE_ROWS = [
    (6, "1920x1080", "1080p"), (4, "1280x720", "720p"), (2, "3840x2160", "2160p"),
    (2, "1920x800", "1080p"), (1, "1920X1080", "1080p"), (1, "720x480", "480p"),
    (1, "1024x576", "480p"), (1, "640x360", "480p"), (1, "1280x534", "720p"),
    (1, "1440x1080", "1080p"), (1, "854x480", "480p"), (1, "1280X720", "720p"),
    (1, "1920\u00d71080", "1080p"), (1, "1280\u00d7720", "720p"), (1, "640\u00d7360", "480p"),
    (1, "3840\u00d72160", "2160p"),
]
FRAME_SIZE = table(FRAME_SIZE_ROWS)
# Tier label -> frame size spellings, for names that state the frame size alone.
FRAME_BY_TIER = {}
for _w, _t, _v in FRAME_SIZE_ROWS:
    FRAME_BY_TIER.setdefault(_v, []).append(_t)

# --- sources (value: SourceKind label; remux flag from the spelling) ---------
WEB_SOURCE_ROWS = [
    (30, "WEB-DL", "WEB-DL"), (16, "WEBRip", "WEBRip"), (14, "WEB", "WEB"), (3, "WEBDL", "WEB-DL"),
    (2, "WEBRIP", "WEBRip"), (1, "Web-DL", "WEB-DL"), (1, "WEB-Rip", "WEBRip"), (1, "webrip", "WEBRip"),
    (1, "web-dl", "WEB-DL"), (1, "WEB.DL", "WEB-DL"), (1, "WEBCap", "WEBRip"),
    (1, "WEB-Cap", "WEBRip"), (1, "DLMux", "WEB-DL"), (1, "WEBDLRip", "WEB-DL"),
]
WEB_SOURCE = table(WEB_SOURCE_ROWS)
DISC_SOURCE_ROWS = [
    (30, "BluRay", "BluRay"), (6, "Bluray", "BluRay"), (5, "BDRip", "BluRay"), (3, "BRRip", "BluRay"),
    (3, "Blu-ray", "BluRay"), (2, "BLURAY", "BluRay"), (1, "BD", "BluRay"), (1, "BDRemux", "BluRay"),
    (1, "BDMV", "BluRay"), (1, "BD50", "BluRay"), (1, "BD25", "BluRay"), (1, "bluray", "BluRay"),
    (1, "BDMux", "BluRay"), (1, "HDDVD", "HD-DVD"), (1, "HD-DVD", "HD-DVD"),
]
DISC_SOURCE = table(DISC_SOURCE_ROWS)
REMUX_WORDS = table([(6, "REMUX", "BluRay"), (2, "Remux", "BluRay")])
TV_SOURCE_ROWS = [
    (20, "HDTV", "HDTV"), (3, "PDTV", "HDTV"), (2, "AHDTV", "HDTV"), (2, "DSR", "HDTV"),
    (1, "SDTV", "HDTV"), (2, "HDTVRip", "HDTV"), (1, "SATRip", "HDTV"), (1, "TVRip", "HDTV"),
    (1, "DVB", "HDTV"), (1, "TVRip", "HDTV"), (1, "HDTVRip", "HDTV"),
]
TV_SOURCE = table(TV_SOURCE_ROWS)
DVD_SOURCE_ROWS = [
    (10, "DVDRip", "DVD"), (3, "DVD", "DVD"), (1, "DVD5", "DVD"), (2, "DVD9", "DVD"),
    (1, "DVDR", "DVD"), (1, "R5", "DVD"), (1, "DVDScr", "DVD"), (1, "DVD-Rip", "DVD"),
    (1, "Dvd-Rip", "DVD"), (1, "DVDSCR", "DVD"), (1, "VHSRip", "VHS"),
]
DVD_SOURCE = table(DVD_SOURCE_ROWS)
LOW_SOURCE_ROWS = [
    (5, "HDRip", "HDRip"), (3, "CAM", "CAM"), (3, "HDCAM", "CAM"), (2, "TS", "CAM"),
    (2, "TELESYNC", "CAM"), (1, "HDTS", "CAM"), (1, "CAMRip", "CAM"), (1, "TC", "CAM"),
    (1, "SCREENER", "Screener"), (1, "SCR", "Screener"), (1, "WORKPRINT", "Screener"),
    (1, "Telesync", "CAM"), (1, "R5", "DVD"), (1, "DVDSCR", "DVD"),
]
LOW_SOURCE = table(LOW_SOURCE_ROWS)

PLATFORM_ROWS = [
    (20, "AMZN", "AMZN"), (20, "NF", "NF"), (8, "DSNP", "DSNP"), (6, "HMAX", "HMAX"),
    (6, "ATVP", "ATVP"), (5, "HULU", "HULU"), (3, "PCOK", "PCOK"), (3, "PMTP", "PMTP"),
    (3, "iT", "iTunes"), (3, "MAX", "MAX"), (2, "CR", "CR"), (2, "STAN", "STAN"),
    (2, "iP", "iP"), (1, "CRAV", "CRAV"), (1, "ROKU", "ROKU"), (1, "SHO", "SHO"),
    (1, "HBO", "HBO"), (1, "RED", "RED"), (1, "NOW", "NOW"), (1, "ITVX", "ITVX"),
    (1, "ALL4", "ALL4"), (1, "MY5", "MY5"), (1, "TUBI", "TUBI"), (1, "VUDU", "VUDU"),
    (1, "Netflix", "NF"), (1, "Amazon", "AMZN"), (1, "DSNY", "DSNP"), (1, "FUNI", "FUNI"),
    (1, "HIDIVE", "HIDIVE"), (1, "NFLX", "NF"), (1, "AMZ", "AMZN"),
]
PLATFORM = table(PLATFORM_ROWS)
ANIME_PLATFORM = table([
    (8, "CR", "CR"), (3, "Crunchyroll", "CR"), (2, "FUNI", "FUNI"), (2, "HIDIVE", "HIDIVE"),
    (2, "B-Global", "B-GLOBAL"), (2, "Baha", "BAHA"), (2, "NF", "NF"), (1, "ABEMA", "ABEMA"),
    (1, "Bilibili", "BILI"), (1, "AMZN", "AMZN"), (1, "ADN", "ADN"), (1, "DSNP", "DSNP"),
])

# --- video ------------------------------------------------------------------
CODEC_ENCODE_ROWS = [(30, "x264", "H.264"), (22, "x265", "HEVC"), (1, "X264", "H.264"),
                     (1, "X265", "HEVC")]
CODEC_ENCODE = table(CODEC_ENCODE_ROWS)
CODEC_WEB_ROWS = [(20, "H.264", "H.264"), (10, "H264", "H.264"), (12, "H.265", "HEVC"),
                  (6, "H265", "HEVC"), (2, "h264", "H.264"), (2, "h265", "HEVC")]
CODEC_WEB = table(CODEC_WEB_ROWS)
CODEC_NAME_ROWS = [(12, "HEVC", "HEVC"), (8, "AVC", "H.264"), (3, "AV1", "AV1"), (2, "VC-1", "VC-1"),
                   (2, "MPEG-2", "MPEG-2"), (1, "MPEG2", "MPEG-2"), (1, "VP9", "VP9"),
                   (1, "hevc", "HEVC"), (1, "avc", "H.264")]
CODEC_NAME = table(CODEC_NAME_ROWS)
CODEC_OLD_ROWS = [(10, "XviD", "XviD"), (3, "XVID", "XviD"), (2, "DivX", "XviD"), (1, "xvid", "XviD")]
CODEC_OLD = table(CODEC_OLD_ROWS)

BIT_DEPTH_ROWS = [(20, "10bit", "10bit"), (5, "10-bit", "10bit"), (4, "10Bit", "10bit"),
                  (2, "10bits", "10bit"), (2, "8bit", "8bit"), (1, "12bit", "12bit"),
                  (1, "10-Bit", "10bit"), (1, "8-bit", "8bit")]
BIT_DEPTH = table(BIT_DEPTH_ROWS)
# Hi10P names the codec and the depth at once.
HI10P_ROWS = [(3, "Hi10P", "10bit"), (1, "Hi10", "10bit")]
HI10P = table(HI10P_ROWS)

HDR_ROWS = [(20, "HDR", "HDR10"), (10, "HDR10", "HDR10"), (4, "HDR10+", "HDR10+"),
            (12, "DV", "DV"), (2, "DoVi", "DV"), (1, "HDR10Plus", "HDR10+"), (1, "HLG", "HLG"),
            (1, "SDR", "SDR"), (1, "Dolby.Vision", "DV")]
HDR = table(HDR_ROWS)
HDR_RANK = {"SDR": 0, "HDR10": 1, "HLG": 2, "HDR10+": 3, "DV": 4}

# --- audio ------------------------------------------------------------------
# (codec spelling, canonical codec, channel spellings that fit it)
AUDIO_WEB_ROWS = [(30, "DDP", "DDP"), (10, "DD+", "DDP"), (8, "DD", "DD"), (8, "AAC", "AAC"),
                  (3, "EAC3", "DDP"), (2, "AC3", "DD"), (1, "E-AC-3", "DDP"), (1, "Opus", "OPUS")]
AUDIO_WEB = table(AUDIO_WEB_ROWS)
AUDIO_DISC_ROWS = [(12, "DTS-HD.MA", "DTS-HD MA"), (10, "TrueHD", "TrueHD"), (8, "DTS", "DTS"),
                   (6, "DD", "DD"), (5, "AC3", "DD"), (4, "AAC", "AAC"), (3, "DTS-HD", "DTS-HD MA"),
                   (2, "DTS-X", "DTS:X"), (2, "FLAC", "FLAC"), (2, "LPCM", "PCM"), (2, "DDP", "DDP"),
                   (1, "DTS-HD.HRA", "DTS-HD MA"), (1, "DTS-ES", "DTS"), (1, "DTS-MA", "DTS-HD MA")]
AUDIO_DISC = table(AUDIO_DISC_ROWS)
AUDIO_P2P_ROWS = [(6, "DDP", "DDP"), (4, "DD+", "DDP"), (4, "AAC", "AAC"), (3, "DTS-HD MA", "DTS-HD MA"),
                  (3, "TrueHD", "TrueHD"), (2, "DTS", "DTS"), (2, "AC3", "DD"), (2, "EAC3", "DDP"),
                  (1, "FLAC", "FLAC"), (1, "Opus", "OPUS"), (1, "DD", "DD"), (1, "E-AC3", "DDP"),
                  (1, "AAC-LC", "AAC"), (1, "MP3", "MP3")]
AUDIO_P2P = table(AUDIO_P2P_ROWS)
AUDIO_OLD_ROWS = [(10, "AC3", "DD"), (6, "MP3", "MP3"), (3, "AAC", "AAC"), (1, "DTS", "DTS")]
AUDIO_OLD = table(AUDIO_OLD_ROWS)
AUDIO_ANIME_ROWS = [(12, "AAC", "AAC"), (8, "FLAC", "FLAC"), (3, "Opus", "OPUS"), (2, "AC3", "DD"),
                    (2, "DDP", "DDP"), (1, "EAC3", "DDP"), (1, "DTS", "DTS"), (1, "TrueHD", "TrueHD"),
                    (1, "FLACx2", "FLAC"), (1, "2xFLAC", "FLAC"), (1, "AACx2", "AAC")]
AUDIO_ANIME = table(AUDIO_ANIME_ROWS)
CHANNELS_ROWS = [(30, "5.1", "5.1"), (14, "2.0", "2.0"), (8, "7.1", "7.1"), (1, "1.0", "1.0"),
                 (1, "6ch", "5.1"), (1, "2ch", "2.0"), (1, "8ch", "7.1"), (1, "6CH", "5.1")]
CHANNELS = table(CHANNELS_ROWS)
AUDIO_FEATURE_ROWS = [(10, "Atmos", "Atmos"), (2, "ATMOS", "Atmos"), (1, "DTS-X", "DTS:X")]
AUDIO_FEATURE = table(AUDIO_FEATURE_ROWS[:2])

# --- languages (value: list of codes in the order the normaliser reports them)
AUDIO_LANG_ROWS = [
    (12, "GERMAN", ["deu"]), (10, "FRENCH", ["fra"]), (4, "TRUEFRENCH", ["fra"]), (6, "iTALiAN", ["ita"]),
    (5, "SPANiSH", ["spa"]), (3, "ITALIAN", ["ita"]), (3, "SPANISH", ["spa"]), (3, "DUTCH", ["nld"]),
    (2, "SWEDiSH", ["swe"]), (2, "DANiSH", ["dan"]), (2, "NORWEGiAN", ["nor"]), (2, "FiNNiSH", ["fin"]),
    (3, "POLISH", ["pol"]), (3, "RUSSIAN", ["rus"]), (2, "CZECH", ["ces"]), (2, "HUNGARIAN", ["hun"]),
    (2, "PORTUGUESE", ["por"]), (2, "JAPANESE", ["jpn"]), (2, "KOREAN", ["kor"]), (2, "HINDI", ["hin"]),
    (1, "TAMIL", ["tam"]), (1, "TELUGU", ["tel"]), (1, "TURKISH", ["tur"]), (1, "GREEK", ["ell"]),
    (1, "LATINO", ["spa"]), (1, "CASTELLANO", ["spa"]), (1, "ENGLISH", ["eng"]), (1, "CHINESE", ["zho"]),
    (1, "UKRAINIAN", ["ukr"]), (1, "THAI", ["tha"]), (1, "VFF", ["fra"]), (1, "VFQ", ["fra"]),
]
AUDIO_LANG = table(AUDIO_LANG_ROWS)
# Short codes as P2P names and tracker titles write them.
LANG_CODE_ROWS = [
    (12, "ENG", ["eng"]), (6, "Eng", ["eng"]), (5, "RUS", ["rus"]), (4, "Rus", ["rus"]),
    (4, "GER", ["deu"]), (4, "FRE", ["fra"]), (3, "ITA", ["ita"]), (3, "SPA", ["spa"]),
    (3, "JPN", ["jpn"]), (2, "Jap", ["jpn"]), (2, "KOR", ["kor"]), (2, "Ukr", ["ukr"]),
    (2, "POL", ["pol"]), (1, "HUN", ["hun"]), (1, "CZE", ["ces"]), (1, "DUT", ["nld"]),
    (1, "SWE", ["swe"]), (1, "POR", ["por"]), (1, "PT-BR", ["por"]), (1, "HIN", ["hin"]),
    (1, "TUR", ["tur"]), (1, "ARA", ["ara"]), (1, "CHI", ["zho"]), (1, "Fra", ["fra"]),
]
LANG_CODE = table(LANG_CODE_ROWS)
MULTI_AUDIO = table([(10, "MULTi", []), (4, "MULTI", []), (1, "Multi", [])])
SUB_LANG_ROWS = [
    (6, "VOSTFR", ["fra"]), (4, "ENG-SUB", ["eng"]), (3, "EngSub", ["eng"]), (3, "ESub", ["eng"]),
    (2, "SWESUB", ["swe"]), (2, "NORDiC", ["nor"]), (2, "SUBFRENCH", ["fra"]), (1, "DKsubs", ["dan"]),
    (2, "ENG.SUBS", ["eng"]), (1, "SPA-SUB", ["spa"]), (1, "Subs.ENG", ["eng"]), (1, "PLSUB", ["pol"]),
    (1, "NLSubs", ["nld"]), (1, "GERSUB", ["deu"]), (1, "ITA-ENG", ["eng", "ita"]),
    (2, "Danish Subs", ["dan"]), (2, "Subs EN", ["eng"]), (1, "Eng Subs", ["eng"]),
    (1, "SUBITA", ["ita"]), (1, "Napisy PL", ["pol"]), (1, "Legendado", ["por"]),
    (1, "Swedish Subs", ["swe"]), (1, "Subs.NL", ["nld"]), (1, "ESubs", ["eng"]),
]
SUB_LANG = table(SUB_LANG_ROWS)
# Languages written out in full, in English and in their own tongue.
FULL_LANG_ROWS = [
    (6, "Italian", ["ita"]), (3, "Italiano", ["ita"]), (4, "Dutch", ["nld"]), (2, "Nederlands", ["nld"]),
    (4, "Polish", ["pol"]), (2, "Polski", ["pol"]), (3, "Cantonese", ["zho", "yue"]),
    (2, "Mandarin", ["zho", "cmn"]), (4, "Deutsch", ["deu"]), (6, "German", ["deu"]),
    (3, "Fran\u00e7ais", ["fra"]), (2, "Francais", ["fra"]), (6, "French", ["fra"]),
    (3, "\u0420\u0443\u0441\u0441\u043a\u0438\u0439", ["rus"]), (2, "Espa\u00f1ol", ["spa"]),
    (2, "Espanol", ["spa"]), (5, "Spanish", ["spa"]), (2, "Castellano", ["spa"]), (2, "Latino", ["spa"]),
    (2, "Svenska", ["swe"]), (2, "Swedish", ["swe"]), (1, "Dansk", ["dan"]), (2, "Danish", ["dan"]),
    (1, "Norsk", ["nor"]), (2, "Norwegian", ["nor"]), (1, "Suomi", ["fin"]), (2, "Finnish", ["fin"]),
    (1, "Magyar", ["hun"]), (2, "Hungarian", ["hun"]), (4, "Japanese", ["jpn"]), (3, "Korean", ["kor"]),
    (6, "English", ["eng"]), (1, "T\u00fcrk\u00e7e", ["tur"]), (2, "Turkish", ["tur"]),
    (2, "Portuguese", ["por"]), (4, "Hindi", ["hin"]), (2, "Tamil", ["tam"]), (1, "Ukrainian", ["ukr"]),
    (2, "Russian", ["rus"]), (1, "Czech", ["ces"]), (1, "Greek", ["ell"]), (1, "Arabic", ["ara"]),
    (1, "Hebrew", ["heb"]), (1, "Thai", ["tha"]), (1, "Vietnamese", ["vie"]), (1, "Romanian", ["ron"]),
    (1, "Bulgarian", ["bul"]), (1, "Persian", ["fas"]), (1, "Chinese", ["zho"]),
]
FULL_LANG = table(FULL_LANG_ROWS)
# Regional audio tags: dubbed versions and voice-over of one country.
REGIONAL_LANG_ROWS = [
    (4, "Dublado", ["por"]), (3, "PT-BR", ["por"]), (3, "Lektor PL", ["pol"]), (4, "VF", ["fra"]),
    (3, "VFF", ["fra"]), (2, "VFQ", ["fra"]), (1, "VFI", ["fra"]), (4, "TRUEFRENCH", ["fra"]),
    (1, "TrueFrench", ["fra"]), (2, "Latino", ["spa"]), (1, "Castellano", ["spa"]),
    (1, "Dubbing PL", ["pol"]), (1, "POR-BR", ["por"]),
]
REGIONAL_LANG = table(REGIONAL_LANG_ROWS)
# Short codes for lists such as "ITA ENG SPA" or "Eng-Fre", one code each.
LIST_CODE_ROWS = [
    (8, "ENG", "eng"), (3, "Eng", "eng"), (4, "ITA", "ita"), (3, "SPA", "spa"), (3, "FRE", "fra"),
    (2, "Fre", "fra"), (2, "FRA", "fra"), (3, "GER", "deu"), (1, "Ger", "deu"), (3, "JPN", "jpn"),
    (2, "RUS", "rus"), (1, "Rus", "rus"), (2, "POR", "por"), (1, "POL", "pol"), (1, "DUT", "nld"),
    (1, "KOR", "kor"), (1, "CHI", "zho"), (1, "HIN", "hin"), (1, "SWE", "swe"), (1, "UKR", "ukr"),
    (1, "CZE", "ces"), (1, "HUN", "hun"), (1, "TUR", "tur"), (1, "Ita", "ita"), (1, "Spa", "spa"),
]
LIST_CODE = [(t, c) for w, t, c in LIST_CODE_ROWS for _ in range(w)]
# The order in which the language table reports codes when one span holds several.
LANG_TABLE_ORDER = ("eng jpn deu ita fra spa por rus ukr ces slk pol hun ron nld swe dan nor fin "
                    "tur ara heb ell tha vie ind msa kor hin tam tel mal kan ben mar pan cat kir "
                    "zho").split()
MULTI_SUBS = table([(4, "MultiSubs", []), (2, "Multi-Subs", []), (1, "MULTi-SUBS", []),
                    (1, "Multi.Subs", [])])
HARDSUB_ROWS = [(6, "HC", []), (3, "KORSUB", ["kor"]), (2, "HardSub", []), (1, "HARDSUB", []),
                (1, "Hardcoded", []), (1, "HC.KORSUB", ["kor"])]
HARDSUB = table(HARDSUB_ROWS)
DUAL_AUDIO = table([(8, "Dual-Audio", None), (5, "DUAL", None), (3, "Dual Audio", None),
                    (2, "DUAL-AUDIO", None), (1, "Dual.Audio", None), (1, "DL", None)])

# Chinese fansub tags: (spelling, codes) for subtitle and audio languages.
CN_SUB_ROWS = [
    (10, "简繁内封", ["zho"]), (6, "简体", ["zho"]), (6, "繁体", ["zho"]), (5, "简中", ["zho"]),
    (4, "繁中", ["zho"]), (4, "CHS", ["zho"]), (3, "CHT", ["zho"]), (3, "简日双语", ["zho", "jpn"]),
    (3, "繁日双语", ["zho", "jpn"]), (2, "简繁", ["zho"]), (2, "GB", ["zho"]), (2, "BIG5", ["zho"]),
    (2, "中文字幕", ["zho"]), (2, "简繁外挂", ["zho"]), (2, "CHS_JP", None), (1, "简体中文", None),
    (2, "中英双字", ["zho", "eng"]), (1, "简繁日内封", None), (1, "简日内嵌", ["zho", "jpn"]),
]
CN_SUB = table([r for r in CN_SUB_ROWS if r[2] is not None])
CN_AUDIO_ROWS = [(6, "国语中字", ["zho"]), (3, "国语", ["zho", "cmn"]), (2, "粤语", ["yue"]),
                 (2, "国粤双语", ["yue", "cmn"]), (1, "日语", ["jpn"]), (1, "国英双语", ["cmn", "eng"])]
CN_AUDIO = table(CN_AUDIO_ROWS)

# --- editions and release tags ------------------------------------------------
# (spelling, primary edition label or None, flags)
EDITION_ROWS = [
    (20, "EXTENDED", "Extended", ()), (6, "Extended.Cut", "Extended", ()),
    (6, "Directors.Cut", "Director's Cut", ()), (3, "DC", "Director's Cut", ()),
    (10, "UNRATED", "Unrated", ()), (6, "UNCUT", "Uncut", ()), (8, "REMASTERED", "Remastered", ()),
    (6, "IMAX", "IMAX", ()), (3, "THEATRICAL", "Theatrical", ()), (3, "Criterion", "Criterion", ()),
    (2, "Open.Matte", "Open Matte", ()), (10, "LIMITED", "Limited", ()),
    (10, "iNTERNAL", "Internal", ()), (3, "INTERNAL", "Internal", ()), (2, "FINAL", "Final", ()),
    (2, "DIRFIX", "Dirfix", ()), (1, "NFOFIX", "Dirfix", ()), (2, "WS", "Widescreen", ()),
    (1, "Special.Edition", "Special Edition", ()), (1, "Collectors.Edition", "Collector", ()),
    (1, "Ultimate.Edition", "Ultimate", ()), (1, "Final.Cut", "Final Cut", ()),
    (1, "Redux", "Redux", ()), (1, "UNCENSORED", "Uncensored", ()), (1, "RETAIL", "Retail", ()),
    (1, "25th.Anniversary.Edition", "Anniversary", ()), (1, "Despecialized", "Despecialized", ()),
    (1, "OAR", "Original Aspect Ratio", ()), (1, "COLORIZED", "Colorized", ()),
    (1, "CONVERT", "Re-encode", ()), (1, "RESTORED", "Restored", ()),
]
EDITION = [(t, v, f) for w, t, v, f in EDITION_ROWS for _ in range(w)]
EDITION_P2P_ROWS = [
    (6, "Extended", "Extended"), (5, "Director's Cut", "Director's Cut"), (3, "Unrated", "Unrated"),
    (3, "Remastered", "Remastered"), (2, "Theatrical Cut", "Theatrical"), (2, "Extended Edition", "Extended"),
    (2, "IMAX", "IMAX"), (1, "Criterion Collection", "Criterion"), (1, "Uncut", "Uncut"),
    (1, "Open Matte", "Open Matte"), (1, "Special Edition", "Special Edition"),
    (1, "Directors Cut", "Director's Cut"), (1, "IMAX Enhanced", "IMAX"),
]
EDITION_P2P = table(EDITION_P2P_ROWS)
# Revision and quality tags, also read by the edition span's tag checks.
# (spelling, flags) ; flags: proper, repack, real (count), hybrid, remux, 3d
TAG_ROWS = [
    (20, "PROPER", {"proper": True}), (16, "REPACK", {"repack": True}),
    (3, "REAL.PROPER", {"proper": True, "real": 1}), (2, "RERIP", {"repack": True}),
    (2, "REPACK2", {"repack": True, "revision": 3}), (1, "REAL", {"real": 1}),
    (1, "REAL.REPACK", {"repack": True, "real": 1}), (1, "PROPER.REPACK", {"proper": True, "repack": True}),
]
TAG = [(t, f) for w, t, f in TAG_ROWS for _ in range(w)]
HYBRID_TAG = table([(6, "HYBRiD", None), (4, "Hybrid", None), (2, "HYBRID", None)])
THREE_D = table([(4, "3D", None), (3, "HSBS", None), (2, "Half-SBS", None), (1, "Half-OU", None),
                 (1, "SBS", None), (1, "H-SBS", None)])

# --- containers -----------------------------------------------------------
VIDEO_EXT = table([(30, "mkv", "mkv"), (14, "mp4", "mp4"), (6, "avi", "avi"), (1, "m2ts", "m2ts"),
                   (1, "ts", "ts"), (1, "wmv", "wmv"), (1, "mov", "mov"), (1, "MKV", "mkv"),
                   (1, "m4v", "m4v"), (1, "webm", "webm")])
CONTAINER_TAG = table([(6, "MKV", "mkv"), (4, "MP4", "mp4"), (2, "mkv", "mkv"), (2, "mp4", "mp4"),
                       (2, "AVI", "avi"), (1, "M2TS", "m2ts"), (2, "Mp4", "mp4"), (1, "Avi", "avi")])
MUSIC_EXT = table([(10, "flac", "flac"), (10, "mp3", "mp3"), (2, "m4a", "m4a"), (1, "ogg", "ogg"),
                   (1, "wav", "wav"), (1, "ape", "ape"), (1, "opus", "opus")])
ARCHIVE_EXT = table([(6, "zip", "zip"), (5, "rar", "rar"), (2, "7z", "7z")])
BOOK_EXT = table([(10, "epub", "epub"), (8, "pdf", "pdf"), (4, "mobi", "mobi"), (3, "azw3", "azw3"),
                  (1, "djvu", "djvu"), (1, "fb2", "fb2"), (1, "chm", "chm")])
COMIC_EXT = table([(10, "cbz", "cbz"), (6, "cbr", "cbr"), (1, "pdf", "pdf"), (1, "zip", "zip")])
AUDIOBOOK_EXT = table([(6, "m4b", "m4b"), (4, "mp3", "mp3"), (1, "aax", "aax")])
SOFTWARE_EXT = table([(8, "exe", "exe"), (5, "iso", "iso"), (4, "dmg", "dmg"), (3, "zip", "zip"),
                      (2, "msi", "msi"), (2, "apk", "apk"), (1, "deb", "deb"), (1, "rar", "rar"),
                      (1, "AppImage", "appimage"), (1, "pkg", "pkg")])
GAME_EXT = table([(5, "iso", "iso"), (3, "nsp", "nsp"), (2, "xci", "xci"), (2, "exe", "exe"),
                  (1, "wbfs", "wbfs"), (1, "rar", "rar"), (1, "pkg", "pkg")])
SUBTITLE_EXT = table([(12, "srt", "srt"), (6, "ass", "ass"), (2, "ssa", "ssa"), (2, "sub", "sub"),
                      (1, "vtt", None), (1, "idx", "idx"), (1, "sup", "sup")])
SUBTITLE_EXT = [(t, v) for t, v in SUBTITLE_EXT if v is not None]
SUBTITLE_FORMAT_OF_EXT = {"srt": "SRT", "ass": "ASS", "ssa": "ASS", "sub": None, "idx": "VOBSUB",
                          "sup": "PGS"}

# --- words that live around the fields ------------------------------------------
SEASON_WORDS = ["Season", "SEASON", "season", "Series"]
COMPLETE_WORDS = table([(6, "COMPLETE", None), (3, "Complete", None), (1, "Complete.Series", None),
                        (1, "The.Complete.Series", None), (1, "Complete Series", None)])
BATCH_WORDS = table([(6, "Batch", None), (2, "BATCH", None), (2, "Complete", None), (1, "Fin", None),
                     (1, "Complete Batch", None)])
SPECIAL_WORDS = table([(4, "OVA", "ova"), (2, "OAD", "ova"), (2, "SP", "special"),
                       (2, "Special", "special"), (1, "ONA", "ova"), (1, "Specials", "special")])

REJECTED_GROUPS = frozenset((
    "10bit 12bit 8bit aac ac3 aka atmos audio av1 avc avi avo batch bdrip bluray brrip cd ces "
    "complete custom cut czech danish directors disc divx dl dovi dts dual dub dubbed dv dvd dvd5 "
    "dvd9 dvdrip eac3 edition eng english episode esub esubs extended final flac fra fre french ger "
    "german h264 h265 hd hdr hdr10 hdrip hdtv hevc hindi hlg internal iso ita italian japanese jpn "
    "kor limited m2ts mkv mov mp3 mp4 multi mvo nfo ntsc opus org pack pal part proper remastered "
    "remux repack retail rus russian s01 s02 s03 s04 s05 s06 s07 s08 s09 s10 s11 s12 sd sdr season "
    "series spa spanish srt sub subbed subs the truehd ts uhd ukr uncut unrated version vff vfi vo "
    "vol web webrip wmv x264 x265 xvid").split())

EDITION_NUMBER = {
    "IMAX": 1, "Criterion": 2, "Open Matte": 3, "Remastered": 4, "Unrated": 5, "Uncut": 6,
    "Uncensored": 7, "Special Edition": 8, "Deluxe": 9, "Redux": 10, "Extended": 11,
    "Director's Cut": 12, "Final Cut": 13, "Theatrical": 14, "Despecialized": 15,
    "Assembly Cut": 16, "Anniversary": 17, "Signature": 18, "Imperial": 19, "Diamond": 20,
    "2in1": 21, "Preair": 22, "Internal": 23, "Limited": 24, "Untouched": 25, "Dirfix": 26,
    "Custom": 27, "Widescreen": 28, "Download": 29, "Retail": 30, "Collector": 31, "Final": 32,
    "Original": 33, "Fix": 34, "Complete Edition": 35, "Unabridged": 36, "Re-encode": 37,
    "Numbered Edition": 38, "Regional": 39, "High Quality": 40, "Ultimate": 41, "Censored": 42,
    "Fan Edit": 43, "Bootleg": 44, "Unofficial": 45, "Bonus": 46, "Festival": 47, "Multi-Disc": 48,
    "Alternate Cut": 49, "Shortened": 50, "Leaked": 51, "Colorized": 52, "Fullscreen": 53,
    "Standard": 54, "Creditless": 55, "Re-recorded": 56, "Commentary": 57, "Explicit": 58,
    "Reissue": 59, "Original Aspect Ratio": 60, "Restored": 61,
}


def spelling_checks():
    """Every (span type, spelling, expected canonical value) the generator writes.

    Values are strings; language values are codes joined with "/", edition values
    are edition labels ("" for a spelling that states no edition).
    """
    out = []

    def add(kind, rows):
        seen = set()
        for row in rows:
            text, value = row[0], row[1]
            if (text, str(value)) in seen:
                continue
            seen.add((text, str(value)))
            if isinstance(value, list):
                value = "/".join(value)
            out.append((kind, text, "" if value is None else value))

    add("resolution", [(t, v) for _, t, v in RESOLUTION_ROWS])
    add("frame_size", [(t, v) for _, t, v in FRAME_SIZE_ROWS])
    add("source_type", [(t, v) for _, t, v in WEB_SOURCE_ROWS + DISC_SOURCE_ROWS + TV_SOURCE_ROWS
                        + DVD_SOURCE_ROWS + LOW_SOURCE_ROWS] + REMUX_WORDS)
    add("platform", [(t, v) for _, t, v in PLATFORM_ROWS] + ANIME_PLATFORM)
    add("codec", [(t, v) for _, t, v in CODEC_ENCODE_ROWS + CODEC_WEB_ROWS + CODEC_NAME_ROWS
                  + CODEC_OLD_ROWS] + [("Hi10P", "H.264"), ("Hi10", "H.264")])
    add("bit_depth", [(t, v) for _, t, v in BIT_DEPTH_ROWS + HI10P_ROWS])
    add("hdr", [(t, v) for _, t, v in HDR_ROWS])
    add("audio_codec", [(t, v) for _, t, v in AUDIO_WEB_ROWS + AUDIO_DISC_ROWS + AUDIO_P2P_ROWS
                        + AUDIO_OLD_ROWS + AUDIO_ANIME_ROWS])
    add("audio_channels", [(t, v) for _, t, v in CHANNELS_ROWS])
    add("audio_feature", [(t, v) for _, t, v in AUDIO_FEATURE_ROWS[:2]])
    add("audio_language", [(t, v) for _, t, v in AUDIO_LANG_ROWS + LANG_CODE_ROWS + CN_AUDIO_ROWS
                           + FULL_LANG_ROWS + REGIONAL_LANG_ROWS]
        + [(t, [c]) for _, t, c in LIST_CODE_ROWS])
    add("subtitle_language", [(t, v) for _, t, v in SUB_LANG_ROWS] + CN_SUB)
    add("hardsub_tag", [(t, v) for _, t, v in HARDSUB_ROWS])
    add("edition", [(t, v) for _, t, v, _f in EDITION_ROWS] + EDITION_P2P)
    add("file_extension", VIDEO_EXT + MUSIC_EXT + ARCHIVE_EXT + BOOK_EXT + COMIC_EXT + AUDIOBOOK_EXT
        + SOFTWARE_EXT + GAME_EXT + SUBTITLE_EXT)
    add("container", CONTAINER_TAG)
    return out
