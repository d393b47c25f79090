#!/usr/bin/env python3
"""Writes a baseline over a copy of a real package, edits the copy, and checks what remains.

The package (the standard library's `email` by default) is copied and checked with every rule
under --write-baseline. Then seeded edits go into some of its files: blank lines inserted
above top-level statements, whole top-level functions re-indented (every line of the body
moved four columns right), new functions and constants added, and lines that carry findings
edited (a trailing comment). A run with the baseline must report exactly the findings of a
plain run whose rows touch a new or edited line: everything else is absorbed.
"""

import argparse
import ast
import email
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

NEW_CODE = '''

NEW_LIMIT_{n} = {n}


def new_helper_{n}(flag_{n}):
    if not flag_{n}:
        value_{n} = 1
    else:
        value_{n} = 2
    return value_{n}
'''


def run(binary, cwd, *args):
    proc = subprocess.run([binary, "check", "--isolated", "--select", "ALL",
                           "--output-format", "json", *args], cwd=cwd, capture_output=True)
    if proc.returncode not in (0, 1):
        raise SystemExit(f"zorvik failed: {proc.stderr.decode(errors='replace')}")
    return json.loads(proc.stdout or b"[]"), proc.stderr.decode()


def edit_file(path, rng, n, finding_rows):
    """Edits one file; returns, per line of the new text, whether it is new or edited."""
    text = path.read_text(encoding="utf-8")
    lines = text.split("\n")
    try:
        tree = ast.parse(text)
    except SyntaxError:
        return None
    if any(line.startswith("\t") or line.endswith("\\") for line in lines):
        return None
    changed = [False] * len(lines)
    # Edits are chosen on the original rows, then applied from the bottom up.
    tops = [node for node in tree.body if node.lineno > 8]
    edits = []
    for node in rng.sample(tops, min(len(tops), 3)):
        first = min([node.lineno] + [d.lineno for d in getattr(node, "decorator_list", [])])
        if isinstance(node, ast.FunctionDef) and rng.random() < 0.5:
            edits.append(("indent", node.lineno + 1, node.end_lineno))
        else:
            edits.append(("insert", first, None))
    rows = sorted(r for r in finding_rows if 1 <= r <= len(lines))
    for row in rng.sample(rows, min(len(rows), 2)):
        edits.append(("edit", row, None))
    # Each row takes at most one edit.
    used, chosen = set(), []
    for edit in edits:
        span = set(range(edit[1], (edit[2] or edit[1]) + 1))
        if span & used:
            continue
        used |= span
        chosen.append(edit)
    for kind, start, end in sorted(chosen, key=lambda e: -e[1]):
        if kind == "insert":
            lines[start - 1:start - 1] = ["", ""]
            changed[start - 1:start - 1] = [False, False]
        elif kind == "indent":
            for row in range(start, end + 1):
                if lines[row - 1].strip():
                    lines[row - 1] = "    " + lines[row - 1]
        else:
            lines[start - 1] += "  # edited"
            changed[start - 1] = True
    added = NEW_CODE.format(n=n).split("\n")
    if lines and lines[-1] == "":
        lines = lines[:-1]
        changed = changed[:-1]
    lines += added
    changed += [True] * len(added)
    new_text = "\n".join(lines)
    try:
        ast.parse(new_text)
    except SyntaxError:
        return None
    path.write_text(new_text, encoding="utf-8")
    return changed


def key(finding):
    return (finding["filename"], finding["location"]["row"], finding["location"]["column"],
            finding["code"], finding["message"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--package", default=os.path.dirname(email.__file__))
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--files", type=int, default=12, help="files to edit")
    options = parser.parse_args()
    package = Path(options.package)
    if not package.is_dir():
        print(f"{package} is not there; skipped")
        return 0
    binary = os.path.abspath(options.binary)
    rng = random.Random(options.seed)
    with tempfile.TemporaryDirectory(prefix="zorvik-baseline-diff-") as tmp:
        work = Path(tmp) / "work"
        shutil.copytree(package, work / "pkg", ignore=shutil.ignore_patterns("__pycache__"))
        run(binary, work, "--write-baseline", "zorvik-baseline.json", "pkg")
        written = (work / "zorvik-baseline.json").read_bytes()
        if b'"/' in written or str(work).encode() in written:
            print("the baseline names a path outside its directory")
            return 1
        before, _ = run(binary, work, "pkg")
        rows_by_file = {}
        for finding in before:
            rows_by_file.setdefault(finding["filename"], set()).add(finding["location"]["row"])
        files = sorted(rows_by_file)
        changed_by_file = {}
        for n, name in enumerate(rng.sample(files, min(options.files, len(files)))):
            changed = edit_file(Path(name), rng, n, rows_by_file[name])
            if changed is not None:
                changed_by_file[name] = changed

        # Another program may lay the file out anew: keys in another order, other spacing,
        # non-ASCII characters escaped. It reads the same.
        document = json.loads(written)
        (work / "zorvik-baseline.json").write_text(
            json.dumps(document, indent=1, sort_keys=True, ensure_ascii=True))
        plain, _ = run(binary, work, "pkg")
        remaining, note = run(binary, work, "--baseline", "zorvik-baseline.json", "pkg")

        def touches_change(finding):
            changed = changed_by_file.get(finding["filename"])
            if changed is None:
                return False
            last = max(finding["location"]["row"], finding["end_location"]["row"])
            if last > finding["location"]["row"] and finding["end_location"]["column"] == 1:
                last -= 1
            return any(changed[r - 1] for r in range(finding["location"]["row"], last + 1)
                       if r - 1 < len(changed))

        expected = sorted(key(f) for f in plain if touches_change(f))
        actual = sorted(key(f) for f in remaining)
        # The same package written again from another directory gives the same bytes.
        again = Path(tmp) / "elsewhere" / "deeper"
        shutil.copytree(package, again / "pkg", ignore=shutil.ignore_patterns("__pycache__"))
        run(binary, again, "--write-baseline", "zorvik-baseline.json", "pkg")
        identical = (again / "zorvik-baseline.json").read_bytes() == written
    print(f"{len(before)} findings in the baseline ({len(written)} bytes); "
          f"{len(changed_by_file)} files edited; {len(plain)} findings after the edits, "
          f"{len(actual)} remain with the baseline, {len(expected)} on new or edited lines")
    print(note.strip())
    failed = False
    if actual != expected:
        print("remain but should not:", sorted(set(actual) - set(expected))[:10])
        print("should remain but do not:", sorted(set(expected) - set(actual))[:10])
        failed = True
    if not identical:
        print("the baseline written from another directory differs")
        failed = True
    if not expected:
        print("the edits produced no new finding: the test shows nothing")
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
