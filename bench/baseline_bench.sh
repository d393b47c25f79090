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
# Interleaved rounds, CPU time (user + system) of each run: on a shared machine the wall
# time says more about the neighbours than about the program.
python3 - "$zorvik" "$work/baseline.json" "$runs" <<'PY'
import os, statistics, subprocess, sys
zorvik, baseline, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
commands = {
    "plain": [zorvik, "check", "--output-format", "concise", "."],
    "baseline": [zorvik, "check", "--baseline", baseline, "--output-format", "concise", "."],
}
cpu = {name: [] for name in commands}
wall = {name: [] for name in commands}
import time
for round_ in range(runs + 1):
    for name, argv in commands.items():
        start = time.monotonic()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(proc.pid, 0)
        if round_:  # the first round warms the caches
            cpu[name].append(usage.ru_utime + usage.ru_stime)
            wall[name].append(time.monotonic() - start)
for name in commands:
    print(f"{name:9} median CPU {statistics.median(cpu[name]):.3f} s, "
          f"wall {statistics.median(wall[name]):.3f} s")
ratio = statistics.median(cpu["baseline"]) / statistics.median(cpu["plain"])
print(f"baseline / plain (CPU): {ratio:.3f}x")
PY
