"""Name sets shared by the tests."""
from __future__ import annotations

import random

# Names in several scripts and shapes, as bytes: invalid UTF-8, a NUL byte, a
# name too long for the encoder, padding and nothing at all included.
MIXED_NAMES = [
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "The.Movie.2019.2160p.UHD.BluRay.REMUX.HDR.DV.TrueHD.7.1.Atmos-GRP",
    "[Group] Title - 05 [1080p][ABCD1234].mkv",
    "Movie Title (1999) [720p] [BluRay] [YTS.MX]",
    "  Show.Name.S01E02.720p  ",
    "Series.2021.03.07.Episode.Title.HDTV.x264",
    "进击的巨人 第01集 1080p 简体中文",
    "【字幕组】鬼灭之刃 第二季 [01-11][1080P][简繁内封]",
    "転生したらスライムだった件 第3話 (BD 1920x1080 HEVC FLAC)",
    "Мастер.и.Маргарита.2024.WEB-DL.1080p.Rus",
    "Бригада.S01.E01-15.2002.DVDRip",
    "오징어 게임 S01E01 1080p NF WEB-DL",
    "Mixed 名前 Имя Name 2020 1080p",
    "Edition.Director's.Cut.1982.IMAX.Open.Matte.1080p",
    "Ab",
    "",
    "   ",
]
MIXED_BYTES = [n.encode() for n in MIXED_NAMES] + [
    b"Bad\xffUTF8.S01E01.1080p",
    b"\xc3\x28\xa0\xa1.Name.2019",
    b"Truncated.\xe6\x97",
    b"\xed\xa0\x80Surrogate.720p",
    b"Nul\x00Byte.S01E01",
    ("Long.Title." * 1600 + "2019.1080p").encode(),
]


def synthetic_names(count: int, seed: int = 7) -> list:
    """Release-like names of varied length and script."""
    rng = random.Random(seed)
    words = ["Show", "Name", "The", "Great", "Adventure", "Night", "Blue", "City", "Lost",
             "Мастер", "Маргарита", "巨人", "鬼灭", "スライム", "게임"]
    tails = ["1080p.WEB-DL.DDP5.1.x264-GRP", "720p.HDTV.x264", "2160p.BluRay.REMUX.HEVC",
             "[1080p][ABCD1234].mkv", "DVDRip.XviD", "WEB.H.265-GROUP", ""]
    out = []
    for i in range(count):
        title = ".".join(rng.sample(words, rng.randint(1, 5)))
        kind = rng.random()
        if kind < 0.4:
            mid = f"S{rng.randint(1, 12):02d}E{rng.randint(1, 30):02d}"
        elif kind < 0.7:
            mid = str(rng.randint(1950, 2025))
        else:
            mid = f"- {rng.randint(1, 500):02d}"
        out.append(f"{title}.{mid}.{rng.choice(tails)}")
    return out
