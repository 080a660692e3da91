"""A committed sample of stretches with their feature hashes and their weight sums under the
shipped detector, read by the C++ tests to check that both sides hash and score alike. Written
by build_all with the model; on its own:
/usr/bin/python3 -m training.preprocessing.sample"""

from __future__ import annotations

from pathlib import Path

import numpy as np

from . import cj_features, formats
from .sources import REPO

SAMPLE_FILE = Path("tests/premodels/data/cj_feature_hashes.txt")
MODEL_FILE = Path("models/chinese_japanese.bin")

SAMPLE_STRETCHES = ["中", "中中", "東京", "银行家", "進撃巨人", "鬼滅之刃", "魔法少女小圓",
                    "东京喰种第二季", "𠀀𠀁", "豈更", "一二三四五六七八九十百千万億"]


def score(model: formats.CjModelFile, hashes: list[int]) -> int:
    """Weight sum over the distinct buckets the features fall into."""
    buckets = sorted({h & 0xFFFFFFFF & (model.buckets - 1) for h in hashes})
    return int(np.sum(model.weights[buckets], dtype=np.int64))


def sample_rows(model: formats.CjModelFile) -> list[tuple[str, int, list[int]]]:
    rows = []
    for s in SAMPLE_STRETCHES:
        hashes = cj_features.features([ord(c) for c in s], model.order_mask, model.flags)
        rows.append((s, score(model, hashes), hashes))
    return rows


def write_sample(path: Path, model: formats.CjModelFile) -> None:
    lines = ["# stretch, its weight sum under the shipped detector, then its sorted feature "
             "hashes in hex; tab separated"]
    for s, total, hashes in sample_rows(model):
        lines.append("\t".join([s, str(total)] + [f"{h:016x}" for h in hashes]))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def read_sample(path: Path) -> list[tuple[str, int, list[int]]]:
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("#") or not line:
            continue
        fields = line.split("\t")
        rows.append((fields[0], int(fields[1]), [int(h, 16) for h in fields[2:]]))
    return rows


def load_model(path: Path = REPO / MODEL_FILE) -> formats.CjModelFile:
    return formats.read_cj_model(path.read_bytes())


if __name__ == "__main__":
    write_sample(REPO / SAMPLE_FILE, load_model())
