# shellcheck shell=bash
# Reading the release's description (cmake/release-description.cmake), JSON
# that CMake writes at configure time, with jq. Sourced, from the top of the
# source tree, by packaging/release, check and sign, the image's builder, the
# checks' lib.sh and .ci/run; the caller defines fail. DESCRIPTION names the
# file; describe makes it.

# describe: makes build/description/release.json from the tree, without a
# compiler, and exports DESCRIPTION, its path.
describe() {
  local log=build/description.log
  # Afresh: a cache of a tree since moved or copied would refuse this one.
  rm -rf build/description
  mkdir -p build
  cmake -S . -B build/description -DRELEASE_DESCRIPTION_ONLY=ON >"$log" 2>&1 ||
    fail "cannot write the release's description: $(cat "$log")"
  DESCRIPTION=$PWD/build/description/release.json
  export DESCRIPTION
}

# description_query JQ-ARGUMENT...: jq's raw answer over the description,
# failing where jq fails or the description is missing.
description_query() {
  [ -f "${DESCRIPTION-}" ] || fail "no release description: DESCRIPTION is '${DESCRIPTION-}'"
  jq -e -r "$@" "$DESCRIPTION" || fail "the release description has no answer to jq $*"
}

# fact NAME: one of the release's facts (name, package, version, summary, ...).
fact() { description_query --arg fact "$1" '.[$fact] | strings'; }

# table_column COLUMN [TARGET]: that column for every Linux target, one a line,
# or for the one whose Debian architecture is TARGET.
table_column() {
  description_query --arg column "$1" --arg target "${2-}" \
    '.targets[] | select(.system == "linux" and ($target == "" or .target == $target)) | .[$column] | strings'
}

# linux_targets: the Debian architecture of every Linux target.
linux_targets() { table_column debian_arch; }

# column TARGET COLUMN: that column for the target (Linux or Windows) named TARGET.
column() {
  description_query --arg column "$2" --arg target "$1" '.targets[] | select(.target == $target) | .[$column] | strings'
}

# described_file KIND [TARGET]: the name the description gives that file.
described_file() {
  description_query --arg kind "$1" --arg target "${2:--}" \
    '.files[] | select(.kind == $kind and .target == $target) | .name'
}
