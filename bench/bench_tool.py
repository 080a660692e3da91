#!/usr/bin/env python3
"""velnor-parse against the in-process parse: cost per name and thread efficiency.

Runs the tool on bench/names.txt repeated --copies times and subtracts its
start-up (the same command on an empty input); compares with bench_parse's
BM_Batch at the same thread counts (Parser::parse in one process, no output).
Every figure is the best of --repeat runs. Peak memory (maximum resident set
of the tool process) is reported for growing inputs at the largest thread count,
to show that it stays flat.

    /usr/bin/python3 bench/bench_tool.py [--build build/release] [--copies 5]
"""
from __future__ import annotations

import argparse
import json
import os
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(cmd, stdout=subprocess.DEVNULL):
    """Wall seconds and peak resident kilobytes of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode()
    proc.stderr.close()
    if status != 0:
        raise SystemExit(f"{' '.join(cmd)} failed: {err}")
    return wall, usage.ru_maxrss


def best(repeat, fn):
    return min(fn() for _ in range(repeat))


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--model", default=os.path.join(ROOT, "models"))
    ap.add_argument("--copies", type=int, default=5)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--threads", default="1,8")
    ap.add_argument("--memory-names", default="100000,400000,1600000")
    args = ap.parse_args()
    tool = os.path.join(args.build, "tools", "velnor-parse")
    bench = os.path.join(args.build, "bench", "bench_parse")
    names = open(os.path.join(ROOT, "bench", "names.txt"), "rb").read().splitlines()
    threads = [int(t) for t in args.threads.split(",")]

    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "names.txt")
        empty = os.path.join(tmp, "empty.txt")
        with open(data, "wb") as f:
            f.write(b"\n".join(names * args.copies) + b"\n")
        open(empty, "wb").close()
        n = len(names) * args.copies

        in_process = {}
        if os.path.exists(bench):
            out = subprocess.run([bench, "--benchmark_filter=BM_Batch/(" + "|".join(map(str, threads)) + ")/",
                                  "--benchmark_format=json", f"--benchmark_repetitions={args.repeat}"],
                                 capture_output=True, text=True, check=True).stdout
            for b in json.loads(out)["benchmarks"]:
                if b.get("run_type") == "iteration":
                    t = int(b["name"].split("/")[1])
                    us = 1e6 / b["items_per_second"]
                    in_process[t] = min(in_process.get(t, us), us)

        print(f"{n} names (bench/names.txt x {args.copies}), models {args.model}, "
              f"{os.cpu_count()} hardware threads, best of {args.repeat}")
        per_name = {}
        for t in threads:
            cmd = [tool, "--model", args.model, "--threads", str(t), "--input"]
            startup = best(args.repeat, lambda: run(cmd + [empty])[0])
            total = best(args.repeat, lambda: run(cmd + [data])[0])
            per_name[t] = (total - startup) / n * 1e6
            line = f"  --threads {t}: {per_name[t]:7.2f} us/name ({n / (total - startup):8.0f} names/s), start-up {startup * 1e3:.0f} ms"
            if t in in_process:
                line += f"; in-process {in_process[t]:7.2f} us/name, tool adds {per_name[t] - in_process[t]:+.2f} us/name"
            print(line)
        for t in threads:
            if t > 1 and 1 in per_name:
                eff = per_name[1] / (per_name[t] * t) * 100
                line = f"  efficiency at {t} threads: tool {eff:.0f} %"
                if 1 in in_process and t in in_process:
                    line += f", in-process batch {in_process[1] / (in_process[t] * t) * 100:.0f} %"
                print(line)

        top = max(threads)
        for count in [int(c) for c in args.memory_names.split(",") if c]:
            big = os.path.join(tmp, "big.txt")
            with open(big, "wb") as f:
                for i in range(count):
                    f.write(names[i % len(names)] + b"\n")
            wall, rss = run([tool, "--model", args.model, "--threads", str(top), "--input", big])
            print(f"  {count:>9} names, --threads {top}: peak resident {rss / 1024:6.1f} MiB, {wall:.1f} s")
            os.remove(big)


if __name__ == "__main__":
    main()
