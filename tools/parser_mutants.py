#!/usr/bin/env python3
"""Damages real files one token at a time and holds the parser to CPython on the results.

Takes files of a folder (default: the system Python 3.11 standard library), deletes,
duplicates, replaces or inserts one token in each copy, then runs the oracle
(tools/oracle/pyast) and zorvik-dump over the copies and compares them with
tools/oracle/compare: both must refuse the same files and build the same trees for the rest.
Most copies do not parse, so this exercises the syntax-error paths the way real mistakes do.

    tools/parser_mutants.py --dump build/tools/zorvik-dump [--count 700] [--seed 11]
                            [--folder DIR] [--work DIR] [--error-positions]
"""
import argparse
import glob
import io
import os
import random
import subprocess
import sys
import tempfile
import tokenize

REPLACEMENTS = [":", "(", ")", ",", "=", "*", "**", "if", "else", "lambda", "not", "[", "]",
                "{", "}", ".", "as", "in", "yield", "await", "@", ":=", "async", "del",
                "return", "for", "match", "case", "type", "->", ";", "...", "!", "from",
                "import", "global", "is", "and", "+", "-", "~", "x", "1", '"s"', 'f"{x}"',
                'b"y"', "def", "class", "with", "try", "except", "finally", "while", "pass",
                "raise", "assert", "_", "**=", "+=", "|"]


def source_files(folder):
    """The files of `folder` that mutants are drawn from, in the order draws index them."""
    return sorted(os.path.relpath(f, folder)
                  for f in glob.glob(os.path.join(folder, "**", "*.py"), recursive=True)
                  if "-packages" not in f and 2000 < os.path.getsize(f) < 40000)


def mutants(folder, count, seed, names=None):
    """Mutants drawn from `names` (paths relative to `folder`; by default the folder's own
    listing). A fixed list keeps the draws where they are when other files appear."""
    rng = random.Random(seed)
    files = [os.path.join(folder, name) for name in (names or source_files(folder))]
    made = 0
    while made < count:
        source = open(rng.choice(files), encoding="utf-8").read()
        try:
            tokens = [t for t in tokenize.generate_tokens(io.StringIO(source).readline)
                      if t.type in (tokenize.NAME, tokenize.OP, tokenize.NUMBER, tokenize.STRING)]
        except (tokenize.TokenError, SyntaxError):
            continue
        if not tokens:
            continue
        starts = [0]
        for line in source.split("\n"):
            starts.append(starts[-1] + len(line) + 1)
        token = rng.choice(tokens)
        a = starts[token.start[0] - 1] + token.start[1]
        b = starts[token.end[0] - 1] + token.end[1]
        kind = rng.choice(["del", "dup", "replace", "insert"])
        if kind == "del":
            source = source[:a] + source[b:]
        elif kind == "dup":
            source = source[:b] + " " + source[a:b] + source[b:]
        elif kind == "replace":
            source = source[:a] + rng.choice(REPLACEMENTS) + source[b:]
        else:
            source = source[:a] + rng.choice(REPLACEMENTS) + " " + source[a:]
        yield "%04d_%s.py" % (made, kind), source
        made += 1


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--dump", required=True)
    parser.add_argument("--count", type=int, default=700)
    parser.add_argument("--seed", type=int, default=11)
    parser.add_argument("--folder", default="/usr/lib/python3.11")
    parser.add_argument("--work")
    parser.add_argument("--error-positions", action="store_true")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp()
    os.makedirs(work, exist_ok=True)
    names = []
    for name, source in mutants(args.folder, args.count, args.seed):
        with open(os.path.join(work, name), "w", encoding="utf-8") as out:
            out.write(source)
        names.append(name)
    listing = "\n".join(names) + "\n"
    dump = os.path.abspath(args.dump)
    for command, out in ((["bash", os.path.join(here, "oracle", "pyast"), "--no-tokens", "-"],
                          "oracle.jsonl"),
                         ([dump, "--no-tokens", "-"], "ours.jsonl")):
        with open(os.path.join(work, out), "w") as sink:
            subprocess.run(command, input=listing, text=True, cwd=work, stdout=sink, check=True)
    compare = [sys.executable, os.path.join(here, "oracle", "compare"), "oracle.jsonl",
               "ours.jsonl"] + (["--error-positions"] if args.error_positions else [])
    return subprocess.run(compare, cwd=work).returncode


if __name__ == "__main__":
    sys.exit(main())
