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
#   user-steps    the README's steps, followed literally with the signed copy's
#                 files alone, in a new GNUPGHOME and a new rpm database: the
#                 release key imports with the fingerprint packaging/sign gave,
#                 gpg says "Good signature", sha256sum -c OK, rpm -K "digests
#                 signatures OK"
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
  export GNUPGHOME=$work/keys/gnupg
}

case $check in
  gpg)
    cp -R "$release" "$work/release"
    if signed_release; then
      [ -n "${RELEASE_FINGERPRINT-}" ] || fail "the release is signed: name its key's fingerprint (packaging/check --signed FINGERPRINT)"
      export GNUPGHOME=$work/keys/gnupg
      mkdir -m 700 "$work/keys" "$GNUPGHOME"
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
    while read -r rpm; do
      cmp -s "$release/$rpm" "$work/release/$rpm" || fail "packaging/sign signed $rpm"
    done < <(awk '$1 == "rpm" { print $3 }' "$release/MANIFEST")
    ok "packaging/sign refuses a release with a changed file, naming it, and signs nothing"
    ;;
  all-or-nothing)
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
    export GNUPGHOME=$signed_state/keys/gnupg
    run_logged gpg --batch --verify "$signature" "$sums"
    ok "SHA256SUMS.asc verifies"
    sed '1{s/^0/1/;t;s/^./0/}' "$sums" >"$work/SHA256SUMS"  # another first digit
    ! cmp -s "$sums" "$work/SHA256SUMS" || fail "the changed SHA256SUMS is the same"
    ! gpg --batch --verify "$signature" "$work/SHA256SUMS" 2>/dev/null || fail "the signature verifies a changed SHA256SUMS"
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
    # Only what a user downloads; each command as the README gives it.
    cp -R "$signed_state/release" "$work/download"
    cd "$work/download"
    export GNUPGHOME=$work/gnupg
    mkdir -m 700 "$GNUPGHOME"
    run_logged gpg --batch --import "$(described_file key)"
    fingerprint=$(c gpg --batch --with-colons --fingerprint | awk -F: '$1 == "fpr" && !n++ { print $10 }')
    [ "$fingerprint" = "$(cat "$signed_state/fingerprint")" ] ||
      fail "the release key's fingerprint is $fingerprint, not the one packaging/sign gave"
    c gpg --batch --status-fd 1 --verify SHA256SUMS.asc SHA256SUMS >"$work/verify" 2>&1 || fail "$(cat "$work/verify")"
    grep -q '^\[GNUPG:\] GOODSIG ' "$work/verify" || fail "gpg does not say Good signature: $(cat "$work/verify")"
    ok "gpg --import $(described_file key), the fingerprint as published, and gpg --verify SHA256SUMS.asc SHA256SUMS: Good signature"
    c sha256sum -c --ignore-missing SHA256SUMS >"$work/sums" || fail "$(cat "$work/sums")"
    ok "sha256sum -c --ignore-missing SHA256SUMS: every file OK"
    rpm=$(release_file rpm "$(c dpkg --print-architecture)")
    run_logged c rpm --dbpath "$work/rpmdb" --import "$(described_file key)"
    words=$(c rpm --dbpath "$work/rpmdb" -K "$rpm")
    [ "$words" = "$rpm: digests signatures OK" ] || fail "rpm -K says: $words"
    ok "rpm --import $(described_file key), then rpm -K $rpm: digests signatures OK"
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
