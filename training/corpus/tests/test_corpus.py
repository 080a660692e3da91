import io
import json
import random
import unicodedata

import pytest

from training.corpus import families, labels, paths, vocab
from training.corpus.builder import Name, title_text
from training.corpus.generate import _pools_for, full_record, generate
from training.corpus.pools import split_of_key

SPAN_TYPES = set(labels.SPAN_TYPES)
GLOBALS = {name: set(classes) for name, classes in labels.GLOBAL_FIELDS}


def lines(count, seed, split, jobs=1):
    buf = io.StringIO()
    generate(count, seed, split, buf, jobs=jobs)
    return buf.getvalue().splitlines()


@pytest.fixture(scope="module")
def sample():
    return [json.loads(x) for x in lines(6000, "t", "train")]


RUN_MARKS = set("!?\u3002\u301c\ufe0f\uff01\uff1f\uff5e")


def token_class(c):
    """Letters and digits form the word tokens the segmenter labels."""
    if c.isdecimal():
        return "digit"
    if unicodedata.category(c) in ("Lu", "Ll", "Lt", "Lm", "Lo", "Nl", "No") or c in RUN_MARKS:
        return "letter"
    return None


def test_spans_are_well_formed(sample):
    for d in sample:
        name = d["name"]
        end = 0
        assert name == name.strip() and name
        for a, b, lab in d["spans"]:
            assert lab in SPAN_TYPES, (name, lab)
            assert end <= a < b <= len(name), (name, a, b, lab)
            text = name[a:b]
            # A span starts and ends on the text it names, never on a separator.
            assert text == text.strip(" ._-|/"), (name, text, lab)
            # A span never cuts a token: the characters across each edge differ in class.
            for x in (a, b):
                if 0 < x < len(name):
                    left, right = token_class(name[x - 1]), token_class(name[x])
                    assert left is None or left != right, (name, text, lab)
            end = b
        for k, allowed in GLOBALS.items():
            assert d[k] in allowed, (name, k, d[k])


def test_record_follows_the_spans(sample):
    for d in sample:
        name, rec = d["name"], full_record(d["record"])
        mains = [name[a:b] for a, b, lab in d["spans"] if lab == "MAIN"]
        groups = [name[a:b] for a, b, lab in d["spans"] if lab == "release_group"]
        assert mains, name
        # The title is the first MAIN span as the library reads it; a season
        # word inside it is the season, which makes the episode a season's one.
        scratch = Name()
        assert rec["title"] == scratch.read_title(mains[0], "MAIN")[0], name
        for a, b, lab in d["spans"]:
            if lab == "ALT":
                scratch.read_title(name[a:b], lab)
        title_season = scratch.rec.get("_title_season")
        if title_season is not None:
            assert rec["season"] is not None, name
        if groups:
            assert rec["release_group"] == groups[0], name
        if d["numbering_kind"] == "absolute" and title_season is None:
            assert rec["episode"] is None
        if rec["last_episode"] is not None:
            assert rec["last_episode"] > rec["episode"] and rec["pack"], name


def test_split_is_by_title_and_disjoint():
    keys = {}
    for split in ("train", "valid", "test"):
        ds = [json.loads(x) for x in lines(3000, "s", split)]
        for d in ds:
            assert split_of_key(d["title_key"]) == split, d["name"]
        keys[split] = {d["title_key"] for d in ds}
    assert not keys["train"] & keys["test"]
    assert not keys["train"] & keys["valid"]
    assert not keys["valid"] & keys["test"]


def test_output_depends_on_seed_only():
    a = lines(4500, "d", "valid", jobs=1)
    assert a == lines(4500, "d", "valid", jobs=3)
    assert a != lines(4500, "e", "valid", jobs=1)


def test_every_family_and_label_occurs(sample):
    fams = {d["family"] for d in sample}
    assert fams == {f[0] for f in families.FAMILIES}
    written = {lab for d in sample for _, _, lab in d["spans"]}
    assert written == SPAN_TYPES
    for k, allowed in GLOBALS.items():
        seen = {d[k] for d in sample}
        assert seen == allowed, k


def test_spelling_tables_hold_canonical_values():
    kinds = {"resolution": {"480p", "720p", "1080p", "1440p", "2160p", "4320p"},
             "source_type": {"BluRay", "WEB-DL", "WEBRip", "HDTV", "DVD", "CAM", "Screener", "WEB",
                             "HDRip", "HD-DVD", "VHS"},
             "codec": {"AV1", "HEVC", "H.264", "XviD", "MPEG-2", "VP9", "VC-1"},
             "hdr": {"DV", "HDR10+", "HLG", "HDR10", "SDR"}}
    for kind, text, value in vocab.spelling_checks():
        if kind in kinds:
            assert value in kinds[kind], (kind, text, value)
        if kind == "edition" and value:
            assert value in vocab.EDITION_NUMBER


def test_path_folders_carry_no_span_and_leave_the_record():
    ctx = families.Ctx(_pools_for("train"), random.Random(5))
    wrapped = 0
    for i in range(600):
        fam, fn, _w = families.FAMILIES[i % len(families.FAMILIES)]
        n = Name()
        _key, g = fn(ctx, n)
        before = [(n.text()[a:b], lab) for a, b, lab in n.spans]
        rec = dict(n.rec)
        if not paths.wrap_in_path(ctx.rng, n, fam, g):
            continue
        wrapped += 1
        name, prefix = n.text(), n.parts[0]
        assert prefix[-1] in "/\\" and name.startswith(prefix), name
        assert "//" not in prefix and "\\\\" not in prefix[2:], name
        assert all(a >= len(prefix) for a, _b, _lab in n.spans), name
        after = [(name[a:b], lab) for a, b, lab in n.spans]
        assert after[:len(before)] == before, name
        assert after[len(before):] in ([], [(after[-1][0], "file_extension")]), name
        assert {k: v for k, v in n.rec.items() if k != "container"} == {
            k: v for k, v in rec.items() if k != "container"}, name
    assert wrapped > 200


TAG_WORDS = {"german", "french", "italian", "spanish", "english", "deutsch", "extended", "unrated", "uncut"}


def test_tag_word_before_year_or_marker_is_never_the_end_of_the_title(sample):
    # Title.German.2014 and Title.EXTENDED.S01E02 give the word a span of its own; a title
    # ending in such a word right before the year would teach the network the opposite.
    films = {title_text(t).lower() for t, _y, _k in _pools_for("train").movies}
    film_keys = {k for _t, _y, k in _pools_for("train").movies}
    for d in sample:
        name, spans = d["name"], d["spans"]
        if not d["family"].startswith(("movie", "series")):
            continue
        for (a, b, lab), nxt in zip(spans, spans[1:]):
            if lab == "MAIN" and nxt[2] in ("year", "season_episode_marker", "season_marker"):
                title = title_text(name[a:b]).lower()
                # real film titles such as The Good German keep their word
                assert (title in films or d["title_key"] in film_keys
                        or title.split(" ")[-1] not in TAG_WORDS), name


def test_folders_never_hold_an_empty_part():
    rng = random.Random(3)
    for fam in ("anime_fansub", "series_scene", "movie_p2p"):
        for _ in range(20):
            folders = paths._folders(rng, fam, {"title": "hack//Sign\\Roots", "season": 2, "year": 2002}, "x")
            assert all("/" not in f and "\\" not in f for f in folders[1:]), folders


# Names, spans and global labels of generated names, as a model is trained from
# them: record rules may change, but these must stay the same for a seed so
# that a shipped model can be rebuilt from the tree. The 800 "fixture" names
# include folder paths built from CJK titles.
FROZEN_DRAWS = {
    ("digest", "train", 400): "43aa829190ed401879c6eee2b31e92edfd9e22b51e5f89648bc529484068d86e",
    ("digest", "valid", 400): "626fec75841c4aa495d240b95b866f7d98c0fc52745201e3ec174b5c720cc7fa",
    ("fixture", "valid", 800): "227654b596f9e95b3003ee867044bcb39f3e3be9607b1b733343cddd04f3d887",
}


@pytest.mark.parametrize("seed,split,count", sorted(FROZEN_DRAWS))
def test_names_spans_and_labels_are_unchanged(seed, split, count):
    import hashlib

    h = hashlib.sha256()
    for line in lines(count, seed, split):
        d = json.loads(line)
        keep = {"name": d["name"], "spans": d["spans"], **{k: d[k] for k in GLOBALS}}
        h.update(json.dumps(keep, ensure_ascii=False, sort_keys=True).encode())
        h.update(b"\n")
    assert h.hexdigest() == FROZEN_DRAWS[(seed, split, count)]


# The title rules of the library, on names written for them.
@pytest.mark.parametrize("span,title,other", [
    ("Star Harbour 星之港", "Star Harbour", "星之港"),
    ("New Show 新番", "New Show", "新番"),
    ("小猫Q传：新篇", "小猫Q传：新篇", ""),
    ("アタックNo.1 涙の回転レシーブ", "アタックNo 1 涙の回転レシーブ", ""),
    ("某剧SP", "某剧SP", ""),
    ("Grp]小猫Q传", "小猫Q传", ""),
    ("New Show [", "New Show", ""),
    ("藍海少女", "藍海少女", ""),
])
def test_title_reading(span, title, other):
    assert Name().read_title(span, "MAIN") == (title, other)


@pytest.mark.parametrize("span,title,season", [
    ("藍海少女 第二季", "藍海少女", 2),
    ("魎皇鬼 第三期", "魎皇鬼", 3),
    ("忍たま乱太郎_23期", "忍たま乱太郎", 23),
    ("ダンダダン(第2期)", "ダンダダン", 2),
    ("星之港 第十季", "星之港", 10),
    ("星之港 第２季", "星之港", 2),
    ("星之港 二十一期", "星之港", 21),
    ("第二季", "第二季", None),  # nothing would be left of the title
])
def test_season_word_in_title(span, title, season):
    n = Name()
    assert n.read_title(span, "MAIN")[0] == title
    assert n.rec.get("_title_season") == season
