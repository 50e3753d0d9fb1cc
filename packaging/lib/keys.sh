# shellcheck shell=bash
# The release's public keys, as the tree pins them (the file that
# packaging/release.json's facts.release_keys names, which
# packaging/release-keys.schema.json describes), and the public halves of keys
# as each signer's own tool derives them, so that what signs, and what a
# release carries, is compared with what the repository says.
# Sourced after packaging/lib/description.sh, from the top of the tree, by
# packaging/sign, packaging/signing/compare-keys and the checks; the caller
# defines fail.

# pinned_keys_file: the file of the pinned keys, from the top of the tree, or
# "none" where the tree pins none.
pinned_keys_file() { fact release_keys; }

# pinned_key WHICH [SET]: one of the pinned keys, as the tools print it, of SET
# "keys" (this release's, the default) or "next": openpgp (the fingerprint),
# openpgp-key (the armoured key), openssh (type and key), minisign (the key),
# minisign-id, provenance (the PEM). For "next" of "same", this release's.
pinned_key() {
  local file
  file=$(pinned_keys_file)
  [ "$file" != none ] || fail "packaging/release.json pins no keys (release_keys is none)"
  [ -f "$file" ] || fail "packaging/release.json's release_keys names $file, which is not there"
  jq -e -r --arg which "$1" --arg set "${2:-keys}" '(if .[$set] == "same" then .keys else .[$set] end) as $k |
    {openpgp: $k.openpgp.fingerprint, "openpgp-key": ($k.openpgp.key | join("\n")), openssh: $k.openssh,
     minisign: $k.minisign.key, "minisign-id": $k.minisign.key_id, provenance: ($k.provenance | join("\n"))}[$which]' \
    "$file" || fail "$file has no $1 key of its ${2:-keys}"
}

# armoured_fingerprint FILE: the fingerprint of the primary key of the
# ASCII-armoured OpenPGP key FILE, read in a GNUPGHOME of its own.
armoured_fingerprint() {
  local home fingerprint
  home=$(mktemp -d)
  fingerprint=$(in_c_locale gpg --homedir "$home" --batch --no-autostart --with-colons --show-keys -- "$1" 2>/dev/null |
    awk -F: '$1 == "fpr" && !n++ { print $10 }') || true
  rm -rf "$home"
  echo "$fingerprint"
}

# ssh_public_key FILE: the OpenSSH private key FILE's public half, type and key.
ssh_public_key() { in_c_locale ssh-keygen -y -f "$1" </dev/null 2>/dev/null | cut -d' ' -f1,2; }

# minisign_public_key SECRET: the minisign secret key's public key, the second
# line of the minisign.pub it gives.
minisign_public_key() {
  local file
  file=$(mktemp)
  rm -f "$file"
  in_c_locale minisign -R -s "$1" -p "$file" >/dev/null 2>&1 && sed -n 2p "$file"
  rm -f "$file"
}

# minisign_key_id KEY: the key ID minisign prints for the public key KEY: the
# eight bytes after its two of algorithm, a little-endian number, in
# hexadecimal without leading zeros, as minisign writes it.
minisign_key_id() {
  base64 -d <<<"$1" 2>/dev/null | od -An -tx1 -v -j2 -N8 | tr ' ' '\n' | sed '/^$/d' | tac | tr -d '\n' | tr a-f A-F |
    sed 's/^0*\(.\)/\1/'
}

# provenance_public_key KEY: the ed25519 private key's public half, as PEM.
provenance_public_key() { in_c_locale openssl pkey -in "$1" -pubout 2>/dev/null; }

# key_line TEXT: a key as one line, for a message (a PEM's base64 alone).
key_line() { grep -v '^-----' <<<"$1" | tr -d '\n'; }

# keys_differ NAME EXPECTED FOUND: nothing where they are the same; else the
# line "NAME: expected EXPECTED, found FOUND" (FOUND "none" where empty).
keys_differ() {
  [ "$2" != "$3" ] || return 0
  printf '%s: expected %s, found %s\n' "$1" "$(key_line "$2")" "$(key_line "${3:-none}")"
}

# pinned_keys_consistent: the lines of keys_differ for the pinned file itself:
# its armoured OpenPGP key has its fingerprint, its minisign key its ID.
pinned_keys_consistent() {
  local file armour set
  file=$(pinned_keys_file)
  armour=$(mktemp)
  for set in keys next; do
    pinned_key openpgp-key "$set" >"$armour"
    keys_differ "$file's $set: the armoured OpenPGP key's fingerprint" "$(pinned_key openpgp "$set")" \
      "$(armoured_fingerprint "$armour")"
    keys_differ "$file's $set: the minisign key's ID" "$(pinned_key minisign-id "$set")" \
      "$(minisign_key_id "$(pinned_key minisign "$set")")"
  done
  rm -f "$armour"
}

# trial_line: the line by which a trial release's MANIFEST says that it is one
# (MANIFEST's lines of # are no file's).
trial_line() { echo "# a trial release: signed with keys that the tree does not pin, which vouch for nothing"; }

# trial_words: what a trial release's signatures say where their format has a comment.
trial_words() { echo "a trial release: its keys vouch for nothing"; }

# spaced_fingerprint FINGERPRINT: as gpg --fingerprint shows it.
spaced_fingerprint() { sed -E 's/(.{4})/\1 /g; s/ $//; s/^((.{4} ){4}.{4}) /\1  /' <<<"$1"; }

# readme_keys_lines [SET]: the lines README.md's list of the release's keys
# has for that set of the pinned keys ("keys" or "next").
readme_keys_lines() {
  local set=${1:-keys}
  echo "- OpenPGP (\`release-key.asc\`: gpg, rpm, pacman, install.sh): fingerprint \`$(spaced_fingerprint "$(pinned_key openpgp "$set")")\`"
  echo "- OpenSSH (\`allowed_signers\`, signer \`$(fact signer_identity)\`): \`$(pinned_key openssh "$set")\`"
  echo "- minisign (\`minisign.pub\`): key ID \`$(pinned_key minisign-id "$set")\`, key \`$(pinned_key minisign "$set")\`"
  echo "- the build provenance (\`provenance-key.pem\`): \`$(key_line "$(pinned_key provenance "$set")")\`"
}

# readme_keys: what README.md says between its keys marks, from the pinned
# keys: each key, and the next release's; or, where the tree pins none, that
# every release is a trial.
readme_keys() {
  if [ "$(pinned_keys_file)" = none ]; then
    echo "No key is pinned yet (\`release_keys\` is \`none\`): every release of this"
    echo "tree is a trial, signed with throwaway keys that vouch for nothing, and its"
    echo "\`MANIFEST\` and signatures say so. Trust no release until this section"
    echo "prints its keys."
    return
  fi
  readme_keys_lines keys
  if [ "$(jq -r '.next | strings' "$(pinned_keys_file)")" = same ]; then
    echo "- the next release's keys: the same"
  else
    echo "- the next release's keys:"
    readme_keys_lines next | sed 's/^/  /'
  fi
}

# readme_keys_drift README: nothing where README's lines between its keys
# marks are readme_keys'; else a line for each that differs, README:LINE and
# what it should say.
readme_keys_drift() {
  local shown expected
  shown=$(awk '/^<!-- keys: /{ on = 1; next } /^<!-- \/keys -->/{ on = 0 } on { print FILENAME ":" FNR "\t" $0 }' "$1")
  [ -n "$shown" ] || { echo "$1: no list of the release's keys between <!-- keys: ... --> and <!-- /keys -->"; return; }
  expected=$(readme_keys)
  paste <(cut -f1 <<<"$shown") <(cut -f2- <<<"$shown") <(echo "$expected") | awk -F'\t' -v file="$1" '
    $2 != $3 { print ($1 == "" ? file ":(end)" : $1) " says '\''" $2 "'\'', and should say '\''" $3 "'\''" }'
}

# keys_record FINGERPRINT ARMOUR OPENSSH MINISIGN PROVENANCE NEXT: the JSON of a
# file of keys (packaging/release-keys.schema.json): the public halves given,
# the armoured key and the provenance's PEM as text, NEXT the next release's
# keys as JSON ("same", or an object of keys).
keys_record() {
  jq -n --arg fingerprint "$1" --arg armour "$2" --arg openssh "$3" --arg minisign "$4" \
    --arg id "$(minisign_key_id "$4")" --arg provenance "$5" --argjson next "$6" \
    '{"$schema": "release-keys.schema.json",
      keys: {openpgp: {$fingerprint, key: ($armour | rtrimstr("\n") | split("\n"))}, $openssh,
             minisign: {key_id: $id, key: $minisign}, provenance: ($provenance | rtrimstr("\n") | split("\n"))},
      $next}'
}
