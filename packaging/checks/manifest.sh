#!/usr/bin/env bash
# The release's MANIFEST: manifest.sh CHECK, CHECK one of
#   files  the release folder holds exactly the files MANIFEST lists, each once,
#          and it lists a .tar.gz, a .deb and an .rpm for every target of
#          cmake/linux-targets, and one of each file of the whole release
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
[ "$1" = files ] || fail "no check $1"
listed=$(awk '!/^#/ { print $3 }' "$release/MANIFEST" | c sort)
[ -z "$(uniq -d <<<"$listed")" ] || fail "MANIFEST lists files twice: $(uniq -d <<<"$listed")"
[ "$(c ls "$release")" = "$listed" ] ||
  fail "the release folder does not hold exactly what MANIFEST lists:"$'\n'"$(c diff <(echo "$listed") <(c ls "$release") || true)"
ok "$release holds exactly the $(wc -l <<<"$listed") files MANIFEST lists"
for target in $(linux_targets); do
  for kind in tgz deb rpm; do release_file "$kind" "$target" >/dev/null; done
done
for kind in zip msi; do release_file "$kind" win64 >/dev/null; done
for kind in source sbom record sums manifest; do release_file "$kind" >/dev/null; done
ok "MANIFEST lists a .tar.gz, .deb and .rpm for each Linux target, the .zip and .msi, and the release's own files"
