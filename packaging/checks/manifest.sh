#!/usr/bin/env bash
# The release's MANIFEST: manifest.sh CHECK, CHECK one of
#   files   the release folder holds exactly the files MANIFEST lists, each once
#           (the release key and SHA256SUMS.asc only once signed), and it lists
#           a .tar.gz, a .deb and an .rpm for every target of cmake/linux-targets,
#           and one of each file of the whole release; its lines are sorted,
#           and each package is named for its target as cmake/linux-targets
#           has it (the .deb by its Debian architecture, the .rpm by rpm's,
#           the .tar.gz by its archive name)
#   readme  the README's tables name exactly the files MANIFEST lists
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
listed=$(awk '!/^#/ { print $3 }' "$release/MANIFEST" | c sort)
case $1 in
  files)
    [ -z "$(uniq -d <<<"$listed")" ] || fail "MANIFEST lists files twice: $(uniq -d <<<"$listed")"
    expected=$listed
    signing=$(awk '$1 == "key" || $1 == "signature" { print $3 }' "$release/MANIFEST")
    if [ ! -e "$release/$(release_file signature)" ] && [ ! -e "$release/$(release_file key)" ]; then
      expected=$(grep -vxF "$signing" <<<"$listed")
      echo "not signed yet: $(echo "$signing" | paste -sd' ') to come"
    fi
    [ "$(c ls "$release")" = "$expected" ] ||
      fail "the release folder does not hold exactly what MANIFEST lists:"$'\n'"$(c diff <(echo "$expected") <(c ls "$release") || true)"
    ok "$release holds exactly the $(wc -l <<<"$expected") files MANIFEST lists"
    for target in $all_targets; do
      for kind in tgz deb rpm; do release_file "$kind" "$target" >/dev/null; done
    done
    for kind in zip msi; do release_file "$kind" win64 >/dev/null; done
    for kind in source installer image sbom record sums manifest key signature; do release_file "$kind" >/dev/null; done
    ok "MANIFEST lists a .tar.gz, .deb and .rpm for each Linux target, the .zip and .msi, and the release's own files"
    lines=$(grep -v '^#' "$release/MANIFEST")
    [ "$lines" = "$(c sort <<<"$lines")" ] ||
      fail "MANIFEST is not sorted:"$'\n'"$(c diff <(echo "$lines") <(c sort <<<"$lines") || true)"
    for target in $all_targets; do
      for pair in "deb:_$(column "$target" debian_arch).deb" "rpm:.$(column "$target" rpm_arch).rpm" \
        "tgz:-$(column "$target" archive_name).tar.gz"; do
        file=$(release_file "${pair%%:*}" "$target")
        [[ $file == *"${pair#*:}" ]] || fail "MANIFEST's ${pair%%:*} file for $target, $file, is not named for $target (*${pair#*:})"
      done
    done
    ok "MANIFEST is sorted, and names each target's .deb, .rpm and .tar.gz for it"
    ;;
  readme)
    # shellcheck disable=SC2016 # the backquotes of Markdown, not of the shell
    named=$(grep '^|' README.md | grep -oE '`[^` ]+`' | tr -d '`' |
      grep -E '\.(deb|rpm|tar\.gz|tar|zip|msi|buildinfo|cdx\.json|asc)$|^(MANIFEST|SHA256SUMS|install\.sh)$' | c sort -u)
    [ "$named" = "$listed" ] ||
      fail "README.md's tables do not name the release's files:"$'\n'"$(c diff <(echo "$listed") <(echo "$named") || true)"
    ok "README.md's tables name each of the $(wc -l <<<"$listed") files of the release"
    ;;
  *) fail "no check $1" ;;
esac
