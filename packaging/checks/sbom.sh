#!/usr/bin/env bash
# The software bill of materials: sbom.sh CHECK, CHECK one of
#   valid     CycloneDX 1.6, validated strictly by the CycloneDX project's library
#   metadata  what it says of the release itself (metadata.component, supplier,
#             manufacturer, authors) is the description's name, version,
#             home page and maintainer
#   facts     it states each program's hash and the release files that carry it, and
#             exactly the Debian packages of the program's own link, read from its
#             linker's map through dpkg
#   tamper    a copy with a program's hash changed, or a library left out, fails
#             the facts check, whose difference names that hash or library
#   purls     each Debian package's purl names the distribution (os-release) and
#             the source package (dpkg), and each source its Built-Using field
#             names is a component the package depends on, at that version
#   licences  every component states its licence, each SPDX, none deprecated;
#             each program's is its own and that of what its link took in, each
#             Debian package's and each Built-Using source's its line of
#             packaging/data/licences; and each file a link map names is a
#             component, by its path, with its SHA-256, SHA-512 and its package's licence
#   tr03183   every field BSI TR-03183-2 v2.0.0 asks for is there, and each release
#             file's SHA-256 and SHA-512 are its own
#   escaping  the writer, given names with a quote, a carriage return and letters
#             beyond ASCII, writes valid JSON that gives them back
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# The document describes the release as the release step made it, before signing.
unsigned_manifest >"$work/manifest"
check=$1
sbom=$release/$(release_file sbom)
cyclonedx=packaging/sbom
[ -d $cyclonedx/node_modules/@cyclonedx/cyclonedx-library ] ||
  fail "the CycloneDX library is not installed: npm ci --prefix $cyclonedx"

# expected_facts: what the document must state, sorted, one fact a line.
expected_facts() {
  local target triplet program carriers
  for target in $all_targets; do
    triplet=$(target_field "$target" triplet)
    tgz_root=$(unpack_tgz "$target" "$work/$target")
    program=$(sha256sum <"$tgz_root/bin/$name" | cut -d' ' -f1)
    # Every file MANIFEST lists for the target carries its program, and so does the image index.
    carriers=$({ awk -v target="$target" '$2 == target { print $3 }' "$work/manifest"; release_file image; } |
      in_c_locale sort | paste -sd' ')
    echo "program $triplet $program $carriers"
    linked_packages "$(build_dir "$target")/$name.map" | sed "s/^/linked $triplet /"
  done
  unpack_zip "$work/zip"
  # The document describes the unsigned program, which an Authenticode-signed
  # one holds: one whose certificate table (its PE header's security directory) is not empty.
  without_signature "$work/zip/$name.exe"
  echo "program $(target_field "$windows" triplet) $(sha256sum <"$work/zip/$name.exe" | cut -d' ' -f1)" \
    "$(awk -v target="$windows" '$2 == target { print $3 }' "$work/manifest" | in_c_locale sort | paste -sd' ')"
  linked_packages "$(build_dir "$windows")/$name.map" | sed "s/^/linked $(target_field "$windows" triplet) /"
}

# expected_licences: what the document must state of each program's, package's
# and source's licence, one a line: "program TRIPLET EXPRESSION",
# "package NAME EXPRESSION", "source NAME EXPRESSION".
# shellcheck disable=SC2016 # dpkg-query's own ${fields}
expected_licences() {
  local target packages sources
  for target in $all_targets $windows; do
    linked_packages "$(build_dir "$target")/$name.map" >"$work/licences.$target"
    cat "$work/licences.$target" >>"$work/licences.linked"
    mapfile -t packages < <(sed 's/[:=].*//' "$work/licences.$target")
    echo "program $(target_field "$target" triplet) $(packages_licence "${packages[@]}")"
  done
  mapfile -t packages < <(sed 's/[:=].*//' "$work/licences.linked" | in_c_locale sort -u)
  mapfile -t sources < <(sed 's/=.*//' "$work/licences.linked" | in_c_locale sort -u |
    xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -W -f='${Built-Using}\n' |
    tr ',' '\n' | sed -n 's/^ *\([^ ]*\) (= [^)]*) *$/\1/p' | in_c_locale sort -u)
  paste -d' ' <(printf 'package %s\n' "${packages[@]}") \
    <(in_c_locale /usr/bin/python3 -S packaging/lib/licences.py packaging/data/licences "${packages[@]}")
  paste -d' ' <(printf 'source %s\n' "${sources[@]}") \
    <(in_c_locale /usr/bin/python3 -S packaging/lib/licences.py packaging/data/licences "${sources[@]/#/src:}")
}
# expected_files: each file the link maps name, as the document must state it:
# "file PATH SHA-256 SHA-512 LICENCE", its package's licence, one a line.
# shellcheck disable=SC2016 # awk's own fields
expected_files() {
  local target file owners
  for target in $all_targets $windows; do linked_files "$(build_dir "$target")/$name.map"; done |
    in_c_locale sort -u >"$work/files.linked"
  xargs -d '\n' env -u LANGUAGE LC_ALL=C dpkg-query -S <"$work/files.linked" >"$work/files.owners"
  # "package[:architecture]: path" a line; each file's package, by its path, in the order of the files.
  mapfile -t owners < <(in_c_locale awk 'NR == FNR { path = substr($0, index($0, ": ") + 2); owner = $0
      sub(/:.*/, "", owner); of[path] = owner; next }
    { if (!($0 in of)) { print "dpkg-query -S names no package of " $0 > "/dev/stderr"; exit 1 }; print of[$0] }' \
    "$work/files.owners" "$work/files.linked")
  while IFS= read -r file; do
    echo "file $file $(sha256sum <"$file" | cut -d' ' -f1) $(sha512sum <"$file" | cut -d' ' -f1)"
  done <"$work/files.linked" |
    paste -d' ' - <(in_c_locale /usr/bin/python3 -S packaging/lib/licences.py packaging/data/licences "${owners[@]}")
}
# stated_licences FILE: what the document states of the same, as expected_licences prints it.
stated_licences() {
  jq -r '.components[] | (.licenses // [] | map(.expression // .license.id // .license.name) | join(" AND ")) as $licence |
    if .type == "application" then "program \(.properties // [] | map(select(.name == "target:triplet").value) | first) \($licence)"
    elif (.purl // "" | test("[?&]arch=source(&|$)")) then "source \(.name) \($licence)"
    else "package \(.name) \($licence)" end,
    (.components // [] | .[] | select(.type == "file") |
      "file \(.description) \(.hashes // [] | map(select(.alg == "SHA-256" or .alg == "SHA-512")) | sort_by(.alg) |
        map(.content) | join(" ")) \(.licenses // [] | map(.expression // .license.id // .license.name) | join(" AND "))")' \
    "$1" | in_c_locale sort -u
}

# check_sbom FILE EXPECTED: valid CycloneDX 1.6 in strict mode, stating exactly those facts.
check_sbom() {
  in_c_locale node $cyclonedx/validate.mjs "$1" >"$work/validate.log" 2>&1 || fail "$(cat "$work/validate.log")"
  [ $# -eq 1 ] && return
  in_c_locale node $cyclonedx/facts.mjs "$1" 2>&1 | in_c_locale sort >"$work/facts" || fail "$(cat "$work/facts")"
  in_c_locale diff "$2" "$work/facts" >"$work/facts.diff" ||
    fail "$1 does not state what the packages hold and the programs linked:"$'\n'"$(cat "$work/facts.diff")"
}

case $check in
  metadata)
    maintainer=$(fact maintainer)
    who=${maintainer% <*} email=${maintainer##*<}
    email=${email%>}
    expected=$(printf '%s\n' "component application $name $version pkg:generic/$name@$version pkg:generic/$name@$version" \
      "supplier $who $(fact homepage) $who $email" "manufacturer $who $(fact homepage) $who $email" "authors $who $email")
    # shellcheck disable=SC2016 # jq's own $role
    capture "$work/stated" in_c_locale jq -r '.metadata |
      "component \(.component | "\(.type) \(.name) \(.version) \(.purl) \(.["bom-ref"])")",
      (["supplier", "manufacturer"][] as $role | .[$role] |
        "\($role) \(.name) \(.url | join(",")) \(.contact[] | "\(.name) \(.email)")"),
      "authors \(.authors[] | "\(.name) \(.email)")"' "$sbom"
    in_c_locale diff <(echo "$expected") "$work/stated" >"$work/metadata.diff" ||
      fail "$(basename "$sbom") does not describe the release as the description does (< the description, > the SBOM):"$'\n'"$(cat "$work/metadata.diff")"
    ok "$(basename "$sbom") describes the release as $name $version, of $who <$email>, at $(fact homepage)"
    ;;
  valid)
    check_sbom "$sbom"
    ok "$(basename "$sbom") is valid CycloneDX 1.6 (strict)"
    ;;
  facts | tamper)
    expected_facts | in_c_locale sort >"$work/expected"
    check_sbom "$sbom" "$work/expected"
    if [ "$check" = facts ]; then
      ok "$(basename "$sbom") states every program's hash and files, and the Debian packages of its own link"
      exit 0
    fi
    for changed in changed-hash no-library; do
      in_c_locale node -e '
        const fs = require("fs")
        const [file, changed, out] = process.argv.slice(1)
        const bom = JSON.parse(fs.readFileSync(file, "utf8"))
        const program = bom.components.find((c) => c.type === "application")
        if (changed === "changed-hash") program.hashes[0].content = "0".repeat(64)
        else {
          const linked = bom.dependencies.find((d) => d.ref === program["bom-ref"]).dependsOn[0]
          bom.components.splice(bom.components.findIndex((c) => c["bom-ref"] === linked), 1)
          console.log(linked)
        }
        fs.writeFileSync(out, JSON.stringify(bom, null, 2))' "$sbom" "$changed" "$work/$changed.cdx.json" >"$work/$changed.ref"
      ! cmp -s "$sbom" "$work/$changed.cdx.json" || fail "the $changed copy is not changed"
      # Refused for what was changed, and for nothing else: valid, but not stating the facts.
      status=0
      (check_sbom "$work/$changed.cdx.json" "$work/expected") 2>"$work/$changed.log" || status=$?
      [ "$status" -ne 0 ] || fail "the check passes a document with $changed"
      if [ "$changed" = changed-hash ]; then
        # The facts differ in that hash, and in nothing else.
        grep -F "does not state what the packages hold and the programs linked" "$work/$changed.log" >/dev/null ||
          fail "the check refuses the document with $changed, but not for its facts: $(cat "$work/$changed.log")"
        grep -E "^> program [^ ]+ $(printf 0%.0s {1..64}) " "$work/$changed.log" >/dev/null ||
          fail "the check refuses the document with $changed, but its difference does not show it: $(cat "$work/$changed.log")"
        [ "$(grep -cE '^[<>] ' "$work/$changed.log")" -eq 2 ] ||
          fail "the document with $changed differs in more than that hash: $(cat "$work/$changed.log")"
        said=$(grep -E '^[<>] ' "$work/$changed.log" | paste -sd' ')
      else
        # The program depends on a component that is no longer there, by its bom-ref.
        said="depends on $(cat "$work/$changed.ref"), which is no library component"
        grep -F "$said" "$work/$changed.log" >/dev/null ||
          fail "the check refuses the document with $changed, but not for its facts: $(cat "$work/$changed.log")"
      fi
      ok "the document with $changed is refused, for that: $said"
    done
    ;;
  purls)
    for target in $all_targets $windows; do linked_packages "$(build_dir "$target")/$name.map"; done |
      in_c_locale sort -u >"$work/linked"
    os_release() { sed -n "s/^$1=\"\{0,1\}\([^\"]*\)\"\{0,1\}$/\1/p" /etc/os-release; }
    distro="$(os_release ID) $(os_release ID)-$(os_release VERSION_ID)"
    # shellcheck disable=SC2016 # dpkg-query's own ${fields}
    while IFS= read -r linked; do
      package=${linked%=*}
      package_version=${linked#*=}
      fields=$(in_c_locale dpkg-query -W -f='${source:Package}|${source:Version}|${Built-Using}\n' "$package")
      IFS='|' read -r source source_version built_using <<<"$fields"
      upstream=$source
      [ "$source_version" = "$package_version" ] || upstream=$source@$source_version
      echo "package $linked ${distro% *} distro=${distro#* } upstream=$upstream"
      tr ',' '\n' <<<"$built_using" | sed -n 's/^ *\([^ ]*\) (= \([^)]*\)) *$/\1=\2/p' | sed "s/^/carries $linked /"
    done <"$work/linked" | in_c_locale sort >"$work/expected"
    in_c_locale node $cyclonedx/purls.mjs "$sbom" 2>&1 | in_c_locale sort >"$work/stated" || fail "$(cat "$work/stated")"
    in_c_locale diff "$work/expected" "$work/stated" >"$work/purls.diff" ||
      fail "the purls are not what dpkg says of the packages linked in (< dpkg, > the document):"$'\n'"$(cat "$work/purls.diff")"
    ok "$(grep -c '^package' "$work/stated") Debian packages' purls name ${distro#* } and their sources, and" \
      "$(grep -c '^carries' "$work/stated") Built-Using sources are components of their own"
    ;;
  licences)
    in_c_locale node $cyclonedx/licences.mjs "$sbom" >"$work/licences.log" 2>&1 || fail "$(cat "$work/licences.log")"
    ok "$(cat "$work/licences.log")"
    { expected_licences && expected_files; } | in_c_locale sort -u >"$work/licences.expected"
    stated_licences "$sbom" >"$work/licences.stated"
    in_c_locale diff "$work/licences.expected" "$work/licences.stated" >"$work/licences.diff" ||
      fail "the licences and files are not those of what each program's link took in (< the link maps, > the document):"$'\n'"$(cat "$work/licences.diff")"
    ok "the licences of all $(grep -vc '^file ' "$work/licences.expected") programs, packages and sources, and the" \
      "$(grep -c '^file ' "$work/licences.expected") files linked in with their hashes, are those of what each link took in"
    ;;
  tr03183)
    in_c_locale node $cyclonedx/tr03183.mjs "$sbom" 2>"$work/tr03183.log" | in_c_locale sort -u >"$work/stated" ||
      fail "$(cat "$work/tr03183.log")"
    # Each release file a program or the release is distributed as, hashed here.
    # Signing changes files after the document was written (the plan says which):
    # the build record keeps their unsigned SHA-256, which the document must give.
    awk '$1 !~ /^(sbom|record|sums|manifest)$/ { print $3, $1, $2 }' "$work/manifest" | in_c_locale sort |
      while read -r file kind target; do
        if signed_release && signed_kind "$kind" "$target"; then
          sha256=$(awk -v file="$file" '$3 == file { print $1 }' "$release/$(release_file record)")
          sha512=$(awk -v file="$file" '$2 == file { print $4 }' "$work/stated")
        else
          sha256=$(sha256sum <"$release/$file" | cut -d' ' -f1)
          sha512=$(sha512sum <"$release/$file" | cut -d' ' -f1)
        fi
        echo "distribution $file $sha256 $sha512"
      done >"$work/expected"
    in_c_locale diff "$work/expected" "$work/stated" >"$work/files.diff" ||
      fail "the document's release files are not these (< the files, > the document):"$'\n'"$(cat "$work/files.diff")"
    ok "$(cat "$work/tr03183.log"); and the hashes of all $(wc -l <"$work/expected") release files"
    ;;
  escaping)
    # One package step's folder, and a release folder, holding what a builder's
    # names and paths may: a quote, a carriage return, letters beyond ASCII.
    odd='Zoë "Q" '$'\r''Å'
    mkdir -p "$work/cpack/sbom" "$work/packages"
    linked_file="$work/li\"b"$'\r'"é.a"
    echo 'a library' >"$linked_file"
    jq -n --arg sha256 "$(printf 0%.0s {1..64})" --arg sha512 "$(printf 0%.0s {1..128})" --arg path "bin/$odd" \
      '{$sha256, $sha512, target: "x86_64-linux-gnu", processor: "x86_64", system: "linux", $path}' \
      >"$work/cpack/sbom/program.json"
    echo "$(fact licence) AND LGPL-2.1-or-later" >"$work/cpack/sbom/licence"
    jq -n --arg sha256 "$(sha256sum <"$linked_file" | cut -d' ' -f1)" --arg sha512 "$(sha512sum <"$linked_file" | cut -d' ' -f1)" \
      --arg file "$linked_file" --arg maintainer "$odd <odd@example.invalid>" \
      '[{package: "libodd-dev", architecture: "amd64", version: "1.0-1", source: "odd", source_version: "1.0-1",
         $sha256, $sha512, $file, licence: "LGPL-2.1-or-later", $maintainer, built_using: "glibc (= 2.36-8)"}]' \
      >"$work/cpack/sbom/linked.json"
    echo archive >"$work/cpack/odd é.tar.gz"
    jq -n --arg odd "$odd" --arg licence "$(fact licence)" '{name: ("odd" + $odd), version: "1.0", homepage: "https://example.invalid/",
      base_url: "https://example.invalid/releases", licence: $licence,
      maintainer: ($odd + " <odd@example.invalid>")}' >"$work/description.json"
    printf '%s\n' "tgz amd64 odd é.tar.gz" "source - odd-source.tar.gz" "sbom - odd.cdx.json" >"$work/packages/MANIFEST"
    echo archive >"$work/packages/odd é.tar.gz"
    echo source >"$work/packages/odd-source.tar.gz"
    in_c_locale node $cyclonedx/write.mjs --packages "$work/packages" --description "$work/description.json" \
      --licences packaging/data/licences --epoch 0 "$work/cpack" >"$work/write.log" 2>&1 || fail "the writer fails: $(cat "$work/write.log")"
    check_sbom "$work/packages/odd.cdx.json"
    # shellcheck disable=SC2016 # JavaScript's own ${}
    ODD=$odd FILE=$linked_file in_c_locale node -e '
      const bom = JSON.parse(require("fs").readFileSync(process.argv[1], "utf8"))
      const text = JSON.stringify(bom)
      for (const value of [process.env.ODD, process.env.FILE, `odd${process.env.ODD}`]) {
        if (!text.includes(JSON.stringify(value).slice(1, -1))) throw new Error(`${JSON.stringify(value)} is not in it`)
      }' "$work/packages/odd.cdx.json" 2>"$work/values.log" || fail "$(cat "$work/values.log")"
    ok "names with a quote, a carriage return and letters beyond ASCII give valid CycloneDX that holds them"
    ;;
  *) fail "no check $check" ;;
esac
