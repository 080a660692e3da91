"""Fixtures: the model directory, the C++ command-line tool, and name sets.

The tests run on the shipped models when models/ holds all five files, and
otherwise on the small generated model directory the C++ tests use. Both the
generator and the tool come from the project's CMake build: build/release (as
scripts/test.sh builds it), build, or $VELNOR_BUILD_DIR.
"""
from __future__ import annotations

import os
import subprocess
from pathlib import Path

import pytest

import velnor

from sample_names import MIXED_BYTES

ROOT = Path(__file__).resolve().parents[2]
MODEL_FILES = velnor.MODEL_FILES


def _build_dirs():
    env = os.environ.get("VELNOR_BUILD_DIR")
    if env:
        yield Path(env)
    yield ROOT / "build" / "release"
    yield ROOT / "build"


def _built(relative: str) -> Path:
    for d in _build_dirs():
        if (d / relative).is_file():
            return d / relative
    pytest.fail(f"{relative} is not built; build the project first "
                f"(cmake -S . -B build/release -G Ninja && cmake --build build/release) "
                f"or set VELNOR_BUILD_DIR")


@pytest.fixture(scope="session")
def parse_tool() -> Path:
    return _built("tools/velnor-parse")


@pytest.fixture(scope="session")
def model_dir(tmp_path_factory) -> str:
    shipped = ROOT / "models"
    if all((shipped / f).is_file() for f in MODEL_FILES):
        return str(shipped)
    directory = tmp_path_factory.mktemp("models")
    subprocess.run([str(_built("tests/install/velnor_write_test_models")), str(directory)],
                   check=True)
    return str(directory)


@pytest.fixture(scope="session")
def parser(model_dir) -> velnor.Parser:
    return velnor.Parser(model_dir)


@pytest.fixture(scope="session")
def mixed_names():
    """Valid names as str, the others as bytes."""
    out = []
    for b in MIXED_BYTES:
        try:
            out.append(b.decode("utf-8"))
        except UnicodeDecodeError:
            out.append(b)
    return out
