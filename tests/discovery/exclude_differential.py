#!/usr/bin/env python3
"""Compares `extend-exclude` with the same patterns given to git as a .gitignore.

Each round builds a random tree (as the git differential does) and a random list of patterns
for its root. Git's copy is a repository whose root .gitignore holds the list; zorvik's copy
is no repository and has a pyproject.toml whose `extend-exclude` holds it (or, in some
rounds, the command line's `--extend-exclude`). `zorvik check --show-files` must list exactly
the Python files that `git ls-files --others --exclude-standard` lists, less those below an
excluded directory name. Patterns zorvik refuses as malformed or as holding no pattern (git
passes over them silently) are left out of both copies.
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from git_differential import entries, is_python, make_pattern, make_tree, pruned  # noqa: E402


def write_files(tree, root, rel=""):
    for name, sub in tree.items():
        path = root / rel / name
        if sub is None:
            path.write_text("x = 1\n")
        else:
            path.mkdir()
            write_files(sub, root, f"{rel}/{name}" if rel else name)


def accepted(binary, pattern):
    """Whether zorvik takes `pattern` as one exclusion pattern."""
    if not pattern or "\r" in pattern or "\n" in pattern:
        return False
    with tempfile.TemporaryDirectory() as empty:
        proc = subprocess.run([binary, "check", "--isolated", "--show-files",
                               "--extend-exclude", pattern, empty], capture_output=True)
    return proc.returncode == 0 and "," not in pattern


def run_round(binary, base, seed, cache):
    rng = random.Random(seed)
    if base.exists():
        shutil.rmtree(base)
    ours, theirs, home = base / "ours", base / "theirs", base / "home"
    for d in (ours, theirs, home):
        d.mkdir(parents=True)
    tree = make_tree(rng)
    write_files(tree, ours)
    write_files(tree, theirs)
    all_entries = list(entries(tree))
    patterns = []
    for _ in range(rng.randint(1, 6)):
        pattern = make_pattern(rng, all_entries)
        if pattern not in cache:
            cache[pattern] = accepted(binary, pattern)
        if cache[pattern]:
            patterns.append(pattern)
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "GIT_CONFIG_NOSYSTEM": "1", "LC_ALL": "C"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    subprocess.run(["git", "init", "-q", "--template=", str(theirs)], env=env, check=True)
    (theirs / ".gitignore").write_text("".join(p + "\n" for p in patterns))
    listed = subprocess.run(["git", "ls-files", "--others", "--exclude-standard", "-z"],
                            cwd=theirs, env=env, capture_output=True, check=True).stdout
    expected = sorted(
        p for p in listed.decode("utf-8", "surrogateescape").split("\0")
        if p and p != ".gitignore" and is_python(p.rsplit("/", 1)[-1]) and not pruned(p))

    on_command_line = rng.random() < 0.3
    argv = [binary, "check", "--show-files"]
    if on_command_line:
        argv += ["--isolated"] + [a for p in patterns for a in ("--extend-exclude", p)]
    else:
        (ours / "pyproject.toml").write_text(
            "[tool.zorvik]\nextend-exclude = [" + ", ".join(json.dumps(p) for p in patterns) +
            "]\n")
    proc = subprocess.run(argv, cwd=ours, env=env, capture_output=True)
    where = "command line" if on_command_line else "pyproject.toml"
    if proc.returncode != 0:
        return f"seed {seed} ({where}): zorvik failed: {proc.stderr.decode(errors='replace')}", False
    actual = sorted(line[2:] for line in
                    proc.stdout.decode("utf-8", "surrogateescape").splitlines())
    if actual != expected:
        return (f"seed {seed} ({where}): zorvik also lists "
                f"{sorted(set(actual) - set(expected))}, misses "
                f"{sorted(set(expected) - set(actual))}\npatterns: {patterns!r}"), False
    everything = [p for p, d in all_entries if not d and is_python(p.rsplit("/", 1)[-1])
                  and not pruned(p)]
    return None, len(expected) < len(everything)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True, help="the zorvik binary")
    parser.add_argument("--trees", type=int, default=150)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    if shutil.which("git") is None:
        print("git is not installed; skipped")
        return 0
    binary = os.path.abspath(options.binary)
    failures, excluding, cache = [], 0, {}
    with tempfile.TemporaryDirectory(prefix="zorvik-exclude-diff-") as tmp:
        for i in range(options.trees):
            failure, had_effect = run_round(binary, Path(tmp) / "t", options.seed * 100003 + i,
                                            cache)
            excluding += had_effect
            if failure:
                failures.append(failure)
    for failure in failures[:5]:
        print(failure, "\n")
    print(f"{options.trees - len(failures)} of {options.trees} trees agree with git "
          f"({excluding} with files excluded)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
