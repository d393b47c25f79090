#!/usr/bin/env bash
# What run set-up costs, against the same run without per-file ignores:
#
# 1. System library (/usr/lib/python3.11), configuration named with --config selecting every
#    rule, without and with the five per-file-ignore entries of common.sh: the system calls
#    that resolve paths (readlink and the stat family, counted with strace -c -f), and the
#    paired whole-run time.
# 2. 3,000 one-line files in 30 directories under one pyproject.toml, without and with one
#    entry: the paired whole-run time.
# 3. 4,000 one-file directories under one 5 KB pyproject.toml with 20 entries: how often the
#    configuration is opened, the time against --isolated --select ALL, and the peak memory
#    against the same 5 KB configuration without entries.
#
# Paired times: the two commands alternate, round after round, and the ratio is the median
# of the rounds' ratios, so a change in the machine's load hits both sides alike. CPU time
# (user + system) is the figure; wall time is shown beside it.
#
#   bench/policy/setup_cost.sh ZORVIK [ROUNDS]
set -euo pipefail
zorvik="$(realpath "$1")"
rounds="${2:-15}"
here="$(realpath "$(dirname "$0")")"
. "$here/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), rounds: $rounds"

# paired LABEL DIR COMMAND-A -- COMMAND-B: median ratio B/A of CPU and wall time.
paired() {
  python3 - "$rounds" "$@" <<'PY'
import os, statistics, subprocess, sys, time
rounds = int(sys.argv[1]); label = sys.argv[2]; where = sys.argv[3]
rest = sys.argv[4:]; cut = rest.index("--"); a, b = rest[:cut], rest[cut + 1:]
def once(command):
    start = time.perf_counter()
    child = subprocess.Popen(command, cwd=where, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    return usage.ru_utime + usage.ru_stime, time.perf_counter() - start
once(a); once(b)  # warm the caches
cpu, wall, cpu_a, cpu_b = [], [], [], []
for r in range(rounds):
    first, second = (a, b) if r % 2 == 0 else (b, a)
    x = once(first); y = once(second)
    ta, tb = (x, y) if r % 2 == 0 else (y, x)
    cpu.append(tb[0] / ta[0]); wall.append(tb[1] / ta[1])
    cpu_a.append(ta[0]); cpu_b.append(tb[0])
print(f"{label}: CPU {statistics.median(cpu_a)*1000:.0f} ms -> "
      f"{statistics.median(cpu_b)*1000:.0f} ms, median ratio CPU {statistics.median(cpu):.3f}x, "
      f"wall {statistics.median(wall):.3f}x")
PY
}

# resolving_calls DIR COMMAND...: readlink and stat-family calls of one run.
resolving_calls() {
  local dir="$1"
  shift
  (cd "$dir" && strace -c -f -o "$work/strace" "$@" > /dev/null 2>&1) || true
  awk '$NF ~ /^(readlink|readlinkat|stat|lstat|fstat|newfstatat|statx|fstatat64)$/ {
         calls += ($4 ~ /^[0-9]+$/ ? $4 : $3) } END { print calls + 0 }' "$work/strace"
}

# 1. The system library.
library=/usr/lib/python3.11
write_config "$work/plain.toml"
write_config "$work/five.toml" "$five_entries"
if [ -d "$library" ]; then
  listed="$(cd "$library" && "$zorvik" check --isolated --show-files .)"
  files="$(wc -l <<< "$listed")"
  directories="$(sed 's#/[^/]*$##' <<< "$listed" | sort -u | wc -l)"
  without="$(resolving_calls "$library" "$zorvik" check --config "$work/plain.toml" \
    --output-format concise .)"
  with="$(resolving_calls "$library" "$zorvik" check --config "$work/five.toml" \
    --output-format concise .)"
  echo "$library: $files files in $directories directories"
  echo "  path-resolving calls: $without without entries, $with with five" \
    "(bound: $((without + directories)))"
  paired "  time, five entries against none" "$library" \
    "$zorvik" check --config "$work/plain.toml" --output-format concise . -- \
    "$zorvik" check --config "$work/five.toml" --output-format concise .
fi

# 2. 3,000 one-line files: two equal trees, one configuration with the entry, one without.
for side in none one; do
  for d in $(seq 1 30); do
    mkdir -p "$work/$side/tests$d"
    for f in $(seq 1 100); do echo "x = $f" > "$work/$side/tests$d/m$f.py"; done
  done
done
write_config "$work/none/pyproject.toml"
write_config "$work/one/pyproject.toml" '"tests1/*" = ["ZV008"]'
paired "3,000 one-line files, one entry against none" "$work" \
  "$zorvik" check --output-format concise none -- "$zorvik" check --output-format concise one

# 3. 4,000 one-file directories under one 5 KB configuration.
many="$work/many"
python3 - "$work" <<'PY'
import os, sys
work = sys.argv[1]
for i in range(4000):
    os.makedirs(f"{work}/many/d{i:04}")
    with open(f"{work}/many/d{i:04}/m.py", "w") as f:
        f.write("x = 1\n")
entries = "".join(f'"pkg{i}/**/test_*.py" = ["ZV00{i % 9 + 1}"]\n' for i in range(20))
def config(with_entries):
    text = '[tool.zorvik.lint]\nselect = ["ALL"]\n'
    if with_entries:
        text += "[tool.zorvik.lint.per-file-ignores]\n" + entries
    text += "[tool.other]\n"
    while len(text) < 5000:
        text += f'key{len(text)} = "padding that another tool of the project reads"\n'
    return text
open(f"{work}/with.toml", "w").write(config(True))
open(f"{work}/without.toml", "w").write(config(False))
PY
cp "$work/with.toml" "$many/pyproject.toml"
echo "4,000 one-file directories, pyproject.toml of $(wc -c < "$many/pyproject.toml") bytes" \
  "with 20 entries:"
(cd "$many" && strace -f -e trace=open,openat -o "$work/opens" "$zorvik" check \
  --output-format concise . > /dev/null 2>&1) || true
echo "  configuration opened $(grep -c 'pyproject.toml' "$work/opens" || true) times"
paired "  time against --isolated --select ALL" "$many" \
  "$zorvik" check --isolated --select ALL --output-format concise . -- \
  "$zorvik" check --output-format concise .
peak() {
  (cd "$many" && /usr/bin/time -f %M "$zorvik" check --output-format concise . 2>&1 > /dev/null |
    tail -1)
}
with_kb="$(peak)"
cp "$work/without.toml" "$many/pyproject.toml"
without_kb="$(peak)"
echo "  peak memory: $without_kb KB without entries, $with_kb KB with 20"
