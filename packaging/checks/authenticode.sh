#!/usr/bin/env bash
# Authenticode, with a throwaway CA, on a copy of the release: authenticode.sh
# WAY, WAY key-file or token: packaging/sign signs the Windows files with the
# CA's certificate, the key from a key file or a SoftHSM2 token; osslsigncode
# verifies the .exe (the same in the .zip and the .msi) and the .msi, and
# refuses a one-byte change; every Windows program that any release file
# carries (.zip, .msi, wheel) verifies; and without their signatures they are
# the release's files.
#   release       in a signed release, its own signatures: the .exe (the same in
#                 the .zip and the .msi) and the .msi verify against the CA file
#                 AUTHENTICODE_CA, or the system's CAs, and so does every Windows
#                 program that any release file carries
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
way=$1
zip=$(release_file zip "$windows")
msi=$(release_file msi "$windows")
# unpack_windows DIR: DIR's .zip and .msi, unpacked into the work folder, which
# must hold the same program.
unpack_windows() {
  unzip -q "$1/$zip" -d "$work/zip"
  in_c_locale msiextract -C "$work/msi" "$1/$msi" >/dev/null
  cmp -s "$work/zip/$name.exe" "$work/msi/$name/$name.exe" || fail "the .zip and the .msi hold other programs"
}
# every_program_signed DIR CA: every .exe in every .zip, .msi and wheel of the
# release in DIR verifies against CA: no release file holds an unsigned
# Windows program.
every_program_signed() {
  local file kind count=0 program unpacked
  while read -r kind _ file; do
    unpacked=$work/programs/$file
    mkdir -p "$unpacked"
    case $kind in
      zip | wheel) in_c_locale unzip -q "$1/$file" -d "$unpacked" ;;
      msi) in_c_locale msiextract -C "$unpacked" "$1/$file" >/dev/null ;;
      *) continue ;;
    esac
    while IFS= read -r -d '' program; do
      in_c_locale osslsigncode verify -CAfile "$2" -in "$program" >"$work/verify.log" 2>&1 ||
        fail "$file holds an unsigned Windows program, ${program#"$unpacked"/}: $(cat "$work/verify.log")"
      count=$((count + 1))
    done < <(find "$unpacked" -type f -iname '*.exe' -print0)
  done <"$1/MANIFEST"
  [ "$count" -gt 0 ] || fail "no release file holds a Windows program"
  ok "every Windows program that a release file carries, $count of them in .zip, .msi and wheel files, verifies against $2"
}

if [ "$way" = release ]; then
  signed_release || skip "the release is not signed yet"
  unpack_windows "$release"
  in_c_locale osslsigncode remove-signature -in "$work/zip/$name.exe" -out "$work/unsigned.exe" >/dev/null 2>&1 ||
    skip "the release was signed without a code-signing certificate: its .exe has no Authenticode signature"
  ca=${AUTHENTICODE_CA:-/etc/ssl/certs/ca-certificates.crt}
  for file in "$work/zip/$name.exe" "$release/$msi"; do
    in_c_locale osslsigncode verify -CAfile "$ca" -in "$file" >"$work/verify.log" 2>&1 ||
      fail "osslsigncode does not verify $file against $ca: $(cat "$work/verify.log")"
  done
  ok "the release's .exe (the same in the .zip and the .msi) and .msi verify against $ca"
  every_program_signed "$release" "$ca"
  exit 0
fi
signed_release && skip "the release is signed already, so it is not signed again: authenticode/release checks it"


ca=$work/keys
key=$(packaging/checks/throwaway-keys "$ca")
gpg_home "$ca/gnupg"
settings=$ca/authenticode
printf '%s\n' "certs=signer.pem" "key=signer.key" >"$settings"
if [ "$way" = token ]; then
  # SoftHSM2's token, in a folder of its own, holding the key, which signs from there.
  export SOFTHSM2_CONF=$ca/softhsm2.conf
  mkdir "$ca/tokens"
  printf 'directories.tokendir = %s\nobjectstore.backend = file\n' "$ca/tokens" >"$SOFTHSM2_CONF"
  status=0
  in_c_locale dpkg-query -L libsofthsm2 >"$work/softhsm2.files" 2>"$work/softhsm2.err" || status=$?
  if [ "$status" -ne 0 ]; then
    grep -E "package 'libsofthsm2' is not installed|no packages found matching libsofthsm2" "$work/softhsm2.err" >/dev/null ||
      fail "dpkg-query -L libsofthsm2 fails: $(cat "$work/softhsm2.err")"
    skip "no SoftHSM2 PKCS#11 module (libsofthsm2)"
  fi
  module=$(awk '/\/libsofthsm2\.so$/ { print; exit }' "$work/softhsm2.files")
  [ -n "$module" ] || fail "libsofthsm2 holds no libsofthsm2.so"
  echo 1234 >"$ca/pin"
  run_logged in_c_locale softhsm2-util --init-token --free --label release --pin 1234 --so-pin 5678
  run_logged in_c_locale openssl pkcs8 -topk8 -nocrypt -in "$ca/signer.key" -out "$ca/signer.p8"
  run_logged in_c_locale softhsm2-util --import "$ca/signer.p8" --token release --label signer --id 01 --pin 1234
  printf '%s\n' "certs=signer.pem" "key=pkcs11:token=release;object=signer;type=private" \
    "pkcs11_module=$module" "pass_file=pin" >"$settings"
elif [ "$way" != key-file ]; then
  fail "no way $way"
fi
# packaging/sign, on a copy of the release, with the other throwaway keys too.
cp -R "$release" "$work/signed"
run_logged packaging/sign --dir "$work/signed" --trial --authenticode "$settings" --ssh-key "$ca/ssh-key" \
  --minisign-key "$ca/minisign.key" --provenance-key "$ca/provenance.key" "$key"
# What the plan says signing leaves, it leaves as it was: among them the build
# record and the SBOM, which describe the unsigned files; MANIFEST gains the
# lines of what signing adds (the keys, the signatures) and the trial's (the
# keys are throwaway), and nothing else.
while read -r file; do
  cmp -s "$release/$file" "$work/signed/$file" || fail "signing changed $file, which the plan says it leaves"
done < <(plan_query '.files[] | select(.signing.does == "nothing") | .name')
manifest=$(release_file manifest)
{ plan_query '.files[] | select(.signing.does == "added") | "\(.kind) \(.target) \(.name)"' && trial_line; } |
  cat "$release/$manifest" - | in_c_locale sort | in_c_locale diff - "$work/signed/$manifest" >"$work/manifest.diff" ||
  fail "signing changed $manifest otherwise than by the lines of what it adds: $(cat "$work/manifest.diff")"
ok "signing leaves the files the plan says it leaves (the build record and the SBOM among them) as they were, and adds to MANIFEST only what signing adds"
unpack_windows "$work/signed"
for file in "$work/zip/$name.exe" "$work/signed/$msi"; do
  in_c_locale osslsigncode verify -CAfile "$ca/ca.pem" -in "$file" >"$work/verify.log" 2>&1 ||
    fail "osslsigncode does not verify $file: $(cat "$work/verify.log")"
  # Another byte in the middle, in a copy.
  cp "$file" "$work/changed"
  size=$(wc -c <"$file")
  byte=$(od -An -tu1 -j $((size / 2)) -N 1 "$file" | tr -d ' ')
  printf '%b' "\\0$(printf '%03o' $(((byte + 1) % 256)))" |
    dd of="$work/changed" bs=1 seek=$((size / 2)) conv=notrunc status=none
  ! in_c_locale osslsigncode verify -CAfile "$ca/ca.pem" -in "$work/changed" >"$work/verify.log" 2>&1 ||
    fail "osslsigncode verifies $file with a byte changed"
done
ok "$way: the .exe (the same in the .zip and the .msi) and the .msi verify, and a one-byte change does not"
every_program_signed "$work/signed" "$ca/ca.pem"
unpack_zip "$work/unsigned"
wheel=$(release_file wheel "$windows")
for file in "$zip" "$msi" "$wheel"; do
  run_logged packaging/signing/compare-signed "$work/signed/$file" "$release/$file"
done
run_logged packaging/signing/compare-signed "$work/zip/$name.exe" "$work/unsigned/$name.exe"
ok "$way: signatures removed, the .exe is the release's, and the .zip, .msi and wheel hold what it holds"
