#!/usr/bin/env python3
"""Runs the examples of every rule explanation through the real check, so they cannot drift.

How an explanation marks its examples: a fenced block is an example when its info string
starts with `diff` or `python`. A `diff` block holds both forms: its "-" and context lines are
the "before" module, its "+" and context lines the "after" module. A `python` block names its
role by the word after the language: `before` (flagged; each line that the rule reports ends in
a comment naming the code, such as `# ZV012: ...`), `after` (clean), or `noqa` (a suppression
example: a `# noqa: <code> -- reason` directive on the row of the finding it silences). Another
word ending in `.py` or `.pyi` names the file the example is checked as (default `example.py`;
a rule that judges only some files, such as test files or package initialisers, needs one).
Every example is a complete module: each name it uses is defined, imported or built in.

Checks, each with only the explained rule selected: "before" yields the rule's finding, and in
a diff every finding starts on a "-" line, in a `python before` block exactly on the commented
lines; "after" yields none; a `noqa` example yields none, and without its directives yields
findings whose suppression rows are exactly the directives' rows. Every explanation needs a
"before", an "after" and a `noqa` example.
"""

import argparse
import builtins
import json
import re
import subprocess
import sys
import symtable
import tempfile
from pathlib import Path

FENCE = re.compile(r"^```(\S*)(.*)$")
ROLES = ("before", "after", "noqa")
DIRECTIVE = re.compile(r"\s*# noqa: (ZV\d{3}) -- \S.*$")
MODULE_NAMES = {"__name__", "__file__", "__doc__", "__spec__", "__package__", "__loader__",
                "__builtins__", "__path__", "__all__"}


class Example:
    def __init__(self, code, role, filename, lines, start_row):
        self.code = code
        self.role = role
        self.filename = filename
        self.lines = lines
        self.where = f"{code} example at explanation line {start_row}"


def examples_of(code, explanation):
    """The examples of one explanation, in order."""
    found, block = [], None
    for number, line in enumerate(explanation.split("\n"), start=1):
        if block is None:
            match = FENCE.match(line)
            if match:
                words = match.group(2).split()
                block = (match.group(1), words, [], number)
            continue
        if line.strip() != "```":
            block[2].append(line)
            continue
        language, words, lines, start = block
        block = None
        if language not in ("diff", "python"):
            continue
        filename = next((w for w in words if w.endswith((".py", ".pyi"))), "example.py")
        roles = [w for w in words if w in ROLES]
        role = "diff" if language == "diff" else (roles[0] if roles else None)
        found.append(Example(code, role, filename, lines, start))
    return found


def diff_forms(lines):
    """The before and after modules of a diff, and the 1-based before rows marked "-"."""
    before, after, removed = [], [], set()
    for line in lines:
        mark, text = (line[:1], line[1:]) if line else (" ", "")
        if mark in (" ", "-"):
            before.append(text)
            if mark == "-":
                removed.add(len(before))
        if mark in (" ", "+"):
            after.append(text)
        if mark not in (" ", "-", "+"):
            raise ValueError(f"diff line without a mark: {line!r}")
    return before, after, removed


def undefined_names(source):
    """Names a module reads that nothing binds: neither the module, nor an enclosing scope, nor
    the built-ins. Empty when this interpreter cannot read the syntax (the check reports that)."""
    try:
        table = symtable.symtable(source, "example", "exec")
    except SyntaxError:
        return set()
    bound = {s.get_name() for s in table.get_symbols()
             if s.is_assigned() or s.is_imported() or s.is_namespace()}
    known = bound | set(dir(builtins)) | MODULE_NAMES
    missing, pending = set(), [table]
    while pending:
        scope = pending.pop()
        pending.extend(scope.get_children())
        for symbol in scope.get_symbols():
            global_read = symbol.is_global() or (scope.get_type() == "module")
            if symbol.is_referenced() and global_read and symbol.get_name() not in known:
                missing.add(symbol.get_name())
    return missing


def run_check(binary, code, filename, lines):
    """The findings of `code` for the module `lines`, checked as `filename`."""
    source = "\n".join(lines) + "\n"
    with tempfile.TemporaryDirectory() as root:
        path = Path(root) / filename
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(source, encoding="utf-8")
        result = subprocess.run(
            [binary, "check", "--isolated", "--select", code, "--output-format", "json", filename],
            cwd=root, capture_output=True, text=True, check=False)
    if result.returncode not in (0, 1):
        raise AssertionError(f"zorvik failed ({result.returncode}): {result.stderr.strip()}")
    findings = json.loads(result.stdout)
    others = [f"{f['code']} {f['message']}" for f in findings if f["code"] != code]
    if others:
        raise AssertionError(f"findings of other kinds: {others}")
    return findings, undefined_names(source)


def rows(findings, key="location"):
    return {f[key]["row"] if key == "location" else f[key] for f in findings}


def judge(binary, example):
    """Problems of one example, as texts; empty when it shows what it claims."""
    code, problems, undefined = example.code, [], set()

    def checked(lines):
        findings, missing = run_check(binary, code, example.filename, lines)
        undefined.update(missing)
        return findings

    if example.role is None:
        return [f"python block without a role word ({', '.join(ROLES)})"]
    if example.role == "diff":
        before, after, removed = diff_forms(example.lines)
        flagged = checked(before)
        if not flagged:
            problems.append("the before form has no finding")
        elif not rows(flagged) <= removed:
            problems.append(f"before: findings on rows {sorted(rows(flagged))}, "
                            f"not all among the removed rows {sorted(removed)}")
        if cleared := checked(after):
            problems.append(f"the after form still has findings on rows {sorted(rows(cleared))}")
    elif example.role == "before":
        marked = {n for n, line in enumerate(example.lines, start=1) if f"# {code}" in line}
        found = rows(checked(example.lines))
        if not found or found != marked:
            problems.append(f"findings on rows {sorted(found)}, commented rows {sorted(marked)}")
    elif example.role == "after":
        if found := rows(checked(example.lines)):
            problems.append(f"the after example has findings on rows {sorted(found)}")
    else:
        directives, bare = set(), []
        for number, line in enumerate(example.lines, start=1):
            match = DIRECTIVE.search(line)
            if match and match.group(1) == code:
                directives.add(number)
                line = line[:match.start()]
            bare.append(line)
        if not directives:
            problems.append(f"no `# noqa: {code} -- reason` directive")
        if found := rows(checked(example.lines)):
            problems.append(f"not silenced: findings on rows {sorted(found)}")
        unsilenced = rows(checked(bare), "noqa_row")
        if unsilenced != directives:
            problems.append(f"without the directive, findings to silence on rows "
                            f"{sorted(unsilenced)}, directives on rows {sorted(directives)}")
    if undefined:
        problems.append(f"not a complete module, undefined: {sorted(undefined)}")
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--binary", required=True)
    args = parser.parse_args()
    args.binary = str(Path(args.binary).resolve())
    rules = json.loads(subprocess.run([args.binary, "rule", "--all", "--output-format", "json"],
                                      capture_output=True, text=True, check=True).stdout)
    failures, counted = 0, 0
    for rule in rules:
        examples = examples_of(rule["code"], rule["explanation"])
        if not examples:
            failures += 1
            print(f"FAIL {rule['code']}: its explanation has no examples")
            continue
        roles = {e.role for e in examples}
        missing = [r for r in ROLES if r not in roles and not (r != "noqa" and "diff" in roles)]
        if missing:
            failures += 1
            print(f"FAIL {rule['code']}: no {' or '.join(missing)} example")
        for example in examples:
            counted += 1
            try:
                problems = judge(args.binary, example)
            except (AssertionError, ValueError) as error:
                problems = [str(error)]
            for problem in problems:
                failures += 1
                print(f"FAIL {example.where}: {problem}")
    print(f"{counted} examples checked, {failures} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
