#!/usr/bin/env python3
"""Writes random package initializers that stress the import path analysis of ZV003.

    random_initializers.py DIR COUNT [SEED]

DIR/N/__init__.py gets nested branches, loops, `try` statements, `match`, walruses,
deletions, TYPE_CHECKING forms and a few names, so that splits, truncation to 32 paths,
dropped paths and the order of stopped paths all matter. Compare the two implementations
on them with `package_dunder_all.py --compare ZORVIK DIR`.
"""

import os
import random
import sys

NAMES = ["a", "b", "_c", "__all__", "X", "Y", "t", "tc", "e"]
TESTS = ["X", "not X", "Y", "X is None", "None is Y", "Y is not True", "TYPE_CHECKING",
         "not TYPE_CHECKING", "t.TYPE_CHECKING", "tc", "True", "False", "f()", "0",
         "(a := g())", "X and Y"]
EXCEPTIONS = ["E", "F", "m.E", "(E, F)", "Exception", "(m.E, (F,))"]


def simple(rng):
    name = rng.choice(NAMES)
    return rng.choice([
        f"{name} = 1",
        f"{name} += 1",
        f"del {name}",
        f"{name}, {rng.choice(NAMES)} = f()",
        f"print({name} := 2)",
        f"import typing as {name}",
        f"from typing import TYPE_CHECKING as {name}",
        f"from typing_extensions import TYPE_CHECKING",
        f"import {name}.sub",
        f"from .m import {name}",
        f"def {name}(x=(w := 1)): pass",
        f"class {name}(k=[(v := 1) for _ in ()]): pass",
        f"{name}: int",
        f"__all__ = ['{name}']",
        "raise " + rng.choice(["E", "F()", "m.E", ""]),
        f"assert {rng.choice(TESTS)}",
        "break",
        "continue",
        "pass",
    ])


def block(rng, depth, indent):
    lines = []
    for _ in range(rng.randint(1, 4)):
        if depth > 0 and rng.random() < 0.45:
            lines += compound(rng, depth - 1, indent)
        else:
            lines.append(indent + simple(rng))
    return lines


def compound(rng, depth, indent):
    inner = indent + "    "
    kind = rng.choice(["if", "if", "for", "while", "try", "try", "match", "with"])
    lines = []
    if kind == "if":
        lines.append(f"{indent}if {rng.choice(TESTS)}:")
        lines += block(rng, depth, inner)
        for _ in range(rng.randint(0, 2)):
            lines.append(f"{indent}elif {rng.choice(TESTS)}:")
            lines += block(rng, depth, inner)
        if rng.random() < 0.5:
            lines.append(f"{indent}else:")
            lines += block(rng, depth, inner)
    elif kind == "for":
        lines.append(f"{indent}for {rng.choice(NAMES)} in f():")
        lines += block(rng, depth, inner)
        if rng.random() < 0.4:
            lines.append(f"{indent}else:")
            lines += block(rng, depth, inner)
    elif kind == "while":
        lines.append(f"{indent}while {rng.choice(TESTS)}:")
        lines += block(rng, depth, inner)
        if rng.random() < 0.4:
            lines.append(f"{indent}else:")
            lines += block(rng, depth, inner)
    elif kind == "try":
        lines.append(f"{indent}try:")
        lines += block(rng, depth, inner)
        handlers = rng.randint(0 if rng.random() < 0.3 else 1, 2)
        for _ in range(handlers):
            what = rng.choice(EXCEPTIONS + [""])
            alias = f" as {rng.choice(NAMES)}" if what and rng.random() < 0.4 else ""
            lines.append(f"{indent}except {what}{alias}:".replace("except :", "except:"))
            lines += block(rng, depth, inner)
        if handlers and rng.random() < 0.3:
            lines.append(f"{indent}else:")
            lines += block(rng, depth, inner)
        if not handlers or rng.random() < 0.4:
            lines.append(f"{indent}finally:")
            lines += block(rng, depth, inner)
    elif kind == "match":
        lines.append(f"{indent}match f():")
        for _ in range(rng.randint(1, 3)):
            pattern = rng.choice(["_", "1", "[a, *_c]", "{'k': b, **e}", "P(x=a) | P(x=a)",
                                  "(1 | b) as a"])
            guard = f" if {rng.choice(TESTS)}" if rng.random() < 0.3 else ""
            lines.append(f"{inner}case {pattern}{guard}:")
            lines += block(rng, depth, inner + "    ")
    else:
        lines.append(f"{indent}with f() as {rng.choice(NAMES)}:")
        lines += block(rng, depth, inner)
    return lines


def main():
    target, count = sys.argv[1], int(sys.argv[2])
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 0)
    for number in range(count):
        lines = []
        for _ in range(rng.randint(1, 8)):
            lines += compound(rng, rng.randint(0, 3), "") if rng.random() < 0.6 else [simple(rng)]
        os.makedirs(os.path.join(target, str(number)), exist_ok=True)
        with open(os.path.join(target, str(number), "__init__.py"), "w") as handle:
            handle.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
