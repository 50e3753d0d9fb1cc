#!/usr/bin/env bash
# The release's MANIFEST: manifest.sh CHECK, CHECK one of
#   files   the release folder holds exactly the files MANIFEST lists, each once,
#           and it lists every file the release description has for a
#           release, as the description names it (the release key and
#           SHA256SUMS.asc once signed, and not before); its lines are sorted
#   steps   the release carried out the plan's steps in the plan's order, and
#           each file of the release folder that a step of the release makes
#           was made by the step the plan names for it (the release's record
#           of its steps, the plan's steps_record)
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
  steps)
    record=$(plan_query .steps_record)
    [ -f "$record" ] || fail "no $record, where the release records the steps it carried out"
    # The steps the release carries out: the builds and the makers.
    plan_query '.steps[] | select(.build or .maker) | .step' >"$work/planned-steps"
    jq -r '.steps[].step' "$record" | in_c_locale diff "$work/planned-steps" - >"$work/steps.diff" ||
      fail "the release did not carry out the plan's steps in order (< the plan, > $record):"$'\n'"$(cat "$work/steps.diff")"
    ok "the release carried out the plan's $(wc -l <"$work/planned-steps") steps in order"
    in_c_locale ls "$release" >"$work/present"
    # Each file the plan gives a step, that is in the release folder, with its step...
    plan_query '.files[] | select(.step.step) | "\(.name)\t\(.step.step)"' | in_c_locale sort |
      in_c_locale join -t $'\t' "$work/present" - >"$work/planned"
    # ...and the first step that made it, as the release recorded them.
    jq -r '.steps[] | .step as $step | .made[] | "\(.)\t\($step)"' "$record" | awk -F '\t' '!seen[$1]++' |
      in_c_locale sort | in_c_locale join -t $'\t' <(cut -f1 "$work/planned") - >"$work/made"
    in_c_locale diff "$work/planned" "$work/made" >"$work/made.diff" ||
      fail "files were not made by the step the plan names (< the plan, > $record):"$'\n'"$(cat "$work/made.diff")"
    ok "each of the $(wc -l <"$work/planned") files of the release's steps was made by the step the plan names"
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
