#!/usr/bin/env bash
# ThreadSanitizer over what runs on several threads: the batch parser, the C
# interface, parsers sharing a network, and the Python package's threads. One
# instrumented build (build/tsan) of just those test programs and the Python
# module, so that it stays small on a 2-core machine. Run by scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
python_too=0
if [ -f python/CMakeLists.txt ] && [ -d python/tests ]; then python_too=1; fi

cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELNOR_SANITIZE_THREAD=ON \
  -DVELNOR_BUILD_BENCH=OFF -DVELNOR_BUILD_TOOLS=OFF -DVELNOR_BUILD_PYTHON=$python_too \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
targets=(velnor_batch_tests velnor_api_tests velnor_analysis_tests velnor_c_api_test)
[ "$python_too" = 1 ] && targets+=(_velnor)
cmake --build build/tsan -j"$jobs" --target "${targets[@]}"

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
build/tsan/tests/velnor_batch_tests --gtest_brief=1
build/tsan/tests/velnor_api_tests --gtest_brief=1
build/tsan/tests/velnor_analysis_tests --gtest_brief=1 --gtest_filter='*Thread*'
build/tsan/tests/c/velnor_c_api_test

if [ "$python_too" = 1 ]; then
  # The instrumented module beside a copy of the package's Python files,
  # loaded into Debian's Python with the ThreadSanitizer runtime preloaded.
  package=build/tsan/python-package
  rm -rf "$package"
  mkdir -p "$package"
  cp -r python/velnor "$package/"
  cp build/tsan/python/_velnor*.so "$package/velnor/"
  status=0
  TSAN_OPTIONS="$TSAN_OPTIONS suppressions=$PWD/scripts/tsan-python.supp" \
    LD_PRELOAD=$(gcc -print-file-name=libtsan.so) PYTHONPATH="$PWD/$package" \
    VELNOR_BUILD_DIR=build/release /usr/bin/python3 -m pytest -q -p no:cacheprovider \
    python/tests/test_parser.py -k "thread or parse_many" || status=$?
  if [ "$status" -eq 5 ]; then echo "no Python threading test selected: update the -k filter"; fi
  [ "$status" -eq 0 ] || exit "$status"
fi
echo "threads: ThreadSanitizer found no race"
