#!/usr/bin/env bash
# shellcheck disable=SC2016 # Markdown's backquotes and jq's variables, not the shell's
# The documents against the release's description: docs.sh CHECK, CHECK one of
#   facts  README.md's table of Linux files gives each target the uname -m
#          names the description has; every download address in the documents
#          is of this version; and every release file a document names (by the
#          program's or the package's name and a version) is one the
#          description has, or an archive's top folder
#   paths  every file of the tree that a document names (`cmake/...`,
#          `packaging/...`, `tests/...`, `doc/...`, `bench/...`, `.ci/...`) is there
# A line that drifts is named as DOCUMENT:LINE, with what the description says.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
documents=(README.md CONTRIBUTING.md RELEASING.md SECURITY.md packaging/README.md)
drift=()
# matches GREP-ARGUMENT...: grep's lines into $work/matches, none being no error.
matches() {
  local status=0
  grep "$@" >"$work/matches" || status=$?
  [ "$status" -le 1 ] || fail "grep $* failed"
}
case $1 in
  facts)
    description_query '.files[].name' >"$work/files"
    # Each row of README's Linux table names its target by its .deb; its last
    # cell, the uname -m names, must be the description's, in its order.
    matches -n '^| .*_[a-z0-9]*\.deb`' README.md
    mv "$work/matches" "$work/rows"
    while IFS=: read -r line row; do
      deb=$(grep -oE '`[^`]+\.deb`' <<<"$row" | tr -d '`')
      target=$(description_query --arg name "$deb" '.files[] | select(.name == $name) | .target')
      named=$(awk -F '|' '{ print $(NF - 1) }' <<<"$row" | grep -oE '`[^`]+`' | tr -d '`' | paste -sd,)
      wanted=$(column "$target" uname_m)
      [ "$named" = "$wanted" ] ||
        drift+=("README.md:$line: $target's uname -m names are $wanted in the description, not $named")
    done <"$work/rows"
    [ "$(wc -l <"$work/rows")" -eq "$(linux_targets | wc -l)" ] ||
      drift+=("README.md: its table has $(wc -l <"$work/rows") Linux rows, the description $(linux_targets | wc -l) targets")
    base_url=$(fact base_url)
    for document in "${documents[@]}"; do
      # Download addresses: <base_url>/<version>/...
      matches -noE "${base_url//./\\.}/[^/ \`)\"]*" "$document"
      while IFS=: read -r line address; do
        [ "$address" = "$base_url/$version" ] ||
          drift+=("$document:$line: $address is not of version $version ($base_url/$version)")
      done <"$work/matches"
      # Release files named by the program's or the package's name and a version.
      matches -noE "($name|$package)[-_][0-9][0-9.]*[-_.][A-Za-z0-9_.+-]*[A-Za-z0-9]" "$document"
      while IFS=: read -r line file; do
        # An archive's top folder is named as the archive.
        grep -qxF -e "$file" -e "$file.tar.gz" -e "$file.zip" "$work/files" ||
          drift+=("$document:$line: $file is none of the release's files (packaging/release.json)")
      done <"$work/matches"
    done
    ;;
  paths)
    for document in "${documents[@]}"; do
      matches -noE '`(cmake|packaging|tests|doc|bench|\.ci)/[^` ]*[^`/ ]' "$document"
      while IFS=: read -r line path; do
        path=${path//\`/}
        path=${path%%[ :]*}
        [ -e "$path" ] || drift+=("$document:$line: $path is not in the tree")
      done <"$work/matches"
    done
    ;;
  *) fail "no check $1" ;;
esac
[ "${#drift[@]}" -eq 0 ] || fail "the documents drifted from the release's description and tree:$(printf '\n  %s' "${drift[@]}")"
ok "${documents[*]} agree with the release's description ($1)"
