#!/usr/bin/env bash
# Load benchmark of velnor-serve on loopback (bounded in time and count; not a
# test). Builds nothing: run it on an optimised build with the benchmarks.
#
#   bench/bench_serve.sh [BUILD_DIR]
#
# 1-2. The batch parser on bench/names.txt at 8 threads in calls of 1,000
#    names (bench_parse BM_BatchOfThousand/8), then POST /v1/parse with bodies
#    of the same 1,000 names, velnor-serve at --threads 8, from wrk (2 threads,
#    4 connections): names a second, both on the same cores, five rounds.
# 3. Single-name GET /v1/parse at a fixed 2,000 requests a second from 64
#    connections for 30 s (bench_serve_load, latency counted from when each
#    request was due), the service's resident memory read every second.
#
# VELNOR_BENCH_SECONDS shortens 2 and 3.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/release}
post_seconds=${VELNOR_BENCH_SECONDS:-6}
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
    port=$(grep -o 'listening on http://127.0.0.1:[0-9]* ' "$work/serve.log" | grep -o '[0-9]* $' | tr -d ' ' || true)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  echo "velnor-serve did not start"; cat "$work/serve.log"; exit 1
}
stop_serve() {
  kill -TERM "$serve_pid"; wait "$serve_pid"; serve_pid=
}

echo "== machine: $(nproc) hardware threads, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"

# The batch parser and the service run in turns on the same cores (the
# service's own HTTP and JSON work included), wrk on others; five rounds, so
# that the load of a shared machine shows in the spread, not in one ratio.
cpus=${VELNOR_BENCH_CPUS:-0-7}
client_cpus=${VELNOR_BENCH_CLIENT_CPUS:-8-9}
/usr/bin/python3 - "$work" <<'PY'
import json, sys
names = [l.rstrip("\n") for l in open("bench/names.txt", encoding="utf-8")]
for i in range(0, len(names), 1000):
    with open("%s/body%d.json" % (sys.argv[1], i // 1000), "w", encoding="utf-8") as f:
        json.dump(names[i:i + 1000], f, ensure_ascii=False)
PY
echo "== batch parser (calls of 1000 names) against POST /v1/parse (bodies of the same 1000), 8 threads on cores $cpus"
for round in 1 2 3 4 5; do
  batch=$(taskset -c "$cpus" "$build/bench/bench_parse" --benchmark_filter='BM_BatchOfThousand/8/' \
    --benchmark_min_time=4 2>/dev/null | grep -o 'items_per_second=[0-9.]*k' | grep -o '[0-9.]*')
  start_serve --threads 8
  taskset -p -a -c "$cpus" "$serve_pid" >/dev/null
  VELNOR_BODIES=$work taskset -c "$client_cpus" wrk -t2 -c4 -d"${post_seconds}s" --timeout 10s \
    -s bench/bench_serve_post.lua "http://127.0.0.1:$port" > "$work/wrk.txt"
  stop_serve
  rps=$(awk '/Requests\/sec/{print $2}' "$work/wrk.txt")
  errors=$(grep -c 'Non-2xx\|Socket errors' "$work/wrk.txt" || true)
  awk -v b="$batch" -v r="$rps" -v e="$errors" -v n="$round" 'BEGIN{
    printf "round %d: batch parser %.0f names/s, service %.0f names/s (%.0f %%)%s\n",
      n, b * 1000, r * 1000, 100 * r / b, (e > 0 ? ", with errors" : "")}'
done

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
