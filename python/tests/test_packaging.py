"""The package as it leaves the machine: a source distribution that builds on
its own, an install that names no path of the build machine, a build that
says which tools it lacks."""
from __future__ import annotations

import importlib.util
import sys
import tarfile
from pathlib import Path

import pytest

import velnor

PYTHON_DIR = Path(__file__).resolve().parents[1]
ROOT = PYTHON_DIR.parent


@pytest.fixture(scope="module")
def build_backend():
    sys.path.insert(0, str(PYTHON_DIR))
    try:
        import build_backend
        yield build_backend
    finally:
        sys.path.remove(str(PYTHON_DIR))


def test_source_distribution_carries_the_project(build_backend, tmp_path, monkeypatch):
    monkeypatch.chdir(PYTHON_DIR)
    name = build_backend.build_sdist(str(tmp_path))
    with tarfile.open(tmp_path / name) as archive:
        names = {n.split("/", 1)[1] for n in archive.getnames() if "/" in n}
    for needed in ["build_backend.py", "setup.py", "CMakeLists.txt", "src/module.cpp",
                   "README.md", "LICENSE", "project/CMakeLists.txt",
                   "project/include/velnor/parser.hpp", "project/src/api/parser.cpp",
                   "project/models/segmenter.bin", "project/models/LICENSE.md",
                   "project/LICENSE"]:
        assert needed in names, needed


def test_installed_package_names_no_build_path():
    package = Path(velnor.__file__).parent
    assert not (package / "_build.py").exists()
    for path in package.rglob("*"):
        if path.is_file() and path.suffix in (".py", ".so", ".pyi"):
            assert str(ROOT).encode() not in path.read_bytes(), path


def test_missing_build_tools_are_named(build_backend, monkeypatch):
    real = importlib.util.find_spec
    monkeypatch.setattr(build_backend.importlib.util, "find_spec",
                        lambda name, *a: None if name in ("setuptools", "wheel") else real(name))
    with pytest.raises(build_backend.MissingBuildTools) as caught:
        build_backend.build_wheel("unused")
    message = str(caught.value)
    for word in ("setuptools", "wheel", "python3-setuptools", "--system-site-packages"):
        assert word in message
    # An isolated build environment before pip fills it asks for everything.
    assert "setuptools>=61" in build_backend.get_requires_for_build_wheel()
