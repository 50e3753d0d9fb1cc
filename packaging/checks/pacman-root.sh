# shellcheck shell=bash
# What the pacman and aur checks share: pacman over a root of the check's own,
# and the cycle a user goes through with a package. Sourced after lib.sh.
# shellcheck disable=SC2154 # work, name, report and run are lib.sh's

# pacman_root ARCH [SIGLEVEL]: sets pac, pacman with its root, database, cache
# and log all in the work folder's root/, its keyring in gpgdir, and the settings
# pacman.conf, for packages of ARCH (this machine's, or another's with qemu to
# run them), checking signatures as SIGLEVEL says (Never by default). pacman
# installs files as root: without root, it runs as root of a user namespace.
pacman_root() {
  local root=$work/root
  require_tool pacman
  mkdir -p "$root/var/lib/pacman" "$work/cache"
  # The keyring in a short folder of its own: pacman-key takes its path
  # unquoted, and gpg's agent puts its sockets there.
  gpgdir=$(mktemp -d "$short_tmp/pacman-gpg.XXXXXX")
  at_exit rm -rf "$gpgdir"
  printf '%s\n' '[options]' "Architecture = $1" "SigLevel = ${2:-Never}" 'LocalFileSigLevel = Required' \
    >"$work/pacman.conf"
  [ "${2:-Never}" != Never ] || sed -i '/^LocalFileSigLevel/d' "$work/pacman.conf"
  pac=(in_c_locale)
  if [ "$(id -u)" -ne 0 ]; then
    unshare --user --map-root-user true 2>/dev/null || skip "installing with pacman needs root, or a user namespace"
    pac+=(unshare --user --map-root-user)
  fi
  pac+=(pacman --root "$root" --dbpath "$root/var/lib/pacman" --config "$work/pacman.conf"
    --cachedir "$work/cache" --logfile "$work/pacman.log" --gpgdir "$gpgdir" --noconfirm)
}

# install_cycle FILE PKGNAME TARGET: FILE, a package of PKGNAME for TARGET,
# installs with pacman -U into an empty root; pacman -Qkk finds every file of
# it whole, and a changed one changed; its program writes the report (under
# qemu for another processor); its licence and notices are in
# /usr/share/licenses/PKGNAME, and pacman -Qi names the program's licence among its licences;
# pacman -R leaves nothing of it. pac must be set (pacman_root).
install_cycle() {
  local file=$1 pkgname=$2 target=$3 root=$work/root left status
  run_logged "${pac[@]}" -U "$file"
  ok "pacman -U installs ${file##*/} into an empty root"
  status=0
  "${pac[@]}" -Qkk "$pkgname" >"$work/qkk" 2>&1 || status=$?
  [ "$status" -eq 0 ] || fail "pacman -Qkk fails on $pkgname (status $status): $(cat "$work/qkk")"
  grep -qE "^$pkgname: [0-9]+ total files, 0 altered files$" "$work/qkk" ||
    fail "pacman -Qkk finds $pkgname not whole: $(cat "$work/qkk")"
  echo changed >>"$root/usr/share/doc/$pkgname/README.md"
  ! "${pac[@]}" -Qkk "$pkgname" >"$work/qkk" 2>&1 || fail "pacman -Qkk misses a changed README.md"
  grep -q "/usr/share/doc/$pkgname/README.md" "$work/qkk" || fail "pacman -Qkk names not the changed file: $(cat "$work/qkk")"
  ok "pacman -Qkk finds $pkgname whole, and a changed file changed"
  run_words=$(runner "$target")
  read -ra run <<<"$run_words"
  expect_report "$report" "${run[@]}" "$root/usr/bin/$name"
  expect_files "$root/usr/share/licenses/$pkgname" LICENSE THIRD-PARTY-NOTICES
  "${pac[@]}" -Qi "$pkgname" >"$work/qi" || fail "pacman -Qi $pkgname fails"
  licence=$(fact licence)
  expect_text "$work/qi" "its name and $licence among its licences" "^Name +: $pkgname"$'\n' \
    $'\nLicenses +: ([^\n]*  )?'"$licence"$'(  |\n)'
  run_logged "${pac[@]}" -R "$pkgname"
  # Left: pacman's own database, and nothing else.
  left=$(cd "$root" && find . -mindepth 1 ! -path ./var ! -path ./var/lib ! -path './var/lib/pacman*')
  [ -z "$left" ] || fail "pacman -R left files of $pkgname behind: $left"
  # pacman -Q finds nothing, which it says with status 1.
  status=0
  "${pac[@]}" -Qq >"$work/installed" 2>&1 || status=$?
  if [ "$status" -ne 1 ] || [ -s "$work/installed" ]; then
    fail "pacman -R left $pkgname in the database: $(cat "$work/installed")"
  fi
  ok "pacman -R removes $pkgname, leaving nothing of it"
}
