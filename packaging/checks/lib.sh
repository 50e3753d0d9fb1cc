# shellcheck shell=bash
# The helpers that every check script sources. A check script is run by ctest
# from the top of the source tree as "bash packaging/checks/KIND.sh CHECK
# [TARGET]", with these in its environment (packaging/checks/CMakeLists.txt):
#   CHECK_NAME   the test's name, such as deb/s390x/runs
#   CHECK_WORK   its work folder, emptied here, kept after the run
#   CHECK_ROOT   the folder of every test's work folder
#   RELEASE_DIR  the release, holding MANIFEST
#   DESCRIPTION  the release's description (fact, target_field, ... read it)
#   PROGRAM, PACKAGE, VERSION  the program's name, the package's, the version
#   CHECK_TRIES  2 for a check that gets a second try (below), else unset
# A check exits 0 when it passes, 77 when this machine lacks what it needs
# (ctest shows it as skipped, with the reason, which packaging/check lists), and
# otherwise fails, saying why on standard error. A check that leaves a process
# running fails (finish, below).
set -Eeuo pipefail
# A command that fails inside $(...) fails the substitution too, and so the
# assignment that reads it: a tool's failure is never read as empty output.
shopt -s inherit_errexit
# A bare command that fails names itself, and the lines that called it.
on_error() {
  local status=$? i where=""
  for ((i = 0; i < ${#BASH_LINENO[@]} - 1; i++)); do
    where+=" ${BASH_SOURCE[i + 1]##*/}:${BASH_LINENO[i]}"
  done
  echo "FAILED: $BASH_COMMAND (status $status), at$where" >&2
  exit 1
}
trap on_error ERR

# A check whose test sets CHECK_TRIES=2 runs Windows programs under Wine, which
# now and then fails one by itself, with a status and not a word why; such a
# check gets a second try, after the first has shown what it saw. A fault of
# ours fails both.
if [ "${CHECK_TRIES:-1}" -gt 1 ]; then
  status=0
  CHECK_TRIES=1 bash "$0" "$@" || status=$?
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then exit "$status"; fi
  echo "check: $CHECK_NAME failed (status $status); trying it once more, from the start"
  CHECK_TRIES=1 exec bash "$0" "$@"
fi

echo "check: $CHECK_NAME ($0 $*), work folder $CHECK_WORK"
work=$CHECK_WORK
rm -rf "$work"
mkdir -p "$work"
# What the check's tools put in TMPDIR stays in its work folder. A folder that
# must have a short path (a socket's, podman's run root) goes in short_tmp, the
# TMPDIR the suite was given, and the check removes it when it ends.
short_tmp=${TMPDIR:-/tmp}
export TMPDIR=$work/tmpdir
mkdir "$TMPDIR"

# at_exit COMMAND...: a step of the check's clean-up, such as ending a server it
# started; the steps run when the check ends, the last one first.
exit_steps=()
at_exit() { exit_steps+=("$(printf '%q ' "$@")"); }

# A clone's path may be long and hold blanks and letters beyond ASCII, and so
# the work folder's; a tool that cannot take such a path (rpmbuild refuses
# blanks, make's recursive calls split its own path, lintian misreads what it
# unpacks under such a TMPDIR) is handed a short one, in a folder of the
# check's own in short_tmp, which goes when the check ends.
short_dir=$(mktemp -d "$short_tmp/check.XXXXXX")
at_exit rm -rf "$short_dir"
# short_link NAME PATH: prints a short path to PATH, a symbolic link NAME in that folder.
short_link() {
  ln -s "$2" "$short_dir/$1"
  printf '%s\n' "$short_dir/$1"
}
# short_folder NAME: prints the path of a new, empty folder NAME in that folder.
short_folder() {
  mkdir "$short_dir/$1"
  printf '%s\n' "$short_dir/$1"
}

# running_with [PATH]: the processes still running that this check started
# (packaging/lib/processes.sh): those that carry its CHECK_WORK in their
# environment, or name a path in it, or work in it, but those handed over to a
# fixture (hand_over_running); or the same of PATH, given PATH.
# shellcheck source=packaging/lib/processes.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/processes.sh"
handed_over=" "
running_with() {
  local path=${1:-$CHECK_WORK}
  # shellcheck disable=SC2086 # the handed-over PIDs, a word each
  processes_of "CHECK_WORK=$path" "$path" $handed_over
}
left_running() { running_with; }
# hand_over_running: what this check has left running so far is its
# fixture's, whose clean-up ends it (as rebuild/unmount ends disorderfs).
hand_over_running() {
  local left pid
  left=$(left_running)
  while read -r pid _; do [ -z "$pid" ] || handed_over+="$pid "; done <<<"$left"
  [ -z "$left" ] || echo "left running for the fixture's clean-up: $left"
}

# serve_folder FOLDER LOG: an HTTP server of FOLDER on 127.0.0.1, on a port of
# its own, until the check ends; its words go to LOG.
serve_folder() {
  : >"$2"
  python3 -u -m http.server --bind 127.0.0.1 --directory "$1" 0 >"$2" 2>&1 &
  at_exit kill "$!"
}
# served_port LOG: the port of the server serve_folder started with LOG, once it listens.
served_port() {
  local port
  for _ in $(seq 100); do
    port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$1")
    [ -z "$port" ] || break
    sleep 0.1
  done
  [ -n "$port" ] || fail "the server did not start: $(cat "$1")"
  echo "$port"
}

# finish: the check's end. Its clean-up steps run, then no process it started
# may be left: one that outlives them by five seconds is ended, and the check fails,
# naming it.
finish() {
  local status=$? i left
  trap - ERR
  for ((i = ${#exit_steps[@]} - 1; i >= 0; i--)); do
    eval "${exit_steps[i]}" || echo "check: the clean-up step ${exit_steps[i]}failed" >&2
  done
  SECONDS=0
  while left=$(left_running) && [ -n "$left" ] && [ "$SECONDS" -lt 5 ]; do sleep 0.2; done
  if [ -n "$left" ]; then
    echo "FAILED: left running after the check's clean-up:"$'\n'"$left" >&2
    while read -r pid _; do kill "$pid" 2>/dev/null || true; done <<<"$left"
    exit 1
  fi
  exit "$status"
}
trap finish EXIT
release=$RELEASE_DIR
name=$PROGRAM
package=$PACKAGE
version=$VERSION
report=$PWD/tests/expected_report.txt

fail() {
  trap - ERR
  echo "FAILED: $*" >&2
  exit 1
}
# skip REASON: this machine lacks what the check needs. The reason is kept in
# the work folder's "skipped", which packaging/check lists, with
# packaging/checks/skips, the skips a machine may have.
skip() {
  echo "skipped: $*"
  printf '%s\n' "$*" >"$work/skipped"
  exit 77
}
ok() { echo "ok: $*"; }
# require_tool TOOL: fails, naming the Debian package the plan gives it, where
# TOOL is not on the search path: every tool a check runs is one the machine
# must have, so a missing one is not a skip.
require_tool() {
  command -v "$1" >/dev/null && return
  fail "$1 is not installed (Debian: $(plan_query --arg tool "$1" \
    'first(.check_tools[], .tools[], .ci_tools[] | select(.tool == $tool) | .package) // "no package: the plan names no such tool"'))"
}

# shellcheck source=../lib/description.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/description.sh"
# shellcheck source=../lib/keys.sh
source "$(dirname "${BASH_SOURCE[0]}")/../lib/keys.sh"
# Every Linux target's Debian architecture, read once, so that a loop over them
# cannot run over nothing when the description cannot be read.
all_targets=$(linux_targets)
[ -n "$all_targets" ] || fail "the release description names no Linux target"
# The Windows target's name, and the triplet of the MinGW tools that read its
# programs; none in a release of Linux targets alone (release/long-path's).
windows="" mingw=""
if [ "$(description_query '[.targets[] | select(.system == "windows")] | length')" -gt 0 ]; then
  windows=$(windows_target)
  mingw=$(target_field "$windows" compiler)
fi

# run_logged COMMAND...: the command's output goes to the work folder's log, which
# is shown if it fails.
run_logged() {
  if ! "$@" >>"$work/log" 2>&1; then
    cat "$work/log" >&2
    fail "failed: $*"
  fi
}

# release_file KIND [TARGET]: the name of the release file that MANIFEST lists for
# KIND and TARGET ("-" for a file of the whole release).
release_file() {
  local file
  file=$(awk -v kind="$1" -v target="${2:--}" '$1 == kind && $2 == target { print $3 }' "$release/MANIFEST")
  if [ -z "$file" ] || [ "$(wc -l <<<"$file")" -ne 1 ]; then
    fail "MANIFEST lists not one $1 file for ${2:--}: '$file'"
  fi
  printf '%s\n' "$file"
}

# path_without DIR TOOL...: DIR, made, holds a link to every program of PATH
# but those tools, the first of each name, so that PATH=DIR lacks just them.
path_without() {
  local dir=$1 entry program tool entries
  shift
  mkdir -p "$dir"
  IFS=: read -ra entries <<<"$PATH"
  for entry in "${entries[@]}"; do
    [ -d "$entry" ] || continue
    for program in "$entry"/*; do
      [ -e "$program" ] || continue  # an empty folder's "*"
      tool=${program##*/}
      [[ " $* " == *" $tool "* ]] || [ -e "$dir/$tool" ] || ln -s "$program" "$dir/$tool"
    done
  done
}

# wine_loader: the path of the Wine loader, wine64.
wine_loader() { command -v wine64 || command -v /usr/lib/wine/wine64 || require_tool wine64; }
# wine_server: the path of the Wine server that wine64 comes with.
wine_server() {
  command -v wineserver64 || command -v wineserver || command -v /usr/lib/wine/wineserver64 ||
    fail "no Wine server beside $(wine_loader)"
}
# wine_prefix DIR: makes a fresh 64-bit prefix (WINEPREFIX, which Wine's tools
# read), reached as DIR too, whose one Wine server stays up until the check
# ends. Left to itself the server ends a few seconds after its last program,
# saving the registry, and a program that starts just then can lose it or read
# the registry as it was. A Windows path has at most 260 characters, and a clone
# may be deeper: the prefix is in a short folder of its own, with links there to
# the work folder and the release (wine_link), for the paths that Windows
# programs are given.
wine_prefix() {
  local short server
  short=$(mktemp -d "$short_tmp/wine.XXXXXX")
  at_exit rm -rf "$short"
  mkdir "$short/prefix"
  ln -s "$short/prefix" "$1"
  ln -s "$work" "$short/work"
  ln -s "$release" "$short/release"
  export WINEPREFIX=$short/prefix WINEDEBUG=-all
  run_logged in_c_locale "$(wine_loader)" wineboot -i
  server=$(wine_server)
  "$server" -w
  "$server" -p </dev/null >>"$work/log" 2>&1
  at_exit wine_end
}
# wine_link work|release: the prefix's short link to the work folder or the release.
wine_link() { echo "${WINEPREFIX%/prefix}/$1"; }
# wine_end: the prefix's Wine server ended, and waited for.
wine_end() {
  local server
  server=$(wine_server)
  "$server" -k >>"$work/log" 2>&1 || echo "wineserver -k: no server was running in $WINEPREFIX"
  "$server" -w
}

# gpg_home DIR: GNUPGHOME is DIR, made if it is not there. gpg's agent, and any
# dirmngr or keyboxd, make their sockets in a short folder of the check's own
# in short_tmp, which the files of those names in DIR point to: a socket's path has
# at most 107 bytes, which a work folder deep in a checkout passes, and nothing
# says there is a /run/user. They end with the check, and the folder goes.
gpg_home() {
  local socket
  export GNUPGHOME=$1
  [ -d "$GNUPGHOME" ] || mkdir -p -m 700 "$GNUPGHOME"
  gpg_sockets=$(mktemp -d "$short_tmp/gpg.XXXXXX")
  for socket in S.gpg-agent S.gpg-agent.extra S.gpg-agent.browser S.gpg-agent.ssh S.scdaemon S.dirmngr S.keyboxd; do
    printf '%%Assuan%%\nsocket=%s/%s\n' "$gpg_sockets" "$socket" >"$GNUPGHOME/$socket"
  done
  at_exit gpg_end "$GNUPGHOME" "$gpg_sockets"
}
# gpg_end GNUPGHOME SOCKETS: its agent and servers ended, and their folder removed.
gpg_end() {
  GNUPGHOME=$1 in_c_locale gpgconf --kill all
  rm -rf "$2"
}

# capture FILE COMMAND...: the command's standard output in FILE; when it fails,
# the check fails, saying so with its standard error. For output that a check
# reads line by line, which a pipe into a loop would lose the status of.
capture() {
  local file=$1
  shift
  "$@" >"$file" 2>"$file.err" || fail "$* failed (status $?): $(cat "$file.err")"
}

# signed_release: whether the release is signed already (packaging/sign ran):
# then its .rpm, .zip and .msi files are the rebuild's with signatures added.
signed_release() { [ -e "$release/$(described_file signature)" ]; }

# unsigned_manifest: MANIFEST's lines but those of what signing adds (as the
# plan says, and a trial's line), as the release step wrote it.
unsigned_manifest() {
  capture "$work/signing-lines" plan_query '.files[] | select(.signing.does == "added") | "\(.kind) \(.target) \(.name)"'
  trial_line >>"$work/signing-lines"
  grep -vxF -f "$work/signing-lines" "$release/MANIFEST" || [ $? -eq 1 ] || fail "grep failed on MANIFEST"
}
# without_signature EXE: EXE with its Authenticode signature removed, in place,
# where it has one (a certificate table in its PE header's security directory).
without_signature() {
  local headers
  headers=$(in_c_locale "$mingw-objdump" -p "$1") || fail "objdump cannot read $1"
  if [[ $headers =~ Entry\ 4\ 0*[1-9a-f][0-9a-f]*\ [0-9a-f]+\ Security\ Directory ]]; then
    run_logged in_c_locale osslsigncode remove-signature -in "$1" -out "$1.unsigned"
    mv "$1.unsigned" "$1"
  fi
}

# signing_field KIND TARGET FIELD: what the plan says signing does to that file,
# its signing's FIELD (does, key, by, maker), or nothing where it has none.
signing_field() {
  plan_query --arg kind "$1" --arg target "${2:--}" --arg field "$3" \
    '.files[] | select(.kind == $kind and .target == $target) | .signing[$field] // ""'
}

# signed_kind KIND [TARGET]: whether packaging/sign changes that file, as the
# plan says (in place, or made again).
signed_kind() { [[ $(signing_field "$1" "${2:--}" does) =~ ^(in-place|remade)$ ]]; }

# runner TARGET: the words of the command that runs the target's programs here
# (read -ra splits them): none on this machine's own architecture, else its qemu.
runner() {
  [ "$1" = "$(in_c_locale dpkg --print-architecture)" ] || echo "$(target_field "$1" qemu) -L /usr/$(target_field "$1" compiler)"
}

# oldest_runner TARGET: the same, its qemu on the model of the oldest processor
# its packages are for.
oldest_runner() {
  echo "$(target_field "$1" qemu) -cpu $(target_field "$1" qemu_cpu) -L /usr/$(target_field "$1" compiler)"
}

# build_dir TARGET: the folder the release built TARGET in, as its plan says.
build_dir() { build_folder "$1"; }

# expect_report EXPECTED COMMAND...: the command writes exactly EXPECTED, nothing on
# standard error, and exits 0, within two minutes.
expect_report() {
  local expected=$1 status=0
  shift
  timeout 120 "$@" </dev/null >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 0 ] || fail "$*: exit status $status"
  cmp "$work/out" "$expected" || fail "$*: standard output differs from $expected"
  [ ! -s "$work/err" ] || fail "$*: wrote to standard error: $(cat "$work/err")"
  ok "$* writes the report"
}

# expect_write_error COMMAND...: with standard output on /dev/full the command says
# why on standard error and exits 1.
expect_write_error() {
  local status=0
  timeout 120 "$@" </dev/null >/dev/full 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "$* >/dev/full: exit status $status, not 1"
  [ "$(cat "$work/err")" = "$name: write error: No space left on device" ] ||
    fail "$* >/dev/full: standard error is '$(cat "$work/err")'"
  ok "$* >/dev/full exits 1 with the write error"
}

# expect_manual FILE: the manual page renders with no warning, and its footer names
# this version and the newest CHANGELOG.md entry's date.
expect_manual() {
  local newest date
  newest=$(grep -m 1 '^## ' CHANGELOG.md)
  date=${newest##*(}
  date=${date%)}
  env -u LANGUAGE LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$1" >"$work/manual" 2>"$work/warnings"
  [ ! -s "$work/warnings" ] || fail "$1 renders with warnings: $(cat "$work/warnings")"
  grep -q "^$name $version *$date " <<<"$(tail -n 1 "$work/manual")" ||
    fail "$1: the footer does not name version $version of $date: $(tail -n 1 "$work/manual")"
  ok "$1 renders cleanly, version $version of $date"
}

# expect_program FILE TARGET: a static, hardened Linux program for TARGET's
# machine and class, with no symbol table. readelf's output is read whole first.
# Whether main checks the stack canary needs main's symbol, which a stripped
# program has not: that is checked on the target's build of the program, which
# the target's strip must make into FILE, byte for byte.
expect_program() {
  local sections machine class relro built tools=""
  machine=$(target_field "$2" elf_machine)
  class=$(target_field "$2" elf_class)
  relro=$(target_field "$2" relro)
  sections=$(in_c_locale readelf -S "$1")
  [[ $sections != *.symtab* ]] || fail "$1 is not stripped"
  run_logged cmake -DREADELF=readelf -DEXE="$1" -DMACHINE="$machine" -DCLASS="$class" -DSTATIC=ON \
    -DHARDENED=ON -DRELRO="$relro" -DCANARY=OFF -P tests/linux_executable.cmake
  ok "$1 is a stripped, static $machine $class program with $relro RELRO and a stack that is not executable"
  built=$(build_dir "$2")/$name
  [ "$2" = "$(in_c_locale dpkg --print-architecture)" ] || tools=$(target_field "$2" compiler)-
  "${tools}strip" -o "$work/stripped" "$built" || fail "${tools}strip cannot strip $built"
  cmp -s "$work/stripped" "$1" || fail "$1 is not $built stripped by ${tools}strip, on which the canary is checked"
  run_logged cmake -DREADELF=readelf -DOBJDUMP="${tools}objdump" -DEXE="$built" -DMACHINE="$machine" -DCLASS="$class" -DSTATIC=ON \
    -DHARDENED=ON -DRELRO="$relro" -DCANARY=ON -P tests/linux_executable.cmake
  ok "$1 is $built stripped by ${tools}strip, whose main checks the stack canary"
}

# expect_files DIR FILE...: each FILE is in DIR.
expect_files() {
  local dir=$1 file
  shift
  for file in "$@"; do
    [ -f "$dir/$file" ] || fail "$dir/$file is missing"
  done
  ok "$dir holds $*"
}

# expect_text FILE WHAT PATTERN...: FILE holds each pattern (extended regular expressions).
expect_text() {
  local file=$1 what=$2 text pattern
  shift 2
  text=$(cat "$file")
  for pattern in "$@"; do
    [[ $text =~ $pattern ]] || fail "$file does not name $what ($pattern)"
  done
  ok "$file names $what"
}
linux_notices=('GNU C Library' 'GNU Lesser General[[:space:]]+Public' 'GCC Runtime Library Exception')
windows_notices=('mingw-w64' 'GCC Runtime Library Exception')

# expect_sorted ARCHIVE LISTING: the archive's entries, as listed, are sorted by
# path in the C locale, whatever order the file system gave them.
expect_sorted() {
  [ "$2" = "$(in_c_locale sort <<<"$2")" ] || fail "$1 does not list its entries sorted by path:"$'\n'"$2"
  ok "$1 lists its entries sorted by path"
}

# unpack_tgz TARGET DIR: the target's .tar.gz unpacked into DIR; prints its one
# top folder.
unpack_tgz() {
  local file
  file=$(release_file tgz "$1")
  mkdir -p "$2"
  tar -xzf "$release/$file" -C "$2"
  [ "$(ls "$2")" = "${file%.tar.gz}" ] || fail "$file has not one top folder named as itself"
  echo "$2/${file%.tar.gz}"
}

# unpack_zip DIR: the Windows .zip unpacked into DIR.
unpack_zip() {
  unzip -q "$release/$(release_file zip "$windows")" -d "$1"
}

# linked_files MAP: the files outside the build folder that the link took in,
# by the linker's map (archives that gave a member, objects loaded whole), each
# by its real path, one a line, sorted.
linked_files() {
  local map=$1 build file
  build=$(realpath "$(dirname "$map")")
  sed -n -e 's/^\([^ (]*\.a\)(.*/\1/p' -e 's/^LOAD \([^ ]*\.o\)$/\1/p' "$map" | grep '^/' | in_c_locale sort -u |
    while IFS= read -r file; do
      file=$(realpath "$file")
      [[ $file == "$build"/* ]] || printf '%s\n' "$file"
    done | in_c_locale sort -u
}
# linked_packages MAP: what the link took in, as dpkg names it:
# "package:architecture=version", one a line, sorted.
# shellcheck disable=SC2016 # dpkg-query's own ${fields}
linked_packages() {
  linked_files "$1" | xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -S | sed 's/: .*//' | in_c_locale sort -u |
    xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -W -f='${Package}:${Architecture}=${Version}\n' | in_c_locale sort -u
}
# linked_entries TARGET: what the target's program was linked from, by its
# linker's map, as the notices list it: "source source_version|file (package
# version)" a line, sorted, the package named without this machine's
# architecture or "all".
# shellcheck disable=SC2016 # dpkg-query's own ${fields}
linked_entries() {
  local owners packages
  owners=$(linked_files "$(build_dir "$1")/$name.map" | xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -S)
  packages=$(sed 's/: .*//' <<<"$owners" | in_c_locale sort -u |
    xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -W \
      -f='${binary:Package}|${Package}:${Architecture}|${source:Package} ${source:Version}|${Version}\n')
  in_c_locale awk -F '|' -v native=":$(in_c_locale dpkg --print-architecture)" '
    NR == FNR { shown[$1] = $2; sub(native "$|:all$", "", shown[$1]); source[$1] = $3; version[$1] = $4; next }
    {
      owner = $0; sub(/: .*/, "", owner); file = $0; sub(/.*\//, "", file)
      if (!(owner in source)) { print "dpkg-query -W does not tell of " owner > "/dev/stderr"; exit 1 }
      print source[owner] "|" file " (" shown[owner] " " version[owner] ")"
    }' <(echo "$packages") <(echo "$owners") | in_c_locale sort -u
}
# linked_sources TARGET: the Debian source packages, "source version" a line,
# whose files the target's program was linked from, by its linker's map.
linked_sources() {
  linked_entries "$1" | sed 's/|.*//' | in_c_locale sort -u
}
# packages_licence PACKAGE...: the licence, as an SPDX expression, of a program
# linked from those packages (named without their architecture): the program's
# own, then the licence of each package, by packaging/data/licences (through its
# one reader, as the packages' makers read it), each once, sorted, joined by AND.
packages_licence() {
  in_c_locale /usr/bin/python3 -S packaging/lib/licences.py packaging/data/licences "$@" | sed 's/ AND /\n/g' |
    in_c_locale sort -u | in_c_locale awk -v own="$(fact licence)" '$0 != own { expression = expression " AND " $0 } END { print own expression }'
}
# linked_licence TARGET: the licence of the target's program, by the packages
# its link took in (packages_licence).
linked_licence() {
  local linked_names
  mapfile -t linked_names < <(linked_packages "$(build_dir "$1")/$name.map" | sed 's/[:=].*//')
  packages_licence "${linked_names[@]}"
}
# expect_notices FILE TARGET: the notices FILE names this release's program and,
# under each source package its link took in, exactly the files taken from it,
# each with its package and version.
expect_notices() {
  local named expected
  grep -q "^$name $version for [^ ]*: libraries linked into the program$" "$1" ||
    fail "$1 does not say it is of $name $version: $(grep -m 1 'libraries linked into' "$1" || true)"
  named=$(in_c_locale awk '/^Source package [^ ]* [^ ]*, linked in:$/ { source = $3 " " substr($4, 1, length($4) - 1); next }
      source != "" && /^  / { print source "|" substr($0, 3); next }
      { source = "" }' "$1" | in_c_locale sort)
  expected=$(linked_entries "$2")
  [ -n "$expected" ] || fail "the link map of $2 names no Debian package"
  [ "$named" = "$expected" ] ||
    fail "$1 does not name the libraries linked in (< the link map, > $1):"$'\n'"$(in_c_locale diff <(echo "$expected") <(echo "$named") || true)"
  ok "$1 names $name $version and, by source, the $(wc -l <<<"$expected") files its link took in: $(linked_sources "$2" | paste -sd,)"
}

# readme_blocks HEADING LANGUAGE DIR: README.md's ```LANGUAGE blocks under the
# heading, up to the next heading of any level, each as DIR/block-N (N from 1,
# in their order), and their number; the one reader of README's commands, for
# every check that runs them. A "#" line inside a block is a command's comment,
# not a heading.
readme_blocks() {
  rm -f "$3"/block-*
  in_c_locale awk -v heading="$1" -v language="$2" -v out="$3/block-" '
    /^```/ { fenced = !fenced }
    !fenced && /^#+ / { title = $0; sub(/^#+ /, "", title); under = (title == heading); next }
    under && /^```/ { if (open) { open = 0; close(file) } else if ($0 == "```" language) { open = 1; file = out (++n) }; next }
    open { print > file }' README.md
  find "$3" -maxdepth 1 -name 'block-*' | wc -l
}

# shellcheck source=entries.sh
source "$(dirname "${BASH_SOURCE[0]}")/entries.sh"

# next_version: this version with its last number raised by one, the next
# release's of the update and publish checks.
next_version() {
  local last=${version##*.}
  [[ $last =~ ^[0-9]+$ ]] || fail "version $version does not end in a number"
  echo "${version%.*}.$((last + 1))"
}
# raise_version DIR NEXT: the clone in DIR at version NEXT, with a CHANGELOG.md
# entry of the day after this version's, committed.
raise_version() {
  local dir=$1 next=$2 date
  date=$(in_c_locale date -u -d "$(fact release_date) + 1 day" +%F)
  sed -i "0,/^  VERSION ${version//./\\.}\$/s//  VERSION $next/" "$dir/CMakeLists.txt"
  grep -qx "  VERSION $next" "$dir/CMakeLists.txt" || fail "CMakeLists.txt has no line '  VERSION $version' to raise"
  sed -i "0,/^## /s//## $next ($date)\n\nThe next release, made by the check suite.\n\n## /" "$dir/CHANGELOG.md"
  GIT_COMMITTER_DATE="@$(in_c_locale date -u -d "$date" +%s) +0000" git -C "$dir" -c user.name=Check \
    -c user.email=check@example.invalid commit -q --date="@$(in_c_locale date -u -d "$date" +%s) +0000" -am "Version $next"
}

# small_release DIR FILE...: a release of those files of the release, with the
# build record and the source archive (their lines of MANIFEST and SHA256SUMS,
# as the rpm check's), in DIR, which a signer signs in seconds.
small_release() {
  local dir=$1 file
  shift
  local taken=("$@" "$(release_file record)" "$(release_file source)")
  mkdir -p "$dir"
  for file in "${taken[@]}"; do cp "$release/$file" "$dir/"; done
  printf '%s\n' "${taken[@]}" | awk 'NR == FNR { keep[$0] = 1; next } ($3 in keep) || $1 == "sums"' - \
    "$release/MANIFEST" >"$dir/MANIFEST"
  printf '%s\n' "${taken[@]}" | awk 'NR == FNR { keep[$0] = 1; next } ($2 in keep)' - \
    "$release/$(release_file sums)" >"$dir/$(release_file sums)"
}
# tree_sums DIR: every file under DIR with its SHA-256, sorted.
tree_sums() { (cd "$1" && find . -type f -exec sha256sum {} + | in_c_locale sort); }

# machine_root ROOT UPPER WORK LOWER: ROOT, the files of LOWER (the machine's
# own, /, or another system's root) under an overlay whose changes go to UPPER,
# with the kernel's folders bound in and a tmp and run of its own, in the
# check's mount namespace; a machine that mounts no overlay skips the check.
machine_root() {
  mount -t overlay overlay -o "lowerdir=$4,upperdir=$2,workdir=$3" "$1" 2>"$work/mount.log" ||
    skip "no overlay of the machine's files can be mounted here: $(cat "$work/mount.log")"
  local folder
  for folder in proc sys dev dev/pts; do mount --bind "/$folder" "$1/$folder"; done
  mount -t tmpfs tmpfs "$1/tmp"
  mount -t tmpfs tmpfs "$1/run"
}
# in_root COMMAND...: COMMAND in the root that root names, in a bare
# environment that keeps the check's work folder (so that a process it leaves
# running is found).
in_root() {
  chroot "$root" env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C \
    CHECK_WORK="$work" "$@"
}

# byte_flipped FILE OFFSET: the byte of FILE at OFFSET changed to another (its
# bits inverted), in place, so that the file is never left as it was.
byte_flipped() {
  local byte
  byte=$(od -An -tu1 -j "$2" -N 1 "$1" | tr -d ' ')
  [ -n "$byte" ] || fail "$1 has no byte at $2"
  # shellcheck disable=SC2059 # the format is the byte's octal escape
  printf "\\$(printf '%03o' $((255 - byte)))" | dd of="$1" bs=1 seek="$2" conv=notrunc status=none
}
