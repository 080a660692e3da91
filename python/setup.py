"""Builds the native module with the project's CMake build and ships the models.

The module is compiled from this folder's CMakeLists.txt, which builds the
library from the parent project. Set VELNOR_PYTHON_BUILD_DIR to keep the CMake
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

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
MODEL_FILES = ("segmenter.bin", "character_map.bin", "chinese_japanese.bin",
               "transliteration_japanese.bin", "transliteration_chinese.bin")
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
        configure = ["cmake", "-S", str(HERE), "-B", str(build_dir),
                     "-DCMAKE_BUILD_TYPE=Release",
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
    beside the package, and records the source tree."""

    def run(self):
        super().run()
        package = Path(self.build_lib) / "velnor"
        models = package / "models"
        models.mkdir(parents=True, exist_ok=True)
        for name in MODEL_FILES:
            source = ROOT / "models" / name
            if source.is_file():
                shutil.copy2(source, models / name)
        copy_matching(ROOT / "models", MODEL_NOTICES, models)
        copy_matching(ROOT, CODE_NOTICES, package)
        (package / "_build.py").write_text(
            "# Written when the package was built.\n"
            f"SOURCE_MODEL_DIR = {str(ROOT / 'models')!r}\n")


setup(ext_modules=[NativeModule("velnor._velnor")],
      cmdclass={"build_ext": BuildNative, "build_py": BuildPackage})
