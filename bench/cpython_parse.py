"""CPython's side of the whole-process comparisons: read and `ast.parse` every file named, one
per line, in the list file given. Files CPython refuses still count: they are read and tried."""
import ast
import sys

for path in open(sys.argv[1]).read().split("\n"):
    if path:
        try:
            ast.parse(open(path, "rb").read())
        except (SyntaxError, ValueError):
            pass
