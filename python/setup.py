"""Builds the native module with the project's CMake build and ships the models.

The module is compiled from this folder's CMakeLists.txt, which builds the
library from the parent project (or, in a source distribution, from the copy
of it in project/). Set VELNOR_PYTHON_BUILD_DIR to keep the CMake
build tree between installs (incremental rebuilds), VELNOR_BUILD_JOBS to limit
the compile jobs. The models go into the package with their licences and
attribution (models/README.md and any licence files beside them), and the
project's licence beside the package's code.
"""
import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.build_py import build_py
from setuptools.command.sdist import sdist

HERE = Path(__file__).resolve().parent


def project_root() -> Path:
    """The C++ project the native module is built from: the clone this folder
    sits in, or the copy a source distribution carries in project/."""
    for candidate in (HERE.parent, HERE / "project"):
        if (candidate / "include" / "velnor" / "parser.hpp").is_file() and \
                (candidate / "CMakeLists.txt").is_file():
            return candidate
    raise RuntimeError(f"the velnor C++ sources are neither in {HERE.parent} nor in "
                       f"{HERE / 'project'}; build from a clone or from a source distribution")


ROOT = project_root()
# What of the project a source distribution carries to build the module and
# ship the models: the library's sources and build files, the models with
# their licences, the licence and the documents its install rules name.
PROJECT_PARTS = ("CMakeLists.txt", "cmake", "include", "src", "models", "docs", "LICENSE",
                 "README.md", "CHANGELOG.md")
MODEL_FILES = ("segmenter.bin", "character_map.bin", "chinese_japanese.bin",
               "transliteration_japanese.bin", "transliteration_chinese.bin")
# The SHA-256 manifest the library checks the model files against.
MODEL_MANIFEST = "sha256sums"
# Files that say where the models come from and under which licences.
MODEL_NOTICES = ("README.md", "LICENSE*", "NOTICE*", "COPYING*", "ATTRIBUTION*")
CODE_NOTICES = ("LICENSE*", "NOTICE*", "COPYING*")


def pybind11_cmake_dir():
    """The CMake directory of an installed pybind11 Python package (as a build
    requirement installs it), or None to let CMake find the system's."""
    try:
        import pybind11
        return pybind11.get_cmake_dir()
    except Exception:  # not installed, or a distribution without its CMake files
        return None


class NativeModule(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class BuildNative(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build_dir = Path(os.environ.get("VELNOR_PYTHON_BUILD_DIR")
                         or Path(self.build_temp).resolve() / "cmake").resolve()
        out_dir = build_dir / "module"
        build_dir.mkdir(parents=True, exist_ok=True)
        if shutil.which("cmake") is None:
            raise RuntimeError("building the velnor package needs CMake 3.25 or later on PATH "
                               "(Debian: apt install cmake ninja-build)")
        configure = ["cmake", "-S", str(HERE), "-B", str(build_dir),
                     "-DCMAKE_BUILD_TYPE=Release", f"-DVELNOR_PROJECT_DIR={ROOT}",
                     f"-DPython_EXECUTABLE={sys.executable}",
                     f"-DCMAKE_LIBRARY_OUTPUT_DIRECTORY={out_dir}"]
        if shutil.which("ninja") and not (build_dir / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append(f"-Dpybind11_DIR={cmake_dir}")
        subprocess.run(configure, check=True)
        jobs = os.environ.get("VELNOR_BUILD_JOBS") or str(os.cpu_count() or 2)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "_velnor", "-j", jobs],
                       check=True)
        built = sorted(out_dir.glob("_velnor*.so"))
        if not built:
            raise RuntimeError(f"the native module was not built in {out_dir}")
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(built[-1], target)


def copy_matching(source_dir: Path, patterns, target_dir: Path) -> None:
    for pattern in patterns:
        for source in sorted(source_dir.glob(pattern)):
            if source.is_file():
                shutil.copy2(source, target_dir / source.name)


class BuildPackage(build_py):
    """Copies the shipped models, their licences and the project's licence
    beside the package. Nothing of the build machine is recorded."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "velnor"
        models = package / "models"
        models.mkdir(parents=True, exist_ok=True)
        for name in MODEL_FILES + (MODEL_MANIFEST,):
            source = ROOT / "models" / name
            if source.is_file():
                shutil.copy2(source, models / name)
        copy_matching(ROOT / "models", MODEL_NOTICES, models)
        copy_matching(ROOT, CODE_NOTICES, package)
        # Earlier builds wrote the build tree's path here; a kept build
        # folder must not carry it into the wheel.
        (package / "_build.py").unlink(missing_ok=True)


class SourceDistribution(sdist):
    """Puts a copy of the C++ project into project/ of the source tree, so the
    source distribution builds away from the clone."""

    def make_release_tree(self, base_dir, files):
        super().make_release_tree(base_dir, files)
        if ROOT == HERE / "project":
            return  # already a source distribution: its project/ is among the files
        target = Path(base_dir) / "project"
        for part in PROJECT_PARTS:
            source = ROOT / part
            if source.is_dir():
                shutil.copytree(source, target / part, dirs_exist_ok=True,
                                ignore=shutil.ignore_patterns("__pycache__", "*.pyc"))
            elif source.is_file():
                target.mkdir(parents=True, exist_ok=True)
                shutil.copy2(source, target / part)


setup(ext_modules=[NativeModule("velnor._velnor")],
      cmdclass={"build_ext": BuildNative, "build_py": BuildPackage,
                "sdist": SourceDistribution})
