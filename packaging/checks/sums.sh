#!/usr/bin/env bash
# SHA256SUMS: sums.sh CHECK, CHECK one of
#   lists  it lists exactly the release files that MANIFEST lists but itself and
#          the signatures of it (the plan's signing step that signs it adds
#          them), sorted, each once (each line's hash is its file's own check,
#          file.sh summed)
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
[ "$1" = lists ] || fail "no check $1"
sums=$(release_file sums)
listed=$(cut -d' ' -f3 "$release/$sums")
# What signs SHA256SUMS is not in it, as the plan says.
signatures=$(plan_query '[.signing.steps[] | select(.signs_sums) | .kinds[].kind] | join(" ")')
expected=$(awk -v sums="$sums" -v signatures=" $signatures " '!/^#/ && $3 != sums && index(signatures, " " $1 " ") == 0 { print $3 }' \
  "$release/MANIFEST" | in_c_locale sort)
[ "$listed" = "$expected" ] ||
  fail "$sums does not list exactly the release's files:"$'\n'"$(in_c_locale diff <(echo "$expected") <(echo "$listed") || true)"
! grep -vE '^[0-9a-f]{64}  [^ ]+$' "$release/$sums" || fail "$sums has lines not of the form '<sha256>  <file>'"
ok "$sums lists each of the $(wc -l <<<"$listed") other release files once, sorted"
