#!/usr/bin/env bash
# Shows that two builds print the same bytes: standard output, standard error and exit
# status of `check` over the system library, dist-packages and pyenv's 3.13 library, in all
# four output formats, with no configuration (--isolated --select ALL), with a configuration
# that selects every rule, and with the same configuration plus five per-file-ignore
# entries (named with --config, so its directory is the tree itself).
#
#   bench/policy/identical.sh BEFORE AFTER
set -euo pipefail
before="$(realpath "$1")"
after="$(realpath "$2")"
. "$(dirname "$0")/common.sh"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
write_config "$work/plain.toml"
write_config "$work/five.toml" "$five_entries"

status=0
while read -r tree; do
  for setup in isolated plain five; do
    case "$setup" in
      isolated) options=(--isolated --select ALL) ;;
      *) options=(--config "$work/$setup.toml") ;;
    esac
    for format in full concise json github; do
      for side in before after; do
        binary="$before"
        [ "$side" = after ] && binary="$after"
        (cd "$tree" && "$binary" check "${options[@]}" --output-format "$format" . \
          > "$work/$side.out" 2> "$work/$side.err"; echo "$?" > "$work/$side.status") || true
      done
      verdict=identical
      for part in out err status; do
        cmp -s "$work/before.$part" "$work/after.$part" || verdict="DIFFERENT ($part)"
      done
      [ "$verdict" = identical ] || status=1
      printf '%-50s %-9s %-8s %9s bytes  status %s  %s\n' "$tree" "$setup" "$format" \
        "$(wc -c < "$work/after.out")" "$(cat "$work/after.status")" "$verdict"
    done
  done
done < <(python_trees)
exit "$status"
