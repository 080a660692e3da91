#!/usr/bin/env bash
# Prints the README's accuracy-and-speed table, measured now on this machine,
# followed by the machine and the date the figures belong to. Paste its
# output over the table in README.md after a change that moves a figure (a
# retrained model, speed work).
#
#   scripts/report.sh            (BUILD=build/release; builds what it runs)
#
# Accuracy: the conventions and real-names test programs, and the held-out
# generated names (10 000, seed 1) through training/evaluate.py. Speed:
# bench_parse pinned to one core, and the tool on bench/names.txt, best of
# three, pinned the same way. Progress goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD:-build/release}
cpu=${VELNOR_REPORT_CPU:-2}
py=/usr/bin/python3

if [ ! -f "$build/CMakeCache.txt" ] || ! grep -q 'VELNOR_BUILD_BENCH:BOOL=ON' "$build/CMakeCache.txt" \
  || ! grep -q 'VELNOR_BUILD_TESTS:BOOL=ON' "$build/CMakeCache.txt"; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVELNOR_BUILD_TESTS=ON \
    -DVELNOR_BUILD_BENCH=ON >&2
fi
cmake --build "$build" --target velnor_conventions_tests velnor_realnames_tests bench_parse \
  velnor-parse velnor-evaluate >&2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

unset VELNOR_MODEL_DIR
echo "== conventions and real names" >&2
"$build/tests/velnor_conventions_tests" >"$work/conventions.txt" 2>&1 || true
"$build/tests/velnor_realnames_tests" >"$work/realnames.txt" 2>&1 || true

echo "== held-out generated names" >&2
start=$(date +%s.%N)
$py -m training.corpus.generate --count 10000 --seed 1 --split test --out "$work/test.jsonl" >&2
$py training/evaluate.py --test "$work/test.jsonl" --weights models/segmenter.bin --models models \
  --tools "$build/tools" --report "$work/heldout.json" >/dev/null
heldout_seconds=$($py -c "import sys; print(f'{float(sys.argv[2]) - float(sys.argv[1]):.0f}')" \
  "$start" "$(date +%s.%N)")

echo "== speed, one core (cpu $cpu)" >&2
taskset -c "$cpu" "$build/bench/bench_parse" --benchmark_filter='BM_ParseFast|BM_ParseScalarPath' \
  --benchmark_format=json --benchmark_min_time=2 >"$work/bench.json" 2>/dev/null
: >"$work/tool.txt"
for _ in 1 2 3; do
  /usr/bin/time -f '%e %M' -a -o "$work/tool.txt" taskset -c "$cpu" \
    "$build/tools/velnor-parse" --model models --input bench/names.txt >/dev/null
done

$py - "$work" "$heldout_seconds" <<'PY'
import json, os, re, sys
work, heldout_seconds = sys.argv[1], sys.argv[2]
read = lambda name: open(os.path.join(work, name), encoding="utf-8").read()

conv = read("conventions.txt")
m = re.search(r"^conventions: (\d+) names, (\d+) of (\d+) fields right \(([\d.]+)%\)", conv, re.M)
every = re.search(r"names with every field right: (\d+) \(([\d.]+)%\)", conv[m.end():])
lowest = min(float(p) for p in re.findall(r"convention +\d+ +\d+/ *\d+ +([\d.]+)%", conv))
conventions = (f"{m[2]} of {m[3]}, {m[4]} %; every convention at least {lowest:.1f} %; "
               f"every field right on {every[1]} names, {every[2]} %")
names_conv = m[1]
# The blind set's summary as its test program prints it (the set itself is never read here).
b = re.search(r"^blind conventions: (\d+) names, (\d+) of (\d+) fields right \(([\d.]+)%\)[^\n]*\n"
              r"((?:  [^\n]*\n)*)", conv, re.M)
blind = None
if b:
    blind_every = re.search(r"names with every field right: (\d+) \(([\d.]+)%\)", b[5])
    weakest = min(float(p) for p in re.findall(r"^  \S+ +\d+/ *\d+ +([\d.]+)%", b[5], re.M))
    blind = (b[1], f"{b[2]} of {b[3]}, {b[4]} %; weakest convention {weakest:.1f} %; "
                   f"every field right on {blind_every[1]} names, {blind_every[2]} %")
r = re.search(r"real names: (\d+) names, (\d+) of (\d+) fields right \(([\d.]+)%\)", read("realnames.txt"))
realnames = f"{r[2]} of {r[3]}, {r[4]} %"

h = json.loads(read("heldout.json"))
pct = lambda v: f"{100 * v:.2f}".rstrip("0").rstrip(".") + " %"
rec = h["records"]
fields = ", ".join(f"{k.replace('_', ' ')} {pct(rec[k])}" for k in
                   ("title", "year", "season", "episode", "absolute_episode", "resolution", "source",
                    "video_codec", "audio_codec", "release_group", "languages"))
v = h["spans"]["verdicts"]
verdicts = (f"content kind {pct(v['content_kind'])}, numbering {pct(v['numbering_kind'])}, "
            f"pack scope {pct(v['pack_scope'])}, special {pct(v['special_kind'])}, "
            f"adult {pct(v['adult'])}, anime {pct(v['anime'])}")
spans = pct(h["spans"]["names_with_all_spans_right"])

bench = {b["name"].split("/")[0]: b for b in json.loads(read("bench.json"))["benchmarks"]}
fast = bench["BM_ParseFast"]["items_per_second"]
scalar = bench["BM_ParseScalarPath"]["items_per_second"]
group = lambda n: f"{n:,.0f}".replace(",", " ")
runs = [tuple(map(float, line.split())) for line in read("tool.txt").splitlines()
        if re.match(r"^[\d.]+ \d+$", line)]
wall = min(r[0] for r in runs)
peak = max(r[1] for r in runs) / 1024

print("| Measure | Figure | Command |")
print("|---|---|---|")
print(f"| Fields right on {names_conv} hand-written names covering 18 naming conventions "
      "(`tests/conventions/names.jsonl`; never trained on, but the second widening of the generator "
      "drew its forms from the kinds of names this set showed were missed, so it is no longer a blind "
      f"test) | {conventions} | `build/release/tests/velnor_conventions_tests` (per convention and "
      "per field; misses in `build/release/conventions_misses.txt`) |")
if blind:
    print(f"| Fields right on {blind[0]} hand-written names covering 25 further naming conventions, "
          "written blind (without looking at the parser's rules or outputs; "
          "`tests/conventions/blind_names.jsonl`, never trained on) | "
          f"{blind[1]} | `build/release/tests/velnor_conventions_tests "
          "--gtest_filter='BlindConventions.*'` (per convention; misses in "
          "`build/release/blind_misses.txt`) |")
print("| Fields right on 188 hand-written real-looking names (`tests/realnames/names.jsonl`; written "
      f"while the rules grew, so not a blind test) | {realnames} | `build/release/tests/velnor_realnames_tests` |")
print("| Exact match per field on 10 000 held-out generated names (works never seen in training) | "
      f"{fields} | see below |")
print(f"| Global verdicts on the same names | {verdicts} | see below |")
print(f"| Names with every stretch labelled right, same names | {spans} | see below |")
print("| Names parsed per second, one thread (bench/names.txt, 10 000 names, 62 bytes on average) | "
      f"{group(fast)} ({1e6 / fast:.0f} µs a name; {group(scalar)} on the portable scalar path) | "
      "`build/release/bench/bench_parse --benchmark_filter=BM_Parse` |")
print("| `velnor-parse` on the same 10 000 names, one thread, models loaded included | "
      f"{wall:.2f} s, {peak:.0f} MB peak memory | `/usr/bin/time build/release/tools/velnor-parse "
      "--input bench/names.txt > /dev/null` |")
print()
cpu = "unknown processor"
flags = set()
for line in open("/proc/cpuinfo", encoding="utf-8"):
    if line.startswith("model name") and cpu == "unknown processor":
        cpu = line.split(":", 1)[1].strip()
    if line.startswith("flags") and not flags:
        flags = set(line.split(":", 1)[1].split())
isa = "AVX-512 VNNI" if "avx512_vnni" in flags else "AVX-VNNI" if "avx_vnni" in flags else \
      "AVX2" if "avx2" in flags else "no AVX2"
load = open("/proc/loadavg").read().split()[0]
import datetime
print(f"Measured on {datetime.date.today().isoformat()} with `scripts/report.sh`: {cpu}, "
      f"{os.cpu_count()} hardware threads, {isa}, load average {load} (a shared machine); "
      f"speed on one core; the held-out evaluation took {heldout_seconds} s.")
PY
