#!/usr/bin/env bash
# Rewrites the output every velnor-parse example of README.md and docs/*.md
# shows with what the tool prints now: run it after retraining the models or
# changing the records on purpose, then read the diff before committing it.
# The test suite (tests/documentation) fails while a page shows something
# else than the tool prints.
#
#   scripts/refresh_docs.sh            (builds velnor-parse in build/release first)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >&2
fi
cmake --build "$build" --target velnor-parse >&2
/usr/bin/python3 tests/documentation/check_examples.py --tool "$build/tools/velnor-parse" --write
/usr/bin/python3 tests/documentation/check_examples.py --tool "$build/tools/velnor-parse"
git --no-pager diff --stat -- README.md docs
