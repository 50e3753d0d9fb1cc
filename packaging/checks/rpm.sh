#!/usr/bin/env bash
# The .rpm for a Linux target: rpm.sh CHECK TARGET, CHECK one of
#   lint    rpmlint with the project's settings finds nothing but no-signature
#   fields  name, version-release, architecture, licence, not relocatable, and
#           requiring only rpm's own features
#   rpm     installed with rpm into an empty root (--ignorearch for another
#           processor): the .tar.gz's program, which runs, the manual page,
#           LICENSE the one %license file, rpm -qil, rpm -V clean and then
#           reporting a changed file, and rpm -e leaving nothing
#   dnf     the same cycle with dnf --installroot, offline, on this machine's
#           architecture only, since dnf installs no other
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file rpm "$target")
arch=$(column "$target" rpm_arch)
runner "$target"
# dnf offline: no repository, only the file it is given.
dnf_offline=(--setopt=reposdir=/nonexistent --disablerepo='*' --releasever=1 -y -q)

# install_cycle TOOL: installs, checks and removes the package with TOOL.
install_cycle() {
  local tool=$1 root=$work/root flags=() verify left
  mkdir "$root"
  if [ "$tool" = rpm ]; then
    [ "${#run[@]}" -eq 0 ] || flags=(--ignorearch)
    run_logged c rpm --root "$root" --initdb
    run_logged c rpm --root "$root" -i "${flags[@]}" "$release/$file"
  else
    run_logged c dnf "${dnf_offline[@]}" --installroot="$root" --nogpgcheck install "$release/$file"
  fi
  ok "$tool installs $file into an empty root"
  unpack_tgz "$target" "$work/tgz"
  cmp "$tgz_root/bin/$name" "$root/usr/bin/$name" || fail "$file: the program is not the .tar.gz's"
  expect_report "$report" "${run[@]}" "$root/usr/bin/$name"
  gzip -t "$root/usr/share/man/man1/$name.1.gz" || fail "$file: the manual page is not compressed"
  expect_manual "$root/usr/share/man/man1/$name.1.gz"
  [ "$(c rpm --root "$root" -q --qf '[%{FILEFLAGS:fflags} %{FILENAMES}\n]' "$package" | awk '$1 ~ /l/ { print $2 }')" = \
    "/usr/share/doc/$package/LICENSE" ] || fail "$file: LICENSE is not the one file marked %license"
  c rpm --root "$root" -qil "$package" >"$work/rpm-qil" || fail "rpm -qil $package fails"
  expect_text "$work/rpm-qil" 'its licence, address and files' 'License +: MIT' 'URL +: https://' \
    "/usr/bin/$name" "/usr/share/doc/$package/THIRD-PARTY-NOTICES"
  verify=$(c rpm --root "$root" -V "$package") || fail "rpm -V finds changes in a new installation: $verify"
  echo 'changed' >>"$root/usr/share/doc/$package/README.md"
  ! verify=$(c rpm --root "$root" -V "$package") || fail "rpm -V misses a changed README.md"
  [ "$verify" = "S.5....T.  d /usr/share/doc/$package/README.md" ] || fail "rpm -V reports: $verify"
  ok "rpm -V is clean, and reports a changed file"
  if [ "$tool" = rpm ]; then
    run_logged c rpm --root "$root" -e "$package"
  else
    run_logged c dnf "${dnf_offline[@]}" --installroot="$root" remove "$package"
  fi
  # Left: only the standard folders rpm made for the files, which it does not own.
  left=$(find "$root/usr" ! -type d -o -path "$root/usr/share/doc/*")
  [ -z "$left" ] || fail "$tool left files of $file behind: $left"
  ok "$tool removes $package, leaving nothing of it"
}

case $check in
  lint)
    lint=$(c rpmlint -c packaging/formats/rpm/rpmlint.toml "$release/$file" 2>&1) || true
    [[ $lint == *'1 packages and 0 specfiles checked'* ]] || fail "rpmlint did not check $file:"$'\n'"$lint"
    # Signing comes after this check (packaging/sign).
    problems=$(grep -E ': [EW]: ' <<<"$lint" | grep -vE ': E: no-signature$' || true)
    [ -z "$problems" ] || fail "rpmlint finds in $file:"$'\n'"$problems"
    ok "rpmlint with packaging/formats/rpm/rpmlint.toml finds nothing but no-signature"
    ;;
  fields)
    fields=$(c rpm -qp --qf '%{NAME} %{VERSION}-%{RELEASE} %{ARCH} %{LICENSE} %{PREFIXES}\n[%{REQUIRENAME}\n]' \
      "$release/$file" 2>/dev/null)
    [ "$(head -n 1 <<<"$fields")" = "$package $version-1 $arch MIT (none)" ] ||
      fail "$file: name, version, architecture, licence and relocation are '$(head -n 1 <<<"$fields")'"
    ! tail -n +2 <<<"$fields" | grep -v '^rpmlib(' || fail "$file requires more than rpm itself"
    ok "$file is $package $version-1 for $arch, MIT, not relocatable, requiring only rpm's own features"
    ;;
  rpm | dnf)
    # rpm installs files owned by root, so only root can.
    [ "$(id -u)" -eq 0 ] || skip "installing $file needs root"
    install_cycle "$check"
    ;;
  *) fail "no check $check" ;;
esac
