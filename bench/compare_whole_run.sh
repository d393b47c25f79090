#!/usr/bin/env bash
# Whole-process comparison of a lint run with CPython's parser (the successor of
# compare_cpython.sh, which times the parser alone), in one run with interleaved
# rounds so that a change in the machine's load hits every command alike:
#
#   ast.parse  CPython reads and parses every file of the tree (a small driver script)
#   one rule   zorvik check --isolated --select ZV008 --output-format concise .
#   all rules  zorvik check --isolated --select ALL --output-format concise .
#
# Prints the median CPU time (user + system) and wall time of each, and the two ratios the
# product is held to: all rules against `ast.parse` (higher is better) and all rules against
# one rule (lower is better). Also the peak resident memory of the all-rules run.
#
#   bench/compare_whole_run.sh ZORVIK [TREE] [ROUNDS] [PYTHON]
#
# TREE defaults to the system Python 3.11 standard library. Files that are not UTF-8 end a
# zorvik run, so they are left out of both sides: the files that decode are copied into a
# temporary directory (links would not do: discovery does not follow them), and both sides
# read the same copies.
# Example for pyenv's library:
#   bench/compare_whole_run.sh build/release/zorvik "$(pyenv root)/versions/3.11.7/lib/python3.11"
set -euo pipefail
zorvik="$(realpath "$1")"
tree="$(realpath "${2:-/usr/lib/python3.11}")"
rounds="${3:-11}"
python="${4:-/usr/bin/python3}"
one_rule="${ONE_RULE:-ZV008}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The files zorvik would check (its own discovery, so ignore files and extensions agree),
# minus those that are not UTF-8.
(cd "$tree" && "$zorvik" check --isolated --show-files .) > "$work/listed"
"$python" - "$tree" "$work/listed" "$work/files" "$work/mirror" <<'PY'
import os, shutil, sys
tree, listed, files, mirror = sys.argv[1:5]
kept = []
for line in open(listed, encoding="utf-8", errors="surrogateescape").read().splitlines():
    if not line:
        continue
    path = os.path.join(tree, line)
    try:
        open(path, "rb").read().decode("utf-8")
    except (UnicodeDecodeError, OSError):
        continue
    kept.append(line)
    copy = os.path.join(mirror, line)
    os.makedirs(os.path.dirname(copy), exist_ok=True)
    shutil.copyfile(path, copy)
with open(files, "w") as out:
    out.write("\n".join(os.path.join(mirror, line) for line in kept) + "\n")
PY
bytes="$(tr '\n' '\0' < "$work/files" | xargs -0 cat | wc -c)"
echo "tree: $tree"
echo "files: $(wc -l < "$work/files"), bytes: $bytes, rounds: $rounds, load: $(cut -d' ' -f1-3 /proc/loadavg)"


"$python" - "$work" "$rounds" "$bytes" "$one_rule" "$python" "$zorvik" \
  "$(realpath "$(dirname "$0")")/cpython_parse.py" <<'PY'
import os, statistics, subprocess, sys, time
work, rounds, size, one_rule, python, zorvik, parse_driver = sys.argv[1:8]
rounds, size = int(rounds), int(sys.argv[3])
mirror = os.path.join(work, "mirror")
commands = {
    "ast.parse": ([python, parse_driver, os.path.join(work, "files")], None),
    f"--select {one_rule}": ([zorvik, "check", "--isolated", "--select", one_rule,
                              "--output-format", "concise", "."], mirror),
    "--select ALL": ([zorvik, "check", "--isolated", "--select", "ALL",
                      "--output-format", "concise", "."], mirror),
}

def measure(argv, cwd):
    """CPU seconds (user + system), wall seconds and peak RSS in KiB of one run."""
    start = time.perf_counter()
    child = subprocess.Popen(argv, cwd=cwd, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    _, _, usage = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    return usage.ru_utime + usage.ru_stime, wall, usage.ru_maxrss

samples = {name: [] for name in commands}
for name, (argv, cwd) in commands.items():
    measure(argv, cwd)  # warm-up: page cache and dynamic loader
for _ in range(rounds):
    for name, (argv, cwd) in commands.items():
        samples[name].append(measure(argv, cwd))

median = {}
for name, runs in samples.items():
    cpu = statistics.median(r[0] for r in runs)
    wall = statistics.median(r[1] for r in runs)
    rss = max(r[2] for r in runs)
    median[name] = cpu
    print(f"{name:>16}: {cpu:.3f} s CPU, {wall:.3f} s wall (medians), "
          f"{size / max(cpu, 1e-9) / 1e6:.1f} MB/s by CPU, peak RSS {rss / 1024:.1f} MiB")
all_rules = median["--select ALL"]
print(f"all rules vs ast.parse: {median['ast.parse'] / max(all_rules, 1e-9):.1f}x faster (CPU)")
print(f"all rules vs one rule: {all_rules / max(median[f'--select {one_rule}'], 1e-9):.2f}x "
      "the time (CPU)")
PY
