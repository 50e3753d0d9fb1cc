#!/usr/bin/env bash
# The .rpm for a Linux target: rpm.sh CHECK TARGET, CHECK one of
#   lint    rpmlint with the project's settings finds nothing but no-signature
#           (before signing) or unknown-key (after)
#   fields  name, version-release, architecture, not relocatable, requiring only
#           rpm's own features, the description's summary, home page,
#           maintainer and publisher, and a licence that is an SPDX expression: the
#           program's licence
#           and the licence (packaging/data/licences) of each Debian package
#           that the link map says went into the program; its THIRD-PARTY-NOTICES
#           lists, by source package, each file the link map names (expect_notices)
#   entries every entry its header lists, with its type, mode and owner, is the
#           layout's (layouts)
#   records rpm -K finds its header's and payload's digests right, and each
#           file's SHA-256, size and mode that the header gives (rpm -qp --dump)
#           are those of the payload's file, which holds no other
#   rpm     installed with rpm into an empty root (--ignorearch for another
#           processor), over an older version that the check makes from it:
#           it upgrades, and downgrades and upgrades again; the .tar.gz's
#           program, on PATH, which runs, the manual page,
#           LICENSE and THIRD-PARTY-NOTICES the %license files, in
#           /usr/share/licenses, rpm -qil, rpm -V clean and then reporting a
#           changed file, and rpm -e leaving nothing
#   dnf     the same cycle with dnf --installroot (and dnf downgrade), offline, on this machine's
#           architecture only, since dnf installs no other
#   nodocs  dnf --setopt=tsflags=nodocs, as containers install: no documents,
#           but the program with its licence and notices
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file rpm "$target")
arch=$(target_field "$target" rpm_arch)
run_words=$(runner "$target")
read -ra run <<<"$run_words"
# dnf offline: no repository, only the file it is given.
dnf_offline=(--setopt=reposdir=/nonexistent --disablerepo='*' --releasever=1 -y -q)

# rpmlint_settings: the project's rpmlint settings, with the licences an .rpm
# may state: the program's own and those of packaging/data/licences, each
# SPDX identifier and exception once.
rpmlint_settings() {
  local terms
  # shellcheck disable=SC2016 # awk's own fields
  terms=$({ fact licence && in_c_locale awk -F ' *[|] *' '!/^#/ && $1 !~ /^src:/ && NF > 1 { print $2 }' packaging/data/licences; } |
    in_c_locale sed 's/ AND /\n/g')
  cat packaging/formats/rpm/rpmlint.toml
  printf 'ValidLicenses = [%s]\n' "$(in_c_locale sed 's/ WITH .*//' <<<"$terms" | toml_strings)"
  printf 'ValidLicenseExceptions = [%s]\n' "$(in_c_locale sed -n 's/.* WITH //p' <<<"$terms" | toml_strings)"
}

# toml_strings: the lines read, sorted and each once, as TOML strings joined by ", ".
toml_strings() { in_c_locale sort -u | in_c_locale sed 's/.*/"&"/' | in_c_locale paste -sd, | in_c_locale sed 's/,/, /g'; }

# make_older: $work/older.rpm, version 0.0.1 of the package: the release's
# files, as rpm lists them with their kinds (%doc, %license), packed again
# with rpmbuild for the same architecture.
make_older() {
  local files=$work/older-files top=$work/rpmbuild
  mkdir -p "$files" "$top"
  capture "$work/payload" in_c_locale rpm2cpio "$release/$file"
  (cd "$files" && cpio -idm --quiet) <"$work/payload"
  capture "$work/listing" in_c_locale rpm -qp --qf '[%{FILEMODES:perms} %{FILEFLAGS:fflags} %{FILENAMES}\n]' "$release/$file"
  {
    printf '%s\n' '%define __os_install_post %{nil}' '%define _build_id_links none' '%define debug_package %{nil}' \
      "Name: $package" 'Version: 0.0.1' 'Release: 1' 'Summary: the older version, to upgrade from' "License: $(fact licence)" \
      '%description' 'The release'"'"'s files, as version 0.0.1.' '%install' "cp -a '$files/.' \"%{buildroot}/\"" '%files'
    awk '{ path = $NF; kind = (NF == 3 ? $2 : "") }
      $1 ~ /^d/ { print "%dir " path; next }
      kind ~ /l/ { print "%license " path; next }
      kind ~ /d/ { print "%doc " path; next }
      { print path }' "$work/listing"
  } >"$work/older.rpmbuild"
  # No rpm settings of the builder's: HOME is the work folder.
  run_logged in_c_locale env HOME="$work" rpmbuild -bb --target "$arch" --define "_topdir $top" "$work/older.rpmbuild"
  mv "$top/RPMS/$arch/$package-0.0.1-1.$arch.rpm" "$work/older.rpm"
}
# expect_version TOOL WHAT VERSION: after WHAT, rpm in the root says the
# package is at VERSION.
expect_version() {
  local now
  now=$(in_c_locale rpm --root "$root" -q --qf '%{VERSION}-%{RELEASE}' "$package")
  [ "$now" = "$3" ] || fail "after $2, $package is at '$now', not $3"
  ok "$1: after $2, $package is at $3"
}
# to_version TOOL FILE: TOOL, in the root, takes the package to FILE's
# version, up or down.
to_version() {
  if [ "$1" = rpm ]; then
    run_logged in_c_locale rpm --root "$root" -U --oldpackage "${flags[@]}" "$2"
  elif [ "$2" = "$work/older.rpm" ]; then
    run_logged in_c_locale dnf "${dnf_offline[@]}" --installroot="$root" --nogpgcheck downgrade "$2"
  else
    run_logged in_c_locale dnf "${dnf_offline[@]}" --installroot="$root" --nogpgcheck install "$2"
  fi
}

# install_cycle TOOL: with TOOL, into an empty root: installs an older
# version, upgrades to the release's, checks it, downgrades and upgrades
# again, then removes it.
install_cycle() {
  local tool=$1 verify left found
  root=$work/root flags=()
  mkdir "$root"
  make_older
  if [ "$tool" = rpm ]; then
    [ "${#run[@]}" -eq 0 ] || flags=(--ignorearch)
    run_logged in_c_locale rpm --root "$root" --initdb
    run_logged in_c_locale rpm --root "$root" -i "${flags[@]}" "$work/older.rpm"
  else
    run_logged in_c_locale dnf "${dnf_offline[@]}" --installroot="$root" --nogpgcheck install "$work/older.rpm"
  fi
  expect_version "$tool" "installing version 0.0.1 into an empty root" 0.0.1-1
  to_version "$tool" "$release/$file"
  expect_version "$tool" "the upgrade to $file" "$version-1"
  found=$(PATH=$root/usr/bin:$PATH command -v "$name") || fail "$name is not on PATH after installing $file"
  [ "$found" = "$root/usr/bin/$name" ] || fail "$name on PATH is $found, not $root/usr/bin/$name"
  licences=/usr/share/licenses/$package
  tgz_root=$(unpack_tgz "$target" "$work/tgz")
  cmp "$tgz_root/bin/$name" "$root/usr/bin/$name" || fail "$file: the program is not the .tar.gz's"
  expect_report "$report" "${run[@]}" "$found"
  gzip -t "$root/usr/share/man/man1/$name.1.gz" || fail "$file: the manual page is not compressed"
  expect_manual "$root/usr/share/man/man1/$name.1.gz"
  [ "$(in_c_locale rpm --root "$root" -q --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$package" | awk 'NF == 2 && $1 ~ /l/ { print $2 }')" = \
    "$licences/LICENSE"$'\n'"$licences/THIRD-PARTY-NOTICES" ] ||
    fail "$file: LICENSE and THIRD-PARTY-NOTICES in $licences are not the files marked %license"
  in_c_locale rpm --root "$root" -qil "$package" >"$work/rpm-qil" || fail "rpm -qil $package fails"
  expect_text "$work/rpm-qil" 'its licence, address and files' "License +: $(fact licence) AND " 'URL +: https://' \
    "/usr/bin/$name" "$licences/THIRD-PARTY-NOTICES"
  verify=$(in_c_locale rpm --root "$root" -V "$package") || fail "rpm -V finds changes in a new installation: $verify"
  echo 'changed' >>"$root/usr/share/doc/$package/README.md"
  ! verify=$(in_c_locale rpm --root "$root" -V "$package") || fail "rpm -V misses a changed README.md"
  [ "$verify" = "S.5....T.  d /usr/share/doc/$package/README.md" ] || fail "rpm -V reports: $verify"
  ok "rpm -V is clean, and reports a changed file"
  to_version "$tool" "$work/older.rpm"
  expect_version "$tool" "the downgrade to 0.0.1" 0.0.1-1
  to_version "$tool" "$release/$file"
  expect_version "$tool" "the upgrade back to $file" "$version-1"
  if [ "$tool" = rpm ]; then
    run_logged in_c_locale rpm --root "$root" -e "$package"
  else
    run_logged in_c_locale dnf "${dnf_offline[@]}" --installroot="$root" remove "$package"
  fi
  # Left: only the standard folders rpm made for the files, which it does not own.
  left=$(find "$root/usr" ! -type d -o -path "$root/usr/share/doc/*")
  [ -z "$left" ] || fail "$tool left files of $file behind: $left"
  ok "$tool removes $package, leaving nothing of it"
}

case $check in
  lint)
    rpmlint_settings >"$work/rpmlint.toml"
    lint=$(in_c_locale rpmlint -c "$work/rpmlint.toml" "$release/$file" 2>&1) || true
    [[ $lint == *'1 packages and 0 specfiles checked'* ]] || fail "rpmlint did not check $file:"$'\n'"$lint"
    # Signing comes after this check (packaging/sign); once signed, rpmlint
    # knows no key of it, which is the user's to import.
    problems=$(grep -E ': [EW]: ' <<<"$lint" | grep -vE ': E: (no-signature|unknown-key [0-9a-f]+)$' || true)
    [ -z "$problems" ] || fail "rpmlint finds in $file:"$'\n'"$problems"
    ok "rpmlint with packaging/formats/rpm/rpmlint.toml and the licences finds nothing but no-signature, or the key it does not know"
    ;;
  fields)
    # rpm warns on standard error of a signature it has no key for; capture keeps that apart.
    capture "$work/fields" in_c_locale rpm -qp --qf '%{NAME} %{VERSION}-%{RELEASE} %{ARCH} %{PREFIXES}\n[%{REQUIRENAME}\n]' \
      "$release/$file"
    fields=$(cat "$work/fields")
    [ "$(head -n 1 <<<"$fields")" = "$package $version-1 $arch (none)" ] ||
      fail "$file: name, version, architecture and relocation are '$(head -n 1 <<<"$fields")'"
    ! tail -n +2 <<<"$fields" | grep -v '^rpmlib(' || fail "$file requires more than rpm itself"
    ok "$file is $package $version-1 for $arch, not relocatable, requiring only rpm's own features"
    capture "$work/stated" in_c_locale rpm -qp --qf '%{SUMMARY}\n%{URL}\n%{PACKAGER}\n%{VENDOR}\n' "$release/$file"
    printf '%s\n' "$(fact summary_capitalised)" "$(fact homepage)" "$(fact maintainer)" "$(fact publisher)" >"$work/described"
    in_c_locale diff "$work/described" "$work/stated" >"$work/stated.diff" ||
      fail "$file: its summary, address, packager and vendor are not the description's (< described, > stated):"$'\n'"$(cat "$work/stated.diff")"
    ok "$file's summary, address, packager and vendor are the description's"
    # The expression: licences, each with an exception or not, joined by AND.
    capture "$work/licence" in_c_locale rpm -qp --qf '%{LICENSE}' "$release/$file"
    licence=$(cat "$work/licence")
    term='[A-Za-z0-9.+-]+( WITH [A-Za-z0-9.+-]+)?'
    [[ $licence =~ ^$term( AND $term)*$ ]] || fail "$file: the licence '$licence' is no SPDX expression"
    # As the link map says: the program's licence and the licence of each package linked in.
    expected=$(linked_licence "$target")
    [ "$licence" = "$expected" ] || fail "$file: the licence is '$licence', not '$expected', that of what the link took in"
    ok "$file's licence is $licence"
    mkdir "$work/payload"
    capture "$work/payload.cpio" in_c_locale rpm2cpio "$release/$file"
    (cd "$work/payload" && in_c_locale cpio -idm --quiet) <"$work/payload.cpio"
    expect_notices "$work/payload/usr/share/licenses/$package/THIRD-PARTY-NOTICES" "$target"
    ;;
  entries)
    rpm_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" rpm
    ;;
  records)
    digests=$(in_c_locale rpm -K --nosignature "$release/$file" 2>&1) || fail "rpm -K: $digests"
    [ "$digests" = "$release/$file: digests OK" ] || fail "rpm -K: $digests"
    ok "rpm -K finds the digests of $file's header and payload right"
    capture "$work/algorithm" in_c_locale rpm -qp --qf '%{FILEDIGESTALGO}' "$release/$file"
    [ "$(cat "$work/algorithm")" = 8 ] || fail "$file's files' digests are not SHA-256 (algorithm $(cat "$work/algorithm"))"
    capture "$work/dump" in_c_locale rpm -qp --dump "$release/$file"
    mkdir "$work/payload"
    capture "$work/payload.cpio" in_c_locale rpm2cpio "$release/$file"
    capture "$work/payload.list" in_c_locale cpio -tv --quiet --numeric-uid-gid <"$work/payload.cpio"
    (cd "$work/payload" && in_c_locale cpio -idm --quiet) <"$work/payload.cpio"
    # Each as "path mode size SHA-256", the header's and the payload's.
    awk '{ print $1, substr($5, length($5) - 3), $2, ($5 ~ /^010/ ? $4 : "-") }' "$work/dump" | in_c_locale sort >"$work/recorded"
    while read -r perms _ _ _ size _ _ _ path; do
      path=${path#.}
      digest=-
      [[ $perms != -* ]] || digest=$(sha256sum <"$work/payload$path" | cut -d' ' -f1)
      echo "$path $(octal_mode "$perms") $size $digest"
    done <"$work/payload.list" | in_c_locale sort >"$work/payload.records"
    in_c_locale diff "$work/recorded" "$work/payload.records" >"$work/records.diff" ||
      fail "$file's header does not record its payload's files as they are (< rpm -qp --dump, > the payload):"$'\n'"$(cat "$work/records.diff")"
    ok "$file's header gives each of its $(wc -l <"$work/recorded") payload entries' SHA-256, size and mode as they are"
    ;;
  rpm | dnf)
    # rpm installs files owned by root, so only root can.
    [ "$(id -u)" -eq 0 ] || skip "installing $file needs root"
    install_cycle "$check"
    ;;
  nodocs)
    [ "$(id -u)" -eq 0 ] || skip "installing $file needs root"
    root=$work/root
    run_logged in_c_locale dnf "${dnf_offline[@]}" --setopt=tsflags=nodocs --installroot="$root" --nogpgcheck install \
      "$release/$file"
    expect_files "$root" "usr/bin/$name" "usr/share/licenses/$package/LICENSE" \
      "usr/share/licenses/$package/THIRD-PARTY-NOTICES"
    [ ! -e "$root/usr/share/doc/$package/README.md" ] || fail "dnf installed the documents under nodocs"
    expect_report "$report" "$root/usr/bin/$name"
    ;;
  *) fail "no check $check" ;;
esac
