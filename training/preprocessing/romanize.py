"""Romanisation rules: kana to Hepburn letters, pinyin clean-up, Hangul Revised Romanization and
Cyrillic letters to plain a-z.

Kana are written as they are spelt (とう is "tou", not "to"); the long-vowel mark, the small tsu on
its own and the voicing marks carry no letters of their own.
"""

from __future__ import annotations

import re
import unicodedata

# --- kana -------------------------------------------------------------------------------------

_HIRAGANA = {
    "ぁ": "a", "あ": "a", "ぃ": "i", "い": "i", "ぅ": "u", "う": "u", "ぇ": "e", "え": "e",
    "ぉ": "o", "お": "o", "か": "ka", "が": "ga", "き": "ki", "ぎ": "gi", "く": "ku", "ぐ": "gu",
    "け": "ke", "げ": "ge", "こ": "ko", "ご": "go", "さ": "sa", "ざ": "za", "し": "shi", "じ": "ji",
    "す": "su", "ず": "zu", "せ": "se", "ぜ": "ze", "そ": "so", "ぞ": "zo", "た": "ta", "だ": "da",
    "ち": "chi", "ぢ": "ji", "っ": "", "つ": "tsu", "づ": "zu", "て": "te", "で": "de", "と": "to",
    "ど": "do", "な": "na", "に": "ni", "ぬ": "nu", "ね": "ne", "の": "no", "は": "ha", "ば": "ba",
    "ぱ": "pa", "ひ": "hi", "び": "bi", "ぴ": "pi", "ふ": "fu", "ぶ": "bu", "ぷ": "pu", "へ": "he",
    "べ": "be", "ぺ": "pe", "ほ": "ho", "ぼ": "bo", "ぽ": "po", "ま": "ma", "み": "mi", "む": "mu",
    "め": "me", "も": "mo", "ゃ": "ya", "や": "ya", "ゅ": "yu", "ゆ": "yu", "ょ": "yo", "よ": "yo",
    "ら": "ra", "り": "ri", "る": "ru", "れ": "re", "ろ": "ro", "ゎ": "wa", "わ": "wa", "ゐ": "i",
    "ゑ": "e", "を": "o", "ん": "n", "ゔ": "vu", "ゕ": "ka", "ゖ": "ke",
    "\u3099": "", "\u309a": "", "゛": "", "゜": "", "ゝ": "", "ゞ": "", "ゟ": "yori",
}

_KATAKANA_ONLY = {
    "゠": "", "ヷ": "va", "ヸ": "vi", "ヹ": "ve", "ヺ": "vo", "・": "", "ー": "", "ヽ": "", "ヾ": "",
    "ヿ": "koto",
    # small katakana for Ainu
    "ㇰ": "ku", "ㇱ": "shi", "ㇲ": "su", "ㇳ": "to", "ㇴ": "nu", "ㇵ": "ha", "ㇶ": "hi",
    "ㇷ": "fu", "ㇸ": "he", "ㇹ": "ho", "ㇺ": "mu", "ㇻ": "ra", "ㇼ": "ri", "ㇽ": "ru", "ㇾ": "re",
    "ㇿ": "ro",
}

SMALL_Y = set("ゃゅょャュョ")
SMALL_VOWEL = set("ぁぃぅぇぉァィゥェォ")
SOKUON = set("っッ")
ITERATION = {"ゝ": False, "ゞ": True, "ヽ": False, "ヾ": True}

_VOICE = {"k": "g", "s": "z", "t": "d", "h": "b", "f": "b", "c": "j"}


def is_kana(c: str) -> bool:
    o = ord(c)
    return 0x3040 <= o <= 0x30FF or 0x31F0 <= o <= 0x31FF


def is_han(c: str) -> bool:
    o = ord(c)
    return (0x3400 <= o <= 0x4DBF or 0x4E00 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF
            or 0x20000 <= o <= 0x2FA1F)


def to_hiragana(s: str) -> str:
    """Katakana U+30A1..U+30F6 to hiragana; everything else unchanged."""
    return "".join(chr(ord(c) - 0x60) if 0x30A1 <= ord(c) <= 0x30F6 else c for c in s)


def kana_table() -> dict[int, str]:
    """Standalone reading of every assigned kana code point."""
    out: dict[int, str] = {}
    for c, r in _HIRAGANA.items():
        out[ord(c)] = r
    for o in range(0x30A1, 0x30F7):
        h = chr(o - 0x60)
        if h in _HIRAGANA:
            out[o] = _HIRAGANA[h]
    for c, r in _KATAKANA_ONLY.items():
        out[ord(c)] = r
    return out


_KANA = kana_table()


def _voiced(r: str) -> str:
    if r and r[0] in _VOICE:
        return _VOICE[r[0]] + r[1:] if r[:2] != "ch" else "j" + r[2:]
    return r


def kana_letters(text: str) -> list[str] | None:
    """Letters of each character of a kana string read as one word.

    A digraph (き + ゃ) gives all its letters to the first kana, a small tsu takes the first
    consonant of the next kana. Returns None when a character is not kana.
    """
    base: list[str] = []
    for c in text:
        r = _KANA.get(ord(c))
        if r is None:
            return None
        base.append(r)
    out = list(base)
    n = len(text)
    for i, c in enumerate(text):
        if c in ITERATION and i > 0:
            out[i] = _voiced(out[i - 1]) if ITERATION[c] else out[i - 1]
    for i in range(n - 1):
        nxt = text[i + 1]
        cur = out[i]
        if not cur:
            continue
        if nxt in SMALL_Y and cur.endswith("i") and len(cur) >= 2:
            stem = cur[:-1]
            vowel = base[i + 1][-1]
            out[i] = stem + ("" if stem in ("sh", "ch", "j") else "y") + vowel
            out[i + 1] = ""
        elif nxt in SMALL_VOWEL and cur[-1] in "aiueo":
            vowel = base[i + 1]
            if cur == "u":
                stem = "w"
            elif cur == "i":
                stem = "y"
            elif len(cur) >= 2:
                stem = cur[:-1]
                if stem == "ts" or stem in ("sh", "ch", "j", "f", "v"):
                    pass
                elif cur in ("te", "de", "to", "do"):
                    stem = cur[0]
            else:
                continue
            out[i] = stem + vowel
            out[i + 1] = ""
    for i, c in enumerate(text):
        if c in SOKUON and i + 1 < n:
            nxt = out[i + 1]
            if nxt and nxt[0] not in "aiueon":
                out[i] = "t" if nxt.startswith("ch") else nxt[0]
    return out


def kana_word(text: str) -> str | None:
    parts = kana_letters(text)
    return None if parts is None else "".join(parts)


# --- pinyin -----------------------------------------------------------------------------------

_TONE_MARKS = str.maketrans({"ü": "u", "ǖ": "u", "ǘ": "u", "ǚ": "u", "ǜ": "u", "ê": "e",
                             "ế": "e", "ề": "e", "ḿ": "m", "ǹ": "n", "ň": "n", "ń": "n"})


def plain_pinyin(syllable: str) -> str | None:
    """A pinyin syllable (tone marks, tone digits or "u:") as plain letters a-z; None if it has
    anything else."""
    s = syllable.strip().lower().replace("u:", "u").replace("v", "u")
    s = s.translate(_TONE_MARKS)
    s = "".join(ch for ch in unicodedata.normalize("NFD", s) if not unicodedata.combining(ch))
    s = s.rstrip("012345")
    if not s or not re.fullmatch(r"[a-z]+", s):
        return None
    return s


# --- Hangul -----------------------------------------------------------------------------------

HANGUL_INITIAL = ["g", "kk", "n", "d", "tt", "r", "m", "b", "pp", "s", "ss", "", "j", "jj", "ch",
                  "k", "t", "p", "h"]
HANGUL_VOWEL = ["a", "ae", "ya", "yae", "eo", "e", "yeo", "ye", "o", "wa", "wae", "oe", "yo", "u",
                "wo", "we", "wi", "yu", "eu", "ui", "i"]
HANGUL_FINAL = ["", "k", "k", "k", "n", "n", "n", "t", "l", "k", "m", "l", "l", "l", "p", "l", "m",
                "p", "p", "t", "t", "ng", "t", "t", "k", "t", "p", "t"]


def hangul_syllable(cp: int) -> str:
    """Revised Romanization of a precomposed syllable U+AC00..U+D7A3 from its parts."""
    idx = cp - 0xAC00
    lead, rest = divmod(idx, 21 * 28)
    vowel, tail = divmod(rest, 28)
    return HANGUL_INITIAL[lead] + HANGUL_VOWEL[vowel] + HANGUL_FINAL[tail]


# Names of jamo parts as Unicode spells them, for the conjoining jamo block.
_JAMO_CONSONANT = {
    "KIYEOK": "g", "SSANGKIYEOK": "kk", "NIEUN": "n", "SSANGNIEUN": "nn", "TIKEUT": "d",
    "SSANGTIKEUT": "tt", "RIEUL": "r", "SSANGRIEUL": "ll", "MIEUM": "m", "PIEUP": "b",
    "SSANGPIEUP": "pp", "SIOS": "s", "SSANGSIOS": "ss", "IEUNG": "", "SSANGIEUNG": "",
    "CIEUC": "j", "SSANGCIEUC": "jj", "CHIEUCH": "ch", "KHIEUKH": "k", "THIEUTH": "t",
    "PHIEUPH": "p", "HIEUH": "h", "SSANGHIEUH": "h", "PANSIOS": "z", "YESIEUNG": "ng",
    "YEORINHIEUH": "h", "KAPYEOUNPIEUP": "b", "KAPYEOUNSSANGPIEUP": "pp", "KAPYEOUNMIEUM": "m",
    "KAPYEOUNPHIEUPH": "p", "KAPYEOUNRIEUL": "r", "CHITUEUMSIOS": "s", "CHITUEUMSSANGSIOS": "ss",
    "CEONGCHIEUMSIOS": "s", "CEONGCHIEUMSSANGSIOS": "ss", "CHITUEUMCIEUC": "j",
    "CHITUEUMSSANGCIEUC": "jj", "CEONGCHIEUMCIEUC": "j", "CEONGCHIEUMSSANGCIEUC": "jj",
    "CHITUEUMCHIEUCH": "ch", "CEONGCHIEUMCHIEUCH": "ch", "YESIEUNG-SIOS": "ngs",
}
_JAMO_FINAL = {"KIYEOK": "k", "SSANGKIYEOK": "k", "TIKEUT": "t", "RIEUL": "l", "PIEUP": "p",
               "SIOS": "t", "SSANGSIOS": "t", "IEUNG": "ng", "CIEUC": "t", "CHIEUCH": "t",
               "KHIEUKH": "k", "THIEUTH": "t", "PHIEUPH": "p", "HIEUH": "t"}
_JAMO_VOWEL = {v.upper(): v for v in HANGUL_VOWEL}
_JAMO_VOWEL.update({"ARAEA": "a", "ARAEAE": "ae", "YO-YA": "yoya", "YU-YEO": "yuyeo"})


def hangul_jamo(cp: int, name: str) -> str | None:
    """Reading of a conjoining jamo from its Unicode name, or None when a part is unknown."""
    m = re.fullmatch(r"HANGUL (CHOSEONG|JUNGSEONG|JONGSEONG) (.+)", name)
    if not m:
        return None
    kind, parts = m.group(1), m.group(2)
    if parts == "FILLER":
        return ""
    if kind == "JUNGSEONG":
        if parts in _JAMO_VOWEL:
            return _JAMO_VOWEL[parts]
        pieces = parts.split("-")
        if all(p in _JAMO_VOWEL for p in pieces):
            return "".join(_JAMO_VOWEL[p] for p in pieces)
        return None
    pieces = parts.split("-")
    if kind == "JONGSEONG" and len(pieces) == 1 and parts in _JAMO_FINAL:
        return _JAMO_FINAL[parts]
    if not all(p in _JAMO_CONSONANT for p in pieces):
        return None
    if kind == "JONGSEONG" and len(pieces) > 1:
        # clusters are read by their first sounding consonant, as in syllable finals
        first = pieces[0]
        return _JAMO_FINAL.get(first, _JAMO_CONSONANT[first]) or None
    return "".join(_JAMO_CONSONANT[p] for p in pieces)


# --- Cyrillic ---------------------------------------------------------------------------------

# Base letters by Unicode name; letters "WITH ..." a diacritic or hook read as their base.
CYRILLIC_BASE = {
    "A": "a", "BE": "b", "VE": "v", "GHE": "g", "DE": "d", "IE": "e", "ZHE": "zh", "ZE": "z",
    "I": "i", "SHORT I": "y", "KA": "k", "EL": "l", "EM": "m", "EN": "n", "O": "o", "PE": "p",
    "ER": "r", "ES": "s", "TE": "t", "U": "u", "EF": "f", "HA": "kh", "TSE": "ts", "CHE": "ch",
    "SHA": "sh", "SHCHA": "shch", "HARD SIGN": "", "YERU": "y", "SOFT SIGN": "", "E": "e",
    "YU": "yu", "YA": "ya", "IO": "yo", "DJE": "dj", "GJE": "gj", "UKRAINIAN IE": "ye",
    "DZE": "dz", "BYELORUSSIAN-UKRAINIAN I": "i", "YI": "yi", "JE": "j", "LJE": "lj", "NJE": "nj",
    "TSHE": "c", "KJE": "kj", "SHORT U": "u", "DZHE": "dzh", "OMEGA": "o", "YAT": "e",
    "IOTIFIED E": "ye", "LITTLE YUS": "ya", "IOTIFIED LITTLE YUS": "ya", "BIG YUS": "u",
    "IOTIFIED BIG YUS": "yu", "KSI": "ks", "PSI": "ps", "FITA": "f", "IZHITSA": "i", "UK": "u",
    "ROUND OMEGA": "o", "OT": "ot", "KOPPA": "k", "SEMISOFT SIGN": "", "BASHKIR KA": "k",
    "ABKHASIAN HA": "h", "STRAIGHT U": "u", "SHHA": "h", "ABKHASIAN CHE": "ch",
    "KHAKASSIAN CHE": "ch", "PALOCHKA": "", "SCHWA": "a", "ABKHASIAN DZE": "dz", "BARRED O": "o",
    "KOMI DE": "d", "KOMI DJE": "dj", "KOMI ZJE": "zj", "KOMI DZJE": "dzj", "KOMI LJE": "lj",
    "KOMI NJE": "nj", "KOMI SJE": "sj", "KOMI TJE": "tj", "REVERSED ZE": "z", "LHA": "lh",
    "RHA": "rh", "YAE": "yae", "QA": "q", "WE": "w", "ALEUT KA": "k", "DZZHE": "dzh",
    "DCHE": "dch", "DOUBLE O": "oo", "CROSSED O": "o", "EN GHE": "ng", "TE TSE": "tts",
    "A IE": "ae", "SHCHA": "shch", "MONOCULAR O": "o", "BINOCULAR O": "o",
    "DOUBLE MONOCULAR O": "oo",
}


def cyrillic_letter(name: str) -> str | None:
    """Reading of a Cyrillic letter from its Unicode name, or None when it has none."""
    m = re.fullmatch(r"CYRILLIC (?:CAPITAL|SMALL) (?:LETTER|LIGATURE) (.+)", name)
    if not m:
        return None
    base = m.group(1)
    if base in CYRILLIC_BASE:
        return CYRILLIC_BASE[base]
    base = re.sub(r" WITH .*$", "", base)
    return CYRILLIC_BASE.get(base)
