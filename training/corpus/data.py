"""Word and title material for the name generator.

Everything comes from data packages: the npm packages vega-datasets (film titles
with release dates) and bangumi-data (anime titles in Japanese, Chinese and
English), and the Debian word lists and dictionaries. The raw files are read
once and boiled down to a compact cache under training/work/ so that worker
processes start quickly.
"""

import json
import os
import pickle
import re
import subprocess
import unicodedata

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
WORK = os.path.join(ROOT, "training", "work")
NPM = os.path.join(WORK, "npm", "node_modules")
CACHE = os.path.join(WORK, "corpus_material.pickle")
CACHE_VERSION = 4

MOVIES_JSON = os.path.join(NPM, "vega-datasets", "data", "movies.json")
BANGUMI_JSON = os.path.join(NPM, "bangumi-data", "dist", "data.json")

DICTS = {
    "en": "/usr/share/dict/american-english",
    "de": "/usr/share/dict/ngerman",
    "fr": "/usr/share/dict/french",
    "es": "/usr/share/dict/spanish",
    "it": "/usr/share/dict/italian",
    "pt": "/usr/share/dict/portuguese",
    "pl": "/usr/share/dict/polish",
    "sv": "/usr/share/dict/swedish",
    "nl": "/usr/share/dict/dutch",
}
HUNSPELL = {
    "ru": "/usr/share/hunspell/ru_RU.dic",
    "ko": "/usr/share/hunspell/ko.dic",
}


def _install():
    script = os.path.join(os.path.dirname(__file__), "install_data.sh")
    subprocess.run(["bash", script], check=True)


def _missing():
    paths = [MOVIES_JSON, BANGUMI_JSON] + list(DICTS.values()) + list(HUNSPELL.values())
    return [p for p in paths if not os.path.exists(p)]


def _read_lines(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return [line.rstrip("\n") for line in f]


def _sample_every(items, limit):
    """Keeps at most `limit` items, evenly spread, in their original order."""
    if len(items) <= limit:
        return items
    step = len(items) / limit
    return [items[int(i * step)] for i in range(limit)]


_LATIN_WORD = re.compile(r"^[^\W\d_]{3,14}$")


def _dictionary_words(path, limit):
    words = []
    seen = set()
    for line in _read_lines(path):
        w = line.split("/")[0].strip()
        if "'" in w or not _LATIN_WORD.match(w):
            continue
        k = w.lower()
        if k in seen:
            continue
        seen.add(k)
        words.append(w)
    return _sample_every(words, limit)


def _english(path):
    common, proper = [], []
    for line in _read_lines(path):
        if "'" in line or not re.match(r"^[A-Za-z]{2,12}$", line):
            continue
        (proper if line[0].isupper() else common).append(line)
    return common, proper


def _hunspell_words(path, script_re, limit):
    words = []
    seen = set()
    for line in _read_lines(path)[1:]:
        w = unicodedata.normalize("NFC", line.split("/")[0].strip())
        if not script_re.match(w) or w in seen:
            continue
        seen.add(w)
        words.append(w)
    return _sample_every(words, limit)


def _movies():
    with open(MOVIES_JSON, encoding="utf-8") as f:
        rows = json.load(f)
    out = []
    seen = set()
    for r in rows:
        t = r.get("Title")
        if t is None:
            continue
        t = str(t).strip()
        date = r.get("Release Date") or ""
        m = re.search(r"(19\d\d|20\d\d)", date)
        year = int(m.group(1)) if m else 0
        if not t or t in seen:
            continue
        seen.add(t)
        genre = r.get("Major Genre") or ""
        out.append((t, year, genre))
    return out


def _bangumi():
    with open(BANGUMI_JSON, encoding="utf-8") as f:
        items = json.load(f)["items"]
    works = []
    for it in items:
        ja = (it.get("title") or "").strip()
        if not ja:
            continue
        tr = it.get("titleTranslate") or {}
        zh = [s.strip() for s in tr.get("zh-Hans", []) + tr.get("zh-Hant", []) if s.strip()]
        en = [s.strip() for s in tr.get("en", []) if s.strip() and s.isascii()]
        begin = it.get("begin") or ""
        year = int(begin[:4]) if begin[:4].isdigit() else 0
        works.append({"ja": ja, "zh": zh, "en": en, "type": it.get("type") or "tv",
                      "year": year})
    return works


def build_material():
    if _missing():
        _install()
    common, proper = _english(DICTS["en"])
    material = {
        "version": CACHE_VERSION,
        "movies": _movies(),
        "bangumi": _bangumi(),
        "en_common": common,
        "en_proper": proper,
        "words": {lang: _dictionary_words(p, 30000) for lang, p in DICTS.items() if lang != "en"},
        "ru": _hunspell_words(HUNSPELL["ru"], re.compile(r"^[а-яё]{3,14}$"), 40000),
        "ru_proper": _hunspell_words(HUNSPELL["ru"], re.compile(r"^[А-ЯЁ][а-яё]{2,12}$"), 8000),
        "ko": _hunspell_words(HUNSPELL["ko"], re.compile(r"^[\uac00-\ud7a3]{2,6}$"), 30000),
    }
    # Chinese characters for group names and synthetic titles come from the
    # Chinese anime titles.
    han = []
    seen = set()
    for w in material["bangumi"]:
        for s in w["zh"]:
            for ch in s:
                if "\u4e00" <= ch <= "\u9fff" and ch not in seen:
                    seen.add(ch)
                    han.append(ch)
    material["han"] = han
    kana = []
    for w in material["bangumi"]:
        if all(_is_kana_or_space(c) for c in w["ja"]):
            kana.append(w["ja"])
    material["kana_titles"] = kana
    return material


def _is_kana_or_space(c):
    return "\u3041" <= c <= "\u30ff" or c in " 　"


def load_material():
    """Returns the cached material, building it (and installing packages) on first use."""
    if os.path.exists(CACHE):
        try:
            with open(CACHE, "rb") as f:
                m = pickle.load(f)
            if m.get("version") == CACHE_VERSION:
                return m
        except Exception:
            pass
    m = build_material()
    os.makedirs(WORK, exist_ok=True)
    tmp = CACHE + ".tmp.%d" % os.getpid()
    with open(tmp, "wb") as f:
        pickle.dump(m, f, protocol=pickle.HIGHEST_PROTOCOL)
    os.replace(tmp, CACHE)
    return m


def normalised_key(title):
    """The key a title is split by: case-folded letters and digits only."""
    t = unicodedata.normalize("NFKC", title).casefold()
    return "".join(c for c in t if c.isalnum())
