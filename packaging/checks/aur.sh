#!/usr/bin/env bash
# The AUR recipe, <package>-bin's PKGBUILD and .SRCINFO in one .tar.gz:
# aur.sh CHECK, CHECK one of
#   recipe  the .tar.gz holds <package>-bin/PKGBUILD and .SRCINFO alone, root's;
#           the .SRCINFO is what makepkg --printsrcinfo, as an ordinary user,
#           writes for the PKGBUILD; it names <package>-bin, providing and
#           conflicting with <package>, the version, the licences of what the
#           link of each pacman package's target took in, and for each of their architectures,
#           the target's .tar.gz at the release's address
#           (base_url/version/) with the SHA-256 that SHA256SUMS lists
#   entries every entry, with its type, mode and owner, is the layout's (layouts)
#   build   makepkg builds the PKGBUILD for this machine against a local copy
#           of the release (its https:// address served from file://), and
#           the package goes through pacman's install cycle (install_cycle)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=pacman-root.sh
source "$(dirname "$0")/pacman-root.sh"
# shellcheck source=../formats/pacman/makepkg.sh
source packaging/formats/pacman/makepkg.sh
check=$1
file=$(release_file aur)
pkgname=$package-bin
address=$(fact base_url)/$version
require_tool makepkg
export SOURCE_DATE_EPOCH=0
# The recipe, unpacked where makepkg_in finds it: in $work/makepkg/$pkgname.
mkdir -p "$work/makepkg"
tar -xzf "$release/$file" -C "$work/makepkg"
recipe=$work/makepkg/$pkgname
# srcinfo KEY: each value of KEY in the .SRCINFO, one a line.
srcinfo() { awk -v key="$1" -F ' = ' '{ sub(/^\t/, "") } $1 == key { print substr($0, length(key) + 4) }' "$recipe/.SRCINFO"; }

case $check in
  recipe)
    listing=$(in_c_locale tar --numeric-owner -tvzf "$release/$file" | awk '{ print $2, $6 }')
    [ "$listing" = "0/0 $pkgname/"$'\n'"0/0 $pkgname/.SRCINFO"$'\n'"0/0 $pkgname/PKGBUILD" ] ||
      fail "$file holds not $pkgname/PKGBUILD and .SRCINFO alone, root's:"$'\n'"$listing"
    ok "$file holds $pkgname/PKGBUILD and $pkgname/.SRCINFO, root's"
    makepkg_in "$work/makepkg" "$pkgname" "$(target_field "$(in_c_locale dpkg --print-architecture)" pacman_arch)" -- \
      --printsrcinfo >"$work/srcinfo" 2>"$work/log" || fail "makepkg --printsrcinfo fails: $(cat "$work/log")"
    in_c_locale diff "$recipe/.SRCINFO" "$work/srcinfo" || fail "$file: the .SRCINFO is not makepkg --printsrcinfo's"
    ok "$file's .SRCINFO is what makepkg --printsrcinfo writes for its PKGBUILD"
    for pair in "pkgbase $pkgname" "pkgname $pkgname" "provides $package" "conflicts $package" "pkgver $version" \
      "pkgrel $(fact package_release)"; do
      [ "$(srcinfo "${pair%% *}")" = "${pair#* }" ] ||
        fail "$file: ${pair%% *} is '$(srcinfo "${pair%% *}")', not '${pair#* }'"
    done
    # One licence array serves every architecture, so each one's link must take in the same.
    licences=$(srcinfo license | in_c_locale sort)
    while read -r target; do
      linked=$(linked_licence "$target")
      [ "$licences" = "$(in_c_locale sort <<<"${linked// AND /$'\n'}")" ] ||
        fail "$file: the licences are not those of what the link of $target took in ($linked):"$'\n'"$licences"
    done < <(awk '$1 == "pacman" { print $2 }' "$release/MANIFEST")
    ok "$file's recipe is $pkgname $version, in place of $package, with the licences of what each target's link took in"
    sums=$release/$(release_file sums)
    arches=()
    while read -r target; do
      arch=$(target_field "$target" pacman_arch)
      arches+=("$arch")
      archive=$(release_file tgz "$target")
      [ "$(srcinfo "source_$arch")" = "$address/$archive" ] ||
        fail "$file: source_$arch is '$(srcinfo "source_$arch")', not $address/$archive"
      [ "$(srcinfo "sha256sums_$arch")  $archive" = "$(grep -F "  $archive" "$sums")" ] ||
        fail "$file: sha256sums_$arch is '$(srcinfo "sha256sums_$arch")', not as $sums lists $archive"
    done < <(awk '$1 == "pacman" { print $2 }' "$release/MANIFEST")
    [ "$(srcinfo arch)" = "$(printf '%s\n' "${arches[@]}")" ] ||
      fail "$file: the architectures are '$(srcinfo arch | paste -sd' ')', not the pacman packages' ${arches[*]}"
    ok "$file names, for each of ${arches[*]}, its .tar.gz at $address/ with its sum in SHA256SUMS"
    ;;
  entries)
    tar_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" aur
    ;;
  build)
    target=$(in_c_locale dpkg --print-architecture)
    arch=$(target_field "$target" pacman_arch)
    [ "$arch" != - ] || skip "no Arch port serves $target, this machine"
    # The local copy, where makepkg sees it; the agent fetches the release's
    # addresses, and no other, from it.
    mkdir -p "$work/makepkg/mirror/$version"
    cp "$release/$(release_file tgz "$target")" "$work/makepkg/mirror/$version/"
    printf '%s\n' '#!/bin/sh' "case \$1 in" \
      "  $(fact base_url)/*) exec curl -fsS -o \"\$2\" \"file:///tmp/mirror/\${1#$(fact base_url)/}\" ;;" \
      "  *) echo \"not the release's address: \$1\" >&2; exit 1 ;;" 'esac' >"$work/makepkg/fetch"
    chmod 755 "$work/makepkg/fetch"
    makepkg_in "$work/makepkg" "$pkgname" "$arch" '/tmp/fetch %u %o' -- >"$work/makepkg.log" 2>&1 ||
      fail "makepkg fails on $file's PKGBUILD: $(cat "$work/makepkg.log")"
    built=$work/makepkg/packages/$pkgname-$version-$(fact package_release)-$arch.pkg.tar.zst
    [ -f "$built" ] || fail "makepkg made no ${built##*/}: $(ls "$work/makepkg/packages")"
    grep -q "Downloading $(release_file tgz "$target")" "$work/makepkg.log" ||
      fail "makepkg did not download the .tar.gz: $(cat "$work/makepkg.log")"
    ok "makepkg builds ${built##*/} from $file, downloading the .tar.gz from its address"
    pacman_root "$arch"
    install_cycle "$built" "$pkgname" "$target"
    ;;
  *) fail "no check $check" ;;
esac
