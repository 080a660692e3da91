#!/usr/bin/env python3
"""Throughput of the Python package beside the C++ tool, on the same names.

Measures names per second of Parser.parse (from one and from four Python
threads), of parse_many with 1 and 4 threads, of velnor.dask.parse_column on
a local cluster of 2 and 4 worker processes, and of velnor-parse with 1 and 4
threads; and the binding's own
cost per name: a Python parse loop against the same parses run in C++ with no
Python object made, for every entry: Parser.parse, Parser.parse_many,
velnor.parse and velnor.parse_many (dicts), and velnor.pandas.parse_names
(a data frame), each on one thread. Every figure is the best of --repeat runs (the machine
may be busy), timed after a warm-up.

    .venv/bin/python bench/bench_python.py [--model DIR] [--names 50000]
"""
from __future__ import annotations

import argparse
import os
import random
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import velnor

ROOT = Path(__file__).resolve().parents[1]


def synthetic_names(count: int, seed: int = 1) -> list:
    rng = random.Random(seed)
    words = ["Show", "Name", "The", "Great", "Adventure", "Night", "Blue", "City", "Lost",
             "Мастер", "Маргарита", "巨人", "鬼灭", "スライム", "게임"]
    tails = ["1080p.WEB-DL.DDP5.1.x264-GRP", "720p.HDTV.x264", "2160p.BluRay.REMUX.HEVC",
             "[1080p][ABCD1234].mkv", "DVDRip.XviD", "WEB.H.265-GROUP", ""]
    out = []
    for _ in range(count):
        title = ".".join(rng.sample(words, rng.randint(1, 5)))
        kind = rng.random()
        if kind < 0.4:
            mid = f"S{rng.randint(1, 12):02d}E{rng.randint(1, 30):02d}"
        elif kind < 0.7:
            mid = str(rng.randint(1950, 2025))
        else:
            mid = f"- {rng.randint(1, 500):02d}"
        out.append(f"{title}.{mid}.{rng.choice(tails)}")
    return out


def built(relative: str) -> Path | None:
    for d in (os.environ.get("VELNOR_BUILD_DIR"), ROOT / "build" / "release", ROOT / "build"):
        if d and (Path(d) / relative).is_file():
            return Path(d) / relative
    return None


def model_directory(given: str | None, scratch: str) -> str:
    if given:
        return given
    if all((ROOT / "models" / f).is_file() for f in velnor.MODEL_FILES):
        return str(ROOT / "models")
    writer = built("tests/install/velnor_write_test_models")
    if writer is None:
        sys.exit("no complete models/ and no velnor_write_test_models; build the project first")
    subprocess.run([str(writer), scratch], check=True)
    print(f"(models/ is incomplete: using the generated test models in {scratch})")
    return scratch


def best(repeat: int, run) -> float:
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return min(times)


def python_threads(parse, names, count: int) -> None:
    """Parses the names split among `count` Python threads sharing one parser."""
    import threading

    chunks = [names[k::count] for k in range(count)]
    threads = [threading.Thread(target=lambda c=c: [parse(x) for x in c]) for c in chunks]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


def bench_dask(parser, names, workers: int, repeat: int) -> float:
    import dask.dataframe as dd
    import distributed
    import pandas as pd

    import velnor.dask as vdd

    series = dd.from_pandas(pd.Series(names), npartitions=workers * 4)
    with distributed.LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster, \
            distributed.Client(cluster) as client:
        series = client.persist(series)  # the names live on the workers, as in real use
        distributed.wait(series)
        vdd.parse_column(series, parser=parser).compute()  # workers load their models
        return best(repeat, lambda: vdd.parse_column(series, parser=parser).compute())


def bench_tool(tool: Path, model_dir: str, names, threads: int | None, repeat: int) -> float:
    with tempfile.NamedTemporaryFile("wb", suffix=".txt") as f:
        f.write("\n".join(names).encode() + b"\n")
        f.flush()
        extra = [] if threads is None else ["--threads", str(threads)]

        def run(path):
            subprocess.run([str(tool), "--model", model_dir, "--input", path, *extra],
                           check=True, stdout=subprocess.DEVNULL)

        with tempfile.NamedTemporaryFile("wb", suffix=".txt") as empty:
            startup = best(repeat, lambda: run(empty.name))  # loading, not parsing
        return max(best(repeat, lambda: run(f.name)) - startup, 1e-9)


def main() -> None:
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--model", help="model directory (default: models/, else generated)")
    ap.add_argument("--names", type=int, default=50000)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--no-dask", action="store_true")
    args = ap.parse_args()

    with tempfile.TemporaryDirectory() as scratch:
        model_dir = model_directory(args.model, scratch)
        parser = velnor.Parser(model_dir)
        names = synthetic_names(args.names)
        n = len(names)
        parse = parser.parse
        core = parser._core

        core.parse_only(names)  # warm-up: patterns compiled, pool filled
        # Interleave the two loops so that load from elsewhere hits both alike.
        native, python = [], []
        for _ in range(args.repeat):
            native.append(best(1, lambda: core.parse_only(names)))
            python.append(best(1, lambda: [parse(x) for x in names]))
        t_native, t_parse = min(native), min(python)
        # The same parses holding every record until the end, as a C++ caller
        # keeping its records would: what a kept record costs without Python.
        try:
            t_kept = best(args.repeat, lambda: core.parse_only(names, True))
        except TypeError:  # a build from before parse_only(keep)
            t_kept = float("nan")
        # The fixed cost of a call: empty names, whose parse is the shortest.
        empty = [""] * n
        t_empty_native = best(args.repeat, lambda: core.parse_only(empty))
        t_empty = best(args.repeat, lambda: [parse(x) for x in empty])
        rows = [("C++ parse in-process (no Python objects)", t_native),
                ("C++ parse in-process, every record kept", t_kept),
                ("Parser.parse, one name at a time", t_parse)]
        # The module functions parse with the default directory's parser.
        os.environ["VELNOR_MODEL_DIR"] = model_dir
        velnor.parse(names[0])
        t_entry = {
            "Parser.parse": t_parse,
            "velnor.parse (dicts)": best(args.repeat, lambda: [velnor.parse(x) for x in names]),
            "velnor.parse_many(threads=1) (dicts)":
                best(args.repeat, lambda: velnor.parse_many(names, threads=1)),
        }
        try:
            import velnor.pandas as vpd
        except ImportError:
            vpd = None
        if vpd is not None:
            vpd.parse_names(names[:100], parser, threads=1)
            t_entry["velnor.pandas.parse_names(threads=1)"] = best(
                args.repeat, lambda: vpd.parse_names(names, parser, threads=1))
        for label in list(t_entry)[1:]:
            rows.append((label, t_entry[label]))
        rows.append(("Parser.parse from 4 Python threads",
                     best(args.repeat, lambda: python_threads(parse, names, 4))))
        t_many = {}
        for threads in (1, 4):
            parser.parse_many(names, threads=threads)
            t_many[threads] = best(args.repeat, lambda: parser.parse_many(names, threads=threads))
            rows.append((f"Parser.parse_many, threads={threads}", t_many[threads]))
        t_entry["Parser.parse_many(threads=1)"] = t_many[1]
        if not args.no_dask:
            for workers in (2, 4):
                rows.append((f"velnor.dask.parse_column, {workers} worker processes",
                             bench_dask(parser, names, workers, max(2, args.repeat // 2))))
        tool = built("tools/velnor-parse")
        if tool is not None:
            for threads in (None, 4):
                label = "1 thread" if threads is None else f"--threads {threads}"
                rows.append((f"velnor-parse (C++ tool, JSON out), {label}",
                             bench_tool(tool, model_dir, names, threads, args.repeat)))

        print(f"{n} names, models {model_dir}, {os.cpu_count()} hardware threads")
        for label, seconds in rows:
            print(f"  {label:<58} {n / seconds:>10.0f} names/s  {seconds / n * 1e6:>8.1f} us/name")
        overhead = (t_parse - t_native) / t_native * 100
        print(f"  Python per-name overhead of parse: {(t_parse - t_native) / n * 1e6:.2f} us "
              f"= {overhead:.1f}% of a parse (limit 25%)")
        print(f"  Python per-name overhead of parse_many(threads=1): "
              f"{(t_many[1] - t_native) / n * 1e6:.2f} us")
        print("  Per-name overhead over the in-process parse, every entry on one thread"
              " (and over the in-process parse that keeps its records):")
        for label, seconds in t_entry.items():
            print(f"    {label:<44} {(seconds - t_native) / n * 1e6:>6.2f} us"
                  f"  ({(seconds - t_kept) / n * 1e6:>5.2f} us)")
        print(f"  Parser.parse of an empty name over its in-process parse: "
              f"{(t_empty - t_empty_native) / n * 1e6:.2f} us")


if __name__ == "__main__":
    main()
