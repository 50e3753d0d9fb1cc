#!/usr/bin/env bash
# The release's MANIFEST: manifest.sh CHECK, CHECK one of
#   files   the release folder holds exactly the files MANIFEST lists, each once,
#           and it lists every file the release description has for a
#           release, as the description names it (the release key and
#           SHA256SUMS.asc once signed, and not before); its lines are sorted
#   readme  the README's tables name every file of the release
#           description (those signing adds too), and no other of this program and a version
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
listed=$(awk '!/^#/ { print $3 }' "$release/MANIFEST" | in_c_locale sort)
case $1 in
  files)
    [ -z "$(uniq -d <<<"$listed")" ] || fail "MANIFEST lists files twice: $(uniq -d <<<"$listed")"
    in_c_locale ls "$release" >"$work/present"
    echo "$listed" >"$work/listed"
    in_c_locale diff "$work/listed" "$work/present" >"$work/present.diff" ||
      fail "the release folder does not hold exactly what MANIFEST lists (< MANIFEST, > the folder):"$'\n'"$(cat "$work/present.diff")"
    ok "$release holds exactly the $(wc -l <"$work/present") files MANIFEST lists"
    # What the plan has: every file but those signing adds, and those once
    # the release is signed.
    signed=false
    ! signed_release || signed=true
    # shellcheck disable=SC2016 # jq's variables
    plan_query --argjson signed "$signed" '[.files[] | select($signed or .signing.does != "added")]
      | sort_by(.kind, .target)[] | "\(.kind) \(.target) \(.name)"' >"$work/described"
    grep -v '^#' "$release/MANIFEST" | in_c_locale sort -k 1,2 | in_c_locale diff "$work/described" - >"$work/described.diff" ||
      fail "MANIFEST is not the release description's files (< the description, > MANIFEST):"$'\n'"$(cat "$work/described.diff")"
    ok "MANIFEST lists the $(wc -l <"$work/described") files of the release description, as it names them"
    lines=$(grep -v '^#' "$release/MANIFEST")
    [ "$lines" = "$(in_c_locale sort <<<"$lines")" ] ||
      fail "MANIFEST is not sorted:"$'\n'"$(in_c_locale diff <(echo "$lines") <(in_c_locale sort <<<"$lines") || true)"
    ok "MANIFEST is sorted"
    ;;
  readme)
    # Every file of the description in a table, and in the tables no file of
    # this program and a version that it does not have.
    grep '^|' README.md >"$work/tables" || fail "README.md has no tables"
    # shellcheck disable=SC2016 # the backquotes of Markdown, not of the shell
    grep -oE '`[^` ]+`' "$work/tables" | tr -d '`' | in_c_locale sort -u >"$work/named"
    description_query '.files[].name' | in_c_locale sort >"$work/described"
    in_c_locale comm -23 "$work/described" "$work/named" | sed 's/^/missing: /' >"$work/wrong"
    { grep -E "^($name|$package)[-_][0-9]" "$work/named" || [ $? -eq 1 ]; } >"$work/versioned"
    in_c_locale comm -23 "$work/versioned" "$work/described" | sed 's/^/not in the release: /' >>"$work/wrong"
    [ ! -s "$work/wrong" ] || fail "README.md's tables do not name the release's files:"$'\n'"$(cat "$work/wrong")"
    ok "README.md's tables name each of the $(wc -l <"$work/described") files of the release, and no other"
    ;;
  *) fail "no check $1" ;;
esac
