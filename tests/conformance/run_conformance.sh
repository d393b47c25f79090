#!/usr/bin/env bash
# Holds Zorvik's front end to CPython 3.14, file by file, over three corpora:
#   stdlib311  every .py file of the system Python 3.11 standard library
#   stdlib314  every .py file of CPython 3.14's standard library (from the pyodide package)
#   tokens     the small tricky files in tests/conformance/tokens/
#   refused    small files, most of which CPython refuses, in tests/conformance/refused/
#   distpackages  the .py files of /usr/lib/python3/dist-packages (larger; run on demand)
# The oracle (tools/oracle/pyast, CPython 3.14 in WebAssembly) and zorvik-dump write one JSON
# line per file; tools/oracle/compare lists the files that disagree. The run fails when a file
# disagrees that is not in the mode's committed list of known failures
# (tests/conformance/known_<mode>_failures.txt, one "<corpus>/<path>" a line), a list that
# may only shrink.
#
#   run_conformance.sh --dump PATH [--mode tokens|full] [--work DIR] [--corpus NAME]...
#
# --mode tokens compares token streams only (pyast/zorvik-dump --no-ast); --mode full
# compares syntax trees and tokens. Oracle output is cached under
# ${ZORVIK_ORACLE_CACHE:-<oracle home>/results}, keyed by the mode, the file list, the files'
# contents and the oracle's own scripts, so only the first run pays its ~30 s per corpus.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
oracle="$repo/tools/oracle"
mode=tokens
dump=""
work=""
corpora=()
while [ $# -gt 0 ]; do
  case "$1" in
    --dump) dump="$2"; shift 2 ;;
    --mode) mode="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --corpus) corpora+=("$2"); shift 2 ;;
    *) echo "run_conformance: unknown argument $1" >&2; exit 2 ;;
  esac
done
[ -n "$dump" ] || { echo "run_conformance: --dump PATH is required" >&2; exit 2; }
dump="$(cd "$(dirname "$dump")" && pwd)/$(basename "$dump")"
case "$mode" in
  tokens) flags=(--no-ast); known="$here/known_token_failures.txt" ;;
  full) flags=(); known="$here/known_ast_failures.txt" ;;
  *) echo "run_conformance: --mode is tokens or full" >&2; exit 2 ;;
esac
if [ ${#corpora[@]} -eq 0 ]; then
  corpora=(stdlib311 stdlib314 tokens)
  [ "$mode" = tokens ] || corpora+=(refused)
fi
if [ -z "$work" ]; then
  work="$(mktemp -d)"
  trap 'rm -rf "$work"' EXIT
fi
# One folder per mode: ctest runs the token and the full comparison side by side.
mkdir -p "$work/$mode"
work="$(cd "$work/$mode" && pwd)"

oracle_home="$("$oracle/setup")"
cache="${ZORVIK_ORACLE_CACHE:-$oracle_home/results}"
mkdir -p "$cache"
oracle_version="$(cat "$oracle/pyast" "$oracle/pyast.mjs" "$oracle/pyast.py" | sha256sum | cut -c1-16)"

# The folder that holds a corpus; its files are named relative to it.
corpus_root() {
  case "$1" in
    stdlib311) /usr/bin/python3 -c "import sysconfig; print(sysconfig.get_path('stdlib'))" ;;
    stdlib314)
      local dir="$work/stdlib314"
      local zip="$oracle_home/node_modules/pyodide/python_stdlib.zip"
      if [ ! -f "$dir/.unzipped" ] || [ "$zip" -nt "$dir/.unzipped" ]; then
        rm -rf "$dir" && mkdir -p "$dir"
        python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
          "$zip" "$dir"
        touch "$dir/.unzipped"
      fi
      echo "$dir" ;;
    tokens) echo "$here/tokens" ;;
    refused) echo "$here/refused" ;;
    distpackages) echo /usr/lib/python3/dist-packages ;;
    *) echo "run_conformance: unknown corpus $1" >&2; return 2 ;;
  esac
}

# Runs the oracle over list $2 (paths relative to the current folder) into $3, on two
# processes, or takes the cached result for exactly these files.
run_oracle() {
  local corpus="$1" list="$2" out="$3"
  local key
  key="$( { echo "$mode $oracle_version"; cat "$list"; tr '\n' '\0' < "$list" | xargs -0 cat; } |
          sha256sum | cut -c1-32)"
  local cached="$cache/$corpus-$mode-$key.jsonl"
  if [ ! -s "$cached" ]; then
    local half=$(( ($(wc -l < "$list") + 1) / 2 ))
    head -n "$half" "$list" > "$work/$corpus.part1"
    tail -n +"$((half + 1))" "$list" > "$work/$corpus.part2"
    "$oracle/pyast" "${flags[@]}" - < "$work/$corpus.part1" > "$work/$corpus.oracle1" &
    local first=$!
    "$oracle/pyast" "${flags[@]}" - < "$work/$corpus.part2" > "$work/$corpus.oracle2"
    wait "$first"
    cat "$work/$corpus.oracle1" "$work/$corpus.oracle2" > "$cached.tmp"
    mv "$cached.tmp" "$cached"
  fi
  cp "$cached" "$out"
}

status=0
for corpus in "${corpora[@]}"; do
  root="$(corpus_root "$corpus")"
  list="$work/$corpus.files"
  (cd "$root" && find . -name '*.py' \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) > "$list"
  if [ ! -s "$list" ]; then
    echo "$corpus: no files under $root" >&2
    status=1
    continue
  fi
  (cd "$root" && run_oracle "$corpus" "$list" "$work/$corpus.oracle.jsonl")
  (cd "$root" && "$dump" "${flags[@]}" - < "$list" > "$work/$corpus.ours.jsonl")
  report="$work/$corpus.report"
  (cd "$root" && python3 "$oracle/compare" --max-report 100000 \
     "$work/$corpus.oracle.jsonl" "$work/$corpus.ours.jsonl" > "$report") || true
  summary="$(tail -n 1 "$report")"
  unexpected=()
  known_here=0
  while IFS= read -r path; do
    if grep -qxF "$corpus/$path" "$known" 2>/dev/null; then
      known_here=$((known_here + 1))
    else
      unexpected+=("$path")
    fi
  done < <(sed -n 's/^FAIL //p' "$report" | sed 's/: .*//')
  echo "$corpus ($mode): $summary ($known_here known)"
  if [ ${#unexpected[@]} -gt 0 ]; then
    status=1
    echo "  disagreeing files not in $(basename "$known"):"
    for path in "${unexpected[@]}"; do
      echo "    $corpus/$path"
      grep -A2 -F "FAIL $path: " "$report" | sed 's/^/      /'
    done
  fi
  # Entries that agree now should leave the list.
  if [ -f "$known" ]; then
    while IFS= read -r entry; do
      case "$entry" in "$corpus"/*) ;; *) continue ;; esac
      path="${entry#"$corpus"/}"
      if ! grep -qF "FAIL $path: " "$report"; then
        echo "  $entry agrees now: remove it from $(basename "$known")"
      fi
    done < <(grep -v '^\s*\(#\|$\)' "$known")
  fi
done
exit "$status"
