#!/usr/bin/env python3
"""velnor-parse against the in-process parse: cost per name and thread efficiency.

The names: --names of them (100,000 by default), three in five from
bench/realistic_names.txt and two from bench/names.txt, in turn. Each round
runs, one after the other on the same pinned processors:

  * the tool with --threads 1 on --cpu, JSON lines to /dev/null, and the
    same command on an empty input (its start-up, subtracted);
  * the in-process parse of the same names on --cpu: bench_tool_output's
    BM_ParseLoop (Parser::parse in a loop, no output) and BM_BatchParser/1;
  * the tool with --threads 8 on --cpus, and BM_BatchParser/8 there;
  * with --base, another build's tool beside this one's, in the same turns.

Figures are medians over --rounds rounds; processor time (user and system,
every thread) is given beside wall time, as it is less moved by other jobs
sharing the processor. Efficiency at 8 threads is names/s
at 8 over 8 times names/s at 1. Peak memory (maximum resident set of the
tool process) is reported for growing inputs at 8 threads, to show that it
stays flat.

    /usr/bin/python3 bench/bench_tool.py [--build build/release] [--base OTHER/build/release]
        [--cpu 10] [--cpus 1-4,10-13] [--rounds 3]
"""
from __future__ import annotations

import argparse
import json
import os
import statistics
import subprocess
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def pinned(cpus, cmd):
    return ["taskset", "-c", cpus, *cmd] if cpus else list(cmd)


def run(cmd, stdout=subprocess.DEVNULL, env=None):
    """Wall seconds, peak resident kilobytes and CPU seconds (user and system) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=stdout, stderr=subprocess.PIPE, env=env)
    err = proc.stderr.read().decode()
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    proc.stderr.close()
    if status != 0:
        raise SystemExit(f"{' '.join(cmd)} failed: {err}")
    return wall, usage.ru_maxrss, usage.ru_utime + usage.ru_stime


def in_process(bench, cpus, names_file, flt):
    """Microseconds a name of bench_tool_output's benchmarks matching `flt`."""
    env = dict(os.environ, VELNOR_BENCH_FILE=names_file)
    out = subprocess.run(pinned(cpus, [bench, f"--benchmark_filter={flt}", "--benchmark_format=json"]),
                         capture_output=True, text=True, check=True, env=env).stdout
    if not out.strip():
        return {}  # no benchmark of that name (a thread count it does not run)
    found = {}
    for b in json.loads(out)["benchmarks"]:
        name = b["name"].split("/min_time")[0].split("/real_time")[0]
        found[name] = 1e6 / b["items_per_second"]
        if "cpu_us_per_name" in b:
            found[name + " cpu"] = b["cpu_us_per_name"]
    return found


def write_names(path, count):
    realistic = open(os.path.join(ROOT, "bench", "realistic_names.txt"), "rb").read().splitlines()
    plain = open(os.path.join(ROOT, "bench", "names.txt"), "rb").read().splitlines()
    r = p = 0
    with open(path, "wb") as f:
        for i in range(count):
            if i % 5 < 3:
                f.write(realistic[r % len(realistic)] + b"\n")
                r += 1
            else:
                f.write(plain[p % len(plain)] + b"\n")
                p += 1


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    ap.add_argument("--base", help="another build directory whose tool runs beside this one's")
    ap.add_argument("--model", default=os.path.join(ROOT, "models"))
    ap.add_argument("--names", type=int, default=100000)
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--cpu", default="", help="processor for the one-thread figures (taskset -c)")
    ap.add_argument("--cpus", default="", help="processors for the eight-thread figures")
    ap.add_argument("--threads", type=int, default=8)
    ap.add_argument("--memory-names", default="100000,400000,1600000")
    args = ap.parse_args()
    tools = {"this": os.path.join(args.build, "tools", "velnor-parse")}
    if args.base:
        tools["base"] = os.path.join(args.base, "tools", "velnor-parse")
    bench = os.path.join(args.build, "bench", "bench_tool_output")
    top = args.threads

    with tempfile.TemporaryDirectory() as tmp:
        data = os.path.join(tmp, "names.txt")
        empty = os.path.join(tmp, "empty.txt")
        write_names(data, args.names)
        open(empty, "wb").close()
        n = args.names
        figures: dict = {}

        def add(key, value):
            figures.setdefault(key, []).append(value)

        for _ in range(args.rounds):
            for label, tool in tools.items():
                for threads, cpus in ((1, args.cpu), (top, args.cpus)):
                    cmd = pinned(cpus, [tool, "--model", args.model, "--threads", str(threads), "--input"])
                    startup, _, startup_cpu = run(cmd + [empty])
                    whole, _, whole_cpu = run(cmd + [data])
                    add((label, threads, "startup"), startup)
                    add((label, threads, "whole"), whole)
                    add((label, threads, "us"), (whole - startup) / n * 1e6)
                    add((label, threads, "cpu"), (whole_cpu - startup_cpu) / n * 1e6)
            if os.path.exists(bench):
                one = in_process(bench, args.cpu, data, "BM_ParseLoop/|BM_BatchParser/1/")
                for k, v in one.items():
                    add(("in-process", k), v)
                many = in_process(bench, args.cpus, data, f"BM_BatchParser/{top}/")
                for k, v in many.items():
                    add(("in-process", k), v)

        med = {k: statistics.median(v) for k, v in figures.items()}
        print(f"{n} names (3 in 5 from bench/realistic_names.txt, 2 from bench/names.txt), "
              f"models {args.model}, {os.cpu_count()} hardware threads, one thread on "
              f"{args.cpu or 'any'}, {top} on {args.cpus or 'any'}; medians of {args.rounds} rounds")
        loop = med.get(("in-process", "BM_ParseLoop"))
        loop_cpu = med.get(("in-process", "BM_ParseLoop cpu"))
        batch1 = med.get(("in-process", "BM_BatchParser/1"))
        batchN = med.get(("in-process", f"BM_BatchParser/{top}"))
        if loop:
            line = f"  in-process Parser::parse loop: {loop:7.2f} us/name"
            if batch1 and batchN:
                line += (f"; batch parser, 1 thread {batch1:7.2f}, {top} threads {batchN:7.2f} us/name "
                         f"({batch1 / (batchN * top) * 100:.0f} % efficient)")
            print(line)
        for label in tools:
            one, many = med[(label, 1, "us")], med[(label, top, "us")]
            line = (f"  {label} tool --threads 1: {one:7.2f} us/name ({1e6 / one:7.0f} names/s), "
                    f"start-up {med[(label, 1, 'startup')] * 1e3:.0f} ms")
            if loop:
                line += f"; adds {one - loop:+.2f} us/name to the in-process loop"
            print(line)
            cpu = med[(label, 1, "cpu")]
            line = f"  {label} tool --threads 1, processor time: {cpu:7.2f} us/name"
            if loop_cpu:
                line += f"; in-process loop {loop_cpu:7.2f}, the tool adds {cpu - loop_cpu:+.2f}"
            print(line)
            print(f"  {label} tool --threads {top}: {many:7.2f} us/name ({1e6 / many:7.0f} names/s), "
                  f"{one / (many * top) * 100:.0f} % efficient")
            whole = med[(label, 1, "whole")]
            if batch1:
                print(f"  {label} tool, whole process at 1 thread: {whole:.2f} s against "
                      f"{batch1 * n / 1e6:.2f} s for the in-process batch ({whole / (batch1 * n / 1e6):.3f}x)")

        for count in [int(c) for c in args.memory_names.split(",") if c]:
            big = os.path.join(tmp, "big.txt")
            write_names(big, count)
            wall, rss, _ = run(pinned(args.cpus, [tools["this"], "--model", args.model, "--threads",
                                               str(top), "--input", big]))
            print(f"  {count:>9} names, --threads {top}: peak resident {rss / 1024:6.1f} MiB, {wall:.1f} s")
            os.remove(big)


if __name__ == "__main__":
    main()
