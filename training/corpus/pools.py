"""Title and word pools, divided into train, valid and test by the hash of the title key."""

import unicodedata
import zlib

from .data import normalised_key

SPLITS = ("train", "valid", "test")


def split_of_key(key):
    """train 90 %, valid 5 %, test 5 %, fixed by the CRC-32 of the key."""
    h = zlib.crc32(key.encode("utf-8")) % 100
    if h < 90:
        return "train"
    if h < 95:
        return "valid"
    return "test"


def ascii_fold(s):
    """Accents dropped, as scene names write foreign titles."""
    return "".join(c for c in unicodedata.normalize("NFKD", s) if not unicodedata.combining(c))


class Pools:
    def __init__(self, material, split):
        self.split = split
        self.movies = [(t, y, key) for t, y, _g in material["movies"]
                       for key in [normalised_key(t)] if key and split_of_key(key) == split]
        self.bangumi = []
        for w in material["bangumi"]:
            key = normalised_key(w["ja"])
            if key and split_of_key(key) == split:
                self.bangumi.append((w, key))
        self.kana_titles = [t for t in material["kana_titles"]
                            if split_of_key(normalised_key(t)) == split]
        common = [w for w in material["en_common"] if 3 <= len(w) <= 10 and w.isalpha()]
        self.en_common = common
        # Words of real film titles make synthetic titles read like titles.
        seen = set()
        self.title_words = []
        for t, _y, _g in material["movies"]:
            for w in t.split():
                w = w.strip(".,:;!?()'\"")
                k = w.lower()
                if len(w) >= 3 and w.isalpha() and w.isascii() and k not in seen and k not in (
                        "the", "and", "for", "with"):
                    seen.add(k)
                    self.title_words.append(w.lower())
        self.en_proper = [w for w in material["en_proper"] if len(w) >= 3 and w[1:].islower()]
        self.en_acronym = [w for w in material["en_proper"] if 2 <= len(w) <= 5 and w.isupper()]
        self.foreign = {k: v for k, v in material["words"].items()}
        self.ru = material["ru"]
        self.ru_proper = material["ru_proper"]
        self.ko = material["ko"]
        self.han = material["han"]
