#!/usr/bin/env bash
# The .deb for a Linux target: deb.sh CHECK TARGET, CHECK one of
#   files        the program, manual page, copyright, changelog and lintian override
#   runs         the program writes the report (under qemu for another processor)
#   write-error  with standard output on /dev/full it fails loudly
#   manual       the manual page renders, naming this version
#   program      stripped, static, hardened, and the .tar.gz's program byte for byte
#   copyright    the copyright file names the MIT licence and the libraries linked in
#   fields       name, version, architecture, section, priority, maintainer,
#                description, Built-Using as dpkg gives it, the changelog's version
#   lintian      lintian --pedantic finds no error or warning
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file deb "$target")
dpkg-deb -x "$release/$file" "$work/root"
root=$work/root/usr
runner "$target"
docs=share/doc/$package
field() { dpkg-deb -f "$release/$file" "$1"; }

# built_using COMPILER: the source packages of the compiler's libc.a and libstdc++.a.
built_using() {
  local library path owner
  for library in libc.a libstdc++.a; do
    path=$(realpath "$("$1" -print-file-name="$library")")
    owner=$(c dpkg-query -S "$path" | sed -n '$s/: .*//p')  # "package[:arch]: file"
    dpkg-query -W -f='${source:Package} (= ${source:Version})\n' "$owner"
  done | c sort -u | paste -sd, - | sed 's/,/, /g'
}

case $check in
  files)
    expect_files "$root" "bin/$name" "share/man/man1/$name.1.gz" "$docs/copyright" "$docs/changelog.gz" \
      "share/lintian/overrides/$package"
    ;;
  runs) expect_report "$report" "${run[@]}" "$root/bin/$name" ;;
  write-error) expect_write_error "${run[@]}" "$root/bin/$name" ;;
  manual) expect_manual "$root/share/man/man1/$name.1.gz" ;;
  program)
    expect_program "$root/bin/$name" "$target"
    unpack_tgz "$target" "$work/tgz"
    cmp "$tgz_root/bin/$name" "$root/bin/$name" || fail "$file and the .tar.gz hold other programs"
    ok "$file holds the .tar.gz's program"
    ;;
  copyright)
    expect_text "$root/$docs/copyright" 'the program and the libraries linked in' 'MIT License' "${linux_notices[@]}"
    ;;
  fields)
    for pair in Package:$package Version:$version Architecture:$target Section:utils Priority:optional; do
      [ "$(field "${pair%%:*}")" = "${pair#*:}" ] || fail "$file: ${pair%%:*} is '$(field "${pair%%:*}")', not ${pair#*:}"
    done
    [ -n "$(field Maintainer)" ] || fail "$file: no Maintainer"
    [ "$(field Description | wc -l)" -ge 2 ] || fail "$file: no extended description"
    compiler=$(column "$target" compiler)-g++
    [ "$target" != "$(c dpkg --print-architecture)" ] || compiler=g++
    expected=$(built_using "$compiler")
    [ "$(field Built-Using)" = "$expected" ] || fail "$file: Built-Using is '$(field Built-Using)', not '$expected'"
    changelog=$(zcat "$root/$docs/changelog.gz")
    [[ $changelog == "$package ($version) "* ]] || fail "$file: the Debian changelog's newest entry is not $version"
    ok "$file's fields name $package $version for $target, built using $expected"
    ;;
  lintian)
    lintian --fail-on error,warning --display-info --pedantic "$release/$file" || fail "lintian found problems in $file"
    ok "lintian finds no error or warning in $file"
    ;;
  *) fail "no check $check" ;;
esac
