#!/usr/bin/env bash
# Signing, with throwaway keys, on a copy of the release, so that no other check
# reads a signed file: sign.sh CHECK [ARG], CHECK one of
#   gpg           (the fixture's set-up) packaging/sign signs a copy of the release,
#                 its work folder's release/, with a throwaway gpg key; a signed
#                 release is copied as it is, and its key is to have the
#                 fingerprint RELEASE_FINGERPRINT (packaging/check --signed)
#   sums          SHA256SUMS.asc verifies, a changed SHA256SUMS does not,
#                 SHA256SUMS lists the signed files and the release key as they
#                 are, and packaging/sign will not sign the signed release again
#   user-steps    the steps of README.md's "Check what you downloaded", and the
#                 rpm commands of its "Fedora, RHEL and openSUSE", read from it and run as they are, in order, with
#                 the signed copy's files alone, in a new GNUPGHOME and a new rpm
#                 database: each succeeds and says what README.md says it must
#                 (gpg "Good signature", rpm -K "digests signatures OK"), gpg
#                 --fingerprint shows the one packaging/sign gave, and
#                 sha256sum -c says OK for every file
#   tampered      packaging/sign refuses, naming it, a copy of the release whose
#                 amd64 .deb has a byte more than SHA256SUMS and the record say,
#                 signs nothing and leaves SHA256SUMS as it was
#   all-or-nothing  with a signer that fails (rpmsign, after the Windows
#                 files are signed), packaging/sign fails and leaves a copy of
#                 the release byte for byte as it was, with nothing beside it;
#                 a second run, with the signer back, signs it
#   rpm TARGET    packaging/sign signs a release of that .rpm alone (its line of
#                 SHA256SUMS, the record, MANIFEST), with a throwaway key of its
#                 own: with the release key it writes, rpmkeys says "digests
#                 signatures OK", and after its signature header it is the
#                 unsigned file
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
signed_state=$CHECK_ROOT/sign/gpg

# throwaway_key: a gpg key in the work folder's own GNUPGHOME; sets key, its
# fingerprint, which packaging/sign is given.
throwaway_key() {
  key=$(packaging/checks/throwaway-keys "$work/keys")
  gpg_home "$work/keys/gnupg"
}

# readme_steps README: the commands of its "Check what you downloaded" and the
# rpm commands of its "Fedora, RHEL and openSUSE", in order, one "run<TAB>command<TAB>words" a
# line, words being what the command's comment says it must say; and for each
# "`tool` must say "words"" of the prose, "say<TAB>tool<TAB>words".
readme_steps() {
  awk '
    /^##+ / { section = $0; sub(/^#+ /, "", section) }
    /^```/ { block = !block && $0 == "```sh"; next }
    block {
      command = $0
      words = ""
      if (match(command, /# must say "[^"]*"/)) words = substr(command, RSTART + 12, RLENGTH - 13)
      sub(/ *#.*/, "", command)
      first = command
      sub(/^sudo /, "", first)
      split(first, word, " ")
      if (command != "" && (section == "Check what you downloaded" || section == "Fedora, RHEL and openSUSE" && word[1] == "rpm"))
        print "run\t" command "\t" words
      next
    }
    section == "Check what you downloaded" {
      line = $0
      while (match(line, /`[a-z0-9]+` must say "[^"]*"/)) {
        said = substr(line, RSTART, RLENGTH)
        print "say\t" substr(said, 2, index(substr(said, 2), "`") - 1) "\t" substr(said, index(said, "\"") + 1, length(said) - index(said, "\"") - 1)
        line = substr(line, RSTART + RLENGTH)
      }
    }' "$1"
}
# in_user_shell COMMAND: a README command as a user runs it, in the C locale
# (its words are read), gpg without questions, and sudo and rpm's database the
# check's own.
in_user_shell() {
  # shellcheck disable=SC2317 # the functions are the command's
  (
    export LC_ALL=C
    unset LANGUAGE
    sudo() { "$@"; }
    rpm() { command rpm --dbpath "$work/rpmdb" "$@"; }
    gpg() { command gpg --batch "$@"; }
    eval "$1"
  )
}

case $check in
  gpg)
    cp -R "$release" "$work/release"
    if signed_release; then
      [ -n "${RELEASE_FINGERPRINT-}" ] || fail "the release is signed: name its key's fingerprint (packaging/check --signed FINGERPRINT)"
      mkdir -m 700 "$work/keys"
      gpg_home "$work/keys/gnupg"
      run_logged gpg --batch --import "$release/$(described_file key)"
      echo "$RELEASE_FINGERPRINT" >"$work/fingerprint"
      ok "the release is signed already: its copy is in $work/release"
      exit 0
    fi
    throwaway_key
    run_logged packaging/sign --dir "$work/release" "$key"
    sed -n 's/^packaging\/sign: the release key.s fingerprint, for the release.s notes: //p' "$work/log" >"$work/fingerprint"
    [ -s "$work/fingerprint" ] || fail "packaging/sign gave no fingerprint"
    ok "packaging/sign signed a copy of the release in $work/release with the key $(cat "$work/fingerprint")"
    ;;
  tampered)
    cp -R "$release" "$work/release"
    throwaway_key
    deb=$(release_file deb "$(c dpkg --print-architecture)")
    sums=$(release_file sums)
    printf x >>"$work/release/$deb"
    status=0
    packaging/sign --dir "$work/release" "$key" >"$work/sign.log" 2>&1 || status=$?
    cat "$work/sign.log"
    [ "$status" -ne 0 ] || fail "packaging/sign signed a release with a changed $deb"
    grep -qF "  $deb (" "$work/sign.log" || fail "packaging/sign did not name $deb"
    cmp -s "$release/$sums" "$work/release/$sums" || fail "packaging/sign changed $sums"
    signature=$(described_file signature)
    if [ -e "$release/$signature" ]; then
      cmp -s "$release/$signature" "$work/release/$signature" || fail "packaging/sign changed $signature"
    else
      [ ! -e "$work/release/$signature" ] || fail "packaging/sign wrote $signature"
    fi
    rpms=$(awk '$1 == "rpm" { print $3 }' "$release/MANIFEST")
    [ -n "$rpms" ] || fail "MANIFEST lists no .rpm"
    while read -r rpm; do
      cmp -s "$release/$rpm" "$work/release/$rpm" || fail "packaging/sign signed $rpm"
    done <<<"$rpms"
    ok "packaging/sign refuses a release with a changed file, naming it, and signs nothing"
    ;;
  all-or-nothing)
    signed_release && skip "the release is signed already, so it is not signed again: sign/gpg checks its signatures"
    mkdir "$work/copy"
    cp -R "$release" "$work/copy/release"
    throwaway_key
    (cd "$work/copy" && find . -type f -exec sha256sum {} + | c sort) >"$work/before"
    # An rpmsign that fails, first on PATH.
    mkdir "$work/bin"
    printf '#!/bin/sh\necho "rpmsign: no (a fault of the check)" >&2\nexit 1\n' >"$work/bin/rpmsign"
    chmod +x "$work/bin/rpmsign"
    status=0
    PATH=$work/bin:$PATH packaging/sign --dir "$work/copy/release" --authenticode "$work/keys/authenticode" "$key" \
      >"$work/failed.log" 2>&1 || status=$?
    cat "$work/failed.log"
    [ "$status" -ne 0 ] || fail "packaging/sign passed with a failing rpmsign"
    grep -q 'Authenticode' "$work/failed.log" || fail "the Windows files were not signed before rpmsign failed"
    grep -q 'rpmsign failed, so nothing was signed' "$work/failed.log" || fail "packaging/sign did not say that rpmsign failed"
    (cd "$work/copy" && find . -type f -exec sha256sum {} + | c sort) >"$work/after"
    c diff "$work/before" "$work/after" >"$work/after.diff" ||
      fail "a failed packaging/sign changed the release (< before, > after):"$'\n'"$(cat "$work/after.diff")"
    ok "with rpmsign failing, packaging/sign fails and leaves the release and its folder byte for byte as they were"
    run_logged packaging/sign --dir "$work/copy/release" --authenticode "$work/keys/authenticode" "$key"
    [ -e "$work/copy/release/$(described_file signature)" ] || fail "the second run did not sign"
    ok "a second run, with rpmsign back, signs the release"
    ;;
  sums)
    signed=$signed_state/release
    sums=$signed/$(release_file sums)
    signature=$signed/$(described_file signature)
    gpg_home "$signed_state/keys/gnupg"
    run_logged gpg --batch --verify "$signature" "$sums"
    ok "SHA256SUMS.asc verifies"
    sed '1{s/^0/1/;t;s/^./0/}' "$sums" >"$work/SHA256SUMS"  # another first digit
    ! cmp -s "$sums" "$work/SHA256SUMS" || fail "the changed SHA256SUMS is the same"
    status=0
    c gpg --batch --status-fd 1 --verify "$signature" "$work/SHA256SUMS" >"$work/changed.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "the signature verifies a changed SHA256SUMS: $(cat "$work/changed.log")"
    grep '^\[GNUPG:\] BADSIG ' "$work/changed.log" >/dev/null ||
      fail "gpg refuses the changed SHA256SUMS, but not as a bad signature: $(cat "$work/changed.log")"
    grep -qE "  $(described_file key)\$" "$sums" || fail "SHA256SUMS does not list the release key"
    ok 'a changed SHA256SUMS fails verification'
    (cd "$signed" && sha256sum --quiet -c "$(basename "$sums")") || fail "SHA256SUMS does not list the signed files"
    ok 'SHA256SUMS lists the signed files'
    status=0
    packaging/sign --dir "$signed" "$(cat "$signed_state/fingerprint")" >"$work/again.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'signed already' "$work/again.log"; then
      fail "packaging/sign signs a signed release again"
    fi
    ok "packaging/sign refuses a signed release"
    ;;
  user-steps)
    # Only what a user downloads.
    cp -R "$signed_state/release" "$work/download"
    readme_steps README.md >"$work/steps"
    for tool in gpg sha256sum rpm; do
      grep -E $'^(run|say)\t(sudo )?'"$tool " "$work/steps" >/dev/null || fail "README.md gives no $tool step: $(cat "$work/steps")"
    done
    mkdir -m 700 "$work/gnupg"
    gpg_home "$work/gnupg"
    fingerprint=$(cat "$signed_state/fingerprint")
    n=0
    declare -A last=()
    while IFS=$'\t' read -r what command words; do
      if [ "$what" = say ]; then
        # What the prose says a tool must say, of the last step that ran it.
        [ -n "${last[$command]-}" ] || fail "README.md says what $command must say, but runs no $command before"
        grep -F "$words" "${last[$command]}" >/dev/null ||
          fail "README.md says $command must say \"$words\"; '$(cat "${last[$command]}.command")' says: $(cat "${last[$command]}")"
        ok "$command says \"$words\", as README.md says it must"
        continue
      fi
      n=$((n + 1))
      out=$work/step-$n
      echo "$command" >"$out.command"
      status=0
      (cd "$work/download" && in_user_shell "$command") >"$out" 2>&1 || status=$?
      [ "$status" -eq 0 ] || fail "README.md's step '$command' fails (status $status): $(cat "$out")"
      tool=${command#sudo }
      tool=${tool%% *}
      last[$tool]=$out
      [ -z "$words" ] || grep -F "$words" "$out" >/dev/null ||
        fail "README.md's step '$command' must say \"$words\", and says: $(cat "$out")"
      case $command in
        'gpg --fingerprint'*)
          tr -d ' ' <"$out" | grep -F "$fingerprint" >/dev/null ||
            fail "'$command' does not show the fingerprint packaging/sign gave, $fingerprint: $(cat "$out")" ;;
        'sha256sum -c'*)
          ! grep -v ': OK$' "$out" || fail "'$command' does not say OK for every file" ;;
      esac
      ok "README.md's step '$command' succeeds${words:+, saying \"$words\"}"
    done <"$work/steps"
    ;;
  rpm)
    file=$(release_file rpm "$2")
    if signed_release; then
      mkdir "$work/rpmdb"
      run_logged c rpmkeys --dbpath "$work/rpmdb" --import "$release/$(described_file key)"
      words=$(c rpmkeys --dbpath "$work/rpmdb" --checksig "$release/$file")
      [ "$words" = "$release/$file: digests signatures OK" ] || fail "rpmkeys --checksig says: $words"
      ok "$file: digests signatures OK, with the release's key"
      exit 0
    fi
    # A release of this one file, so that no other file's fault stops its signing.
    mkdir "$work/release"
    sums=$(release_file sums)
    record=$(release_file record)
    cp "$release/$file" "$release/$record" "$work/release/"
    awk -v file="$file" -v record="$record" '$3 == file || $3 == record || $1 ~ /^(sums|key|signature)$/' \
      "$release/MANIFEST" >"$work/release/MANIFEST"
    grep -E "  ($file|$record)\$" "$release/$sums" >"$work/release/$sums" || fail "$sums does not list $file"
    throwaway_key
    run_logged packaging/sign --dir "$work/release" "$key"
    signed=$work/release/$file
    mkdir "$work/rpmdb"
    run_logged c rpmkeys --dbpath "$work/rpmdb" --import "$work/release/$(described_file key)"
    # rpmkeys exits 0 for an unsigned package too: its words tell.
    words=$(c rpmkeys --dbpath "$work/rpmdb" --checksig "$signed")
    [ "$words" = "$signed: digests signatures OK" ] || fail "rpmkeys --checksig says: $words"
    ! cmp -s "$signed" "$release/$file" || fail "$file is the same as unsigned"
    run_logged packaging/signing/compare-signed "$signed" "$release/$file"
    ok "$file: signatures OK, and after its signature header the unsigned file's bytes"
    ;;
  *) fail "no check $check" ;;
esac
