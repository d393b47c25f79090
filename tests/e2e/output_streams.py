#!/usr/bin/env python3
"""Runs the zorvik binary with standard output on streams the case runner cannot offer.

- a device that refuses every write (/dev/full): the run fails with status 2 and the
  banner "Failed to write output: ..." on standard error;
- a pipe whose reader is already gone: the output ends quietly, status 0, nothing on
  standard error (SIGPIPE is restored to its default in the child, as a shell would);
- a pipe into `head -n 1`, through a real shell pipeline.

A failure message holding a NUL is written whole (the NUL escaped), and one naming a file built to forge a CI
workflow command shows its line breaks escaped. Standard input that never ends is refused
at its bound; a closed one is reported as standard input's failure. Help and version texts are held to the same terms. Standard error on a pipe whose reader is
gone changes nothing but what is seen: the status is the one the run would have had.

`check` runs over a file with thousands of findings, far more output than a pipe buffers, so
the reader really does go away in the middle: the run still exits 0, as it reports that no
findings were printed.
"""

import argparse
import os
import subprocess
import sys
import tempfile
from pathlib import Path

FULL_BANNER = b"zorvik failed\n  Cause: Failed to write output: No space left on device\n"

# Each command writes something to standard output when it succeeds.
COMMANDS = [
    ["--help"],
    ["--version"],
    ["check", "--help"],
    ["help", "rule"],
    ["check", "--isolated", "--show-files", "."],
    ["rule", "--all"],
    ["rule", "--all", "--output-format", "json"],
    ["rule", "ZV001"],
    ["check", "--isolated", "--output-format", "concise", "clean.py"],
    ["check", "--isolated", "--output-format", "json", "clean.py"],
] + [["check", "--isolated", "--select", "ZV001", "--output-format", f, "many.py"]
     for f in ("full", "concise", "json", "github")]


def run(argv, cwd, stdout):
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(cwd), "LC_ALL": "C"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    return subprocess.run(argv, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=60)


def check_command(binary, root, command):
    problems = []
    argv = [binary] + command
    label = " ".join(command)

    with open("/dev/full", "wb") as full:
        proc = run(argv, root, full)
    # The no-rules warning may precede the banner; the banner must end standard error.
    if proc.returncode != 2 or not proc.stderr.endswith(FULL_BANNER):
        problems.append(f"{label} > /dev/full: status {proc.returncode}, stderr {proc.stderr!r}")

    read_end, write_end = os.pipe()
    os.close(read_end)
    try:
        proc = run(argv, root, write_end)
    finally:
        os.close(write_end)
    if proc.returncode != 0 or b"Failed" in proc.stderr or b"zorvik failed" in proc.stderr:
        problems.append(f"{label} into a closed pipe: status {proc.returncode}, "
                        f"stderr {proc.stderr!r}")

    shell = f"set -o pipefail 2>/dev/null; \"$0\" \"$@\" | head -n 1 >/dev/null"
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(root), "LC_ALL": "C"}
    proc = subprocess.run(["bash", "-c", shell] + argv, cwd=root, env=env,
                          stderr=subprocess.PIPE, timeout=60)
    if proc.returncode != 0 or b"zorvik failed" in proc.stderr:
        problems.append(f"{label} | head -n 1: status {proc.returncode}, stderr {proc.stderr!r}")
    return problems


# Commands that write to standard error, with the status each must keep.
STDERR_COMMANDS = [
    ([], 2),
    (["chek"], 2),
    (["check", "missing.py"], 2),
    (["check", "--isolated", "clean.py"], 0),
]


def check_closed_stderr(binary, root):
    problems = []
    for command, status in STDERR_COMMANDS:
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(root)}
            proc = subprocess.run([binary] + command, cwd=root, env=env,
                                  stdout=subprocess.DEVNULL, stderr=write_end, timeout=60)
        finally:
            os.close(write_end)
        if proc.returncode != status:
            problems.append(f"{' '.join(command)} with standard error closed: "
                            f"status {proc.returncode}, expected {status}")
    return problems


def check_nul_in_banner(binary, root):
    # A configuration can put a NUL into a message; the banner shows the message whole, the
    # NUL escaped like every other control character.
    (root / "nul.toml").write_text('[tool.zorvik.lint]\nselect = ["a\\u0000b"]\n')
    proc = run([binary, "check", "--config", "nul.toml", "clean.py"], root, subprocess.DEVNULL)
    expected = b"zorvik failed\n  Cause: Unknown rule selector: a\\x00b\n"
    if proc.returncode != 2 or proc.stderr != expected:
        return [f"NUL in the banner: status {proc.returncode}, stderr {proc.stderr!r}"]
    return []


def check_hostile_stderr(binary, root):
    # A file name built to forge a workflow command: the banner that names the file (it is
    # not UTF-8) shows the line breaks escaped, so no line of standard error is a command.
    hostile = root / "hostile"
    hostile.mkdir()
    (hostile / "a\n::error title=INJECTED::pwned\n.py").write_bytes(b"x = 1\n\xff\n")
    proc = run([binary, "check", "--isolated", "--output-format", "github", "."], hostile,
               subprocess.PIPE)
    problems = []
    if proc.returncode != 2 or any(line.startswith(b"::") for line in proc.stderr.splitlines()):
        problems.append(f"hostile name on standard error: status {proc.returncode}, "
                        f"stderr {proc.stderr!r}")
    return problems


def check_standard_input_failures(binary, root):
    problems = []
    # Endless input is refused once it passes the bound, not read to exhaustion.
    with subprocess.Popen(["yes"], stdout=subprocess.PIPE) as producer:
        proc = subprocess.run([binary, "check", "--isolated", "--stdin-filename", "x.py"],
                              cwd=root, stdin=producer.stdout, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=60)
        producer.kill()
    expected = (b"zorvik failed\n  Cause: Failed to read standard input (checked as x.py): "
                b"Input too large (the limit is 16777216 bytes)\n")
    if proc.returncode != 2 or proc.stderr != expected:
        problems.append(f"endless standard input: status {proc.returncode}, "
                        f"stderr {proc.stderr!r}")
    # A closed standard input is blamed on standard input, not on the file it stands for.
    proc = subprocess.run([binary, "check", "--isolated", "--stdin-filename", "x.py"], cwd=root,
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=60, preexec_fn=lambda: os.close(0))
    expected = (b"zorvik failed\n  Cause: Failed to read standard input (checked as x.py): "
                b"Bad file descriptor\n")
    if proc.returncode != 2 or proc.stderr != expected:
        problems.append(f"closed standard input: status {proc.returncode}, "
                        f"stderr {proc.stderr!r}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    options = parser.parse_args()
    binary = os.path.abspath(options.binary)
    problems = []
    with tempfile.TemporaryDirectory(prefix="zorvik-streams-") as tmp:
        root = Path(os.path.realpath(tmp))
        (root / "clean.py").write_text("x = 1\n")
        (root / "many.py").write_text(
            "".join(f"def _f{i}(data):\n    return data\n" for i in range(5000)))
        proc = run([binary, "check", "--isolated", "--select", "ZV001", "many.py"], root,
                   subprocess.DEVNULL)
        if proc.returncode != 1:
            problems.append(f"many.py should give findings: status {proc.returncode}")
        for command in COMMANDS:
            problems.extend(check_command(binary, root, command))
        problems.extend(check_closed_stderr(binary, root))
        problems.extend(check_nul_in_banner(binary, root))
        problems.extend(check_hostile_stderr(binary, root))
        problems.extend(check_standard_input_failures(binary, root))
    for problem in problems:
        print(problem)
    print(f"{len(COMMANDS)} commands, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
