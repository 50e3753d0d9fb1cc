#!/usr/bin/env bash
# Signing, with throwaway keys, on a copy of the release, so that no other check
# reads a signed file: sign.sh CHECK [ARG], CHECK one of
#   gpg           (the fixture's set-up) packaging/sign signs a copy of the release,
#                 its work folder's release/, with throwaway keys (gpg, OpenSSH,
#                 minisign, provenance), and leaves no gpg-agent running; a signed
#                 release is copied as it is, and its key is to have the
#                 fingerprint RELEASE_FINGERPRINT (packaging/check --signed)
#   ssh, minisign  ssh-keygen -Y verify (with allowed_signers) or minisign -V
#                 (with minisign.pub) accepts SHA256SUMS with its signature, and
#                 refuses it with one byte changed, with another key, and with
#                 the signature of another file
#   provenance    the provenance's envelope verifies with @sigstore/verify
#                 against provenance-key.pem (packaging/sbom/verify-provenance.mjs),
#                 and does not with one byte of its payload, its signature or its
#                 payload type changed, with another key, or with two signatures
#   subjects      the statement's subjects are every file SHA256SUMS lists but
#                 the provenance, each with the SHA-256 it has; the verifier
#                 fails a copy with a file changed after signing
#   statement     the statement's fields are the release's own: the commit (the
#                 build record's, and the source archive's), the source
#                 archive's SHA-256, SOURCE_DATE_EPOCH, the build record's
#                 Debian and npm packages, the description's build type and builder
#   repeat        a small release signed twice gives the same bytes, but for the
#                 gpg signature, which holds its time
#   failing-signer  with ssh-keygen, minisign or the provenance writer failing,
#                 packaging/sign fails and leaves a small release byte for byte
#                 as it was, with nothing beside it
#   swap          packaging/signing/exchange, killed at each rename and each
#                 removal it makes, leaves at the release's place a whole
#                 release, the unsigned one or the signed
#   sums          SHA256SUMS.asc verifies, a changed SHA256SUMS does not,
#                 SHA256SUMS lists the signed files and the release key as they
#                 are, and packaging/sign will not sign the signed release again
#   user-steps    the steps of README.md's "Check what you downloaded", and the
#                 rpm commands of its "Fedora, RHEL and openSUSE", read from it and run as they are, in order, with
#                 the signed copy's files alone, in a new GNUPGHOME and a new rpm
#                 database: each succeeds and says what README.md says it must
#                 (gpg "Good signature", rpm -K "digests signatures OK",
#                 ssh-keygen, minisign and the provenance's verifier theirs), gpg
#                 --fingerprint shows the one packaging/sign gave, and
#                 sha256sum -c says OK for every file; npm installs from a copy
#                 of the tree's npm cache, online only for what it lacks
#   tampered      packaging/sign refuses, naming it, a copy of the release whose
#                 amd64 .deb has a byte more than SHA256SUMS and the record say,
#                 signs nothing and leaves SHA256SUMS as it was
#   all-or-nothing  with a signer that fails (rpmsign, after the Windows
#                 files are signed), packaging/sign fails and leaves a copy of
#                 the release byte for byte as it was, with nothing beside it;
#                 a second run, with the signer back, signs it
#   keys          the signed copy carries the keys the tree pins
#                 (packaging/signing/compare-keys), or is a trial: then its
#                 MANIFEST has the trial's line, SHA256SUMS.asc and
#                 release-key.asc a Comment that says so, minisign's trusted
#                 comment (which minisign -V prints) and minisign.pub too, and
#                 release-keys.json names the key that signed it
#   rebuilder     RELEASING.md's sha256sum -c for a rebuilder, as it is typed,
#                 run in the unsigned release (a rebuild's bytes) with the
#                 signed copy's SHA256SUMS: it reports every file the rebuild
#                 has, nothing else (no file that signing adds as unreadable),
#                 OK of each that signing leaves as it is, as the plan says,
#                 and FAILED of the others that signing changed
#   tools         with each tool of the plan's signing steps (and of
#                 packaging/sign itself) missing from PATH, packaging/sign fails,
#                 naming it and its Debian package, and leaves a small release
#                 byte for byte as it was
#   rpm TARGET    packaging/sign signs a release of that .rpm alone (its line of
#                 SHA256SUMS, the record, MANIFEST), with a throwaway key of its
#                 own: with the release key it writes, rpmkeys says "digests
#                 signatures OK", and after its signature header it is the
#                 unsigned file
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
signed_state=$CHECK_ROOT/sign/gpg

# throwaway_key: throwaway keys in the work folder, a gpg key in its own
# GNUPGHOME; sets key, the gpg key's fingerprint, and keys, the options that
# name the other keys, which packaging/sign is given, with --trial: they are no
# keys the tree pins.
throwaway_key() {
  key=$(packaging/checks/throwaway-keys "$work/keys")
  gpg_home "$work/keys/gnupg"
  keys=(--trial --ssh-key "$work/keys/ssh-key" --minisign-key "$work/keys/minisign.key"
    --provenance-key "$work/keys/provenance.key")
}
# one_byte_changed FILE COPY: COPY is FILE with its first byte changed.
one_byte_changed() {
  sed '1s/^./\x00/' "$1" | sed '1s/^\x00/X/' >"$2"
  [ "$(head -c 1 "$1")" != X ] || sed -i '1s/^X/Y/' "$2"
  ! cmp -s "$1" "$2" || fail "the changed $1 is the same"
}
# refused WORDS COMMAND...: the command fails; else the check fails saying WORDS.
refused() {
  local words=$1
  shift
  if "$@" >"$work/refused.log" 2>&1; then fail "$words: $(cat "$work/refused.log")"; fi
}

# readme_steps README: the commands of its "Check what you downloaded" and the
# rpm --import and rpm -K commands of its "Fedora, RHEL and openSUSE", in order, one "run<TAB>command<TAB>words" a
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
      if (command != "" && (section == "Check what you downloaded" || section == "Fedora, RHEL and openSUSE" && word[1] == "rpm" && (word[2] == "--import" || word[2] == "-K")))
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
# (its words are read), gpg without questions, sudo and rpm's database the
# check's own, and npm from the work folder's copy of the tree's cache, online only for
# what it lacks.
in_user_shell() {
  # shellcheck disable=SC2317 # the functions are the command's
  (
    export LC_ALL=C
    unset LANGUAGE
    sudo() { "$@"; }
    rpm() { command rpm --dbpath "$work/rpmdb" "$@"; }
    gpg() { command gpg --batch "$@"; }
    npm() { command npm --prefer-offline --no-audit --no-fund --no-update-notifier --cache "$work/npm-cache" "$@"; }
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
      # Its keys are its commit's, or it says that it is a trial.
      run_logged packaging/signing/compare-keys "$release"
      ok "the release is signed already: its copy is in $work/release"
      exit 0
    fi
    throwaway_key
    run_logged packaging/sign --dir "$work/release" "${keys[@]}" "$key"
    sed -n 's/^packaging\/sign: the release key.s fingerprint, for the release.s notes: //p' "$work/log" >"$work/fingerprint"
    [ -s "$work/fingerprint" ] || fail "packaging/sign gave no fingerprint"
    ok "packaging/sign signed a copy of the release in $work/release with the key $(cat "$work/fingerprint")"
    # gpgconf --kill waits for the agent to end; the check's own clean-up would end one left.
    agents=$(running_with "$work/keys/gnupg")
    [ -z "$agents" ] || fail "packaging/sign left a gpg-agent running: $agents"
    ok "packaging/sign ended the gpg-agent it started"
    ;;
  tampered)
    cp -R "$release" "$work/release"
    throwaway_key
    deb=$(release_file deb "$(in_c_locale dpkg --print-architecture)")
    sums=$(release_file sums)
    printf x >>"$work/release/$deb"
    status=0
    packaging/sign --dir "$work/release" "${keys[@]}" "$key" >"$work/sign.log" 2>&1 || status=$?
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
    (cd "$work/copy" && find . -type f -exec sha256sum {} + | in_c_locale sort) >"$work/before"
    # An rpmsign that fails, first on PATH.
    mkdir "$work/bin"
    printf '#!/bin/sh\necho "rpmsign: no (a fault of the check)" >&2\nexit 1\n' >"$work/bin/rpmsign"
    chmod +x "$work/bin/rpmsign"
    status=0
    PATH=$work/bin:$PATH packaging/sign --dir "$work/copy/release" --authenticode "$work/keys/authenticode" "${keys[@]}" "$key" \
      >"$work/failed.log" 2>&1 || status=$?
    cat "$work/failed.log"
    [ "$status" -ne 0 ] || fail "packaging/sign passed with a failing rpmsign"
    grep -q 'Authenticode' "$work/failed.log" || fail "the Windows files were not signed before rpmsign failed"
    grep -q 'rpmsign failed, so nothing was signed' "$work/failed.log" || fail "packaging/sign did not say that rpmsign failed"
    (cd "$work/copy" && find . -type f -exec sha256sum {} + | in_c_locale sort) >"$work/after"
    in_c_locale diff "$work/before" "$work/after" >"$work/after.diff" ||
      fail "a failed packaging/sign changed the release (< before, > after):"$'\n'"$(cat "$work/after.diff")"
    ok "with rpmsign failing, packaging/sign fails and leaves the release and its folder byte for byte as they were"
    run_logged packaging/sign --dir "$work/copy/release" --authenticode "$work/keys/authenticode" "${keys[@]}" "$key"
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
    in_c_locale gpg --batch --status-fd 1 --verify "$signature" "$work/SHA256SUMS" >"$work/changed.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "the signature verifies a changed SHA256SUMS: $(cat "$work/changed.log")"
    grep '^\[GNUPG:\] BADSIG ' "$work/changed.log" >/dev/null ||
      fail "gpg refuses the changed SHA256SUMS, but not as a bad signature: $(cat "$work/changed.log")"
    grep -qE "  $(described_file key)\$" "$sums" || fail "SHA256SUMS does not list the release key"
    ok 'a changed SHA256SUMS fails verification'
    (cd "$signed" && sha256sum --quiet -c "$(basename "$sums")") || fail "SHA256SUMS does not list the signed files"
    ok 'SHA256SUMS lists the signed files'
    status=0
    touch "$work/none"  # no key signs: the release is refused before
    packaging/sign --dir "$signed" --ssh-key "$work/none" --minisign-key "$work/none" --provenance-key "$work/none" \
      "$(cat "$signed_state/fingerprint")" >"$work/again.log" 2>&1 || status=$?
    if [ "$status" -eq 0 ] || ! grep -q 'signed already' "$work/again.log"; then
      fail "packaging/sign signs a signed release again"
    fi
    ok "packaging/sign refuses a signed release"
    ;;
  tools)
    throwaway_key
    small_release "$work/copy/release" install.sh
    tree_sums "$work/copy" >"$work/before"
    # The tools that are found on PATH (an absolute path's is not).
    plan_query '.signing.tools[] | select(.tool | startswith("/") | not) | "\(.tool) \(.package)"' >"$work/tools"
    # PATH's programs, once; each run's PATH lacks one of them.
    path_without "$work/programs"
    while read -r tool package; do
      cp -a "$work/programs" "$work/without-$tool"
      rm -- "$work/without-$tool/$tool"
      status=0
      PATH=$work/without-$tool packaging/sign --dir "$work/copy/release" "${keys[@]}" "$key" >"$work/$tool.log" 2>&1 ||
        status=$?
      [ "$status" -ne 0 ] || fail "packaging/sign signed without $tool"
      grep -qF "$tool: not found; install the Debian package $package" "$work/$tool.log" ||
        fail "without $tool, packaging/sign did not name it and its package $package: $(cat "$work/$tool.log")"
      tree_sums "$work/copy" >"$work/after"
      in_c_locale diff "$work/before" "$work/after" >"$work/after.diff" ||
        fail "without $tool, packaging/sign changed the release or left something beside it:"$'\n'"$(cat "$work/after.diff")"
    done <"$work/tools"
    ok "without any one of the $(wc -l <"$work/tools") tools of signing, packaging/sign names it and its package, and changes nothing"
    ;;
  rebuilder)
    signed_release && skip "the release is signed: its unsigned files are the rebuild's, which the rebuilt checks compare"
    typed=$(awk '/^ *```sh$/ { block = 1; next } /^ *```$/ { block = 0 } block && /sha256sum -c/ { sub(/^ */, ""); print }' RELEASING.md)
    { [ -n "$typed" ] && [ "$(wc -l <<<"$typed")" -eq 1 ]; } ||
      fail "RELEASING.md has not one sha256sum -c command, for a rebuilder: '$typed'"
    cp -R "$release" "$work/rebuild"
    signed=$signed_state/release
    status=0
    (cd "$work/rebuild" && in_c_locale bash -c "${typed//RELEASED/$signed}") >"$work/said" 2>&1 ||
      status=$?
    # What it must say: each file of the signed SHA256SUMS that the rebuild
    # has, OK where signing leaves its kind, else FAILED where it changed it.
    while read -r _ file; do
      [ -e "$work/rebuild/$file" ] || continue
      read -r kind target < <(awk -v file="$file" '$3 == file { print $1, $2 }' "$signed/MANIFEST")
      if signed_kind "$kind" "$target" && ! cmp -s "$work/rebuild/$file" "$signed/$file"; then
        echo "$file: FAILED"
      else
        echo "$file: OK"
      fi
    done <"$signed/$(release_file sums)" >"$work/expected"
    grep -vE '^sha256sum: WARNING: [0-9]+ computed checksums? did NOT match$' "$work/said" >"$work/reported" || true
    in_c_locale diff "$work/expected" "$work/reported" >"$work/said.diff" ||
      fail "'$typed' reports what is not a rebuild's (< expected, > said):"$'\n'"$(cat "$work/said.diff")"
    if grep -q ': FAILED$' "$work/expected"; then [ "$status" -ne 0 ] || fail "'$typed' passed with files FAILED"; fi
    ok "'$typed' says OK of $(grep -c ': OK$' "$work/expected") files and FAILED of the $(grep -c ': FAILED$' "$work/expected" || true) that signing changed, and reports no other"
    ;;
  user-steps)
    # Only what a user downloads.
    cp -R "$signed_state/release" "$work/download"
    readme_steps README.md >"$work/steps"
    # (A clone of the tree, as a fault's, has no cache: npm fetches what it lacks.)
    if [ -d build/npm-cache ]; then cp -R build/npm-cache "$work/npm-cache"; else mkdir "$work/npm-cache"; fi
    for tool in gpg sha256sum rpm ssh-keygen minisign node; do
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
      run_logged in_c_locale rpmkeys --dbpath "$work/rpmdb" --import "$release/$(described_file key)"
      words=$(in_c_locale rpmkeys --dbpath "$work/rpmdb" --checksig "$release/$file")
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
    run_logged packaging/sign --dir "$work/release" "${keys[@]}" "$key"
    signed=$work/release/$file
    mkdir "$work/rpmdb"
    run_logged in_c_locale rpmkeys --dbpath "$work/rpmdb" --import "$work/release/$(described_file key)"
    # rpmkeys exits 0 for an unsigned package too: its words tell.
    words=$(in_c_locale rpmkeys --dbpath "$work/rpmdb" --checksig "$signed")
    [ "$words" = "$signed: digests signatures OK" ] || fail "rpmkeys --checksig says: $words"
    ! cmp -s "$signed" "$release/$file" || fail "$file is the same as unsigned"
    run_logged packaging/signing/compare-signed "$signed" "$release/$file"
    ok "$file: signatures OK, and after its signature header the unsigned file's bytes"
    ;;
  keys)
    signed=$signed_state/release
    capture "$work/compare" packaging/signing/compare-keys "$signed"
    if ! grep -qxF "$(trial_line)" "$signed/MANIFEST"; then
      ok "the signed release is no trial, and carries the keys the tree pins: $(cat "$work/compare")"
      exit 0
    fi
    words=$(trial_words)
    for file in "$(described_file signature)" "$(described_file key)"; do
      grep -qxF "Comment: $words" "$signed/$file" || fail "a trial release, whose $file does not say so (Comment: $words)"
    done
    in_c_locale minisign -V -p "$signed/$(described_file minisign-key)" -m "$signed/$(release_file sums)" \
      -x "$signed/$(described_file minisign-signature)" >"$work/minisign.log" 2>&1 || fail "minisign -V fails: $(cat "$work/minisign.log")"
    grep -q "^Trusted comment: .*$words\$" "$work/minisign.log" ||
      fail "a trial release, whose minisign trusted comment does not say so: $(cat "$work/minisign.log")"
    grep -q "^untrusted comment: .*$words\$" "$signed/$(described_file minisign-key)" ||
      fail "a trial release, whose $(described_file minisign-key) does not say so"
    [ "$(jq -r '.keys.openpgp.fingerprint' "$signed/$(described_file keys)")" = "$(cat "$signed_state/fingerprint")" ] ||
      fail "$(described_file keys) does not name the key that signed the release, $(cat "$signed_state/fingerprint")"
    ok "a trial release, as MANIFEST, SHA256SUMS.asc, $(described_file key), the minisign signature and key say, and $(described_file keys) names its key"
    ;;
  ssh | minisign)
    signed=$signed_state/release
    sums_name=$(release_file sums)
    sums=$signed/$sums_name
    if [ "$check" = ssh ]; then
      public=$signed/$(described_file allowed-signers) signature=$signed/$(described_file ssh-signature)
      identity=$(fact signer_identity)
      # verify SIGNATURE FILE PUBLIC: the tool's answer on FILE.
      verify() { in_c_locale ssh-keygen -Y verify -f "$3" -I "$identity" -n file -s "$1" <"$2"; }
      sign_other() { in_c_locale ssh-keygen -q -Y sign -f "$signed_state/keys/ssh-key" -n file "$1" </dev/null && mv "$1.sig" "$2"; }
      run_logged in_c_locale ssh-keygen -q -t ed25519 -N '' -C other -f "$work/other-key"
      printf '%s namespaces="file" %s\n' "$identity" "$(cut -d' ' -f1,2 "$work/other-key.pub")" >"$work/other-public"
      tool='ssh-keygen -Y verify'
    else
      public=$signed/$(described_file minisign-key) signature=$signed/$(described_file minisign-signature)
      verify() { in_c_locale minisign -V -p "$3" -m "$2" -x "$1"; }
      sign_other() { in_c_locale minisign -S -s "$signed_state/keys/minisign.key" -m "$1" -x "$2" -t other </dev/null; }
      run_logged in_c_locale minisign -G -W -p "$work/other-public" -s "$work/other-key"
      tool='minisign -V'
    fi
    verify "$signature" "$sums" "$public" >"$work/verify.log" 2>&1 ||
      fail "$tool refuses $sums_name with its signature: $(cat "$work/verify.log")"
    ok "$tool accepts $sums_name with its signature: $(head -n 1 "$work/verify.log")"
    one_byte_changed "$sums" "$work/changed"
    refused "$tool accepts $sums_name with one byte changed" verify "$signature" "$work/changed" "$public"
    refused "$tool accepts $sums_name with another key" verify "$signature" "$sums" "$work/other-public"
    cases="one byte changed, another key"
    if [ -e "$signed_state/keys/ssh-key" ]; then
      cp "$signed/MANIFEST" "$work/MANIFEST"
      sign_other "$work/MANIFEST" "$work/other-signature" >>"$work/log" 2>&1 || fail "the throwaway key cannot sign MANIFEST"
      refused "$tool accepts $sums_name with the signature of another file" verify "$work/other-signature" "$sums" "$public"
      cases+=", the signature of another file"
    else
      echo "not run: the signature of another file, which needs the release's key"
    fi
    ok "$tool refuses $sums_name with $cases"
    ;;
  provenance)
    signed=$signed_state/release
    envelope=$signed/$(described_file provenance)
    public=$signed/$(described_file provenance-key)
    verifier=packaging/sbom/verify-provenance.mjs
    run_logged in_c_locale node "$verifier" "$public" "$envelope"
    ok "the provenance verifies with @sigstore/verify against $(basename "$public")"
    run_logged in_c_locale openssl genpkey -algorithm ed25519 -out "$work/other.key"
    run_logged in_c_locale openssl pkey -in "$work/other.key" -pubout -out "$work/other.pem"
    # Each case: a name, the jq program that changes the envelope, the key, and what the verifier must say.
    # The payload's changed byte is one of SOURCE_DATE_EPOCH, which leaves it JSON, and the subjects as they are.
    # shellcheck disable=SC2016 # jq's own $
    cases=(
      "one byte of the payload"$'\t''.payload |= (@base64d | sub("EPOCH\":\"(?<d>.)"; "EPOCH\":\"\(if .d == "1" then "2" else "1" end)") | @base64)'$'\t'"$public"$'\t'"does not verify"
      "one byte of the signature"$'\t''.signatures[0].sig |= (@base64d | explode | .[0] = (if .[0] == 65 then 66 else 65 end) | implode | @base64)'$'\t'"$public"$'\t'"does not verify"
      "the payload type"$'\t''.payloadType = "application/vnd.in-toto+jsoN"'$'\t'"$public"$'\t'"does not verify"
      "another key"$'\t''.'$'\t'"$work/other.pem"$'\t'"does not verify"
      "two signatures"$'\t''.signatures += .signatures'$'\t'"$public"$'\t'"not a DSSE envelope of one signature"
    )
    for row in "${cases[@]}"; do
      IFS=$'\t' read -r what program key words <<<"$row"
      jq -c "$program" "$envelope" >"$work/changed.intoto.jsonl"
      [ "$what" = "another key" ] || ! cmp -s "$envelope" "$work/changed.intoto.jsonl" || fail "$what: the envelope is the same"
      status=0
      in_c_locale node "$verifier" "$key" "$work/changed.intoto.jsonl" "$signed" >"$work/changed.log" 2>&1 || status=$?
      [ "$status" -ne 0 ] || fail "verify-provenance accepts the provenance with $what changed: $(cat "$work/changed.log")"
      grep -qF "$words" "$work/changed.log" || fail "with $what, verify-provenance fails, but not saying '$words': $(cat "$work/changed.log")"
      ok "with $what, the provenance fails: $(tail -n 1 "$work/changed.log")"
    done
    ;;
  subjects)
    signed=$signed_state/release
    provenance=$(described_file provenance)
    jq -r '.payload | @base64d | fromjson | .subject[] | "\(.digest.sha256)  \(.name)"' "$signed/$provenance" |
      in_c_locale sort -k 2 >"$work/subjects"
    grep -vE "  $provenance\$" "$signed/$(release_file sums)" | in_c_locale sort -k 2 >"$work/expected"
    in_c_locale diff "$work/expected" "$work/subjects" >"$work/subjects.diff" ||
      fail "the subjects are not every file SHA256SUMS lists but the provenance (< missing from the subjects, > not so listed):"$'\n'"$(cat "$work/subjects.diff")"
    (cd "$signed" && in_c_locale sha256sum --quiet -c "$work/subjects") || fail "a subject has not the SHA-256 its file has"
    ok "the subjects are the $(wc -l <"$work/subjects") files SHA256SUMS lists but the provenance, each with its SHA-256"
    cp -R "$signed" "$work/changed"
    changed=$(release_file tgz "$(in_c_locale dpkg --print-architecture)")
    printf x >>"$work/changed/$changed"
    status=0
    in_c_locale node packaging/sbom/verify-provenance.mjs "$work/changed/$(described_file provenance-key)" \
      "$work/changed/$provenance" >"$work/changed.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "verify-provenance passes a file changed after signing: $(cat "$work/changed.log")"
    grep -qxF "$changed: FAILED" "$work/changed.log" || fail "verify-provenance does not name $changed: $(cat "$work/changed.log")"
    ok "verify-provenance fails $changed, changed after signing"
    ;;
  statement)
    signed=$signed_state/release
    record=$signed/$(release_file record)
    source_file=$(release_file source)
    jq '.payload | @base64d | fromjson' "$signed/$(described_file provenance)" >"$work/statement.json"
    # field NAME: the build record's field, its continuation lines one a line.
    field() { awk -v name="$1:" '$1 == name { on = 1; if (NF > 1) print substr($0, length(name) + 2); next }
      on && /^ / { print substr($0, 2); next } { on = 0 }' "$record"; }
    commit=$(field Git-Commit)
    epoch=$(field Environment | sed -n 's/^SOURCE_DATE_EPOCH="\([0-9]*\)"$/\1/p')
    # The source archive's own: git archive wrote the commit and its time there.
    capture "$work/source-commit" tar -xzOf "$signed/$source_file" --wildcards '*/packaging/data/source-commit'
    [ "$(grep -v '^#' "$work/source-commit")" = "$commit $epoch" ] ||
      fail "the build record's commit and SOURCE_DATE_EPOCH, $commit $epoch, are not the source archive's: $(cat "$work/source-commit")"
    {
      echo "build type $(fact build_type)"
      echo "builder $(fact builder_id)"
      echo "commit $commit"
      echo "source $source_file $(sha256sum <"$signed/$source_file" | cut -d' ' -f1)"
      echo "SOURCE_DATE_EPOCH $epoch"
      field Installed-Build-Depends | sed 's/,$//; s/^\([^ :]*\)\(:[^ ]*\)\{0,1\} (= \(.*\))$/debian \1 \3/'
      field Npm-Packages | while read -r npm_name _ npm_version integrity; do
        echo "npm $npm_name ${npm_version%)} $(base64 -d <<<"${integrity#sha512-}" | od -An -tx1 -v | tr -d ' \n')"
      done
    } | in_c_locale sort >"$work/expected"
    jq -r '.predicate as $p | $p.buildDefinition as $b |
      "build type \($b.buildType)", "builder \($p.runDetails.builder.id)",
      "commit \($b.externalParameters.source.commit)",
      "source \($b.externalParameters.source.archive.name) \($b.externalParameters.source.archive.digest.sha256)",
      "SOURCE_DATE_EPOCH \($b.internalParameters.SOURCE_DATE_EPOCH)",
      ($b.resolvedDependencies[] | if .uri | startswith("pkg:deb/") then "debian \(.name) \(.annotations.version)"
        else "npm \(.name) \(.annotations.version) \(.digest.sha512)" end)' "$work/statement.json" | in_c_locale sort >"$work/stated"
    in_c_locale diff "$work/expected" "$work/stated" >"$work/statement.diff" ||
      fail "the statement's fields are not the release's own (< the release's, > the statement's):"$'\n'"$(cat "$work/statement.diff")"
    [ "$(jq -r .predicateType "$work/statement.json")" = https://slsa.dev/provenance/v1 ] || fail "the predicate type is not SLSA v1 provenance"
    ok "the statement names the release's commit, source archive, SOURCE_DATE_EPOCH and the record's $(grep -c '^debian' "$work/expected") Debian and $(grep -c '^npm' "$work/expected") npm packages"
    ;;
  repeat)
    throwaway_key
    small_release "$work/one" install.sh
    cp -R "$work/one" "$work/two"
    run_logged packaging/sign --dir "$work/one" "${keys[@]}" "$key"
    run_logged packaging/sign --dir "$work/two" "${keys[@]}" "$key"
    signature=$(described_file signature)
    tree_sums "$work/one" | grep -vF "  ./$signature" >"$work/one.sums"
    tree_sums "$work/two" | grep -vF "  ./$signature" >"$work/two.sums"
    in_c_locale diff "$work/one.sums" "$work/two.sums" >"$work/repeat.diff" ||
      fail "signing twice gives other bytes:"$'\n'"$(cat "$work/repeat.diff")"
    ok "signing twice gives the same $(wc -l <"$work/one.sums") files, byte for byte, but for $signature, which holds its time"
    ;;
  failing-signer)
    throwaway_key
    small_release "$work/copy/release" install.sh
    tree_sums "$work/copy" >"$work/before"
    # Each row: the tool, on PATH first, that fails when its arguments match.
    for row in 'ssh-keygen|*-Y\ sign*' 'minisign|*-S\ *' 'node|*provenance.mjs*'; do
      tool=${row%%|*}
      rm -rf "${work:?}/bin"
      mkdir "$work/bin"
      printf '#!/bin/sh\ncase "$*" in %s) echo "%s: no (a fault of the check)" >&2; exit 1 ;; esac\nexec %q "$@"\n' \
        "${row#*|}" "$tool" "$(command -v "$tool")" >"$work/bin/$tool"
      chmod +x "$work/bin/$tool"
      status=0
      PATH=$work/bin:$PATH packaging/sign --dir "$work/copy/release" "${keys[@]}" "$key" >"$work/failed.log" 2>&1 ||
        status=$?
      [ "$status" -ne 0 ] || fail "packaging/sign passed with a failing $tool"
      grep -qF "$tool: no (a fault of the check)" "$work/failed.log" || fail "$tool did not fail: $(cat "$work/failed.log")"
      tree_sums "$work/copy" >"$work/after"
      in_c_locale diff "$work/before" "$work/after" >"$work/after.diff" ||
        fail "with $tool failing, packaging/sign changed the release or left something beside it (< before, > after):"$'\n'"$(cat "$work/after.diff")"
      [ "$(ls -A "$work/copy")" = release ] || fail "with $tool failing, packaging/sign left beside the release: $(ls -A "$work/copy")"
      ok "with $tool failing, packaging/sign fails and leaves the release and its folder byte for byte as they were"
    done
    ;;
  swap)
    # The unsigned release and the signed, as links to their files: removing a link leaves the file.
    cp -al "$release" "$work/unsigned"
    cp -al "$signed_state/release" "$work/signed"
    tree_sums "$work/unsigned" >"$work/unsigned.sums"
    tree_sums "$work/signed" >"$work/signed.sums"
    steps=0
    for call in rename renameat renameat2 unlinkat rmdir; do
      for ((n = 1; ; n++)); do
        rm -rf "$work/place" "$work/copy"
        cp -al "$work/unsigned" "$work/place"
        cp -al "$work/signed" "$work/copy"
        status=0
        in_c_locale strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$n" \
          packaging/signing/exchange "$work/copy" "$work/place" >"$work/exchange.log" 2>&1 || status=$?
        if [ -d "$work/place" ]; then tree_sums "$work/place" >"$work/place.sums"; else : >"$work/place.sums"; fi
        if ! cmp -s "$work/place.sums" "$work/unsigned.sums" && ! cmp -s "$work/place.sums" "$work/signed.sums"; then
          fail "killed at its $call number $n, packaging/signing/exchange leaves no whole release in its place: $(find "$work/place" -maxdepth 1 2>&1 | head -n 5)"
        fi
        [ "$status" -ne 0 ] || break
        [ "$status" -eq 137 ] || fail "packaging/signing/exchange failed (status $status), not killed: $(cat "$work/exchange.log")"
        steps=$((steps + 1))
      done
      cmp -s "$work/place.sums" "$work/signed.sums" || fail "packaging/signing/exchange did not put the signed release in place"
    done
    [ "$steps" -gt 0 ] || fail "packaging/signing/exchange was killed at no step"
    ok "killed at each of its $steps renames and removals, packaging/signing/exchange leaves a whole release in place"
    ;;
  *) fail "no check $check" ;;
esac
