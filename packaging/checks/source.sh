#!/usr/bin/env bash
# The source archive: source.sh CHECK, CHECK one of
#   files  one top folder, named as the archive, holding this commit's tree: each
#          file git has, with git's content and executable bit, and nothing
#          else; a file git fills in when it archives (export-subst) names the
#          commit instead
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
[ "$1" = files ] || fail "no check $1"
file=$(release_file source)
commit=$(git rev-parse HEAD)
mkdir "$work/tree"
tar -xzf "$release/$file" -C "$work/tree"
[ "$(ls "$work/tree")" = "${file%.tar.gz}" ] || fail "$file has not one top folder named as itself"
root=$work/tree/${file%.tar.gz}
# "mode blob path", as git has them for the commit, and as the archive has them.
capture "$work/commit" in_c_locale git ls-tree -r --full-tree HEAD
awk '{ path = substr($0, index($0, "\t") + 1); mode = $1; sub(/^100/, "", mode); print mode, $3, path }' "$work/commit" |
  in_c_locale sort -k3 >"$work/expected"
(cd "$root" && find . ! -type d -printf '%P\n') | in_c_locale sort >"$work/paths"
sed "s|^|$root/|" "$work/paths" >"$work/files"
capture "$work/blobs" in_c_locale git hash-object --no-filters --stdin-paths <"$work/files"
while IFS= read -r path; do
  [ ! -L "$root/$path" ] || fail "$file: $path is a symbolic link, which this check does not compare"
  if [ -x "$root/$path" ]; then echo 755; else echo 644; fi
done <"$work/paths" >"$work/modes"
paste -d' ' "$work/modes" "$work/blobs" "$work/paths" >"$work/archived"
# What git fills in differs from the commit's blob: it must name the commit.
capture "$work/filled" in_c_locale git check-attr export-subst --stdin <"$work/paths"
filled=$(sed -n 's/: export-subst: set$//p' "$work/filled")
for path in $filled; do
  grep -F "$commit" "$root/$path" >/dev/null || fail "$file: $path, which git fills in, does not name the commit $commit"
  sed -i "s| [0-9a-f]* $path\$| filled $path|" "$work/expected" "$work/archived"
done
in_c_locale diff "$work/expected" "$work/archived" >"$work/diff" ||
  fail "$file is not the commit's tree (< the commit, > the archive):"$'\n'"$(cat "$work/diff")"
ok "$file holds the $(wc -l <"$work/paths") files of commit $commit, as git has them${filled:+, and $filled names it}"
