# shellcheck shell=bash
# Every entry of a package, in one form whatever its format, held to the
# layout of its kind (packaging/checks/layouts): sourced by lib.sh. An entry is
# a line "PATH TYPE MODE OWNER", and " -> TARGET" for a link; TYPE is ls's
# first letter (f for a file), MODE four octal digits with the set-ID, set-GID
# and sticky bits, OWNER uid/gid, or - where the format stores none.

entries_awk=$(dirname "${BASH_SOURCE[0]}")/entries.awk

# tar_entries FILE: the entries of a tar (compressed or not; - is standard input).
tar_entries() {
  in_c_locale tar --numeric-owner --full-time -tvf "$1" >"$work/tar-listing" || fail "tar cannot list $1"
  in_c_locale awk -v format=tar -f "$entries_awk" "$work/tar-listing"
}
# zip_entries FILE: the entries of a zip, as zipinfo lists their modes.
zip_entries() {
  capture "$work/zip-listing" in_c_locale zipinfo "$1"
  in_c_locale awk -v format=zip -f "$entries_awk" "$work/zip-listing"
}
# rpm_entries FILE: the entries an .rpm's header lists.
rpm_entries() {
  capture "$work/rpm-listing" in_c_locale rpm -qp --qf '[%{FILEMODES:perms} %{FILEUSERNAME}/%{FILEGROUPNAME} %{FILENAMES}\t%{FILELINKTOS}\n]' "$1"
  in_c_locale awk -v format=rpm -f "$entries_awk" "$work/rpm-listing"
}
# deb_entries FILE: a .deb's control members, under DEBIAN/, and its files.
deb_entries() {
  capture "$work/control.tar" in_c_locale dpkg-deb --ctrl-tarfile "$1"
  capture "$work/data.tar" in_c_locale dpkg-deb --fsys-tarfile "$1"
  tar_entries "$work/control.tar" | sed 's,^\./,DEBIAN/,'
  tar_entries "$work/data.tar"
}

# layout KIND [TOP]: the entries KIND's packages must hold, for this release, and
# for a TOP folder; programs are marked x, as the layout writes them.
layout() {
  local exe=""
  [ "${target-}" != "$windows" ] || exe=.exe
  in_c_locale awk -F ' *[|] *' -v kind="$1" -v name="$name" -v package="$package" -v version="$version" \
    -v release="$(fact package_release)" -v dist="$(fact wheel_dist)" -v exe="$exe" -v top="${2-}" '
    /^#/ || $1 != kind { next }
    {
      path = $2
      gsub(/@name@/, name, path); gsub(/@package@/, package, path); gsub(/@version@/, version, path)
      gsub(/@release@/, release, path); gsub(/@dist@/, dist, path); gsub(/@exe@/, exe, path)
      gsub(/@top@/, top, path)
      if (path ~ /@/) { print "layouts: an unknown placeholder in " $2 > "/dev/stderr"; exit 1 }
      print path, $3, $4, $5
    }' "$(dirname "${BASH_SOURCE[0]}")/layouts" | in_c_locale sort
}

# expect_entries WHAT ENTRIES KIND [TOP]: ENTRIES (a file, in the form above) are
# WHAT's, a package of KIND: no set-ID or set-GID bit, the exec bit on the
# programs alone, and exactly the layout's entries, nothing more and nothing less.
expect_entries() {
  local what=$1 entries=$2 kind=$3 expected=$work/layout-$3 actual=$work/entries-$3 odd
  layout "$kind" "${4-}" >"$expected.marked"
  [ -s "$expected.marked" ] || fail "packaging/checks/layouts has no entry of kind $kind"
  in_c_locale sort "$entries" >"$actual"
  odd=$(in_c_locale awk '$3 ~ /^[2-7]/' "$actual")
  [ -z "$odd" ] || fail "$what has entries with a set-ID, set-GID or sticky bit:"$'\n'"$odd"
  # A mode with an exec bit, on a file that the layout does not mark a program.
  odd=$(in_c_locale awk 'NR == FNR { if ($2 == "x") program[$1] = 1; next }
    $2 != "d" && $2 != "l" && $3 ~ /[1357]/ && !($1 in program)' "$expected.marked" "$actual")
  [ -z "$odd" ] || fail "$what has the exec bit on entries that are no program:"$'\n'"$odd"
  odd=$(in_c_locale awk 'NR == FNR { if ($2 == "x") program[$1] = 1; next }
    ($1 in program) && $3 !~ /^0[1357][1357][1357]$/' "$expected.marked" "$actual")
  [ -z "$odd" ] || fail "$what has programs without the exec bit:"$'\n'"$odd"
  sed 's/^\([^ ]*\) x /\1 f /' "$expected.marked" >"$expected"
  in_c_locale diff "$expected" "$actual" >"$work/entries.diff" ||
    fail "$what does not hold exactly its layout's entries (< packaging/checks/layouts, > $what):"$'\n'"$(cat "$work/entries.diff")"
  ok "$what holds exactly its layout's $(wc -l <"$actual") entries, with their types, modes and owners: the exec bit on its programs alone, no set-ID bit"
}

# octal_mode PERMS: ls's mode letters (-rwxr-xr-x) as four octal digits.
octal_mode() { in_c_locale awk -v format=mode -f "$entries_awk" <<<"$1"; }

# expect_zip_crcs FILE: unzip -t finds the CRC-32 that the zip records of each
# of its entries right.
expect_zip_crcs() {
  local tested
  tested=$(in_c_locale unzip -tq "$1" 2>&1) || fail "unzip -t finds $1's entries other than it records them: $tested"
  [ "$tested" = "No errors detected in compressed data of $1." ] ||
    fail "unzip -t finds $1's entries other than it records them: $tested"
  ok "unzip -t finds the CRC-32 of each of $1's entries right"
}
