#!/usr/bin/env python3
"""Compares the files discovery keeps with what git considers untracked and not ignored.

Each round builds a random tree twice: once for discovery, once as a git repository with
nothing committed. The tree has nested .gitignore files (negations, anchored, directory-only,
"**", character classes, escapes, trailing spaces, comments, malformed lines), a repository
exclude file and a global excludes file (named by core.excludesFile in ~/.gitconfig or found
at $XDG_CONFIG_HOME/git/ignore). Some directories also hold .ignore files, which git does not
read: in git's copy each one is appended to the .gitignore of its directory, since within a
directory .ignore patterns outrank .gitignore ones, which is what coming last means.

The files discovery lists for the walk root must equal what
`git ls-files --others --exclude-standard` lists there, restricted to names with a .py, .pyi
or .pyw extension and to paths without pruned directory names below the root.
"""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

EXCLUDED = {
    ".bzr", ".direnv", ".eggs", ".git", ".git-rewrite", ".hg", ".ipynb_checkpoints",
    ".mypy_cache", ".nox", ".pants.d", ".pyenv", ".pytest_cache", ".pytype", ".ruff_cache",
    ".svn", ".tox", ".venv", ".vscode", "__pypackages__", "_build", "buck-out", "dist",
    "node_modules", "site-packages", "venv",
}
DIR_NAMES = ["a", "b", "src", "pkg", "build", "Build", "docs", ".hidden", "x y", "[ab]",
             "deep", "venv", "node_modules", ".tox", "sub", "tests", "a.py"]
FILE_NAMES = ["a.py", "b.py", "c.pyi", "d.pyw", "e.txt", "f.PY", "g.pyc", "h.py~", ".hidden.py",
              ".py", "x y.py", "[ab].py", "#c.py", "!n.py", "A.py", "test_a.py", "a", "b.py.txt",
              "keep.py", "1.py", "_.py", "a b .py", "*.py", "q?.py"]
CLASSES = ["[abc]", "[a-c]", "[!a]", "[^b]", "[[:alpha:]]", "[[:digit:]]", "[]a]", "[a-]", "?"]


def is_python(name):
    dot = name.rfind(".")
    return dot > 0 and name[dot + 1:] in ("py", "pyi", "pyw")


def make_tree(rng, depth=0):
    """A tree as {name: subtree or None for a file}."""
    tree = {}
    for name in rng.sample(FILE_NAMES, rng.randint(1, 6)):
        tree[name] = None
    if depth < 4:
        for name in rng.sample(DIR_NAMES, rng.randint(0, 3 if depth < 2 else 2)):
            if name not in tree:
                tree[name] = make_tree(rng, depth + 1)
    return tree


def entries(tree, prefix=""):
    for name, sub in tree.items():
        path = prefix + name
        yield path, sub is not None
        if sub is not None:
            yield from entries(sub, path + "/")


def escape_glob(text, rng):
    out = []
    for ch in text:
        if ch in "*?[\\":
            out.append("\\" + ch)
        elif ch.isalpha() and rng.random() < 0.05:
            out.append("\\" + ch)
        else:
            out.append(ch)
    return "".join(out)


def wildcard(name, rng):
    """Replaces a piece of a name by a wildcard that still matches it (mostly)."""
    if not name:
        return "*"
    choice = rng.random()
    i = rng.randrange(len(name))
    if choice < 0.3:
        return escape_glob(name[:i], rng) + "*" + escape_glob(name[i + 1:], rng)
    if choice < 0.5:
        return escape_glob(name[:i], rng) + "?" + escape_glob(name[i + 1:], rng)
    if choice < 0.7:
        return escape_glob(name[:i], rng) + rng.choice(CLASSES) + escape_glob(name[i + 1:], rng)
    if choice < 0.8:
        return "*" + escape_glob(name[i:], rng)
    return escape_glob(name, rng)


def make_pattern(rng, tree_entries):
    """One line for an ignore file whose directory holds `tree_entries` (relative paths)."""
    roll = rng.random()
    if roll < 0.06:
        return rng.choice(["", "# comment", "#a.py", "\\#c.py", "\\!n.py", "   "])
    if roll < 0.12:
        return rng.choice(["*.py", "*.pyi", "*", "**", "*.py[iw]", "!*.py", "!*", "**/*.py",
                           "*/", "[a", "foo\\", "[[:bogus:]]", "/", "!", "a/**b.py", "**a.py",
                           "*/*.py", "/*/*.py", "**/", "/**", "a/**/", "[[:alpha:]]*",
                           "[!.]*.py", "[[:punct:]]*", "\\[ab\\].py", "[[]ab].py", "*[!y]",
                           "?*", "**/**/a.py", "*.p[y]", "\\*.py", "a\\ b\\ .py",
                           "[--z]*.py", "[[:x]*", "!**/keep.py", "src/**", "!/[ab]",
                           "*/**/b.py", "[a-c-e].py", "[\\]]"])
    if not tree_entries:
        return "*.py"
    path, is_dir = rng.choice(tree_entries)
    parts = path.split("/")
    kind = rng.random()
    if kind < 0.3:
        line = wildcard(parts[-1], rng)
    elif kind < 0.5:
        line = "/" + "/".join(escape_glob(p, rng) for p in parts[:-1]) + \
            ("/" if len(parts) > 1 else "") + wildcard(parts[-1], rng)
    elif kind < 0.6 and len(parts) > 1:
        line = "/".join(escape_glob(p, rng) for p in parts[:-1]) + "/" + wildcard(parts[-1], rng)
    elif kind < 0.7:
        line = "**/" + wildcard(parts[-1], rng)
    elif kind < 0.8 and len(parts) > 1:
        line = escape_glob(parts[0], rng) + "/**/" + wildcard(parts[-1], rng)
    elif kind < 0.9 and is_dir:
        line = escape_glob(path, rng) + "/**"
    else:
        line = "/".join(escape_glob(p, rng) for p in parts)
    if is_dir and rng.random() < 0.4:
        line += "/"
    if rng.random() < 0.3:
        line = "!" + line
    if rng.random() < 0.1:
        line += rng.choice(["  ", " ", "\t"])
    if rng.random() < 0.05:
        line += "\r"
    return line


def make_ignore_file(rng, tree_entries):
    return "".join(make_pattern(rng, tree_entries) + "\n" for _ in range(rng.randint(1, 5)))


def write_tree(rng, tree, ours, theirs, rel=""):
    """Writes the tree under both roots, with ignore files; returns a description."""
    described = []
    local = [(p, d) for p, d in entries(tree)]
    gitignore = make_ignore_file(rng, local) if rng.random() < 0.45 else None
    ignore = make_ignore_file(rng, local) if rng.random() < 0.15 else None
    for root in (ours, theirs):
        (root / rel).mkdir(parents=True, exist_ok=True)
    if gitignore is not None:
        (ours / rel / ".gitignore").write_text(gitignore)
        described.append(f"{rel or '.'}/.gitignore:\n{gitignore}")
    if ignore is not None:
        (ours / rel / ".ignore").write_text(ignore)
        described.append(f"{rel or '.'}/.ignore:\n{ignore}")
    if gitignore is not None or ignore is not None:
        (theirs / rel / ".gitignore").write_text((gitignore or "") + "\n" + (ignore or ""))
    for name, sub in tree.items():
        path = f"{rel}/{name}" if rel else name
        if sub is None:
            for root in (ours, theirs):
                (root / path).write_text("x = (\n")
        else:
            described.extend(write_tree(rng, sub, ours, theirs, path))
    return described


def pruned(relative):
    return any(part in EXCLUDED for part in relative.split("/")[:-1])


def run_round(probe, base, seed):
    rng = random.Random(seed)
    if base.exists():
        shutil.rmtree(base)
    ours, theirs, home = base / "ours", base / "theirs", base / "home"
    home.mkdir(parents=True)
    tree = make_tree(rng)
    described = write_tree(rng, tree, ours, theirs)
    all_entries = list(entries(tree))
    env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "HOME": str(home),
           "GIT_CONFIG_NOSYSTEM": "1", "LC_ALL": "C"}
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
        if key in os.environ:
            env[key] = os.environ[key]
    # No template: hooks and samples only cost time.
    subprocess.run(["git", "init", "-q", "--template=", str(theirs)], env=env, check=True)
    (theirs / ".git" / "info").mkdir()
    (ours / ".git" / "info").mkdir(parents=True)
    if rng.random() < 0.5:
        exclude = make_ignore_file(rng, all_entries)
        for root in (ours, theirs):
            (root / ".git" / "info" / "exclude").write_text(exclude)
        described.append(f".git/info/exclude:\n{exclude}")
    global_roll = rng.random()
    if global_roll < 0.5:
        excludes = make_ignore_file(rng, all_entries)
        if global_roll < 0.25:
            (home / "excludes").write_text(excludes)
            (home / ".gitconfig").write_text("[core]\n\texcludesFile = ~/excludes\n")
        else:
            env["XDG_CONFIG_HOME"] = str(home / "xdg")
            (home / "xdg" / "git").mkdir(parents=True)
            (home / "xdg" / "git" / "ignore").write_text(excludes)
        described.append(f"global excludes:\n{excludes}")

    listed = subprocess.run(["git", "ls-files", "--others", "--exclude-standard", "-z"],
                            cwd=theirs, env=env, capture_output=True, check=True).stdout
    git_files = [p for p in listed.decode("utf-8", "surrogateescape").split("\0") if p]

    # Walk the repository root, or a directory that git shows files in (so it is not excluded
    # itself: the root of a walk is never tested against ignore files).
    roots = [""]
    for path in git_files:
        parts = path.split("/")
        roots.extend("/".join(parts[:i]) for i in range(1, len(parts)))
    root = "" if rng.random() < 0.6 else rng.choice(roots)
    prefix = root + "/" if root else ""
    expected = sorted(
        p[len(prefix):] for p in git_files
        if p.startswith(prefix) and is_python(p.rsplit("/", 1)[-1]) and not pruned(p[len(prefix):]))

    proc = subprocess.run([probe, "."], cwd=ours / root if root else ours, env=env,
                          capture_output=True)
    if proc.returncode != 0:
        # Unlike git, a malformed line in the ignore file of a directory above the walk root
        # is an error; anything else is a failure.
        message = proc.stderr.decode(errors="replace")
        marker = "Invalid pattern in ignore file "
        if message.startswith(marker) and root:
            named = Path(message[len(marker):].split(" on line ")[0])
            if ours / root not in [named.parent, *named.parent.parents]:
                return None, False
        return f"seed {seed}: probe failed: {message}", False
    actual = sorted(line[2:] for line in proc.stdout.decode("utf-8", "surrogateescape").splitlines())
    if actual != expected:
        extra = sorted(set(actual) - set(expected))
        missing = sorted(set(expected) - set(actual))
        return (f"seed {seed}, root '{root or '.'}': discovery also lists {extra}, "
                f"misses {missing}\n" + "\n".join(described)), False
    all_python = [p for p, d in all_entries
                  if not d and is_python(p.rsplit("/", 1)[-1]) and p.startswith(prefix)]
    return None, len(expected) < len([p for p in all_python if not pruned(p[len(prefix):])])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--probe", required=True, help="the discovery_probe binary")
    parser.add_argument("--trees", type=int, default=300)
    parser.add_argument("--seed", type=int, default=1)
    options = parser.parse_args()
    probe = os.path.abspath(options.probe)
    failures, ignoring = [], 0
    with tempfile.TemporaryDirectory(prefix="zorvik-git-diff-") as tmp:
        for i in range(options.trees):
            failure, had_effect = run_round(probe, Path(tmp) / "t", options.seed * 100003 + i)
            ignoring += had_effect
            if failure:
                failures.append(failure)
    for failure in failures[:5]:
        print(failure, "\n")
    print(f"{options.trees - len(failures)} of {options.trees} trees agree with git "
          f"({ignoring} with files ignored)")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
