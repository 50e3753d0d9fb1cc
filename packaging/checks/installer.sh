#!/usr/bin/env bash
# The installer, install.sh, as users run it, from a copy of the signed release
# (the sign/gpg fixture's) that a server on 127.0.0.1 serves: installer.sh CHECK
# SHELL, SHELL one of dash, posh, bash (bash --posix) and busybox (busybox sh,
# with busybox's wget, tar and sha256sum and nothing else, so no gpg), or
# installer.sh lint; CHECK one of
#   lint      shellcheck finds nothing in it as a POSIX sh script
#   machines  for every uname -m that cmake/linux-targets names, downloaded and
#             piped into the shell as the README's one-liner does, it installs
#             into ~/.local that target's program (the .tar.gz's, byte for
#             byte), which writes the report (under qemu where it must), its
#             manual and its notices, and adds ~/.local/bin to PATH in ~/.profile
#             (but with --no-modify)
#   refusals  it installs nothing and leaves nothing behind, saying why, on an
#             unknown machine or system, no downloader, no SHA-256 tool, a failed
#             download, an unknown version, a changed archive, and files there
#             already (--force replaces them); where gpg is, also on a changed
#             SHA256SUMS, a bad signature and a key that did not sign it
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
if [ "$check" = lint ]; then
  command -v shellcheck >/dev/null || skip "shellcheck is not installed"
  c shellcheck --shell=sh "$release/$(release_file installer)" >"$work/lint" 2>&1 || fail "$(cat "$work/lint")"
  ok "shellcheck --shell=sh $(release_file installer): nothing found"
  exit 0
fi
shell=$2
signed=$CHECK_ROOT/sign/gpg/release
[ -d "$signed" ] || fail "no signed copy of the release in $signed (the sign/gpg fixture)"
# from_stdin: the options that make the shell read the script from its standard
# input and give it arguments (posh has no -s).
from_stdin=(-s --)
case $shell in
  dash) command -v dash >/dev/null || skip "dash is not installed"; run_shell=(dash) ;;
  posh) command -v posh >/dev/null || skip "posh is not installed"; run_shell=(posh) from_stdin=(/dev/stdin) ;;
  bash) run_shell=(bash --posix) ;;
  busybox) command -v busybox >/dev/null || skip "busybox is not installed"; run_shell=(busybox sh) ;;
  *) fail "no shell $shell" ;;
esac
command -v python3 >/dev/null || skip "python3, which serves the release here, is not installed"

# The releases, as a web server has them: the release, and copies with a fault.
www=$work/www
mkdir -p "$www/releases" "$www/tampered" "$www/missing" "$www/changed-sums" "$www/bad-signature"
cp -R "$signed" "$www/releases/$version"
for copy in tampered missing changed-sums bad-signature; do cp -R "$signed" "$www/$copy/$version"; done
native=$(c dpkg --print-architecture)
archive=$(release_file tgz "$native")
printf x >>"$www/tampered/$version/$archive"
rm "$www/missing/$version/$archive"
printf x >>"$www/changed-sums/$version/$archive"
sed -i "s/^[0-9a-f]*  $archive\$/$(sha256sum <"$www/changed-sums/$version/$archive" | cut -d' ' -f1)  $archive/" \
  "$www/changed-sums/$version/SHA256SUMS"
echo 'not a signature' >"$www/bad-signature/$version/SHA256SUMS.asc"

python3 -u -m http.server --bind 127.0.0.1 --directory "$www" 0 >"$work/server.log" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  port=$(sed -n 's/^Serving HTTP on 127\.0\.0\.1 port \([0-9]*\) .*/\1/p' "$work/server.log")
  [ -z "$port" ] || break
  sleep 0.1
done
[ -n "$port" ] || fail "the server did not start: $(cat "$work/server.log")"
base=http://127.0.0.1:$port

# A uname that says what FAKE_SYSTEM and FAKE_MACHINE say.
mkdir "$work/fake"
# shellcheck disable=SC2016 # the fake's own variables
printf '#!/bin/sh\ncase $1 in -m) echo "$FAKE_MACHINE" ;; *) echo "$FAKE_SYSTEM" ;; esac\n' >"$work/fake/uname"
chmod +x "$work/fake/uname"
if [ "$shell" = busybox ]; then
  mkdir "$work/busybox"
  for applet in busybox $(busybox --list); do ln -s "$(command -v busybox)" "$work/busybox/$applet"; done
  rm -f "$work/busybox/uname"
  path=$work/busybox
  get=(busybox wget -q -O -)
else
  command -v curl >/dev/null || skip "curl is not installed"
  path=$PATH
  get=(curl -fsSL)
fi
has_gpg=no
[ "$shell" = busybox ] || ! command -v gpg >/dev/null || has_gpg=yes

# installer CASE MACHINE [SYSTEM] -- ARGUMENT...: install.sh, as downloaded, run by
# the shell with a home and a temporary folder of the case's own (with
# ONE_LINER=yes, as the README's one-liner runs it: downloaded into the shell's
# standard input); sets home, status and err (its standard error).
installer() {
  local case=$1 machine=$2 system=Linux script=("$work/install.sh")
  shift 2
  if [ "$1" != -- ]; then system=$1; shift; fi
  shift
  [ -z "${ONE_LINER-}" ] || script=("${from_stdin[@]}")
  home=$work/home/$case
  # So deep that a gpg agent's socket in it would pass the 108 bytes a socket's
  # path may have, as where TMPDIR is deep and there is no /run/user.
  local tmp=$work/tmp/$case/a-temporary-folder-deeper-than-the-path-of-a-socket-may-be
  mkdir -p "$home" "$tmp"
  status=0
  { [ -z "${ONE_LINER-}" ] || "${get[@]}" "$base/releases/$version/$(release_file installer)"; } |
    env -i PATH="$work/fake:${PATH_FOR_CASE:-$path}" HOME="$home" TMPDIR="$tmp" LC_ALL=C \
      FAKE_MACHINE="$machine" FAKE_SYSTEM="$system" "${run_shell[@]}" "${script[@]}" --base-url "$base/releases" \
      "$@" >"$work/$case.out" 2>"$work/$case.err" || status=$?
  err=$(cat "$work/$case.err")
  [ -z "$(ls -A "$tmp")" ] || fail "$case: install.sh left $(ls -A "$tmp") in its temporary folder"
}
"${get[@]}" "$base/releases/$version/$(release_file installer)" >"$work/install.sh"

case $check in
  machines)
    for target in $(linux_targets); do
      tgz_program=
      for machine in $(column "$target" uname_m | tr ',' ' '); do
        modify=()
        [ "$machine" != "$(column "$target" uname_m | cut -d, -f1)" ] || modify=(--no-modify)
        ONE_LINER=yes installer "$machine" "$machine" -- "${modify[@]}"
        [ "$status" -eq 0 ] || fail "$machine: install.sh exits $status: $err"
        installed=$home/.local
        expect_files "$installed" "bin/$name" "share/man/man1/$name.1" "share/doc/$package/LICENSE" \
          "share/doc/$package/THIRD-PARTY-NOTICES"
        [ -x "$installed/bin/$name" ] || fail "$machine: bin/$name is not executable"
        if [ -z "$tgz_program" ]; then
          unpack_tgz "$target" "$work/tgz-$target"
          tgz_program=$tgz_root/bin/$name
        fi
        cmp "$installed/bin/$name" "$tgz_program" || fail "$machine: the program installed is not $target's"
        runner "$target"
        expect_report "$report" "${run[@]}" "$installed/bin/$name"
        if [ "${#modify[@]}" -eq 0 ]; then
          grep -qxF "export PATH=\"$installed/bin:\$PATH\"" "$home/.profile" ||
            fail "$machine: ~/.profile does not add $installed/bin to PATH"
        else
          [ ! -e "$home/.profile" ] || fail "$machine: --no-modify, yet ~/.profile was written"
        fi
        ok "$shell: uname -m $machine installs $target's program"
      done
    done
    ;;
  refusals)
    # refused CASE PATTERN [THERE...]: install.sh failed saying PATTERN, and the
    # home holds nothing but what was there before, THERE (relative to it).
    refused() {
      local what=$1 pattern=$2 left
      shift 2
      [ "$status" -ne 0 ] || fail "$what: install.sh succeeded"
      grep -qE "$pattern" <<<"$err" || fail "$what: install.sh does not say /$pattern/: $err"
      left=$(cd "$home" && find . -mindepth 1 | sed 's|^\./||' | c sort | paste -sd' ')
      [ "$left" = "$*" ] || fail "$what: the home holds '$left', not '$*'"
      ok "$shell: $what: refused, nothing installed: $(tail -1 <<<"$err")"
    }
    for machine in mips64 ppc64 sparc64 aarch64_be i586 i386; do
      installer "machine-$machine" "$machine" -- && refused "uname -m $machine" "no build for the processor $machine"
    done
    installer darwin x86_64 Darwin -- && refused "uname -s Darwin" "no build for Darwin"
    if [ "$shell" = busybox ]; then
      rm "$work/busybox/wget"
      PATH_FOR_CASE=$work/busybox installer no-downloader x86_64 -- && refused "no curl or wget" "neither curl nor wget"
      ln -s "$(command -v busybox)" "$work/busybox/wget"
      rm "$work/busybox/sha256sum"
      PATH_FOR_CASE=$work/busybox installer no-sha256 x86_64 -- && refused "no SHA-256 tool" "no SHA-256 tool"
      ln -s "$(command -v busybox)" "$work/busybox/sha256sum"
    else
      path_without "$work/no-downloader" curl wget
      PATH_FOR_CASE=$work/no-downloader installer no-downloader x86_64 -- && refused "no curl or wget" "neither curl nor wget"
      path_without "$work/no-sha256" sha256sum shasum openssl
      PATH_FOR_CASE=$work/no-sha256 installer no-sha256 x86_64 -- && refused "no SHA-256 tool" "no SHA-256 tool"
    fi
    machine=$(column "$native" uname_m | cut -d, -f1)
    installer unknown-version "$machine" -- --version 9.9 && refused "--version 9.9" "no release 9.9"
    installer failed-download "$machine" -- --base-url "$base/missing" && refused "a download that fails" "cannot download"
    installer changed-archive "$machine" -- --base-url "$base/tampered" &&
      refused "a changed .tar.gz" "$archive is not the file SHA256SUMS lists"
    installer unknown-option "$machine" -- --colour && refused "an unknown option" "unknown option: --colour"
    if [ "$has_gpg" = yes ]; then
      installer changed-sums "$machine" -- --base-url "$base/changed-sums" && refused "a changed SHA256SUMS" "bad signature"
      installer bad-signature "$machine" -- --base-url "$base/bad-signature" && refused "a bad SHA256SUMS.asc" "bad signature"
      packaging/checks/throwaway-keys "$work/other" >/dev/null
      GNUPGHOME=$work/other/gnupg c gpg --batch --armor --export >"$work/other.asc"
      installer other-key "$machine" -- --gpg-key "$work/other.asc" && refused "--gpg-key of another key" "bad signature"
      installer release-key "$machine" -- --gpg-key "$signed/$(described_file key)" --no-modify
      [ "$status" -eq 0 ] || fail "--gpg-key of the release key: install.sh exits $status: $err"
      grep -q "signed by the key $(cat "$CHECK_ROOT/sign/gpg/fingerprint")" <<<"$err" ||
        fail "--gpg-key of the release key: install.sh does not name its fingerprint: $err"
      ok "$shell: --gpg-key of the release key: installed, naming the key's fingerprint"
    else
      ok "$shell: no gpg here, so the signature's refusals are left to the shells with gpg"
    fi
    # Files there already: refused without --force, with the file as it was.
    home=$work/home/there
    mkdir -p "$home/.local/bin"
    echo old >"$home/.local/bin/$name"
    installer there "$machine" -- &&
      refused "a program there already" "there already.*--force" .local .local/bin ".local/bin/$name"
    [ "$(cat "$home/.local/bin/$name")" = old ] || fail "install.sh changed the program that was there"
    installer there "$machine" -- --force
    [ "$status" -eq 0 ] || fail "--force: install.sh exits $status: $err"
    runner "$native"
    expect_report "$report" "${run[@]}" "$home/.local/bin/$name"
    ok "$shell: --force replaces what was there"
    ;;
  *) fail "no check $check" ;;
esac
