#!/usr/bin/env bash
# The rebuild, from the source archive, varying at once all that must not matter:
# another user (made when root); the tree reached through a symbolic link whose
# name has blanks, pattern characters and a letter beyond ASCII, so that every
# path the build sees has them, on a file system that lists each folder in a shuffled order (disorderfs);
# umask 002, Asia/Tokyo, Estonian, a bare environment, no CI. The rebuilder
# installs the SBOM's npm packages as the lock pins them, as RELEASING says.
# rebuild.sh CHECK [TARGET], CHECK one of
#   build    (the fixture's set-up) rebuilds; writes the rebuilt release's folder
#            into its work folder's "release", for file.sh rebuilt
#   program  TARGET's program is the release build's, byte for byte
#   unmount  (the fixture's clean-up) undoes the disorderfs mount, and keeps
#            the rebuild in build/rebuild
# The rebuild is made in a folder of its own under the suite's TMPDIR, which any
# user can reach (a checkout need not be); the fixture's clean-up moves it to
# build/rebuild, where it stays until the next build removes it, so that the
# suite's TMPDIR is left empty. A build that fails removes it at once. The
# rebuilder's HOME, TMPDIR and npm's cache are folders of the rebuild's own.
# With CHECK_REUSE_REBUILD=yes (packaging/check --signed), a rebuild of the same
# source archive that is still there is taken as it is: its input is the same
# bytes, so building it again would prove nothing more.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
state=$CHECK_ROOT/rebuild/base  # names the rebuild's folder, kept beside the work folders
kept=$PWD/build/rebuild           # where the last rebuild is kept, across runs of the suite

# unmount: the last build's disorderfs mount undone, if there is one.
unmount() {
  local base left
  [ -f "$state" ] || return 0
  base=$(cat "$state")
  if mountpoint -q "$base/mount"; then
    if ! fusermount3 -u "$base/mount" >>"$work/log" 2>&1; then
      echo "$base/mount is busy: $(tail -n 1 "$work/log"); it is detached, and goes when nothing holds it"
      fusermount3 -u -z "$base/mount" || umount -l "$base/mount" || fail "cannot unmount $base/mount"
    fi
    echo "unmounted $base/mount"
  fi
  # disorderfs ends once its mount is undone and nothing holds it, or a process
  # of the rebuild still does: that is left running. On a busy machine
  # disorderfs itself may take its time: it is this fixture's own server, which
  # it ends; anything else still running fails the check.
  SECONDS=0
  while left=$(running_with "$base") && [ -n "$left" ] && [ "$SECONDS" -lt 60 ]; do
    if [ "$SECONDS" -ge 10 ] && ! grep -qv '^[0-9]* disorderfs ' <<<"$left"; then
      while read -r pid _; do kill "$pid" 2>/dev/null || true; done <<<"$left"
      echo "ended disorderfs, still serving $base/under 10 s after the unmount"
    fi
    sleep 0.5
  done
  if [ -n "$left" ]; then
    while read -r pid _; do kill "$pid" 2>/dev/null || true; done <<<"$left"
    fail "a minute after $base/mount was unmounted, these still ran, and were ended:"$'\n'"$left"
  fi
  echo "nothing of the rebuild runs"
}

# keep: the finished rebuild moved to build/rebuild, in place of the last.
keep() {
  local base
  [ -f "$state" ] || return 0
  base=$(cat "$state")
  [ "$base" != "$kept" ] || return 0
  rm -rf "$kept"
  mv "$base" "$kept"
  echo "$kept" >"$state"
  echo "the rebuild is kept in $kept"
}

# discard_unfinished BASE: a rebuild that did not finish leaves nothing: its
# mount undone and its folder removed.
discard_unfinished() {
  [ "$rebuilt" = no ] || return 0
  unmount
  rm -rf "$1"
  rm -f "$state"
  echo "the unfinished rebuild in $1 is removed"
}

case $check in
  build)
    unmount
    source_tgz=$(release_file source)
    if [ "${CHECK_REUSE_REBUILD-}" = yes ] && [ -d "$kept" ]; then
      base=$kept
      tree=$base/under/$(basename "$source_tgz" .tar.gz)
      # SHA256SUMS, the release step's last file, tells a whole rebuild.
      if cmp -s "$base/$source_tgz" "$release/$source_tgz" && [ -f "$tree/build/packages/$(release_file sums)" ]; then
        echo "$base" >"$state"
        echo "$tree" >"$work/tree"
        echo "$tree/build/packages" >"$work/release"
        ok "the rebuild of this same $source_tgz in $tree, taken as it is"
        exit 0
      fi
    fi
    [ ! -f "$state" ] || rm -rf "$(cat "$state")"
    rm -rf "$kept"
    base=$(mktemp -d "$short_tmp/rebuild.XXXXXX")
    chmod 755 "$base"
    echo "$base" >"$state"
    rebuilt=no
    at_exit discard_unfinished "$base"
    under=$base/under
    tree_dir=$base/mount
    # No "$": MinGW's windres hands the resource's path to the preprocessor through a
    # shell, which expands it (binutils 2.40); no "[" or "]": CPack's DEB generator
    # takes the path for a pattern and packs nothing (CMake 3.25).
    link="$base/re build+ (y) z.d é"
    mkdir -p "$under" "$tree_dir" "$base/home" "$base/tmp"
    as_builder=()
    if [ "$(id -u)" -eq 0 ]; then
      # A user with no home: the rebuild's HOME is a folder of its own.
      id builder >/dev/null 2>&1 || useradd --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin builder
      chown builder: "$under" "$tree_dir" "$base/home" "$base/tmp"
      as_builder=(runuser -u builder --)
      echo "user: builder"
    else
      echo "user: $(id -un) (not root, so no other user can be made: this variation is left out)"
    fi
    if [ -e /dev/fuse ] && command -v disorderfs >/dev/null; then
      fuse_options=()
      [ "$(id -u)" -ne 0 ] || fuse_options=(--multi-user=yes -o allow_other)
      run_logged disorderfs --shuffle-dirents=yes "${fuse_options[@]}" "$under" "$tree_dir"
      # It serves the mount until rebuild/unmount, the fixture's clean-up, undoes it.
      hand_over_running
      echo "file order: shuffled by disorderfs"
    else
      tree_dir=$under
      echo "file order: as this file system lists it (no FUSE here for disorderfs: this variation is left out)"
    fi
    ln -s "$tree_dir" "$link"
    echo "path: $link/"
    cp "$release/$source_tgz" "$base/"
    chmod 644 "$base/$source_tgz"
    language=C.UTF-8
    for candidate in et_EE.utf8 fr_FR.utf8 de_DE.utf8; do
      if grep -qx "$candidate" <<<"$(in_c_locale locale -a)"; then
        language=$candidate
        break
      fi
    done
    echo "language: LC_ALL=$language LANGUAGE=et:fr; umask 002; TZ=Asia/Tokyo"
    # The machine's own certificates, which npm may need to reach its registry.
    trust=()
    [ -z "${NODE_EXTRA_CA_CERTS-}" ] || trust=(NODE_EXTRA_CA_CERTS="$NODE_EXTRA_CA_CERTS")
    touch "$base/started"
    # shellcheck disable=SC2016 # the script's own arguments, expanded in it
    run_logged "${as_builder[@]}" env -i PATH="$PATH" HOME="$base/home" TMPDIR="$base/tmp" TZ=Asia/Tokyo LC_ALL="$language" LANGUAGE=et:fr \
      "${trust[@]}" \
      bash -c 'umask 002 && cd "$1" && tar -xzf "$2" && cd "$(basename "$2" .tar.gz)" &&
        npm ci --prefix packaging/sbom --no-audit --no-fund --cache "$PWD/build/npm-cache" &&
        packaging/release --source-archive "$2"' \
      _ "$link" "$base/$source_tgz"
    # Its TMPDIR is left empty; and a program of the rebuild that ignores
    # TMPDIR (as Wine's server did in an emptied environment) shows in /tmp,
    # where nothing of the rebuild's user may be left.
    left=$(
      find "$base/tmp" -mindepth 1 -maxdepth 1 -print
      [ "${#as_builder[@]}" -eq 0 ] || find /tmp -mindepth 1 -maxdepth 1 -user builder -newer "$base/started" -print
    )
    [ -z "$left" ] || fail "the rebuild left in a temporary folder:"$'\n'"$left"
    ok "the rebuild left nothing in its TMPDIR or /tmp"
    tree="$link/$(basename "$source_tgz" .tar.gz)"
    echo "$tree" >"$work/tree"
    echo "$tree/build/packages" >"$work/release"
    rebuilt=yes
    ok "rebuilt in $tree"
    ;;
  program)
    target=$2
    program=$(build_dir "$target")/$name
    [ "$target" != "$windows" ] || program=$program.exe
    tree=$(cat "$CHECK_ROOT/rebuild/build/tree")
    first=$(sha256sum <"$program" | cut -d' ' -f1)
    second=$(sha256sum <"$tree/$program" | cut -d' ' -f1)
    printf '%s %s bytes\n  release %s\n  rebuild %s\n' "$program" "$(wc -c <"$program")" "$first" "$second"
    [ "$first" = "$second" ] || fail "the rebuild's $program differs"
    ok "the rebuild's $program is identical"
    ;;
  unmount)
    unmount
    keep
    ;;
  *) fail "no check $check" ;;
esac
