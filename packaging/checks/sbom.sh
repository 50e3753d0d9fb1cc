#!/usr/bin/env bash
# The software bill of materials: sbom.sh CHECK, CHECK one of
#   valid   CycloneDX 1.6, validated strictly by the CycloneDX project's library
#   facts   it states each program's hash and the release files that carry it, and
#           exactly the Debian packages of the program's own link, read from its
#           linker's map through dpkg
#   tamper  a copy with a program's hash changed, or a library left out, fails
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
sbom=$release/$(release_file sbom)
cyclonedx=packaging/checks/cyclonedx
[ -d $cyclonedx/node_modules/@cyclonedx/cyclonedx-library ] ||
  fail "the CycloneDX library is not installed: npm ci --prefix $cyclonedx"

# linked_packages MAP: what the link took in, as dpkg names it:
# "package:architecture=version", one a line, sorted.
# shellcheck disable=SC2016 # dpkg-query's own ${fields}
linked_packages() {
  local map=$1 build
  build=$(realpath "$(dirname "$map")")
  sed -n -e 's/^\([^ (]*\.a\)(.*/\1/p' -e 's/^LOAD \([^ ]*\.o\)$/\1/p' "$map" | grep '^/' | c sort -u |
    while IFS= read -r file; do
      file=$(realpath "$file")
      [[ $file == "$build"/* ]] || printf '%s\n' "$file"
    done | c sort -u | xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -S | sed 's/: .*//' | c sort -u |
    xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -W -f='${Package}:${Architecture}=${Version}\n' | c sort -u
}

# expected_facts: what the document must state, sorted, one fact a line.
expected_facts() {
  local target triplet program carriers
  for target in $(linux_targets); do
    triplet=$(column "$target" triplet)
    unpack_tgz "$target" "$work/$target"
    program=$(sha256sum <"$tgz_root/bin/$name" | cut -d' ' -f1)
    carriers=$(printf '%s\n' "$(release_file tgz "$target")" "$(release_file deb "$target")" \
      "$(release_file rpm "$target")" | c sort | paste -sd' ')
    echo "program $triplet $program $carriers"
    linked_packages "$(build_dir "$target")/$name.map" | sed "s/^/linked $triplet /"
  done
  unpack_zip "$work/zip"
  # The document describes the unsigned program, which an Authenticode-signed
  # one holds (remove-signature fails on an unsigned one).
  if signed_release && c osslsigncode remove-signature -in "$work/zip/$name.exe" -out "$work/unsigned.exe" >/dev/null 2>&1
  then
    mv "$work/unsigned.exe" "$work/zip/$name.exe"
  fi
  echo "program x86_64-w64-mingw32 $(sha256sum <"$work/zip/$name.exe" | cut -d' ' -f1)" \
    "$(printf '%s\n' "$(release_file msi win64)" "$(release_file zip win64)" | c sort | paste -sd' ')"
  linked_packages "$(build_dir win64)/$name.map" | sed "s/^/linked x86_64-w64-mingw32 /"
}

# check_sbom FILE EXPECTED: valid CycloneDX 1.6 in strict mode, stating exactly those facts.
check_sbom() {
  c node $cyclonedx/validate.mjs "$1" >"$work/validate.log" 2>&1 || fail "$(cat "$work/validate.log")"
  [ $# -eq 1 ] && return
  c node $cyclonedx/facts.mjs "$1" 2>&1 | c sort >"$work/facts" || fail "$(cat "$work/facts")"
  c diff "$2" "$work/facts" >"$work/facts.diff" ||
    fail "$1 does not state what the packages hold and the programs linked:"$'\n'"$(cat "$work/facts.diff")"
}

case $check in
  valid)
    check_sbom "$sbom"
    ok "$(basename "$sbom") is valid CycloneDX 1.6 (strict)"
    ;;
  facts | tamper)
    expected_facts | c sort >"$work/expected"
    check_sbom "$sbom" "$work/expected"
    if [ "$check" = facts ]; then
      ok "$(basename "$sbom") states every program's hash and files, and the Debian packages of its own link"
      exit 0
    fi
    for changed in changed-hash no-library; do
      c node -e '
        const fs = require("fs")
        const [file, changed, out] = process.argv.slice(1)
        const bom = JSON.parse(fs.readFileSync(file, "utf8"))
        const program = bom.components.find((c) => c.type === "application")
        if (changed === "changed-hash") program.hashes[0].content = "0".repeat(64)
        else bom.components.splice(bom.components.findIndex((c) => c.type === "library"), 1)
        fs.writeFileSync(out, JSON.stringify(bom, null, 2))' "$sbom" "$changed" "$work/$changed.cdx.json"
      ! cmp -s "$sbom" "$work/$changed.cdx.json" || fail "the $changed copy is not changed"
      ! (check_sbom "$work/$changed.cdx.json" "$work/expected") 2>/dev/null || fail "the check passes a document with $changed"
    done
    ok "a document with a program's hash changed, or a library left out, fails the check"
    ;;
  *) fail "no check $check" ;;
esac
