#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: an optimised build, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer build
# of the threaded tests, the fuzz targets for a bounded time, the Node.js
# package's tests, and the Python tests (training code and the velnor package).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh all

jobs=$(nproc)
fuzz_seconds=${VELNOR_FUZZ_SECONDS:-15}

echo "== optimised build"
# Tests and benchmarks are switched on explicitly: scripts/run.sh may have
# configured this directory without them.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELNOR_BUILD_TESTS=ON -DVELNOR_BUILD_BENCH=ON >/dev/null
cmake --build build/release -j"$jobs"
ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== Node.js package"
# npm installs node-addon-api (the package's one dependency, from the npm
# registry); the package's install step then builds the addon with CMake
# against the installed node's headers (run here itself, whatever npm's
# policy on install scripts). The tests compare records with the optimised
# build's velnor-parse.
(cd node && npm install --ignore-scripts --no-audit --no-fund --no-package-lock)
(cd node && VELNOR_BUILD_JOBS="$jobs" node scripts/build.js)
(cd node && VELNOR_BUILD_DIR=build/release node --test)

echo "== sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_SANITIZE=ON \
  -DVELNOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== ThreadSanitizer build (batch, C interface, threads)"
bash scripts/test_threads.sh

if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELNOR_FUZZ=ON \
    -DVELNOR_BUILD_TESTS=OFF -DVELNOR_BUILD_BENCH=OFF -DVELNOR_BUILD_TOOLS=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  fuzzed=0
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    # Every target starts from its committed seeds (fuzz/write_seeds.cpp).
    if [ ! -d "fuzz/seeds/$name" ]; then
      echo "fuzz target $name has no seeds under fuzz/seeds"
      exit 1
    fi
    # A target with a dictionary of its words (fuzz/<target>.dict) gets it.
    dictionary=()
    [ -f "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      "${dictionary[@]}" \
      -print_final_stats=0 "$corpus" "fuzz/seeds/$name" >"build/fuzz/$name.log" 2>&1 \
      || { tail -40 "build/fuzz/$name.log"; echo "fuzz target $name failed"; exit 1; }
    fuzzed=$((fuzzed + 1))
  done
  echo "fuzz: $fuzzed passed, 0 failed"
fi

# The Python tests (the training code's and the velnor package's) run in the
# project's virtual environment, where python/install.sh installs the package;
# it sees Debian's Python packages.
python_tests=()
if compgen -G "training/*/tests/test_*.py" >/dev/null || compgen -G "training/tests/test_*.py" >/dev/null; then
  python_tests+=(training)
fi
[ -d python/tests ] && python_tests+=(python/tests)
if [ ${#python_tests[@]} -gt 0 ]; then
  echo "== Python tests"
  python=/usr/bin/python3
  if [ -f python/install.sh ]; then
    bash python/install.sh
    python=${VELNOR_VENV:-.venv}/bin/python
  fi
  status=0
  VELNOR_BUILD_DIR=build/release "$python" -m pytest -q "${python_tests[@]}" || status=$?
  # pytest exits 5 when it collects nothing; that is not a failure here.
  if [ "$status" -ne 0 ] && [ "$status" -ne 5 ]; then exit "$status"; fi
fi
