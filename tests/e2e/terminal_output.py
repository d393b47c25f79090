#!/usr/bin/env python3
"""Runs the zorvik binary with its output on a terminal (a pseudo-terminal) and on pipes.

A checked file whose name and content carry escape sequences (window title, clear screen,
bell, a line feed in the name) must not reach a terminal as such: on a terminal the
`full` and `concise` findings and `--show-files` show those characters as visible escapes
(`\\x1b`); on a pipe the bytes stay exactly as they are, but for a line break in a listed
name. The failure banner is escaped on pipes too.
"""

import argparse
import os
import pty
import subprocess
import sys
import tempfile
from pathlib import Path

NAME = "evil\x1b]0;pwned\x07\n.py"
SOURCE = b"def f(a):  # \x1b[2J\n    return a\n"


def run_on_terminal(argv, cwd):
    """Runs argv with stdout and stderr on one pseudo-terminal; returns (status, output)."""
    leader, follower = pty.openpty()
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(cwd), "LC_ALL": "C"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdin=subprocess.DEVNULL, stdout=follower,
                            stderr=follower)
    os.close(follower)
    chunks = []
    while True:
        try:
            data = os.read(leader, 65536)
        except OSError:  # EIO once the child has closed the terminal
            break
        if not data:
            break
        chunks.append(data)
    os.close(leader)
    # The terminal turns "\n" into "\r\n" on the way out; undo that to compare bytes.
    return proc.wait(timeout=60), b"".join(chunks).replace(b"\r\n", b"\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    binary = os.path.abspath(parser.parse_args().binary)
    problems = []
    with tempfile.TemporaryDirectory() as tmp:
        root = Path(tmp)
        (root / NAME).write_bytes(SOURCE)
        shown = b"evil\\x1b]0;pwned\\x07\\x0a.py"
        for fmt, expected in [
            ("concise", shown + b":1:7: ZV005 Input `a` must be positional-only or "
             b"keyword-only\nFound 1 finding.\n"),
            ("full", shown + b":1:7: ZV005 Input `a` must be positional-only or keyword-only\n"
             b"  |\n1 | def f(a):  # \\x1b[2J\n  |       ^ ZV005\n\nFound 1 finding.\n"),
        ]:
            argv = [binary, "check", "--isolated", "--select", "ZV005", "--output-format", fmt,
                    NAME]
            status, output = run_on_terminal(argv, root)
            if status != 1 or output != expected:
                problems.append(f"{fmt} on a terminal: status {status}, output {output!r}")
            piped = subprocess.run(argv, cwd=root, capture_output=True, timeout=60)
            raw_line = fmt == "concise" or b"\x1b[2J" in piped.stdout
            if NAME.encode() not in piped.stdout or not raw_line:
                problems.append(f"{fmt} on a pipe lost raw bytes: {piped.stdout!r}")

        # The banner: a path that does not exist, named with control characters.
        argv = [binary, "check", "--isolated", "missing\x1b[31m.py"]
        status, output = run_on_terminal(argv, root)
        if status != 2 or output != (b"zorvik failed\n  Cause: Path does not exist: "
                                     b"missing\\x1b[31m.py\n"):
            problems.append(f"banner on a terminal: status {status}, output {output!r}")
        # Standard error is read by CI runners as well, which take workflow commands from
        # it: the banner is escaped wherever it goes.
        piped = subprocess.run(argv, cwd=root, capture_output=True, timeout=60)
        if piped.stderr != output:
            problems.append(f"banner on a pipe not escaped: {piped.stderr!r}")

        # --show-files: escaped on a terminal; on a pipe only the line break, which would
        # split one name into two lines.
        argv = [binary, "check", "--isolated", "--show-files", NAME]
        status, output = run_on_terminal(argv, root)
        if status != 0 or output != shown + b"\n":
            problems.append(f"--show-files on a terminal: status {status}, output {output!r}")
        piped = subprocess.run(argv, cwd=root, capture_output=True, timeout=60)
        if piped.stdout != b"evil\x1b]0;pwned\x07\\x0a.py\n":
            problems.append(f"--show-files on a pipe: {piped.stdout!r}")

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
