"""python -m velnor: parses release names into JSON lines.

    python -m velnor 'Show.Name.S01E02.1080p.WEB-DL.DDP5.1.x264-GROUP'
    ls /media | python -m velnor --threads 4

Names come from the arguments, or one a line from standard input when there
are none. Each name gives one line of JSON (Release.to_dict), in input order,
written as soon as it is parsed. Exit status: 0 on success, 1 when the models
cannot be loaded or a read or write fails, 2 for a usage error.
"""
from __future__ import annotations

import argparse
import json
import os
import queue
import sys
import threading
from typing import Iterator, List, Optional

import velnor

# Names parsed per call while standard input keeps up; a batch never waits for
# more names than are already there, so output follows input line by line.
_BATCH = 256


def _threads(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"not a whole number: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, not {value}")
    return value


def _arguments(argv: Optional[List[str]]) -> argparse.Namespace:
    parser = argparse.ArgumentParser(
        prog="python -m velnor",
        description="Parses release names into JSON lines, one per name, in input order. "
                    "Names are the arguments, or the lines of standard input when there are none.")
    parser.add_argument("names", nargs="*", metavar="NAME", help="a release name")
    parser.add_argument("--model", metavar="DIR",
                        help="model directory (default: $VELNOR_MODEL_DIR, else the models "
                             "installed with the package)")
    parser.add_argument("--threads", type=_threads, default=1, metavar="N",
                        help=f"worker threads (default 1, at most {velnor.MAX_THREADS})")
    parser.add_argument("--all", action="store_true",
                        help="print every member; by default members at their default value "
                             "are left out")
    parser.add_argument("--origins", action="store_true",
                        help="add the provenance of every value (character and byte offsets)")
    parser.add_argument("--version", action="version",
                        version=f"velnor {velnor.__version__} (Python package)")
    return parser.parse_args(argv)


class _ReadError(Exception):
    """Reading the names failed; the OSError is the cause."""


def _read_lines(stream, out: "queue.Queue") -> None:
    """Puts every line of `stream` (bytes, line end removed) on `out`, then None."""
    try:
        for line in stream:
            if line.endswith(b"\n"):
                line = line[:-1]
                if line.endswith(b"\r"):
                    line = line[:-1]
            out.put(line)
        out.put(None)
    except OSError as e:
        out.put(_ReadError(e))


def _batches(stream) -> Iterator[List[bytes]]:
    """Lines of `stream` in batches of those already read (at least one each)."""
    lines: "queue.Queue" = queue.Queue(maxsize=4 * _BATCH)
    threading.Thread(target=_read_lines, args=(stream, lines), daemon=True).start()
    while True:
        batch = [lines.get()]
        while len(batch) < _BATCH and not lines.empty():
            batch.append(lines.get())
        if isinstance(batch[-1], _ReadError):
            if len(batch) > 1:
                yield batch[:-1]
            raise batch[-1]
        done = batch[-1] is None
        if done:
            batch.pop()
        if batch:
            yield batch
        if done:
            return


def main(argv: Optional[List[str]] = None) -> int:
    """Runs the command with `argv` (default: sys.argv[1:]); returns the exit status."""
    args = _arguments(argv)
    try:
        parser = velnor.Parser(args.model)
    except velnor.ModelError as e:
        print(f"velnor: {e}", file=sys.stderr)
        print(f"velnor: a model directory holds {', '.join(velnor.MODEL_FILES)}; "
              f"give one with --model or VELNOR_MODEL_DIR", file=sys.stderr)
        return 1
    batches = iter([args.names]) if args.names else _batches(sys.stdin.buffer)
    out = sys.stdout.buffer  # UTF-8 whatever the locale says
    try:
        for batch in batches:
            lines = []
            for release in parser.parse_many(batch, threads=args.threads):
                record = release.to_dict(origins=args.origins, all=args.all)
                lines.append(json.dumps(record, ensure_ascii=False))
            lines.append("")
            out.write("\n".join(lines).encode("utf-8"))
            out.flush()
    except _ReadError as e:
        error = e.__cause__ or e.args[0]
        print(f"velnor: cannot read standard input: {error.strerror or error}", file=sys.stderr)
        return 1
    except BrokenPipeError:
        # The reader has gone: stop at once, and keep Python from failing again
        # when it flushes standard output at exit.
        os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        return 1
    except OSError as e:
        print(f"velnor: cannot write the output: {e.strerror or e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
