"""A committed sample of stretches with their feature hashes, read by the C++ tests to check
that both sides hash alike. Regenerate with
/usr/bin/python3 -m training.preprocessing.sample"""

from __future__ import annotations

from pathlib import Path

from . import cj_features
from .sources import REPO

SAMPLE_FILE = Path("tests/premodels/data/cj_feature_hashes.txt")

SAMPLE_STRETCHES = ["中", "中中", "東京", "银行家", "進撃巨人", "鬼滅之刃", "魔法少女小圓",
                    "东京喰种第二季", "𠀀𠀁", "豈更", "一二三四五六七八九十百千万億"]


def sample_rows() -> list[tuple[str, list[int]]]:
    return [(s, cj_features.features([ord(c) for c in s])) for s in SAMPLE_STRETCHES]


def write_sample(path: Path) -> None:
    lines = ["# stretch, then its sorted feature hashes in hex, tab separated"]
    for s, hashes in sample_rows():
        lines.append("\t".join([s] + [f"{h:016x}" for h in hashes]))
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("\n".join(lines) + "\n", encoding="utf-8")


def read_sample(path: Path) -> list[tuple[str, list[int]]]:
    rows = []
    for line in path.read_text(encoding="utf-8").splitlines():
        if line.startswith("#") or not line:
            continue
        fields = line.split("\t")
        rows.append((fields[0], [int(h, 16) for h in fields[1:]]))
    return rows


if __name__ == "__main__":
    write_sample(REPO / SAMPLE_FILE)
