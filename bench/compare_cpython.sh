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
hyperfine --warmup 1 --runs 5 --export-json "$work/times.json" \
  -n cpython "$python $(realpath "$(dirname "$0")")/cpython_parse.py $work/files" \
  -n zorvik "$dump --parse-only - < $work/files"
python3 - "$work/times.json" "$bytes" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
size = int(sys.argv[2])
wall = {r["command"]: r["mean"] for r in runs}
cpu = {r["command"]: r["user"] + r["system"] for r in runs}
for name in wall:
    print(f"{name}: {wall[name]:.3f} s wall, {cpu[name]:.3f} s CPU, "
          f"{size / wall[name] / 1e6:.1f} MB/s wall, {size / cpu[name] / 1e6:.1f} MB/s CPU")
print(f"zorvik is {wall['cpython'] / wall['zorvik']:.1f}x faster by wall time, "
      f"{cpu['cpython'] / cpu['zorvik']:.1f}x by CPU time")
PY
