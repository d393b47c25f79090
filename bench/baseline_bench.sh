#!/usr/bin/env bash
# What a baseline costs on a large library: the time to write it and its size, and a run
# with it (which reports nothing new) against the plain run, both with every rule.
#
#   bench/baseline_bench.sh ZORVIK [TREE] [RUNS]
#
# TREE defaults to pyenv's 3.11.7 library. It is copied into a temporary directory with a
# pyproject.toml that selects every rule and excludes, with `extend-exclude`, the files
# that are not UTF-8 (which would otherwise end the run). Uses hyperfine.
set -euo pipefail
zorvik="$(realpath "$1")"
tree="$(realpath "${2:-$HOME/.pyenv/versions/3.11.7/lib/python3.11}")"
runs="${3:-5}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cp -r "$tree" "$work/lib"
python3 - "$work/lib" > "$work/lib/pyproject.toml" <<'PY'
import json, pathlib, sys
root = pathlib.Path(sys.argv[1])
bad = []
for path in sorted(root.rglob("*.py*")):
    if path.is_file() and path.suffix in (".py", ".pyi", ".pyw"):
        try:
            path.read_bytes().decode("utf-8")
        except UnicodeDecodeError:
            bad.append("/" + path.relative_to(root).as_posix())
print("[tool.zorvik]\nextend-exclude = [" + ", ".join(json.dumps(b) for b in bad) + "]")
print('[tool.zorvik.lint]\nselect = ["ALL"]')
PY
cd "$work/lib"
echo "excluded (not UTF-8): $(grep -o '"/[^"]*"' pyproject.toml | wc -l) files"
hyperfine --runs "$runs" --warmup 1 --export-json "$work/write.json" \
  "$zorvik check --write-baseline $work/baseline.json ." 2>/dev/null | grep -E 'Time|Range'
echo "baseline: $(stat -c %s "$work/baseline.json") bytes," \
  "$(grep -c '"path"' "$work/baseline.json") entries"
("$zorvik" check --output-format concise . || true) | tail -1
("$zorvik" check --baseline "$work/baseline.json" --output-format concise . || true) | tail -1
hyperfine --runs "$runs" --warmup 1 -i --export-json "$work/runs.json" \
  -n plain "$zorvik check --output-format concise ." \
  -n baseline "$zorvik check --baseline $work/baseline.json --output-format concise ." \
  >/dev/null 2>&1
python3 - "$work/runs.json" <<'PY'
import json, statistics, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
median = {name: statistics.median(r["times"]) for name, r in results.items()}
for name, value in median.items():
    print(f"{name:9} median {value:.3f} s")
print(f"baseline / plain: {median['baseline'] / median['plain']:.3f}x")
PY
