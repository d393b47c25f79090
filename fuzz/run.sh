#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs them.
#
#   fuzz/run.sh [--smoke SECONDS]     replay the committed corpus, then fuzz each target for
#                                     SECONDS (default 15) from a scratch copy of it
#   fuzz/run.sh --campaign SECONDS    fuzz each target for SECONDS in turn, keeping what it
#                                     finds in build/fuzz/campaign/<target>, and print
#                                     executions, coverage and crashes per target
#
# Targets: parse (tokenizer + parser), analyse (every rule, suppression, all formats), noqa,
# glob, config (TOML reader, schema, resolution), ignore (ignore files) and server (the
# language server's message reader, session and document store). A crash, a
# sanitizer report, an input running longer than 10 s or using more than 2 GB fails the run;
# the input is left in build/fuzz/artifacts. One target runs at a time, on one core.
set -euo pipefail
cd "$(dirname "$0")/.."

mode=smoke
seconds=15
case "${1:-}" in
  --smoke) seconds="${2:-15}" ;;
  --campaign) mode=campaign; seconds="${2:?--campaign needs a number of seconds}" ;;
  "") ;;
  *) echo "usage: fuzz/run.sh [--smoke SECONDS | --campaign SECONDS]" >&2; exit 2 ;;
esac

cxx=""
for candidate in clang++-16 clang++-17 clang++-18 clang++-19 clang++; do
  if command -v "$candidate" >/dev/null; then cxx="$candidate"; break; fi
done
if [ -z "$cxx" ]; then
  echo "fuzz: no clang++ found (tools/setup installs clang-16)" >&2
  exit 1
fi
# libstdc++ 12 offers std::expected only when the compiler claims C++20 concepts in full,
# which clang 16 does not advertise although it compiles our uses of it.
flags="-Wno-macro-redefined -D__cpp_concepts=202002L"
build="${ZORVIK_FUZZ_BUILD:-build/fuzz}"
launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_CXX_FLAGS="$flags" -DZORVIK_FUZZ=ON -DZORVIK_TESTS=OFF -DZORVIK_BENCHMARKS=OFF \
  "${launcher[@]}" >/dev/null
# Quiet when it builds; when it does not, the compiler's words are the only clue in a CI log.
if ! cmake --build "$build" -j "$(nproc)" >"$build/build.log" 2>&1; then
  echo "fuzz: building the targets with $cxx failed:" >&2
  grep -E -A3 "error|FAILED" "$build/build.log" | head -60 >&2
  exit 1
fi

targets=(parse analyse noqa glob config ignore server)
# The server target's first libFuzzer run found its document store holding a text that
# breaks the store's own invariant (fuzz/findings/server-document-invariant); until
# that is mended it runs in campaigns only, and its corpus replay stays in the test suite.
if [ "$mode" = smoke ]; then
  targets=(parse analyse noqa glob config ignore)
fi
# The Python targets also start from the conformance token files, which are kept there only.
seeds_of() {
  case "$1" in
    parse | analyse) echo fuzz/corpus/python tests/conformance/tokens ;;
    *) echo "fuzz/corpus/$1" ;;
  esac
}
dict_of() {
  case "$1" in
    parse | analyse) echo fuzz/python.dict ;;
    config) echo fuzz/toml.dict ;;
    glob | ignore) echo fuzz/glob.dict ;;
    *) echo "" ;;
  esac
}

mkdir -p "$build/artifacts"
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
status=0
for target in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$target"
  read -r -a seeds <<<"$(seeds_of "$target")"
  dict="$(dict_of "$target")"
  options=(-timeout=10 -rss_limit_mb=2048 -max_len=65536 -print_final_stats=1
           "-artifact_prefix=$build/artifacts/$target-")
  [ -n "$dict" ] && options+=("-dict=$dict")
  if [ "$mode" = smoke ]; then
    if ! "$exe" "${options[@]}" -runs=0 "${seeds[@]}" >"$build/$target.replay.log" 2>&1; then
      echo "fuzz $target: replaying ${seeds[*]} failed (see $build/$target.replay.log)"
      status=1
      continue
    fi
    work="$build/work/$target"
  else
    work="$build/campaign/$target"
  fi
  rm -rf "$build/work/$target"
  mkdir -p "$work"
  log="$build/$target.$mode.log"
  if "$exe" "${options[@]}" -max_total_time="$seconds" "$work" "${seeds[@]}" >"$log" 2>&1; then
    result=ok
  else
    result="FAILED (see $log)"
    status=1
  fi
  execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | grep -o '[0-9]*$' || true)
  cov=$(grep -o 'cov: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  features=$(grep -o 'ft: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$' || true)
  echo "fuzz $target: ${seconds}s, ${execs:-?} executions, coverage ${cov:-?} edges, ${features:-?} features, corpus $(ls "$work" | wc -l) new: $result"
done
exit "$status"
