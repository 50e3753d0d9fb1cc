#!/usr/bin/env bash
# What holds for every release file: file.sh CHECK KIND TARGET, CHECK one of
#   summed   SHA256SUMS has its SHA-256, and the build record its SHA-256 and size
#            (but for the record itself, and SHA256SUMS; in a signed release
#            the record has a signed file's unsigned sums, which "rebuilt" checks)
#   rebuilt  the rebuild (rebuild.sh) made the same bytes; in a signed release,
#            a signed file is the rebuild's, as the record has it, with
#            signatures added (packaging/signing/compare-signed), and SHA256SUMS
#            has the rebuild's lines for every file but those and the key
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 kind=$2 target=$3
file=$(release_file "$kind" "$target")
sha256=$(sha256sum <"$release/$file" | cut -d' ' -f1)
case $check in
  summed)
    grep -qxF "$sha256  $file" "$release/$(release_file sums)" || fail "SHA256SUMS has no line '$sha256  $file'"
    ok "SHA256SUMS lists $file as it is"
    # A kind that signing may change: the record has it as it was made.
    if signed_release && signed_kind "$kind" "$target"; then
      ok "signed: the build record has $file's unsigned sums, which the rebuild check compares"
    elif [ "$kind" != record ]; then
      record=$release/$(release_file record)
      grep -qxF " $sha256 $(wc -c <"$release/$file") $file" "$record" ||
        fail "$(basename "$record") does not record $file as it is ($sha256)"
      ok "$(basename "$record") records $file as it is"
    fi
    ;;
  rebuilt)
    rebuilt=$(cat "$CHECK_ROOT/rebuild/build/release")/$file
    [ -f "$rebuilt" ] || fail "the rebuild made no $file"
    second=$(sha256sum <"$rebuilt" | cut -d' ' -f1)
    printf '%s %s bytes\n  release %s\n  rebuild %s\n' "$file" "$(wc -c <"$release/$file")" "$sha256" "$second"
    # A manifest that its maker writes again with the signed files' sums.
    if signed_release && [ -n "$(signing_field "$kind" "$target" maker)" ]; then
      # The rebuild's, with the rebuild's .msi and .zip sums made the signed ones.
      cp "$rebuilt" "$work/rebuilt"
      for each in $(release_file msi "$windows") $(release_file zip "$windows"); do
        before=$(sha256sum <"$(dirname "$rebuilt")/$each" | cut -d' ' -f1)
        after=$(sha256sum <"$release/$each" | cut -d' ' -f1)
        sed -i -e "s/$before/$after/g" -e "s/${before^^}/${after^^}/g" "$work/rebuilt"
      done
      cmp -s "$work/rebuilt" "$release/$file" || fail "$file is not the rebuild's with the signed files' sums"
      ok "$file is the rebuild's, with the signed .msi's and .zip's sums"
      exit 0
    fi
    if signed_release && [ "$kind" = sums ]; then
      while read -r line; do
        entry=$(awk '{ print $2 }' <<<"$line")
        read -r entry_kind entry_target < <(awk -v file="$entry" '$3 == file { print $1, $2 }' "$release/MANIFEST")
        signed_kind "$entry_kind" "$entry_target" || grep -qxF "$line" "$release/$file" || fail "$file has not the rebuild's line '$line'"
      done <"$rebuilt"
      ok "$file has the rebuild's line for every file that signing leaves as it is"
      exit 0
    fi
    # A kind that signing may change, where it did (a .zip and an .msi signed
    # with gpg alone are the rebuild's bytes, as below).
    if signed_release && signed_kind "$kind" "$target" && [ "$sha256" != "$second" ]; then
      grep -qxF " $second $(wc -c <"$rebuilt") $file" "$release/$(release_file record)" ||
        fail "the build record does not have the rebuild's $file"
      run_logged packaging/signing/compare-signed "$release/$file" "$rebuilt"
      ok "$file is the rebuild's, as the build record has it, with signatures added"
      exit 0
    fi
    if [ "$sha256" != "$second" ]; then
      case $kind in record | sums | manifest) diff -u "$release/$file" "$rebuilt" >&2 || true ;; esac
      fail "the rebuild's $file differs"
    fi
    ok "the rebuild's $file is identical"
    ;;
  *) fail "no check $check" ;;
esac
