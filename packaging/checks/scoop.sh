#!/usr/bin/env bash
# The Scoop manifest: scoop.sh CHECK, CHECK one of
#   schema    it passes Scoop's schema.json, kept in packaging/formats/scoop/schema
#   rules     laid out as Scoop's formatter keeps a bucket's manifests; its
#             addresses https, the release's own (the description's base_url);
#             its bin a file of the .zip, a program for the machine of its
#             architecture; checkver, on the listing a web server gives of the
#             release's address holding this release, finds this version, and
#             autoupdate for it (windows-managers.py's, as Scoop
#             fills in $version, $baseurl, $sha256 and $basename, its hash from
#             SHA256SUMS) gives this manifest, byte for byte
#   portable  the .zip unpacked as Scoop installs it, its bin run by name (the
#             shim's name) writes the report
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=windows-managers.sh
source "$(dirname "$0")/windows-managers.sh"
check=$1
file=$release/$(release_file scoop "$windows")
zip=$release/$(release_file zip "$windows")
python_modules
field() { jq -e -r "$1" "$file" || fail "$file has no $1"; }

case $check in
  schema)
    managers schema "$file" packaging/formats/scoop/schema/schema.json
    ok "$file passes Scoop's schema"
    ;;
  rules)
    managers scoop "$file"
    ok "$file is laid out as Scoop's formatter keeps it"
    # Each architecture's bin is a program for that machine.
    declare -A machines=([64bit]=i386:x86-64 [32bit]=i386 [arm64]=aarch64)
    architectures=$(field '.architecture | keys[]')
    while read -r architecture; do
      unzip -p "$zip" "$(field ".architecture.\"$architecture\".bin")" >"$work/bin.exe"
      machine=$(in_c_locale "$mingw-objdump" -f "$work/bin.exe" | sed -n 's/^architecture: \([^,]*\),.*/\1/p')
      [ "$machine" = "${machines[$architecture]-}" ] ||
        fail "$file: the $architecture bin is for '$machine', not for ${machines[$architecture]-an architecture Scoop knows}"
    done <<<"$architectures"
    ok "the bin of each architecture ($(paste -sd, <<<"$architectures")) is a program for it"
    base_url=$(fact base_url)
    for address in "$(field '.architecture."64bit".url')" "$(field .checkver.url)" \
      "$(field '.autoupdate.architecture."64bit".url')" "$(field .homepage)"; do
      [[ $address == https://* ]] || fail "$file: $address is not an https address"
      [[ $address == "$(fact homepage)"* ]] || fail "$file: $address is not the release's own"
    done
    url=$(field '.architecture."64bit".url')
    [ "$url" = "$base_url/$version/$(basename "$zip")" ] || fail "$file: the url $url is not the .zip's address"
    managers zip-has "$zip" "$(field '.architecture."64bit".bin')"
    ok "its addresses are the release's, over https, and its bin is in the .zip"
    # checkver, on the listing of the release's address holding this
    # release alone; autoupdate, for the version it finds, gives this manifest.
    serve_releases "$work/site" "$version=$release"
    found=$(scoop_checkver "$file")
    [ "$found" = "$version" ] || fail "$file: checkver's regex finds version '$found' in the listing of the release's address, not $version"
    scoop_autoupdate "$file" "$found" >"$work/updated.json"
    cmp -s "$work/updated.json" "$file" ||
      fail "$file: autoupdate for version $found does not give the manifest again: $(in_c_locale diff "$file" "$work/updated.json" | tr -d '\r' || true)"
    ok "checkver finds $version on the release's address, and autoupdate for it gives the manifest again, byte for byte"
    ;;
  portable)
    wine_prefix "$work/wine"
    wine=$(wine_loader)
    wine_work=$(wine_link work)
    bin=$(field '.architecture."64bit".bin')
    portable_install "users\\Public\\scoop\\apps\\$(basename "$file" .json)\\current" "$bin" "${bin%.exe}"
    ;;
  *) fail "no check $check" ;;
esac
