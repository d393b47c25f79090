#!/usr/bin/env python3
"""Runs the real zorvik binary on file-driven cases.

A case file (`*.case`) holds a header and sections:

    # What the case shows (free text).
    # ARGS: check --isolated --select ZV010 --output-format concise a.py
    --- a.py
    <file content, written as text>
    --- bytes: b.py
    <file content with Python bytes escapes: \\r\\n, \\xef\\xbb\\xbf; no newline is added>
    --- symlink: link.py -> a.py
    --- dir: empty/
    --- STDIN
    <text fed to standard input; `--- STDIN bytes` takes Python bytes escapes as above>
    --- STDOUT
    <expected standard output>
    --- STDERR
    <expected standard error>
    --- EXIT 1

ARGS is split like a shell would; `{ROOT}` in ARGS, in text inputs and in the expectations
stands for the case's temporary directory. The binary runs with that directory as its working directory and
as HOME. Missing STDOUT or STDERR sections expect empty streams; a missing EXIT expects 0.
Without a STDIN section standard input is empty.
With --update the expectations are rewritten from what the binary printed.
"""

import argparse
import ast
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

EXPECTATIONS = ("STDOUT", "STDERR")


def parse_case(text):
    header, sections, current = [], [], None
    for line in text.splitlines(keepends=True):
        if line.startswith("--- "):
            current = [line[4:].rstrip("\n"), []]
            sections.append(current)
        elif current is None:
            header.append(line)
        else:
            current[1].append(line)
    args = None
    for line in header:
        if line.startswith("# ARGS:"):
            args = line[len("# ARGS:"):].strip()
    return header, args, [(name, "".join(body)) for name, body in sections]


def literal_bytes(body):
    return ast.literal_eval("b'''" + body.rstrip("\n").replace("'''", "\\'\\'\\'") + "'''")


def standard_input(sections):
    for name, body in sections:
        if name == "STDIN":
            return body.encode("utf-8")
        if name == "STDIN bytes":
            return literal_bytes(body)
    return b""


def materialise(root, sections):
    for name, body in sections:
        if name in EXPECTATIONS or name.startswith("EXIT") or name.startswith("STDIN"):
            continue
        if name.startswith("symlink: "):
            link, target = name[len("symlink: "):].split(" -> ")
            path = root / link
            path.parent.mkdir(parents=True, exist_ok=True)
            os.symlink(target, path)
        elif name.startswith("dir: "):
            (root / name[len("dir: "):]).mkdir(parents=True, exist_ok=True)
        elif name.startswith("bytes: "):
            path = root / name[len("bytes: "):]
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(literal_bytes(body))
        else:
            path = root / name
            path.parent.mkdir(parents=True, exist_ok=True)
            path.write_bytes(body.replace("{ROOT}", str(root)).encode("utf-8"))


def run_case(binary, case_path, update):
    header, args, sections = parse_case(case_path.read_text(encoding="utf-8"))
    if args is None:
        return f"{case_path}: no '# ARGS:' line"
    expected = {"STDOUT": "", "STDERR": "", "EXIT": 0}
    for name, body in sections:
        if name in EXPECTATIONS:
            expected[name] = body
        elif name.startswith("EXIT"):
            expected["EXIT"] = int(name.split()[1])
    with tempfile.TemporaryDirectory(prefix="zorvik-case-") as tmp:
        root = Path(os.path.realpath(tmp))
        materialise(root, sections)
        home = root / ".case-home"
        home.mkdir(exist_ok=True)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home), "LC_ALL": "C"}
        for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if key in os.environ:
                env[key] = os.environ[key]
        argv = [binary] + [a.replace("{ROOT}", str(root)) for a in shlex.split(args)]
        proc = subprocess.run(argv, cwd=root, env=env, input=standard_input(sections),
                              capture_output=True, timeout=60)
        actual = {
            "STDOUT": proc.stdout.decode("utf-8", "replace").replace(str(root), "{ROOT}"),
            "STDERR": proc.stderr.decode("utf-8", "replace").replace(str(root), "{ROOT}"),
            "EXIT": proc.returncode,
        }
    if update:
        write_case(case_path, header, sections, actual)
        return None
    problems = []
    for key in ("EXIT", "STDOUT", "STDERR"):
        if actual[key] != expected[key]:
            problems.append(f"  {key} differs\n    expected: {expected[key]!r}\n    actual:   {actual[key]!r}")
    if problems:
        return f"FAIL {case_path}\n" + "\n".join(problems)
    return None


def write_case(case_path, header, sections, actual):
    out = list(header)
    for name, body in sections:
        if name in EXPECTATIONS or name.startswith("EXIT"):
            continue
        out.append(f"--- {name}\n")
        out.append(body)
    for key in EXPECTATIONS:
        if actual[key]:
            out.append(f"--- {key}\n")
            out.append(actual[key] if actual[key].endswith("\n") else actual[key] + "\n")
    if actual["EXIT"] != 0:
        out.append(f"--- EXIT {actual['EXIT']}\n")
    case_path.write_text("".join(out), encoding="utf-8")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--update", action="store_true")
    parser.add_argument("paths", nargs="+", help="case files or folders of case files")
    options = parser.parse_args()
    options.binary = os.path.abspath(options.binary)
    cases = []
    for p in map(Path, options.paths):
        cases.extend(sorted(p.rglob("*.case")) if p.is_dir() else [p])
    failures = [f for f in (run_case(options.binary, c, options.update) for c in cases) if f]
    for failure in failures:
        print(failure)
    print(f"{len(cases) - len(failures)} passed, {len(failures)} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
