"""The native parsers across a process's life: an interpreter that ends while
daemon threads still parse exits normally, and a parser made before fork()
parses in the child even when other threads were parsing at the fork.

Each case runs in a fresh interpreter with a timeout, so a crash or a hang
fails the test instead of taking the test run with it.
"""
from __future__ import annotations

import os
import subprocess
import sys
import textwrap

import pytest

import velnor


def run_script(script: str, model_dir: str, timeout: float = 120):
    env = dict(os.environ, VELNOR_TEST_MODELS=model_dir)
    try:
        return subprocess.run([sys.executable, "-c", textwrap.dedent(script)], env=env,
                              capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as hung:
        pytest.fail(f"the interpreter hung: {hung.stderr!r}")


NAMES = [
    "Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP",
    "[字幕组] 小猫Q传 第1期 [1080p].mkv",
    "東京の中文字幕がある映画 2019",
    "Москва (2020) WEB-DL 1080p",
    "Films/Quiet Harbour (2004)/Quiet.Harbour.1080p.BluRay.x264-GRP.mkv",
]


@pytest.mark.parametrize("call", ["parse", "parse_many"])
def test_exit_while_daemon_threads_parse(model_dir, call):
    script = f"""
        import os, threading, velnor
        names = {NAMES!r}
        parser = velnor.Parser(os.environ["VELNOR_TEST_MODELS"])
        started = threading.Barrier(9)
        def work():
            started.wait()
            while True:
                if "{call}" == "parse":
                    for n in names:
                        parser.parse(n)
                else:
                    parser.parse_many(names * 200, threads=2)
        for _ in range(8):
            threading.Thread(target=work, daemon=True).start()
        started.wait()
        print("exiting", flush=True)
    """
    for _ in range(4):  # the fault showed in most runs, not all
        run = run_script(script, model_dir)
        assert run.returncode == 0, run.stderr
        assert run.stdout == "exiting\n"


@pytest.mark.skipif(not hasattr(os, "fork"), reason="no fork()")
def test_parser_made_before_fork_parses_in_the_child(model_dir):
    # Threads make the process's first parses (so the library builds its
    # lazily made tables then) while the parent forks again and again; every
    # child parses with the parser made before the fork and must end on its own.
    script = f"""
        import os, sys, threading, time, velnor
        names = {NAMES!r}
        parser = velnor.Parser(os.environ["VELNOR_TEST_MODELS"])
        stop = threading.Event()
        def work(k):
            fresh = velnor.Parser(os.environ["VELNOR_TEST_MODELS"])
            while not stop.is_set():
                if k % 2:
                    fresh.parse_many(names, threads=2)
                for n in names[k % len(names):] + names[:k % len(names)]:
                    parser.parse(n)
        threads = [threading.Thread(target=work, args=(k,)) for k in range(6)]
        for t in threads:
            t.start()
        children = []
        for _ in range(24):
            pid = os.fork()
            if pid == 0:
                ok = [parser.parse(n).input for n in names] == names
                ok = ok and [r.input for r in parser.parse_many(names, threads=3)] == names
                os._exit(0 if ok else 3)
            children.append(pid)
            time.sleep(0.0005)
        stop.set()
        for t in threads:
            t.join()
        deadline = time.monotonic() + 20
        statuses = []
        for pid in children:
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    statuses.append(os.waitstatus_to_exitcode(status))
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, 9)
                    os.waitpid(pid, 0)
                    statuses.append("hung")
                    break
                time.sleep(0.01)
        print(statuses)
        sys.exit(0 if all(s == 0 for s in statuses) else 1)
    """
    for _ in range(8):  # each run has one window of first parses
        run = run_script(script, model_dir)
        assert run.returncode == 0, run.stdout + run.stderr
