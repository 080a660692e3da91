"""Builds the six reading tables of character_map.bin."""

from __future__ import annotations

import re

from . import romanize, sources
from .formats import MAX_LETTERS_5BIT, MAX_LETTERS_7BIT

LATIN_RANGES = ((0x00C0, 0x024F), (0x1D00, 0x1D7F), (0x1E00, 0x1EFF), (0x2C60, 0x2C7F),
                (0xA720, 0xA7FF), (0xFB00, 0xFB06))

# Letters whose decomposition does not lead to plain Latin letters.
LATIN_SPECIAL = {
    "Æ": "AE", "æ": "ae", "Œ": "OE", "œ": "oe", "ß": "ss", "ẞ": "SS", "Ø": "O", "ø": "o",
    "Ł": "L", "ł": "l", "Þ": "TH", "þ": "th", "Ð": "D", "ð": "d", "Đ": "D", "đ": "d",
    "Ħ": "H", "ħ": "h", "ı": "i", "ĸ": "q", "Ŋ": "NG", "ŋ": "ng", "Ŧ": "T", "ŧ": "t",
    "ŉ": "n", "ſ": "s", "Ə": "E", "ə": "e", "Ʒ": "Z", "ʒ": "z", "Ǝ": "E", "ǝ": "e",
    "Ɛ": "E", "ɛ": "e", "Ɔ": "O", "ɔ": "o", "ƒ": "f", "Ƒ": "F", "Ǥ": "G", "ǥ": "g",
    "Ȣ": "OU", "ȣ": "ou", "Ƕ": "HV", "ƕ": "hv", "Ƿ": "W", "ƿ": "w", "Ȝ": "Y", "ȝ": "y",
    "ꝺ": "d", "Ꝺ": "D", "ꞵ": "b", "Ꞵ": "B",
}

# Names of letters (after "LATIN CAPITAL/SMALL LETTER") that read as other letters.
LATIN_NAMED = {
    "ETH": "d", "THORN": "th", "ENG": "ng", "EZH": "z", "SCHWA": "e", "WYNN": "w", "YOGH": "y",
    "OPEN E": "e", "OPEN O": "o", "GAMMA": "g", "IOTA": "i", "UPSILON": "u", "ALPHA": "a",
    "ESH": "sh", "HENG": "h", "KRA": "q", "SHARP S": "ss", "AE": "ae", "OE": "oe", "OU": "ou",
    "HWAIR": "hv", "LONG S": "s", "REVERSED E": "e", "TURNED ALPHA": "a", "BETA": "b",
    "CHI": "kh", "OMEGA": "o", "EGYPTOLOGICAL ALEF": "a", "EGYPTOLOGICAL AIN": "a",
    "TRESILLO": "", "CUATRILLO": "", "ET": "et", "CON": "con", "US": "us", "DUM": "dum",
    "LUM": "lum", "MUM": "mum", "NUM": "num", "RUM": "rum", "UM": "um", "VEND": "vend",
    "TUM": "tum", "SAKHA YAT": "e", "LAMBDA": "l", "SIGMOID S": "s",
}
_MODIFIERS = ("SMALL CAPITAL ", "TURNED ", "REVERSED ", "INVERTED ", "SIDEWAYS ", "CLOSED ",
              "BARRED ", "DOTLESS ", "SCRIPT ", "INSULAR ", "BROKEN ", "OPEN ", "DOUBLE ",
              "MIDDLE-WELSH ", "VISIGOTHIC ", "LONG ", "STRETCHED ", "BOTTOM HALF ",
              "TOP HALF ", "BLACKLETTER ", "GLOTTAL ", "ARCHAIC ", "VOLAPUK ", "ANGLICANA ",
              "RETROFLEX ", "CHINESE ", "ASPIRATED ", "CAPITAL ", "AFRICAN ")


def _in_latin(cp: int) -> bool:
    return any(lo <= cp <= hi for lo, hi in LATIN_RANGES)


def _full_decomposition(cp: int, data) -> str:
    entry = data.get(cp)
    if entry is None or not entry.decomposition:
        return chr(cp)
    parts = entry.decomposition.split()
    if parts[0].startswith("<"):
        parts = parts[1:]
    return "".join(_full_decomposition(int(p, 16), data) for p in parts)


def _latin_from_name(name: str) -> str | None:
    m = re.fullmatch(r"LATIN (CAPITAL|SMALL) (?:LETTER|LIGATURE) (.+)", name)
    if not m:
        m = re.fullmatch(r"LATIN LETTER (SMALL CAPITAL) (.+)", name)
        if not m:
            return None
    case, rest = m.group(1), m.group(2)
    rest = re.sub(r" WITH .*$", "", rest)
    changed = True
    while changed:
        changed = False
        for mod in _MODIFIERS:
            if rest.startswith(mod) and len(rest) > len(mod):
                rest = rest[len(mod):]
                changed = True
    rest = re.sub(r" (BAR|STROKE|HOOK|TAIL|LOOP|FLOURISH|RING|DESCENDER|DIGRAPH|REVERSED)$", "",
                  rest)
    if rest in LATIN_NAMED:
        letters = LATIN_NAMED[rest]
    elif re.fullmatch(r"[A-Z]{1,3}", rest):
        letters = rest.lower()
    else:
        return None
    if not letters:
        return None
    return letters.upper() if case == "CAPITAL" else letters


def latin_modified() -> dict[int, str]:
    data = sources.unicode_data()
    out: dict[int, str] = {}
    for cp in sorted(data):
        if not _in_latin(cp) or not data[cp].category.startswith("L"):
            continue
        ch = chr(cp)
        if ch in LATIN_SPECIAL:
            reading = LATIN_SPECIAL[ch]
        else:
            dec = "".join(c for c in _full_decomposition(cp, data)
                          if not data.get(ord(c), sources.UnicodeChar("", "Mn", "")).category
                          .startswith("M"))
            dec = "".join(LATIN_SPECIAL.get(c, c) for c in dec)
            if dec and dec != ch and re.fullmatch(r"[A-Za-z]+", dec):
                reading = dec
            else:
                reading = _latin_from_name(data[cp].name)
        if reading and len(reading) <= MAX_LETTERS_7BIT:
            out[cp] = reading
    return out


def cyrillic() -> dict[int, str]:
    data = sources.unicode_data()
    out = {}
    for cp in range(0x0400, 0x0530):
        entry = data.get(cp)
        if entry is None:
            continue
        reading = romanize.cyrillic_letter(entry.name)
        if reading is not None:
            out[cp] = reading
    return out


def hangul() -> dict[int, str]:
    data = sources.unicode_data()
    out = {cp: romanize.hangul_syllable(cp) for cp in range(0xAC00, 0xD7A4)}
    for cp in range(0x1100, 0x1200):
        entry = data.get(cp)
        if entry is None:
            continue
        reading = romanize.hangul_jamo(cp, entry.name)
        if reading is not None and len(reading) <= MAX_LETTERS_5BIT:
            out[cp] = reading
    return out


def kana_japanese() -> dict[int, str]:
    return romanize.kana_table()


def _compat_ideographs(table: dict[int, str]) -> None:
    """Compatibility ideographs read as the unified ideograph they stand for."""
    data = sources.unicode_data()
    for cp, entry in data.items():
        if not (0xF900 <= cp <= 0xFAFF or 0x2F800 <= cp <= 0x2FA1F) or cp in table:
            continue
        parts = entry.decomposition.split()
        if len(parts) == 1 and not parts[0].startswith("<"):
            target = int(parts[0], 16)
            if target in table:
                table[cp] = table[target]


def han_generic() -> dict[int, str]:
    uh = sources.unihan_readings()
    out: dict[int, str] = {}
    for key in ("kMandarin", "kHanyuPinyin", "kXHC1983", "kTGHZ2013", "kHanyuPinlu"):
        for cp, value in sorted(uh.get(key, {}).items()):
            if cp in out:
                continue
            first = value.split()[0]
            if ":" in first:
                first = first.split(":", 1)[1]
            first = first.split(",")[0].split("(")[0]
            reading = romanize.plain_pinyin(first)
            if reading and len(reading) <= MAX_LETTERS_5BIT:
                out[cp] = reading
    _compat_ideographs(out)
    return out


def _kanji_reading(entry: sources.Kanji) -> str | None:
    for reading in entry.on + entry.kun:
        kana = romanize.to_hiragana(reading.replace("-", "").split(".")[0])
        letters = romanize.kana_word(kana)
        if letters:
            return letters
    return None


def han_japanese() -> dict[int, str]:
    out: dict[int, str] = {}
    for ch, entry in sources.kanjidic().items():
        reading = _kanji_reading(entry)
        if len(ch) == 1 and reading and len(reading) <= MAX_LETTERS_5BIT:
            out[ord(ch)] = reading
    uh = sources.unihan_readings()
    for key in ("kJapaneseOn", "kJapaneseKun"):
        for cp, value in sorted(uh.get(key, {}).items()):
            if cp in out:
                continue
            reading = value.split()[0].lower()
            if re.fullmatch(r"[a-z]{1,12}", reading):
                out[cp] = reading
    _compat_ideographs(out)
    return out


def build_tables() -> dict[str, dict[int, str]]:
    return {
        "han_generic": han_generic(),
        "han_japanese": han_japanese(),
        "kana_japanese": kana_japanese(),
        "hangul": hangul(),
        "cyrillic": cyrillic(),
        "latin_modified": latin_modified(),
    }
