#!/usr/bin/env bash
# The installer, install.sh, as users run it, from a copy of the signed release
# (the sign/gpg fixture's) that a server on 127.0.0.1 serves: installer.sh CHECK
# SHELL, SHELL one of dash, posh, bash (bash --posix), mksh and busybox (busybox
# sh, with busybox's wget, tar and sha256sum and nothing else, so no gpg), or
# installer.sh lint; CHECK one of
#   lint      shellcheck finds nothing in it as a POSIX sh script
#   defaults  run by dash with no option, in a home of its own, it asks for the
#             release's SHA256SUMS at the description's address and version
#             (the first download it makes, which a curl that fails refuses),
#             and --help names that version and address as its defaults
#   cuts      every prefix of it that a download cut short, at each line's end,
#             at every CUT_STRIDE-th byte (13) and at each byte of its last
#             line, piped into the shell, does nothing: it writes nothing on
#             standard output, says nothing or fails, says nothing of the
#             installer's own, and leaves its home (a ~/.profile) and its
#             temporary folder as they were; no server is needed, since no cut
#             may get as far as a download
#   machines  for every uname -m that packaging/release.json names, downloaded and
#             piped into the shell as the README's one-liner does, it installs
#             into ~/.local that target's program (the .tar.gz's, byte for
#             byte), which writes the report (under qemu where it must), its
#             manual and its notices, and adds ~/.local/bin to PATH in ~/.profile
#             (but with --no-modify)
#   refusals  it installs nothing and leaves nothing behind, saying why, on an
#             unknown machine or system, no downloader, no SHA-256 tool, a failed
#             download, an unknown version, a changed archive, and files there
#             already (--force replaces them); where gpg is, also on a changed
#             SHA256SUMS, a bad signature and a key that did not sign it, and
#             on a release with no signature, naming --no-verify-signature,
#             with which it installs that release checked against SHA256SUMS
#             alone (in every shell), still refusing a changed archive and
#             --gpg-key beside it
#   uninstall an install records each file with its SHA-256 and the ~/.profile
#             line; a second install over it needs no --force; --uninstall keeps
#             the manual page edited since, naming it and failing, removes the
#             rest and the ~/.profile line (leaving ~/.profile as it was before),
#             and leaves a file of another's in ~/.local/bin; --uninstall --force
#             then removes the edited page, the record and the empty folders the
#             install made; with no record it says so and removes nothing
#   offline   --from a folder of the release's files, with no curl or wget on
#             PATH, installs the program, which writes the report, checking the
#             signature where gpg is; a folder with a changed .tar.gz is refused
#   sudo      as root with a HOME that another user owns (sudo without -H), it
#             refuses, naming sudo -H and --prefix, installing and uninstalling
#             alike, and that HOME is as it was; with --prefix it installs there
#             and leaves that HOME alone; with root's own HOME it installs
#   profiles  for each ~/.profile of a table, it adds ~/.local/bin to PATH in it
#             only where the profile does not put it there already (Debian's
#             own does, as "$HOME/.local/bin"; a comment, or ~/.local/bin2, does
#             not), and says so where it does
#   rollback  an install over a program there already (--force), from a folder,
#             interrupted by HUP, INT or TERM after each command it runs in turn,
#             and made to fail at each of them in turn (as on a full disk),
#             leaves either the home as it was or the whole install, and never
#             anything in its temporary folder
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
if [ "$check" = lint ]; then
  require_tool shellcheck
  in_c_locale shellcheck --shell=sh "$release/$(release_file installer)" >"$work/lint" 2>&1 || fail "$(cat "$work/lint")"
  ok "shellcheck --shell=sh $(release_file installer): nothing found"
  exit 0
fi
if [ "$check" = defaults ]; then
  script=$release/$(release_file installer)
  address=$(fact base_url)
  address=${address%/}/$version
  mkdir "$work/fake" "$work/home"
  # A curl that notes the address it is given (its last argument), and fails.
  # shellcheck disable=SC2016 # the fake's own "$argument"
  printf '#!/bin/sh\nfor argument; do :; done\nprintf "%%s\\n" "$argument" >>%q\nexit 22\n' "$work/asked" \
    >"$work/fake/curl"
  chmod 755 "$work/fake/curl"
  status=0
  env -i PATH="$work/fake:$PATH" HOME="$work/home" TMPDIR="$TMPDIR" dash "$script" </dev/null >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" -ne 0 ] || fail "install.sh installed with a curl that fails: $(cat "$work/err")"
  [ -s "$work/asked" ] || fail "install.sh asked curl for nothing: $(cat "$work/err")"
  [ "$(head -n 1 "$work/asked")" = "$address/SHA256SUMS" ] ||
    fail "install.sh, given no option, downloads from $(head -n 1 "$work/asked"), not $address/SHA256SUMS"
  ok "install.sh, given no option, downloads $address/SHA256SUMS first"
  dash "$script" --help >"$work/help" 2>&1 || fail "install.sh --help fails: $(cat "$work/help")"
  grep -qF "the release to install ($version)" "$work/help" || fail "install.sh --help does not name $version as its default"
  grep -qF "($(fact base_url))" "$work/help" || fail "install.sh --help does not name $(fact base_url) as its default address"
  ok "install.sh --help names $version and $(fact base_url) as its defaults"
  exit 0
fi
shell=$2
# from_stdin: the options that make the shell read the script from its standard
# input and give it arguments (posh has no -s).
from_stdin=(-s --)
case $shell in
  dash) require_tool dash; run_shell=(dash) ;;
  posh) require_tool posh; run_shell=(posh) from_stdin=(/dev/stdin) ;;
  bash) run_shell=(bash --posix) ;;
  mksh) require_tool mksh; run_shell=(mksh) ;;
  busybox) require_tool busybox; run_shell=(busybox sh) ;;
  *) fail "no shell $shell" ;;
esac

if [ "$check" = cuts ]; then
  # Bytes, not characters, whatever the check's locale.
  export LC_ALL=C
  script=$release/$(release_file installer)
  IFS= read -rd '' text <"$script" || true
  size=${#text}
  [[ $text == *$'\n' ]] || fail "$script does not end with a line break"
  # Where to cut: after each line but the last, every stride-th byte, and
  # every byte of the last line, which is where the script starts to act. The
  # script less its last line break is the whole script, so no cut.
  stride=${CUT_STRIDE:-13}
  cuts=()
  at=0
  while IFS= read -r line; do
    at=$((at + ${#line} + 1))
    [ "$at" -ge "$size" ] || cuts+=("$at")
  done <"$script"
  lines=${#cuts[@]}
  for ((at = 0; at < size - 1; at += stride)); do cuts+=("$at"); done
  for ((at = ${cuts[lines - 1]} + 1; at < size - 1; at++)); do cuts+=("$at"); done
  home=$work/home
  tmp=$work/tmp
  mkdir "$home" "$tmp"
  profile=$'# the profile of the check\'s user\n'
  printf '%s' "$profile" >"$home/.profile"
  shopt -s nullglob dotglob
  for at in "${cuts[@]}"; do
    status=0
    # An address that refuses at once: were a cut to run main, it would fail
    # there, and say so.
    printf '%s' "${text:0:at}" |
      env -i PATH="$PATH" HOME="$home" TMPDIR="$tmp" "${run_shell[@]}" "${from_stdin[@]}" \
        --base-url http://127.0.0.1:9 >"$work/out" 2>"$work/err" || status=$?
    IFS= read -rd '' out <"$work/out" || true
    IFS= read -rd '' err <"$work/err" || true
    cut=${text:0:at}
    cut=${cut: -40}
    where="cut after byte $at (…${cut//$'\n'/\\n}|)"
    [ -z "$out" ] || fail "$where: the shell wrote on standard output: $out"
    [ "$status" -ne 0 ] || [ -z "$err" ] || fail "$where: the shell exits 0 yet says: $err"
    # The installer's own words start a line; a shell quoting a line it cannot
    # parse does not.
    [[ $'\n'$err != *$'\n'"install.sh: "* ]] || fail "$where: the installer ran: $err"
    [[ $err != *installed* ]] || fail "$where: the shell says installed: $err"
    left=("$tmp"/*)
    [ "${#left[@]}" -eq 0 ] || fail "$where: the shell left ${left[*]} in its temporary folder"
    left=("$home"/*)
    [ "${left[*]}" = "$home/.profile" ] || fail "$where: the home holds ${left[*]}"
    IFS= read -rd '' now <"$home/.profile" || true
    [ "$now" = "$profile" ] || fail "$where: ~/.profile changed: $now"
  done
  ok "$shell: none of the $lines line prefixes and $((${#cuts[@]} - lines)) byte prefixes (a stride of $stride, and each of the last line) of install.sh's $size bytes does a thing"
  exit 0
fi

signed=$CHECK_ROOT/sign/gpg/release
[ -d "$signed" ] || fail "no signed copy of the release in $signed (the sign/gpg fixture)"
command -v python3 >/dev/null || skip "python3, which serves the release here, is not installed"

# The releases, as a web server has them: the release, and for the refusals
# copies with a fault.
www=$work/www
mkdir -p "$www/releases"
ln -s "$signed" "$www/releases/$version"
native=$(in_c_locale dpkg --print-architecture)
archive=$(release_file tgz "$native")
if [ "$check" = refusals ]; then
  mkdir -p "$www/tampered" "$www/missing" "$www/changed-sums" "$www/bad-signature" "$www/unsigned"
  for copy in tampered missing changed-sums bad-signature unsigned; do cp -R "$signed" "$www/$copy/$version"; done
  # A release as packaging/release leaves it, before signing.
  rm "$www/unsigned/$version/SHA256SUMS.asc" "$www/unsigned/$version/$(described_file key)"
  printf x >>"$www/tampered/$version/$archive"
  rm "$www/missing/$version/$archive"
  printf x >>"$www/changed-sums/$version/$archive"
  sed -i "s/^[0-9a-f]*  $archive\$/$(sha256sum <"$www/changed-sums/$version/$archive" | cut -d' ' -f1)  $archive/" \
    "$www/changed-sums/$version/SHA256SUMS"
  echo 'not a signature' >"$www/bad-signature/$version/SHA256SUMS.asc"
fi

serve_folder "$www" "$work/server.log"
port=$(served_port "$work/server.log")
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
  require_tool curl
  path=$PATH
  get=(curl -fsSL)
fi
has_gpg=no
[ "$shell" = busybox ] || ! command -v gpg >/dev/null || has_gpg=yes
machine=$(target_field "$native" uname_m | cut -d, -f1)

# installer CASE MACHINE [SYSTEM] -- ARGUMENT...: install.sh, as downloaded, run by
# the shell with a home and a temporary folder of the case's own (with
# ONE_LINER=yes, as the README's one-liner runs it: downloaded into the shell's
# standard input; with SPY=yes, through spy, below); sets home, status and err
# (its standard error).
installer() {
  local case=$1 machine=$2 system=Linux script=("$work/install.sh") start=()
  shift 2
  if [ "$1" != -- ]; then system=$1; shift; fi
  shift
  [ -z "${ONE_LINER-}" ] || script=("${from_stdin[@]}")
  [ -z "${SPY-}" ] || start=("${spy_start[@]}")
  home=$work/home/$case
  # So deep that a gpg agent's socket in it would pass the 108 bytes a socket's
  # path may have, as where TMPDIR is deep and there is no /run/user.
  local tmp=$work/tmp/$case/a-temporary-folder-deeper-than-the-path-of-a-socket-may-be
  mkdir -p "$home" "$tmp"
  status=0
  { [ -z "${ONE_LINER-}" ] || "${get[@]}" "$base/releases/$version/$(release_file installer)"; } |
    env -i PATH="$work/fake:${PATH_FOR_CASE:-$path}" HOME="$home" TMPDIR="$tmp" LC_ALL=C \
      FAKE_MACHINE="$machine" FAKE_SYSTEM="$system" "${SPY_ENV[@]}" "${start[@]}" "${run_shell[@]}" "${script[@]}" \
      --base-url "$base/releases" "$@" >"$work/$case.out" 2>"$work/$case.err" || status=$?
  err=$(cat "$work/$case.err")
  [ -z "$(ls -A "$tmp")" ] || fail "$case: install.sh left $(ls -A "$tmp") in its temporary folder"
}
SPY_ENV=()
"${get[@]}" "$base/releases/$version/$(release_file installer)" >"$work/install.sh"

# state DIR: what DIR holds, each entry's type, mode and owner, and each file's
# SHA-256, to compare a home with itself as it was.
state() {
  (cd "$1" && find . -mindepth 1 -exec stat -c '%F %a %u %n' {} + | in_c_locale sort &&
    find . -type f -exec sha256sum {} + | in_c_locale sort)
}
# installed_here HOME WHAT: the native program, installed in HOME/.local, writes the report.
installed_here() {
  run_words=$(runner "$native")
  read -ra run <<<"$run_words"
  expect_report "$report" "${run[@]}" "$1/.local/bin/$name"
}
record=share/$package/install-record
case $check in
  machines)
    for target in $(linux_targets); do
      tgz_program=
      for machine in $(target_field "$target" uname_m | tr ',' ' '); do
        modify=()
        [ "$machine" != "$(target_field "$target" uname_m | cut -d, -f1)" ] || modify=(--no-modify)
        ONE_LINER=yes installer "$machine" "$machine" -- "${modify[@]}"
        [ "$status" -eq 0 ] || fail "$machine: install.sh exits $status: $err"
        installed=$home/.local
        expect_files "$installed" "bin/$name" "share/man/man1/$name.1" "share/doc/$package/LICENSE" \
          "share/doc/$package/THIRD-PARTY-NOTICES"
        [ -x "$installed/bin/$name" ] || fail "$machine: bin/$name is not executable"
        if [ -z "$tgz_program" ]; then
          tgz_root=$(unpack_tgz "$target" "$work/tgz-$target")
          tgz_program=$tgz_root/bin/$name
        fi
        cmp "$installed/bin/$name" "$tgz_program" || fail "$machine: the program installed is not $target's"
        run_words=$(runner "$target")
        read -ra run <<<"$run_words"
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
      grep -qE -e "$pattern" <<<"$err" || fail "$what: install.sh does not say /$pattern/: $err"
      left=$(cd "$home" && find . -mindepth 1 | sed 's|^\./||' | in_c_locale sort | paste -sd' ')
      [ "$left" = "$*" ] || fail "$what: the home holds '$left', not '$*'"
      ok "$shell: $what: refused, nothing installed: $(tail -1 <<<"$err")"
    }
    for machine in $(plan_query '.machines_without_build[]'); do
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
    machine=$(target_field "$native" uname_m | cut -d, -f1)
    installer unknown-version "$machine" -- --version 9.9 && refused "--version 9.9" "no release 9.9"
    installer failed-download "$machine" -- --base-url "$base/missing" && refused "a download that fails" "cannot download"
    installer changed-archive "$machine" -- --base-url "$base/tampered" &&
      refused "a changed .tar.gz" "$archive is not the file SHA256SUMS lists"
    installer unknown-option "$machine" -- --colour && refused "an unknown option" "unknown option: --colour"
    if [ "$has_gpg" = yes ]; then
      installer changed-sums "$machine" -- --base-url "$base/changed-sums" && refused "a changed SHA256SUMS" "bad signature"
      installer bad-signature "$machine" -- --base-url "$base/bad-signature" && refused "a bad SHA256SUMS.asc" "bad signature"
      packaging/checks/throwaway-keys "$work/other" >/dev/null
      GNUPGHOME=$work/other/gnupg in_c_locale gpg --batch --no-autostart --armor --export >"$work/other.asc"
      installer other-key "$machine" -- --gpg-key "$work/other.asc" && refused "--gpg-key of another key" "bad signature"
      installer release-key "$machine" -- --gpg-key "$signed/$(described_file key)" --no-modify
      [ "$status" -eq 0 ] || fail "--gpg-key of the release key: install.sh exits $status: $err"
      grep -q "signed by the key $(cat "$CHECK_ROOT/sign/gpg/fingerprint")" <<<"$err" ||
        fail "--gpg-key of the release key: install.sh does not name its fingerprint: $err"
      ok "$shell: --gpg-key of the release key: installed, naming the key's fingerprint"
      installer unsigned "$machine" -- --base-url "$base/unsigned" &&
        refused "a release with no signature" "has no SHA256SUMS.asc.*--no-verify-signature"
    else
      ok "$shell: no gpg here, so the signature's refusals are left to the shells with gpg"
    fi
    # --no-verify-signature skips the signature alone. unverified_refused CASE
    # RELEASES WORDS [ARGUMENT...]: with the releases of the server's folder
    # RELEASES and those arguments, each whole, install.sh refuses, saying WORDS.
    unverified_refused() {
      installer "$1" "$machine" -- --base-url "$base/$2" --no-verify-signature "${@:4}" &&
        refused "--no-verify-signature, $1" "$3"
    }
    # A key's path may hold blanks.
    key_file="$work/not a key, é.asc"
    cp "$work/install.sh" "$key_file"
    unverified_refused changed-archive-unverified tampered "$archive is not the file SHA256SUMS lists"
    unverified_refused with-gpg-key unsigned "--gpg-key checks the signature, and --no-verify-signature skips it" \
      --gpg-key "$key_file"
    installer unsigned-allowed "$machine" -- --base-url "$base/unsigned" --no-verify-signature --no-modify
    [ "$status" -eq 0 ] || fail "--no-verify-signature on a release with no signature: install.sh exits $status: $err"
    grep -qF "SHA256SUMS is not checked against the release's signature" <<<"$err" ||
      fail "--no-verify-signature does not say that the signature is not checked: $err"
    installed_here "$home"
    ok "$shell: --no-verify-signature installs a release with no signature, saying so: $(grep -F -- --no-verify-signature <<<"$err")"
    # Files there already: refused without --force, with the file as it was.
    home=$work/home/there
    mkdir -p "$home/.local/bin"
    echo old >"$home/.local/bin/$name"
    installer there "$machine" -- &&
      refused "a program there already" "there already.*--force" .local .local/bin ".local/bin/$name"
    [ "$(cat "$home/.local/bin/$name")" = old ] || fail "install.sh changed the program that was there"
    installer there "$machine" -- --force
    [ "$status" -eq 0 ] || fail "--force: install.sh exits $status: $err"
    run_words=$(runner "$native")
    read -ra run <<<"$run_words"
    expect_report "$report" "${run[@]}" "$home/.local/bin/$name"
    ok "$shell: --force replaces what was there"
    ;;
  uninstall)
    home=$work/home/uninstall
    mkdir -p "$home"
    printf '# the user'"'"'s own\nexport EDITOR=vi\n' >"$home/.profile"
    cp "$home/.profile" "$work/profile"
    installer uninstall "$machine" --
    [ "$status" -eq 0 ] || fail "the install exits $status: $err"
    installed=$home/.local
    line="export PATH=\"$installed/bin:\$PATH\""
    tgz_root=$(unpack_tgz "$native" "$work/tgz")
    (cd "$tgz_root" && find . -type f | sed 's|^\./||' | in_c_locale sort) >"$work/files"
    while read -r file; do
      echo "file $(sha256sum <"$tgz_root/$file" | cut -d' ' -f1) $file"
    done <"$work/files" >"$work/listed"
    grep '^file ' "$installed/$record" | in_c_locale diff "$work/listed" - >&2 ||
      fail "$record does not list each file of $archive with its SHA-256"
    grep -qxF "profile-line $line" "$installed/$record" || fail "$record does not name the line added to ~/.profile"
    ok "$shell: $record lists the $(wc -l <"$work/files") files with their SHA-256, and the ~/.profile line"
    installer uninstall "$machine" --
    [ "$status" -eq 0 ] || fail "a second install over the first exits $status: $err"
    [ "$(grep -cxF "$line" "$home/.profile")" -eq 1 ] || fail "a second install changed the line in ~/.profile"
    ok "$shell: a second install over the first replaces its files without --force"
    manual=$installed/share/man/man1/$name.1
    echo '.\" a line its reader added' >>"$manual"
    cp "$manual" "$work/edited"
    echo "another's" >"$installed/bin/other"
    # left: what the home holds, relative to it.
    left() { (cd "$home" && find . -mindepth 1 | sed 's|^\./||' | in_c_locale sort | paste -sd' '); }
    installer uninstall "$machine" -- --uninstall
    [ "$status" -ne 0 ] || fail "--uninstall exits 0, though the manual page was edited: $err"
    grep -qF "$manual" <<<"$err" || fail "--uninstall does not name the edited manual page $manual: $err"
    cmp -s "$manual" "$work/edited" || fail "--uninstall did not keep the edited manual page"
    [ "$(cat "$installed/bin/other")" = "another's" ] || fail "--uninstall changed another's file in .local/bin"
    cmp "$home/.profile" "$work/profile" || fail "--uninstall did not leave ~/.profile as it was before the install"
    kept=".local .local/bin .local/bin/other .local/share .local/share/$package .local/share/$package/install-record"
    kept+=" .local/share/man .local/share/man/man1 .local/share/man/man1/$name.1 .profile"
    [ "$(left)" = "$kept" ] || fail "--uninstall left '$(left)', not '$kept'"
    ok "$shell: --uninstall keeps the edited manual page, naming it: $(grep -F "$manual" <<<"$err" | head -1)"
    installer uninstall "$machine" -- --uninstall --force
    [ "$status" -eq 0 ] || fail "--uninstall --force exits $status: $err"
    [ "$(left)" = ".local .local/bin .local/bin/other .profile" ] || fail "--uninstall --force left '$(left)'"
    cmp "$home/.profile" "$work/profile" || fail "--uninstall --force changed ~/.profile"
    ok "$shell: --uninstall --force removes the edited page, the record and the empty folders, not another's file"
    installer uninstall "$machine" -- --uninstall
    [ "$status" -ne 0 ] || fail "--uninstall with no record exits 0"
    grep -q 'no record' <<<"$err" || fail "--uninstall with no record does not say so: $err"
    [ "$(left)" = ".local .local/bin .local/bin/other .profile" ] || fail "--uninstall with no record left '$(left)'"
    ok "$shell: --uninstall with no record removes nothing: $err"
    ;;
  offline)
    if [ "$shell" = busybox ]; then
      rm "$work/busybox/wget"
      PATH_FOR_CASE=$work/busybox
    else
      path_without "$work/no-downloader" curl wget
      PATH_FOR_CASE=$work/no-downloader
    fi
    installer offline "$machine" -- --from "$signed" --no-modify
    [ "$status" -eq 0 ] || fail "--from with no curl or wget exits $status: $err"
    installed_here "$home"
    if [ "$has_gpg" = yes ]; then
      grep -q "signed by the key $(cat "$CHECK_ROOT/sign/gpg/fingerprint")" <<<"$err" ||
        fail "--from does not check the signature: $err"
    fi
    ok "$shell: --from $signed, with no curl or wget, installs (the signature checked: $has_gpg)"
    mkdir "$work/changed"
    for file in SHA256SUMS SHA256SUMS.asc "$(described_file key)" MANIFEST "$archive"; do
      cp "$signed/$file" "$work/changed/"
    done
    printf x >>"$work/changed/$archive"
    installer offline-changed "$machine" -- --from "$work/changed"
    [ "$status" -ne 0 ] || fail "--from a folder with a changed $archive exits 0"
    grep -qF "$archive is not the file SHA256SUMS lists" <<<"$err" || fail "--from a changed $archive: $err"
    [ -z "$(ls -A "$home")" ] || fail "--from a changed $archive left $(ls -A "$home")"
    ok "$shell: --from a folder with a changed $archive: refused, nothing installed: $(tail -1 <<<"$err")"
    ;;
  sudo)
    [ "$(id -u)" -eq 0 ] || skip "not root, so it cannot be root with another user's HOME"
    home=$work/home/sudo
    mkdir -p "$home"
    printf '# their own\n' >"$home/.profile"
    chown -R 12345:12345 "$home"
    before=$(state "$home")
    for action in install uninstall; do
      arguments=()
      [ "$action" = install ] || arguments=(--uninstall)
      installer sudo "$machine" -- "${arguments[@]}"
      [ "$status" -ne 0 ] || fail "$action as root with another's HOME exits 0: $err"
      if ! grep -qF 'sudo -H' <<<"$err" || ! grep -qF -- '--prefix' <<<"$err"; then
        fail "$action as root with another's HOME does not name sudo -H and --prefix: $err"
      fi
      [ "$(state "$home")" = "$before" ] || fail "$action as root with another's HOME changed it"
      ok "$shell: $action as root with another user's HOME: refused, HOME as it was: $err"
    done
    installer sudo "$machine" -- --prefix "$work/usr-local"
    [ "$status" -eq 0 ] || fail "--prefix as root with another's HOME exits $status: $err"
    [ "$(state "$home")" = "$before" ] || fail "--prefix as root with another's HOME changed that HOME"
    run_words=$(runner "$native")
    read -ra run <<<"$run_words"
    expect_report "$report" "${run[@]}" "$work/usr-local/bin/$name"
    ok "$shell: --prefix as root with another user's HOME installs there, and leaves that HOME alone"
    installer root "$machine" --
    [ "$status" -eq 0 ] || fail "as root with root's own HOME: exits $status: $err"
    grep -qxF "export PATH=\"$home/.local/bin:\$PATH\"" "$home/.profile" ||
      fail "as root with root's own HOME: ~/.profile does not add ~/.local/bin to PATH"
    installed_here "$home"
    ok "$shell: as root with root's own HOME it installs into it"
    ;;
  profiles)
    # name | ~/.profile, \n for a line break (none: no file) | whether install.sh adds its line
    while IFS='|' read -r case profile adds; do
      home=$work/home/$case
      mkdir -p "$home"
      [ "$profile" = none ] || printf '%b' "$profile" >"$home/.profile"
      before=$(cat "$home/.profile" 2>/dev/null || true)
      installer "$case" "$machine" --
      [ "$status" -eq 0 ] || fail "$case: install.sh exits $status: $err"
      line="export PATH=\"$home/.local/bin:\$PATH\""
      if [ "$adds" = yes ]; then
        grep -qxF "$line" "$home/.profile" || fail "$case: ~/.profile does not add ~/.local/bin to PATH: $(cat "$home/.profile")"
        ok "$shell: $case: ~/.profile gets the line"
      else
        [ "$(cat "$home/.profile")" = "$before" ] || fail "$case: ~/.profile puts ~/.local/bin on PATH already, yet it was changed: $(cat "$home/.profile")"
        grep -qF "puts $home/.local/bin on PATH already" <<<"$err" || fail "$case: install.sh does not say ~/.profile has it: $err"
        ok "$shell: $case: ~/.profile left as it was: $(grep -F 'on PATH already' <<<"$err")"
      fi
    done <<'ROWS'
debian|# set PATH so it includes user's private bin if it exists\nif [ -d "$HOME/.local/bin" ] ; then\n    PATH="$HOME/.local/bin:$PATH"\nfi\n|no
braces|PATH=${HOME}/.local/bin:$PATH\n|no
tilde|PATH=~/.local/bin:$PATH\n|no
none|none|yes
comment|# PATH="$HOME/.local/bin:$PATH"\n|yes
other-folder|PATH="$HOME/.local/bin2:$PATH"\n|yes
ROWS
    ;;
  rollback)
    # spy: every program of the installer's PATH runs through spy-tool, which
    # numbers the calls and at the SPY_AT-th sends SPY_HOW (a signal) to the
    # installer's shell, whose process number spy_start notes, or with
    # SPY_HOW=fail fails (but rm and rmdir, which a full disk does not fail).
    # A call's number is the first file of calls/ that it can make anew, which
    # the commands of a pipe, running at once, cannot both make. The spy's PATH
    # has no gpg, which is slow and puts nothing in place.
    spy=$work/spy
    real_path=$work/fake:$path
    mkdir "$spy"
    cat >"$work/spy-tool" <<'TOOL'
#!/bin/sh
n=1
set -C
until { printf '' >"$SPY_DIR/calls/$n"; } 2>/dev/null; do n=$((n + 1)); done
set +C
if [ "$n" = "$SPY_AT" ]; then
  case $SPY_HOW in
    fail) case ${0##*/} in rm | rmdir) ;; *) exit 2 ;; esac ;;
    *) read -r pid <"$SPY_DIR/pid" && kill -s "$SPY_HOW" "$pid" ;;
  esac
fi
PATH=$SPY_REAL exec "${0##*/}" "$@"
TOOL
    chmod +x "$work/spy-tool"
    python3 - "$spy" "$work/spy-tool" "$real_path" <<'LINKS'
import os, sys
spy, tool, path = sys.argv[1:]
for folder in path.split(":"):
    if os.path.isdir(folder):
        for program in os.listdir(folder):
            if program != "gpg" and not os.path.lexists(os.path.join(spy, program)):
                os.symlink(tool, os.path.join(spy, program))
LINKS
    # shellcheck disable=SC2016 # the starter's own variables
    spy_start=(/bin/sh -c 'echo "$$" >"$SPY_DIR/pid" && exec "$@"' sh)
    run_shell[0]=$(command -v "${run_shell[0]}")
    PATH_FOR_CASE=$spy
    # fresh: the home as it is before each install: a ~/.profile, a program
    # there already, and another's file beside it.
    fresh() {
      rm -rf "$work/home/rollback"
      mkdir -p "$work/home/rollback/.local/bin"
      printf '# the user'"'"'s own\n' >"$work/home/rollback/.profile"
      echo 'the program that was there' >"$work/home/rollback/.local/bin/$name"
      echo "another's" >"$work/home/rollback/.local/bin/other"
    }
    fresh
    pristine=$(state "$work/home/rollback")
    mkdir "$work/calls"
    SPY_ENV=(SPY_DIR="$work" SPY_REAL="$real_path" SPY_AT=0 SPY_HOW=none)
    SPY=yes installer rollback "$machine" -- --from "$signed" --force
    [ "$status" -eq 0 ] || fail "the install, counted, exits $status: $err"
    calls=$(find "$work/calls" -type f | wc -l)
    whole=$(state "$home")
    installed_here "$home"
    # Even calls fail; odd ones are followed by a signal, in turn HUP, INT, TERM.
    hows=(fail HUP fail INT fail TERM)
    absent=0 complete=0
    for ((at = 1; at <= calls; at++)); do
      how=${hows[at % 6]}
      fresh
      rm -rf "$work/calls"
      mkdir "$work/calls"
      SPY_ENV=(SPY_DIR="$work" SPY_REAL="$real_path" SPY_AT="$at" SPY_HOW="$how")
      SPY=yes installer rollback "$machine" -- --from "$signed" --force
      now=$(state "$home")
      if [ "$now" = "$pristine" ]; then
        [ "$status" -ne 0 ] || fail "$how at call $at: exits 0, and installed nothing"
        [[ $err != *"install.sh: installed "* ]] || fail "$how at call $at: says it installed, and installed nothing: $err"
        absent=$((absent + 1))
      elif [ "$now" = "$whole" ]; then
        complete=$((complete + 1))
      else
        fail "$how at call $at: the home is neither as it was nor the whole install:"$'\n'"$(in_c_locale diff <(echo "$pristine") <(echo "$now") || true)"$'\n'"$err"
      fi
    done
    if [ "$absent" -eq 0 ] || [ "$complete" -eq 0 ]; then
      fail "of $calls interrupted installs, $absent left the home as it was and $complete the whole install"
    fi
    ok "$shell: at each of the $calls commands an install runs, interrupted or failing: $absent times the home as it was, $complete times the whole install, never anything else"
    ;;
  *) fail "no check $check" ;;
esac
