# Shared by the run set-up benchmarks: the trees they read and the configurations they use.
# Sourced, not run.

# The five per-file-ignore entries of the comparisons, each concerning other rules.
five_entries='"tests/*" = ["ZV008"]
"*/migrations/*" = ["ALL"]
"**/conftest.py" = ["ZV00"]
"docs/**" = ["ZV01"]
"!src/**" = ["ZV001"]'

# write_config FILE [ENTRIES]: a configuration selecting every rule, with the entries given.
write_config() {
  {
    printf '[tool.zorvik.lint]\nselect = ["ALL"]\n'
    if [ -n "${2:-}" ]; then
      printf '[tool.zorvik.lint.per-file-ignores]\n%s\n' "$2"
    fi
  } > "$1"
}

# The trees the comparisons read, those present on this machine.
python_trees() {
  local tree
  for tree in /usr/lib/python3.11 /usr/lib/python3/dist-packages \
    "$(pyenv root 2>/dev/null || echo "$HOME/.pyenv")/versions/3.13.0/lib/python3.13"; do
    if [ -d "$tree" ]; then
      echo "$tree"
    fi
  done
}
