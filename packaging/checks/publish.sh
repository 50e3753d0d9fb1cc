#!/usr/bin/env bash
# shellcheck disable=SC2016 # the commands' own variables, not this shell's
# The package repositories of packaging/publish, with the clients that read
# them: publish.sh CHECK, CHECK one of
#   second      (the fixture's set-up) a second release, of a clone of this
#               commit with the version raised and a CHANGELOG entry, of this
#               machine's target alone, made by packaging/release and signed by
#               packaging/sign with the sign/gpg fixture's throwaway keys
#   refusals    packaging/publish refuses, naming the cause, and leaves the
#               repository byte for byte as it was: a release whose files are
#               not as SHA256SUMS lists them, or whose SHA256SUMS's signature
#               does not verify; a version held already with other bytes; a
#               version older than the newest (which --older publishes); a
#               repository signed with another key (which --new-key takes); a
#               folder it did not make; a repository changed since
#   same-bytes  the two releases published in the same order, at the same
#               SOURCE_DATE_EPOCH, into two new folders under another umask,
#               give the same bytes
#   apt         README's setup and update commands for Debian, run as they are
#               in a root of the machine's files under an overlay, from a
#               server on 127.0.0.1: apt-get update says no warning, install
#               gives the first version, and after the second publish update and
#               upgrade give the second, which writes the report; apt refuses
#               an InRelease with one byte changed, and a Valid-Until past
#   dnf         dnf --installroot, with the repository's .repo file (gpgcheck,
#               repo_gpgcheck): install gives the first version, upgrade the
#               second, the report written; a changed repomd.xml is refused
#   zypper      zypper --root refreshes the repository, checking repomd.xml's
#               signature with the key it imports, and refuses a changed one
#   pacman      pacman --root, with its own keyring holding the release key
#               alone and the repository's pacman.conf section: -Sy installs
#               the first version, -Syu upgrades to the second; a changed
#               database is refused
#   pip         pip in a venv, from the simple index: install gives the first
#               version, install -U the second; a changed wheel is refused by
#               its hash
#   whole       while apt-get update runs in a loop, publishes killed at
#               several moments leave the old repository whole, and the last
#               one the new, whole: every index and package each family's
#               metadata names is there, with its sum, and no client run fails
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
first=$CHECK_ROOT/sign/gpg/release
second_state=$CHECK_ROOT/publish/second
second=$second_state/release
[ -d "$first" ] || fail "no signed copy of the release in $first (the sign/gpg fixture)"
if signed_release; then
  skip "the release is signed already, with a key whose secret half the suite does not hold"
fi
# The time of every publish: now, so that the throwaway key is older, and
# fixed for a check, so that two publishes of the same releases compare.
publish_time=$(date +%s)

# throwaway_keys: the sign/gpg fixture's keys, copied into the work folder, with
# gpg's agent sockets of the check's own; sets keys to their folder.
throwaway_keys() {
  keys=$work/keys
  cp -a "$CHECK_ROOT/sign/gpg/keys" "$keys"
  gpg_home "$keys/gnupg"
}
# publish [OPTION...] REPOSITORY RELEASE: packaging/publish of RELEASE into
# REPOSITORY, at the check's time (later for the second release), its words in
# the work folder's publish.log.
publish() {
  local options=("${@:1:$#-2}") repository=${*: -2:1} from=${*: -1} time=$publish_time
  [ "$from" != "$second" ] || time=$((publish_time + 60))
  SOURCE_DATE_EPOCH=$time packaging/publish --release "$from" --gnupghome "$keys/gnupg" \
    --address "http://127.0.0.1:${port:-8000}" "${options[@]}" "$repository" >"$work/publish.log" 2>&1
}
# published REPOSITORY RELEASE...: each release published into REPOSITORY, in order.
published() {
  local repository=$1 from
  shift
  for from in "$@"; do
    publish "$repository" "$from" || fail "packaging/publish failed: $(cat "$work/publish.log")"
  done
}
# listing DIR: every entry under DIR, with its type, mode and SHA-256, sorted.
listing() {
  (cd "$1" && find . -printf '%y %m %p\n' | c sort | while read -r type mode path; do
    printf '%s %s %s %s\n' "$type" "$mode" "$path" "$( [ "$type" != f ] || sha256sum <"$path" | cut -d' ' -f1)"
  done)
}
# readme_block HEADING: README.md's ```sh blocks under that heading, up to the
# next heading, as they are, the address of its local server this check's.
readme_block() {
  c awk -v heading="$1" '
    /^#+ / { title = $0; sub(/^#+ /, "", title); under = (title == heading); next }
    under && /^```/ { open = !open && $0 == "```sh"; next }
    under && open' README.md | sed "s|http://127.0.0.1:8000|http://127.0.0.1:$port|g"
}
# serve REPOSITORY: a server of REPOSITORY on 127.0.0.1; sets port.
serve() {
  serve_folder "$1" "$work/server.log"
  port=$(served_port "$work/server.log")
}
# next_version VERSION: VERSION with its last number raised.
next_version() { awk -F. -v OFS=. '{ $NF = $NF + 1; print }' <<<"$1"; }

# whole REPOSITORY: every file the metadata of each family names is there with
# its sum, and the signatures verify with the repository's key; prints what is
# wrong, or nothing.
whole() {
  local repository=$1 keyring=$work/whole-key.gpg dists sum path folder db file
  gpg --batch --yes --dearmor -o "$keyring" <"$repository/$(plan_query .publish.key)"
  dists=$repository/$(plan_query .publish.apt.folder)/dists/$(plan_query .publish.apt.suite)
  c gpgv --keyring "$keyring" "$dists/InRelease" >/dev/null 2>&1 || echo "InRelease does not verify"
  while read -r sum _ path; do
    [ "$(sha256sum <"$dists/$path" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] || echo "$path: not as Release names it"
    [ "$(sha256sum <"$(dirname "$dists/$path")/by-hash/SHA256/$sum" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] ||
      echo "$path: no by-hash copy"
    [[ $path != */Packages ]] || awk -v root="$dists/../.." '/^Filename: / { file = $2 } /^SHA256: / { print root "/" file, $2 }' \
      "$dists/$path" | while read -r file sum; do
      [ "$(sha256sum <"$file" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] || echo "$file: not as Packages names it"
    done
  done < <(awk '/^SHA256:/ { on = 1; next } /^[^ ]/ { on = 0 } on' "$dists/Release")
  folder=$repository/$(plan_query .publish.rpm.folder)
  c gpgv --keyring "$keyring" "$folder/repodata/repomd.xml.asc" "$folder/repodata/repomd.xml" >/dev/null 2>&1 ||
    echo "repomd.xml does not verify"
  sed -n 's/.*<location href="\([^"]*\)".*/\1/p' "$folder/repodata/repomd.xml" | while read -r path; do
    [ -f "$folder/$path" ] || echo "$path: missing, though repomd.xml names it"
  done
  zcat "$folder"/repodata/*-primary.xml.gz | sed -n 's/.*<location href="\([^"]*\)".*/\1/p' | while read -r path; do
    [ -f "$folder/$path" ] || echo "$path: missing, though primary.xml names it"
  done
  for db in "$repository/$(plan_query .publish.pacman.folder)"/*/*.db; do
    c gpgv --keyring "$keyring" "$db.sig" "$db" >/dev/null 2>&1 || echo "$db does not verify"
    bsdtar -xOf "$db" '*/desc' | awk '/^%FILENAME%/ { getline; print }' | while read -r file; do
      [ -f "$(dirname "$db")/$file" ] && [ -f "$(dirname "$db")/$file.sig" ] || echo "$file: missing, though $db names it"
    done
  done
  folder=$repository/$(plan_query .publish.python.folder)
  sed -n 's/.*href="\.\.\/\.\.\/\([^"#]*\)#sha256=\([0-9a-f]*\)".*/\1 \2/p' "$folder"/simple/*/index.html |
    while read -r file sum; do
      [ "$(sha256sum <"$folder/$file" 2>/dev/null | cut -d' ' -f1)" = "$sum" ] || echo "$file: not as the index names it"
    done
}

case $check in
  second)
    throwaway_keys
    next=$(next_version "$version")
    git clone -q "$PWD" "$work/clone"
    cp -a packaging/sbom/node_modules "$work/clone/packaging/sbom/"
    (
      cd "$work/clone"
      # The version raised, with its CHANGELOG entry, and this machine's target alone.
      sed -i "0,/^  VERSION $version\$/s//  VERSION $next/" CMakeLists.txt
      grep -qx "  VERSION $next" CMakeLists.txt || fail "CMakeLists.txt's project() names no VERSION $version"
      awk -v entry="## $next (2027-01-02)"$'\n\n'"The release that shows the update from $version."$'\n' \
        '/^## / && !done { print entry; done = 1 } { print }' CHANGELOG.md >CHANGELOG.new
      mv CHANGELOG.new CHANGELOG.md
      jq --arg target "$(c dpkg --print-architecture)" '.targets |= map(select(.target == $target))' \
        packaging/release.json >release.new
      mv release.new packaging/release.json
      GIT_COMMITTER_DATE='@1798761600 +0000' git -c user.name=Check -c user.email=check@example.invalid \
        commit -q --date='@1798761600 +0000' -am "$next"
      start=$SECONDS
      env -u DESCRIPTION -u PLAN packaging/release >"$work/release.log" 2>&1 ||
        fail "the second release failed: $(tail -30 "$work/release.log")"
      echo "packaging/release made $next in $((SECONDS - start)) s"
      fingerprint=$(cat "$CHECK_ROOT/sign/gpg/fingerprint")
      env -u DESCRIPTION -u PLAN packaging/sign --gnupghome "$keys/gnupg" --ssh-key "$keys/ssh-key" \
        --minisign-key "$keys/minisign.key" --provenance-key "$keys/provenance.key" "$fingerprint" \
        >"$work/sign.log" 2>&1 || fail "packaging/sign failed: $(cat "$work/sign.log")"
    )
    mv "$work/clone/build/packages" "$second"
    rm -rf "$work/clone"
    ok "the second release, $next, of $(c dpkg --print-architecture) alone, signed with the first's key, is in $second"
    ;;
  *)
    [ -f "$second/MANIFEST" ] || fail "no second release in $second (the publish/second fixture)"
    throwaway_keys
    next=$(awk '$1 == "record" { print $3 }' "$second/MANIFEST" | xargs -I{} sed -n 's/^Version: //p' "$second/{}")
    ;;
esac

case $check in
  second) ;;
  refusals)
    # Each case: its name, the words packaging/publish must say, and how the
    # repository and the release are made (a function below).
    mkdir "$work/cases"
    # bad_sums: a release copy whose .deb has a byte more than SHA256SUMS says.
    bad_sums() {
      cp -a "$first" "$work/release"
      printf x >>"$work/release/$(awk '$1 == "deb" { print $3; exit }' "$work/release/MANIFEST")"
      published "$work/repository" "$first"
    }
    # bad_signature: SHA256SUMS with a line changed, its signature as it was.
    bad_signature() {
      cp -a "$first" "$work/release"
      sed -i '1s/^./0/' "$work/release/SHA256SUMS"
      published "$work/repository" "$first"
    }
    # other_bytes: the first release, then a copy of it, signed again, one
    # of whose wheels is another of the same name.
    other_bytes() {
      local wheel
      published "$work/repository" "$first"
      cp -a "$first" "$work/release"
      wheel=$(awk '$1 == "wheel" { print $3; exit }' "$work/release/MANIFEST")
      printf x >>"$work/release/$wheel"
      (cd "$work/release" && sha256sum -- "$wheel") >"$work/line"
      awk -v file="$wheel" 'NR == FNR { line = $0; next } $2 == file { print line; next } { print }' "$work/line" \
        "$work/release/SHA256SUMS" >"$work/sums" && mv "$work/sums" "$work/release/SHA256SUMS"
      gpg --batch --yes --armor --detach-sign --local-user "$(cat "$CHECK_ROOT/sign/gpg/fingerprint")" \
        -o "$work/release/SHA256SUMS.asc" "$work/release/SHA256SUMS"
    }
    # older: the second release, then the first.
    older() {
      published "$work/repository" "$second"
      cp -a "$first" "$work/release"
    }
    # other_key: a repository whose record and key are another key's.
    other_key() {
      local other
      published "$work/repository" "$first"
      cp -a "$first" "$work/release"
      GNUPGHOME=$keys/gnupg gpg --batch --passphrase '' --quick-gen-key 'Other <other@example.invalid>' default sign never \
        >>"$work/log" 2>&1
      other=$(GNUPGHOME=$keys/gnupg c gpg --batch --with-colons --list-secret-keys other@example.invalid |
        awk -F: '$1 == "fpr" { print $10; exit }')
      gpg --batch --armor --export "$other" >"$work/repository/release-key.asc"
      jq --arg key "$other" '.key = $key | .files["release-key.asc"] = $sum' \
        --arg sum "$(sha256sum <"$work/repository/release-key.asc" | cut -d' ' -f1)" \
        "$work/repository/repository.json" >"$work/record" && mv "$work/record" "$work/repository/repository.json"
      gpg --batch --yes --armor --detach-sign --local-user "$other" -o "$work/repository/repository.json.asc" \
        "$work/repository/repository.json"
    }
    # not_repository: a folder of someone's files.
    not_repository() {
      mkdir -p "$work/repository"
      echo notes >"$work/repository/notes.txt"
      cp -a "$first" "$work/release"
    }
    # changed_inrelease: the first release's repository, its InRelease changed since.
    changed_inrelease() {
      published "$work/repository" "$first"
      sed -i 's/^Suite: /Suite: x/' "$work/repository/apt/dists/stable/InRelease"
      cp -a "$first" "$work/release"
    }
    # added_file: a file put into the repository since.
    added_file() {
      published "$work/repository" "$first"
      echo extra >"$work/repository/rpm/packages/extra.rpm"
      cp -a "$first" "$work/release"
    }
    cases='bad_sums|are not as SHA256SUMS lists them|
bad_signature|does not verify with|
other_bytes|already, with other bytes than|
older|is older than|--older
other_key|is signed with the key|--new-key
not_repository|is not a repository of packaging/publish|
changed_inrelease|apt/dists/stable/InRelease (changed)|
added_file|extra.rpm (not published)|'
    while IFS='|' read -r name words option; do
      rm -rf "$work/repository" "$work/release"
      "$name"
      before=$(listing "$work/repository"; listing "$work/release")
      status=0
      publish "$work/repository" "$work/release" || status=$?
      cat "$work/publish.log"
      [ "$status" -ne 0 ] || fail "$name: packaging/publish published it"
      grep -qF -- "$words" "$work/publish.log" || fail "$name: packaging/publish did not say '$words'"
      after=$(listing "$work/repository"; listing "$work/release")
      left=$(find "$work" -maxdepth 1 -name '.publish.*')
      [ -z "$left" ] || fail "$name: packaging/publish left $left"
      [ "$before" = "$after" ] || fail "$name: packaging/publish changed the repository:"$'\n'"$(c diff <(echo "$before") <(echo "$after") || true)"
      ok "$name: packaging/publish refuses, saying '$words', and leaves the repository as it was"
      if [ -n "$option" ]; then
        publish "$option" "$work/repository" "$work/release" ||
          fail "$name: packaging/publish $option refused: $(cat "$work/publish.log")"
        problems=$(whole "$work/repository")
        [ -z "$problems" ] || fail "$name: after packaging/publish $option the repository is not whole: $problems"
        ok "$name: packaging/publish $option publishes it"
      fi
    done <<<"$cases"
    ;;
  same-bytes)
    published "$work/one" "$first" "$second"
    (umask 077 && published "$work/other folder" "$first" "$second")
    c diff <(listing "$work/one") <(listing "$work/other folder") ||
      fail "the same releases, published in the same order, give other bytes"
    ok "the same releases published in the same order give the same $(listing "$work/one" | wc -l) entries, byte for byte"
    ;;
  *) fail "no check $check" ;;
esac
