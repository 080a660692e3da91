"""Name families: each function writes one labelled name of one kind of release.

A family draws a title from the split's pools, picks which parts the name states
and in what order and spelling, and writes it through `builder.Name`, which keeps
the spans and the expected record. The global labels are returned alongside.
"""

import random
import re

from . import langs as L
from . import numbering as N
from . import vocab as V
from .builder import Name, title_text, usable_group
from .data import normalised_key
from .pools import ascii_fold, split_of_key
from .titles import cap, synthetic_title

HEX = "0123456789ABCDEF"


class Ctx:
    """Per-process state: the split's pools and the random generator."""

    def __init__(self, pools, rng):
        self.p = pools
        self.rng = rng
        self.split = pools.split
        # Draws of the rarer forms in langs.py, kept apart from rng so that adding
        # a form there leaves every other name's draws as they were.
        self.aux = random.Random(repr(rng.getstate()[1][:8]))


def G(content, numbering="none", pack="single", special="none", anime=False, adult=False):
    return {"content_kind": content, "adult": "true" if adult else "false",
            "numbering_kind": numbering, "pack_scope": pack, "special_kind": special,
            "anime": "true" if anime else "false"}


# --- titles ---------------------------------------------------------------------

_DROP_DOT = re.compile(r"[^\w\s\-&]")


def dotted(title, sep="."):
    """A title as scene names write it: accents and punctuation dropped, words joined."""
    t = ascii_fold(title).replace("&", "and")
    t = _DROP_DOT.sub("", t.replace(":", " ").replace("/", " "))
    words = [w.strip("-") for w in t.split()]
    return sep.join(w for w in words if w)


def spaced(rng, title):
    t = title
    if ":" in t:
        t = t.replace(": ", rng.choice([" - ", " ", ": "])).replace(":", " ")
    t = t.replace("/", " ").replace("?", "" if rng.random() < 0.7 else "?")
    return re.sub(r"\s+", " ", t).strip(" -")



# Words of release tags that also occur in real titles ("Extended Play", "Remux Stories").
def movie_title(ctx):
    rng = ctx.rng
    if ctx.p.movies and rng.random() < 0.55:
        t, y, key = rng.choice(ctx.p.movies)
        if not 1900 <= y <= 2025:
            y = rng.randint(1960, 2024)
        return t, key, y
    t, key = synthetic_title(ctx)
    return t, key, recent_year(rng)


def series_title(ctx):
    rng = ctx.rng
    if ctx.p.movies and rng.random() < 0.3:
        t, y, key = rng.choice(ctx.p.movies)
        return t, key, y if 1900 <= y <= 2025 else recent_year(rng)
    t, key = synthetic_title(ctx)
    return t, key, recent_year(rng)


def recent_year(rng):
    r = rng.random()
    if r < 0.6:
        return rng.randint(2010, 2025)
    if r < 0.9:
        return rng.randint(1990, 2009)
    return rng.randint(1930, 1989)


def group_name(rng, p):
    for _ in range(50):
        r = rng.random()
        if r < 0.3:
            g = rng.choice(p.en_common)[:rng.randint(3, 7)].upper()
        elif r < 0.5:
            g = cap(rng.choice(p.en_common)) + cap(rng.choice(p.en_common))[:rng.randint(2, 6)]
        elif r < 0.62:
            w = rng.choice(p.en_common)[:rng.randint(3, 6)]
            g = w[:-1].upper() + w[-1].lower() if len(w) > 2 else w.upper()
        elif r < 0.72:
            w = rng.choice(p.en_common)[:rng.randint(3, 6)]
            g = "i" + w.upper() if rng.random() < 0.5 else w.lower() + w[:1].upper()
        elif r < 0.8:
            w = rng.choice(p.en_common)[:rng.randint(3, 8)]
            g = "".join(c.upper() if rng.random() < 0.5 else c for c in w)
        elif r < 0.87:
            g = rng.choice(p.en_acronym) + str(rng.randint(0, 99)) if p.en_acronym else "GRP"
        elif r < 0.93:
            w = rng.choice(p.en_common)[:rng.randint(4, 7)].upper()
            g = w.replace("E", "3").replace("O", "0").replace("A", "4")
        else:
            g = cap(rng.choice(p.en_common))
        if usable_group(g) and g[0].isalnum():
            return g
    return "GRP"


def anime_group(rng, p):
    r = rng.random()
    w = cap(rng.choice(p.en_common))
    if r < 0.25:
        g = w + "Subs"
    elif r < 0.4:
        g = w + "-raws"
    elif r < 0.5:
        g = w + " Fansub"
    elif r < 0.6:
        g = w + "-Subs"
    elif r < 0.7:
        g = w + "Raws"
    else:
        g = group_name(rng, p)
    return g


def han_word(rng, p, lo=2, hi=4):
    return "".join(rng.choice(p.han) for _ in range(rng.randint(lo, hi)))


def cn_group(rng, p):
    suffix = rng.choice(["字幕组", "字幕组", "字幕社", "压制组", "字幕組", "漫游字幕组", "动漫", "汉化组"])
    return han_word(rng, p) + suffix


def hex8(rng, lower=False):
    s = "".join(rng.choice(HEX) for _ in range(8))
    return s.lower() if lower else s


def site_domain(rng, p):
    w = rng.choice(p.en_common)[:rng.randint(4, 9)]
    w = w.lower() if rng.random() < 0.5 else cap(w)
    tld = rng.choice([".com", ".org", ".net", ".to", ".me", ".cc", ".co", ".info", ".tv"])
    pre = "www." if rng.random() < 0.6 else ""
    return pre + w + tld


def size_tag(rng):
    if rng.random() < 0.6:
        return "%.2fGB" % rng.uniform(0.3, 60) if rng.random() < 0.7 else "%.1f GB" % rng.uniform(0.3, 60)
    return "%dMB" % rng.randint(150, 1400)


# --- shared pieces --------------------------------------------------------------------

class Style:
    __slots__ = ("sep", "title_sep", "group_sep")

    def __init__(self, sep, title_sep, group_sep="-"):
        self.sep = sep
        self.title_sep = title_sep
        self.group_sep = group_sep


DOT = Style(".", ".")
SPACE = Style(" ", " ")
UNDER = Style("_", "_")


def put_sep(n, s):
    if n.pos and not n.ends_with_sep():
        n.sep(s)


def maybe_banner(ctx, n, prob=0.04):
    rng = ctx.rng
    if rng.random() >= prob:
        return
    d = site_domain(rng, ctx.p)
    r = rng.random()
    if r < 0.4:
        n.add(d, "site_banner")
        n.sep(rng.choice([" - ", " - ", "_", "."]))
    elif r < 0.8:
        o, c = rng.choice([("[", "] "), ("[ ", " ] - "), ("(", ") "), ("【", "】")])
        n.sep(o)
        n.add(d, "site_banner")
        n.sep(c)
    else:
        n.add(d, "site_banner")
        n.sep(" ")


RES_WORDS = [("FullHD", "1080p", "resolution"), ("FULLHD", "1080p", "resolution"),
             ("1280*720", "720p", "frame_size"), ("1920*1080", "1080p", "frame_size")]
RES_WORDS_SPACED = RES_WORDS + [
    ("Full HD", "1080p", "resolution"), ("(480)", "480p", "resolution"), ("(720)", "720p", "resolution"),
    ("3840 x 1608", "2160p", "frame_size"), ("1920 x 800", "1080p", "frame_size"),
    ("(1280x720)", "720p", "frame_size"), ("(1920x1080)", "1080p", "frame_size")]


def scene_video_tail(ctx, n, st, kind, year_given=True, lang_p=0.1):
    """Tags, resolution, source, HDR, audio and codec in scene and P2P order, then the group."""
    rng = ctx.rng
    s = st.sep
    # Tags before the resolution.
    if rng.random() < 0.12:
        t, lab, _f = rng.choice(V.EDITION)
        put_sep(n, s)
        n.edition(t, lab)
    if rng.random() < 0.09:
        t, f = rng.choice(V.TAG)
        put_sep(n, s)
        n.tag(t, f)
    if rng.random() < 0.02:
        put_sep(n, s)
        n.add(rng.choice(V.THREE_D)[0], "edition")
        n.set("three_d", True)
    if rng.random() < lang_p:
        r = rng.random()
        put_sep(n, s)
        if r < 0.38:
            t, codes = rng.choice(V.AUDIO_LANG)
            n.language(t, codes)
            if rng.random() < 0.3:
                n.sep(s)
                n.dual_audio("DL")
        elif r < 0.54:
            t, codes = rng.choice(V.MULTI_AUDIO)
            n.language(t, codes)
        elif r < 0.64:
            t, codes = rng.choice(V.SUB_LANG)
            n.language(t, codes, "subtitle_language")
        else:
            language_tags(ctx, n, s)
    if ctx.aux.random() < 0.05:
        put_sep(n, s)
        L.scene_languages(ctx, n, s)
    if rng.random() < 0.03:
        put_sep(n, s)
        t, codes = rng.choice(V.HARDSUB)
        n.hardsub(t, codes)
    src_kind = kind
    uhd_prefix = (kind == "uhd" and rng.random() < 0.75) or (kind == "remux" and rng.random() < 0.3)
    # Resolution and source.
    res_first = rng.random() < 0.9
    hybrid = rng.random() < 0.03

    def put_res():
        if src_kind in ("dvd", "low") and rng.random() < 0.7:
            return
        if src_kind == "tv" and rng.random() < 0.35:
            return
        put_sep(n, s)
        rr = rng.random()
        if rr < 0.05 and not uhd_prefix:
            t, v = L.frame_size(ctx, *rng.choice(V.FRAME_SIZE))
            n.resolution(t, v, "frame_size")
        elif rr < 0.07 and src_kind in ("uhd", "web", "remux"):
            t = rng.choice(["4K", "4k"] if uhd_prefix else ["4K", "UHD", "4k"])
            n.resolution(t, "2160p")
        elif rr < 0.09 and src_kind not in ("uhd", "remux") and not uhd_prefix:
            # FullHD, Full HD, 1280*720, 3840 x 1608 (the tier of the width), (480), (1280x720)
            t, v, lab = rng.choice(RES_WORDS_SPACED if s == " " else RES_WORDS)
            if t.startswith("("):
                n.sep("(")
                n.resolution(t[1:-1], v, lab)
                n.sep(")")
            else:
                n.resolution(t, v, lab)
        elif rr < 0.1 and src_kind not in ("uhd", "remux") and not uhd_prefix:
            # a bare height in brackets: [720]
            t, v = rng.choice([("720", "720p"), ("1080", "1080p"), ("480", "480p"), ("576", "480p")])
            if s == " ":
                n.sep("[")
                n.resolution(t, v)
                n.sep("] ")
            else:
                n.resolution(t, v)
        else:
            t, v = rng.choice(V.RESOLUTION)
            if (src_kind == "uhd" or uhd_prefix) and v != "2160p":
                t, v = "2160p", "2160p"
            n.resolution(t, v)

    def put_src():
        put_sep(n, s)
        if src_kind == "web":
            if rng.random() < 0.6:
                t, v = rng.choice(V.PLATFORM)
                n.platform(t, v)
                n.sep(s)
            t, v = L.source_spelling(ctx, n, s, "web", *rng.choice(V.WEB_SOURCE))
            n.source(t, v)
        elif src_kind in ("disc", "uhd", "remux"):
            if uhd_prefix:
                n.source("UHD", "BluRay")
                n.sep(s)
            t, v = rng.choice(REMUX_DISC if src_kind == "remux" else V.DISC_SOURCE)
            if src_kind == "disc":
                t, v = L.source_spelling(ctx, n, s, "disc", t, v)
            n.source(t, v)
            if src_kind == "remux" and "REMUX" not in t.upper():
                n.sep(s)
                t2, v2 = rng.choice(V.REMUX_WORDS)
                n.source(t2, v2, remux=True)
        elif src_kind == "tv":
            t, v = rng.choice(V.TV_SOURCE)
            n.source(t, v)
        elif src_kind == "dvd":
            t, v = L.source_spelling(ctx, n, s, "dvd", *rng.choice(V.DVD_SOURCE))
            n.source(t, v)
        else:
            t, v = L.source_spelling(ctx, n, s, "low", *rng.choice(V.LOW_SOURCE))
            n.source(t, v)

    if hybrid:
        put_sep(n, s)
        n.add(rng.choice(V.HYBRID_TAG)[0], "edition")
        n.set("hybrid", True)
    if src_kind == "disc" and rng.random() < 0.04:
        # BD-720, BD-1080: the disc and the height in one stretch
        put_sep(n, s)
        n.source("BD", "BluRay")
        n.sep(rng.choice(["-", "-", s]))
        t, v = rng.choice([("720", "720p"), ("1080", "1080p"), ("720p", "720p"), ("1080p", "1080p")])
        n.resolution(t, v)
    elif res_first:
        put_res()
        put_src()
    else:
        put_src()
        put_res()
    # HDR for UHD and some web.
    if src_kind in ("uhd", "remux", "web") and n.rec.get("resolution") == "2160p" and rng.random() < 0.75:
        r = rng.random()
        put_sep(n, s)
        if r < 0.35:
            n.hdr("DV", "DV")
            n.sep(s)
            t2 = rng.choice(["HDR", "HDR10", "HDR", "HDR10+"])
            n.hdr(t2, "HDR10+" if t2 == "HDR10+" else "HDR10")
        else:
            t, v = rng.choice(V.HDR)
            n.hdr(t, v)
    if rng.random() < 0.08:
        put_sep(n, s)
        t, v = rng.choice(V.BIT_DEPTH)
        n.bit_depth(t, v)
    # Audio.
    codec_first = rng.random() < 0.15
    audio_p = {"web": 0.8, "remux": 0.95, "uhd": 0.8, "disc": 0.45, "tv": 0.1, "dvd": 0.45,
               "low": 0.4}[src_kind]

    def put_audio():
        if rng.random() >= audio_p:
            return
        put_sep(n, s)
        if src_kind == "web":
            t, v = rng.choice(V.AUDIO_WEB)
        elif src_kind in ("dvd", "low"):
            t, v = rng.choice(V.AUDIO_OLD)
        else:
            t, v = rng.choice(V.AUDIO_DISC)
        n.audio(t, v, "audio_codec")
        if rng.random() < 0.85 and v not in ("MP3",):
            r = rng.random()
            if r < 0.7 and not t[-1].isdigit():
                pass
            else:
                n.sep(s)
            ct, cv = rng.choice(V.CHANNELS)
            # DD2 0, DDP5 1: dots turned into spaces
            spaced_dots = s == " " and "." in ct and rng.random() < 0.3
            ct, cv = L.channels(ctx, ct, cv)
            if spaced_dots and ct.count(".") == 1:
                ct = ct.replace(".", " ")
            n.audio(ct, cv, "audio_channels")
        if v in ("TrueHD", "DDP") and rng.random() < 0.35:
            n.sep(s)
            ft, fv = rng.choice(V.AUDIO_FEATURE)
            n.audio(ft, fv, "audio_feature")

    def put_codec():
        put_sep(n, s)
        if src_kind == "web":
            src = n.rec.get("source")
            table = V.CODEC_WEB if src == "WEB-DL" or (src == "WEB" and rng.random() < 0.5) else V.CODEC_ENCODE
            t, v = rng.choice(table)
        elif src_kind == "remux":
            t, v = rng.choice([("AVC", "H.264"), ("HEVC", "HEVC"), ("VC-1", "VC-1"), ("MPEG-2", "MPEG-2"),
                               ("AVC", "H.264"), ("HEVC", "HEVC")])
        elif src_kind in ("dvd", "low"):
            t, v = L.old_codec(ctx, *rng.choice(V.CODEC_OLD if rng.random() < 0.6 else V.CODEC_ENCODE))
        elif src_kind == "uhd":
            t, v = rng.choice([("x265", "HEVC"), ("HEVC", "HEVC"), ("x265", "HEVC"), ("H.265", "HEVC")])
        else:
            t, v = rng.choice(V.CODEC_ENCODE if rng.random() < 0.85 else V.CODEC_NAME)
        n.codec(t, v)
        if v == "HEVC" and t[0] in "xX" and rng.random() < 0.05 and n.rec.get("resolution") in (None, "2160p"):
            n.sep("-")
            n.resolution("4K", "2160p")  # x265-4K

    if codec_first:
        put_codec()
        put_audio()
    else:
        put_audio()
        put_codec()
    if rng.random() < 0.04:
        put_sep(n, s)
        t, v = rng.choice(V.CONTAINER_TAG)
        n.extension(t, v, "container")
    if ctx.aux.random() < 0.012:
        # Title.2019.1080p.WEB-DL.1.4.GB.x264-GRP: a size among the tags
        put_sep(n, s)
        z = L.dotted_size(ctx)
        n.add(z.replace(".GB", " GB").replace(".MB", " MB") if s == " " else z, "size_tag")
    if s == "." and ctx.aux.random() < 0.015:
        # ....x264.NL-GROUP, ....x264.ENG-GROUP: a short language code before the group
        put_sep(n, s)
        t, c = ctx.aux.choice([("NL", "nld"), ("NL", "nld"), ("CZ", "ces"), ("SK", "slk"), ("LV", "lav"),
                               ("HUN", "hun"), ("TUR", "tur"), ("ENG", "eng"), ("GER", "deu"),
                               ("ITA", "ita"), ("spa", "spa"), ("eng", "eng"), ("FRE", "fra")])
        n.language(t, [c])
    # Group.
    if rng.random() < 0.93:
        trailing_group(ctx, n, st)
    elif rng.random() < 0.3:
        # A bare word at the end that is no group.
        n.sep(s)
        n.add(rng.choice(NOT_A_GROUP), "other")
    elif s == " " and ctx.aux.random() < 0.5:
        # DVDRip XviD WORD: a bare word after the tags, no dash, no bracket: no group
        n.sep(s)
        n.add(L.bare_word(ctx), "other")
    L.scene_end(ctx, n, s, site_domain(ctx.aux, ctx.p))


# Words left at the end of names that name no group.
NOT_A_GROUP = ("Sample", "READNFO", "Extras", "NEW", "Fixed", "Read.Nfo", "Subbed", "HQ", "Encode",
               "Rip", "Final", "Untouched", "ReEnc")
# Repost and indexer suffixes glued behind the group.
GROUP_SUFFIXES = ("RP", "Obfuscated", "postbot", "xpost", "Rakuten", "AsRequested", "Scrambled",
                  "BUYMORE", "WhiteRev")


def compound_group(rng, p):
    """Group names with inner dashes, dots or an at sign: Name-Raws, A-B1C2, Name@Site, X.Y.Z."""
    for _ in range(20):
        r = rng.random()
        w = cap(rng.choice(p.en_common))[:rng.randint(3, 7)]
        if r < 0.3:
            g = w + "-" + rng.choice(["Raws", "Subs", "HD", "Team", "Rip", "Release", cap(rng.choice(p.en_common))[:5]])
        elif r < 0.5:
            g = "%s-%s%d%s%d" % (rng.choice(HEX[10:] + "XZNQ"), rng.choice("ZKRT"), rng.randint(0, 9),
                                 rng.choice("NMXR"), rng.randint(0, 9))
        elif r < 0.7:
            g = w + "@" + rng.choice([cap(rng.choice(p.en_common))[:6], rng.choice(["HDB", "BTN", "PTP",
                                                                                    "TL", "HDT", "RUTOR"])])
        elif r < 0.85:
            g = ".".join(rng.choice("ABCDEFGHKLMNPRSTVWXZ") for _ in range(rng.randint(3, 4)))
        else:
            g = w.upper() + "-" + rng.choice(["HD", "SD", "X", "NL", "DE"])
        if usable_group(g) and usable_group(g.split("-")[0]):
            return g
    return group_name(rng, p)


GLUED_SUBS = [("NLSubs", ["nld"]), ("NLSubs", ["nld"]), ("NL.Subs", ["nld"]), ("SWESUB", ["swe"]),
              ("DKsubs", ["dan"]), ("PLSUB", ["pol"]), ("EngSub", ["eng"]), ("ESub", ["eng"])]


def title_word(ctx, n, st, p=0.02):
    """A language or edition word right after the title, before the year or the numbering.

    Title.FRENCH.2018, Title German 2014 720p, Title.iTALiAN.S01E03, Title EXTENDED 2003:
    the word gets its own span, never the title's."""
    rng = ctx.rng
    if rng.random() >= p:
        return
    n.sep(st.sep)
    r = rng.random()
    if r < 0.45:
        t, codes = rng.choice(V.AUDIO_LANG)
        n.language(t, codes)
    elif r < 0.65:
        t, codes = rng.choice(PRE_YEAR_LANG)
        n.language(t, codes)
    else:
        t, lab = rng.choice(PRE_YEAR_EDITION)
        n.edition(t.replace(".", st.sep), lab)


PRE_YEAR_LANG = [("German", ["deu"]), ("German", ["deu"]), ("French", ["fra"]), ("Italian", ["ita"]),
                 ("Spanish", ["spa"]), ("Dutch", ["nld"]), ("Polish", ["pol"]), ("Russian", ["rus"]),
                 ("Deutsch", ["deu"]), ("Swedish", ["swe"])]
PRE_YEAR_EDITION = [("EXTENDED", "Extended"), ("EXTENDED", "Extended"), ("Extended", "Extended"),
                    ("UNRATED", "Unrated"), ("UNRATED", "Unrated"), ("Unrated", "Unrated"),
                    ("UNCUT", "Uncut"), ("Directors.Cut", "Director's Cut"), ("REMASTERED", "Remastered"),
                    ("THEATRICAL", "Theatrical"), ("IMAX", "IMAX")]


def trailing_group(ctx, n, st):
    """The group at the end: -GROUP, a space or dot before it, repost and tracker suffixes."""
    rng = ctx.rng
    r = rng.random()
    g = compound_group(rng, ctx.p) if rng.random() < 0.07 else group_name(rng, ctx.p)
    if st.sep == " " and r < 0.06:
        # Title S03E02 720p HDTV x264 [GRP]: a scene-style spaced name closed by a bracketed group
        n.sep(" [")
        n.group(g)
        n.sep("]")
        return
    if r < 0.012:
        # NLSubs-GROUP: a subtitle marker glued before the group's dash
        t, codes = rng.choice(GLUED_SUBS)
        put_sep(n, st.sep)
        n.language(t, codes, "subtitle_language")
        n.sep("-")
        n.group(g)
        return
    if r < 0.82:
        n.sep(st.group_sep)
        if ctx.aux.random() < 0.015:
            # AAC2.0-Lite-QRX: the group's own dash after the tags' last one
            g = L.dashed_group(ctx, g)
    elif r < 0.9:
        # no dash: Title.2019.1080p.WEB.x264.GROUP; in a spaced name "... x264 WORD"
        # is a bare word, no group
        put_sep(n, st.sep)
        if st.sep != " ":
            g = g.upper() if g[0].isalpha() else g
    else:
        n.sep(" - " if st.sep == " " or rng.random() < 0.2 else "-")
    if r < 0.9 and r >= 0.82 and st.sep == " ":
        n.add(g, "other")
    else:
        n.group(g)
    r = rng.random()
    if r < 0.03:
        n.sep(rng.choice(["[", "-[", " ["]))
        n.add(cap(rng.choice(ctx.p.en_common))[:rng.randint(3, 6)].lower(), "tracker_tag")
        if n.parts[-2].endswith("["):
            n.sep("]")
    elif r < 0.05:
        n.sep("-")
        n.add(rng.choice(GROUP_SUFFIXES), "other")


def language_tags(ctx, n, s):
    """Languages written out, regional audio tags, code lists and subtitle markers."""
    rng = ctx.rng
    r = rng.random()
    if r < 0.35:
        t, codes = rng.choice(V.FULL_LANG)
        n.language(t.replace(" ", s), codes)
    elif r < 0.55:
        t, codes = rng.choice(V.REGIONAL_LANG)
        n.language(t.replace(" ", s), codes)
    elif r < 0.85:
        # ITA ENG SPA (one span each) or Eng-Fre, ENG/JPN (one span)
        k = rng.randint(2, 4)
        picked = []
        for _ in range(k * 3):
            t, c = rng.choice(V.LIST_CODE)
            if c not in [x[1] for x in picked]:
                picked.append((t, c))
            if len(picked) == k:
                break
        if s == " " and rng.random() < 0.5 or len(picked) > 3:
            for i, (t, c) in enumerate(picked):
                if i:
                    n.sep(rng.choice([s, s, ", "]) if s == " " else s)
                n.language(t, [c])
        else:
            joiner = rng.choice(["-", "/", "+"])
            codes = sorted((c for _t, c in picked), key=V.LANG_TABLE_ORDER.index)
            n.language(joiner.join(t for t, _c in picked), codes)
    else:
        t, codes = rng.choice(V.SUB_LANG)
        n.language(t.replace(" ", s), codes, "subtitle_language")


def maybe_ext(ctx, n, prob, table=None):
    rng = ctx.rng
    if rng.random() < prob:
        t, v = rng.choice(table or V.VIDEO_EXT)
        n.sep(".")
        n.extension(t, v)


def pick_kind(rng, weights):
    r = rng.random() * sum(w for _, w in weights)
    for k, w in weights:
        r -= w
        if r <= 0:
            return k
    return weights[-1][0]


REMUX_DISC = [("BluRay", "BluRay")] * 6 + [("Bluray", "BluRay"), ("BDRemux", "BluRay"),
                                          ("Blu-ray", "BluRay")]
MOVIE_KINDS = [("web", 40), ("disc", 30), ("uhd", 8), ("remux", 6), ("dvd", 8), ("low", 5), ("tv", 3)]
SERIES_KINDS = [("web", 50), ("tv", 28), ("disc", 14), ("uhd", 3), ("remux", 2), ("dvd", 3)]


# --- families ---------------------------------------------------------------------

def movie_scene(ctx, n):
    rng = ctx.rng
    title, key, year = movie_title(ctx)
    title = N.title_with_year(ctx, title)
    st = DOT if rng.random() < 0.92 else UNDER
    maybe_banner(ctx, n)
    if rng.random() < 0.012:
        # 2021.Title.1080p: the year leads and the title follows
        n.year(year)
        n.sep(st.sep)
        n.title(dotted(title, st.title_sep))
        scene_video_tail(ctx, n, st, pick_kind(rng, MOVIE_KINDS))
        maybe_ext(ctx, n, 0.12)
        return key, G("movie")
    n.title(dotted(title, st.title_sep))
    if rng.random() < 0.03:
        alt, _k = synthetic_title(ctx)
        n.sep(st.sep)
        n.add(rng.choice(["AKA", "aka", "a.k.a"]), "O")
        n.sep(st.sep)
        n.title(dotted(alt, st.title_sep), "ALT")
    title_word(ctx, n, st, 0.025)
    n.sep(st.sep)
    n.year(year)
    scene_video_tail(ctx, n, st, pick_kind(rng, MOVIE_KINDS))
    maybe_ext(ctx, n, 0.12)
    return key, G("movie")


def movie_p2p(ctx, n):
    rng = ctx.rng
    title, key, year = movie_title(ctx)
    title = N.title_with_year(ctx, title)
    maybe_banner(ctx, n, 0.06)
    r = rng.random()
    kind = pick_kind(rng, MOVIE_KINDS)
    if r < 0.08:
        # Title (2021) Hindi 1080p WEB-DL x264 DD5.1 ESubs
        n.title(spaced(rng, title))
        n.sep(" (")
        n.year(year)
        n.sep(") ")
        langs = rng.choice([[("Hindi", ["hin"])], [("Hindi", ["hin"]), ("English", ["eng"])],
                            [("Tamil", ["tam"])], [("Telugu", ["tel"]), ("Hindi", ["hin"])],
                            [("Hindi", ["hin"]), ("Tamil", ["tam"]), ("Telugu", ["tel"])]])
        bracket = len(langs) > 1 and rng.random() < 0.6
        if bracket:
            n.sep("[")
        for i, (t, codes) in enumerate(langs):
            if i:
                n.sep(rng.choice([" + ", "-", " "]))
            n.language(t, codes)
        if len(langs) == 2 and rng.random() < 0.5:
            n.sep(" ")
            n.dual_audio(rng.choice(["Dual Audio", "DUAL"]))
        n.sep("] " if bracket else " ")
        t, v = rng.choice(V.RESOLUTION[:64])
        n.resolution(t, v)
        n.sep(" ")
        t, v = rng.choice(V.WEB_SOURCE + V.DISC_SOURCE[:40] + V.LOW_SOURCE[:10])
        n.source(t, v)
        n.sep(" ")
        t, v = rng.choice(V.CODEC_ENCODE + V.CODEC_NAME[:20])
        n.codec(t, v)
        if rng.random() < 0.8:
            n.sep(" ")
            t, v = rng.choice([("DD5.1", ("DD", "5.1")), ("DDP5.1", ("DDP", "5.1")), ("AAC", ("AAC", None)),
                               ("AAC2.0", ("AAC", "2.0")), ("DD+5.1", ("DD+", "5.1"))])
            codec_t, ch = v
            n.audio(codec_t, {"DD": "DD", "DDP": "DDP", "AAC": "AAC", "DD+": "DDP"}[codec_t], "audio_codec")
            if ch:
                n.audio(ch, ch, "audio_channels")
        if rng.random() < 0.6:
            n.sep(" ")
            t = rng.choice(["ESubs", "ESub", "MSubs"])
            n.language(t, [] if t == "MSubs" else ["eng"], "subtitle_language")
        if rng.random() < 0.5:
            n.sep(" - ")
            n.group(group_name(rng, ctx.p))
    elif r < 0.4:
        # Title (Year) [1080p] [BluRay] [5.1] [GROUP]
        n.title(spaced(rng, title))
        N.put_year(n, rng, year)
        if rng.random() < 0.2:
            t, v = rng.choice(V.EDITION_P2P)
            n.sep(" [" if rng.random() < 0.5 else " ")
            n.edition(t, v)
            if n.parts[-2].endswith("["):
                n.sep("]")
        n.sep(" [")
        t, v = rng.choice(V.RESOLUTION)
        n.resolution(t, v)
        n.sep("] [")
        src = {"web": V.WEB_SOURCE, "tv": V.TV_SOURCE, "dvd": V.DVD_SOURCE, "low": V.LOW_SOURCE}.get(
            kind, V.DISC_SOURCE)
        t, v = rng.choice(src)
        n.source(t, v)
        n.sep("]")
        if ctx.aux.random() < 0.05:
            # [ENG+JPN], [Hindi Dubbed], [Subs EN]: a language bracket among the tags
            n.sep(" [")
            L.scene_languages(ctx, n, " ", brackets=False)
            n.sep("]")
        if rng.random() < 0.5:
            n.sep(" [")
            ct, cv = L.channels(ctx, *rng.choice(V.CHANNELS))
            n.audio(ct, cv, "audio_channels")
            n.sep("]")
        L.trailing_flag(ctx, n, 0.05)
        if rng.random() < 0.6:
            n.sep(" [")
            n.group(group_name(rng, ctx.p) + rng.choice(["", "", ".MX", ".AG"]))
            n.sep("]")
    elif r < 0.75:
        # Title (Year) (1080p BluRay x265 HEVC 10bit AAC 5.1 GROUP)
        n.title(spaced(rng, title))
        N.put_year(n, rng, year)
        o, c = rng.choice([(" (", ")"), (" [", "]")])
        n.sep(o)
        t, v = rng.choice(V.RESOLUTION)
        n.resolution(t, v)
        if rng.random() < 0.05:
            # 1080p-AAC: the audio codec glued to the resolution
            n.sep("-")
            t, v = rng.choice([("AAC", "AAC"), ("AC3", "DD"), ("DD5.1", "DD"), ("MP3", "MP3")])
            n.audio(t, v, "audio_codec")
        n.sep(" ")
        src = {"web": V.WEB_SOURCE, "tv": V.TV_SOURCE, "dvd": V.DVD_SOURCE, "low": V.LOW_SOURCE}.get(
            kind, V.DISC_SOURCE)
        t, v = rng.choice(src)
        n.source(t, v)
        if rng.random() < 0.5:
            n.sep(" ")
            n.codec("x265", "HEVC")
            n.sep(" ")
            n.codec("HEVC", "HEVC")
        else:
            n.sep(" ")
            t, v = rng.choice(V.CODEC_ENCODE + V.CODEC_NAME)
            n.codec(t, v)
        if rng.random() < 0.5:
            n.sep(" ")
            t, v = rng.choice(V.BIT_DEPTH)
            n.bit_depth(t, v)
        if rng.random() < 0.8:
            n.sep(" ")
            t, v = rng.choice(V.AUDIO_P2P)
            n.audio(t, v, "audio_codec")
            n.sep(" ")
            ct, cv = L.channels(ctx, *rng.choice(V.CHANNELS))
            n.audio(ct, cv, "audio_channels")
        if rng.random() < 0.2:
            n.sep(" ")
            t, codes = rng.choice(V.LANG_CODE)
            n.language(t, codes)
        if ctx.aux.random() < 0.04:
            n.sep(" ")
            L.scene_languages(ctx, n, " ", brackets=False)
        if rng.random() < 0.7:
            n.sep(rng.choice([" ", " - "]))
            n.group(group_name(rng, ctx.p))
        n.sep(c)
        if n.spans[-1][2] == "release_group" and ctx.aux.random() < 0.12:
            # (... DDP 5.1 Encoder) [GRP]: the group at the end, the encoder's name inside
            a, b, _lab = n.spans[-1]
            n.spans[-1] = (a, b, "other")
            n.rec.pop("release_group", None)
            o2, c2 = ctx.aux.choice([(" [", "]"), (" ", ""), (" [", "]"), ("-", "")])
            n.sep(o2)
            n.group(group_name(ctx.aux, ctx.p))
            n.sep(c2)
        else:
            L.trailing_flag(ctx, n, 0.03)
    else:
        # Title.2019.1080p.BluRay.DDP5.1.x265.10bit-GROUP or with spaces
        st = SPACE if rng.random() < 0.5 else DOT
        if rng.random() < 0.06:
            # 1999 The Title 1080p ...: the year leads
            n.year(year)
            n.sep(st.sep if rng.random() < 0.7 else " - ")
            n.title(spaced(rng, title) if st is SPACE else dotted(title))
        else:
            n.title(spaced(rng, title) if st is SPACE else dotted(title))
            title_word(ctx, n, st, 0.03)
            n.sep(st.sep)
            n.year(year)
        scene_video_tail(ctx, n, st, kind, lang_p=0.15)
        if rng.random() < 0.4 and n.rec.get("video_codec") == "HEVC":
            pass
    if r < 0.75:
        # [Dual Audio] Title (2001) [BD 1080p]
        L.leading_flag(ctx, n, 0.02)
    maybe_ext(ctx, n, 0.2)
    return key, G("movie")


def _se(rng, s, e, style, sep="."):
    r = rng.random()
    if style == "x":
        return "%dx%02d" % (s, e)
    if r < 0.86:
        return "S%02dE%02d" % (s, e)
    if r < 0.91:
        return "s%02de%02d" % (s, e)
    if r < 0.95:
        # S01.E02, S01 E02, S01_E02: the season and the episode apart
        return "S%02d%sE%02d" % (s, sep, e)
    if r < 0.965:
        return "S%dE%d" % (s, e)
    return "S%dE%02d" % (s, e) if s >= 10 else "S%02dE%02d" % (s, e)


def series_common(ctx, n, st, title, spaced_style):
    """Writes title, optional franchise prefix and year, returns nothing."""
    rng = ctx.rng
    if rng.random() < 0.03 and ctx.p.en_proper:
        fp = rng.choice(ctx.p.en_proper) + ("s" if st is DOT else "'s")
        n.add(fp, "franchise_prefix")
        n.set("franchise_prefix", title_text(n.parts[-1]))
        n.sep(st.sep)
    t = spaced(rng, title) if spaced_style else dotted(title, st.title_sep)
    if rng.random() < 0.03:
        cc = rng.choice(["US", "UK", "AU", "NZ", "CA"])
        t += (" (%s)" % cc) if spaced_style and rng.random() < 0.6 else st.title_sep + cc
    n.title(t)


def series_scene(ctx, n):
    rng = ctx.rng
    title, key, year = series_title(ctx)
    title = N.title_with_year(ctx, title, series=True)
    if rng.random() < 0.008 and not any(c.isdigit() for c in title):
        # Space 1999 S02E04: a year-like number the title keeps, as a marker follows it
        title = "%s %d" % (title, rng.randint(1950, 2030))
    st = DOT if rng.random() < 0.93 else UNDER
    maybe_banner(ctx, n)
    series_common(ctx, n, st, title, False)
    title_word(ctx, n, st, 0.015)
    if rng.random() < 0.12:
        n.sep(st.sep)
        n.year(year)
    r = rng.random()
    s_no = rng.randint(1, 12) if rng.random() < 0.9 else rng.randint(13, 30)
    e_no = rng.randint(1, 24)
    numbering, pack = "season_episode", "single"
    n.sep(st.sep)
    if r < 0.14:
        # Numbering other than SxxExx: 101, 5x14, E204, Season.2.Episode.5, S2016E07, ...
        pack = N.scene_episode(ctx, n, st.sep, s_no, e_no)
    elif r < 0.66:
        n.add(_se(rng, s_no, e_no, "S", st.sep), "season_episode_marker")
        n.set("season", s_no)
        n.set("episode", e_no)
        if rng.random() < 0.25:
            n.sep(st.sep)
            t, _k = synthetic_title(ctx)
            n.title(dotted(t, st.title_sep), "episode_title")
    elif r < 0.72:
        # multi-episode: S01E01E02 or S01E01-E03
        e2 = e_no + rng.randint(1, 2)
        if rng.random() < 0.5:
            n.add("S%02d" % s_no, "season_marker")
            n.add("E%02d" % e_no, "episode_marker")
            n.add("E%02d" % (e_no + 1), "episode_marker")
            e2 = e_no + 1
        elif rng.random() < 0.6:
            n.add("S%02d" % s_no, "season_marker")
            n.add("E%02d-E%02d" % (e_no, e2) if rng.random() < 0.7 else "E%02d-%02d" % (e_no, e2),
                  "episode_marker")
        else:
            n.add("S%02dE%02d-S%02dE%02d" % (s_no, e_no, s_no, e2), "season_episode_marker")
        n.set("season", s_no)
        n.set("episode", e_no)
        n.set("last_episode", e2)
        pack = "episode_batch"
    elif r < 0.84:
        # season pack
        n.add("S%02d" % s_no if rng.random() < 0.85 else N.season_word(rng, s_no).replace(" ", st.sep),
              "season_marker")
        n.set("season", s_no)
        pack = "season"
        if rng.random() < 0.2:
            n.sep(st.sep)
            n.add(rng.choice(["COMPLETE", "Complete"]), "pack_marker")
            n.set("complete", True)
    elif r < 0.9:
        # multi-season / complete
        s2 = s_no + rng.randint(1, 6)
        if rng.random() < 0.5:
            n.add(rng.choice(V.COMPLETE_WORDS)[0], "pack_marker")
            n.set("complete", True)
            n.sep(st.sep)
            pack = "complete"
        else:
            pack = "multi_season"
        if rng.random() < 0.3:
            t, s2 = N.season_list(rng, s_no, dotted=True)
        else:
            t = "S%02d-S%02d" % (s_no, s2) if rng.random() < 0.7 else "S%02d-%02d" % (s_no, s2)
        n.add(t, "season_marker")
        n.set("season", s_no)
        n.set("last_season", s2)
    elif r < 0.97:
        # daily show
        y = recent_year(rng)
        y = max(y, 1995)
        if rng.random() < 0.2:
            N.air_date(n, rng, y, st.sep)
        else:
            mo, d = rng.randint(1, 12), rng.randint(1, 28)
            n.add("%d%s%02d%s%02d" % (y, st.sep, mo, st.sep, d), "year")
            n.set("air_date", "%04d-%02d-%02d" % (y, mo, d))
            n.first("year", y)
        numbering = "date"
        if rng.random() < 0.4:
            n.sep(st.sep)
            t = rng.choice(ctx.p.en_proper) + st.sep + rng.choice(ctx.p.en_proper)
            n.title(t, "episode_title")
    elif r < 0.985:
        # mini-series part
        if rng.random() < 0.3:
            N.part_of(n, rng, e_no, st.sep)
        else:
            n.add("Part%s%d" % (st.sep, e_no % 9 + 1), "episode_marker")
            n.set("episode", e_no % 9 + 1)
    else:
        # volume of a series released in parts
        vno = rng.randint(1, 4)
        n.add(rng.choice(["Vol%s%d", "Volume%s%d", "VOL%s%d"]) % (st.sep, vno), "volume_marker")
        n.set("volume", vno)
        numbering, pack = "volume", "volume"
    scene_video_tail(ctx, n, st, pick_kind(rng, SERIES_KINDS), lang_p=0.08)
    maybe_ext(ctx, n, 0.1 if pack == "single" else 0.0)
    return key, G("series", numbering, pack)


def series_loose(ctx, n, title, s, e):
    """Spaced and underscored episode names numbered other than SxxExx.

    Title 3-11 Ep Title, Title - 2-07 - Ep Title, Title 02_17 720p, Title_03_01_720p,
    Title - Episode 21 - Ep Title, Title - Folge 112 - X, Title #7 - X,
    Title - Staffel 2 - Folge 09 - X (German), Title [Cap.308]."""
    rng = ctx.rng
    k = pick_kind(rng, [("dash", 20), ("under", 14), ("word", 30), ("hash", 8), ("staffel", 12),
                        ("cap", 8), ("se_dot", 8), ("of", 8)])
    under = k == "under" and rng.random() < 0.5
    n.title(spaced(rng, title).replace(" ", "_") if under else spaced(rng, title))
    numbering = "season_episode"
    if k == "dash":
        n.sep(" - " if rng.random() < 0.5 else " ")
        n.add("%d-%02d" % (s, e), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
    elif k == "under":
        n.sep("_" if under else " ")
        n.add("%02d_%02d" % (s, e), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
    elif k == "word":
        e2 = e if rng.random() < 0.75 else rng.randint(23, 180)
        t = rng.choice(["Episode %d", "Episode %02d", "Ep %02d", "Ep. %d", "Folge %d", "Folge %02d",
                        "Episodio %d", "Épisode %d"]) % e2
        n.sep(" - ")
        n.add(t, "episode_marker")
        n.set("episode", e2)
    elif k == "hash":
        n.sep(" ")
        n.add("#%d" % e, "episode_marker")
        n.set("episode", e)
    elif k == "of":
        # a mini-series: Title 5 of 6, Title (1 of 5); the total is no episode
        e = e % 8 + 1
        paren = rng.random() < 0.5
        n.sep(" (" if paren else " ")
        n.add("%d" % e, "episode_marker")
        n.sep(" ")
        n.add("of %d" % (e + rng.randint(0, 5)), "O")
        if paren:
            n.sep(")")
        n.set("episode", e)
    elif k == "staffel":
        sw, ew = rng.choice([("Staffel", "Folge"), ("Staffel", "Folge"), ("Season", "Episode"),
                             ("Saison", "Episode"), ("Temporada", "Capitulo")])
        n.sep(" - ")
        n.add("%s %d" % (sw, s), "season_marker")
        n.sep(" - ")
        n.add("%s %02d" % (ew, e), "episode_marker")
        n.set("season", s)
        n.set("episode", e)
    elif k == "cap":
        # Spanish chapter numbers: Cap.308 is season 3, episode 8
        s1 = min(s, 9)
        n.sep(" [")
        n.add(rng.choice(["Cap.%d%02d", "Cap.%d%02d", "Cap %d%02d"]) % (s1, e), "season_episode_marker")
        n.sep("]")
        n.set("season", s1)
        n.set("episode", e)
    else:
        n.sep(" ")
        n.add("S%d.E%d" % (s, e) if rng.random() < 0.6 else "S%02d.E%02d" % (s, e), "season_episode_marker")
        n.set("season", s)
        n.set("episode", e)
    if k != "cap" and rng.random() < 0.6:
        n.sep(" - " if k in ("word", "hash", "staffel") or rng.random() < 0.5 else " ")
        t, _k = synthetic_title(ctx)
        n.title(t, "episode_title")
    if k == "staffel" and sw == "Staffel" and rng.random() < 0.6:
        n.sep(" (")
        n.language(rng.choice(["German", "German", "Deutsch"]), ["deu"])
        n.sep(")")
    r = rng.random()
    if under and r < 0.5:
        n.sep("_")
        t, v = rng.choice([("720p", "720p"), ("1080p", "1080p"), ("480p", "480p")])
        n.resolution(t, v)
    elif r < 0.35:
        scene_video_tail(ctx, n, SPACE, rng.choice(["tv", "web"]))
    elif r < 0.6 and not under:
        n.sep(" [")
        t, v = rng.choice([("720p", "720p"), ("1080p", "1080p"), ("480p", "480p")])
        n.resolution(t, v)
        n.sep("]")
    t, v = rng.choice([("mkv", "mkv"), ("mp4", "mp4"), ("avi", "avi")])
    if r >= 0.35 or rng.random() < 0.3:
        n.sep(".")
        n.extension(t, v)
    return G("series", numbering, "single")


def series_p2p(ctx, n):
    rng = ctx.rng
    title, key, year = series_title(ctx)
    title = N.title_with_year(ctx, title, series=True)
    maybe_banner(ctx, n, 0.06)
    r = rng.random()
    numbering, pack = "season_episode", "single"
    s_no, e_no = rng.randint(1, 10), rng.randint(1, 22)
    if r < 0.06:
        return key, series_loose(ctx, n, title, s_no, e_no)
    if r < 0.35:
        # Show Name - S01E02 - Episode Title [1080p WEB-DL x264]
        series_common(ctx, n, SPACE, title, True)
        if rng.random() < 0.25:
            if rng.random() < 0.15:
                n.sep(" (")
                N.year_range(n, rng, year)
                n.sep(")")
            else:
                N.put_year(n, rng, year)
        pack = N.p2p_episode(ctx, n, s_no, e_no)
        if rng.random() < 0.6:
            n.sep(" - ")
            t, _k = synthetic_title(ctx)
            n.title(t, "episode_title")
        o, c = rng.choice([(" [", "]"), (" (", ")")])
        n.sep(o)
        t, v = rng.choice(V.RESOLUTION)
        n.resolution(t, v)
        n.sep(" ")
        t, v = rng.choice(V.WEB_SOURCE + V.TV_SOURCE)
        n.source(t, v)
        if rng.random() < 0.7:
            n.sep(" ")
            t, v = rng.choice(V.CODEC_ENCODE + V.CODEC_WEB)
            n.codec(t, v)
        n.sep(c)
        if rng.random() < 0.3:
            n.sep("-")
            n.group(group_name(rng, ctx.p))
    elif r < 0.55:
        # Show Name Season 1 Episode 2 / Season 1 complete
        series_common(ctx, n, SPACE, title, True)
        n.sep(" ")
        sw = rng.choice(V.SEASON_WORDS)
        if rng.random() < 0.6:
            if rng.random() < 0.5:
                st_, et_ = N._words(rng, s_no, e_no, " ")
            else:
                st_, et_ = "%s %d" % (sw, s_no), "Episode %d" % e_no
            n.add(st_, "season_marker")
            n.sep(rng.choice([" ", " ", " - ", ", "]))
            n.add(et_, "episode_marker")
            n.set("season", s_no)
            n.set("episode", e_no)
        elif rng.random() < 0.2:
            t, s2 = N.season_list(rng, s_no)
            n.add(t, "season_marker")
            n.set("season", s_no)
            n.set("last_season", s2)
            pack = "multi_season"
        else:
            n.add("%s %d" % (sw, s_no) if rng.random() < 0.5 else N.season_word(rng, s_no), "season_marker")
            n.set("season", s_no)
            pack = "season"
            if rng.random() < 0.4:
                n.sep(" ")
                n.add(rng.choice(["Complete", "COMPLETE"]), "pack_marker")
                n.set("complete", True)
        st = SPACE
        scene_video_tail(ctx, n, st, pick_kind(rng, SERIES_KINDS))
    elif r < 0.62:
        # Show Name - 2023.06.12 - Guest [720p HDTV]: a daily show by its air date
        series_common(ctx, n, SPACE, title, True)
        n.sep(rng.choice([" - ", " "]))
        N.air_date(n, rng, max(recent_year(rng), 1995), " ")
        numbering = "date"
        if rng.random() < 0.4:
            n.sep(" - ")
            n.title(rng.choice(ctx.p.en_proper) + " " + rng.choice(ctx.p.en_proper), "episode_title")
        scene_video_tail(ctx, n, SPACE, rng.choice(["tv", "web"]))
    elif r < 0.75:
        # Show.Name.1x02.Episode.Title.HDTV.XviD-GROUP
        series_common(ctx, n, DOT, title, False)
        n.sep(".")
        if N.cross_run(n, rng, s_no, e_no) > e_no:
            pack = "episode_batch"
        if rng.random() < 0.5:
            n.sep(".")
            t, _k = synthetic_title(ctx)
            n.title(dotted(t), "episode_title")
        scene_video_tail(ctx, n, DOT, rng.choice(["tv", "dvd", "web"]))
    else:
        # Show Name S01 1080p BluRay x265-GROUP / Show Name (2019) S01-S03
        series_common(ctx, n, SPACE, title, True)
        if rng.random() < 0.4:
            o, c = N.year_sep(rng)
            n.sep(o)
            if rng.random() < 0.25:
                N.year_range(n, rng, year)
            else:
                n.year(year)
            n.sep(c)
        n.sep(" ")
        if rng.random() < 0.15:
            t, s2 = N.season_list(rng, s_no)
            n.add(t, "season_marker")
            n.set("season", s_no)
            n.set("last_season", s2)
            pack = "multi_season"
        elif rng.random() < 0.7:
            n.add("S%02d" % s_no if rng.random() < 0.85 else "S%d" % s_no, "season_marker")
            n.set("season", s_no)
            pack = "season"
        else:
            s2 = s_no + rng.randint(1, 5)
            n.add("S%02d-S%02d" % (s_no, s2), "season_marker")
            n.set("season", s_no)
            n.set("last_season", s2)
            pack = "multi_season"
        scene_video_tail(ctx, n, SPACE, pick_kind(rng, SERIES_KINDS))
    maybe_ext(ctx, n, 0.15 if pack == "single" else 0.0)
    return key, G("series", numbering, pack)


# --- anime ------------------------------------------------------------------------

def _kana_table():
    rows = ("あア:a いイ:i うウ:u えエ:e おオ:o かカ:ka きキ:ki くク:ku けケ:ke こコ:ko さサ:sa "
            "しシ:shi すス:su せセ:se そソ:so たタ:ta ちチ:chi つツ:tsu てテ:te とト:to なナ:na "
            "にニ:ni ぬヌ:nu ねネ:ne のノ:no はハ:ha ひヒ:hi ふフ:fu へヘ:he ほホ:ho まマ:ma みミ:mi "
            "むム:mu めメ:me もモ:mo やヤ:ya ゆユ:yu よヨ:yo らラ:ra りリ:ri るル:ru れレ:re ろロ:ro "
            "わワ:wa をヲ:wo んン:n がガ:ga ぎギ:gi ぐグ:gu げゲ:ge ごゴ:go ざザ:za じジ:ji ずズ:zu "
            "ぜゼ:ze ぞゾ:zo だダ:da ぢヂ:ji づヅ:zu でデ:de どド:do ばバ:ba びビ:bi ぶブ:bu べベ:be "
            "ぼボ:bo ぱパ:pa ぴピ:pi ぷプ:pu ぺペ:pe ぽポ:po ゃャ:ya ゅュ:yu ょョ:yo")
    t = {}
    for item in rows.split():
        ks, r = item.split(":")
        for k in ks:
            t[k] = r
    return t


KANA = _kana_table()


def romaji(s):
    """A plain kana-to-Latin reading (Hepburn-like), good enough for title words."""
    out = []
    i = 0
    chars = list(s)
    while i < len(chars):
        c = chars[i]
        nxt = chars[i + 1] if i + 1 < len(chars) else ""
        if c in "っッ":
            r = KANA.get(nxt, "")
            out.append(r[:1] if r else "")
        elif c == "ー":
            out.append(out[-1][-1:] if out and out[-1] else "")
        elif c in KANA:
            r = KANA[c]
            if nxt and nxt in "ゃャゅュょョ" and r.endswith("i"):
                y = KANA[nxt]
                r = (r[:-1] if r in ("shi", "chi", "ji") else r[:-1] + "y") + (
                    y[1:] if r in ("shi", "chi", "ji") else y[1:])
                i += 1
            out.append(r)
        elif c in " 　":
            out.append(" ")
        else:
            out.append("")
        i += 1
    words = "".join(out).split()
    return " ".join(cap(w) for w in words)


def anime_titles(ctx, want_latin=True):
    """(latin title or None, japanese title, chinese title or None, key, work)"""
    rng = ctx.rng
    p = ctx.p
    w, key = rng.choice(p.bangumi)
    en = rng.choice(w["en"]) if w["en"] else None
    if en is None and all(c in KANA or c in " 　ー" for c in w["ja"]):
        en = romaji(w["ja"]) or None
    zh = rng.choice(w["zh"]) if w["zh"] else None
    return en, w["ja"], zh, key, w


def anime_loose(ctx, n, title):
    """Episode files named without a group: the bare number beside the title.

    Title 05 1080p WEB x264.mkv, Title_23.avi, Title 13 RAW (TBS 1280x720 x264 AAC).mp4,
    12. Title (BD 720p).mkv, 003 - Title - Episode Title.mp4, Title - 047 - Episode Title.mkv"""
    rng = ctx.rng
    e = rng.randint(1, 26) if rng.random() < 0.8 else rng.randint(27, 400)
    num = "%02d" % e if e < 100 else "%03d" % e
    if e < 100 and rng.random() < 0.15:
        num = "%03d" % e
    k = pick_kind(rng, [("tags", 30), ("under", 20), ("raw", 12), ("lead_dot", 12), ("lead_dash", 14),
                        ("dash_title", 12)])
    if k in ("lead_dot", "lead_dash"):
        n.add(num, "episode_marker")
        n.sep(". " if k == "lead_dot" else " - ")
        n.title(spaced(rng, title))
    elif k == "under":
        n.title(spaced(rng, title).replace(" ", "_"))
        n.sep(rng.choice(["_", "_", "_-_"]))
        n.add(num, "episode_marker")
    else:
        n.title(spaced(rng, title))
        n.sep(" - " if k == "dash_title" else " ")
        n.add(num, "episode_marker")
    n.set("episode", e)
    if k in ("lead_dash", "dash_title") or (k == "lead_dot" and rng.random() < 0.3):
        n.sep(" - ")
        t, _k = synthetic_title(ctx)
        n.title(t, "episode_title")
    if k == "tags" or (k in ("lead_dash", "dash_title") and rng.random() < 0.4):
        n.sep(" ")
        t, v = rng.choice([("1080p", "1080p"), ("1080p", "1080p"), ("720p", "720p"), ("480p", "480p")])
        n.resolution(t, v)
        if rng.random() < 0.7:
            n.sep(" ")
            n.source(*rng.choice([("WEB", "WEB"), ("WEB-DL", "WEB-DL"), ("WEBRip", "WEBRip"),
                                  ("BD", "BluRay"), ("HDTV", "HDTV")]))
        if rng.random() < 0.7:
            n.sep(" ")
            n.codec(*rng.choice([("x264", "H.264"), ("x265", "HEVC"), ("HEVC", "HEVC"), ("H264", "H.264")]))
    elif k == "raw":
        # Title 13 RAW (TBS 1280x720 x264 AAC): a Japanese broadcast capture
        n.sep(" ")
        n.add(rng.choice(["RAW", "Raw", "RAW"]), "other")
        n.sep(" (")
        n.add(rng.choice(["TBS", "BS11", "AT-X", "MX", "CX", "TX"]), "other")
        n.sep(" ")
        t, v = rng.choice([("1280x720", "720p"), ("1920x1080", "1080p"), ("1440x1080", "1080p")])
        n.resolution(t, v, "frame_size")
        n.sep(" ")
        n.codec("x264", "H.264")
        n.sep(" ")
        n.audio("AAC", "AAC", "audio_codec")
        n.sep(")")
    elif k == "lead_dot" and rng.random() < 0.7:
        n.sep(" (")
        n.source(*rng.choice([("BD", "BluRay"), ("BD", "BluRay"), ("DVD", "DVD"), ("TV", "HDTV")]))
        n.sep(" ")
        t, v = rng.choice([("720p", "720p"), ("1080p", "1080p"), ("480p", "480p")])
        n.resolution(t, v)
        n.sep(")")
    t, v = rng.choice([("mkv", "mkv"), ("mkv", "mkv"), ("mp4", "mp4"), ("avi", "avi")])
    n.sep(".")
    n.extension(t, v)
    return G("animated_series", "absolute", "single", anime=True)


def anime_fansub(ctx, n):
    rng = ctx.rng
    p = ctx.p
    latin, ja, zh, key, work = anime_titles(ctx)
    typ = work["type"]
    special, numbering, pack = "none", "absolute", "single"
    content = "animated_series"
    crc_lower = rng.random() < 0.2
    if latin is None or rng.random() < 0.05:
        main = ja
    else:
        main = latin
    r = rng.random()
    if r < 0.12 and latin is not None:
        # Scene-style web release of anime with season markers.
        n.title(dotted(main))
        n.sep(".")
        s_no, e_no = rng.randint(1, 4), rng.randint(1, 24)
        n.add("S%02dE%02d" % (s_no, e_no), "season_episode_marker")
        n.set("season", s_no)
        n.set("episode", e_no)
        n.sep(".")
        t, v = rng.choice(V.RESOLUTION[:50])
        n.resolution(t, v)
        n.sep(".")
        t, v = rng.choice(V.ANIME_PLATFORM)
        n.platform(t, v)
        n.sep(".")
        n.source("WEB-DL" if rng.random() < 0.7 else "WEBRip", None)
        n.rec["source"] = "WEB-DL" if n.parts[-1] == "WEB-DL" else "WEBRip"
        n.sep(".")
        t, v = rng.choice([("AAC", "AAC"), ("DDP", "DDP"), ("AAC", "AAC")])
        n.audio(t, v, "audio_codec")
        n.audio("2.0", "2.0", "audio_channels")
        n.sep(".")
        t, v = rng.choice(V.CODEC_WEB)
        n.codec(t, v)
        if rng.random() < 0.3:
            n.sep(".")
            n.add(rng.choice(["MultiSubs", "Multi-Subs"]), "subtitle_language")
            n.set("multi_subs", True)
        n.sep("-")
        n.group(group_name(rng, p))
        maybe_ext(ctx, n, 0.5)
        return key, G("animated_series", "season_episode", "single", anime=True)
    if r < 0.135 and latin is not None and typ != "movie":
        return key, anime_loose(ctx, n, main)
    # [Group] Title - 05v2 [1080p][HEVC][ABCD1234].mkv
    lead = rng.random() < 0.02
    if lead:
        # 07 - Show Name [720p].mkv: a file named by its number first
        e = rng.randint(1, 26)
        n.add("%02d" % e, "episode_marker")
        n.set("episode", e)
        n.sep(" - ")
        trail_g, lead_res = False, False
    else:
        trail_g, lead_res = lead_group(ctx, n)
    ts = N.title_season(main) if typ != "movie" and rng.random() < 0.8 else None
    if ts:
        # A work title that ends in its season: the season is a marker of its own.
        n.title(spaced(rng, ts[0]))
        n.sep(" " if rng.random() < 0.8 else " - ")
        n.add(ts[1], "season_marker")
        n.set("season", ts[2])
        numbering = "season_episode"
    else:
        n.title(spaced(rng, main))
    if not ts and latin is not None and main == latin and rng.random() < 0.08:
        n.sep(" / ")
        n.title(ja, "ALT")
    if not lead and "season" not in n.rec and rng.random() < 0.1:
        season = rng.randint(2, 4)
        sw = N.anime_season(rng, season)
        n.sep(" ")
        n.add(sw, "season_marker")
        n.set("season", season)
        # With a season stated, the episode number counts within that season.
        numbering = "season_episode"
    if lead:
        pass
    elif "season" not in n.rec and (typ == "movie" or rng.random() < 0.04):
        special = "movie"
        content = "animated_movie"
        numbering = "none"
        if rng.random() < 0.5 and main == latin:
            n.sep(" ")
            n.add(rng.choice(["The Movie", "Movie", "Gekijouban"]), "special_marker")
        if rng.random() < 0.6:
            n.sep(" (")
            y = work["year"] or recent_year(rng)
            n.year(y)
            n.sep(")")
    elif typ == "ova" and rng.random() < 0.7:
        special = "ova"
        t, _k = rng.choice([("OVA", "ova"), ("OAD", "ova"), ("OVA", "ova")])
        n.sep(" - " if rng.random() < 0.6 else " ")
        n.add(t, "special_marker")
        if rng.random() < 0.6:
            e = rng.randint(1, 6)
            n.sep(" ")
            n.add("%02d" % e, "episode_marker")
            n.set("episode", e)
    else:
        _longtail.paren_year(ctx, n, work["year"])
        rr = rng.random()
        if rr < 0.12:
            N.anime_batch(ctx, n)
            pack = "episode_batch"
        elif rr < 0.16:
            special = N.anime_special(ctx, n)
        else:
            N.anime_episode(ctx, n)
    # Technical brackets.
    style = rng.random()
    bd = rng.random() < 0.3
    bits = []
    if bd:
        bits.append(("src", "BD" if rng.random() < 0.6 else "BDRip"))
    elif rng.random() < 0.25:
        bits.append(("src", rng.choice(["WEB-DL", "WEBRip", "WEB"])))
        if rng.random() < 0.4:
            bits.insert(0, ("plat", None))
    t, v = rng.choice([("1080p", "1080p")] * 6 + [("720p", "720p")] * 2 + [("480p", "480p"),
                      ("2160p", "2160p"), ("1920x1080", "1080p"), ("1280x720", "720p")])
    if not lead_res:
        bits.append(("res", (t, v)))
    if rng.random() < 0.6:
        bits.append(("codec", rng.choice([("HEVC", "HEVC"), ("x265", "HEVC"), ("x264", "H.264"),
                                          ("AVC", "H.264"), ("HEVC", "HEVC"), ("H265", "HEVC"),
                                          ("H264", "H.264"), ("x264 - AVC", "H.264"),
                                          ("x265 - HEVC", "HEVC")])))
        if rng.random() < 0.4:
            bits.append(("bits", rng.choice(V.BIT_DEPTH[:30])))
    elif rng.random() < 0.1:
        bits.append(("hi10", rng.choice(V.HI10P)))
    if rng.random() < 0.45:
        bits.append(("audio", rng.choice(V.AUDIO_ANIME)))
    if rng.random() < 0.08:
        bits.append(("dual", rng.choice(V.DUAL_AUDIO[:19])))
    if rng.random() < 0.05:
        bits.append(("engdub", None))
    if rng.random() < 0.06:
        bits.append(("multisub", None))
    if rng.random() < 0.5 and pack == "single" and special != "movie":
        bits.append(("crc", None))
    elif rng.random() < 0.15:
        bits.append(("crc", None))
    if pack == "episode_batch" and rng.random() < 0.6:
        bits.append(("batch", None))
    grouped = style < 0.5  # [1080p][HEVC] vs [BD 1080p x265 FLAC]
    ob, cb = ("(", ")") if not grouped and rng.random() < 0.3 else ("[", "]")
    first_bit = True
    open_b = False
    for kind, val in bits:
        if kind == "crc" or kind == "batch":
            if open_b:
                n.sep(cb)
                open_b = False
            n.sep(" [")
            if kind == "crc":
                n.add(hex8(rng, crc_lower), "crc32")
            else:
                n.add(rng.choice(V.BATCH_WORDS)[0], "pack_marker")
                if "complete" in n.parts[-1].lower():
                    n.set("complete", True)
            n.sep("]")
            continue
        if grouped or first_bit:
            if open_b:
                n.sep(cb)
            n.sep(ob if grouped and not first_bit else " " + ob)
            open_b = True
        else:
            n.sep(" ")
        first_bit = False
        if kind == "src":
            n.source(val, "BluRay" if val.startswith("BD") else
                     {"WEB-DL": "WEB-DL", "WEBRip": "WEBRip", "WEB": "WEB"}[val])
        elif kind == "plat":
            t, v = rng.choice(V.ANIME_PLATFORM)
            n.platform(t, v)
        elif kind == "res":
            t, v = val
            n.resolution(t, v, "frame_size" if "x" in t else "resolution")
        elif kind == "codec":
            if " - " in val[0]:
                a, b = val[0].split(" - ")
                n.codec(a, val[1])
                n.sep(" - ")
                n.codec(b, val[1])
            else:
                n.codec(val[0], val[1])
        elif kind == "bits":
            n.bit_depth(val[0], val[1])
        elif kind == "hi10":
            n.bit_depth(val[0], val[1], codec="H.264")
        elif kind == "audio":
            n.audio(val[0], val[1], "audio_codec")
        elif kind == "dual":
            n.dual_audio(val[0])
        elif kind == "engdub":
            n.language(rng.choice(["English Dub", "ENG DUB", "EngDub"]), ["eng"])
        elif kind == "multisub":
            n.language(rng.choice(["Multi-Subs", "MultiSub", "Multiple Subtitle"]), [], "subtitle_language")
    if open_b:
        L.cn_tag_in_bracket(ctx, n, 0.04, own=(cb + ob) if grouped else None)
        L.codes_in_bracket(ctx, n, 0.025, own=(cb + ob) if grouped else None)
        n.sep(cb)
    L.trailing_flag(ctx, n, 0.04)
    if trail_g:
        o, c = rng.choice([(" [", "]"), (" (", ")"), (" [", "]")])
        n.sep(o)
        n.group(anime_group(rng, p))
        n.sep(c)
        if c == "]":
            L.crc_after_group(ctx, n, hex8(ctx.aux, crc_lower), 0.3)
    elif not lead:
        L.leading_flag(ctx, n, 0.03)
    if rng.random() < 0.7 and pack == "single":
        t, v = rng.choice(V.VIDEO_EXT[:44])
        n.sep(".")
        n.extension(t, v)
    if rng.random() < 0.06:
        N.underscored(n)
    return key, G(content, numbering if special != "movie" else "none", pack, special, anime=True)


def mixed_script_title(ctx, title):
    """Some CJK titles carry Latin words (東京 Revenge); some are followed by a part decoration
    (（上）, （下）) that names a part of the work, not the work. Returns (title, decoration)."""
    rng = ctx.rng
    r = rng.random()
    if r < 0.08:
        w = cap(rng.choice(ctx.p.title_words))
        return (title + " " + w if rng.random() < 0.6 else w + " " + title), None
    if r < 0.1:
        return title + cap(rng.choice(ctx.p.title_words)), None
    if r < 0.13:
        return title, rng.choice(["（上）", "（下）", "(上)", "(下)", "（前篇）", "（后篇）"])
    return title, None


def lead_group(ctx, n):
    """What comes before a fansub title: the group in one of its bracket forms, or a
    technical bracket. Returns (group goes at the end, the lead stated the resolution)."""
    rng, p = ctx.rng, ctx.p
    r = rng.random()
    if r < 0.015:
        # braces: {Group} Title - 14
        n.sep("{")
        n.group(anime_group(rng, p))
        n.sep("} ")
    elif r < 0.03:
        # a codec tag before the group: [HEVC] [Group] Title
        n.sep("[")
        n.codec(*rng.choice([("HEVC", "HEVC"), ("HEVC", "HEVC"), ("x265", "HEVC"), ("H265", "HEVC"),
                             ("AV1", "AV1")]))
        n.sep("] [")
        n.group(anime_group(rng, p))
        n.sep("] ")
    elif r < 0.74:
        n.sep("[")
        n.group(anime_group(rng, p))
        n.sep("] ")
    elif r < 0.8:
        n.sep("[")  # glued: [Group]Title
        n.group(anime_group(rng, p))
        n.sep("]")
    elif r < 0.85:
        n.sep("【")
        n.group(anime_group(rng, p))
        n.sep("】" if rng.random() < 0.6 else "】 ")
    elif r < 0.88:
        # joint release: [GroupA&GroupB]
        n.sep("[")
        n.group(anime_group(rng, p) + rng.choice(["&", " & ", "&"]) + group_name(rng, p))
        n.sep("] ")
    elif r < 0.91:
        # two leading brackets: [A1]_[B2]_Title, the first one names the group
        j = rng.choice(["_", " ", ""])
        n.sep("[")
        n.group(anime_group(rng, p))
        n.sep("]" + j + "[")
        n.group(group_name(rng, p))
        n.sep("]" + j)
        if not j:
            n.sep(" ")
    elif r < 0.95:
        return True, False
    else:
        # a technical bracket first: [WebRip 720p] Title ... [Group]
        n.sep("[")
        t, v = rng.choice([("WebRip", "WEBRip"), ("WEBRip", "WEBRip"), ("BDRip", "BluRay"),
                           ("WEB-DL", "WEB-DL"), ("HDTV", "HDTV"), ("TVRip", "HDTV")])
        n.source(t, v)
        n.sep(" ")
        t, v = rng.choice([("720p", "720p"), ("1080p", "1080p"), ("480p", "480p")])
        n.resolution(t, v)
        n.sep("] ")
        return rng.random() < 0.7, True
    return False, False


def chinese_fansub(ctx, n):
    rng = ctx.rng
    p = ctx.p
    latin, ja, zh, key, work = anime_titles(ctx)
    title = zh or ja
    special, numbering, pack = "none", "absolute", "single"
    content = "animated_series" if work["type"] != "movie" else "animated_movie"
    br = rng.choice([("【", "】"), ("[", "]"), ("[", "]")])
    o, c = br
    n.sep(o)
    n.group(cn_group(rng, p))
    n.sep(c)
    ts = N.title_season(title) if work["type"] != "movie" and rng.random() < 0.8 else None
    if ts and latin and N.title_season(latin):
        latin = N.title_season(latin)[0]
    deco = None
    if not ts:
        title, deco = mixed_script_title(ctx, title)

    def put_title():
        if ts:
            n.title(ts[0])
            n.sep(" ")
            n.add(ts[1], "season_marker")
            n.set("season", ts[2])
        else:
            n.title(title)
            if deco:
                n.add(deco, "other")

    english_first = not ts and latin is not None and rng.random() < 0.15
    if english_first:
        # English / 中文: the Latin title first, the Chinese one as the alternative
        opener = o if rng.random() < 0.5 else " "
        n.sep(opener)
        n.title(spaced(rng, latin))
        n.sep(rng.choice([" / ", "/", " "]))
        n.title(title, "ALT")
        if opener == o:
            n.sep(c)
    elif rng.random() < 0.5:
        n.sep(o)
        put_title()
        n.sep(c)
    else:
        n.sep(" ")
        put_title()
    if not english_first and latin and rng.random() < 0.4:
        n.sep(" / " if c == "]" and rng.random() < 0.5 else o)
        n.title(latin, "ALT")
        if n.parts[-2] == o:
            n.sep(c)
        # The Latin reading is the display title the library prefers.
        n.spans = [(a, b, "ALT" if lab == "MAIN" else ("MAIN" if lab == "ALT" else lab))
                   for a, b, lab in n.spans]
        n.reread_titles()
    _longtail.bracket_year(ctx, n, o, c)
    if work["type"] == "movie":
        special, numbering = "movie", "none"
        if rng.random() < 0.5:
            n.sep(o)
            n.add(rng.choice(["剧场版", "劇場版", "电影版"]), "special_marker")
            n.sep(c)
        if rng.random() < 0.06:
            # 导演剪辑版: the director's cut
            n.sep(o if rng.random() < 0.5 else " ")
            n.edition(rng.choice(["导演剪辑版", "導演剪輯版"]), "Director's Cut")
            if n.parts[-2] == o:
                n.sep(c)
    elif rng.random() < 0.04:
        special = "special"
        n.sep(o if rng.random() < 0.5 else " ")
        n.add(rng.choice(["特别篇", "特別篇", "番外篇", "SP"]), "special_marker")
        if n.parts[-2] == o:
            n.sep(c)
    else:
        if ts:
            numbering = "season_episode"
        elif rng.random() < 0.1:
            s_no = rng.randint(2, 5)
            n.sep(o if rng.random() < 0.5 else " ")
            n.add(N.cjk_season(rng, s_no), "season_marker")
            if n.parts[-2] == o:
                n.sep(c)
            n.set("season", s_no)
            # With a season stated, the episode number counts within that season.
            numbering = "season_episode"
        pack, special = N.cjk_episode(ctx, n, o, c, ["第%02d话", "第%02d話", "第%02d集", "第%d集", "第%02d回"])
    # Tags
    tags = []
    tags.append("res")
    if rng.random() < 0.6:
        tags.append("sub")
    if rng.random() < 0.4:
        tags.append("src")
    if rng.random() < 0.4:
        tags.append("codec")
    if rng.random() < 0.5:
        tags.append("cont")
    rng.shuffle(tags)
    for t in tags:
        n.sep(o)
        if t == "res":
            tt, v = rng.choice([("1080P", "1080p"), ("1080p", "1080p"), ("720P", "720p"), ("720p", "720p"),
                                ("2160P", "2160p"), ("4K", "2160p")])
            n.resolution(tt, v)
        elif t == "sub":
            tt, codes = L.cn_subtitle_tag(ctx, *rng.choice(V.CN_SUB))
            n.language(tt, codes, "subtitle_language")
        elif t == "src":
            tt, v = rng.choice([("WEB-DL", "WEB-DL"), ("WebRip", "WEBRip"), ("BDRip", "BluRay"),
                                ("BD", "BluRay"), ("WEB", "WEB")])
            n.source(tt, v)
        elif t == "codec":
            tt, v = rng.choice([("HEVC", "HEVC"), ("x265", "HEVC"), ("AVC", "H.264"), ("x264", "H.264")])
            n.codec(tt, v)
        elif t == "cont":
            tt, v = rng.choice(V.CONTAINER_TAG)
            n.extension(tt, v, "container")
        n.sep(c)
    if rng.random() < 0.3:
        tt, v = rng.choice(V.VIDEO_EXT[:44])
        n.sep(".")
        n.extension(tt, v)
    return key, G(content, numbering, pack, special, anime=True)


def chinese_tv(ctx, n):
    """Chinese download-site names of films and dramas: 片名.第01集.国语中字.HD1080P.mp4"""
    rng = ctx.rng
    p = ctx.p
    title = han_word(rng, p, 2, 5)
    key = normalised_key(title)
    for _ in range(2000):
        if split_of_key(key) == ctx.split:
            break
        title = han_word(rng, p, 2, 5)
        key = normalised_key(title)
    if rng.random() < 0.15:
        n.sep("【")
        n.add(han_word(rng, p, 2, 4) + rng.choice(["发布", "首发", "原创"]) + " " + site_domain(rng, p),
              "site_banner")
        n.sep("】")
    else:
        maybe_banner(ctx, n, 0.25)
    pair = False
    if rng.random() < 0.15:
        # 片名.English.Title, 片名 / English Title: the Latin title is the one the record shows
        en, _k = synthetic_title(ctx)
        sep = rng.choice([".", " ", " / "])
        pair = sep == " / "
        n.title(title, "ALT")
        n.sep(sep)
        n.title(dotted(en, sep) if sep == "." else en)
    else:
        n.title(title)
    series = rng.random() < 0.6
    pack = "single"
    if series:
        # after a 中文 / English pair the season is mostly stated: 第1季 第3集
        if rng.random() < (0.6 if pair else 0.15):
            s_no = rng.randint(1, 6) if pair else rng.randint(2, 6)
            n.sep(" " if pair else rng.choice([".", " "]))
            n.add(N.cjk_season(rng, s_no), "season_marker")
            n.set("season", s_no)
        pack, _sp = N.cjk_episode(ctx, n, "", "", ["第%02d集", "第%d集", "EP%02d", "第%02d集"], tv=True)
    else:
        n.sep(".")
        n.year(recent_year(rng))
    n.sep(".")
    t, codes = rng.choice(V.CN_AUDIO)
    n.language(t, codes)
    n.sep(".")
    tt, v = rng.choice([("HD1080P", "1080p"), ("1080P", "1080p"), ("HD720P", "720p"), ("4K", "2160p")])
    if tt.startswith("HD"):
        n.add("HD", "other")
        tt = tt[2:]
    n.resolution(tt, v)
    maybe_ext(ctx, n, 0.8, V.VIDEO_EXT[:44])
    return key, G("series" if series else "movie", "season_episode" if series else "none", pack)


def cyrillic_tracker(ctx, n):
    rng = ctx.rng
    p = ctx.p
    series = rng.random() < 0.4
    if series:
        en, key, year = series_title(ctx)
    else:
        en, key, year = movie_title(ctx)
    k = rng.randint(1, 3)
    ru = " ".join(rng.choice(p.ru) for _ in range(k))
    ru = ru[:1].upper() + ru[1:]
    if not series and rng.random() < 0.2:
        # Название.2020.WEB-DL.1080p.Rus.mkv
        n.title(ru.replace(" ", "."))
        n.sep(".")
        n.year(year)
        n.sep(".")
        t, v = rng.choice([("WEB-DL", "WEB-DL"), ("BDRip", "BluRay"), ("HDRip", "HDRip"),
                           ("WEBRip", "WEBRip"), ("DVDRip", "DVD")])
        n.source(t, v)
        if rng.random() < 0.7:
            n.sep(".")
            t, v = rng.choice([("1080p", "1080p"), ("720p", "720p"), ("2160p", "2160p")])
            n.resolution(t, v)
        if rng.random() < 0.5:
            n.sep(".")
            n.language(rng.choice(["Rus", "RUS", "rus"]), ["rus"])
        maybe_ext(ctx, n, 0.6, V.VIDEO_EXT[:44])
        return key, G("movie")
    only_ru = rng.random() < 0.15
    if only_ru:
        n.title(ru)
    else:
        n.title(ru, "ALT")
        n.sep(" / ")
        n.title(spaced(rng, en))
    numbering, pack = "none", "single"
    if series:
        numbering = "season_episode"
        s_no = rng.randint(1, 6)
        a = rng.randint(1, 8)
        b = a + rng.randint(2, 10)
        tot = b + rng.randint(0, 6)
        pack = N.cyrillic_numbering(ctx, n, s_no, a, b, tot)
    n.sep(" (" if not series else " (")
    if series and rng.random() < 0.2:
        N.year_range(n, rng, year)
    else:
        n.year(year)
    n.sep(")")
    n.sep(" ")
    r = rng.random()
    if r < 0.5:
        t, v = rng.choice(V.WEB_SOURCE[:60] + [("WEB-DLRip", "WEB-DL"), ("WEBRip", "WEBRip")])
    elif r < 0.8:
        t, v = rng.choice([("BDRip", "BluRay"), ("Blu-Ray", "BluRay"), ("BDRemux", "BluRay"),
                           ("HDRip", "HDRip"), ("BDRip-AVC", None)][:4])
    else:
        t, v = rng.choice([("DVDRip", "DVD"), ("HDTVRip", "HDTV"), ("SATRip", "HDTV")])
    n.source(t, v)
    if rng.random() < 0.85:
        n.sep(" ")
        tt, v2 = rng.choice([("1080p", "1080p"), ("720p", "720p"), ("2160p", "2160p"), ("1080p", "1080p")])
        n.resolution(tt, v2)
    if rng.random() < 0.3:
        n.sep(" ")
        tt, v2 = rng.choice([("HDR", "HDR10"), ("SDR", "SDR"), ("DV", "DV")])
        n.hdr(tt, v2)
    if rng.random() < 0.6:
        n.sep(" | ")
        langs = [("Rus", ["rus"]), ("Eng", ["eng"]), ("Ukr", ["ukr"])]
        for i in range(rng.randint(1, 3)):
            if i:
                n.sep(", ")
            tt, codes = langs[i] if rng.random() < 0.8 else rng.choice(V.LANG_CODE)
            n.language(tt, codes)
    if rng.random() < 0.4:
        n.sep(" | ")
        r2 = rng.random()
        if r2 < 0.4:
            n.add(rng.choice(["Дубляж", "MVO", "DVO", "AVO", "Dub"]), "other")
        else:
            st = rng.choice(p.ru_proper) if rng.random() < 0.5 else cap(rng.choice(p.en_common))
            n.group(st if usable_group(st) else group_name(rng, p))
    if rng.random() < 0.2:
        n.sep(" | ")
        n.add(rng.choice(["Лицензия", "Звук"]), "other")
    return key, G("series" if series else "movie", numbering, pack)


def korean_drama(ctx, n):
    rng = ctx.rng
    p = ctx.p
    # Titles of two and three words are the common case (바다의 집).
    k = N.pick(rng, [(1, 30), (2, 45), (3, 25)])
    title = " ".join(rng.choice(p.ko) for _ in range(k))
    key = normalised_key(title)
    for _ in range(2000):
        if split_of_key(key) == ctx.split:
            break
        title = " ".join(rng.choice(p.ko) for _ in range(k))
        key = normalised_key(title)
    sep = rng.choice([".", " "])
    n.title(title.replace(" ", sep))
    e = rng.randint(1, 20)
    y, mo, d = rng.randint(2008, 2025), rng.randint(1, 12), rng.randint(1, 28)
    n.sep(sep)
    if rng.random() < 0.15:
        s_no = rng.randint(2, 5)
        n.add(rng.choice(["시즌%d", "시즌%d", "시즌" + sep + "%d", "S%02d"]) % s_no, "season_marker")
        n.set("season", s_no)
        n.sep(sep)
    n.add(N.pick(rng, [("E%02d", 60), ("%02d회", 10), ("%d화", 12), ("제%d화", 5), ("EP%02d", 8),
                       ("제%d회", 5)]) % e, "episode_marker")
    n.set("episode", e)
    n.sep(sep)
    if rng.random() < 0.75:
        n.add("%02d%02d%02d" % (y % 100, mo, d), "year")
        n.set("air_date", "%04d-%02d-%02d" % (y, mo, d))
        n.first("year", y)
        n.sep(sep)
    t, v = rng.choice([("720p", "720p"), ("1080p", "1080p"), ("450p", "480p"), ("360p", "480p")])
    n.resolution(t, v)
    if rng.random() < 0.5:
        n.sep(sep)
        t, v = rng.choice([("WEB-DL", "WEB-DL"), ("HDTV", "HDTV"), ("WEB", "WEB")])
        n.source(t, v)
    if rng.random() < 0.6:
        n.sep(sep)
        t, v = rng.choice([("H264", "H.264"), ("x264", "H.264"), ("H.264", "H.264"), ("HEVC", "HEVC")])
        n.codec(t, v)
    if rng.random() < 0.3:
        n.sep(sep)
        n.audio("AAC", "AAC", "audio_codec")
    n.sep("-")
    n.group(group_name(rng, p))
    maybe_ext(ctx, n, 0.3)
    return key, G("series", "date" if False else "season_episode")


def japanese_tv(ctx, n):
    rng = ctx.rng
    latin, ja, zh, key, work = anime_titles(ctx)
    anime = True
    r = rng.random()
    if r < 0.5:
        n.sep("[")
        n.add(rng.choice(["TVRip", "WEBRip"]), "source_type")
        n.rec["source"] = "HDTV" if n.parts[-1] == "TVRip" else "WEBRip"
        n.sep("] ")
    else:
        n.sep("(")
        n.add("アニメ", "other")
        n.sep(") ")
    n.title(ja)
    e = rng.randint(1, 13)
    numbering = "absolute"
    if rng.random() < 0.08:
        s_no = rng.randint(2, 4)
        n.sep(" ")
        n.add(rng.choice(["第%d期" % s_no, "第%s期" % N.cn_number(s_no), "%s Season" % N.ordinal(s_no)]),
              "season_marker")
        n.set("season", s_no)
        numbering = "season_episode"
    n.sep(" ")
    if rng.random() < 0.1:
        n.add("第%s話" % N.cn_number(e), "episode_marker")
    else:
        n.add(rng.choice(["第%02d話", "第%d話", "#%02d", "#%d"]) % e, "episode_marker")
    n.set("episode", e)
    if rng.random() < 0.4:
        n.sep(" 「")
        t = "".join(rng.choice(ctx.p.han) for _ in range(rng.randint(2, 6)))
        n.title(t, "episode_title")
        n.sep("」")
    n.sep(" (")
    n.add(rng.choice(["BS11", "AT-X", "MX", "TBS", "CX", "BS-TBS"]), "other")
    n.sep(" ")
    t, v = rng.choice([("1280x720", "720p"), ("1920x1080", "1080p"), ("1440x1080", "1080p")])
    n.resolution(t, v, "frame_size")
    if rng.random() < 0.6:
        n.sep(" ")
        n.codec(rng.choice(["x264", "x265"]), None)
        n.rec["video_codec"] = "H.264" if n.parts[-1] == "x264" else "HEVC"
        n.sep(" ")
        n.audio("AAC", "AAC", "audio_codec")
    n.sep(")")
    maybe_ext(ctx, n, 0.8, V.VIDEO_EXT[:44])
    return key, G("animated_series", numbering, anime=anime)


def music(ctx, n):
    rng = ctx.rng
    p = ctx.p
    artist = rng.choice(p.en_proper) + (" " + rng.choice(p.en_proper) if rng.random() < 0.5 else "")
    if rng.random() < 0.1:
        artist = "VA"
    album, key = synthetic_title(ctx)
    year = recent_year(rng)
    r = rng.random()
    if r < 0.45:
        # scene: Artist-Album-(CAT)-WEB-2021-GROUP
        us = rng.random() < 0.3
        w = "_" if us else "."
        n.title(dotted(artist, w) if artist != "VA" else "VA", "ALT")
        n.sep("_-_" if us else "-")
        n.title(dotted(album, w))
        if rng.random() < 0.3:
            n.sep("-(")
            n.add("%s%d" % (rng.choice(p.en_common)[:3].upper(), rng.randint(1, 999)), "other")
            n.sep(")")
        if rng.random() < 0.2:
            n.sep("-")
            n.add(rng.choice(["Deluxe_Edition", "Remastered", "Reissue", "Bootleg"])
                  .replace("_", w), "edition")
            n.rec["edition"] = {"Deluxe_Edition": "Deluxe", "Remastered": "Remastered",
                                "Reissue": "Reissue", "Bootleg": "Bootleg"}.get(
                n.parts[-1].replace(w, "_"), None)
        n.sep("-")
        src = rng.choice(["WEB", "CD", "Vinyl", "WEB", "CDDA"])
        if src == "WEB":
            n.source("WEB", "WEB")
        else:
            n.add(src, "other")
        if rng.random() < 0.3:
            n.sep("-")
            n.add("FLAC", "audio_codec")
            n.set("audio_codec", "FLAC")
        n.sep("-")
        n.year(year)
        n.sep("-")
        n.group(group_name(rng, p))
    else:
        # P2P: Artist - Album (2020) [FLAC 24bit 96kHz]
        n.title(artist, "ALT")
        n.sep(" - ")
        n.title(album)
        n.sep(" (" if rng.random() < 0.7 else " [")
        n.year(year)
        n.sep(")" if n.parts[-2].endswith("(") else "]")
        n.sep(" [")
        if rng.random() < 0.6:
            n.audio("FLAC", "FLAC", "audio_codec")
            if rng.random() < 0.6:
                n.sep(" ")
                n.add(rng.choice(["24bit", "24-96", "16-44", "24bit 96kHz", "24-Bit"]), "bit_depth")
        else:
            n.audio(rng.choice(["MP3", "mp3"]), "MP3", "audio_codec")
            n.sep(" ")
            n.add(rng.choice(["320", "320kbps", "V0", "CBR 320"]), "other")
        n.sep("]")
        if rng.random() < 0.5:
            n.sep(".")
            t, v = rng.choice(V.MUSIC_EXT + V.ARCHIVE_EXT)
            n.extension(t, v)
    return key, G("music")


def audiobook(ctx, n):
    rng = ctx.rng
    p = ctx.p
    author = rng.choice(p.en_proper) + " " + rng.choice(p.en_proper)
    book, key = synthetic_title(ctx)
    n.title(author, "ALT")
    n.sep(" - ")
    n.title(book)
    if rng.random() < 0.5:
        n.sep(" (")
        n.add("Unabridged", "edition")
        n.rec["edition"] = "Unabridged"
        n.sep(")")
    if rng.random() < 0.5:
        n.sep(" [")
        n.year(recent_year(rng))
        n.sep("]")
    if rng.random() < 0.5:
        n.sep(" ")
        n.add("%dk" % rng.choice([32, 64, 128]), "other")
    if rng.random() < 0.7:
        n.sep(" [")
        t, v = rng.choice([("M4B", "m4b"), ("MP3", "mp3"), ("m4b", "m4b")])
        n.extension(t, v, "container")
        n.sep("]")
    else:
        t, v = rng.choice(V.AUDIOBOOK_EXT)
        n.sep(".")
        n.extension(t, v)
    return key, G("book_document")


def ebook(ctx, n):
    rng = ctx.rng
    p = ctx.p
    author = rng.choice(p.en_proper) + " " + rng.choice(p.en_proper)
    book, key = synthetic_title(ctx)
    r = rng.random()
    if r < 0.5:
        n.title(author, "ALT")
        n.sep(" - ")
        n.title(book)
        if rng.random() < 0.6:
            n.sep(" (")
            n.year(recent_year(rng))
            if rng.random() < 0.5:
                n.sep(", ")
                n.add(cap(rng.choice(p.en_common)) + rng.choice([" Press", " Books", " Publishing"]), "other")
            n.sep(")")
        t, v = rng.choice(V.BOOK_EXT)
        if rng.random() < 0.4:
            n.sep(" [")
            n.extension(t.upper(), v, "container")
            n.sep("]")
        else:
            n.sep(".")
            n.extension(t, v)
    elif r < 0.75:
        n.title(book)
        n.sep(" by ")
        n.title(author, "ALT")
        t, v = rng.choice(V.BOOK_EXT)
        n.sep(".")
        n.extension(t, v)
    else:
        n.title(dotted(author), "ALT")
        n.sep(".-.")
        n.title(dotted(book))
        n.sep(".")
        n.year(recent_year(rng))
        if rng.random() < 0.4:
            n.sep(".")
            n.edition("RETAIL", "Retail")
        n.sep(".")
        t, v = rng.choice([("EPUB", "epub"), ("PDF", "pdf"), ("MOBI", "mobi"), ("AZW3", "azw3")])
        n.extension(t, v, "container")
        n.sep(".")
        n.add("eBook", "other")
        n.sep("-")
        n.group(group_name(rng, p))
    return key, G("book_document")


def comic(ctx, n):
    rng = ctx.rng
    p = ctx.p
    manga = rng.random() < 0.45
    if manga and p.bangumi:
        latin, ja, zh, key, work = anime_titles(ctx)
        title = latin or ja
    else:
        title, key = synthetic_title(ctx)
    numbering, pack = "absolute", "single"
    r = rng.random()
    if r < 0.45:
        n.title(spaced(rng, title))
        i = rng.randint(1, 120)
        n.sep(" ")
        n.add("%03d" % i, "episode_marker")
        n.set("episode", i)
        n.sep(" (")
        n.year(recent_year(rng))
        n.sep(")")
        if rng.random() < 0.6:
            n.sep(" (")
            n.add("Digital", "other")
            n.sep(")")
        n.sep(" (")
        n.group(group_name(rng, p) + rng.choice(["", "-Empire", "-DCP"]))
        n.sep(")")
    elif r < 0.85:
        numbering, pack = "volume", "volume"
        if rng.random() < 0.3:
            n.sep("[")
            n.add(rng.choice(p.en_proper) + " " + rng.choice(p.en_proper), "ALT")
            n.rec.setdefault("alternative_titles", []).append(title_text(n.parts[-1]))
            n.sep("] ")
        n.title(spaced(rng, title))
        vno = rng.randint(1, 30)
        n.sep(" ")
        n.add(rng.choice(["v%02d", "Vol.%02d", "Vol. %d", "Volume %d", "v%d"]) % vno, "volume_marker")
        n.set("volume", vno)
        if rng.random() < 0.5:
            n.sep(" (")
            n.year(recent_year(rng))
            n.sep(")")
        if rng.random() < 0.4:
            n.sep(" [")
            n.language("English", ["eng"])
            n.sep("]")
        if rng.random() < 0.5:
            n.sep(" (")
            n.group(group_name(rng, p))
            n.sep(")")
    else:
        n.title(spaced(rng, title))
        ch = rng.randint(1, 400)
        n.sep(" - ")
        n.add("Chapter %d" % ch if rng.random() < 0.6 else "Ch.%03d" % ch, "episode_marker")
        n.set("episode", ch)
    t, v = rng.choice(V.COMIC_EXT)
    n.sep(".")
    n.extension(t, v)
    return key, G("comic_manga", numbering, pack, anime=False)


def software(ctx, n):
    rng = ctx.rng
    p = ctx.p
    name, key = synthetic_title(ctx)
    name = name.replace("The ", "")
    r = rng.random()
    ver = ".".join(str(rng.randint(0, 30)) for _ in range(rng.randint(2, 4)))
    if r < 0.55:
        n.title(dotted(name))
        n.sep(".")
        n.add("v" + ver, "other")
        if rng.random() < 0.5:
            n.sep(".")
            n.add(rng.choice(["x64", "x86", "64bit", "x86_64", "32bit", "x64"]), "bit_depth")
        if rng.random() < 0.4:
            n.sep(".")
            n.add(rng.choice(["Incl.Keygen", "Multilingual", "Portable", "MacOS", "Linux", "Incl.Patch",
                              "WiN", "MAC"]), "other")
        if rng.random() < 0.2:
            n.sep(".")
            t, f = rng.choice(V.TAG)
            n.tag(t, f)
        n.sep("-")
        n.group(group_name(rng, p))
    elif r < 0.85:
        n.title(name)
        n.sep(" ")
        n.add(rng.choice(["v", ""]) + ver, "other")
        if rng.random() < 0.6:
            n.sep(" (")
            n.add(rng.choice(["x64", "x86", "64-bit", "32-bit", "x64"]), "bit_depth")
            n.sep(")")
        if rng.random() < 0.4:
            n.sep(" ")
            n.add(rng.choice(["Multilingual", "Portable", "Pre-Activated", "macOS"]), "other")
    else:
        pkg = dotted(name, "-").lower()
        n.title(pkg)
        n.sep("_")
        n.add(ver, "other")
        n.sep("_")
        arch = rng.choice(["amd64", "x86_64", "arm64", "i386", "x64"])
        n.add(arch, "bit_depth" if arch in ("x86_64", "x64") else "other")
        t, v = rng.choice([("deb", "deb"), ("rpm", "rpm"), ("AppImage", "appimage")])
        n.sep(".")
        n.extension(t, v)
        return key, G("software")
    if rng.random() < 0.4:
        t, v = rng.choice(V.SOFTWARE_EXT)
        n.sep(".")
        n.extension(t, v)
    return key, G("software")


def game(ctx, n):
    rng = ctx.rng
    p = ctx.p
    name, key = synthetic_title(ctx)
    r = rng.random()
    if r < 0.55:
        n.title(dotted(name))
        if rng.random() < 0.3:
            n.sep(".")
            n.add(rng.choice(["Update.v1.%d" % rng.randint(1, 9), "v1.0.%d" % rng.randint(1, 99),
                              "Build.%d" % rng.randint(1000, 99999)]), "other")
        if rng.random() < 0.3:
            n.sep(".")
            n.add(rng.choice(["MULTi%d" % rng.randint(2, 12), "NSW", "PS4", "PS5", "XBOX", "MACOSX",
                              "Linux", "GOG"]), "other")
        if rng.random() < 0.1:
            n.sep(".")
            t, f = rng.choice(V.TAG)
            n.tag(t, f)
        n.sep("-")
        n.group(_longtail.game_group(rng, p))
    elif r < 0.8:
        n.title(name)
        if rng.random() < 0.5:
            n.sep(" ")
            n.add("v%d.%d.%d" % (rng.randint(1, 3), rng.randint(0, 9), rng.randint(0, 99)), "other")
        if rng.random() < 0.5:
            n.sep(" (")
            n.year(recent_year(rng))
            n.sep(")")
        n.sep(" [")
        n.group(_longtail.game_group(rng, p) + rng.choice([" Repack", "", ""]))
        g = n.parts[-1]
        n.rec["release_group"] = g
        n.sep("]")
    else:
        n.title(dotted(name, "_"))
        n.sep("_")
        n.add(rng.choice(["USA", "EUR", "JPN", "PAL", "NTSC-U"]), "other")
        n.sep("_")
        n.add(rng.choice(["PS2", "PSP", "Wii", "NDS", "GC"]), "other")
        t, v = rng.choice(V.GAME_EXT)
        n.sep(".")
        n.extension(t, v)
    return key, G("game")


def subtitle_file(ctx, n):
    rng = ctx.rng
    series = rng.random() < 0.4
    # Reuse the video families for the stem, then add language and extension.
    if series:
        key, g = series_scene(ctx, n)
    else:
        key, g = movie_scene(ctx, n)
    if n.spans and n.spans[-1][2] == "file_extension":
        a, b, _ = n.spans.pop()
        del n.parts[-2:]
        n.pos = sum(len(x) for x in n.parts)
        n.rec.pop("container", None)
    L.drop_trailing_group(ctx, n, 0.3)
    # The family's own draws come first, so that they stay the same when a rarer
    # form from langs.py takes their place.
    lead = "_" if rng.random() < 0.15 else "."  # Show.S01E01.swe.srt, Show_fin.srt
    t, codes = rng.choice([("eng", ["eng"]), ("en", ["eng"]), ("English", ["eng"]), ("fre", ["fra"]),
                           ("ger", ["deu"]), ("spa", ["spa"]), ("por", ["por"]), ("ita", ["ita"]),
                           ("rus", ["rus"]), ("pt-BR", ["por"]), ("swe", ["swe"]), ("fin", ["fin"]),
                           ("dut", ["nld"]), ("nl", ["nld"]), ("dan", ["dan"]), ("nor", ["nor"]),
                           ("pol", ["pol"]), ("Swedish", ["swe"]), ("fr", ["fra"]), ("de", ["deu"])])
    mark = rng.choice(["forced", "sdh", "hi", "cc"][:3]) if rng.random() < 0.2 else None
    t2, v = rng.choice(V.SUBTITLE_EXT)
    if L.subtitle_file_tail(ctx, n):
        return key, g
    n.sep(lead)
    n.language(t, codes, "subtitle_language")
    if mark:
        n.sep(".")
        n.add(mark, "other")
    n.sep(".")
    n.extension(t2, v)
    fmt = V.SUBTITLE_FORMAT_OF_EXT.get(v)
    if fmt:
        n.rec["subtitle_format"] = fmt
    return key, g


def adult(ctx, n):
    rng = ctx.rng
    p = ctx.p
    studio = cap(rng.choice(p.en_common)) + cap(rng.choice(p.en_common))
    perf = rng.choice(p.en_proper) + " " + rng.choice(p.en_proper)
    scene, key = synthetic_title(ctx)
    r = rng.random()
    if r < 0.6:
        n.add(studio, "franchise_prefix")
        n.set("franchise_prefix", n.parts[-1])
        n.sep(".")
        y, mo, d = rng.randint(2010, 2025), rng.randint(1, 12), rng.randint(1, 28)
        n.add("%02d.%02d.%02d" % (y % 100, mo, d), "year")
        n.set("air_date", "%04d-%02d-%02d" % (y, mo, d))
        n.first("year", y)
        n.sep(".")
        n.title(dotted(perf), "ALT")
        n.sep(".")
        n.title(dotted(scene))
        n.sep(".")
        n.add("XXX", "other")
        n.sep(".")
        t, v = rng.choice([("1080p", "1080p"), ("720p", "720p"), ("2160p", "2160p"), ("480p", "480p")])
        n.resolution(t, v)
        n.sep(".")
        t, v = rng.choice([("MP4", "mp4"), ("MP4", "mp4"), ("WMV", "wmv")])
        n.extension(t, v, "container")
        n.sep("-")
        n.group(group_name(rng, p))
        numbering = "date"
    else:
        n.add(studio, "franchise_prefix")
        n.set("franchise_prefix", n.parts[-1])
        n.sep(" - ")
        n.title(perf, "ALT")
        n.sep(" - ")
        n.title(scene)
        n.sep(" (")
        n.year(rng.randint(2008, 2025))
        n.sep(") ")
        t, v = rng.choice([("1080p", "1080p"), ("720p", "720p"), ("4K", "2160p")])
        n.resolution(t, v)
        numbering = "none"
        maybe_ext(ctx, n, 0.5)
    return key, G("movie", numbering, adult=True)


def image_pack(ctx, n):
    """Picture collections and other files that are no media release of their own."""
    rng = ctx.rng
    p = ctx.p
    title, key = synthetic_title(ctx)
    st = DOT if rng.random() < 0.6 else SPACE
    n.title(dotted(title) if st is DOT else title)
    n.sep(st.sep)
    n.add(rng.choice(["Wallpapers", "Wallpaper.Pack", "Photo.Pack", "Artbook", "Scans", "Images"])
          .replace(".", st.sep), "other")
    if rng.random() < 0.5:
        n.sep(st.sep)
        t, v = rng.choice([("2560x1440", "1440p"), ("1920x1080", "1080p"), ("3840x2160", "2160p")])
        n.resolution(t, v, "frame_size")
    if rng.random() < 0.4:
        n.sep(st.sep + "[" if st is SPACE else st.sep)
        n.add(rng.choice(["JPG", "PNG"]), "other")
        if st is SPACE:
            n.sep("]")
    if rng.random() < 0.5:
        n.sep("-")
        n.group(group_name(rng, p))
    t, v = rng.choice(V.ARCHIVE_EXT)
    n.sep(".")
    n.extension(t, v)
    return key, G("other")


FAMILIES = [
    ("movie_scene", movie_scene, 20),
    ("movie_p2p", movie_p2p, 12),
    ("series_scene", series_scene, 20),
    ("series_p2p", series_p2p, 10),
    ("anime_fansub", anime_fansub, 11),
    ("chinese_fansub", chinese_fansub, 4),
    ("chinese_tv", chinese_tv, 1.5),
    ("cyrillic_tracker", cyrillic_tracker, 4),
    ("korean_drama", korean_drama, 1.5),
    ("japanese_tv", japanese_tv, 1.5),
    ("music", music, 4),
    ("audiobook", audiobook, 1),
    ("ebook", ebook, 1.5),
    ("comic", comic, 1.5),
    ("software", software, 2),
    ("game", game, 2),
    ("subtitle_file", subtitle_file, 1.5),
    ("adult", adult, 2),
    ("image_pack", image_pack, 0.5),
]

# Numbering, dates, titles and short names in their less common spellings.
from . import longtail as _longtail  # noqa: E402  (it builds on the helpers above)

FAMILIES += _longtail.FAMILIES
