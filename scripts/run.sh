#!/usr/bin/env bash
# Parses release names with the shipped models: installs the few packages
# parsing needs when they are missing, builds the library and velnor-parse
# (no tests, no benchmarks), and runs the tool.
#
#   scripts/run.sh 'Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP' ...
#   some-command | scripts/run.sh        (one name per line on standard input)
#
# Options for velnor-parse go before the names (scripts/run.sh --origins NAME).
# Progress (packages, configuration, build) goes to standard error; standard
# output carries only the records. VELNOR_JOBS sets the build's parallelism.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=${VELNOR_JOBS:-$(nproc)}
build=build/release

bash scripts/install.sh parse

# A build directory that scripts/test.sh configured already has the tests
# switched on; it is reused as it is, and only the two targets are built.
if [ ! -f "$build/CMakeCache.txt" ]; then
  echo "== configuring $build (library and tool only)" >&2
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELNOR_BUILD_TESTS=OFF -DVELNOR_BUILD_BENCH=OFF >&2
fi
echo "== building the library and velnor-parse" >&2
cmake --build "$build" -j"$jobs" --target velnor velnor-parse >&2

if [ $# -eq 0 ] && [ -t 0 ]; then
  echo "== reading names from standard input, one per line (end with Ctrl-D)" >&2
fi
exec "$build/tools/velnor-parse" --model models "$@"
