"""The model manifest: the shipped one matches the shipped files, and the writer gives what
sha256sum gives (and checks) for the files present."""

import hashlib
import os
import shutil
import subprocess
import sys
from pathlib import Path

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))

from training import manifest  # noqa: E402

MODELS = Path(__file__).resolve().parents[2] / "models"


def test_shipped_manifest_matches_the_shipped_models():
    if not (MODELS / "segmenter.bin").is_file():
        return
    assert (MODELS / manifest.MANIFEST).read_text() == manifest.manifest_text(MODELS)


def test_written_manifest_is_what_sha256sum_checks(tmp_path):
    (tmp_path / "segmenter.bin").write_bytes(b"weights")
    (tmp_path / "character_map.bin").write_bytes(b"")
    (tmp_path / "notes.txt").write_text("not a model file")
    written = manifest.write_manifest(tmp_path)
    assert written == tmp_path / "sha256sums"
    assert written.read_text() == (
        f"{hashlib.sha256(b'').hexdigest()}  character_map.bin\n"
        f"{hashlib.sha256(b'weights').hexdigest()}  segmenter.bin\n")
    assert not (tmp_path / "sha256sums.tmp").exists()
    if shutil.which("sha256sum"):
        subprocess.run(["sha256sum", "--check", "--strict", "--quiet", "sha256sums"],
                       cwd=tmp_path, check=True)
