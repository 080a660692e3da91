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


def prefer_latin(text, whole_phrases=True):
    s = simplified(text)
    ws = s.split(" ") if s else []
    foreign = any(_foreign(c) for w in ws for c in w)
    latin_word = any(_latin(a) and _latin(b) for w in ws for a, b in zip(w, w[1:]))
    if not (foreign and latin_word) or (whole_phrases and _latin_inside_foreign_phrase(s)):
        return s
    kept = []
    for w in ws:
        r = _strip_edges(simplified("".join(" " if _foreign(c) else c for c in w)))
        if any(_letter(c) or c.isdecimal() for c in r):
            kept.append(r)
    return " ".join(kept) if kept else s


_OPENING = "[({\u3010\uff3b\uff08"
_CLOSING = "])}\u3011\uff3d\uff09"


def _has_word_char(s):
    return any(_letter(c) or c.isdecimal() for c in s)


def drop_unmatched_brackets(s):
    """A title span that began inside a bracket ("Grp]Title") or runs into one
    ("Title [") loses that bracket's piece, unless nothing would be left."""
    close = None
    opened = []
    for i, c in enumerate(s):
        if c in _OPENING:
            opened.append(i)
        elif c in _CLOSING:
            if opened:
                opened.pop()
            else:
                close = i
    if opened:
        f = opened[0]
        if _has_word_char(s[:f]):
            s = s[:f]
        else:
            s = s[:f] + s[f + 1:]
            if close is not None and close > f:
                close -= 1
    if close is not None and close < len(s):
        if _has_word_char(s[close + 1:]):
            s = s[close + 1:]
        else:
            s = s[:close] + s[close + 1:]
    return s


def _latin_inside_foreign_phrase(s):
    """Latin letters inside a phrase of the other script ("小猫Q传", "某剧SP"):
    the title is one phrase, not two titles."""
    i, n = 0, len(s)
    prev_foreign = False
    while i < n:
        if _foreign(s[i]):
            prev_foreign = True
            i += 1
            continue
        at = i
        latin = first_word = last_word = 0
        space_seen = starts_space = right_foreign = False
        last = ""
        while i < n:
            c = s[i]
            if _foreign(c):
                right_foreign = last != " "
                break
            if c == " ":
                if i == at:
                    starts_space = True
                space_seen = True
                last_word = 0
            elif _latin(c):
                latin += 1
                last_word += 1
                if not space_seen:
                    first_word += 1
            last = c
            i += 1
        left_foreign = prev_foreign and not starts_space
        if latin:
            if left_foreign and right_foreign:
                return True
            if left_foreign and 0 < first_word < 3:
                return True
            if right_foreign and 0 < last_word < 3:
                return True
        prev_foreign = False
    return False


def _strip_edges(r):
    while True:
        r2 = _EDGE.sub("", r, count=1)
        if r2 == r:
            return r
        r = r2


_INITIALISM = re.compile(r"(?<![^\W_])(?:[A-Z]\.)+[A-Z](?![^\W_])|(?<![^\W_])No\.(?=\d)")


def _protect_initialisms(text):
    """Initialisms written with dots (U.N.C.L.E, L.A, M.A.S.K) keep them, the last
    one included, as does No. before a number: their dots become \x01."""
    def keep(m):
        t = m.group(0).replace(".", "\x01")
        return t if t.endswith("\x01") else t + "\x01"
    return _INITIALISM.sub(keep, text) if "." in text and "\x01" not in text else text


def clean_title(text, brackets=True, initialisms=True):
    if brackets:
        text = drop_unmatched_brackets(text)
    kept = _protect_initialisms(text) if initialisms else text
    ws = text.replace(".", " ") if kept == text else kept.replace(".", " ").replace("\x01", ".")
    ws = simplified(ws.replace("_", " "))
    ws = ws.split(" ") if ws else []
    n = len(ws)
    if n >= 4 and n % 2 == 0 and ws[: n // 2] == ws[n // 2:]:
        ws = ws[: n // 2]
    t = " ".join(ws)
    t = _TRAILING.sub("", t, count=1)
    return simplified(t)


def title_text(text):
    """The display text the library makes of a title span."""
    return prefer_latin(clean_title(text))


def folder_title_text(text):
    """The title as folder names around a generated name spell it. The names
    and their folders are fixed for a seed (a model is trained from them), so
    this keeps the reading they were drawn with, whatever the record says."""
    return prefer_latin(clean_title(text, brackets=False, initialisms=False), whole_phrases=False)


def other_script_title(text):
    """The words of the other script when the title keeps only its Latin words,
    else the empty string."""
    whole = clean_title(text)
    if prefer_latin(whole) == whole:
        return ""
    parts = []
    for w in (whole.split(" ") if whole else []):
        if any(_foreign(c) for c in w):
            parts.append("".join(" " if _latin(c) else c for c in w))
    r = _strip_edges(simplified(" ".join(parts)))
    return r if _has_word_char(r) else ""


_CN = "\u3007\u96f6\u4e00\u4e8c\u4e24\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d\u5341"
_FW = "\uff10-\uff19"
_CJK_SEASON = re.compile(
    "\u7b2c ?([0-9" + _FW + _CN + "]{1,4}) ?[\u5b63\u671f\u90e8]"
    "|(?<![\u7b2c0-9" + _FW + _CN + "])([0-9" + _FW + _CN[2:] + "]{1,3})\u671f")
_CN_DIGITS = "\u3007\u4e00\u4e8c\u4e09\u56db\u4e94\u516d\u4e03\u516b\u4e5d"


def chinese_number(t):
    """A Chinese numeral up to 九十九 or a run of ASCII or full-width digits; -1 otherwise."""
    if t and all("0" <= c <= "9" or "\uff10" <= c <= "\uff19" for c in t):
        return int("".join(chr(ord(c) - 0xFF10 + 48) if c >= "\uff10" else c for c in t))
    tens = unit = -1
    for c in t:
        if "0" <= c <= "9" or "\uff10" <= c <= "\uff19":
            return -1
        if c == "\u5341":
            if tens >= 0:
                return -1
            tens, unit = (1 if unit < 0 else unit), -1
            continue
        v = _CN_DIGITS.find(c)
        if c == "\u96f6":
            v = 0
        if c == "\u4e24":
            v = 2
        if v < 0 or unit >= 0:
            return -1
        unit = v
    if tens >= 0:
        return tens * 10 + max(unit, 0)
    return unit


def cjk_season_in(text):
    """A Chinese or Japanese season word (第四季, 第2期, 二期, 第二部) as
    (season, start, end), or None."""
    m = _CJK_SEASON.search(text)
    if not m:
        return None
    v = chinese_number(m.group(1) if m.group(1) else m.group(2))
    return (v, m.start(), m.end()) if v > 0 else None


_PAIRS = (("(", ")"), ("[", "]"), ("\uff08", "\uff09"), ("\u3010", "\u3011"))


def without_word(text, start, end):
    """The text without the word and without brackets that held only it."""
    b = start
    while b > 0 and text[b - 1] == " ":
        b -= 1
    a = end
    while a < len(text) and text[a] == " ":
        a += 1
    for o, c in _PAIRS:
        if b >= 1 and text[b - 1] == o and text[a:a + 1] == c:
            start, end = b - 1, a + 1
            break
    return text[:start] + " " + text[end:]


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

    def read_title(self, text, label):
        """The display text of a title span and, when only its Latin words are
        kept, the other script's words. A Chinese or Japanese season word inside
        the span is the season, not title text, as the library reads it."""
        if label in ("MAIN", "ALT", "subtitle_part"):
            w = cjk_season_in(text)
            if w is not None:
                rest = without_word(text, w[1], w[2])
                if title_text(rest):
                    if "_title_season" not in self.rec:
                        self.rec["_title_season"] = w[0]
                    text = rest
        return title_text(text), other_script_title(text)

    def reread_titles(self):
        """Rereads title and alternative titles from the MAIN and ALT spans in
        name order, after the text or the labels of the spans changed."""
        text = self.text()
        self.rec.pop("title", None)
        self.rec.pop("alternative_titles", None)
        self.rec.pop("_title_season", None)
        for a, b, lab in self.spans:
            if lab not in ("MAIN", "ALT"):
                continue
            t, other = self.read_title(text[a:b], lab)
            if lab == "MAIN" and "title" not in self.rec:
                self.rec["title"] = t
                self.rec["_folder_title"] = folder_title_text(text[a:b])
                if other:
                    self.rec.setdefault("alternative_titles", []).append(other)
            else:
                self.rec.setdefault("alternative_titles", []).append(t)

    # Typed adders that keep the record in step with the spans.
    def title(self, text, label="MAIN"):
        text = text.strip(" ._-|/~\t\u3000")
        self.add(text, label)
        t, other = self.read_title(text, label)
        if label == "MAIN":
            if "title" not in self.rec:
                self.rec["title"] = t
                self.rec["_folder_title"] = folder_title_text(text)
                if other:
                    self.rec.setdefault("alternative_titles", []).append(other)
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
