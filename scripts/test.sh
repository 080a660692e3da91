#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: an optimised build, the
# HTTP service's tests and its playground page in headless Chromium, an
# AddressSanitizer + UndefinedBehaviorSanitizer build, a ThreadSanitizer build
# of the threaded tests, the fuzz targets for a bounded time, the Node.js
# package's tests, and the Python tests (training code and the velnor package).
# It ends with one summary line per stage and the total, "N passed, N failed",
# alone on the last line; it stops at the first stage that fails, with that
# stage's status.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install.sh all

logs=build/test-logs
mkdir -p "$logs"
stages=()
total_passed=0
total_failed=0

# Counts what a stage's log reports: CTest's "N tests failed out of M",
# GoogleTest's "[  PASSED  ] N tests" and "N FAILED TESTS", pytest's
# "N passed" and "N failed" (errors counted as failures), node --test's
# "# pass N" and "# fail N". A stage that
# reports no count counts as one test, passed or failed by its status.
record() {
  local stage=$1 log=$2 status=$3 counts
  counts=$(/usr/bin/python3 - "$log" "$status" <<'PY'
import re, sys
text = open(sys.argv[1], encoding="utf-8", errors="replace").read()
status = int(sys.argv[2])
passed = failed = 0
found = False
for m in re.finditer(r"(\d+) tests? failed out of (\d+)", text):
    found = True
    failed += int(m[1]); passed += int(m[2]) - int(m[1])
if not found:
    for m in re.finditer(r"^\[  PASSED  \] (\d+) tests?", text, re.M):
        found = True; passed += int(m[1])
    for m in re.finditer(r"^ ?(\d+) FAILED TESTS?", text, re.M):
        found = True; failed += int(m[1])
for line in re.findall(r"^=*\s*(?:\d+ (?:passed|failed|skipped|errors?|deselected|xfailed|xpassed|warnings?)[, ]*)+(?:in [\d.]+s)?.*$", text, re.M):
    for n, what in re.findall(r"(\d+) (passed|failed|errors?)", line):
        found = True
        if what == "passed":
            passed += int(n)
        else:
            failed += int(n)
# node --test's closing report.
for m in re.finditer(r"^[#ℹ] pass (\d+)$", text, re.M):
    found = True; passed += int(m[1])
for m in re.finditer(r"^[#ℹ] fail (\d+)$", text, re.M):
    found = True; failed += int(m[1])
for m in re.finditer(r"^fuzz: (\d+) passed, (\d+) failed$", text, re.M):
    found = True; passed += int(m[1]); failed += int(m[2])
if not found:
    passed, failed = (1, 0) if status == 0 else (0, 1)
elif status != 0 and failed == 0:
    failed = 1  # it failed without a count: a build or a crash
print(passed, failed)
PY
  )
  local passed=${counts% *} failed=${counts#* }
  stages+=("$stage: $passed passed, $failed failed")
  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
}

summary() {
  local status=$?
  echo "== summary"
  for line in "${stages[@]}"; do echo "$line"; done
  echo "$total_passed passed, $total_failed failed"
  exit "$status"
}
trap summary EXIT

# Runs a stage's command with its output shown and kept in the stage's log,
# records its counts, and stops the run when it failed.
stage() {
  local name=$1 log="$logs/$2.log" status=0
  shift 2
  "$@" 2>&1 | tee "$log" || status=$?
  record "$name" "$log" "$status"
  [ "$status" -eq 0 ] || exit "$status"
}

jobs=$(nproc)
fuzz_seconds=${VELNOR_FUZZ_SECONDS:-15}

echo "== optimised build"
# Tests and benchmarks are switched on explicitly: scripts/run.sh may have
# configured this directory without them.
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DVELNOR_BUILD_TESTS=ON -DVELNOR_BUILD_BENCH=ON -DVELNOR_BUILD_SERVE=ON >/dev/null
cmake --build build/release -j"$jobs"
stage "optimised build" release ctest --test-dir build/release --output-on-failure -j"$jobs"

echo "== Node.js package"
# npm installs node-addon-api (the package's one dependency, from the npm
# registry); the package's install step then builds the addon with CMake
# against the installed node's headers (run here itself, whatever npm's
# policy on install scripts). The tests compare records with the optimised
# build's velnor-parse.
(cd node && npm install --ignore-scripts --no-audit --no-fund --no-package-lock)
(cd node && VELNOR_BUILD_JOBS="$jobs" node scripts/build.js)
node_tests() { (cd node && VELNOR_BUILD_DIR=build/release node --test); }
stage "Node.js package" node node_tests

echo "== service: HTTP tests and the playground in headless Chromium"
service_http() { VELNOR_BUILD_DIR=build/release /usr/bin/python3 -m pytest -q tests/service; }
stage "service" service service_http
stage "playground" playground bash tests/playground/run.sh build/release

echo "== sanitizer build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_SANITIZE=ON \
  -DVELNOR_BUILD_BENCH=OFF >/dev/null
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  stage "sanitizer build" asan ctest --test-dir build/asan --output-on-failure -j"$jobs"
# The service reads outside bytes: its HTTP tests run on the sanitizer build too.
service_asan() {
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    VELNOR_BUILD_DIR=build/asan /usr/bin/python3 -m pytest -q tests/service
}
stage "service, sanitizer build" service-asan service_asan

echo "== ThreadSanitizer build (batch, C interface, threads)"
stage "ThreadSanitizer" tsan bash scripts/test_threads.sh

if ls fuzz/fuzz_*.cpp >/dev/null 2>&1; then
  echo "== fuzz targets, ${fuzz_seconds}s each"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DVELNOR_FUZZ=ON \
    -DVELNOR_BUILD_TESTS=OFF -DVELNOR_BUILD_BENCH=OFF -DVELNOR_BUILD_TOOLS=OFF >/dev/null
  cmake --build build/fuzz -j"$jobs"
  fuzz_targets() {
  fuzzed=0
  for target in build/fuzz/fuzz/fuzz_*; do
    [ -x "$target" ] || continue
    name=$(basename "$target")
    corpus=build/fuzz/corpus/$name
    mkdir -p "$corpus"
    # Every target starts from its committed seeds (fuzz/write_seeds.cpp).
    if [ ! -d "fuzz/seeds/$name" ]; then
      echo "fuzz target $name has no seeds under fuzz/seeds"
      echo "fuzz: $fuzzed passed, 1 failed"
      return 1
    fi
    # A target with a dictionary of its words (fuzz/<target>.dict) gets it.
    dictionary=()
    [ -f "fuzz/$name.dict" ] && dictionary=(-dict="fuzz/$name.dict")
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
      "$target" -max_total_time="$fuzz_seconds" -timeout=10 -rss_limit_mb=2048 \
      "${dictionary[@]}" \
      -print_final_stats=0 "$corpus" "fuzz/seeds/$name" >"build/fuzz/$name.log" 2>&1 \
      || { tail -40 "build/fuzz/$name.log"; echo "fuzz target $name failed"
           echo "fuzz: $fuzzed passed, 1 failed"; return 1; }
    fuzzed=$((fuzzed + 1))
  done
  echo "fuzz: $fuzzed passed, 0 failed"
  }
  stage "fuzz targets" fuzz fuzz_targets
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
  # pytest exits 5 when it collects nothing; that is not a failure here.
  python_stage() {
    local status=0
    VELNOR_BUILD_DIR=build/release "$python" -m pytest -q "${python_tests[@]}" || status=$?
    if [ "$status" -ne 0 ] && [ "$status" -ne 5 ]; then return "$status"; fi
  }
  stage "Python tests" python python_stage
fi
