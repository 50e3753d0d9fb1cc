#!/usr/bin/env bash
# shellcheck disable=SC2016 # Markdown's backquotes and jq's variables, not the shell's
# The documents against the release's description and the tree: docs.sh CHECK,
# CHECK one of
#   facts  README.md's table of Linux files gives each target the uname -m
#          names the description has, every download address in the
#          documents is of this version, and SECURITY.md names the
#          maintainer's address (facts.maintainer) and no other
#   names  every name in the documents, backticked or not, that looks like a
#          file of the tree (under one of its top folders, or with one of its
#          files' extensions) or of the release (the program's or the package's
#          name and a version, or one of the release files' extensions) is
#          there: a path of the tree, from the top or from the document's own
#          folder, a tree file's name, a release file of the description or an
#          archive's top folder
#   keys   README.md's list of the release's keys, between its keys marks, is
#          the one the pinned keys give (packaging/lib/keys.sh, readme_keys):
#          each key, or, where the tree pins none, that every release is a trial
#   kinds  RELEASING.md's checklist has a table row for each kind of file the
#          description has, `KIND` first and the description's name of its
#          first file beside it, and no row of a kind it does not have; its
#          last column says "added" of each kind the plan says signing adds,
#          "unchanged" of each it leaves, and neither of one it changes
#   signing  packaging/signing/README.md gives packaging/sign's usage line as
#          it is, and its numbered list names the plan's signing steps'
#          signers, one an item, in the order they run
#   presets CMakePresets.json builds and tests as the release does, where the
#          two say the same thing: the default, windows and linux-cross
#          presets (their inherited fields too) give each configure setting of
#          the native, the Windows and a cross Linux build of the plan that
#          they set (a value taken from the environment is the developer's),
#          and their test presets the plan's ctest arguments, no more, no fewer
# A line that drifts is named as DOCUMENT:LINE, with what the description or
# the tree says.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# Every document that names release files or the tree's paths.
documents=(README.md CONTRIBUTING.md RELEASING.md SECURITY.md CHANGELOG.md)
while IFS= read -r document; do documents+=("$document"); done < <(git ls-files 'packaging/*README.md' | in_c_locale sort)
# Files that the build or a tool writes, which the documents name as they are
# named where they are written.
written=(compile_commands.json index.json release.json)
drift=()
# matches GREP-ARGUMENT...: grep's lines into $work/matches, none being no error.
matches() {
  local status=0
  grep "$@" >"$work/matches" || status=$?
  [ "$status" -le 1 ] || fail "grep $* failed"
}
# drifted: the lines of $work/drift added to drift.
drifted() {
  local line
  while IFS= read -r line; do drift+=("$line"); done <"$work/drift"
}
case $1 in
  facts)
    # Each row of README's Linux table names its target by its .deb; its last
    # cell, the uname -m names, must be the description's, in its order.
    matches -n '^| .*_[a-z0-9]*\.deb`' README.md
    mv "$work/matches" "$work/rows"
    while IFS=: read -r line row; do
      deb=$(grep -oE '`[^`]+\.deb`' <<<"$row" | tr -d '`')
      target=$(description_query --arg name "$deb" '.files[] | select(.name == $name) | .target')
      named=$(awk -F '|' '{ print $(NF - 1) }' <<<"$row" | grep -oE '`[^`]+`' | tr -d '`' | paste -sd,)
      wanted=$(target_field "$target" uname_m)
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
    done
    # Where problems are reported: the maintainer's address, as the packages name it.
    maintainer=$(fact maintainer | sed -n 's/.*<\(.*\)>.*/\1/p')
    [ -n "$maintainer" ] || fail "the maintainer ($(fact maintainer)) has no <address>"
    matches -noE '`[^` ]+@[^` ]+`' SECURITY.md
    [ -s "$work/matches" ] || drift+=("SECURITY.md: names no address; the maintainer's is $maintainer")
    while IFS=: read -r line address; do
      [ "$address" = "\`$maintainer\`" ] ||
        drift+=("SECURITY.md:$line: $address is not the maintainer's address, $maintainer (facts.maintainer)")
    done <"$work/matches"
    ;;
  names)
    # The release's names, its archives' top folders, which are named as the
    # archives, and what is written.
    description_query '.files[].name' >"$work/files"
    git ls-files >"$work/tree"
    # The extensions that make a name look like a file: the tree's and the
    # release's last ones (a name such as .clang-format has none, nor has 1.0).
    sed 's|.*/||' "$work/tree" "$work/files" | sed -n 's/^[^.].*\.\([A-Za-z0-9]*[A-Za-z][A-Za-z0-9]*\)$/\1/p' |
      in_c_locale sort -u >"$work/extensions"
    { cat "$work/files" && sed -nE 's/\.(tar\.gz|zip)$//p' "$work/files" && printf '%s\n' "${written[@]}"; } >"$work/release"
    top_folders=$(sed -n 's|^\([^/]*\)/.*|\1|p' "$work/tree" | in_c_locale sort -u | paste -sd' ')
    for document in "${documents[@]}"; do
      # Paths are tried from the top and from the document's folder, on disk:
      # some (node_modules, made by npm ci) are the work tree's and not git's.
      folder=$(dirname "$document")
      in_c_locale awk -v document="$document" -v folder="$folder" -v name="$name" -v package="$package" \
        -v top_folders="$top_folders" -v tree="$work/tree" -v release="$work/release" \
        -v extensions="$work/extensions" '
        BEGIN {
          while ((getline line < tree) > 0) { n = split(line, part, "/"); base[part[n]] = 1 }
          while ((getline line < release) > 0) released[line] = 1
          while ((getline line < extensions) > 0) extension[line] = 1
          split(top_folders, list, " ")
          for (i in list) top[list[i]] = 1
        }
        function exists(path) { return system("test -e \"" path "\"") == 0 }
        # judge TOKEN: names it if it looks like a file of the tree or the
        # release and is none.
        function judge(token,   n, part, last, ext, looks, from_top) {
          sub(/^\.\//, "", token)
          while (token ~ /[.,:;]$/) token = substr(token, 1, length(token) - 1)
          sub(/\/+$/, "", token)
          # Placeholders, patterns, absolute paths, home paths, build output,
          # and an extension on its own (.deb) name no one file.
          if (token == "" || token ~ /[<>*~]|\.\.\./ || token ~ /^\// || token ~ /^\.[^\/.]*$/ || token ~ /^\.[^\/]*\.[^\/]*$/) return
          n = split(token, part, "/")
          last = part[n]
          if (part[1] == "build") return
          ext = ""
          if (last ~ /^[^.].*\.[A-Za-z0-9]+$/) { ext = last; sub(/.*\./, "", ext) }
          from_top = n > 1 && part[1] in top
          looks = from_top || (ext != "" && ext in extension) ||
                  index(token, name "-") == 1 && substr(token, length(name) + 2, 1) ~ /[0-9]/ ||
                  index(token, name "_") == 1 && substr(token, length(name) + 2, 1) ~ /[0-9]/ ||
                  index(token, package "-") == 1 && substr(token, length(package) + 2, 1) ~ /[0-9]/ ||
                  index(token, package "_") == 1 && substr(token, length(package) + 2, 1) ~ /[0-9]/
          if (!looks) return
          # A release file, or a path in an archive, under its top folder.
          if (token in released || part[1] in released) return
          if (n == 1 && last in base) return
          if (exists(token) || folder != "." && exists(folder "/" token)) return
          print document ":" FNR ": " token " is neither in the tree nor a file of the release (its description)"
        }
        {
          # An address names no file here.
          text = $0
          gsub(/[a-z][a-z0-9+.-]*:\/\/[^ `)"<>]*/, " ", text)
          while (match(text, /[A-Za-z0-9_.+\/~<>*-]+/)) {
            token = substr(text, RSTART, RLENGTH)
            text = substr(text, RSTART + RLENGTH)
            judge(token)
          }
        }' "$document" >"$work/drift"
      drifted
    done
    ;;
  keys)
    readme_keys_drift README.md >"$work/drift"
    [ ! -s "$work/drift" ] ||
      fail "README.md does not print the keys that packaging/release.json pins ($(pinned_keys_file)):"$'\n'"$(cat "$work/drift")"
    ok "README.md prints the keys that packaging/release.json pins ($(pinned_keys_file)): $(readme_keys | head -n 1)"
    ;;
  kinds)
    # The checklist: from its heading to the next of its level.
    awk '/^## / { in_list = ($0 == "## Checklist") } in_list { print FNR ":" $0 }' RELEASING.md >"$work/checklist"
    [ -s "$work/checklist" ] || fail "RELEASING.md has no '## Checklist'"
    description_query '[.files[].kind] | unique | .[]' >"$work/kinds"
    while IFS= read -r kind; do
      file=$(description_query --arg kind "$kind" '[.files[] | select(.kind == $kind)][0].name')
      row=$(grep -m 1 -F "| \`$kind\` |" "$work/checklist" || true)
      if [ -z "$row" ]; then
        drift+=("RELEASING.md: its checklist's table has no row for the kind $kind (such as $file)")
      elif ! grep -qF "\`$file\`" <<<"$row"; then
        drift+=("RELEASING.md:${row%%:*}: the row of $kind does not name $file, its first file in the description")
      fi
    done <"$work/kinds"
    sed -nE 's/^([0-9]+): *\| `([a-z0-9-]+)` \|.*/\1 \2/p' "$work/checklist" >"$work/rows"
    while read -r line kind; do
      grep -qxF "$kind" "$work/kinds" || drift+=("RELEASING.md:$line: $kind is no kind of the description's files")
    done <"$work/rows"
    # The signing column, as the plan has each kind's signing.
    while read -r line kind; do
      said=$(sed -n "${line}p" RELEASING.md | awk -F ' *[|] *' '{ print $(NF - 1) }')
      does=$(plan_query --arg kind "$kind" '[.files[] | select(.kind == $kind) | .signing.does] | if any(. != "nothing") then map(select(. != "nothing"))[0] else "nothing" end')
      case $does:$said in
        added:added* | nothing:unchanged* | in-place:* | remade:*) ;;
        *) drift+=("RELEASING.md:$line: the signing of $kind is '$said', where the plan says signing does $does") ;;
      esac
      if [[ $does =~ ^(in-place|remade)$ ]] && [[ $said =~ ^(added|unchanged) ]]; then
        drift+=("RELEASING.md:$line: the signing of $kind is '$said', where the plan says signing does $does")
      fi
    done <"$work/rows"
    ;;
  signing)
    readme=packaging/signing/README.md
    usage=$(sed -n 's/^usage="usage: \(.*\)"$/\1/p' packaging/sign)
    [ -n "$usage" ] || fail "packaging/sign has no usage line"
    first=$(awk '/^```sh$/ { getline; print FNR ":" $0; exit }' "$readme")
    [ "${first#*:}" = "$usage" ] ||
      drift+=("$readme:${first%%:*}: the usage is '${first#*:}', where packaging/sign's is '$usage'")
    plan_query '.signing.steps[].signer' >"$work/signers"
    sed -nE 's/^[0-9]+\. `([^`]+)`.*/\1/p' "$readme" >"$work/listed"
    in_c_locale diff "$work/signers" "$work/listed" >"$work/signers.diff" ||
      drift+=("$readme: its numbered list does not name the plan's signers in order (< the plan, > $readme): $(cat "$work/signers.diff")")
    ;;
  presets)
    # Each preset with what it inherits, the first parent's over a later's and
    # its own over both, as CMake reads them; its test settings as ctest's
    # arguments, each option with its value in one word.
    jq -r --slurpfile plan "$PLAN" '
      . as $presets
      | def resolved($kind; $name):
          ($presets[$kind][] | select(.name == $name)) as $preset
          | reduce (($preset.inherits // []) | if type == "string" then [.] else . end | reverse[]) as $parent
              ({}; . * resolved($kind; $parent))
          | . * $preset;
        def options: [foreach .[] as $word ({};
            if .pending then {pending: null, out: "\(.pending) \($word)"}
            elif ($word | test("^(-j|--repeat|--timeout)$")) then {pending: $word, out: null}
            else {pending: null, out: $word} end; .out | strings)] | sort;
        def test_options: [
            (select(.output.outputOnFailure) | "--output-on-failure"),
            (.execution.noTestsAction | strings | select(. != "default") | "--no-tests=\(.)"),
            (.execution.jobs | numbers | "-j \(.)"),
            (.execution.repeat | objects | "--repeat \(.mode):\(.count)")] | sort;
        ($plan[0].builds[] | select(.native)) as $native
        | ($plan[0].builds[] | select(.system == "windows")) as $windows
        | ([$plan[0].builds[] | select(.system == "linux" and (.native | not))][0]) as $cross
        | [["default", $native], ["windows", $windows], ["linux-cross", $cross]][]
        | select(.[1] != null)
        | .[0] as $name | .[1] as $build
        | resolved("configurePresets"; $name) as $configure
        | (($configure.cacheVariables // {}) + (if $configure.toolchainFile then
             {CMAKE_TOOLCHAIN_FILE: ($configure.toolchainFile | ltrimstr("${sourceDir}/"))} else {} end)) as $set
        | ([$set | to_entries[] | select(.value | type == "string" and (contains("$env{") | not))
            | select($build.configure[.key] != null and $build.configure[.key] != .value)
            | "CMakePresets.json: the \($name) preset sets \(.key) to \(.value | @json), the release \($build.configure[.key] | @json) (the \($build.target) build)"]
           + ((resolved("testPresets"; $name) | test_options) as $preset_options
              | ($build.test_arguments | options) as $plan_options
              | if $preset_options == $plan_options then [] else
                  ["CMakePresets.json: the \($name) test preset runs ctest with \($preset_options | join(" ")), the release with \($plan_options | join(" ")) (the \($build.target) build)"]
                end))[]' CMakePresets.json >"$work/drift" || fail "jq cannot read CMakePresets.json against the plan"
    documents=(CMakePresets.json)
    drifted
    ;;
  *) fail "no check $1" ;;
esac
[ "${#drift[@]}" -eq 0 ] || fail "the documents drifted from the release's description and tree:$(printf '\n  %s' "${drift[@]}")"
ok "${documents[*]} agree with the release's description and the tree ($1)"
