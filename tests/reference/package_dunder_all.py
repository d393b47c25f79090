#!/usr/bin/env python3
"""A second, independent implementation of ZV003 (package-dunder-all) on CPython's `ast`.

It exists to be compared finding for finding with zorvik, and shares no code or structure
with it: paths are plain objects, histories are tuples linked through their last field, and
positions are (row, character column) pairs taken from `ast` and `tokenize`.

    package_dunder_all.py [--compare ZORVIK] [--every-module] PATH...

Without --compare it prints each finding as `path:row:col: ZV003 message`, sorted
(directories are searched for __init__.py and __init__.pyi). With --compare
it runs `ZORVIK check --isolated --select ZV003 --output-format concise` on the same files
and prints every finding only one side has; the exit status is 1 when there is one.
Files that this Python cannot parse (or that are not UTF-8) are counted and skipped.

With --every-module every `.py` file found is judged as if it were a package initializer
(zorvik reads it through a symbolic link named __init__.py in a temporary directory), which
puts far more module-level control flow through both implementations.

It has no work limit: zorvik does not judge a module whose analysis needs more than 1,024
statement applications per statement, so such a module would show as a difference.
"""

import argparse
import ast
import io
import os
import re
import subprocess
import sys
import tempfile
import tokenize

MESSAGE = "Package initializer with public bindings must define __all__ on every import path"
LIMIT = 32
COMPLETED, BROKE, CONTINUED, RAISED = "completed", "broke", "continued", "raised"
TRUTHY, IS_NONE, IS_TRUE, IS_FALSE = "truthy", "is None", "is True", "is False"
MODULE_ALIAS, FLAG_ALIAS = "module", "flag"


class Path:
    __slots__ = ("assumed", "exc", "aliases", "hist", "end")

    def __init__(self):
        self.assumed = []  # [((name, form), outcome)]
        self.exc = None
        self.aliases = {}
        self.hist = None  # (kind, name, where, previous) or None
        self.end = COMPLETED

    def clone(self):
        other = Path()
        other.assumed = list(self.assumed)
        other.exc = self.exc
        other.aliases = dict(self.aliases)
        other.hist = self.hist
        other.end = self.end
        return other

    def forget(self, name):
        self.assumed = [pair for pair in self.assumed if pair[0][0] != name]
        self.aliases.pop(name, None)

    def bind(self, name, where):
        self.forget(name)
        self.hist = ("bind", name, where, self.hist)

    def unbind(self, name):
        self.forget(name)
        self.hist = ("unbind", name, None, self.hist)

    def require(self, name):
        self.hist = ("require", name, None, self.hist)

    def alias(self, name, where, kind):
        self.bind(name, where)
        self.aliases[name] = kind


def cut(paths):
    return paths[:LIMIT]


class Positions:
    """(row, column) of nodes and identifiers; columns count characters from 1."""

    def __init__(self, text):
        self.lines = re.split(r"\r\n|\r|\n", text)
        self.names = []  # (start, end, string) of NAME tokens, in order
        self.ops = []
        try:
            for token in tokenize.generate_tokens(io.StringIO(text, newline="").readline):
                start = (token.start[0], token.start[1] + 1)
                end = (token.end[0], token.end[1] + 1)
                if token.type == tokenize.NAME:
                    self.names.append((start, end, token.string))
                elif token.type == tokenize.OP:
                    self.ops.append((start, end, token.string))
        except (tokenize.TokenError, SyntaxError, IndentationError):
            pass

    def column(self, row, byte_col):
        line = self.lines[row - 1].encode("utf-8", "surrogatepass")
        return len(line[:byte_col].decode("utf-8", "surrogatepass")) + 1

    def start(self, node):
        return (node.lineno, self.column(node.lineno, node.col_offset))

    def end(self, node):
        return (node.end_lineno, self.column(node.end_lineno, node.end_col_offset))

    def span(self, node):
        return (self.start(node), self.end(node))

    def name_after(self, position, skip=()):
        for start, end, string in self.names:
            if start >= position and string not in skip:
                return (start, end)
        raise LookupError(position)

    def name_ending(self, position):
        for start, end, _ in self.names:
            if end == position:
                return (start, end)
        raise LookupError(position)

    def word_after(self, position, word):
        for start, _, string in self.names:
            if start >= position and string == word:
                return start
        raise LookupError(position)


class Analysis:
    def __init__(self, positions, stub):
        self.at = positions
        self.stub = stub

    # --- expressions -------------------------------------------------------------------

    def children_in_source_order(self, node):
        children = [c for c in ast.iter_child_nodes(node) if hasattr(c, "lineno")]
        others = [c for c in ast.iter_child_nodes(node) if not hasattr(c, "lineno")]
        children.sort(key=lambda c: (c.lineno, c.col_offset))
        return others + children

    def walrus(self, node):
        """[(name, span)] bound at module level by `:=` inside node, in source order."""
        found = []
        # An explicit stack of (node, after) entries: `after` emits a walrus target once its
        # value has been searched.
        stack = [("visit", node)] if node is not None else []
        while stack:
            action, item = stack.pop()
            if action == "emit":
                found.extend(self.target_names(item))
                continue
            if isinstance(item, (ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp)):
                continue
            if isinstance(item, ast.Lambda):
                defaults = [d for d in item.args.defaults + item.args.kw_defaults if d is not None]
                for child in reversed(sorted(defaults, key=lambda c: (c.lineno, c.col_offset))):
                    stack.append(("visit", child))
                continue
            if isinstance(item, ast.NamedExpr):
                stack.append(("emit", item.target))
                stack.append(("visit", item.value))
                continue
            for child in reversed(self.children_in_source_order(item)):
                stack.append(("visit", child))
        return found

    def target_names(self, node):
        if isinstance(node, ast.Name):
            return [(node.id, self.at.span(node))]
        if isinstance(node, ast.Starred):
            return self.target_names(node.value)
        if isinstance(node, (ast.List, ast.Tuple)):
            return [pair for element in node.elts for pair in self.target_names(element)]
        return []

    def bind_walrus(self, node, paths):
        for name, where in self.walrus(node):
            for path in paths:
                path.bind(name, where)

    def assign_target(self, node, paths, deleting=False):
        if isinstance(node, ast.Name):
            for path in paths:
                if deleting:
                    path.unbind(node.id)
                else:
                    path.bind(node.id, self.at.span(node))
        elif isinstance(node, ast.Attribute):
            self.bind_walrus(node.value, paths)
        elif isinstance(node, ast.Subscript):
            self.bind_walrus(node.value, paths)
            self.bind_walrus(node.slice, paths)
        elif isinstance(node, ast.Starred):
            self.assign_target(node.value, paths, deleting)
        elif isinstance(node, (ast.List, ast.Tuple)):
            for element in node.elts:
                self.assign_target(element, paths, deleting)

    # --- conditions --------------------------------------------------------------------

    def decide(self, test, path):
        """True, False or None (undecided)."""
        if isinstance(test, ast.UnaryOp):
            if not isinstance(test.op, ast.Not):
                return None
            inner = self.decide(test.operand, path)
            return None if inner is None else not inner
        if isinstance(test, ast.Constant) and (test.value is True or test.value is False):
            return test.value
        if isinstance(test, ast.Name):
            if test.id == "TYPE_CHECKING" or path.aliases.get(test.id) == FLAG_ALIAS:
                return False
            return None
        if (
            isinstance(test, ast.Attribute)
            and test.attr == "TYPE_CHECKING"
            and isinstance(test.value, ast.Name)
            and path.aliases.get(test.value.id) == MODULE_ALIAS
        ):
            return False
        return None

    def key(self, test):
        """((name, form), polarity) or None."""
        if isinstance(test, ast.UnaryOp) and isinstance(test.op, ast.Not):
            inner = self.key(test.operand)
            return None if inner is None else (inner[0], not inner[1])
        if isinstance(test, ast.Compare) and len(test.ops) == 1 and len(test.comparators) == 1:
            op = test.ops[0]
            if isinstance(op, (ast.Is, ast.IsNot)):
                left, right = test.left, test.comparators[0]

                def singleton(n):
                    return isinstance(n, ast.Constant) and any(n.value is v for v in (None, True, False))

                forms = {None: IS_NONE, True: IS_TRUE, False: IS_FALSE}
                polarity = isinstance(op, ast.Is)
                if isinstance(left, ast.Name) and singleton(right):
                    return ((left.id, forms[right.value]), polarity)
                if isinstance(right, ast.Name) and singleton(left):
                    return ((right.id, forms[left.value]), polarity)
            return None
        if isinstance(test, ast.Name) and test.id != "TYPE_CHECKING":
            return ((test.id, TRUTHY), True)
        return None

    def split(self, paths, test):
        yes, no = [], []
        key = self.key(test)
        for path in paths:
            decided = self.decide(test, path)
            if decided is True:
                yes.append(path)
            elif decided is False:
                no.append(path)
            elif key is None:
                yes.append(path.clone())
                no.append(path)
            else:
                condition, polarity = key
                known = [outcome for k, outcome in path.assumed if k == condition]
                if known:
                    (yes if known[0] == polarity else no).append(path)
                elif len(path.assumed) >= LIMIT:
                    pass
                else:
                    twin = path.clone()
                    twin.assumed.append((condition, polarity))
                    path.assumed.append((condition, not polarity))
                    yes.append(twin)
                    no.append(path)
        return cut(yes), cut(no)

    # --- statements --------------------------------------------------------------------

    def block(self, statements, paths):
        for statement in statements:
            running = [p for p in paths if p.end == COMPLETED]
            stopped = [p for p in paths if p.end != COMPLETED]
            paths = cut(stopped + self.statement(statement, running))
        return paths

    def one(self, statements, path):
        return self.block(statements, [path])

    def statement(self, node, paths):
        if not paths:
            return paths
        kind = type(node).__name__
        method = getattr(self, "do_" + kind, None)
        if method is None:
            return paths
        return method(node, paths)

    def do_FunctionDef(self, node, paths):
        for decorator in node.decorator_list:
            self.bind_walrus(decorator, paths)
        for param in getattr(node, "type_params", []):
            self.bind_walrus(getattr(param, "bound", None), paths)
            self.bind_walrus(getattr(param, "default_value", None), paths)
        arguments = node.args
        for default in arguments.defaults + arguments.kw_defaults:
            self.bind_walrus(default, paths)
        everyone = arguments.posonlyargs + arguments.args + [arguments.vararg]
        everyone += arguments.kwonlyargs + [arguments.kwarg]
        for arg in everyone:
            if arg is not None:
                self.bind_walrus(arg.annotation, paths)
        self.bind_walrus(node.returns, paths)
        keyword_start = self.at.start(node)
        where = self.at.name_after(keyword_start, skip=("async", "def"))
        for path in paths:
            path.bind(node.name, where)
        return paths

    do_AsyncFunctionDef = do_FunctionDef

    def do_ClassDef(self, node, paths):
        for decorator in node.decorator_list:
            self.bind_walrus(decorator, paths)
        for param in getattr(node, "type_params", []):
            self.bind_walrus(getattr(param, "bound", None), paths)
            self.bind_walrus(getattr(param, "default_value", None), paths)
        for base in node.bases:
            self.bind_walrus(base, paths)
        for keyword in node.keywords:
            self.bind_walrus(keyword.value, paths)
        where = self.at.name_after(self.at.start(node), skip=("class",))
        for path in paths:
            path.bind(node.name, where)
        return paths

    def do_Delete(self, node, paths):
        for target in node.targets:
            self.assign_target(target, paths, deleting=True)
        return paths

    def do_TypeAlias(self, node, paths):
        for name, where in self.target_names(node.name):
            for path in paths:
                path.bind(name, where)
        return paths

    def do_Assign(self, node, paths):
        self.bind_walrus(node.value, paths)
        for target in node.targets:
            self.assign_target(target, paths)
        return paths

    def do_AugAssign(self, node, paths):
        target = node.target
        if isinstance(target, ast.Name):
            for path in paths:
                path.require(target.id)
        elif isinstance(target, ast.Subscript):
            self.bind_walrus(target.value, paths)
            self.bind_walrus(target.slice, paths)
        elif isinstance(target, ast.Attribute):
            self.bind_walrus(target.value, paths)
        self.bind_walrus(node.value, paths)
        return paths

    def do_AnnAssign(self, node, paths):
        self.bind_walrus(node.value, paths)
        if not isinstance(node.target, ast.Name):
            self.assign_target(node.target, paths)
        if node.value is not None or self.stub:
            for name, where in self.target_names(node.target):
                for path in paths:
                    path.bind(name, where)
        return paths

    def do_Expr(self, node, paths):
        self.bind_walrus(node.value, paths)
        return paths

    def do_Break(self, node, paths):
        for path in paths:
            path.end = BROKE
        return paths

    def do_Continue(self, node, paths):
        for path in paths:
            path.end = CONTINUED
        return paths

    def dotted(self, node, through_walrus=False):
        if through_walrus and isinstance(node, ast.NamedExpr):
            return self.dotted(node.value, through_walrus)
        if isinstance(node, ast.Name):
            return node.id
        if isinstance(node, ast.Attribute):
            left = self.dotted(node.value, through_walrus)
            return None if left is None else left + "." + node.attr
        return None

    def do_Raise(self, node, paths):
        self.bind_walrus(node.exc, paths)
        self.bind_walrus(node.cause, paths)
        name = None
        if node.exc is not None:
            raised = node.exc.func if isinstance(node.exc, ast.Call) else node.exc
            name = self.dotted(raised)
        for path in paths:
            path.end = RAISED
            path.exc = name
        return paths

    def do_Assert(self, node, paths):
        self.bind_walrus(node.test, paths)
        yes, no = self.split(paths, node.test)
        self.bind_walrus(node.msg, no)
        for path in no:
            path.end = RAISED
            path.exc = "AssertionError"
        return cut(no + yes)

    def do_If(self, node, paths):
        self.bind_walrus(node.test, paths)
        yes, no = self.split(paths, node.test)
        first = self.block(node.body, yes)
        # `elif` and `else: if` are the same tree, and analysing either gives the same paths.
        return cut(first + self.block(node.orelse, no))

    def leave_loop(self, result, passes, after):
        for path in passes:
            if path.end == BROKE:
                path.end = COMPLETED
                result = cut(result + [path])
            elif path.end == RAISED:
                result = cut(result + [path])
            else:
                path.end = COMPLETED
                result = cut(result + after(path))
        return result

    def do_For(self, node, paths):
        self.bind_walrus(node.iter, paths)
        entering = [p.clone() for p in paths]
        self.assign_target(node.target, entering)
        passes = self.block(node.body, entering)
        result = self.block(node.orelse, paths)
        return self.leave_loop(result, passes, lambda p: self.one(node.orelse, p))

    do_AsyncFor = do_For

    def do_While(self, node, paths):
        self.bind_walrus(node.test, paths)
        yes, no = self.split(paths, node.test)
        result = self.block(node.orelse, no)
        passes = self.block(node.body, yes)

        def after(path):
            self.bind_walrus(node.test, [path])
            _, done = self.split([path], node.test)
            return self.block(node.orelse, done)

        return self.leave_loop(result, passes, after)

    def do_With(self, node, paths):
        for item in node.items:
            self.bind_walrus(item.context_expr, paths)
            if item.optional_vars is not None:
                self.assign_target(item.optional_vars, paths)
        return self.block(node.body, paths)

    do_AsyncWith = do_With

    def irrefutable(self, pattern):
        if isinstance(pattern, ast.MatchAs):
            return pattern.pattern is None or self.irrefutable(pattern.pattern)
        if isinstance(pattern, ast.MatchOr):
            return any(self.irrefutable(p) for p in pattern.patterns)
        return False

    def captures(self, pattern):
        at = self.at
        if isinstance(pattern, ast.MatchAs):
            inner = self.captures(pattern.pattern) if pattern.pattern is not None else []
            if pattern.name is not None:
                inner.append((pattern.name, at.name_ending(at.end(pattern))))
            return inner
        if isinstance(pattern, ast.MatchStar):
            return [(pattern.name, at.name_ending(at.end(pattern)))] if pattern.name else []
        if isinstance(pattern, ast.MatchMapping):
            found = [c for p in pattern.patterns for c in self.captures(p)]
            if pattern.rest is not None:
                after = at.end(pattern.patterns[-1]) if pattern.patterns else at.start(pattern)
                stars = [s for s, _, op in at.ops if op == "**" and s >= after]
                found.append((pattern.rest, at.name_after(stars[0])))
            return found
        if isinstance(pattern, ast.MatchSequence):
            return [c for p in pattern.patterns for c in self.captures(p)]
        if isinstance(pattern, ast.MatchClass):
            return [c for p in pattern.patterns + pattern.kwd_patterns for c in self.captures(p)]
        if isinstance(pattern, ast.MatchOr):
            return self.captures(pattern.patterns[0])
        return []

    def do_Match(self, node, paths):
        self.bind_walrus(node.subject, paths)
        remaining, results = paths, []
        for case in node.cases:
            if not remaining:
                break
            entering = [p.clone() for p in remaining]
            later = [] if self.irrefutable(case.pattern) else remaining
            for name, where in self.captures(case.pattern):
                for path in entering:
                    path.bind(name, where)
            if case.guard is not None:
                self.bind_walrus(case.guard, entering)
                entering, failed = self.split(entering, case.guard)
                later = cut(later + failed)
            results = cut(results + self.block(case.body, entering))
            remaining = later
        return cut(results + remaining)

    def catches(self, kind, name):
        while isinstance(kind, ast.NamedExpr):
            kind = kind.value
        if isinstance(kind, ast.Tuple):
            return any(self.catches(element, name) for element in kind.elts)
        if isinstance(kind, (ast.Name, ast.Attribute)):
            return self.dotted(kind, through_walrus=True) == name
        return False

    def do_Try(self, node, paths):
        after_body = self.block(node.body, paths)
        done, raised = [], []
        for path in after_body:
            if path.end == COMPLETED:
                done = cut(done + self.one(node.orelse, path))
            elif path.end == RAISED:
                raised.append(path)
            else:
                done = cut(done + [path])
        received = [[] for _ in node.handlers]
        uncaught = []
        for path in raised:
            for index, handler in enumerate(node.handlers):
                if handler.type is None:
                    received[index].append(path)
                    break
                self.bind_walrus(handler.type, [path])
                if path.exc is not None and self.catches(handler.type, path.exc):
                    received[index].append(path)
                    break
            else:
                uncaught.append(path)
        for handler, caught in zip(node.handlers, received):
            if not caught:
                continue
            for path in caught:
                path.end = COMPLETED
                path.exc = None
            if handler.name:
                start = self.at.start(handler)
                if handler.type is not None:
                    start = self.at.end(handler.type)
                where = self.at.name_after(self.at.word_after(start, "as"), skip=("as",))
                for path in caught:
                    path.bind(handler.name, where)
            out = self.block(handler.body, caught)
            if handler.name:
                for path in out:
                    path.unbind(handler.name)
            done = cut(done + out)
        done = cut(done + uncaught)
        if not node.finalbody:
            return done
        result = []
        for path in done:
            pending = path.end
            path.end = COMPLETED
            out = self.one(node.finalbody, path)
            for p in out:
                if p.end == COMPLETED:
                    p.end = pending
            result = cut(result + out)
        return result

    do_TryStar = do_Try

    def do_Import(self, node, paths):
        for alias in node.names:
            if alias.asname:
                bound, where = alias.asname, self.at.name_ending(self.at.end(alias))
            else:
                bound, where = alias.name.split(".")[0], self.at.span(alias)
            for path in paths:
                if alias.name in ("typing", "typing_extensions"):
                    path.alias(bound, where, MODULE_ALIAS)
                else:
                    path.bind(bound, where)
        return paths

    def do_ImportFrom(self, node, paths):
        if node.level == 0 and node.module == "__future__":
            return paths
        for alias in node.names:
            if alias.name == "*":
                continue
            if alias.asname:
                bound, where = alias.asname, self.at.name_ending(self.at.end(alias))
            else:
                bound, where = alias.name, self.at.span(alias)
            flag = (node.level == 0 and node.module in ("typing", "typing_extensions")
                    and alias.name == "TYPE_CHECKING")
            for path in paths:
                if flag:
                    path.alias(bound, where, FLAG_ALIAS)
                else:
                    path.bind(bound, where)
        return paths


def replay(path):
    """The final bindings {name: span}, or None when the import stops with a NameError."""
    entries = []
    link = path.hist
    while link is not None:
        entries.append(link)
        link = link[3]
    bound = {}
    for kind, name, where, _ in reversed(entries):
        if kind == "bind":
            bound.setdefault(name, where)
        elif kind == "unbind":
            if name not in bound:
                return None
            del bound[name]
        elif name not in bound:
            return None
    return bound


def judge(path_name, text, every_module=False):
    base = "__init__.py" if every_module else os.path.basename(path_name)
    if base not in ("__init__.py", "__init__.pyi"):
        return None
    tree = ast.parse(text)
    analysis = Analysis(Positions(text), base.endswith(".pyi"))
    finals = analysis.block(tree.body, [Path()])
    best = None
    for path in finals:
        if path.end != COMPLETED:
            continue
        bound = replay(path)
        if bound is None or "__all__" in bound:
            continue
        public = [where for name, where in bound.items() if not name.startswith("_")]
        if public:
            earliest = min(public)
            if best is None or earliest[0] < best[0]:
                best = earliest
    return best


def find_files(paths, every_module):
    seen = set()  # zorvik checks a file once, however many names lead to it
    for name in candidate_files(paths, every_module):
        if os.path.realpath(name) not in seen:
            seen.add(os.path.realpath(name))
            yield name


def candidate_files(paths, every_module):
    wanted = (lambda name: name.endswith(".py")) if every_module else (
        lambda name: name in ("__init__.py", "__init__.pyi"))
    for given in paths:
        if os.path.isfile(given):
            yield given
            continue
        for root, dirs, files in os.walk(given):
            dirs.sort()
            for name in sorted(files):
                if wanted(name):
                    yield os.path.join(root, name)


def main():
    sys.setrecursionlimit(20000)
    parser = argparse.ArgumentParser()
    parser.add_argument("--compare", metavar="ZORVIK")
    parser.add_argument("--every-module", action="store_true")
    parser.add_argument("paths", nargs="+")
    options = parser.parse_args()
    ours, files, skipped = set(), [], 0
    links = tempfile.TemporaryDirectory()
    shown = {}  # what zorvik is given -> the file it stands for
    for name in find_files(options.paths, options.every_module):
        try:
            with open(name, "rb") as handle:
                text = handle.read().decode("utf-8-sig")
            found = judge(name, text, options.every_module)
        except (SyntaxError, UnicodeDecodeError, ValueError, RecursionError):
            skipped += 1
            continue
        given = name
        if options.every_module:
            given = os.path.join(links.name, str(len(files)), "__init__.py")
            os.mkdir(os.path.dirname(given))
            os.symlink(os.path.abspath(name), given)
        shown[given] = name
        files.append(given)
        if found is not None:
            (row, column), _ = found
            ours.add(f"{name}:{row}:{column}: ZV003 {MESSAGE}")
    if not options.compare:
        for line in sorted(ours):
            print(line)
        print(f"{len(files)} files, {len(ours)} findings, {skipped} skipped", file=sys.stderr)
        return 0
    theirs = set()
    for first in range(0, len(files), 500):
        run = subprocess.run(
            [options.compare, "check", "--isolated", "--select", "ZV003", "--output-format",
             "concise", *files[first:first + 500]],
            capture_output=True, text=True, check=False)
        if run.returncode not in (0, 1):
            print(run.stderr, end="", file=sys.stderr)
        for line in run.stdout.splitlines():
            if " ZV003 " in line:
                given, rest = line.split(":", 1)
                theirs.add(shown.get(given, given) + ":" + rest)
    for line in sorted(ours - theirs):
        print("reference only:", line)
    for line in sorted(theirs - ours):
        print("zorvik only:   ", line)
    print(f"{len(files)} files, {len(ours)} reference findings, {len(theirs)} zorvik findings, "
          f"{len(ours ^ theirs)} differences, {skipped} skipped", file=sys.stderr)
    return 1 if ours != theirs else 0


if __name__ == "__main__":
    sys.exit(main())
