#!/usr/bin/env bash
# Whole-process comparison with CPython: parse every .py file of a folder (default: the
# system Python 3.11 standard library) with CPython's `ast.parse`, and with zorvik-dump in
# parse-only mode (read, tokenize, parse, free; nothing printed), timed by hyperfine.
#
#   bench/compare_cpython.sh ZORVIK_DUMP [FOLDER] [PYTHON]
set -euo pipefail
dump="$1"
folder="${2:-/usr/lib/python3.11}"
python="${3:-/usr/bin/python3}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
find "$folder" -name '*.py' -not -path '*-packages*' -type f | LC_ALL=C sort > "$work/files"
bytes="$(tr '\n' '\0' < "$work/files" | xargs -0 cat | wc -c)"
echo "files: $(wc -l < "$work/files"), bytes: $bytes"
cat > "$work/parse.py" <<'PY'
import ast, sys
for path in open(sys.argv[1]).read().split("\n"):
    if path:
        try:
            ast.parse(open(path, "rb").read())
        except (SyntaxError, ValueError):
            pass
PY
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n cpython "$python $work/parse.py $work/files" \
  -n zorvik "$dump --parse-only - < $work/files"
python3 - "$work/times.json" "$bytes" <<'PY'
import json, sys
results = {r["command"]: r["mean"] for r in json.load(open(sys.argv[1]))["results"]}
size = int(sys.argv[2])
for name, seconds in results.items():
    print(f"{name}: {seconds:.3f} s, {size / seconds / 1e6:.1f} MB/s")
print(f"zorvik is {results['cpython'] / results['zorvik']:.1f}x faster")
PY
