#!/usr/bin/env python3
"""Runs the zorvik binary with its output on a terminal (a pseudo-terminal) and on pipes.

A checked file whose name and content carry escape sequences (window title, clear screen,
bell, a line feed in the name) must not reach a terminal as such: on a terminal the
`full` and `concise` findings and `--show-files` show those characters as visible escapes
(`\\x1b`); on a pipe the bytes stay exactly as they are, but for a line break in a listed
name. The failure banner is escaped on pipes too.

Colour: each --color value and each of NO_COLOR, FORCE_COLOR and TERM decides whether a
terminal (or a pipe) gets colour; coloured output still shows control characters from the
checked files as escapes, and without colour asked for a pipe gets the plain bytes.
"""

import argparse
import os
import pty
import re
import subprocess
import sys
import tempfile
from pathlib import Path

NAME = "evil\x1b]0;pwned\x07\n.py"
SOURCE = b"def f(a):  # \x1b[2J\n    return a\n"


def base_env(cwd, extra=None):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(cwd), "LC_ALL": "C"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    env.update(extra or {})
    return env


def run_on_terminal(argv, cwd, extra_env=None):
    """Runs argv with stdout and stderr on one pseudo-terminal; returns (status, output)."""
    leader, follower = pty.openpty()
    env = base_env(cwd, extra_env)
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


SGR = re.compile(rb"\x1b\[[0-9;]*m")
RED, CYAN, BLUE, BOLD, RESET = b"\x1b[1;31m", b"\x1b[36m", b"\x1b[1;34m", b"\x1b[1m", b"\x1b[0m"
COLOURED_CONCISE = (BOLD + b"a.py" + RESET + CYAN + b":" + RESET + b"1" + CYAN + b":" + RESET +
                    b"7" + CYAN + b":" + RESET + b" " + RED + b"ZV005" + RESET +
                    b" Input `a` must be positional-only or keyword-only\n")
COLOURED_FULL = (COLOURED_CONCISE + BLUE + b"  |" + RESET + b"\n" + BLUE + b"1 |" + RESET +
                 b" def f(a):  # \\x1b[2J\n" + BLUE + b"  |" + RESET + b"       " + RED +
                 b"^ ZV005" + RESET + b"\n\n")


def colour_checks(binary, root):
    problems = []
    (root / "a.py").write_bytes(SOURCE)
    plain = {}
    for fmt in ("concise", "full"):
        argv = [binary, "check", "--isolated", "--select", "ZV005", "--output-format", fmt, "a.py"]
        plain[fmt] = subprocess.run(argv, cwd=root, capture_output=True, env=base_env(root),
                                    timeout=60).stdout
    # (options, environment, whether a terminal gets colour, whether a pipe does)
    table = [
        ([], {"TERM": "xterm"}, True, False),
        ([], {}, False, False),
        ([], {"TERM": "dumb"}, False, False),
        (["--color", "auto"], {"TERM": "xterm"}, True, False),
        (["--color", "never"], {"TERM": "xterm"}, False, False),
        (["--color", "never"], {"FORCE_COLOR": "1"}, False, False),
        (["--color", "always"], {}, True, True),
        (["--color", "always"], {"NO_COLOR": "1"}, True, True),
        ([], {"TERM": "xterm", "NO_COLOR": "1"}, False, False),
        ([], {"TERM": "xterm", "NO_COLOR": ""}, True, False),
        ([], {"FORCE_COLOR": "1"}, True, True),
        ([], {"FORCE_COLOR": ""}, False, False),
        ([], {"FORCE_COLOR": "0", "TERM": "xterm"}, True, False),
        ([], {"FORCE_COLOR": "1", "NO_COLOR": "1"}, False, False),
    ]
    for options, env, on_terminal, on_pipe in table:
        for fmt in ("concise", "full"):
            argv = [binary, "check", "--isolated", "--select", "ZV005", "--output-format", fmt,
                    *options, "a.py"]
            label = f"{fmt} {' '.join(options)} {env}"
            body = COLOURED_CONCISE if fmt == "concise" else COLOURED_FULL
            escaped = plain[fmt].replace(b"\x1b[2J", b"\\x1b[2J")
            want = body + b"Found 1 finding.\n" if on_terminal else escaped
            status, output = run_on_terminal(argv, root, env)
            if status != 1 or output != want:
                problems.append(f"colour on a terminal, {label}: {output!r}")
            piped = subprocess.run(argv, cwd=root, capture_output=True, env=base_env(root, env),
                                   timeout=60).stdout
            # A pipe gets the plain bytes, or with colour the terminal's coloured output.
            if piped != (body + b"Found 1 finding.\n" if on_pipe else plain[fmt]):
                problems.append(f"colour on a pipe, {label}: {piped!r}")

    # Colour keeps the control characters of paths and messages neutralised.
    argv = [binary, "check", "--isolated", "--select", "ZV005", "--color", "always", NAME]
    piped = subprocess.run(argv, cwd=root, capture_output=True, env=base_env(root),
                           timeout=60).stdout
    if b"\x1b" in SGR.sub(b"", piped) or b"evil\\x1b]0;pwned" not in piped:
        problems.append(f"coloured output let a control character through: {piped!r}")

    # The statistics table: counts bold, codes red; plain through a pipe.
    argv = [binary, "check", "--isolated", "--select", "ZV005", "--statistics", "a.py"]
    status, output = run_on_terminal(argv, root, {"TERM": "xterm"})
    want = (BOLD + b"1" + RESET + b" " + RED + b"ZV005" + RESET +
            b" explicit-public-input-conventions\nFound 1 finding.\n")
    if output != want:
        problems.append(f"statistics on a terminal: {output!r}")
    piped = subprocess.run(argv, cwd=root, capture_output=True, env=base_env(root),
                           timeout=60).stdout
    if piped != SGR.sub(b"", want):
        problems.append(f"statistics on a pipe: {piped!r}")
    return problems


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

        problems += colour_checks(binary, root)

    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
