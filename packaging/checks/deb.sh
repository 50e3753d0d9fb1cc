#!/usr/bin/env bash
# The .deb for a Linux target: deb.sh CHECK TARGET, CHECK one of
#   files        the program, manual page, copyright, changelog and lintian override
#   entries      every entry, control members and files, with its type, mode and
#                owner, is the layout's (layouts)
#   records      md5sums gives every file's MD5, and no other file; Installed-Size
#                is the files' size as dpkg-gencontrol counts it
#   runs         the program writes the report (under qemu for another processor)
#   write-error  with standard output on /dev/full it fails loudly
#   manual       the manual page renders, naming this version
#   program      stripped, static, hardened, and the .tar.gz's program byte for byte
#   copyright    the copyright file begins with LICENSE, names this version, and
#                under each source package that the link map says went in,
#                exactly the files taken from it, with their packages' versions
#   fields       name, version, architecture, section, priority, maintainer, home
#                page and summary as the release's description has them, Built-Using the
#                source packages the link map says went in, the changelog's version
#   lintian      lintian --pedantic finds no error or warning
#   install      (this machine's architecture, as root) dpkg, in a root of the
#                check's own: an older version, which the check makes from this
#                one, then this one over it, which puts the program on PATH,
#                where it runs by name and writes the report; a downgrade to
#                the older one and an upgrade back; then dpkg -r, which leaves
#                the program off PATH, and dpkg -P, after which dpkg knows
#                nothing of the package and the root is as it was before, file
#                for file, but for dpkg's own database and log
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file deb "$target")
dpkg-deb -x "$release/$file" "$work/root"
root=$work/root/usr
run_words=$(runner "$target")
read -ra run <<<"$run_words"
docs=share/doc/$package
field() { dpkg-deb -f "$release/$file" "$1"; }

# built_using TARGET: the source packages the target's link map says went into
# the program, as a Built-Using field names them.
built_using() {
  linked_sources "$1" | sed 's/ \(.*\)/ (= \1)/' | paste -sd, - | sed 's/,/, /g'
}

case $check in
  files)
    expect_files "$root" "bin/$name" "share/man/man1/$name.1.gz" "$docs/copyright" "$docs/changelog.gz" \
      "share/lintian/overrides/$package"
    ;;
  entries)
    deb_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" deb
    ;;
  records)
    capture "$work/md5sums" in_c_locale dpkg-deb --info "$release/$file" md5sums
    (cd "$work/root" && find . -type f -printf '%P\0' | in_c_locale sort -z | xargs -0r md5sum) >"$work/md5sums.files"
    in_c_locale diff <(in_c_locale sort -k 2 "$work/md5sums") "$work/md5sums.files" >"$work/md5sums.diff" ||
      fail "$file: md5sums does not record every file as it is (< md5sums, > the files):"$'\n'"$(cat "$work/md5sums.diff")"
    ok "$file's md5sums gives the MD5 of each of its $(wc -l <"$work/md5sums.files") files, and of no other"
    # As dpkg-gencontrol counts: each file in KiB, rounded up, and 1 for anything else.
    capture "$work/data.tar" in_c_locale dpkg-deb --fsys-tarfile "$release/$file"
    kib=$(in_c_locale tar -tvf "$work/data.tar" | awk '$NF != "./" { n += (substr($1, 1, 1) == "-" ? int(($3 + 1023) / 1024) : 1) } END { print n }')
    [ "$(field Installed-Size)" = "$kib" ] || fail "$file: Installed-Size is '$(field Installed-Size)', not $kib, what its files take"
    ok "$file's Installed-Size, $kib, is what its files take"
    ;;
  runs) expect_report "$report" "${run[@]}" "$root/bin/$name" ;;
  write-error) expect_write_error "${run[@]}" "$root/bin/$name" ;;
  manual) expect_manual "$root/share/man/man1/$name.1.gz" ;;
  program)
    expect_program "$root/bin/$name" "$target"
    tgz_root=$(unpack_tgz "$target" "$work/tgz")
    cmp "$tgz_root/bin/$name" "$root/bin/$name" || fail "$file and the .tar.gz hold other programs"
    ok "$file holds the .tar.gz's program"
    ;;
  copyright)
    # The program's licence at the top: LICENSE whole (its first line alone
    # may be empty), or, for a licence whose text Debian keeps, the copyright
    # and the file of Debian's that holds the text, which must be there.
    # shellcheck disable=SC2016 # awk's own fields
    common=$(in_c_locale awk -F ' *[|] *' -v licence="$(fact licence)" '!/^#/ && $1 == licence { print $3 }' \
      packaging/data/trove-classifiers)
    [ -n "$common" ] || fail "packaging/data/trove-classifiers has no line for the licence $(fact licence)"
    if [ "$common" = - ]; then
      cmp -n "$(in_c_locale wc -c <LICENSE)" LICENSE "$root/$docs/copyright" ||
        fail "$file's copyright does not begin with the program's licence, LICENSE"
      ok "$file's copyright begins with LICENSE"
    else
      [ -f "$common" ] || fail "$common, which the copyright of $file names for $(fact licence)'s text, is no file here"
      expected=$(printf '%s\n\nLicensed under %s. On Debian systems, its full text is in\n%s.\n' \
        "$(fact copyright)" "$(fact licence)" "$common")
      [ "$(head -n 4 "$root/$docs/copyright")" = "$expected" ] ||
        fail "$file's copyright does not begin with the program's licence, its copyright and $common:"$'\n'"$(head -n 4 "$root/$docs/copyright")"
      ok "$file's copyright names $(fact licence)'s text in $common, which Debian keeps"
    fi
    expect_text "$root/$docs/copyright" 'the libraries linked in' "${linux_notices[@]}"
    expect_notices "$root/$docs/copyright" "$target"
    ;;
  fields)
    for pair in Package:$package Version:$version Architecture:$target Section:utils Priority:optional; do
      [ "$(field "${pair%%:*}")" = "${pair#*:}" ] || fail "$file: ${pair%%:*} is '$(field "${pair%%:*}")', not ${pair#*:}"
    done
    for pair in "Maintainer:$(fact maintainer)" "Homepage:$(fact homepage)"; do
      [ "$(field "${pair%%:*}")" = "${pair#*:}" ] || fail "$file: ${pair%%:*} is '$(field "${pair%%:*}")', not ${pair#*:}"
    done
    [ "$(field Description | head -n 1)" = "$(fact summary)" ] || fail "$file: the summary is not the description's"
    [ "$(field Description | wc -l)" -ge 2 ] || fail "$file: no extended description"
    expected=$(built_using "$target")
    [ "$(field Built-Using)" = "$expected" ] || fail "$file: Built-Using is '$(field Built-Using)', not '$expected'"
    changelog=$(zcat "$root/$docs/changelog.gz")
    [[ $changelog == "$package ($version) "* ]] || fail "$file: the Debian changelog's newest entry is not $version"
    ok "$file's fields name $package $version for $target, built using $expected"
    ;;
  lintian)
    # Its temporary folder is the check's, reached by a short path, under which
    # lintian reads what it unpacks.
    lintian_tmp=$(short_link tmpdir "$TMPDIR")
    TMPDIR=$lintian_tmp lintian --fail-on error,warning --display-info --pedantic "$release/$file" ||
      fail "lintian found problems in $file"
    ok "lintian finds no error or warning in $file"
    ;;
  install)
    [ "$(id -u)" -eq 0 ] || skip "dpkg installs files owned by root, so only root can"
    [ "$target" = "$(in_c_locale dpkg --print-architecture)" ] || fail "dpkg installs only this machine's architecture"
    system=$work/system
    admin=$system/var/lib/dpkg
    mkdir -p "$admin/info" "$admin/updates" "$admin/triggers" "$system/var/log"
    touch "$admin/status" "$admin/available"
    # Maintainer scripts would run in that root, which has no shell: there are none.
    capture "$work/control" in_c_locale dpkg-deb --ctrl-tarfile "$release/$file"
    scripts=$(tar -tf "$work/control" | sed -n 's,^\./\(preinst\|postinst\|prerm\|postrm\|config\)$,\1,p')
    [ -z "$scripts" ] || fail "$file has maintainer scripts, which this check does not run: $scripts"
    # The root as piuparts compares it: every path, its type and mode, but dpkg's own.
    snapshot() { (cd "$system" && find . -path ./var/lib/dpkg -prune -o -path ./var/log -prune -o -printf '%y %m %p\n') | in_c_locale sort; }
    before=$(snapshot)
    # The older version: this one's files, its control file saying 0.0.1.
    dpkg-deb -R "$release/$file" "$work/older"
    sed -i 's/^Version: .*/Version: 0.0.1/' "$work/older/DEBIAN/control"
    run_logged in_c_locale dpkg-deb --root-owner-group -b "$work/older" "$work/older.deb"
    dpkg_in_root() { run_logged in_c_locale dpkg --root="$system" --log="$work/dpkg.log" --force-bad-path "$@"; }
    # shellcheck disable=SC2016 # dpkg-query's own ${fields}
    state() { in_c_locale dpkg-query --admindir="$admin" -W -f='${db:Status-Abbrev}${Version}' "$package" 2>&1 || true; }
    expect_state() {
      local now
      now=$(state)
      [ "$now" = "$2" ] || fail "after $1, dpkg says $package is '$now', not '$2'"
      ok "after $1, dpkg says $package is '$2'"
    }
    dpkg_in_root -i "$work/older.deb"
    expect_state "dpkg -i of version 0.0.1" "ii 0.0.1"
    dpkg_in_root -i "$release/$file"
    expect_state "the upgrade to $file" "ii $version"
    found=$(PATH=$system/usr/bin:$PATH command -v "$name") || fail "$name is not on PATH after installing $file"
    [ "$found" = "$system/usr/bin/$name" ] || fail "$name on PATH is $found, not $system/usr/bin/$name"
    PATH=$system/usr/bin:$PATH expect_report "$report" "$name"
    dpkg_in_root -i "$work/older.deb"
    expect_state "the downgrade to 0.0.1" "ii 0.0.1"
    dpkg_in_root -i "$release/$file"
    expect_state "the upgrade back to $file" "ii $version"
    dpkg_in_root -r "$package"
    ! PATH=$system/usr/bin command -v "$name" || fail "dpkg -r $package leaves $name on PATH"
    dpkg_in_root -P "$package"
    state=$(state)
    [[ $state == *"no packages found matching $package"* ]] || fail "after dpkg -P, dpkg still knows $package: $state"
    after=$(snapshot)
    [ "$after" = "$before" ] ||
      fail "dpkg -P $package leaves the root other than before (< before, > after):"$'\n'"$(in_c_locale diff <(echo "$before") <(echo "$after") || true)"
    ok "installed, upgraded from 0.0.1, run from PATH, downgraded, upgraded, removed and purged: nothing of $package is left"
    ;;
  *) fail "no check $check" ;;
esac
