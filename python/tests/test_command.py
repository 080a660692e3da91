"""python -m velnor: names in, JSON lines out."""
from __future__ import annotations

import errno
import io
import json
import os
import select
import subprocess
import sys
import types

import pytest

import velnor

from sample_names import MIXED_BYTES


def command(model_dir, *args, **kwargs):
    env = dict(os.environ, VELNOR_MODEL_DIR=model_dir)
    return subprocess.Popen([sys.executable, "-m", "velnor", *args], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)


def run(model_dir, *args, stdin=b""):
    proc = command(model_dir, *args, stdin=subprocess.PIPE)
    out, err = proc.communicate(stdin)
    return proc.returncode, out, err.decode()


def lines(out):
    return [json.loads(line) for line in out.decode("utf-8").splitlines()]


def test_names_from_arguments_and_stdin(parser, model_dir):
    names = ["Show.Name.S01E02.1080p.WEB-DL", "進撃の巨人 第1話", ""]
    status, out, _ = run(model_dir, *names)
    assert status == 0
    assert lines(out) == [parser.parse(n).to_dict(compact=True) for n in names]
    # Standard input: one name a line, any bytes, CRLF line ends, order kept.
    stdin = b"\n".join(MIXED_BYTES[:-1]) + b"\r\nLast.Name.2019\n"
    expected = list(MIXED_BYTES[:-1]) + [b"Last.Name.2019"]
    for args in [(), ("--threads", "3", "--all", "--origins")]:
        status, out, _ = run(model_dir, *args, stdin=stdin)
        assert status == 0
        full = "--all" in args
        assert lines(out) == [parser.parse(n).to_dict(origins=full, compact=not full)
                              for n in expected]


@pytest.mark.parametrize("args, status, message", [
    (["--threads", "-1", "x"], 2, "--threads: must be at least 1"),
    (["--threads", "many", "x"], 2, "not a whole number"),
    (["--frobnicate"], 2, "unrecognized arguments"),
    (["--model", "/nonexistent/models", "x"], 1, "VELNOR_MODEL_DIR"),
])
def test_errors_give_a_message_and_status(model_dir, args, status, message):
    code, out, err = run(model_dir, *args)
    assert (code, out) == (status, b"")
    assert message in err and "Traceback" not in err


def test_read_error_is_reported(model_dir, monkeypatch, capsys):
    # (Python itself refuses to start on a directory as standard input.)
    from velnor.__main__ import main

    def failing_input():
        yield b"A.Name.2019\n"
        raise OSError(errno.EIO, "Input/output error")

    out = io.BytesIO()
    monkeypatch.setattr(sys, "stdin", types.SimpleNamespace(buffer=failing_input()))
    monkeypatch.setattr(sys, "stdout", types.SimpleNamespace(buffer=out))
    assert main(["--model", model_dir]) == 1
    assert [json.loads(line)["input"] for line in out.getvalue().splitlines()] == ["A.Name.2019"]
    assert "cannot read standard input: Input/output error" in capsys.readouterr().err


def test_records_stream_while_input_is_open(model_dir):
    proc = command(model_dir, stdin=subprocess.PIPE)
    try:
        proc.stdin.write(b"First.Name.S01E01.720p\n")
        proc.stdin.flush()
        # The input stays open: the record must come out before it ends.
        ready, _, _ = select.select([proc.stdout], [], [], 120)
        assert ready, "no record while the input was still open"
        assert json.loads(proc.stdout.readline())["input"] == "First.Name.S01E01.720p"
    finally:
        proc.stdin.close()
        proc.wait()
    assert proc.returncode == 0


def test_stops_when_the_reader_goes(model_dir):
    proc = command(model_dir, stdin=subprocess.PIPE)
    proc.stdin.write(b"A.Name.2019\n")
    proc.stdin.flush()
    proc.stdout.readline()
    proc.stdout.close()  # the reader has gone
    try:
        proc.stdin.write(b"B.Name.2020\n" * 1000)
        proc.stdin.close()
    except BrokenPipeError:
        pass
    err = proc.stderr.read().decode()
    assert proc.wait() == 1
    assert "Traceback" not in err


def test_package_ships_the_models_licences():
    models = os.path.join(os.path.dirname(velnor.__file__), "models")
    if not os.path.isfile(os.path.join(models, "segmenter.bin")):
        pytest.skip("this install carries no models")
    with open(os.path.join(models, "README.md"), encoding="utf-8") as f:
        notice = f.read()
    assert "licence" in notice.lower() and "Attribution" in notice
