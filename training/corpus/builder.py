"""Assembling one labelled name: text pieces, typed spans and the expected record."""

import re

from . import vocab


def _foreign(c):
    o = ord(c)
    return (0x0370 <= o <= 0x052F or 0x0590 <= o <= 0x06FF or 0x0750 <= o <= 0x077F
            or 0x0900 <= o <= 0x097F or 0x0E00 <= o <= 0x0E7F or 0x1100 <= o <= 0x11FF
            or 0x3000 <= o <= 0x30FF or 0x3130 <= o <= 0x318F or 0x31F0 <= o <= 0x31FF
            or 0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xA960 <= o <= 0xA97F
            or 0xAC00 <= o <= 0xD7FF or 0xF900 <= o <= 0xFAFF or 0xFF01 <= o <= 0xFF9F
            or 0x20000 <= o <= 0x2A6DF)


def _latin(c):
    o = ord(c)
    return ("A" <= c <= "Z" or "a" <= c <= "z" or (0xC0 <= o <= 0xFF and o not in (0xD7, 0xF7))
            or 0x100 <= o <= 0x24F)


def _letter(c):
    o = ord(c)
    if _latin(c):
        return True
    return _foreign(c) and o != 0x3000 and not (0xFF01 <= o <= 0xFF20)


_WS = re.compile(r"[\t\n\v\f\r ]+")
_TRAILING = re.compile(r"[\t\n\v\f\r (\[{:;|/\-]+$")
_EDGE = re.compile(r"^[\s/|:;,.\-\u2013\u2014]+|[\s/|:;,.\-\u2013\u2014]+$")


def simplified(s):
    return _WS.sub(" ", s).strip("\t\n\v\f\r ")


def prefer_latin(text):
    s = simplified(text)
    ws = s.split(" ") if s else []
    foreign = any(_foreign(c) for w in ws for c in w)
    latin_word = any(_latin(a) and _latin(b) for w in ws for a, b in zip(w, w[1:]))
    if not (foreign and latin_word):
        return s
    kept = []
    for w in ws:
        r = simplified("".join(" " if _foreign(c) else c for c in w))
        while True:
            r2 = _EDGE.sub("", r, count=1)
            if r2 == r:
                break
            r = r2
        if any(_letter(c) or c.isdecimal() for c in r):
            kept.append(r)
    return " ".join(kept) if kept else s


def title_text(text):
    """The display text the library makes of a title span."""
    ws = simplified(text.replace(".", " ").replace("_", " "))
    ws = ws.split(" ") if ws else []
    n = len(ws)
    if n >= 4 and n % 2 == 0 and ws[: n // 2] == ws[n // 2:]:
        ws = ws[: n // 2]
    t = " ".join(ws)
    t = _TRAILING.sub("", t, count=1)
    return prefer_latin(simplified(t))


_EPISODE_LIKE = re.compile(r"^(?:S\d{1,2}(?:E\d{1,4})?|E\d{1,4}|EP\d{1,3})$", re.I)


_BARE_UHD = frozenset(("UHDRDV", "UHDR", "UHD", "ULTRAHD", "4K"))

# Groups that read as a 3D layout would make the library flag the name as 3D.
_LAYOUT_WORDS = frozenset(("3d", "sbs", "hsbs", "ou", "hou", "tab"))


def usable_group(g):
    return (bool(g) and not g.isdigit() and g.lower() not in vocab.REJECTED_GROUPS
            and g.lower() not in _LAYOUT_WORDS and not _EPISODE_LIKE.match(g))


class Name:
    """Text pieces with typed spans (code-point offsets) and the record they imply."""

    __slots__ = ("parts", "spans", "pos", "rec", "hdr_rank", "glob")

    def __init__(self):
        self.parts = []
        self.spans = []
        self.pos = 0
        self.rec = {}
        self.hdr_rank = -1
        self.glob = None

    def text(self):
        return "".join(self.parts)

    def add(self, text, label=None):
        if label is not None and text:
            self.spans.append((self.pos, self.pos + len(text), label))
        self.parts.append(text)
        self.pos += len(text)

    def sep(self, text):
        self.parts.append(text)
        self.pos += len(text)

    def ends_with_sep(self):
        return not self.parts or self.parts[-1][-1:] in " ._-[](){}【】"

    # Record helpers: the first stated value of a field wins, as in the library.
    def first(self, field, value):
        if value is not None and field not in self.rec:
            self.rec[field] = value

    def set(self, field, value):
        self.rec[field] = value

    def add_codes(self, field, codes):
        lst = self.rec.setdefault(field, [])
        for c in codes:
            if c not in lst:
                lst.append(c)

    # Typed adders that keep the record in step with the spans.
    def title(self, text, label="MAIN"):
        text = text.strip(" ._-|/~\t\u3000")
        self.add(text, label)
        t = title_text(text)
        if label == "MAIN":
            if "title" not in self.rec:
                self.rec["title"] = t
            else:
                self.rec.setdefault("alternative_titles", []).append(t)
        elif label == "ALT":
            self.rec.setdefault("alternative_titles", []).append(t)
        elif label == "episode_title":
            self.first("episode_title", t)

    def year(self, y):
        self.add(str(y), "year")
        self.rec["year"] = y

    def resolution(self, text, tier, label="resolution"):
        self.add(text, label)
        order = ("480p", "720p", "1080p", "1440p", "2160p", "4320p")
        cur = self.rec.get("resolution")
        if cur is None or order.index(tier) > order.index(cur):
            self.rec["resolution"] = tier

    def source(self, text, kind, remux=False):
        self.add(text, "source_type")
        # A source read from a bare UHD token gives way to the next real source.
        bare = text.upper().replace(".", "").replace("-", "") in _BARE_UHD
        if self.rec.get("_bare_uhd") and not bare and kind is not None:
            self.rec["source"] = kind
            del self.rec["_bare_uhd"]
        elif kind is not None and "source" not in self.rec:
            self.rec["source"] = kind
            if bare:
                self.rec["_bare_uhd"] = True
        if remux or "REMUX" in text.upper():
            self.rec["remux"] = True

    def platform(self, text, code):
        self.add(text, "platform")
        self.first("platform", code)

    def codec(self, text, value, label="codec"):
        self.add(text, label)
        self.first("video_codec", value)

    def bit_depth(self, text, value, codec=None):
        self.add(text, "bit_depth")
        if value == "10bit":
            self.rec["ten_bit"] = True
        if codec:
            self.first("video_codec", codec)

    def hdr(self, text, value):
        self.add(text, "hdr")
        r = vocab.HDR_RANK[value]
        if r > self.hdr_rank:
            self.hdr_rank = r
            if r > 0 or "hdr" not in self.rec:
                self.rec["hdr"] = value

    def audio(self, text, value, label):
        self.add(text, label)
        field = {"audio_codec": "audio_codec", "audio_channels": "audio_channels",
                 "audio_feature": "audio_profile"}[label]
        self.first(field, value)

    def language(self, text, codes, label="audio_language"):
        self.add(text, label)
        if label == "audio_language":
            if codes:
                self.add_codes("languages", codes)
            else:
                self.rec["multi_audio"] = True
        else:
            if codes:
                self.add_codes("subtitle_languages", codes)
            else:
                self.rec["multi_subs"] = True

    def hardsub(self, text, codes):
        self.add(text, "hardsub_tag")
        self.rec["hard_subs"] = True
        self.add_codes("subtitle_languages", codes)

    def dual_audio(self, text):
        self.add(text, "dual_audio_tag")
        self.rec["dual_audio"] = True

    def edition(self, text, label):
        self.add(text, "edition")
        if label:
            n = vocab.EDITION_NUMBER[label]
            cur = self.rec.get("edition")
            if cur is None or n < vocab.EDITION_NUMBER[cur]:
                self.rec["edition"] = label

    def tag(self, text, flags):
        self.add(text, "edition")
        if flags.get("proper"):
            self.rec["proper"] = True
        if flags.get("repack"):
            self.rec["repack"] = True
        if flags.get("real"):
            self.rec["real_count"] = self.rec.get("real_count", 0) + flags["real"]
        if flags.get("proper") or flags.get("repack"):
            self.rec["revision"] = max(self.rec.get("revision", 2), flags.get("revision", 2))

    def revision(self, text, n):
        self.add(text, "edition")
        self.rec["revision"] = max(self.rec.get("revision", 1), n)

    def group(self, text):
        self.add(text, "release_group")
        self.first("release_group", text)

    def extension(self, text, value, label="file_extension"):
        self.add(text, label)
        self.rec["container"] = value
