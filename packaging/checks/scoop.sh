#!/usr/bin/env bash
# The Scoop manifest: scoop.sh CHECK, CHECK one of
#   schema    it passes Scoop's schema.json, kept in packaging/formats/scoop/schema
#   rules     laid out as Scoop's formatter keeps a bucket's manifests; its
#             addresses https, the release's own (the description's base_url);
#             its bin a file of the .zip; checkver's regex, on the names of the
#             release's files, finds this version, and autoupdate, given it,
#             gives this manifest's url, and its hash regex finds this hash in
#             SHA256SUMS, as Scoop fills in $version, $baseurl, $sha256 and
#             $basename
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
    # checkver, on the names of the release's files, as a listing of the
    # release's address names them; autoupdate, for the version it found.
    found=$(in_c_locale /usr/bin/python3 -c 'import re, sys
match = re.search(sys.argv[1], sys.stdin.read())
print(match.group(1) if match else "")' "$(field .checkver.regex)" < <(awk '{ print $3 }' "$release/MANIFEST"))
    [ "$found" = "$version" ] || fail "$file: checkver's regex finds version '$found' among the release's files, not $version"
    updated=$(field '.autoupdate.architecture."64bit".url')
    updated=${updated//\$version/$found}
    [ "$updated" = "$url" ] || fail "$file: autoupdate gives $updated for version $found, not $url"
    sums=$(field '.autoupdate.architecture."64bit".hash.url')
    sums=${sums//\$baseurl/${url%/*}}
    [ "$sums" = "${url%/*}/$(release_file sums)" ] || fail "$file: autoupdate's hash is read from $sums, not SHA256SUMS"
    # shellcheck disable=SC2016 # Scoop's own $sha256 and $basename
    hash=$(in_c_locale /usr/bin/python3 -c 'import re, sys
regex = sys.argv[1].replace("$sha256", "([a-fA-F0-9]{64})").replace("$basename", re.escape(sys.argv[2]))
match = re.search(regex, sys.stdin.read())
print(match.group(1).lower() if match else "")' "$(field '.autoupdate.architecture."64bit".hash.regex')" \
      "$(basename "$zip")" <"$release/$(release_file sums)")
    [ "$hash" = "$(field '.architecture."64bit".hash')" ] ||
      fail "$file: autoupdate finds the hash '$hash' in SHA256SUMS, not the manifest's"
    ok "checkver finds $version, and autoupdate gives its url, and its hash from SHA256SUMS"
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
