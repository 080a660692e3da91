#!/usr/bin/env bash
# Builds the Debian package velnor_<version>_<arch>.deb in build/package: the
# shared library and headers, velnor-parse, the model files with their
# licences, the documentation, and the CMake and pkg-config files, for the
# /usr prefix. Install it on any Debian machine of the same release with
#
#   apt install ./build/package/velnor_*.deb
#
# Its Depends come from dpkg-shlibdeps (the C and C++ runtimes and PCRE2).
# VELNOR_JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELNOR_JOBS:-$(nproc)}
build=build/package

bash scripts/install.sh parse
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DVELNOR_SOURCE_TREE_MODELS=OFF \
  -DVELNOR_BUILD_TESTS=OFF -DVELNOR_BUILD_BENCH=OFF >&2
cmake --build "$build" -j"$jobs" >&2
(cd "$build" && cpack -G DEB >&2)
ls "$build"/velnor_*.deb
