"""Dumps (span type, span text, expected value) triples for checking the normalisers.

    /usr/bin/python3 -m training.corpus.spellings --out FILE.tsv [--names N] [--seed S]

The triples come from the spelling tables and, with --names, from the spans of N
generated names whose record field is stated by exactly one span of that type (so
the field's value is that span's value). Each line is: type TAB text TAB value.
Values: tier labels, source and codec labels, canonical audio texts, platform
codes, language codes joined with "/", edition labels, extensions, title and group
texts, "season/episode" numbers for markers, "YYYY" or "YYYY-MM-DD" for year spans.
"""

import argparse
import io
import json
import sys

from . import vocab
from .generate import full_record, generate

# span type -> record field whose value a single span of that type decides
DIRECT = {
    "resolution": "resolution", "frame_size": "resolution", "source_type": "source",
    "platform": "platform", "codec": "video_codec", "audio_codec": "audio_codec",
    "audio_channels": "audio_channels", "audio_feature": "audio_profile",
    "release_group": "release_group", "file_extension": "container", "container": "container",
    "edition": "edition",
}


def from_names(count, seed):
    buf = io.StringIO()
    generate(count, seed, "train", buf, jobs=1)
    out = set()
    for line in buf.getvalue().splitlines():
        d = json.loads(line)
        name, rec = d["name"], full_record(d["record"])
        by_type = {}
        for a, b, lab in d["spans"]:
            by_type.setdefault(lab, []).append(name[a:b])
        for lab, texts in by_type.items():
            if len(texts) != 1:
                continue
            t = texts[0]
            if lab in DIRECT:
                if lab == "codec" and "bit_depth" in by_type:
                    continue
                if lab in ("resolution", "frame_size") and (
                        "resolution" in by_type and "frame_size" in by_type):
                    continue
                if lab in ("file_extension", "container") and (
                        "file_extension" in by_type and "container" in by_type):
                    continue
                v = rec.get(DIRECT[lab])
                if lab == "edition" and v is None:
                    continue
                if v is not None:
                    out.add((lab, t, str(v)))
            elif lab == "MAIN":
                out.add(("title", t, rec["title"]))
            elif lab in ("audio_language", "subtitle_language") and "hardsub_tag" not in by_type:
                field = "languages" if lab == "audio_language" else "subtitle_languages"
                if rec[field]:
                    out.add((lab, t, "/".join(rec[field])))
            elif lab == "year":
                v = rec["air_date"] or (str(rec["year"]) if rec["year"] else None)
                if v:
                    out.add(("year", t, v))
            elif lab == "season_episode_marker" and rec["season"] is not None:
                ep = rec["episode"] if rec["episode"] is not None else rec["absolute_episode"]
                out.add((lab, t, "%s/%s" % (rec["season"], ep)))
    return sorted(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--names", type=int, default=0)
    ap.add_argument("--seed", default="1")
    a = ap.parse_args(argv)
    rows = [(k, t, v) for k, t, v in vocab.spelling_checks()]
    if a.names:
        rows += from_names(a.names, a.seed)
    seen = set()
    with open(a.out, "w", encoding="utf-8") as f:
        for r in rows:
            if r in seen:
                continue
            seen.add(r)
            f.write("\t".join(r) + "\n")
    print("wrote %d triples" % len(seen), file=sys.stderr)


if __name__ == "__main__":
    main()
