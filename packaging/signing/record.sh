# shellcheck shell=bash disable=SC2016 # jq's own $variables
# The signer record, which packaging/sign hands each signer of its plan's
# signing steps as SIGNER RECORD: JSON with the fields
#   step        the plan's step (its name, signer, kinds)
#   copy        the folder of the copy of the release that is being signed
#   unsigned    the release as it was, unsigned (for comparing)
#   work        an empty folder of the signer's own
#   files       the copy's files by kind, as its MANIFEST lists them
#               ({KIND: [{target, name}]}), those that signing adds among them
#   step_files  the same, of the files the plan says the step changes or adds
#   keys        the keys it may use, by key kind: the OpenPGP key's fingerprint,
#               the others' files (null where not given)
#   gnupghome   the keyring that holds the OpenPGP key
#   trial       whether the release is a trial (its signatures say so)
#   epoch       the release's SOURCE_DATE_EPOCH
#   description, plan  the release's description and plan
# Sourced by packaging/sign, which writes records, and by the signers beside
# it, which read them; after fail is defined.

# write_signer_record FILE STEP COPY UNSIGNED WORK TRIAL EPOCH GNUPGHOME KEYS:
# the record for the plan's step named STEP (KEYS: JSON, TRIAL: true or false).
write_signer_record() {
  local file=$1 step=$2 copy=$3 unsigned=$4 work=$5 trial=$6 epoch=$7 gnupghome=$8 keys=$9
  awk '!/^#/ { print $1, $2, $3 }' "$copy/$(plan_query .signing.lists.manifest)" |
    jq -R -s --slurpfile plan "$PLAN" --arg step "$step" --arg copy "$copy" --arg unsigned "$unsigned" \
      --arg work "$work" --argjson trial "$trial" --arg epoch "$epoch" --arg gnupghome "$gnupghome" \
      --argjson keys "$keys" --arg description "$DESCRIPTION" --arg plan_path "$PLAN" '
      [split("\n")[] | select(. != "") | split(" ") | {kind: .[0], target: .[1], name: .[2]}] as $listed
      | ($plan[0].signing.steps[] | select(.step == $step)) as $the_step
      | ([$plan[0].files[] | select(.signing.by == $step) | .name]) as $by_step
      | def by_kind: group_by(.kind) | map({key: .[0].kind, value: map({target, name})}) | from_entries;
      {step: $the_step, $copy, $unsigned, $work, files: ($listed | by_kind),
       step_files: ([$listed[] | select(.name | IN($by_step[]))] | by_kind),
       $keys, $gnupghome, $trial, $epoch, $description, plan: $plan_path}' >"$file" ||
    fail "cannot write the signer record $file"
}

# read_signer_record FILE: the record a signer is given; its description and
# plan become DESCRIPTION and PLAN, its keyring GNUPGHOME, and description.sh
# is sourced.
read_signer_record() {
  [ -f "${1-}" ] || fail "usage: $0 RECORD (packaging/sign's signer record)"
  signer_record=$(realpath -- "$1")
  DESCRIPTION=$(record_query .description)
  PLAN=$(record_query .plan)
  GNUPGHOME=$(record_query .gnupghome)
  export DESCRIPTION PLAN GNUPGHOME
  # shellcheck source=packaging/lib/description.sh
  source "$(dirname "${BASH_SOURCE[0]}")/../lib/description.sh"
  copy=$(record_query .copy)
  work=$(record_query .work)
}
# record_query JQ-ARGUMENT...: jq's raw answer over the record.
record_query() { jq -r "$@" "$signer_record" || fail "the signer record has no answer to jq $*"; }
# step_files KIND: the names of the files of that kind that this step changes or adds, one a line.
step_files() { record_query --arg kind "$1" '.step_files[$kind] // [] | .[].name'; }
# release_files KIND: the names of the copy's files of that kind, one a line.
release_files() { record_query --arg kind "$1" '.files[$kind] // [] | .[].name'; }
# signing_key KIND: the key of that kind the signer may use (a file, or the
# OpenPGP key's fingerprint).
signing_key() { record_query --arg kind "$1" '.keys[$kind] // empty'; }
# trial: whether the release is a trial's.
trial() { [ "$(record_query .trial)" = true ]; }
