# shellcheck shell=bash
# Reading cmake/linux-targets, whose columns are found by their names in its
# header, the first line that is not a comment. Sourced, from the top of the
# source tree, by packaging/release, packaging/check, the checks' lib.sh and
# .ci/run; the caller defines fail.

# table_column COLUMN [TARGET]: that column for every target, one a line, or for
# the one whose Debian architecture is TARGET.
table_column() {
  awk -F '|' -v wanted="$1" -v target="${2-}" '
    function trim(s) { gsub(/^ +| +$/, "", s); return s }
    /^#/ { next }
    !header { for (i = 1; i <= NF; i++) index_of[trim($i)] = i; header = 1; next }
    target == "" || trim($index_of["debian_arch"]) == target { print trim($index_of[wanted]) }' cmake/linux-targets
}

# linux_targets: the Debian architecture of every target.
linux_targets() { table_column debian_arch; }

# column TARGET COLUMN: that column for the target whose Debian architecture is TARGET.
column() {
  local value
  value=$(table_column "$2" "$1")
  [ -n "$value" ] || fail "cmake/linux-targets has no $2 for $1"
  printf '%s\n' "$value"
}
