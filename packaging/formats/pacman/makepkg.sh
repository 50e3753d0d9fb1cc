# shellcheck shell=bash
# What the Arch Linux packages and the AUR recipe share: their PKGBUILD, and
# makepkg run as an unprivileged user that sees nothing of the builder's.
# Sourced, from the top of the source tree, by packaging/formats/pacman/make,
# packaging/formats/aur/make and their checks; the caller sources
# packaging/lib/description.sh (with DESCRIPTION set) and defines fail.

# quoted TEXT: TEXT in single quotes, as bash reads it back.
quoted() { printf "'%s'" "${1//\'/\'\\\'\'}"; }

# pkgbuild PKGNAME LICENCE [ARCH SOURCE SHA256]...: writes the PKGBUILD of
# PKGNAME, which installs a target's .tar.gz as Arch's guidelines lay a package
# out: the program in /usr/bin, its manual in /usr/share/man (makepkg
# compresses it), README.md and CHANGELOG.md in /usr/share/doc/PKGNAME, LICENSE
# and THIRD-PARTY-NOTICES in /usr/share/licenses/PKGNAME. LICENCE is the SPDX
# expression of what the program carries (its terms joined by AND), given as
# pacman lists licences, a term each. Each ARCH's source is that target's
# .tar.gz, a file name or an address, with its SHA-256. A PKGNAME other than
# the package's own (the AUR's -bin) provides the package and conflicts with it.
pkgbuild() {
  local pkgname=$1 licence=$2 name package arches=() sources=() terms=() term
  shift 2
  name=$(fact name)
  package=$(fact package)
  while [ $# -gt 0 ]; do
    arches+=("$(quoted "$1")")
    sources+=("source_$1=($(quoted "$2"))" "sha256sums_$1=($(quoted "$3"))")
    shift 3
  done
  licence+=" AND "
  while [ -n "$licence" ]; do
    term=${licence%% AND *}
    terms+=("$(quoted "$term")")
    licence=${licence#"$term AND "}
  done
  printf '%s\n' "# Maintainer: $(fact maintainer)" "pkgname=$pkgname" "pkgver=$(fact version)" \
    "pkgrel=$(fact package_release)" "pkgdesc=$(quoted "$(fact summary_capitalised)")" "arch=(${arches[*]})" \
    "url=$(quoted "$(fact homepage)")" "license=(${terms[*]})"
  [ "$pkgname" = "$package" ] || printf '%s\n' "provides=($(quoted "$package"))" "conflicts=($(quoted "$package"))"
  # The program comes stripped, for its processor: the builder's strip is for another.
  printf '%s\n' "options=('!strip' '!debug')" "${sources[@]}"
  cat <<EOF

package() {
  # The one folder of this processor's .tar.gz.
  local archive="source_\$CARCH[0]"
  archive=\${!archive##*/}
  cd "\${archive%.tar.gz}"
  install -Dm755 -t "\$pkgdir/usr/bin" bin/$name
  install -Dm644 -t "\$pkgdir/usr/share/man/man1" share/man/man1/$name.1
  install -Dm644 -t "\$pkgdir/usr/share/doc/\$pkgname" share/doc/$package/README.md share/doc/$package/CHANGELOG.md
  install -Dm644 -t "\$pkgdir/usr/share/licenses/\$pkgname" share/doc/$package/LICENSE \\
    share/doc/$package/THIRD-PARTY-NOTICES
}
EOF
}

# recipe PACKAGES_DIR ADDRESS CPACK_DIR...: sets targets, the Linux targets
# of MANIFEST's pacman packages; sources, pkgbuild's ARCH SOURCE SHA256 for
# each, the source its .tar.gz in the release, at ADDRESS/ if not empty; and
# licence, what their programs carry, from the package step's folder that made
# each .tar.gz (one for all: license=() is one for every architecture).
recipe() {
  local packages=$1 address=$2 target archive dir this
  shift 2
  mapfile -t targets < <(awk '$1 == "pacman" { print $2 }' "$packages/MANIFEST")
  [ "${#targets[@]}" -gt 0 ] || fail "MANIFEST names no pacman package"
  sources=()
  licence=
  for target in "${targets[@]}"; do
    archive=$(awk -v target="$target" '$1 == "tgz" && $2 == target { print $3 }' "$packages/MANIFEST")
    [ -n "$archive" ] || fail "MANIFEST names no .tar.gz for $target, the source of its pacman package"
    this=$(package_licence "$archive" "$@")
    [ -n "$this" ] || fail "no package step's folder made $archive"
    [ -z "$licence" ] || [ "$licence" = "$this" ] || fail "the programs' licences differ: $licence; $this"
    licence=$this
    sources+=("$(target_field "$target" pacman_arch)" "${address:+$address/}$archive"
      "$(sha256sum <"$packages/$archive" | cut -d' ' -f1)")
  done
}

# makepkg_in DIR STARTDIR CARCH [DLAGENT] -- ARGUMENT...: runs makepkg with the
# arguments in DIR/STARTDIR, as uid 1000 of a user namespace (makepkg refuses
# root), for CARCH, and with DLAGENT as the agent of https:// addresses if
# given. makepkg writes the folders it builds in into each package's
# .BUILDINFO, so they must be the same for every builder: DIR is mounted on
# /tmp in a mount namespace of the run's own, and makepkg starts in
# /tmp/STARTDIR and builds in /tmp/build, its packages going to /tmp/packages
# and downloads to /tmp/sources. It reads only the settings written here
# (/tmp/makepkg.conf; its HOME, /tmp/home, is empty), in a fixed environment,
# and lists as installed what an empty pacman database holds: the builder is no
# Arch system. DIR is the builder's, and so is every file makepkg writes.
makepkg_in() {
  local dir=$1 startdir=$2 carch=$3 dlagent=
  shift 3
  if [ "$1" != -- ]; then
    dlagent=$1
    shift
  fi
  shift
  local tool
  for tool in makepkg fakeroot bsdtar zstd; do
    command -v "$tool" >/dev/null || fail "$tool is not installed (Debian: makepkg, fakeroot, libarchive-tools, zstd)"
  done
  unshare --user --map-root-user --mount true 2>/dev/null ||
    fail "this machine makes no user namespaces (unshare --user fails), in which makepkg runs"
  mkdir -p "$dir/home" "$dir/build" "$dir/packages" "$dir/sources" "$dir/pacman/db"
  cat >"$dir/makepkg.conf" <<EOF
# makepkg's every setting, for the release's packages.
DLAGENTS=(${dlagent:+$(quoted "https::$dlagent")})
BUILDENV=(!distcc !color !ccache !check !sign)
OPTIONS=(!strip docs !libtool !staticlibs emptydirs zipman purge !debug !lto)
INTEGRITY_CHECK=(sha256)
MAN_DIRS=(usr/share/man)
DOC_DIRS=(usr/share/doc)
PURGE_TARGETS=(usr/{,share}/info/dir .packlist *.pod)
COMPRESSZST=(zstd -c -z -q -19 -)
PKGEXT='.pkg.tar.zst'
SRCEXT='.src.tar.gz'
EOF
  printf '%s\n' '[options]' 'DBPath = /tmp/pacman/db' >"$dir/pacman/pacman.conf"
  printf '%s\n' '#!/bin/sh' 'exec pacman --config /tmp/pacman/pacman.conf "$@"' >"$dir/pacman/pacman"
  chmod 755 "$dir/pacman/pacman"
  # The second namespace, inside the first, is where uid 1000 is the builder.
  # shellcheck disable=SC2016 # the inner bash expands them
  (umask 022 && unshare --user --map-root-user --mount -- bash -c \
    'mount --bind "$1" /tmp && cd "/tmp/$2" && shift 2 &&
       exec unshare --user --map-user=1000 --map-group=1000 -- "$@"' makepkg_in "$dir" "$startdir" \
    env -i PATH=/usr/bin:/bin HOME=/tmp/home LC_ALL=C TZ=UTC SOURCE_DATE_EPOCH="$SOURCE_DATE_EPOCH" \
    MAKEPKG_CONF=/tmp/makepkg.conf PACMAN=/tmp/pacman/pacman CARCH="$carch" PACKAGER="$(fact maintainer)" \
    BUILDDIR=/tmp/build PKGDEST=/tmp/packages SRCDEST=/tmp/sources SRCPKGDEST=/tmp/packages LOGDEST=/tmp/build \
    makepkg --nocolor "$@")
}
