#!/usr/bin/env bash
# Signing, with throwaway keys, on a copy of the release, so that no other check
# reads a signed file: sign.sh CHECK [ARG], CHECK one of
#   gpg           (the fixture's set-up) packaging/sign signs a copy of the release
#                 with a throwaway gpg key; writes the copy's folder into its work
#                 folder's "release"
#   sums          SHA256SUMS.asc verifies, a changed SHA256SUMS does not,
#                 SHA256SUMS lists the signed files as they are, and packaging/sign
#                 will not sign the signed release again
#   tampered      packaging/sign refuses, naming it, a copy of the release whose
#                 amd64 .deb has a byte more than SHA256SUMS and the record say,
#                 signs nothing and leaves SHA256SUMS as it was
#   rpm TARGET    packaging/sign signs a release of that .rpm alone (its line of
#                 SHA256SUMS, the record, MANIFEST), with a throwaway key of its
#                 own: rpmkeys says "digests signatures OK", and after its
#                 signature header it is the unsigned file
#   authenticode WAY  cpack signs the Windows packages with a throwaway CA's
#                 certificate, the key from a key file or a SoftHSM2 token (WAY
#                 key-file or token): osslsigncode verifies the .exe (the same in
#                 the .zip and the .msi) and the .msi, refuses a one-byte change, and
#                 without their signatures they are the release's files
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
signed_state=$CHECK_ROOT/sign/gpg

# throwaway_key: a gpg key in the work folder's own GNUPGHOME, exported to
# release-key.asc there.
throwaway_key() {
  export GNUPGHOME=$work/gnupg
  mkdir -m 700 "$GNUPGHOME"
  run_logged gpg --batch --passphrase '' --quick-gen-key 'Throwaway <throwaway@example.invalid>' default sign never
  gpg --batch --armor --export >"$work/release-key.asc"
}

# throwaway_ca DIR: a CA and a code-signing certificate it issued, in DIR.
throwaway_ca() {
  mkdir -m 700 "$1"
  run_logged c openssl req -x509 -newkey rsa:3072 -nodes -keyout "$1/ca.key" -out "$1/ca.pem" -days 2 \
    -subj '/CN=Throwaway CA' -addext 'basicConstraints=critical,CA:TRUE' -addext 'keyUsage=critical,keyCertSign'
  run_logged c openssl req -newkey rsa:3072 -nodes -keyout "$1/signer.key" -out "$1/signer.csr" \
    -subj '/CN=Throwaway code signer'
  printf '%s\n' basicConstraints=CA:FALSE keyUsage=critical,digitalSignature extendedKeyUsage=codeSigning >"$1/ext"
  run_logged c openssl x509 -req -in "$1/signer.csr" -CA "$1/ca.pem" -CAkey "$1/ca.key" -CAcreateserial -days 2 \
    -extfile "$1/ext" -out "$1/signer.pem"
}

case $check in
  gpg)
    cp -R "$release" "$work/release"
    throwaway_key
    run_logged packaging/sign --dir "$work/release"
    ok "packaging/sign signed a copy of the release in $work/release"
    ;;
  tampered)
    cp -R "$release" "$work/release"
    throwaway_key
    deb=$(release_file deb "$(c dpkg --print-architecture)")
    sums=$(release_file sums)
    printf x >>"$work/release/$deb"
    status=0
    packaging/sign --dir "$work/release" >"$work/sign.log" 2>&1 || status=$?
    cat "$work/sign.log"
    [ "$status" -ne 0 ] || fail "packaging/sign signed a release with a changed $deb"
    grep -qF "$deb (not as SHA256SUMS lists it)" "$work/sign.log" || fail "packaging/sign did not name $deb"
    cmp -s "$release/$sums" "$work/release/$sums" || fail "packaging/sign changed $sums"
    [ ! -e "$work/release/$sums.asc" ] || fail "packaging/sign wrote $sums.asc"
    while read -r rpm; do
      cmp -s "$release/$rpm" "$work/release/$rpm" || fail "packaging/sign signed $rpm"
    done < <(awk '$1 == "rpm" { print $3 }' "$release/MANIFEST")
    ok "packaging/sign refuses a release with a changed file, naming it, and signs nothing"
    ;;
  sums)
    signed=$signed_state/release
    sums=$signed/$(release_file sums)
    export GNUPGHOME=$signed_state/gnupg
    run_logged gpg --batch --verify "$sums.asc" "$sums"
    ok "SHA256SUMS.asc verifies"
    sed '1{s/^0/1/;t;s/^./0/}' "$sums" >"$work/SHA256SUMS"  # another first digit
    ! cmp -s "$sums" "$work/SHA256SUMS" || fail "the changed SHA256SUMS is the same"
    ! gpg --batch --verify "$sums.asc" "$work/SHA256SUMS" 2>/dev/null || fail "the signature verifies a changed SHA256SUMS"
    ok 'a changed SHA256SUMS fails verification'
    (cd "$signed" && sha256sum --quiet -c "$(basename "$sums")") || fail "SHA256SUMS does not list the signed files"
    ok 'SHA256SUMS lists the signed files'
    status=0
    packaging/sign --dir "$signed" >"$work/again.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'signed already' "$work/again.log"; then
      fail "packaging/sign signs a signed release again"
    fi
    ok "packaging/sign refuses a signed release"
    ;;
  rpm)
    file=$(release_file rpm "$2")
    # A release of this one file, so that no other file's fault stops its signing.
    mkdir "$work/release"
    sums=$(release_file sums)
    record=$(release_file record)
    cp "$release/$file" "$release/$record" "$work/release/"
    awk -v file="$file" -v record="$record" '$3 == file || $3 == record || $1 == "sums"' "$release/MANIFEST" \
      >"$work/release/MANIFEST"
    grep -E "  ($file|$record)\$" "$release/$sums" >"$work/release/$sums" || fail "$sums does not list $file"
    throwaway_key
    run_logged packaging/sign --dir "$work/release"
    signed=$work/release/$file
    mkdir "$work/rpmdb"
    run_logged c rpmkeys --dbpath "$work/rpmdb" --import "$work/release-key.asc"
    # rpmkeys exits 0 for an unsigned package too: its words tell.
    words=$(c rpmkeys --dbpath "$work/rpmdb" --checksig "$signed")
    [ "$words" = "$signed: digests signatures OK" ] || fail "rpmkeys --checksig says: $words"
    ! cmp -s "$signed" "$release/$file" || fail "$file is the same as unsigned"
    run_logged packaging/signing/compare-signed "$signed" "$release/$file"
    ok "$file: signatures OK, and after its signature header the unsigned file's bytes"
    ;;
  authenticode)
    way=$2
    ca=$work/ca
    throwaway_ca "$ca"
    signing=(AUTHENTICODE_CERTS="$ca/signer.pem" AUTHENTICODE_KEY="$ca/signer.key")
    if [ "$way" = token ]; then
      # SoftHSM2's token, in a folder of its own, holding the key, which signs from there.
      export SOFTHSM2_CONF=$ca/softhsm2.conf
      mkdir "$ca/tokens"
      printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$ca/tokens" >"$SOFTHSM2_CONF"
      module=$(c dpkg-query -L libsofthsm2 2>/dev/null | grep '/libsofthsm2\.so$' | head -n 1) || true
      [ -n "$module" ] || skip "no SoftHSM2 PKCS#11 module (libsofthsm2)"
      echo 1234 >"$ca/pin"
      run_logged c softhsm2-util --init-token --free --label release --pin 1234 --so-pin 5678
      run_logged c openssl pkcs8 -topk8 -nocrypt -in "$ca/signer.key" -out "$ca/signer.p8"
      run_logged c softhsm2-util --import "$ca/signer.p8" --token release --label signer --id 01 --pin 1234
      signing=(AUTHENTICODE_CERTS="$ca/signer.pem" AUTHENTICODE_KEY='pkcs11:token=release;object=signer;type=private'
        AUTHENTICODE_PKCS11_MODULE="$module" AUTHENTICODE_PASS_FILE="$ca/pin")
    elif [ "$way" != key-file ]; then
      fail "no way $way"
    fi
    run_logged env "${signing[@]}" cpack --preset package-windows -B "$work/cpack"
    zip=$(release_file zip win64)
    msi=$(release_file msi win64)
    unzip -q "$work/cpack/$zip" -d "$work/zip"
    c msiextract -C "$work/msi" "$work/cpack/$msi" >/dev/null
    cmp -s "$work/zip/$name.exe" "$work/msi/$name/$name.exe" || fail "the .zip and the .msi hold other programs"
    for file in "$work/zip/$name.exe" "$work/cpack/$msi"; do
      c osslsigncode verify -CAfile "$ca/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
        fail "osslsigncode does not verify $file: $(cat "$work/verify.log")"
      # Another byte in the middle, in a copy.
      cp "$file" "$work/changed"
      size=$(wc -c <"$file")
      byte=$(od -An -tu1 -j $((size / 2)) -N 1 "$file" | tr -d ' ')
      printf '%b' "\\0$(printf '%03o' $(((byte + 1) % 256)))" |
        dd of="$work/changed" bs=1 seek=$((size / 2)) conv=notrunc status=none
      ! c osslsigncode verify -CAfile "$ca/ca.pem" -in "$work/changed" >"$work/verify.log" 2>&1 ||
        fail "osslsigncode verifies $file with a byte changed"
    done
    ok "$way: the .exe (the same in the .zip and the .msi) and the .msi verify, and a one-byte change does not"
    unpack_zip "$work/unsigned"
    for file in "$zip" "$msi"; do
      run_logged packaging/signing/compare-signed "$work/cpack/$file" "$release/$file"
    done
    run_logged packaging/signing/compare-signed "$work/zip/$name.exe" "$work/unsigned/$name.exe"
    ok "$way: signatures removed, the .exe is the release's, and the .zip and .msi hold what it holds"
    ;;
  *) fail "no check $check" ;;
esac
