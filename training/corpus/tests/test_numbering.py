import random
import re

import pytest

from training.corpus import numbering as N
from training.corpus.builder import Name, title_text
from training.corpus.data import load_material
from training.corpus.families import Ctx
from training.corpus.pools import Pools
from training.corpus.tests.test_corpus import token_class

MARKERS = ("season_marker", "episode_marker", "season_episode_marker", "pack_marker",
           "special_marker", "year")


@pytest.fixture(scope="module")
def pools():
    return Pools(load_material(), "train")


def _written(pools, seed, write):
    ctx = Ctx(pools, random.Random(seed))
    n = Name()
    n.title("Show Name")
    out = write(ctx, n)
    return n, out


FORMS = {
    "scene": lambda ctx, n: (n.sep("."), N.scene_episode(ctx, n, ".", 3, 7)),
    "p2p": lambda ctx, n: N.p2p_episode(ctx, n, 3, 7),
    "anime": lambda ctx, n: N.anime_episode(ctx, n),
    "batch": lambda ctx, n: N.anime_batch(ctx, n),
    "special": lambda ctx, n: N.anime_special(ctx, n),
    "cjk": lambda ctx, n: N.cjk_episode(ctx, n, "[", "]", ["第%02d话"]),
    "cjk_tv": lambda ctx, n: N.cjk_episode(ctx, n, "", "", ["第%02d集"], tv=True),
    "cyrillic": lambda ctx, n: N.cyrillic_numbering(ctx, n, 2, 3, 9, 12),
    "date": lambda ctx, n: (n.sep(" "), N.air_date(n, ctx.rng, 2021, " ")),
    "dotted_date": lambda ctx, n: (n.sep("."), N.air_date(n, ctx.rng, 2021, ".")),
}


@pytest.mark.parametrize("form", sorted(FORMS))
def test_numbering_spans_cut_tokens_at_their_edges(pools, form):
    for seed in range(300):
        n, _ = _written(pools, "%s:%d" % (form, seed), FORMS[form])
        name = n.text()
        assert n.pos == len(name)
        for a, b, lab in n.spans:
            text = name[a:b]
            assert text and text == text.strip(" ._-|/"), (name, text, lab)
            for x in (a, b):
                if 0 < x < len(name):
                    left, right = token_class(name[x - 1]), token_class(name[x])
                    assert left is None or left != right, (name, text, lab)


def _numbers(text):
    """The numbers a marker writes, in digits or in Chinese numerals."""
    found = [int(x) for x in re.findall(r"\d+", text)]
    for m in re.findall("[一二三四五六七八九十]+", text):
        tens, _, ones = m.rpartition("十")
        v = N.CN_DIGITS.index(ones) if ones else 0
        if "十" in m:
            v += 10 * (N.CN_DIGITS.index(tens) if tens else 1)
        found.append(v)
    return found


@pytest.mark.parametrize("form", sorted(FORMS))
def test_record_numbers_are_written_in_the_markers(pools, form):
    for seed in range(300):
        n, _ = _written(pools, "r%s:%d" % (form, seed), FORMS[form])
        name = n.text()
        numbers = []
        for a, b, lab in n.spans:
            if lab in MARKERS:
                numbers += _numbers(name[a:b])
            if lab == "season_episode_marker":
                # A bare 101 or Cap.212: the last two digits are the episode, the rest the season.
                digits = "".join(c for c in name[a:b] if c.isdigit())
                numbers += [int(digits[:-2] or 0), int(digits[-2:])]
        rec = n.rec
        for field in ("season", "episode", "last_episode", "last_season"):
            if rec.get(field) is not None:
                assert rec[field] in numbers, (name, field, rec[field])
        if rec.get("last_episode") is not None:
            assert rec["last_episode"] > rec["episode"], name
        if rec.get("air_date"):
            y, m, d = (int(x) for x in rec["air_date"].split("-"))
            assert y in numbers and (d in numbers), name


@pytest.mark.parametrize("k, text", [(1, "一"), (9, "九"), (10, "十"), (12, "十二"), (20, "二十"),
                                     (25, "二十五"), (99, "九十九")])
def test_chinese_numerals(k, text):
    assert N.cn_number(k) == text


@pytest.mark.parametrize("k, text", [(1, "1st"), (2, "2nd"), (3, "3rd"), (4, "4th"), (11, "11th"),
                                     (12, "12th"), (13, "13th"), (21, "21st"), (22, "22nd"),
                                     (111, "111th")])
def test_ordinals(k, text):
    assert N.ordinal(k) == text


def test_underscored_names_keep_spans_and_titles():
    n = Name()
    n.sep("[")
    n.group("Some Fansub")
    n.sep("] ")
    n.title("Show Name - Part Two")
    n.sep(" - ")
    n.add("05", "episode_marker")
    n.sep(" (")
    n.title("The Long Night", "episode_title")
    n.sep(") [")
    n.dual_audio("Dual Audio")
    n.sep("]")
    spans = list(n.spans)
    N.underscored(n)
    name = n.text()
    assert name == "[Some Fansub]_Show_Name_-_Part_Two_-_05_(The_Long_Night)_[Dual Audio]"
    assert n.spans == spans and n.pos == len(name)
    assert n.rec["title"] == title_text("Show_Name_-_Part_Two") == "Show Name - Part Two"
    assert n.rec["episode_title"] == "The Long Night"
    assert n.rec["release_group"] == "Some Fansub"


@pytest.mark.parametrize("title, split", [
    ("明日之丈 第二季", ("明日之丈", "第二季", 2)),
    ("鲁邦三世 第一期", ("鲁邦三世", "第一期", 1)),
    ("哆啦A梦 第2季", ("哆啦A梦", "第2季", 2)),
    ("Mobile Suit Gundam 00 2nd Season", ("Mobile Suit Gundam 00", "2nd Season", 2)),
    ("Dia no Ace - Second Season", ("Dia no Ace", "Second Season", 2)),
    ("YuruYuri Season 2", ("YuruYuri", "Season 2", 2)),
    ("Nisekoi S2", ("Nisekoi", "S2", 2)),
    ("Attack on Titan Final Season", None),
    ("Season 2", None),
    ("Area 51", None),
])
def test_titles_that_end_in_their_season(title, split):
    assert N.title_season(title) == split
