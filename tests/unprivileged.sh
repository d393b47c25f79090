#!/usr/bin/env bash
# Runs the permission tests of a unit-test binary where permissions bind. An ordinary user runs
# them as they are; the superuser, whom permissions do not bind (CI runs as root), runs them as
# the unprivileged user nobody from a copy of the binary that user may execute, with a scratch
# directory as TMPDIR and HOME. A skipped or missing test fails, so the tests cannot quietly
# stop running.
#
#   tests/unprivileged.sh UNIT_TEST_BINARY GTEST_FILTER
set -euo pipefail
binary="$1"
filter="$2"
runner=()
if [ "$(id -u)" -eq 0 ]; then
  scratch=$(mktemp -d)
  trap 'rm -rf "$scratch"' EXIT
  chmod 755 "$scratch"
  cp "$binary" "$scratch/"
  binary="$scratch/$(basename "$binary")"
  mkdir -m 1777 "$scratch/tmp"
  export TMPDIR="$scratch/tmp" HOME="$scratch/tmp"
  # 65534 is nobody and nogroup on Debian; no supplementary group of root's is kept.
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups --)
  # The copy's directory must be reachable for that user: run from inside it.
  cd "$scratch"
fi
status=0
output=$("${runner[@]}" "$binary" "--gtest_filter=$filter" 2>&1) || status=$?
echo "$output"
if [ "$status" -ne 0 ]; then
  exit "$status"
fi
if grep -q '^\[  SKIPPED \]' <<<"$output" || ! grep -qE '^\[  PASSED  \] [1-9][0-9]* test' <<<"$output"; then
  echo "unprivileged: the tests matching $filter were skipped or not found" >&2
  exit 1
fi
