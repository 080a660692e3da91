"""Less common spellings of languages, subtitles, flags, groups, sources and channels.

The families call these helpers at fixed points. Every draw here comes from the
context's second generator (`ctx.aux`), never from `ctx.rng`, so the names the
families wrote before these forms existed keep their draws: a helper either adds
text around what a family wrote or swaps a spelling the family has already drawn.
"""

from . import vocab as V
from .titles import cap

# --- audio channels ---------------------------------------------------------------
# Channel layouts with a "ch" suffix, a silent LFE and height channels.
CHANNEL_EXTRA = V.table([
    (5, "5.1ch", "5.1"), (3, "2.0ch", "2.0"), (1, "1Ch", "1.0"), (1, "1ch", "1.0"), (2, "5.0", "5.0"),
    (1, "7.1.4", "7.1.4"), (1, "7.1ch", "7.1"), (1, "5.1CH", "5.1"), (1, "2.1", "2.1"),
])


def channels(ctx, text, value, p=0.08):
    """The drawn channel spelling, or now and then a rarer one."""
    if ctx.aux.random() < p:
        return ctx.aux.choice(CHANNEL_EXTRA)
    return text, value


# --- sources and frame sizes --------------------------------------------------------
SOURCE_EXTRA = {
    "web": V.table([(3, "WEB-DLRip", "WEB-DL"), (1, "WEBDLRip", "WEB-DL"), (1, "WEB-DL-Rip", "WEB-DL"),
                    (1, "WEB-Cap", "WEBRip")]),
    "disc": V.table([(3, "BD25", "BluRay"), (3, "BD50", "BluRay"), (1, "BD-25", "BluRay"),
                     (1, "BD-50", "BluRay")]),
    "low": V.table([(3, "CAMHD", "CAM"), (3, "HDCAM", "CAM"), (2, "PreDVD", "DVD"), (1, "PreDVDRip", "DVD"),
                    (1, "HQCAM", "CAM"), (1, "CAM-HD", "CAM")]),
    "dvd": V.table([(2, "PreDVD", "DVD"), (1, "PREDVD", "DVD")]),
}
# Quality words written before a source, each with its own span: "HQ HDRip", "DC WEBRip".
SOURCE_LEADS = {"low": [("HQ", "other", None)], "web": [("DC", "edition", "Director's Cut")]}


def source_spelling(ctx, n, sep, kind, text, value, p=0.07):
    """The drawn source spelling or a rarer one of its kind and value (the family's
    later draws depend on the value); sometimes a quality word before it. Writes
    the lead word, returns the source spelling."""
    aux = ctx.aux
    lead_p = 0.25 if value == "HDRip" else 0.06
    if kind in SOURCE_LEADS and (kind != "low" or value == "HDRip") and aux.random() < lead_p:
        t, lab, ed = aux.choice(SOURCE_LEADS[kind])
        if lab == "edition":
            n.edition(t, ed)
        else:
            n.add(t, lab)
        n.sep(sep)
    if kind in SOURCE_EXTRA and aux.random() < p:
        same = [r for r in SOURCE_EXTRA[kind] if r[1] == value]
        if same:
            return aux.choice(same)
    return text, value


FRAME_EXTRA = V.table([(3, "848X480", "480p"), (2, "848x480", "480p"), (2, "1916x1036p", "1080p"),
                       (3, "1920x1080p", "1080p"), (2, "1280x720p", "720p"), (1, "1912x1072", "1080p"),
                       (1, "3840x2160p", "2160p"), (1, "1904x1072p", "1080p")])


def frame_size(ctx, text, value, p=0.25):
    """The drawn frame size or a rarer spelling of the same tier."""
    if ctx.aux.random() < p:
        same = [r for r in FRAME_EXTRA if r[1] == value]
        if same:
            return ctx.aux.choice(same)
    return text, value


# --- sizes and codec versions that look like channel layouts --------------------------
def dotted_size(ctx):
    """1.4.GB, 700.MB, 4.37GB: a size in a dotted scene name."""
    aux = ctx.aux
    r = aux.random()
    if r < 0.5:
        return "%.1f.GB" % aux.uniform(0.7, 9.9)
    if r < 0.75:
        return "%d.MB" % aux.randint(200, 1400)
    return "%.2fGB" % aux.uniform(0.7, 9.9)


OLD_CODEC_VERSIONS = [("DIVX5.2.1", "XviD"), ("DivX5", "XviD"), ("DivX.5.2.1", "XviD"), ("XviD.1.2", "XviD"),
                      ("DivX6", "XviD"), ("XviD-1.3.2", "XviD")]


def old_codec(ctx, text, value, p=0.06):
    if value == "XviD" and ctx.aux.random() < p:
        return ctx.aux.choice(OLD_CODEC_VERSIONS)
    return text, value


# --- languages ---------------------------------------------------------------------
# Codes in every case: (spelling, code).
CODE_ROWS = [
    ("spa", "spa"), ("ger", "deu"), ("eng", "eng"), ("ita", "ita"), ("fre", "fra"), ("rus", "rus"),
    ("ENG", "eng"), ("Eng", "eng"), ("Fre", "fra"), ("GER", "deu"), ("SPA", "spa"), ("ITA", "ita"),
    ("CZ", "ces"), ("SK", "slk"), ("LV", "lav"), ("HUN", "hun"), ("TUR", "tur"), ("NL", "nld"),
    ("PL", "pol"), ("JPN", "jpn"), ("Jpn", "jpn"), ("Rus", "rus"), ("Ukr", "ukr"), ("POR", "por"),
    ("Hun", "hun"), ("Tur", "tur"), ("cze", "ces"), ("slo", "slk"), ("pol", "pol"), ("dut", "nld"),
    ("KOR", "kor"), ("CHI", "zho"), ("LAT", "spa"), ("HIN", "hin"), ("swe", "swe"), ("EST", "est"),
    ("LIT", "lit"),
]
BRAZIL = [("PT-BR", "por"), ("PT-BR", "por"), ("PORT-BR", "por"), ("pt-BR", "por"), ("PTBR", "por"),
          ("POR-BR", "por")]
# Language words written out, some in their own tongue: (spelling, codes).
WORD_ROWS = [
    ("SPANISH", ["spa"]), ("Spanish", ["spa"]), ("Castellano", ["spa"]), ("CASTELLANO", ["spa"]),
    ("Latino", ["spa"]), ("LATINO", ["spa"]), ("Hindi", ["hin"]), ("HINDI", ["hin"]), ("Tamil", ["tam"]),
    ("Telugu", ["tel"]), ("TELUGU", ["tel"]), ("PORTUGU\u00caS", ["por"]), ("Portugu\u00eas", ["por"]),
    ("Italiano", ["ita"]), ("ITALIANO", ["ita"]), ("Deutsch", ["deu"]), ("DEUTSCH", ["deu"]),
    ("Espa\u00f1ol", ["spa"]), ("Fran\u00e7ais", ["fra"]), ("Russian", ["rus"]), ("Malayalam", ["mal"]),
    ("Kannada", ["kan"]), ("Bengali", ["ben"]), ("Polski", ["pol"]), ("Turkish", ["tur"]),
]
PAIR_WORDS = [("espa\u00f1ol-english", ["spa", "eng"]), ("Espa\u00f1ol-English", ["spa", "eng"]),
              ("Spanish-English", ["spa", "eng"]), ("Hindi-English", ["hin", "eng"]),
              ("Tamil-Telugu", ["tam", "tel"]), ("Italiano-Inglese", None)]
PAIR_WORDS = [r for r in PAIR_WORDS if r[1] is not None]
# Words that follow a language word: "Hindi Dubbed", "Latino AUDIO", "Castellano.Dub".
AUDIO_SUFFIX = ["AUDIO", "Audio", "Dubbed", "DUBBED", "Dub", "DUB"]


def _sorted_codes(codes):
    return sorted(codes, key=lambda c: V.LANG_TABLE_ORDER.index(c) if c in V.LANG_TABLE_ORDER else 99)


def language_codes(ctx, n, s, brackets=True):
    """One of the code forms: spa.ger, .ENG., Eng-Fre, PT-BR, DUAL.ENG.PT-BR, [ENG+JPN], Rus, Eng."""
    aux = ctx.aux
    r = aux.random()
    if r < 0.25:
        # two or three codes, one span each: spa.ger, CZ.SK, "Rus, Eng"
        k = 2 if aux.random() < 0.75 else 3
        picked = []
        while len(picked) < k:
            t, c = aux.choice(CODE_ROWS)
            if c not in [x[1] for x in picked]:
                picked.append((t, c))
        for i, (t, c) in enumerate(picked):
            if i:
                n.sep(", " if s == " " and aux.random() < 0.4 else s)
            n.language(t, [c])
    elif r < 0.45:
        t, c = aux.choice(CODE_ROWS)
        n.language(t, [c])
    elif r < 0.6:
        t, c = aux.choice(BRAZIL)
        n.language(t, [c])
    elif r < 0.72:
        # DUAL.ENG.PT-BR: the dual-audio flag and its two languages
        n.dual_audio(aux.choice(["DUAL", "Dual", "DUAL"]))
        n.sep(s)
        n.language(aux.choice(["ENG", "Eng", "ENG"]), ["eng"])
        n.sep(s)
        t, c = aux.choice(BRAZIL + [("SPA", "spa"), ("LAT", "spa"), ("ITA", "ita"), ("HIN", "hin")])
        n.language(t, [c])
    else:
        # Eng-Fre, ENG+JPN, [ENG+JPN], Rus/Ukr: one span holding the codes
        picked = []
        while len(picked) < 2:
            t, c = aux.choice(CODE_ROWS[:30])
            if c not in [x[1] for x in picked] and t.isalpha():
                picked.append((t, c))
        joiner = aux.choice(["-", "+", "/", "+"])
        text = joiner.join(t for t, _c in picked)
        codes = _sorted_codes([c for _t, c in picked])
        if s == " " and brackets and aux.random() < 0.5:
            n.sep("[")
            n.language(text, codes)
            n.sep("]")
        else:
            n.language(text, codes)


def language_words(ctx, n, s):
    """SPANISH, Castellano, Hindi Dubbed, Latino AUDIO, Dual Latino, español-english."""
    aux = ctx.aux
    r = aux.random()
    if r < 0.15:
        t, codes = aux.choice(PAIR_WORDS)
        n.language(t, _sorted_codes(codes))
        return
    t, codes = aux.choice(WORD_ROWS)
    if r < 0.3:
        n.dual_audio(aux.choice(["Dual", "DUAL", "Dual Audio", "Dual-Audio"]))
        n.sep(s)
        n.language(t, codes)
    elif r < 0.6:
        n.language(t + (s if aux.random() < 0.8 else "-") + aux.choice(AUDIO_SUFFIX), codes)
    else:
        n.language(t, codes)


# Subtitle markers: (spelling, codes; [] for several languages).
SUB_EXTRA = [
    ("sub.Ita", ["ita"]), ("Sub.ITA", ["ita"]), ("SUB.ITA", ["ita"]), ("Eng Subs", ["eng"]),
    ("Subs EN", ["eng"]), ("ESub", ["eng"]), ("ESubs", ["eng"]), ("VOSTFR", ["fra"]), ("NLsub", ["nld"]),
    ("NLsubs", ["nld"]), ("SUBFRENCH", ["fra"]), ("Multi-Subs", []), ("MultiSubs", []), ("Multi-Sub", []),
    ("Eng-Subs", ["eng"]), ("EngSubs", ["eng"]), ("Subs ITA", ["ita"]), ("SubESP", ["spa"]),
    ("Sub Español", ["spa"]), ("SWESUB", ["swe"]), ("ENGSUB", ["eng"]), ("PLSub", ["pol"]),
    ("Eng Sub", ["eng"]), ("Subs.Eng", ["eng"]), ("MSubs", []),
]


def subtitle_marker(ctx, n, s, brackets=True):
    aux = ctx.aux
    t, codes = aux.choice(SUB_EXTRA)
    if s != " ":
        t = t.replace(" ", s)
    if s == " " and brackets and aux.random() < 0.3:
        n.sep("[")
        n.language(t, codes, "subtitle_language")
        n.sep("]")
    else:
        n.language(t, codes, "subtitle_language")


def scene_languages(ctx, n, s, brackets=True):
    """A language or subtitle form among the technical tags of a scene or P2P name;
    `brackets`: it may bring brackets of its own (not inside an open one)."""
    r = ctx.aux.random()
    if r < 0.4:
        language_codes(ctx, n, s, brackets)
    elif r < 0.7:
        language_words(ctx, n, s)
    else:
        subtitle_marker(ctx, n, s, brackets)


# Bracketed tags that state a flag or a language, never a group.
FLAG_TAGS = [("Dual Audio", "dual"), ("Dual Audio", "dual"), ("Dual-Audio", "dual"), ("MultiSubs", "multisub"),
             ("Multi-Sub", "multisub"), ("Multi-Subs", "multisub"), ("Eng-Subs", "engsub"),
             ("Eng Subs", "engsub"), ("Lektor PL", "pol"), ("Dublado", "por"), ("DUAL AUDIO", "dual"),
             ("ENG SUB", "engsub"), ("Dual Audio", "dual")]


def flag_tag(ctx, n, which=None):
    """Writes one flag tag's text with its span and record effects."""
    t, kind = which or ctx.aux.choice(FLAG_TAGS)
    if kind == "dual":
        n.dual_audio(t)
    elif kind == "multisub":
        n.language(t, [], "subtitle_language")
    elif kind == "engsub":
        n.language(t, ["eng"], "subtitle_language")
    else:
        n.language(t, [kind])


def prepend(n, before, text, label, after):
    """Puts `before` + `text` (a span of `label`) + `after` in front of the name,
    moving every span. The record effects are the caller's."""
    shift = len(before) + len(text) + len(after)
    n.spans[:] = [(a + shift, b + shift, lab) for a, b, lab in n.spans]
    n.spans.insert(0, (len(before), len(before) + len(text), label))
    n.parts[0:0] = [before, text, after]
    n.pos += shift


def leading_flag(ctx, n, p):
    """[Dual Audio] Title ..., [MultiSubs] Title ...: a flag bracket where a group would be."""
    aux = ctx.aux
    if aux.random() >= p or (n.spans and n.spans[0][2] == "release_group"):
        return
    if n.parts and n.parts[0][:1] in "[({\u3010":
        return
    t, kind = aux.choice(FLAG_TAGS[:6] + FLAG_TAGS[10:])
    label = {"dual": "dual_audio_tag"}.get(kind, "subtitle_language")
    prepend(n, "[", t, label, "] ")
    if kind == "dual":
        n.rec["dual_audio"] = True
    elif kind == "multisub":
        n.rec["multi_subs"] = True
    else:
        n.add_codes("subtitle_languages", ["eng"])


def trailing_flag(ctx, n, p, sep=" "):
    """ ... [MultiSubs], ... [Lektor PL], ... [Dual Audio] at the end of a name."""
    if ctx.aux.random() >= p:
        return
    n.sep(sep + "[")
    flag_tag(ctx, n)
    n.sep("]")


# --- subtitle files ------------------------------------------------------------------
# (text before the extension, [(piece, label, codes)], extension) ; label None for a separator
SUB_FILE_FORMS = [
    (".", [("en", "subtitle_language", ["eng"])]),
    (".", [("eng", "subtitle_language", ["eng"]), (".", None, None), ("forced", "other", None)]),
    (".", [("eng", "subtitle_language", ["eng"]), (".", None, None), ("forced", "other", None)]),
    (".", [("en", "subtitle_language", ["eng"]), (".", None, None), ("forced", "other", None)]),
    ("_", [("pol", "subtitle_language", ["pol"])]),
    (".", [("CHT", "subtitle_language", ["zho"])]),
    (".", [("CHS", "subtitle_language", ["zho"])]),
    ("_", [("track5", "other", None), ("_[", None, None), ("swe", "subtitle_language", ["swe"]),
           ("]", None, None)]),
    (".", [("track3", "other", None), ("_", None, None), ("eng", "subtitle_language", ["eng"])]),
    (".", [("es-419", "subtitle_language", ["spa"])]),
    (".", [("pt-BR", "subtitle_language", ["por"]), (".", None, None), ("sdh", "other", None)]),
    (".", [("en", "subtitle_language", ["eng"]), (".", None, None), ("sdh", "other", None)]),
    (".", [("ger", "subtitle_language", ["deu"]), (".", None, None), ("forced", "other", None)]),
    (".", [("fr", "subtitle_language", ["fra"]), (".", None, None), ("forced", "other", None)]),
    (".", [("spa", "subtitle_language", ["spa"])]),
    (".", [("nl", "subtitle_language", ["nld"])]),
    (".", [("ita", "subtitle_language", ["ita"]), (".", None, None), ("forced", "other", None)]),
]
SUB_FILE_EXT = [("srt", "srt"), ("srt", "srt"), ("ass", "ass"), ("SRT", "srt"), ("ass", "ass"),
                ("ssa", "ssa"), ("sup", "sup")]


def drop_trailing_group(ctx, n, p):
    """Show.S01E01.1080p.WEB.eng.forced.ass: now and then a stem without its group."""
    if ctx.aux.random() >= p or not n.spans or n.spans[-1][2] != "release_group":
        return
    a, b, _lab = n.spans[-1]
    if n.parts[-1] != n.text()[a:b]:
        return
    n.spans.pop()
    del n.parts[-1]
    while n.parts and n.parts[-1] in ("-", ".", " ", " - ", "_"):
        del n.parts[-1]
    n.pos = sum(len(x) for x in n.parts)
    n.rec.pop("release_group", None)


def subtitle_file_tail(ctx, n):
    """The language part and extension of a subtitle file, or None to keep the family's."""
    aux = ctx.aux
    if aux.random() >= 0.45:
        return False
    lead, pieces = aux.choice(SUB_FILE_FORMS)
    n.sep(lead)
    for text, label, codes in pieces:
        if label is None:
            n.sep(text)
        elif label == "subtitle_language":
            n.language(text, codes, "subtitle_language")
        else:
            n.add(text, label)
    t, v = aux.choice(SUB_FILE_EXT)
    n.sep(".")
    n.extension(t, v)
    fmt = V.SUBTITLE_FORMAT_OF_EXT.get(v)
    if fmt:
        n.rec["subtitle_format"] = fmt
    return True


# --- Chinese and Japanese subtitle tags ------------------------------------------------
CN_SUB_EXTRA = V.table([
    (3, "简繁日内封字幕", ["zho", "jpn"]), (2, "简繁日内封", ["zho", "jpn"]), (3, "繁體內嵌", ["zho"]),
    (2, "内封中英", ["zho", "eng"]), (3, "简日双语", ["zho", "jpn"]), (3, "繁日内嵌", ["zho", "jpn"]),
    (2, "简日内嵌", ["zho", "jpn"]), (2, "JPSC", ["zho", "jpn"]), (2, "JPTC", ["zho", "jpn"]),
    (2, "CHS", ["zho"]), (2, "CHT", ["zho"]), (1, "GB", ["zho"]), (1, "BIG5", ["zho"]),
    (1, "简繁内封", ["zho"]), (1, "繁日双语", ["zho", "jpn"]), (1, "CHS&JPN", ["jpn", "zho"]),
    (1, "简中内嵌", ["zho"]), (1, "中日双语", ["zho", "jpn"]),
])
CN_SHORT = V.table([(4, "CHT", ["zho"]), (4, "CHS", ["zho"]), (2, "GB", ["zho"]), (2, "BIG5", ["zho"]),
                    (1, "JPSC", ["zho", "jpn"]), (1, "JPTC", ["zho", "jpn"]), (1, "CHS_JP", None)])
CN_SHORT = [r for r in CN_SHORT if r[1] is not None]


def cn_subtitle_tag(ctx, text, codes, p=0.35):
    if ctx.aux.random() < p:
        return ctx.aux.choice(CN_SUB_EXTRA)
    return text, codes


def cn_tag_in_bracket(ctx, n, p, own=None):
    """[1080p CHT], (BD 1920x1080 x264 AAC CHT), [1080p][CHT]: a short subtitle tag inside an
    open technical bracket, or in a bracket of its own (`own` closes the open one and opens it)."""
    if ctx.aux.random() >= p:
        return
    t, codes = ctx.aux.choice(CN_SHORT)
    n.sep(own or " ")
    n.language(t, codes, "subtitle_language")


ANIME_AUDIO_CODES = [("ENG+JPN", ["eng", "jpn"]), ("JPN+ENG", ["eng", "jpn"]), ("Eng-Jpn", ["eng", "jpn"]),
                     ("JPN", ["jpn"]), ("ENG", ["eng"]), ("Jap", ["jpn"]), ("JAP+ENG", ["eng", "jpn"]),
                     ("Rus+Jap", ["jpn", "rus"]), ("ITA+JPN", ["jpn", "ita"]), ("SPA-JPN", ["jpn", "spa"])]


def codes_in_bracket(ctx, n, p, own=None):
    """[1080p ENG+JPN], [HEVC][JPN+ENG]: the audio languages among an anime's technical tags."""
    if ctx.aux.random() >= p:
        return
    t, codes = ctx.aux.choice(ANIME_AUDIO_CODES)
    n.sep(own or " ")
    n.language(t, codes)


# --- groups --------------------------------------------------------------------------
def bare_word(ctx):
    w = cap(ctx.aux.choice(ctx.p.en_common))[:ctx.aux.randint(4, 9)]
    return w.upper() if ctx.aux.random() < 0.5 else w


def dashed_group(ctx, g):
    """Lite-QRX: a group name with a dash of its own after the last technical tag."""
    w = cap(ctx.aux.choice(ctx.p.en_common))[:ctx.aux.randint(3, 6)]
    return w + "-" + g


def trailing_site(ctx, n, site, p):
    """... [www.SiteName.net] at the end: a site, not a group."""
    if ctx.aux.random() >= p:
        return
    n.sep(" [")
    n.add(site, "site_banner")
    n.sep("]")


def scene_end(ctx, n, s, site):
    """What follows the group (or the last tag) of a scene or P2P name now and then:
    a language word (-GROUP.SPANISH, ... Hindi Dubbed), and in spaced names a site
    in brackets, a flag tag ([Dublado], [Dual Audio]) or a bare size (720p WEBRip 1.4GB)."""
    r = ctx.aux.random()
    if r < 0.012:
        n.sep(s)
        language_words(ctx, n, s)
    elif s != " ":
        return
    elif r < 0.022:
        trailing_site(ctx, n, site, 1.0)
    elif r < 0.04:
        trailing_flag(ctx, n, 1.0)
    elif r < 0.05:
        n.sep(" ")
        n.add(ctx.aux.choice(["%.1fGB" % ctx.aux.uniform(0.5, 9.9), "%dMB" % ctx.aux.randint(200, 1400),
                              "%.2f GB" % ctx.aux.uniform(0.5, 20)]), "size_tag")


def crc_after_group(ctx, n, hexdigits, p):
    """[GRP][ABCD1234].mkv: a checksum bracket right after a trailing group bracket."""
    if ctx.aux.random() >= p or not n.spans or n.spans[-1][2] != "release_group":
        return
    if any(lab == "crc32" for _a, _b, lab in n.spans):
        return
    n.sep("[")
    n.add(hexdigits, "crc32")
    n.sep("]")
