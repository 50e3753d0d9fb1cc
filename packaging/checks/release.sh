#!/usr/bin/env bash
# The release step: release.sh CHECK, CHECK one of
#   changelog     CHANGELOG.md's newest entry is this version
#   alone         cpack run alone refreshes its own folder and never the release
#   other-commit  the release step refuses a package whose .info names another
#                 commit, naming it, and writes no MANIFEST
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
case $check in
  changelog)
    newest=$(grep -m 1 '^## ' CHANGELOG.md)
    [ "$(cut -d' ' -f2 <<<"$newest")" = "$version" ] || fail "CHANGELOG.md's newest entry is not $version: $newest"
    ok "CHANGELOG.md's newest entry is $version"
    ;;
  alone)
    (cd "$release" && sha256sum -- *) >"$work/before"
    run_logged cpack --preset package
    (cd "$release" && sha256sum -- *) >"$work/after"
    c diff "$work/before" "$work/after" || fail "cpack run alone changed the release"
    ok "cpack run alone leaves $release as it was"
    ;;
  other-commit)
    # A copy of every package folder, one of whose packages names another commit.
    mkdir "$work/cpack" "$work/other-release"
    cp -R build/cpack/. "$work/cpack/"
    dirs=("$work"/cpack/*)
    info=$work/cpack/package-windows/$(release_file zip win64).info
    [ -f "$info" ] || fail "no $info"
    sed -i '1s/.*/commit 0123456789abcdef0123456789abcdef01234567/' "$info"
    cp "$release/$(release_file source)" "$work/other-release/"
    status=0
    (
      IFS=';'
      c cmake -Dsource_dir="$PWD" -Dpackages_dir="$work/other-release" -Dcpack_dirs="${dirs[*]}" -Dname="$name" \
        -Dversion="$version" -P packaging/release-files/take-packages.cmake
    ) >"$work/other.log" 2>&1 || status=$?
    cat "$work/other.log"
    [ "$status" -ne 0 ] || fail "the release step took a package of another commit"
    tr -s ' \n' ' ' <"$work/other.log" | grep -qF "${info%.info}" || fail "the release step does not name ${info%.info}"
    [ ! -e "$work/other-release/MANIFEST" ] || fail "the release step wrote MANIFEST over a package of another commit"
    ok "the release step refuses a package of another commit, naming it"
    ;;
  *) fail "no check $check" ;;
esac
