"""Writes the SHA-256 manifest of a model directory, the file the library checks every model
file against when it loads them.

    /usr/bin/python3 -m training.manifest [DIR]        (default: models)

The manifest is DIR/sha256sums in the format sha256sum(1) writes, one "<digest>  <file>" line
for each of the five model files present, in name order; `sha256sum -c sha256sums` checks it
by hand. Run it after replacing any model file; training/pipeline.sh full and
training.preprocessing.build_all run it themselves when they write into a directory.
"""

from __future__ import annotations

import hashlib
import os
import sys
from pathlib import Path

MODEL_FILES = ("character_map.bin", "chinese_japanese.bin", "segmenter.bin",
               "transliteration_chinese.bin", "transliteration_japanese.bin")
MANIFEST = "sha256sums"


def manifest_text(directory: Path) -> str:
    lines = []
    for name in MODEL_FILES:
        path = directory / name
        if path.is_file():
            lines.append(f"{hashlib.sha256(path.read_bytes()).hexdigest()}  {name}\n")
    return "".join(lines)


def write_manifest(directory: Path) -> Path:
    """Writes DIR/sha256sums (whole, through a temporary file) and returns its path."""
    target = directory / MANIFEST
    temporary = directory / (MANIFEST + ".tmp")
    temporary.write_text(manifest_text(directory), encoding="ascii")
    os.replace(temporary, target)
    return target


def main(argv: list[str] | None = None) -> int:
    args = sys.argv[1:] if argv is None else argv
    if len(args) > 1 or (args and args[0].startswith("-")):
        print(__doc__.strip().split("\n\n")[1], file=sys.stderr)
        return 2
    directory = Path(args[0]) if args else Path(__file__).resolve().parent.parent / "models"
    if not directory.is_dir():
        print(f"training.manifest: {directory} is not a directory", file=sys.stderr)
        return 1
    print(write_manifest(directory))
    return 0


if __name__ == "__main__":
    sys.exit(main())
