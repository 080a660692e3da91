"""The package's build backend: setuptools' own, behind a check that says what is missing.

pyproject.toml names no build requirements of its own, so that a build whose
tools cannot be had stops here with a message naming them, not inside pip
with a network error. Where pip isolates the build (the default), the
requirements are asked for through get_requires_for_build_wheel and fetched
from the package index; with --no-build-isolation they must already be
importable (Debian's python3-setuptools, python3-wheel and pybind11-dev in an
environment made with --system-site-packages).
"""
from __future__ import annotations

import importlib.util
import re
import shutil
from pathlib import Path

# What setup.py needs: setuptools and wheel to make the wheel, pybind11 and
# CMake (with Ninja when there is one) to build the native module.
REQUIRES = ["setuptools>=61", "wheel", "pybind11>=2.6", "cmake>=3.25", "ninja"]

_HOW = ("On Debian: apt install python3-setuptools python3-wheel pybind11-dev cmake ninja-build "
        "python3-dev g++ (scripts/install.sh all installs them), make the environment from "
        "Debian's Python with `/usr/bin/python3 -m venv --system-site-packages ENV`, and install "
        "with `ENV/bin/pip install --no-build-isolation ./python`. Elsewhere, let pip reach the "
        "package index and drop --no-build-isolation. docs/python.md says more.")


def _importable(module: str) -> bool:
    return importlib.util.find_spec(module) is not None


def _system_pybind11() -> bool:
    """Debian's pybind11-dev (or another CMake package of pybind11) is installed."""
    return any(Path(prefix, sub, "pybind11", "pybind11Config.cmake").is_file()
               for prefix in ("/usr", "/usr/local") for sub in ("lib/cmake", "share/cmake"))


def missing_tools() -> list:
    """The build tools this Python cannot import or run, by name."""
    missing = [m for m in ("setuptools", "wheel") if not _importable(m)]
    if not _importable("pybind11") and not _system_pybind11():
        missing.append("pybind11 (the Python package, or Debian's pybind11-dev)")
    if shutil.which("cmake") is None:
        missing.append("cmake")
    return missing


class MissingBuildTools(RuntimeError):
    """The build cannot start: the message names the missing tools and how to get them."""


def _setuptools():
    missing = missing_tools()
    if missing:
        raise MissingBuildTools(
            "building the velnor package needs what this Python cannot find: "
            + ", ".join(missing) + ". " + _HOW)
    from setuptools import build_meta
    return build_meta


def _requires(hook, config_settings):
    if not _importable("setuptools"):
        # An isolated build environment before pip has filled it: ask for everything.
        return list(REQUIRES)
    present = {"wheel": _importable("wheel"),
               "pybind11": _importable("pybind11") or _system_pybind11(),
               "cmake": shutil.which("cmake") is not None,
               "ninja": shutil.which("ninja") is not None}
    extra = [r for r in REQUIRES if not present.get(re.split("[<>=]", r)[0], True)]
    from setuptools import build_meta
    return getattr(build_meta, hook)(config_settings) + extra


def get_requires_for_build_wheel(config_settings=None):
    return _requires("get_requires_for_build_wheel", config_settings)


def get_requires_for_build_sdist(config_settings=None):
    if importlib.util.find_spec("setuptools") is None:
        return ["setuptools>=61"]
    from setuptools import build_meta
    return build_meta.get_requires_for_build_sdist(config_settings)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _setuptools().prepare_metadata_for_build_wheel(metadata_directory, config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _setuptools().build_wheel(wheel_directory, config_settings, metadata_directory)


def build_sdist(sdist_directory, config_settings=None):
    if importlib.util.find_spec("setuptools") is None:
        raise MissingBuildTools("building the velnor source distribution needs setuptools. " + _HOW)
    from setuptools import build_meta
    return build_meta.build_sdist(sdist_directory, config_settings)
