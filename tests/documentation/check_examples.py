#!/usr/bin/env python3
"""Runs every `$ velnor-parse ...` and `$ scripts/run.sh ...` example of README.md and
docs/*.md and compares what it prints with what the page shows under it.

An example is a line starting with `$ velnor-parse` or `$ scripts/run.sh` (in a fenced
or an indented block; a line ending in a backslash continues it), followed by the
output the page shows: every line up to a blank line, the next `$ ` line or the end of
the block. Examples run with bash in the source tree, with the built tool first on
PATH and scripts/run.sh standing for the built tool on the shipped models (what it
runs once it has built), no VELNOR_MODEL_DIR, NO_COLOR or COLUMNS.

    check_examples.py --tool build/release/tools/velnor-parse [--source DIR] [--write]

--write puts the printed output in place of the shown one (scripts/refresh_docs.sh),
for when a change of the models or of the tool changes the records on purpose.
Exit status: 0 all match (or were written), 1 some differ, 2 no example was found.
"""
import argparse
import glob
import os
import re
import subprocess
import sys

COMMAND = re.compile(r"^(?P<indent>\s*)\$ (?P<command>(velnor-parse|scripts/run\.sh)\b.*)$")


def examples(lines):
    """(first line of the command, first and end line of the output, indent, command)."""
    i = 0
    while i < len(lines):
        m = COMMAND.match(lines[i])
        if not m:
            i += 1
            continue
        indent = m.group("indent")
        start = i
        command = m.group("command")
        while command.endswith("\\") and i + 1 < len(lines):
            i += 1
            command = command + "\n" + lines[i].strip()
        i += 1
        out_start = i
        while (i < len(lines) and lines[i].strip() and not lines[i].lstrip().startswith("$ ")
               and not lines[i].lstrip().startswith("```")):
            i += 1
        yield start, out_start, i, indent, command


def run(command, tool, source):
    if command.startswith("scripts/run.sh"):
        command = "velnor-parse --model models" + command[len("scripts/run.sh"):]
    env = {k: v for k, v in os.environ.items()
           if k not in ("VELNOR_MODEL_DIR", "NO_COLOR", "COLUMNS")}
    env["PATH"] = os.path.dirname(os.path.abspath(tool)) + os.pathsep + env.get("PATH", "")
    env["LC_ALL"] = "C.UTF-8"
    proc = subprocess.run(["bash", "-c", command], cwd=source, env=env, capture_output=True,
                          timeout=120)
    if proc.returncode != 0:
        return None, proc.stderr.decode("utf-8", "replace")
    return proc.stdout.decode("utf-8", "replace").splitlines(), None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--tool", required=True)
    ap.add_argument("--source", default=os.path.join(os.path.dirname(__file__), "..", ".."))
    ap.add_argument("--write", action="store_true")
    args = ap.parse_args()
    source = os.path.abspath(args.source)
    pages = [os.path.join(source, "README.md")] + sorted(glob.glob(os.path.join(source, "docs", "*.md")))
    checked = failed = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            lines = f.read().split("\n")
        changed = False
        # From the end, so that rewriting an output keeps the earlier positions.
        for start, out_start, out_end, indent, command in reversed(list(examples(lines))):
            checked += 1
            where = f"{os.path.relpath(page, source)}:{start + 1}"
            printed, error = run(command, args.tool, source)
            if printed is None:
                print(f"{where}: `{command}` failed:\n{error}", file=sys.stderr)
                failed += 1
                continue
            shown = [line[len(indent):] if line.startswith(indent) else line.lstrip()
                     for line in lines[out_start:out_end]]
            if printed == shown:
                continue
            if args.write:
                lines[out_start:out_end] = [(indent + p).rstrip() if p else p for p in printed]
                changed = True
                print(f"{where}: output rewritten")
                continue
            failed += 1
            print(f"{where}: `{command}` prints something else than the page shows", file=sys.stderr)
            for s, p in zip(shown + [""] * len(printed), printed + [""] * len(shown)):
                if s != p:
                    print(f"  page:    {s}\n  printed: {p}", file=sys.stderr)
                    break
        if changed:
            with open(page, "w", encoding="utf-8") as f:
                f.write("\n".join(lines))
    if checked == 0:
        print("no examples found", file=sys.stderr)
        return 2
    print(f"documentation examples: {checked - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
