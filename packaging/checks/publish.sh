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
#   readme-dnf, readme-pacman  README's setup and update commands for dnf
#               and pacman, run as they are in such a root: the first version
#               installed, then the second, which writes the report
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
# The checks in a root of the machine's files in a mount namespace of their own, where one can be made (lib.sh
# then empties the work folder, inside it), for the root it mounts.
if [[ " apt readme-dnf readme-pacman " == *" $1 "* ]] && [ -z "${PUBLISH_NAMESPACE-}" ] && [ "$(id -u)" -eq 0 ] &&
  unshare --mount --propagation private true 2>/dev/null; then
  PUBLISH_NAMESPACE=yes exec unshare --mount --propagation private bash "$0" "$@"
fi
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
  [ "$from" != "$second" ] || time=$((publish_time + 1))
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
  (cd "$1" && find . -printf '%y %m %p\n' | in_c_locale sort | while read -r type mode path; do
    printf '%s %s %s %s\n' "$type" "$mode" "$path" "$( [ "$type" != f ] || sha256sum <"$path" | cut -d' ' -f1)"
  done)
}
# readme_block HEADING [WORD]: README.md's ```sh blocks under that heading, up
# to the next heading, as they are (those that hold WORD), the address of its
# local server this check's.
readme_block() {
  local dir=$work/readme-blocks count n
  mkdir -p "$dir"
  count=$(readme_blocks "$1" sh "$dir")
  for n in $(seq "$count"); do
    ! grep -qF -- "${2-}" "$dir/block-$n" || cat "$dir/block-$n"
  done | sed "s|http://127.0.0.1:8000|http://127.0.0.1:$port|g"
}
# serve REPOSITORY: a server of REPOSITORY on 127.0.0.1; sets port.
serve() {
  serve_folder "$1" "$work/server.log"
  port=$(served_port "$work/server.log")
}
# overlay_root: a root of the machine's own files under an overlay, as
# readme.sh makes it, in the check's mount namespace; sets root, where in_root
# runs a command.
overlay_root() {
  [ "$(id -u)" -eq 0 ] || skip "not root, so no root of the machine's files can be mounted for $check"
  [ -n "${PUBLISH_NAMESPACE-}" ] || skip "no mount namespace can be made here"
  mkdir -p "$work/upper/commands" "$work/overlay-work" "$work/root"
  root=$work/root
  machine_root "$root" "$work/upper" "$work/overlay-work" /
  # Each command's own answers, yes, as README's user gives them.
  for _ in $(seq 100); do echo y; done >"$work/upper/commands/yes"
}
# readme_run HEADING [WORD]: README's commands under it (of its blocks that
# hold WORD), each as typed, as root (sudo being the command itself), in a
# login shell in the root, the release key's fingerprint for FINGERPRINT;
# their output in the work folder's last.
readme_run() {
  local n status=0
  blocks_run=$((${blocks_run:-0} + 1))
  n=$blocks_run
  readme_block "$1" "${2-}" | sed "s/FINGERPRINT/$(cat "$CHECK_ROOT/sign/gpg/fingerprint")/g" >"$work/block-$n"
  [ -s "$work/block-$n" ] || fail "README.md has no commands${2:+ with $2} under '$1'"
  {
    echo 'set -e'
    echo 'command -v sudo >/dev/null || sudo() { "$@"; }'
    echo 'cd /tmp'
    while IFS= read -r command; do printf '{\n%s\n} </commands/yes\n' "$command"; done <"$work/block-$n"
  } >"$work/upper/commands/$n.sh"
  in_root bash --login "/commands/$n.sh" >"$work/last" 2>&1 </dev/null || status=$?
  cat "$work/last"
  [ "$status" -eq 0 ] || fail "README.md's commands under '$1' fail (status $status)"
  ok "README.md's commands under '$1'${2:+ (its $2 blocks)} succeed"
}
# quiet_apt: apt said no warning or error in the last commands.
quiet_apt() {
  if grep -E '^(W|E|N): ' "$work/last"; then fail "apt warns or errs"; fi
  ok "apt warns of nothing"
}

# whole REPOSITORY: every file the metadata of each family names is there with
# its sum, and the signatures verify with the repository's key; prints what is
# wrong, or nothing.
whole() {
  local repository=$1 keyring=$work/whole-key-$BASHPID.gpg dists sum path folder db file
  gpg --batch --yes --dearmor -o "$keyring" <"$repository/$(plan_query .publish.key)"
  dists=$repository/$(plan_query .publish.apt.folder)/dists/$(plan_query .publish.apt.suite)
  in_c_locale gpgv --keyring "$keyring" "$dists/InRelease" >/dev/null 2>&1 || echo "InRelease does not verify"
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
  in_c_locale gpgv --keyring "$keyring" "$folder/repodata/repomd.xml.asc" "$folder/repodata/repomd.xml" >/dev/null 2>&1 ||
    echo "repomd.xml does not verify"
  sed -n 's/.*<location href="\([^"]*\)".*/\1/p' "$folder/repodata/repomd.xml" | while read -r path; do
    [ -f "$folder/$path" ] || echo "$path: missing, though repomd.xml names it"
  done
  zcat "$folder"/repodata/*-primary.xml.gz | sed -n 's/.*<location href="\([^"]*\)".*/\1/p' | while read -r path; do
    [ -f "$folder/$path" ] || echo "$path: missing, though primary.xml names it"
  done
  for db in "$repository/$(plan_query .publish.pacman.folder)"/*/*.db; do
    in_c_locale gpgv --keyring "$keyring" "$db.sig" "$db" >/dev/null 2>&1 || echo "$db does not verify"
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

# served_repository: the first release published into the work folder's
# repository, which a server on 127.0.0.1 serves; sets repository and port.
served_repository() {
  repository=$work/repository
  mkdir "$repository"
  serve "$repository"
  published "$repository" "$first"
}
# installed_as WHAT WANTED: the version a client installed is WANTED; the
# check fails, naming WHAT, when it is not.
installed_as() {
  [ "$2" = "$3" ] || fail "$1 installed $2, not $3"
  ok "$1 installed $3"
}
# writes_report PROGRAM...: the program writes the report, exactly.
writes_report() {
  "$@" >"$work/report" 2>&1 || fail "$* failed: $(cat "$work/report")"
  cmp -s "$work/report" "$report" || fail "$* does not write the report: $(cat "$work/report")"
  ok "$* writes the report"
}
# refused_by WORDS COMMAND...: the client, run on a repository with a changed
# file, fails saying WORDS; warned_by, for apt, which keeps the index files it
# had and says why with status 0, says WORDS.
refused_by() {
  local words=$1 status=0
  shift
  "$@" >"$work/refused.log" 2>&1 || status=$?
  cat "$work/refused.log"
  client=$1
  [ "$client" != in_c_locale ] && [ "$client" != in_root ] || client=$2
  [ "$status" -ne 0 ] || [ -n "${warning_is_refusal-}" ] || fail "$client took the changed repository"
  grep -qiF -- "$words" "$work/refused.log" || fail "$client did not say '$words'"
  ok "$client refuses it, saying '$words'"
}
# changed_for_a_while FILE CHANGE...: FILE changed by the command (sed's
# arguments), its bytes kept beside the work folder to be put back by restored.
changed_for_a_while() {
  local file=$1
  shift
  kept "$file"
  "$@" "$file"
  ! cmp -s "$file" "$work/saved" || fail "$file is not changed"
}
# kept FILE: its bytes kept, for restored to put back.
kept() {
  cp -p "$1" "$work/saved"
  saved_file=$1
}
restored() { cp -p "$work/saved" "$saved_file"; }
# byte_changed FILE: its middle byte changed.
byte_changed() {
  local offset
  offset=$(($(stat -c %s "$1") / 2))
  if [ "$(dd if="$1" bs=1 skip="$offset" count=1 2>/dev/null | od -An -tx1 | tr -d ' ')" = 58 ]; then
    printf Y | dd of="$1" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  else
    printf X | dd of="$1" bs=1 seek="$offset" conv=notrunc 2>/dev/null
  fi
}
# repository_file FAMILY SETTING: the name of a family's setting, as the plan has it.
repository_file() { plan_query ".publish.$1.$2"; }

case $check in
  second)
    throwaway_keys
    next=$(next_version)
    git clone -q "$PWD" "$work/clone"
    cp -a packaging/sbom/node_modules "$work/clone/packaging/sbom/"
    (
      cd "$work/clone"
      # This machine's target alone.
      jq --arg target "$(in_c_locale dpkg --print-architecture)" '.targets |= map(select(.target == $target))' \
        packaging/release.json >release.new
      mv release.new packaging/release.json
      GIT_COMMITTER_DATE='@1798761600 +0000' git -c user.name=Check -c user.email=check@example.invalid \
        commit -q --date='@1798761600 +0000' -am "This machine's target alone"
      raise_version . "$next"
      start=$SECONDS
      env -u DESCRIPTION -u PLAN packaging/release >"$work/release.log" 2>&1 ||
        fail "the second release failed: $(tail -30 "$work/release.log")"
      echo "packaging/release made $next in $((SECONDS - start)) s"
      fingerprint=$(cat "$CHECK_ROOT/sign/gpg/fingerprint")
      env -u DESCRIPTION -u PLAN packaging/sign --trial --gnupghome "$keys/gnupg" --ssh-key "$keys/ssh-key" \
        --minisign-key "$keys/minisign.key" --provenance-key "$keys/provenance.key" "$fingerprint" \
        >"$work/sign.log" 2>&1 || fail "packaging/sign failed: $(cat "$work/sign.log")"
    )
    mv "$work/clone/build/packages" "$second"
    rm -rf "$work/clone"
    ok "the second release, $next, of $(in_c_locale dpkg --print-architecture) alone, signed with the first's key, is in $second"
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
    # other_key_made: a second key in the keyring, another than the release's; prints its fingerprint.
    other_key_made() {
      gpg --batch --list-secret-keys other@example.invalid >/dev/null 2>&1 ||
        gpg --batch --passphrase '' --quick-gen-key 'Other <other@example.invalid>' default sign never >>"$work/log" 2>&1
      in_c_locale gpg --batch --with-colons --list-secret-keys other@example.invalid |
        awk -F: '$1 == "fpr" { print $10; exit }'
    }
    # bad_sums: into a new repository, a release copy whose .deb has a byte
    # more than SHA256SUMS says.
    bad_sums() {
      cp -a "$first" "$work/release"
      printf x >>"$work/release/$(awk '$1 == "deb" { print $3; exit }' "$work/release/MANIFEST")"
    }
    # bad_signature: into a new repository, a release copy whose SHA256SUMS.asc
    # another key made.
    bad_signature() {
      cp -a "$first" "$work/release"
      gpg --batch --yes --armor --detach-sign --local-user "$(other_key_made)" -o "$work/release/SHA256SUMS.asc" \
        "$work/release/SHA256SUMS"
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
      other=$(other_key_made)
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
      mkdir "$work/repository"
      "$name"
      before=$(listing "$work/repository"; listing "$work/release")
      status=0
      publish "$work/repository" "$work/release" || status=$?
      cat "$work/publish.log"
      [ "$status" -ne 0 ] || fail "$name: packaging/publish published it"
      grep -qF -- "$words" "$work/publish.log" || fail "$name: packaging/publish did not say '$words'"
      after=$(listing "$work/repository"; listing "$work/release")
      left=$(find "$work" -maxdepth 1 -name '.*.publish.*')
      [ -z "$left" ] || fail "$name: packaging/publish left $left"
      [ "$before" = "$after" ] || fail "$name: packaging/publish changed the repository:"$'\n'"$(in_c_locale diff <(echo "$before") <(echo "$after") || true)"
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
    in_c_locale diff <(listing "$work/one") <(listing "$work/other folder") ||
      fail "the same releases, published in the same order, give other bytes"
    ok "the same releases published in the same order give the same $(listing "$work/one" | wc -l) entries, byte for byte"
    ;;
  apt)
    served_repository
    overlay_root
    in_root sh -c 'rm -rf /etc/apt/sources.list /etc/apt/sources.list.d/* /var/lib/apt/lists/*'
    # apt's own defaults, which a machine's settings may turn off (a mirror's
    # often do): a Release is checked against its Date and Valid-Until.
    printf '%s\n' 'Acquire::Check-Valid-Until "true";' 'Acquire::Check-Date "true";' \
      >"$root/etc/apt/apt.conf.d/zz-publish-check"
    readme_run "Debian and Ubuntu: setting up the repository"
    quiet_apt
    installed_as apt "$(in_root dpkg-query -W -f '${Version}' "$package")" "$version"
    writes_report in_root "/usr/bin/$name"
    published "$repository" "$second"
    readme_run "Debian and Ubuntu: updates"
    quiet_apt
    installed_as "apt-get upgrade" "$(in_root dpkg-query -W -f '${Version}' "$package")" "$next"
    writes_report in_root "/usr/bin/$name"
    dists=$repository/$(repository_file apt folder)/dists/$(repository_file apt suite)
    changed_for_a_while "$dists/InRelease" sed -i 's/^Origin: ./Origin: X/'
    warning_is_refusal=yes refused_by "The repository is not updated and the previous index files will be used" \
      in_root apt-get update
    restored
    # A Release past its Valid-Until, signed as a publish signs it.
    kept "$dists/InRelease"
    sed -e "s/^Date: .*/Date: $(in_c_locale date -u -d @$((publish_time - 86400 * 2)) '+%a, %d %b %Y %H:%M:%S UTC')/" \
      -e "s/^Valid-Until: .*/Valid-Until: $(in_c_locale date -u -d @$((publish_time - 86400)) '+%a, %d %b %Y %H:%M:%S UTC')/" \
      "$dists/Release" >"$work/expired"
    gpg --batch --yes --local-user "$(cat "$CHECK_ROOT/sign/gpg/fingerprint")" --clearsign -o "$dists/InRelease" "$work/expired"
    refused_by "is expired" in_root apt-get update
    restored
    ;;
  readme-dnf)
    served_repository
    overlay_root
    # What Fedora's filesystem and dnf packages own, which the program's
    # licences and the .repo file go in.
    in_root mkdir -p /usr/share/licenses /etc/yum.repos.d
    # dnf checks repomd.xml's signature with a gpg-agent of a keyring of its own, which it leaves running.
    # Its sockets are named by the keyring's path in the root: ended from there.
    dnf_agents_end() {
      local keyring
      for keyring in "$root"/var/cache/dnf/*/pubring; do
        [ ! -d "$keyring" ] || in_root gpgconf --homedir "${keyring#"$root"}" --kill all
      done
    }
    at_exit dnf_agents_end
    readme_run "Fedora, RHEL and openSUSE: setting up the repository" dnf
    installed_as "README's dnf" "$(in_root rpm -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$version"
    writes_report in_root "/usr/bin/$name"
    published "$repository" "$second"
    readme_run "Fedora, RHEL and openSUSE: updates" dnf
    installed_as "README's dnf upgrade" "$(in_root rpm -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$next"
    writes_report in_root "/usr/bin/$name"
    ;;
  readme-pacman)
    served_repository
    overlay_root
    # pacman's keyring, as a system's first boot makes it.
    run_logged in_root pacman-key --init
    at_exit in_root gpgconf --homedir /etc/pacman.d/gnupg --kill all
    readme_run "Arch Linux: setting up the repository"
    installed_as "README's pacman -Sy" "$(in_root pacman -Q "$package" | cut -d' ' -f2)" "$version-$(fact package_release)"
    writes_report in_root "/usr/bin/$name"
    published "$repository" "$second"
    readme_run "Arch Linux: updates"
    installed_as "README's pacman -Syu" "$(in_root pacman -Q "$package" | cut -d' ' -f2)" "$next-$(fact package_release)"
    writes_report in_root "/usr/bin/$name"
    ;;
  dnf)
    [ "$(id -u)" -eq 0 ] || skip "installing with dnf needs root"
    served_repository
    mkdir "$work/repos.d"
    curl -fsS -o "$work/repos.d/$(repository_file rpm repo_file)" \
      "http://127.0.0.1:$port/$(repository_file rpm folder)/$(repository_file rpm repo_file)"
    dnf=(in_c_locale dnf --installroot="$work/root" --setopt=reposdir="$work/repos.d" --releasever=1 -y)
    # dnf checks repomd.xml's signature with a gpg-agent of a keyring of its own, which it leaves running.
    dnf_agents_end() {
      local keyring
      for keyring in "$work"/root/var/cache/dnf/*/pubring; do
        [ ! -d "$keyring" ] || gpgconf --homedir "$keyring" --kill all
      done
    }
    at_exit dnf_agents_end
    run_logged "${dnf[@]}" install "$package"
    grep -q 'Importing GPG key' "$work/log" || fail "dnf imported no key: $(cat "$work/log")"
    installed_as dnf "$(in_c_locale rpm --root "$work/root" -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$version"
    writes_report "$work/root/usr/bin/$name"
    published "$repository" "$second"
    run_logged "${dnf[@]}" --refresh upgrade
    installed_as "dnf upgrade" "$(in_c_locale rpm --root "$work/root" -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$next"
    writes_report "$work/root/usr/bin/$name"
    changed_for_a_while "$repository/$(repository_file rpm folder)/repodata/repomd.xml" sed -i 's/<revision>/<revision>1/'
    refused_by "repomd.xml GPG signature verification error" "${dnf[@]}" --setopt=skip_if_unavailable=False \
      --refresh makecache
    restored
    ;;
  zypper)
    [ "$(id -u)" -eq 0 ] || skip "installing with zypper needs root"
    served_repository
    # --gpg-auto-import-keys answers its question to trust the key, as a user
    # who compared the fingerprint does; it checks every signature still.
    zypper=(in_c_locale zypper --root "$work/root" --non-interactive --gpg-auto-import-keys)
    run_logged "${zypper[@]}" addrepo "http://127.0.0.1:$port/$(repository_file rpm folder)/$(repository_file rpm repo_file)"
    run_logged "${zypper[@]}" refresh
    fingerprint=$(cat "$CHECK_ROOT/sign/gpg/fingerprint")
    grep -qiF "gpg-pubkey-${fingerprint: -8}" "$work/log" || fail "zypper took no key of the release's: $(cat "$work/log")"
    run_logged "${zypper[@]}" install "$package"
    installed_as zypper "$(in_c_locale rpm --root "$work/root" -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$version"
    writes_report "$work/root/usr/bin/$name"
    published "$repository" "$second"
    run_logged "${zypper[@]}" refresh
    run_logged "${zypper[@]}" update
    installed_as "zypper update" "$(in_c_locale rpm --root "$work/root" -q --qf '%{VERSION}' "$package" 2>/dev/null)" "$next"
    writes_report "$work/root/usr/bin/$name"
    changed_for_a_while "$repository/$(repository_file rpm folder)/repodata/repomd.xml" sed -i 's/<revision>/<revision>1/'
    refused_by "signature verification failed" "${zypper[@]}" refresh
    restored
    ;;
  pacman)
    [ "$(id -u)" -eq 0 ] || skip "installing with pacman needs root"
    served_repository
    arch=$(target_field "$(in_c_locale dpkg --print-architecture)" pacman_arch)
    mkdir -p "$work/root/var/lib/pacman" "$work/cache"
    # Its keyring in a short folder of its own (pacman-key takes its path
    # unquoted), holding the release key alone, signed there as the user does.
    gpgdir=$(mktemp -d "$short_tmp/pacman-gpg.XXXXXX")
    at_exit rm -rf "$gpgdir"
    at_exit gpgconf --homedir "$gpgdir" --kill all
    run_logged in_c_locale pacman-key --gpgdir "$gpgdir" --init
    run_logged in_c_locale pacman-key --gpgdir "$gpgdir" --add "$repository/$(plan_query .publish.key)"
    run_logged in_c_locale pacman-key --gpgdir "$gpgdir" --lsign-key "$(cat "$CHECK_ROOT/sign/gpg/fingerprint")"
    printf '%s\n' '[options]' "Architecture = $arch" 'SigLevel = Required' >"$work/pacman.conf"
    curl -fsS "http://127.0.0.1:$port/$(repository_file pacman folder)/$(repository_file pacman conf)" >>"$work/pacman.conf"
    pac=(in_c_locale pacman --root "$work/root" --dbpath "$work/root/var/lib/pacman" --config "$work/pacman.conf"
      --cachedir "$work/cache" --logfile "$work/pacman.log" --gpgdir "$gpgdir" --noconfirm)
    run_logged "${pac[@]}" -Sy "$package"
    installed_as "pacman -Sy" "$("${pac[@]}" -Q "$package" | cut -d' ' -f2)" "$version-$(fact package_release)"
    writes_report "$work/root/usr/bin/$name"
    published "$repository" "$second"
    run_logged "${pac[@]}" -Syu
    installed_as "pacman -Syu" "$("${pac[@]}" -Q "$package" | cut -d' ' -f2)" "$next-$(fact package_release)"
    writes_report "$work/root/usr/bin/$name"
    changed_for_a_while "$repository/$(repository_file pacman folder)/$arch/$(repository_file pacman repository).db.tar.gz" byte_changed
    # -Syy: the changed database may bear the time of the one pacman has,
    # which -Sy would take as current and not fetch.
    refused_by "invalid or corrupted database" "${pac[@]}" -Syy
    restored
    ;;
  pip)
    served_repository
    export HOME=$work/home
    mkdir "$HOME"
    # readme_user HEADING: README's commands under it, as typed, in a login
    # shell of the check's user, in HOME.
    readme_user() {
      readme_block "$1" >"$work/commands"
      [ -s "$work/commands" ] || fail "README.md has no commands under '$1'"
      (cd "$HOME" && in_c_locale bash -e "$work/commands") >>"$work/log" 2>&1 ||
        fail "README.md's commands under '$1' fail: $(cat "$work/log")"
      ok "README.md's commands under '$1' succeed"
    }
    venv=$(readme_block "Python: setting up the repository" | sed -n 's|^python3 -m venv ~/\([^ ]*\)$|\1|p')
    [ -n "$venv" ] || fail "README.md's Python setup makes no venv under ~"
    readme_user "Python: setting up the repository"
    installed_as pip "$("$HOME/$venv/bin/pip" show "$package" | sed -n 's/^Version: //p')" "$version"
    writes_report "$HOME/$venv/bin/$name"
    published "$repository" "$second"
    readme_user "Python: updates"
    installed_as "pip install -U" "$("$HOME/$venv/bin/pip" show "$package" | sed -n 's/^Version: //p')" "$next"
    writes_report "$HOME/$venv/bin/$name"
    wheel=$(find "$repository/$(repository_file python folder)/files" -name "*-$next-*$(target_field "$(in_c_locale dpkg --print-architecture)" processor)*.whl" | head -1)
    [ -n "$wheel" ] || fail "the repository holds no $next wheel for this machine"
    changed_for_a_while "$wheel" byte_changed
    in_c_locale python3 -m venv "$work/venv"
    refused_by "do not match the hashes" in_c_locale "$work/venv/bin/pip" install --no-cache-dir \
      --index-url "http://127.0.0.1:$port/$(repository_file python folder)/simple/" "$package"
    restored
    ;;
  whole)
    served_repository
    # An apt client of the repository's own: its .sources with the key in the
    # work folder, its lists and cache there too.
    mkdir -p "$work/sources.d" "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/empty.d"
    : >"$work/empty.list"
    cp "$repository/$(plan_query .publish.key)" "$work/key.asc"
    sed "s|^Signed-By: .*|Signed-By: $work/key.asc|" \
      "$repository/$(repository_file apt folder)/$(repository_file apt sources)" >"$work/sources.d/repository.sources"
    client=(in_c_locale apt-get -q -o Dir::Etc::sourcelist="$work/empty.list" -o Dir::Etc::sourceparts="$work/sources.d"
      -o Dir::Etc::trustedparts="$work/empty.d" -o Dir::State::Lists="$work/apt/lists" -o Dir::Cache="$work/apt/cache"
      -o Dir::State::status=/dev/null -o Debug::NoLocking=1 -o APT::Sandbox::User="$(id -un)" update)
    : >"$work/client-failures"
    (
      runs=0
      while [ ! -e "$work/stop" ]; do
        runs=$((runs + 1))
        if ! "${client[@]}" >"$work/client.log" 2>&1 || grep -qE '^(W|E): ' "$work/client.log"; then
          { echo "run $runs:"; cat "$work/client.log"; } >>"$work/client-failures"
        fi
      done
      echo "$runs" >"$work/client-runs"
    ) &
    client_pid=$!
    at_exit kill "$client_pid"
    old=$(listing "$repository")
    # The new repository, as the publish makes it, in a copy; and how long it
    # takes, over which the kills are spread.
    cp -a "$repository" "$work/scratch"
    start=$(date +%s%N)
    published "$work/scratch" "$second"
    duration=$((($(date +%s%N) - start) / 1000000))
    new=$(listing "$work/scratch")
    for share in 5 20 40 60 80 90 95 99; do
      delay=$(printf '%d.%03d' $((duration * share / 100000)) $((duration * share / 100 % 1000)))
      set -m
      SOURCE_DATE_EPOCH=$((publish_time + 1)) packaging/publish --release "$second" --gnupghome "$keys/gnupg" \
        --address "http://127.0.0.1:$port" "$repository" >"$work/killed.log" 2>&1 &
      pid=$!
      set +m
      sleep "$delay"
      kill -KILL -- -"$pid" 2>/dev/null || true
      wait "$pid" || true
      problems=$(whole "$repository")
      [ -z "$problems" ] || fail "a publish killed after $delay s left the repository not whole: $problems"
      now=$(listing "$repository")
      if [ "$now" = "$old" ]; then
        state=old
      elif [ "$now" = "$new" ]; then
        state=new
      else
        fail "a publish killed after $delay s left a repository neither old nor new:"$'\n'"$(in_c_locale diff <(echo "$old") <(echo "$now") || true)"
      fi
      ok "a publish killed after $delay s (of $duration ms) leaves the $state repository, whole"
      [ "$state" = old ] || break
    done
    [ "$state" = new ] || published "$repository" "$second"
    problems=$(whole "$repository")
    [ -z "$problems" ] || fail "the publish left the repository not whole: $problems"
    [ "$(listing "$repository")" = "$new" ] || fail "the publish did not make the new repository"
    touch "$work/stop"
    wait "$client_pid"
    [ ! -s "$work/client-failures" ] || fail "the client saw a repository not whole: $(cat "$work/client-failures")"
    ok "apt-get update, run $(cat "$work/client-runs") times meanwhile, and the check of every file, never failed"
    ;;
  *) fail "no check $check" ;;
esac
