#!/usr/bin/env bash
# The release's pinned keys, in a clone of this commit whose release file pins
# one set of throwaway keys (A; packaging/signing/pin-keys writes their file),
# with a second set (B) that it does not: keys.sh CHECK, CHECK one of
#   sign       packaging/sign, on a small release (the native .tar.gz, the
#              record and the source archive), refuses before it changes
#              anything, naming for each the key expected and the key found,
#              any key of B in place of A's (all four, and each alone), and in
#              this tree, which pins none, any signing but a trial's; with A's
#              keys it signs, giving the pinned key files and release-keys.json,
#              no trial's line, and packaging/signing/compare-keys accepts the
#              release; compare-keys refuses it, naming the keys expected and
#              found, with B's release-key.asc in place of A's, and in a tree
#              that pins B (a release whose keys are not its commit's);
#              README.md's list of the keys is the clone's with A's keys, and
#              the docs' check names its line where it shows B's
#   installer  install.sh, as the clone's maker writes it (carrying A's
#              fingerprint), run by dash against the small release served on
#              127.0.0.1: signed by B (a trial) and served with B's
#              release-key.asc, it refuses, naming A's fingerprint and B's, and
#              installs nothing; with --gpg-key B's key it installs that
#              release; signed by A, it installs the program, which writes the
#              report; and where the clone pins A with B as the next keys (a
#              rotation), install.sh carries both and installs the release B signed
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
native=$(in_c_locale dpkg --print-architecture)
tree=$work/tree

# key_set NAME: throwaway keys in the work folder's NAME/, their gpg key's
# GNUPGHOME's agent ended with the check; sets the array NAME to the options
# that name them to packaging/sign, then the gpg key's fingerprint.
key_set() {
  local -n options=$1
  local fingerprint
  fingerprint=$(packaging/checks/throwaway-keys "$work/$1")
  gpg_home "$work/$1/gnupg"
  options=(--gnupghome "$work/$1/gnupg" --ssh-key "$work/$1/ssh-key" --minisign-key "$work/$1/minisign.key"
    --provenance-key "$work/$1/provenance.key" "$fingerprint")
}
# in_tree COMMAND...: the command, in the clone, with the clone's own
# description and plan, made once from its release file (pinned_clone).
in_tree() { (cd "$tree" && DESCRIPTION=$tree/build/description/release.json PLAN=$tree/build/plan.json "$@"); }
# in_tree_shell COMMAND: a command of the functions of packaging/lib/keys.sh
# and description.sh, in the clone, over its own description.
in_tree_shell() {
  # shellcheck disable=SC2016 # the inner shell's own "$*"
  in_tree bash -c 'fail() { echo "$*" >&2; exit 1; }
    source packaging/lib/description.sh && source packaging/lib/keys.sh && eval "$1"' - "$1"
}
# mixed_keys GPG SSH MINISIGN PROVENANCE: packaging/sign's options for those
# keys, each of the set named (a or b).
mixed_keys() {
  local -n gpg_set=$1 ssh_set=$2 minisign_set=$3 provenance_set=$4
  printf '%s\n' --gnupghome "${gpg_set[1]}" --ssh-key "${ssh_set[3]}" --minisign-key "${minisign_set[5]}" \
    --provenance-key "${provenance_set[7]}" "${gpg_set[8]}"
}
# all_of FILE WORDS...: whether FILE holds each of the words.
all_of() {
  local file=$1 words
  shift
  for words; do grep -qF -- "$words" "$file" || return 1; done
}
# pinned_clone: the clone, its release file pinning the keys of A (key_set A
# and B first; sets a and b, the options of each).
pinned_clone() {
  a=() b=()
  key_set a
  key_set b
  git clone -q "$PWD" "$tree"
  packaging/signing/pin-keys "${a[@]}" >"$tree/packaging/release-keys.json"
  jq '.facts.release_keys = "packaging/release-keys.json"' packaging/release.json >"$tree/packaging/release.json"
  # shellcheck disable=SC2016 # the inner shell's own "$*"
  (cd "$tree" && env -u DESCRIPTION -u PLAN bash -c 'fail() { echo "$*" >&2; exit 1; }
    source packaging/lib/description.sh && describe') || fail "the clone's release file cannot be described"
}
# keys_of SET KIND: a key of A or B as packaging/sign names it (the fingerprint,
# the OpenSSH key, the minisign key ID, the provenance PEM's base64).
keys_of() {
  local dir=$work/$1
  case $2 in
    openpgp) awk -F: '$1 == "fpr" && !n++ { print $10 }' "$dir/keys" ;;
    openssh) cut -d' ' -f1,2 "$dir/ssh-key.pub" ;;
    minisign) sed -n 's/^untrusted comment: minisign public key //p' "$dir/minisign.key.pub" ;;
    provenance) in_c_locale openssl pkey -in "$dir/provenance.key" -pubout | grep -v '^-----' ;;
  esac
}
# signed_by DIR OPTION...: packaging/sign of the clone signs the release DIR
# with those keys; the log in DIR.log.
signed_by() {
  local dir=$1
  shift
  in_tree packaging/sign --dir "$dir" "$@" >"$dir.log" 2>&1 || fail "packaging/sign failed: $(cat "$dir.log")"
}

case $check in
  sign)
    pinned_clone
    small_release "$work/release" "$(release_file tgz "$native")"
    tree_sums "$work/release" >"$work/before"
    # This tree pins no keys: only a trial signs.
    status=0
    packaging/sign --dir "$work/release" "${a[@]}" >"$work/unpinned.log" 2>&1 || status=$?
    [ "$status" -ne 0 ] || fail "packaging/sign signed, without --trial, in a tree that pins no keys"
    all_of "$work/unpinned.log" 'pins no keys' --trial ||
      fail "packaging/sign refuses, but not saying that the tree pins no keys and naming --trial: $(cat "$work/unpinned.log")"
    tree_sums "$work/release" | in_c_locale diff "$work/before" - >"$work/changed.diff" ||
      fail "refusing, packaging/sign changed the release:"$'\n'"$(cat "$work/changed.diff")"
    ok "in a tree that pins no keys, packaging/sign refuses all but a trial, naming --trial, and changes nothing"
    # Each row: the set of each key (gpg, OpenSSH, minisign, provenance), and
    # the kinds that are not the pinned ones.
    rows=("b a a a|openpgp" "a b a a|openssh" "a a b a|minisign" "a a a b|provenance"
      "b b b b|openpgp openssh minisign provenance")
    for row in "${rows[@]}"; do
      # shellcheck disable=SC2086 # the row's four sets, a word each
      mapfile -t options < <(mixed_keys ${row%|*})
      status=0
      in_tree packaging/sign --dir "$work/release" "${options[@]}" >"$work/other.log" 2>&1 || status=$?
      [ "$status" -ne 0 ] || fail "packaging/sign signed with the keys ${row%|*} (of A and B), where the tree pins A's"
      for kind in ${row#*|}; do
        expected=$(keys_of a "$kind") found=$(keys_of b "$kind")
        all_of "$work/other.log" "expected $expected" "found $found" ||
          fail "with the keys ${row%|*}, packaging/sign does not name the $kind key expected, $expected, and the key found, $found: $(cat "$work/other.log")"
      done
      [ "$(grep -c ': expected ' "$work/other.log")" -eq "$(wc -w <<<"${row#*|}")" ] ||
        fail "with the keys ${row%|*}, packaging/sign names other keys than the ${row#*|}: $(cat "$work/other.log")"
      tree_sums "$work/release" | in_c_locale diff "$work/before" - >"$work/changed.diff" ||
        fail "refusing the keys ${row%|*}, packaging/sign changed the release:"$'\n'"$(cat "$work/changed.diff")"
      left=$(find "$work" -maxdepth 1 -name '.signing.*')
      [ -z "$left" ] || fail "refusing, packaging/sign left its copy beside the release: $left"
      ok "with the keys ${row%|*} of A and B, packaging/sign refuses, naming the ${row#*|} key expected and found, and changes nothing"
    done
    signed_by "$work/release" "${a[@]}"
    cmp -s "$tree/packaging/release-keys.json" "$work/release/$(described_file keys)" ||
      fail "the signed release's $(described_file keys) is not the tree's pinned file"
    in_tree_shell 'pinned_key openpgp-key' >"$work/pinned.asc"
    cmp -s "$work/pinned.asc" "$work/release/$(described_file key)" ||
      fail "the signed release's $(described_file key) is not the pinned armoured key"
    ! grep -qxF "$(trial_line)" "$work/release/MANIFEST" || fail "signed with the pinned keys, the release says it is a trial"
    in_tree packaging/signing/compare-keys "$work/release" >"$work/compare.log" 2>&1 ||
      fail "compare-keys refuses the release signed with the pinned keys: $(cat "$work/compare.log")"
    ok "with A's keys, packaging/sign signs, giving the pinned key files, and compare-keys accepts the release"
    # A key file that is not the pinned one, and a tree that pins other keys.
    cp -R "$work/release" "$work/other-key"
    in_c_locale gpg --homedir "$work/b/gnupg" --batch --armor --export "$(keys_of b openpgp)" >"$work/other-key/$(described_file key)"
    mkdir "$work/other-tree"
    packaging/signing/pin-keys "${b[@]}" >"$work/other-tree/release-keys.json"
    cp "$tree/packaging/release-keys.json" "$work/a-keys.json"
    cases=("B's release-key.asc in A's release, the tree pinning A|$work/other-key|$work/a-keys.json|$(described_file key): expected $(keys_of a openpgp), found $(keys_of b openpgp)"
      "A's release, the tree pinning B|$work/release|$work/other-tree/release-keys.json|$(described_file key): expected $(keys_of b openpgp), found $(keys_of a openpgp)")
    for row in "${cases[@]}"; do
      IFS='|' read -r what dir pins words <<<"$row"
      cp "$pins" "$tree/packaging/release-keys.json"
      status=0
      in_tree packaging/signing/compare-keys "$dir" >"$work/compare.log" 2>&1 || status=$?
      [ "$status" -ne 0 ] || fail "compare-keys accepts $what"
      grep -qF "$words" "$work/compare.log" || fail "compare-keys refuses $what, but not saying '$words': $(cat "$work/compare.log")"
      ok "compare-keys refuses $what, saying '$words'"
    done
    cp "$work/a-keys.json" "$tree/packaging/release-keys.json"
    # README.md's list, as the pinned keys give it, and with B's fingerprint.
    drift() { in_tree_shell 'readme_keys_drift README.md'; }
    in_tree_shell readme_keys >"$work/keys.md"
    awk -v list="$work/keys.md" '/^<!-- \/keys -->/ { on = 0 } !on { print } /^<!-- keys: / { on = 1; while ((getline line <list) > 0) print line }' \
      README.md >"$tree/README.md"
    [ -z "$(drift)" ] || fail "README.md with the pinned keys' list drifts: $(drift)"
    sed -i "s/$(spaced_fingerprint "$(keys_of a openpgp)")/$(spaced_fingerprint "$(keys_of b openpgp)")/" "$tree/README.md"
    drift >"$work/drift"
    all_of "$work/drift" "$(spaced_fingerprint "$(keys_of b openpgp)")" 'README.md:' ||
      fail "README.md shows B's fingerprint where A's is pinned, and the docs' check does not name its line: $(cat "$work/drift")"
    ok "README.md's list of the keys is the pinned one's, and showing B's fingerprint it drifts: $(cat "$work/drift")"
    ;;
  installer)
    command -v dash >/dev/null || skip "dash is not installed"
    command -v curl >/dev/null || skip "curl is not installed"
    pinned_clone
    small_release "$work/unsigned" "$(release_file tgz "$native")"
    # made_installer: install.sh, as the clone's maker writes it from the
    # release's MANIFEST, in the work folder's maker/; prints its path.
    made_installer() {
      rm -rf "$work/maker"
      mkdir "$work/maker"
      awk '$1 == "installer"' "$release/MANIFEST" >"$work/maker/MANIFEST"
      # shellcheck disable=SC2016 # the inner shell's own variables
      in_tree_shell "write_maker_record $(printf %q "$work/maker.json")"' "$DESCRIPTION" "$PLAN" "" 0 '"$(printf %q "$work/maker")" ||
        fail "cannot write the maker's record"
      in_tree packaging/formats/installer/make "$work/maker.json" >"$work/maker.log" 2>&1 ||
        fail "the clone's installer maker failed: $(cat "$work/maker.log")"
      echo "$work/maker/$(release_file installer)"
    }
    script=$(made_installer)
    grep -qxF "  pinned_key='$(keys_of a openpgp)'" "$script" || fail "install.sh does not carry the pinned fingerprint"
    for set in a b; do
      mkdir -p "$work/www/$set/releases"
      cp -R "$work/unsigned" "$work/www/$set/releases/$version"
    done
    signed_by "$work/www/a/releases/$version" "${a[@]}"
    signed_by "$work/www/b/releases/$version" --trial "${b[@]}"
    serve_folder "$work/www" "$work/server.log"
    port=$(served_port "$work/server.log")
    # install CASE SET ARGUMENT...: install.sh, run by dash with a home of the
    # case's own, against the release signed by SET; sets status and home.
    install() {
      home=$work/home/$1
      mkdir -p "$home" "$work/tmp/$1"
      status=0
      env -i PATH="$PATH" HOME="$home" TMPDIR="$work/tmp/$1" LC_ALL=C dash "$script" \
        --base-url "http://127.0.0.1:$port/$2/releases" --no-modify "${@:3}" >"$work/$1.out" 2>"$work/$1.err" || status=$?
    }
    install other b
    [ "$status" -ne 0 ] || fail "install.sh installed a release signed by another key than the pinned one: $(cat "$work/other.err")"
    grep -qF "signed by the key $(keys_of b openpgp), not by the release's key, $(keys_of a openpgp)" "$work/other.err" ||
      fail "install.sh refuses the release signed by B, but not naming B's key and the pinned one: $(cat "$work/other.err")"
    [ -z "$(ls -A "$home")" ] || fail "refusing, install.sh left in its home: $(ls -A "$home")"
    ok "install.sh refuses a release signed by another key, served with that key, naming both, and installs nothing"
    install trusted b --gpg-key "$work/www/b/releases/$version/$(described_file key)"
    [ "$status" -eq 0 ] || fail "install.sh --gpg-key with B's key refuses the release B signed: $(cat "$work/trusted.err")"
    ok "install.sh --gpg-key with B's key installs the release B signed"
    install pinned a
    [ "$status" -eq 0 ] || fail "install.sh refuses the release signed by the pinned key: $(cat "$work/pinned.err")"
    read -ra run <<<"$(runner "$native")"
    expect_report "$report" "${run[@]}" "$home/.local/bin/$name"
    ok "install.sh installs the release signed by the pinned key, and the program writes the report"
    # A release that rotates the key: A's, with B's as the next release's,
    # whose installer accepts a release that either key signed.
    packaging/signing/pin-keys "${b[@]}" >"$work/b-keys.json"
    packaging/signing/pin-keys --next "$work/b-keys.json" "${a[@]}" >"$tree/packaging/release-keys.json"
    script=$(made_installer)
    grep -qxF "  pinned_key='$(keys_of a openpgp) $(keys_of b openpgp)'" "$script" ||
      fail "install.sh of a release that rotates the key does not carry both fingerprints: $(grep 'pinned_key=' "$script")"
    install rotating b
    [ "$status" -eq 0 ] || fail "install.sh of a release that rotates the key to B refuses the release B signed: $(cat "$work/rotating.err")"
    ok "install.sh of a release whose next keys are B's carries both fingerprints, and installs the release B signed"
    ;;
  *) fail "no check $check" ;;
esac
