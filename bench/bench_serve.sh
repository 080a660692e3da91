#!/usr/bin/env bash
# Load benchmark of velnor-serve on loopback (bounded in time and count; not a
# test). Builds nothing: run it on an optimised build with the benchmarks.
#
#   bench/bench_serve.sh [BUILD_DIR]
#
# 1. The batch parser on bench/names.txt at 8 threads (bench_parse BM_Batch/8),
#    the reference for 2.
# 2. POST /v1/parse with bodies of 1,000 of the same names, velnor-serve at
#    --threads 8, from wrk (2 threads, 4 connections) for 20 s: names a second.
# 3. Single-name GET /v1/parse at a fixed 2,000 requests a second from 64
#    connections for 30 s (bench_serve_load, latency counted from when each
#    request was due), the service's resident memory read every second.
#
# VELNOR_BENCH_SECONDS shortens 2 and 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
post_seconds=${VELNOR_BENCH_SECONDS:-20}
get_seconds=${VELNOR_BENCH_SECONDS:-30}
work=$(mktemp -d)
serve_pid=
cleanup() {
  if [ -n "$serve_pid" ]; then kill -TERM "$serve_pid" 2>/dev/null || true; wait "$serve_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

start_serve() {
  "$build/tools/velnor-serve" --listen 127.0.0.1:0 "$@" 2>"$work/serve.log" &
  serve_pid=$!
  for _ in $(seq 1 600); do
    port=$(grep -o 'listening on http://127.0.0.1:[0-9]*' "$work/serve.log" | grep -o '[0-9]*$' || true)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "velnor-serve did not start"; cat "$work/serve.log"; exit 1
}
stop_serve() {
  kill -TERM "$serve_pid"; wait "$serve_pid"; serve_pid=
}

echo "== machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

echo "== batch parser, 8 threads, bench/names.txt"
"$build/bench/bench_parse" --benchmark_filter='BM_Batch/8/' --benchmark_min_time=3 2>/dev/null \
  | grep BM_Batch

echo "== POST /v1/parse, bodies of 1000 names, --threads 8, ${post_seconds}s"
/usr/bin/python3 - "$work" <<'PY'
import json, sys
names = [l.rstrip("\n") for l in open("bench/names.txt", encoding="utf-8")]
for i in range(0, len(names), 1000):
    with open("%s/body%d.json" % (sys.argv[1], i // 1000), "w", encoding="utf-8") as f:
        json.dump(names[i:i + 1000], f, ensure_ascii=False)
PY
start_serve --threads 8
VELNOR_BODIES=$work wrk -t2 -c4 -d"${post_seconds}s" --timeout 10s -s bench/bench_serve_post.lua \
  "http://127.0.0.1:$port" | tee "$work/wrk.txt"
rps=$(awk '/Requests\/sec/{print $2}' "$work/wrk.txt")
awk -v r="$rps" 'BEGIN{printf "names a second: %.0f\n", r * 1000}'
stop_serve

echo "== GET /v1/parse?name=, 2000 a second from 64 connections, ${get_seconds}s"
start_serve --threads 8
rss() { awk '/VmRSS/{print $2}' "/proc/$serve_pid/status"; }
echo "resident memory before: $(rss) kB"
"$build/bench/bench_serve_load" "$port" 2000 64 "$get_seconds" bench/names.txt > "$work/load.txt" &
load_pid=$!
samples=()
while kill -0 "$load_pid" 2>/dev/null; do samples+=("$(rss)"); sleep 1; done
load_status=0
wait "$load_pid" || load_status=$?
cat "$work/load.txt"
echo "resident memory each second (kB): ${samples[*]}"
stop_serve
exit "$load_status"
