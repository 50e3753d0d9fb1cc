# shellcheck shell=bash
# Reading the release's description and plan. The release file,
# packaging/release.json (each field described in packaging/release.schema.json),
# is checked against its schema; packaging/lib/plan.py writes the description
# from it (run by cmake/release-description.cmake), JSON of the facts, the targets and every
# file by name; packaging/lib/plan.py writes the plan from both. Read with jq.
# Sourced, from the top of the source tree, by packaging/release, check and
# sign, the makers, the checks' lib.sh and .ci/run; the caller
# defines fail. It holds too the helper every script runs its tools with. DESCRIPTION and PLAN name the files; describe makes them.

# describe: checks packaging/release.json against its schema (and the pinned
# keys' file it names against packaging/release-keys.schema.json), makes
# build/description/release.json and build/plan.json from the tree, without a
# compiler, and exports DESCRIPTION and PLAN, their paths.
describe() {
  local log=build/description.log
  mkdir -p build
  /usr/bin/python3 packaging/lib/plan.py validate-release packaging/release.json packaging/release.schema.json >"$log" 2>&1 ||
    fail "$(cat "$log")"
  # And the file of the pinned keys, where it names one.
  local keys
  keys=$(jq -r '.facts.release_keys' packaging/release.json)
  [ "$keys" = none ] ||
    /usr/bin/python3 packaging/lib/plan.py validate "$keys" packaging/release-keys.schema.json >"$log" 2>&1 ||
    fail "$(cat "$log")"
  # Afresh: a cache of a tree since moved or copied would refuse this one.
  rm -rf build/description
  cmake -S . -B build/description -DRELEASE_DESCRIPTION_ONLY=ON >"$log" 2>&1 ||
    fail "cannot write the release's description: $(cat "$log")"
  DESCRIPTION=$PWD/build/description/release.json
  /usr/bin/python3 packaging/lib/plan.py write packaging/release.json "$DESCRIPTION" \
    "$(LC_ALL=C dpkg --print-architecture)" build/plan.json >"$log" 2>&1 || fail "cannot write the plan: $(cat "$log")"
  PLAN=$PWD/build/plan.json
  export DESCRIPTION PLAN
}

# in_c_locale COMMAND...: runs a tool whose words are read, in its own language.
in_c_locale() { env -u LANGUAGE LC_ALL=C "$@"; }

# plan_query JQ-ARGUMENT...: jq's raw answer over the plan.
plan_query() {
  [ -f "${PLAN-}" ] || fail "no release plan: PLAN is '${PLAN-}'"
  jq -e -r "$@" "$PLAN" || fail "the release plan has no answer to jq $*"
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

# windows_target: the name of the Windows target.
windows_target() { description_query '.targets[] | select(.system == "windows") | .target'; }

# target_field TARGET FIELD: that field of the target (Linux or Windows) named TARGET.
target_field() {
  description_query --arg column "$2" --arg target "$1" '.targets[] | select(.target == $target) | .[$column] | strings'
}

# described_file KIND [TARGET]: the name the description gives that file.
described_file() {
  description_query --arg kind "$1" --arg target "${2:--}" \
    '.files[] | select(.kind == $kind and .target == $target) | .name'
}

# build_folder TARGET: the folder the release builds TARGET in (the plan's).
build_folder() { plan_query --arg target "$1" '.builds[] | select(.target == $target) | .folder'; }

# cpack_folder TARGET: the folder the release's cpack writes TARGET's packages into.
cpack_folder() { plan_query --arg target "$1" '.builds[] | select(.target == $target) | .packages'; }

# package_licence FILE CPACK_DIR...: the licence (an SPDX expression) that the
# package step recorded for the program of FILE, in the folder of those that
# made FILE; empty where none did.
package_licence() {
  local file=$1 dir
  shift
  for dir in "$@"; do
    if [ -f "$dir/$file" ]; then cat "$dir/sbom/licence"; return; fi
  done
}

# read_maker_record FILE: what packaging/release (or packaging/sign) hands a
# maker, JSON with named fields: description and plan (their paths), commit
# (the commit record's path, or null), source_date_epoch, packages (the
# release's folder), cpack (the package steps' folders), and source_archive
# and traces, which the makers that need them read (maker_record_path). Sets DESCRIPTION
# and PLAN, which this file's functions read, packages and cpack_dirs, and
# exports SOURCE_DATE_EPOCH to the maker's tools; nothing of the caller's
# environment stands in for any of them.
read_maker_record() {
  local file=$1
  [ -f "$file" ] || fail "no maker's record: '$file'"
  DESCRIPTION=$(jq -e -r '.description | strings' "$file") || fail "$file names no description"
  PLAN=$(jq -e -r '.plan | strings' "$file") || fail "$file names no plan"
  packages=$(jq -e -r '.packages | strings' "$file") && packages=$(realpath "$packages") ||
    fail "$file names no release folder"
  mapfile -t cpack_dirs < <(jq -r '.cpack[]' "$file")
  SOURCE_DATE_EPOCH=$(jq -e -r '.source_date_epoch | numbers' "$file") || fail "$file has no source_date_epoch"
  export DESCRIPTION PLAN SOURCE_DATE_EPOCH
}

# maker_record_path FILE FIELD: the path the maker's record gives for FIELD
# (commit, source_archive, traces), failing where it gives none.
maker_record_path() {
  jq -e -r --arg field "$2" '.[$field] | strings' "$1" || fail "$1 names no $2"
}

# write_maker_record [--source-archive FILE] [--traces DIR] FILE DESCRIPTION PLAN COMMIT EPOCH PACKAGES [CPACK_DIR...]:
# the record read_maker_record reads (COMMIT "" for none), with
# source_archive (the archive a tree was unpacked from, which the release
# releases as it is) and traces (the folder of the steps' traces, which the
# build record is made from), each null unless given.
write_maker_record() {
  local source_archive="" traces=""
  while :; do
    case ${1-} in
      --source-archive) source_archive=$2 ;;
      --traces) traces=$2 ;;
      *) break ;;
    esac
    shift 2
  done
  local file=$1 description=$2 plan=$3 commit=$4 epoch=$5 packages=$6
  shift 6
  jq -n --arg description "$description" --arg plan "$plan" --arg commit "$commit" --argjson epoch "$epoch" \
    --arg packages "$packages" --arg source_archive "$source_archive" --arg traces "$traces" \
    'def given: if . == "" then null else . end; {description: $description, plan: $plan,
      commit: ($commit | given), source_date_epoch: $epoch,
      packages: $packages, cpack: $ARGS.positional,
      source_archive: ($source_archive | given), traces: ($traces | given)}' --args "$@" >"$file" ||
    fail "cannot write the maker's record $file"
}
