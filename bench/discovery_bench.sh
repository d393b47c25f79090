#!/usr/bin/env bash
# Times discovery of every Python file of a large tree against `find DIR -name '*.py'` over
# the same tree, with hyperfine, and prints discovery's time as a multiple of find's.
#
#   bench/discovery_bench.sh [--probe BINARY] [DIR...]
#
# BINARY is the discovery_probe of a release build (default: build/release/tests/
# discovery_probe, which tools/test builds). Without DIR, the largest of a few trees that
# Debian machines tend to have is taken. Exits 1 when discovery takes more than 1.5 times as
# long as find on any tree.
set -euo pipefail
cd "$(dirname "$0")/.."
probe=build/release/tests/discovery_probe
if [ "${1:-}" = "--probe" ]; then
  probe=$2
  shift 2
fi
dirs=("$@")
if [ "${#dirs[@]}" -eq 0 ]; then
  best="" best_count=0
  for candidate in /usr/lib/google-cloud-sdk /usr/lib/python3/dist-packages /usr/lib/python3.*; do
    [ -d "$candidate" ] || continue
    count=$(find "$candidate" -name '*.py' | wc -l)
    if [ "$count" -gt "$best_count" ]; then
      best=$candidate best_count=$count
    fi
  done
  dirs=("$best")
fi
command -v hyperfine >/dev/null || { echo "discovery_bench: hyperfine is missing (tools/setup)" >&2; exit 1; }
[ -x "$probe" ] || { echo "discovery_bench: no probe at $probe" >&2; exit 1; }

status=0
results=$(mktemp)
trap 'rm -f "$results"' EXIT
for dir in "${dirs[@]}"; do
  echo "== $dir: find lists $(find "$dir" -name '*.py' | wc -l) .py files," \
       "discovery keeps $("$probe" --count "$dir") (.py, .pyi, .pyw; pruned directories left out)"
  # Both print every path; hyperfine sends the output to /dev/null.
  hyperfine --style basic -N --warmup 3 --min-runs 15 --export-json "$results" \
    "$probe $dir" "find $dir -name '*.py'"
  python3 - "$results" <<'PY' || status=1
import json, sys
runs = json.load(open(sys.argv[1]))["results"]
ours, find = runs
wall = ours["median"] / find["median"]
cpu = (ours["user"] + ours["system"]) / (find["user"] + find["system"])
print(f"discovery / find: median wall time {wall:.2f}x "
      f"({ours['median'] * 1e3:.1f} ms vs {find['median'] * 1e3:.1f} ms), "
      f"user+system time {cpu:.2f}x")
sys.exit(0 if wall <= 1.5 else 1)
PY
done
exit $status
