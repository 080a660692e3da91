#!/usr/bin/env bash
# Installs what is missing, builds the library and its tools, and parses the
# names given as arguments (or a sample name) with the shipped models.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j"$(nproc)" >/dev/null

if [ $# -eq 0 ]; then
  set -- "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP"
fi
if [ -x build/release/tools/velnor-parse ]; then
  exec build/release/tools/velnor-parse --model models "$@"
fi
echo "Built build/release/libvelnor.so; link it and include <velnor/parser.hpp> or <velnor/velnor.h>."
echo "The command-line parser is not part of this build yet."
