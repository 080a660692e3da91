"""Measures a segmenter artifact on a held-out labelled corpus through the C++ library.

    /usr/bin/python3 training/evaluate.py --test test.jsonl --weights segmenter.bin \
        [--models DIR] [--tools build/tools] [--threads N] [--report FILE.json]

Prints precision and recall per span type (a predicted span counts when its
range and type equal a labelled one, the labelled spans taken as span decoding
reads them back from the token targets), names whose spans are all right,
accuracy per global verdict, and how often the int8 network gives the same
spans and verdicts as the float network, all from velnor-evaluate. When the
parser loads the model directory (the preprocessing models beside the
artifact), it also parses every name with velnor-parse and prints exact match
per record field.
"""

from __future__ import annotations

import argparse
import collections
import json
import os
import subprocess
import sys
import tempfile
from typing import Dict, List

GLOBAL_FIELDS = ("content_kind", "adult", "numbering_kind", "pack_scope", "special_kind", "anime")

# Corpus record field -> velnor-parse JSON key; lists compare as lists.
RECORD_FIELDS = (
    ("title", "title"), ("year", "year"), ("season", "season"), ("episode", "episode"),
    ("absolute_episode", "absolute_episode"), ("resolution", "resolution"), ("source", "source"),
    ("video_codec", "video_codec"), ("audio_codec", "audio_codec"),
    ("audio_channels", "audio_channels"), ("release_group", "release_group"),
    ("container", "container"), ("languages", "languages"),
    ("subtitle_languages", "subtitle_languages"), ("edition", "edition"),
)
PREPROCESSING = ("character_map.bin", "chinese_japanese.bin", "transliteration_japanese.bin",
                 "transliteration_chinese.bin")


def span_figures(results: List[dict]) -> dict:
    counts = collections.defaultdict(lambda: [0, 0, 0])  # right, predicted, labelled
    names = exact = agree_spans = agree_globals = 0
    global_right = collections.Counter()
    global_seen = collections.Counter()
    network_us = []
    for r in results:
        if "error" in r:
            continue
        names += 1
        gold = {tuple(s) for s in r["gold"]["spans"]}
        pred = {tuple(s) for s in r["int8"]["spans"]}
        for s in gold:
            counts[s[2]][2] += 1
        for s in pred:
            counts[s[2]][1] += 1
            if s in gold:
                counts[s[2]][0] += 1
        exact += gold == pred
        agree_spans += r["int8"]["spans"] == r["float"]["spans"]
        agree_globals += r["int8"]["globals"] == r["float"]["globals"]
        for field in GLOBAL_FIELDS:
            want = r["gold"]["globals"].get(field, "")
            if want:
                global_seen[field] += 1
                global_right[field] += r["int8"]["globals"].get(field) == want
        network_us.append(r["encode_us"] + r["network_us"])
    network_us.sort()
    per_type = {label: {"precision": c[0] / c[1] if c[1] else None,
                        "recall": c[0] / c[2] if c[2] else None,
                        "labelled": c[2], "predicted": c[1]}
                for label, c in sorted(counts.items())}
    return {
        "names": names,
        "errors": len(results) - names,
        "names_with_all_spans_right": exact / max(names, 1),
        "int8_float_same_spans": agree_spans / max(names, 1),
        "int8_float_same_verdicts": agree_globals / max(names, 1),
        "verdicts": {f: global_right[f] / global_seen[f] for f in GLOBAL_FIELDS if global_seen[f]},
        "span_types": per_type,
        "encode_and_network_us_median": network_us[len(network_us) // 2] if network_us else None,
    }


def record_figures(test_lines: List[dict], parsed: List[dict]) -> dict:
    right = collections.Counter()
    for want, got in zip(test_lines, parsed):
        expected = want.get("record", {})
        for field, key in RECORD_FIELDS:
            w = expected.get(field)
            g = got.get(key)
            if isinstance(w, list) or isinstance(g, list):
                w, g = list(w or []), list(g or [])
            right[field] += w == g
    n = max(len(parsed), 1)
    return {field: right[field] / n for field, _ in RECORD_FIELDS}


def run_parser(tools: str, weights: str, models: str, names: List[str], threads: int):
    """Records from velnor-parse, or (None, reason) when the parser cannot load."""
    with tempfile.TemporaryDirectory() as tmp:
        for f in PREPROCESSING:
            os.symlink(os.path.abspath(os.path.join(models, f)), os.path.join(tmp, f))
        os.symlink(os.path.abspath(weights), os.path.join(tmp, "segmenter.bin"))
        names_file = os.path.join(tmp, "names.txt")
        with open(names_file, "w", encoding="utf-8") as f:
            for n in names:
                f.write(n + "\n")
        proc = subprocess.run([os.path.join(tools, "velnor-parse"), "--model", tmp, "--input",
                               names_file, "--threads", str(threads)],
                              capture_output=True, text=True)
        if proc.returncode != 0:
            return None, (proc.stderr.strip() or f"exit status {proc.returncode}")
        records = [json.loads(line) for line in proc.stdout.splitlines() if line.strip()]
        if len(records) != len(names):
            return None, f"{len(records)} records for {len(names)} names"
        return records, ""


def fmt(v) -> str:
    return "   -  " if v is None else f"{100 * v:6.2f}"


def main(argv=None) -> int:
    here = os.path.dirname(os.path.abspath(__file__))
    root = os.path.dirname(here)
    ap = argparse.ArgumentParser(description="Evaluate a segmenter artifact.")
    ap.add_argument("--test", required=True, help="labelled corpus (JSON lines)")
    ap.add_argument("--weights", required=True)
    ap.add_argument("--models", default=os.path.join(root, "models"),
                    help="directory of the preprocessing models")
    ap.add_argument("--tools", default=os.path.join(root, "build", "tools"))
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--report", help="write the figures as JSON")
    ap.add_argument("--no-parse", action="store_true", help="skip the record fields")
    args = ap.parse_args(argv)

    with tempfile.NamedTemporaryFile("r", suffix=".jsonl") as out:
        subprocess.run([os.path.join(args.tools, "velnor-evaluate"), "--input", args.test,
                        "--weights", args.weights, "--models", args.models, "--threads",
                        str(args.threads), "--out", out.name], check=True)
        results = [json.loads(line) for line in out if line.strip()]
    report = {"weights": os.path.abspath(args.weights), "spans": span_figures(results)}
    s = report["spans"]
    print(f"{s['names']} names ({s['errors']} not evaluated)")
    print(f"{'span type':24} {'precision':>9} {'recall':>9} {'labelled':>9}")
    for label, f in s["span_types"].items():
        print(f"{label:24} {fmt(f['precision']):>9} {fmt(f['recall']):>9} {f['labelled']:9d}")
    print(f"names with all spans right      {fmt(s['names_with_all_spans_right'])}")
    print(f"int8 and float give same spans  {fmt(s['int8_float_same_spans'])}")
    print(f"int8 and float give same verdicts {fmt(s['int8_float_same_verdicts'])}")
    for field, v in s["verdicts"].items():
        print(f"verdict {field:24} {fmt(v)}")
    print(f"median encode + network time: {s['encode_and_network_us_median']:.1f} us")

    if not args.no_parse:
        with open(args.test, encoding="utf-8") as f:
            lines = [json.loads(line) for line in f if line.strip()]
        records, reason = run_parser(args.tools, args.weights, args.models,
                                     [line["name"] for line in lines], args.threads)
        if records is None:
            print(f"record fields not measured: the parser did not run ({reason})")
            report["records"] = {"error": reason}
        else:
            report["records"] = record_figures(lines, records)
            for field, v in report["records"].items():
                print(f"field {field:26} {fmt(v)}")
    if args.report:
        with open(args.report, "w", encoding="utf-8") as f:
            json.dump(report, f, indent=1)
    return 0


if __name__ == "__main__":
    sys.exit(main())
