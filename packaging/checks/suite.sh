#!/usr/bin/env bash
# The suite's own account of a run: suite.sh CHECK, CHECK one of
#   leftovers  a check that runs a tool which leaves files in TMPDIR (lintian,
#            in deb/<this machine's>/lintian), run as packaging/check runs it
#            with a TMPDIR of the run's own, leaves that empty; and
#            packaging/checks/leftovers names and removes what is left there,
#            failing
#   summary  packaging/checks/summary, given ctest's results of a run with a
#            check skipped, names it with its reason and never says "all
#            checks passed"; with CI set it fails on a skip that
#            packaging/checks/skips does not allow, and takes one it does; and
#            a run where every check passed it calls so, with their number
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
case $1 in
  leftovers)
    native=$(in_c_locale dpkg --print-architecture)
    # The run's TMPDIR, short as packaging/check's is, in the builder's.
    tmp=$(short_folder tmp)
    run_logged env CHECK_NAME="deb/$native/lintian" CHECK_WORK="$work/lintian" TMPDIR="$tmp" \
      bash packaging/checks/deb.sh lintian "$native"
    status=0
    packaging/checks/leftovers "$tmp" >"$work/leftovers" 2>&1 || status=$?
    [ "$status" -eq 0 ] || fail "deb/$native/lintian left in TMPDIR: $(cat "$work/leftovers")"
    [ ! -e "$tmp" ] || fail "packaging/checks/leftovers did not remove the folder"
    ok "deb/$native/lintian leaves nothing in TMPDIR"
    mkdir -p "$tmp/wine-1" "$tmp/rebuild.1" && touch "$tmp/mldbm-elf-1"
    status=0
    packaging/checks/leftovers "$tmp" >"$work/leftovers" 2>&1 || status=$?
    if [ "$status" -ne 1 ] || ! grep -qF "$tmp/wine-1" "$work/leftovers" || ! grep -qF "$tmp/mldbm-elf-1" "$work/leftovers" ||
      ! grep -qF "$tmp/rebuild.1" "$work/leftovers"; then
      fail "packaging/checks/leftovers does not fail naming what is left (status $status): $(cat "$work/leftovers")"
    fi
    [ ! -e "$tmp" ] || fail "packaging/checks/leftovers leaves what it names"
    ok "packaging/checks/leftovers fails naming what is left, and removes it"
    exit 0
    ;;
  summary) ;;
  *) fail "no check $1" ;;
esac
# results NAME:STATUS...: a JUnit file as ctest writes it, for those checks.
results() {
  local pair
  for pair in "$@"; do
    printf '\t<testcase name="%s" classname="%s" time="0.1" status="%s">\n' "${pair%:*}" "${pair%:*}" "${pair#*:}"
  done
}
mkdir -p "$work/runs/authenticode/release" "$work/runs/image/podman"
echo 'the release is not signed yet' >"$work/runs/authenticode/release/skipped"
echo 'podman is not installed' >"$work/runs/image/podman/skipped"
# summary NAME EXPECTED-STATUS RESULTS-ARGUMENT...: the summary's words, in the
# work folder's NAME, and its exit status must be that.
summary() {
  local file=$work/$1 expected=$2 status=0
  shift 2
  results "$@" >"$file.xml"
  packaging/checks/summary "$file.xml" "$work/runs" no >"$file" 2>&1 || status=$?
  [ "$status" -eq "$expected" ] || fail "packaging/checks/summary exits $status, not $expected, for $*: $(cat "$file")"
}
summary allowed 0 sign/gpg:run authenticode/release:notrun
grep -F '  authenticode/release: the release is not signed yet (allowed here: ' "$work/allowed" >/dev/null || \
  fail "the summary does not name the skip, its reason and why it is allowed: $(cat "$work/allowed")"
! grep -i 'all .*checks passed' "$work/allowed" || fail "the summary says all checks passed beside a skip"
[ "$(tail -n 1 "$work/allowed")" = "packaging: 1 of 2 checks passed; 1 skipped, 0 failed" ] ||
  fail "the summary's last line is not the count: $(tail -n 1 "$work/allowed")"
ok "a skip is named with its reason, and the count is not all"
CI=true summary allowed-ci 0 sign/gpg:run authenticode/release:notrun
CI=true summary unlisted 1 sign/gpg:run image/podman:notrun
grep -F 'image/podman: podman is not installed (NOT a skip packaging/checks/skips allows here)' "$work/unlisted" >/dev/null ||
  fail "the summary does not say the skip is not allowed: $(cat "$work/unlisted")"
ok "with CI set, an allowed skip passes, and one the list does not allow fails"
summary failed 1 sign/gpg:run sign/sums:fail
grep -xF '  sign/sums' "$work/failed" >/dev/null || fail "the summary does not name the failed check: $(cat "$work/failed")"
summary all 0 sign/gpg:run sign/sums:run
[ "$(tail -n 1 "$work/all")" = "packaging: all 2 checks passed" ] || fail "a run that passed is not called so: $(cat "$work/all")"
ok "a failure is named, and only a run of passes is all passed"
