"""Rebuilds the four preprocessing model files in models/ from the data packages.

    /usr/bin/python3 -m training.preprocessing.build_all [--out models] [--report FILE]

Installs missing data packages first (Debian ones need root). The output depends only on the
package versions: every choice is made in a fixed order and the detector is trained with a fixed
seed in one thread.
"""

from __future__ import annotations

import argparse
import json
import sys
import time
from pathlib import Path

from .. import manifest
from . import character_map, cj_model, formats, sample, sources, transliteration

JAPANESE_TRIE_BUDGET = 4_300_000
CHINESE_TRIE_BUDGET = 1_400_000
CJ_BUCKETS = 1 << 21
CJ_BITS = 4
SEED = 11


def main(argv: list[str] | None = None) -> int:
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[1])
    ap.add_argument("--out", type=Path, default=sources.REPO / "models")
    ap.add_argument("--report", type=Path, default=sources.WORK / "preprocessing_report.json")
    args = ap.parse_args(argv)
    started = time.time()

    def log(msg: str) -> None:
        print(f"[{time.time() - started:7.1f}s] {msg}", flush=True)

    sources.ensure_packages()
    args.out.mkdir(parents=True, exist_ok=True)
    report: dict = {}

    tables = character_map.build_tables()
    data = formats.write_character_map(tables)
    (args.out / "character_map.bin").write_bytes(data)
    report["character_map"] = {"bytes": len(data),
                               "entries": {k: len(v) for k, v in tables.items()}}
    log(f"character_map.bin: {len(data)} bytes, {report['character_map']['entries']}")

    stats = transliteration.BuildStats()
    ja_words = transliteration.japanese_words(tables["han_japanese"], tables["kana_japanese"],
                                              stats, JAPANESE_TRIE_BUDGET)
    data = formats.write_transliteration(ja_words)
    (args.out / "transliteration_japanese.bin").write_bytes(data)
    report["transliteration_japanese"] = {"bytes": len(data), "words": len(ja_words)}
    log(f"transliteration_japanese.bin: {len(data)} bytes, {len(ja_words)} words")

    zh_words = transliteration.chinese_words(tables["han_generic"], stats, CHINESE_TRIE_BUDGET)
    data = formats.write_transliteration(zh_words)
    (args.out / "transliteration_chinese.bin").write_bytes(data)
    report["transliteration_chinese"] = {"bytes": len(data), "words": len(zh_words)}
    report["transliteration_stats"] = dict(sorted(stats.counts.items()))
    log(f"transliteration_chinese.bin: {len(data)} bytes, {len(zh_words)} words")
    log(f"word statistics: {report['transliteration_stats']}")

    corpus = cj_model.build_corpus(seed=SEED)
    log(f"detector corpus: {len(corpus.strings)} strings, {int(corpus.labels.sum())} Japanese, "
        f"{corpus.shared_dropped} dropped as found in both languages")
    model, cj_report = cj_model.train(corpus, buckets=CJ_BUCKETS, bits=CJ_BITS, seed=SEED,
                                      log=log)
    data = formats.write_cj_model(model.weights, model.bits, model.threshold, model.scale)
    (args.out / "chinese_japanese.bin").write_bytes(data)
    report["chinese_japanese"] = {"bytes": len(data), "scale": model.scale, **cj_report}
    if args.out.resolve() == (sources.REPO / "models").resolve():
        sample.write_sample(sources.REPO / sample.SAMPLE_FILE, formats.read_cj_model(data))
    log(f"chinese_japanese.bin: {len(data)} bytes, held-out accuracy "
        f"{cj_report['all']['accuracy']:.4f}")
    for part in ("all", "titles", "dictionary"):
        for band, count, acc in cj_report[part]["by_length"]:
            log(f"  {part:10s} length {band:>5s}: {acc:.4f} of {count}")

    total = sum(report[k]["bytes"] for k in ("character_map", "transliteration_japanese",
                                             "transliteration_chinese", "chinese_japanese"))
    report["total_bytes"] = total
    log(f"total: {total} bytes")
    # The library checks every model file against this manifest when it loads them.
    log(f"manifest: {manifest.write_manifest(args.out)}")
    args.report.parent.mkdir(parents=True, exist_ok=True)
    args.report.write_text(json.dumps(report, indent=1, ensure_ascii=False) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
