"""Writes labelled release names as JSON lines.

    /usr/bin/python3 -m training.corpus.generate --count N --seed S \
        --split train|valid|test --out FILE.jsonl [--jobs J]

Each line holds the name, its spans as [start, end, label] in code points, the six
global labels, the expected record (only the fields that differ from their
defaults in RECORD_FIELDS; `full_record` fills the rest in), the family that
wrote it and the key of the title the split was decided by. The output depends only on count, seed and split
(not on the number of jobs): names are made in fixed chunks, each chunk from a
generator seeded by (seed, split, chunk number).
"""

import argparse
import json
import multiprocessing as mp
import os
import random
import re
import sys
import time

from . import families as F
from . import paths
from .data import load_material
from .pools import SPLITS, Pools, split_of_key
from .builder import Name, title_text

CHUNK = 2000

RECORD_FIELDS = (
    ("title", None), ("alternative_titles", []), ("episode_title", None), ("franchise_prefix", None),
    ("year", None), ("air_date", None), ("season", None), ("last_season", None), ("episode", None),
    ("last_episode", None), ("absolute_episode", None), ("last_absolute_episode", None),
    ("resolution", None), ("source", None), ("platform", None), ("video_codec", None),
    ("hdr", "SDR"), ("ten_bit", False), ("audio_codec", None), ("audio_channels", None),
    ("audio_profile", None), ("release_group", None), ("container", None), ("languages", []),
    ("subtitle_languages", []), ("edition", None), ("proper", False), ("repack", False),
    ("revision", 1), ("real_count", 0), ("remux", False), ("hybrid", False), ("three_d", False),
    ("dual_audio", False), ("multi_audio", False), ("multi_subs", False), ("hard_subs", False),
    ("subtitle_format", None), ("pack", False), ("complete", False), ("special", False),
)

_FAMILY_NAMES = [f[0] for f in F.FAMILIES]
_FAMILY_FUNCS = [f[1] for f in F.FAMILIES]
_FAMILY_CUM = []
_acc = 0.0
for _f in F.FAMILIES:
    _acc += _f[2]
    _FAMILY_CUM.append(_acc)

_pools = {}


def _pools_for(split):
    if split not in _pools:
        _pools[split] = Pools(load_material(), split)
    return _pools[split]


_THREE_D_AFTER_TITLE = re.compile(
    r"(?:^|[ ._\-])(3D|(?:Half|Full)[ ._-]?SBS|HSBS|(?:Half|Full)[ ._-]?OU|HOU)(?=$|[ ._\-])", re.I)


def finish_record(n, g):
    rec = n.rec
    if not rec.get("three_d"):
        # A 3D layout word anywhere after the title marks the name as 3D.
        ends = [b for a, b, lab in n.spans if lab == "MAIN"]
        if ends and _THREE_D_AFTER_TITLE.search(n.text()[ends[0]:]):
            rec["three_d"] = True
    out = {}
    for k, default in RECORD_FIELDS:
        v = rec.get(k, default)
        out[k] = list(v) if isinstance(v, list) else v
    title_season = rec.get("_title_season")
    if title_season is not None and out["season"] is None:
        out["season"] = title_season
    # A season word read from the title makes the episode one of that season.
    if g["numbering_kind"] == "absolute" and out["episode"] is not None and title_season is None:
        out["absolute_episode"] = out["episode"]
        out["last_absolute_episode"] = out["last_episode"]
        out["episode"] = None
        out["last_episode"] = None
    if len(out["languages"]) > 2:
        out["multi_audio"] = True
    if g["pack_scope"] != "single":
        out["pack"] = True
    if g["pack_scope"] == "complete":
        out["complete"] = True
    if out["complete"]:
        out["pack"] = True
    if g["special_kind"] in ("ova", "special") or any(s[2] == "special_marker" for s in n.spans):
        out["special"] = True
    if any(s[2] in ("season_marker",) for s in n.spans) and out["last_season"] is not None:
        out["pack"] = True
    if out["last_episode"] is not None or out["last_absolute_episode"] is not None:
        out["pack"] = True
    if out["year"] is None and out["air_date"]:
        out["year"] = int(out["air_date"][:4])
    return out


_DEFAULTS = dict(RECORD_FIELDS)


def compact(rec):
    """The record without the fields that hold their default (see RECORD_FIELDS)."""
    return {k: v for k, v in rec.items() if v != _DEFAULTS[k]}


def full_record(rec):
    """A compact record with every field, defaults filled in."""
    out = {k: (list(v) if isinstance(v, list) else v) for k, v in RECORD_FIELDS}
    out.update(rec)
    return out


def _case_change(n, mode):
    f = str.lower if mode == "lower" else str.upper
    parts = [f(p) for p in n.parts]
    if any(len(a) != len(b) for a, b in zip(parts, n.parts)):
        return
    before = n.text()
    n.parts = parts
    rec = n.rec
    for k in ("title", "_folder_title", "episode_title", "franchise_prefix", "release_group"):
        if rec.get(k):
            rec[k] = f(rec[k])
    if rec.get("alternative_titles"):
        rec["alternative_titles"] = [f(t) for t in rec["alternative_titles"]]
    # Dotted initialisms keep their dots only in capitals (U.N.C.L.E., not u.n.c.l.e):
    # a title whose reading changes with the case is read again.
    after = n.text()
    for a, b, lab in n.spans:
        if lab not in ("MAIN", "ALT", "episode_title") or "." not in before[a:b]:
            continue
        was, now = f(title_text(before[a:b])), title_text(after[a:b])
        if was == now:
            continue
        for k in ("title", "episode_title"):
            if rec.get(k) == was:
                rec[k] = now
        if rec.get("alternative_titles"):
            rec["alternative_titles"] = [now if t == was else t for t in rec["alternative_titles"]]


def make_one(ctx):
    rng = ctx.rng
    r = rng.random() * _acc
    i = 0
    while _FAMILY_CUM[i] < r:
        i += 1
    n = Name()
    key, g = _FAMILY_FUNCS[i](ctx, n)
    c = rng.random()
    if c < 0.03:
        _case_change(n, "lower")
    elif c < 0.04:
        _case_change(n, "upper")
    if rng.random() < paths.SHARE:
        paths.wrap_in_path(rng, n, _FAMILY_NAMES[i], g)
    # Size tags at the end of tracker-style names.
    if rng.random() < 0.015 and not any(s[2] == "file_extension" for s in n.spans):
        n.sep(" [")
        n.add(F.size_tag(rng), "size_tag")
        n.sep("]")
    name = n.text()
    return {
        "name": name,
        "spans": [[a, b, lab] for a, b, lab in n.spans],
        **g,
        "record": compact(finish_record(n, g)),
        "family": _FAMILY_NAMES[i],
        "title_key": key,
    }


def make_chunk(args):
    seed, split, index, count = args
    rng = random.Random("%s:%s:%d" % (seed, split, index))
    ctx = F.Ctx(_pools_for(split), rng)
    lines = []
    for _ in range(count):
        lines.append(json.dumps(make_one(ctx), ensure_ascii=False, separators=(",", ":")))
    return "\n".join(lines) + "\n"


def chunks(count, seed, split):
    out = []
    i = 0
    left = count
    while left > 0:
        k = min(CHUNK, left)
        out.append((seed, split, i, k))
        left -= k
        i += 1
    return out


def generate(count, seed, split, out, jobs=None):
    tasks = chunks(count, seed, split)
    jobs = jobs or min(len(tasks), os.cpu_count() or 1)
    _pools_for(split)  # built before forking so workers share it
    if jobs <= 1 or len(tasks) == 1:
        for t in tasks:
            out.write(make_chunk(t))
        return
    ctx = mp.get_context("fork")
    with ctx.Pool(jobs) as pool:
        for text in pool.imap(make_chunk, tasks, chunksize=1):
            out.write(text)


def main(argv=None):
    ap = argparse.ArgumentParser(description="Generate labelled release names.")
    ap.add_argument("--count", type=int, required=True)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--split", choices=SPLITS, required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=0, help="worker processes (default: all cores)")
    a = ap.parse_args(argv)
    t0 = time.time()
    with open(a.out, "w", encoding="utf-8") as f:
        generate(a.count, a.seed, a.split, f, a.jobs or None)
    dt = time.time() - t0
    print("wrote %d names in %.1f s (%.0f names/s)" % (a.count, dt, a.count / max(dt, 1e-9)),
          file=sys.stderr)


if __name__ == "__main__":
    main()
