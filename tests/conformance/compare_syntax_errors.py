#!/usr/bin/env python3
"""Holds the invalid-syntax message and start position to CPython 3.14's SyntaxError.

Three corpora of refused code:
  refused  the small hand-made files of tests/conformance/refused
  py27     the Python 2.7 library under pyenv (real code CPython refuses; skipped when absent)
  mutants  copies of real files with one token deleted, duplicated, replaced or inserted,
           made by tools/parser_mutants.py with a fixed seed from the files of the system
           Python 3.11 library named in mutant_sources.txt, so that files other packages add
           to that library do not shift them (skipped when a named file is missing)
For every file the oracle (tools/oracle/pyast) refuses, zorvik-dump must refuse it too, with
the same message and the same start (row and column). A file the oracle accepts must be
accepted. Prints the agreement per corpus and fails when a file disagrees that is not in
tests/conformance/known_syntax_error_failures.txt ("<corpus>/<name>" a line; it may only
shrink). Oracle output is cached like run_conformance.sh's.

    compare_syntax_errors.py --dump PATH [--work DIR] [--corpus refused|py27|mutants]... [--count N]
                             [--seed N] [--show N]
"""
import argparse
import glob
import hashlib
import json
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
ORACLE = os.path.join(REPO, "tools", "oracle")
sys.path.insert(0, os.path.join(REPO, "tools"))


def py27_root():
    try:
        root = subprocess.run(["pyenv", "root"], capture_output=True, text=True,
                              check=True).stdout.strip()
    except (OSError, subprocess.CalledProcessError):
        root = os.path.expanduser("~/.pyenv")
    path = os.path.join(root, "versions", "2.7.18", "lib", "python2.7")
    return path if os.path.isdir(path) else None


def py27_files(root):
    names = sorted(os.path.relpath(f, root)
                   for f in glob.glob(os.path.join(root, "**", "*.py"), recursive=True)
                   if os.path.isfile(f))
    return [n for n in names if "site-packages" not in n]


MUTANT_LIBRARY = "/usr/lib/python3.11"


def mutant_sources():
    """The committed list of files mutants are drawn from, and those of them missing here."""
    with open(os.path.join(HERE, "mutant_sources.txt"), encoding="utf-8") as f:
        names = [l.rstrip("\n") for l in f if l.strip() and not l.startswith("#")]
    missing = [n for n in names if not os.path.isfile(os.path.join(MUTANT_LIBRARY, n))]
    return names, missing


def write_mutants(work, count, seed, sources):
    import parser_mutants
    folder = os.path.join(work, "mutants")
    os.makedirs(folder, exist_ok=True)
    names = []
    for name, source in parser_mutants.mutants(MUTANT_LIBRARY, count, seed, sources):
        with open(os.path.join(folder, name), "w", encoding="utf-8") as out:
            out.write(source)
        names.append(name)
    return folder, names


def oracle_lines(corpus, root, names, work):
    home = subprocess.run(["bash", os.path.join(ORACLE, "setup")], capture_output=True,
                          text=True, check=True).stdout.strip()
    cache = os.environ.get("ZORVIK_ORACLE_CACHE") or os.path.join(home, "results")
    os.makedirs(cache, exist_ok=True)
    key = hashlib.sha256()
    for script in ("pyast", "pyast.mjs", "pyast.py"):
        with open(os.path.join(ORACLE, script), "rb") as f:
            key.update(f.read())
    for name in names:
        key.update(name.encode() + b"\0")
        with open(os.path.join(root, name), "rb") as f:
            key.update(f.read())
    cached = os.path.join(cache, "%s-errors-%s.jsonl" % (corpus, key.hexdigest()[:32]))
    if not os.path.exists(cached):
        half = (len(names) + 1) // 2
        parts = [names[:half], names[half:]]
        procs = []
        for i, part in enumerate(parts):
            out = open(os.path.join(work, "%s.oracle%d" % (corpus, i)), "w")
            proc = subprocess.Popen(["bash", os.path.join(ORACLE, "pyast"), "--no-tokens", "-"],
                                    stdin=subprocess.PIPE, stdout=out, cwd=root, text=True)
            proc.stdin.write("".join(n + "\n" for n in part))
            proc.stdin.close()
            procs.append((proc, out))
        for proc, out in procs:
            proc.wait()
            out.close()
        with open(cached + ".tmp", "w") as sink:
            for i in range(2):
                with open(os.path.join(work, "%s.oracle%d" % (corpus, i))) as part:
                    sink.write(part.read())
        os.replace(cached + ".tmp", cached)
    with open(cached, encoding="utf-8", errors="surrogatepass") as f:
        return [line for line in f.read().split("\n") if line]


def our_lines(dump, root, names):
    run = subprocess.run([dump, "--no-tokens", "-"], input="".join(n + "\n" for n in names),
                         capture_output=True, text=True, cwd=root, check=True,
                         errors="surrogatepass")
    return [line for line in run.stdout.split("\n") if line]


def errors_by_path(lines):
    out = {}
    for line in lines:
        item = json.loads(line)
        out[item["path"]] = item.get("error") if not item.get("ok") else None
    return out


def row_col(text, offset):
    """1-based row and character column of a byte offset ("\\n", "\\r\\n", "\\r" end lines)."""
    before = text[:offset]
    start = max(before.rfind(b"\n"), before.rfind(b"\r")) + 1
    rows = before.count(b"\n") + before.count(b"\r") - before.count(b"\r\n") + 1
    return rows, len(before[start:].decode("utf-8", "replace")) + 1


def describe(error, text):
    if error is None:
        return "accepted"
    if error.get("kind") != "syntax":
        return error.get("kind", "?")
    row, col = row_col(text, error["start"])
    return "%d:%d %s" % (row, col, error["message"])


def compare(corpus, root, names, oracle, ours):
    refused = agreed = 0
    failures = []
    for name in names:
        o, u = oracle.get(name, "missing"), ours.get(name, "missing")
        if o is None and u is None:
            continue
        with open(os.path.join(root, name), "rb") as f:
            text = f.read()
        if o is not None:
            refused += 1
        same = (o is not None and u is not None and o != "missing" and u != "missing"
                and describe(o, text) == describe(u, text))
        if same:
            agreed += 1
        else:
            failures.append((name, describe(o, text) if o != "missing" else "missing",
                             describe(u, text) if u != "missing" else "missing"))
    return refused, agreed, failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--dump", required=True)
    ap.add_argument("--work")
    ap.add_argument("--corpus", action="append", choices=["refused", "py27", "mutants"])
    ap.add_argument("--count", type=int, default=3000)
    ap.add_argument("--seed", type=int, default=19)
    ap.add_argument("--show", type=int, default=40, help="disagreements to print per corpus")
    ap.add_argument("--all", action="store_true",
                    help="print the known disagreements too (to review what is left)")
    ap.add_argument("--update-known", action="store_true",
                    help="rewrite the list of known disagreements from this run")
    args = ap.parse_args()
    work = args.work or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    dump = os.path.abspath(args.dump)
    known_path = os.path.join(HERE, "known_syntax_error_failures.txt")
    known = set()
    if os.path.exists(known_path):
        with open(known_path) as f:
            known = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    status = 0
    every_failure = []
    for corpus in args.corpus or ["refused", "py27", "mutants"]:
        if corpus == "refused":
            root = os.path.join(HERE, "refused")
            names = sorted(n for n in os.listdir(root) if n.endswith(".py"))
        elif corpus == "py27":
            root = py27_root()
            if root is None:
                print("py27: skipped (no Python 2.7 library under pyenv)")
                continue
            names = py27_files(root)
        else:
            sources, missing = mutant_sources()
            if missing:
                print("mutants: skipped (%d of the files in mutant_sources.txt are missing from "
                      "%s, first %s)" % (len(missing), MUTANT_LIBRARY, missing[0]))
                continue
            root, names = write_mutants(work, args.count, args.seed, sources)
        oracle = errors_by_path(oracle_lines(corpus, root, names, work))
        ours = errors_by_path(our_lines(dump, root, names))
        refused, agreed, failures = compare(corpus, root, names, oracle, ours)
        every_failure += ["%s/%s" % (corpus, f[0]) for f in failures]
        unexpected = [f for f in failures
                      if args.all or "%s/%s" % (corpus, f[0]) not in known]
        share = 100.0 * agreed / refused if refused else 100.0
        print("%s: %d files, %d refused by CPython, %d agree on message and start (%.1f %%), "
              "%d disagree (%d known)" % (corpus, len(names), refused, agreed, share, len(failures),
                                         sum("%s/%s" % (corpus, f[0]) in known
                                             for f in failures)))
        for name, o, u in unexpected[:args.show]:
            print("  %s/%s\n    cpython: %s\n    ours:    %s" % (corpus, name, o, u))
        if any("%s/%s" % (corpus, f[0]) not in known for f in failures):
            status = 1
        failing = {"%s/%s" % (corpus, f[0]) for f in failures}
        for entry in sorted(known):
            if entry.startswith(corpus + "/") and entry not in failing:
                print("  %s agrees now: remove it from %s" % (entry,
                                                              os.path.basename(known_path)))
    if args.update_known:
        with open(known_path, "w") as out:
            out.write("# Files (<corpus>/<name>) whose invalid-syntax message or start still "
                      "differs from\n# CPython 3.14's SyntaxError. This list may only shrink.\n")
            out.writelines(name + "\n" for name in sorted(every_failure))
        status = 0
    return status


if __name__ == "__main__":
    sys.exit(main())
