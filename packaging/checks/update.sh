#!/usr/bin/env bash
# What Scoop and winget make of this release's manifests at the next release,
# release/next's (packaging/release in a clone at the next version, of the
# Windows target alone; its record next.json names it): update.sh CHECK, CHECK
# one of
#   scoop-checkver    checkver, on the listing that a web server on 127.0.0.1
#                     gives of the release's address holding both releases,
#                     each in a folder named by its version, finds the next
#                     version
#   scoop-autoupdate  autoupdate (windows-managers.py's, as Scoop fills in
#                     $version, $baseurl, $sha256 and $basename), applied to
#                     this release's manifest for the version checkver finds,
#                     with the next release's SHA256SUMS on that address,
#                     gives the next release's manifest, byte for byte, with
#                     the next .zip's own SHA-256
#   winget            the next release's three manifests differ from this
#                     one's only in what a new version changes: the version,
#                     the release date, and each installer's address, SHA-256
#                     and ProductCode, each the next release's files' own,
#                     whose .msi is of the next version
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=windows-managers.sh
source "$(dirname "$0")/windows-managers.sh"
check=$1
record=$CHECK_ROOT/release/next/next.json
[ -f "$record" ] || fail "no record of the next release, $record: release/next makes it"
next_version=$(jq -e -r .version "$record")
next=$(jq -e -r .release "$record")
python_modules
# next_file KIND: the next release's file of KIND for the Windows target.
next_file() {
  local file
  file=$(awk -v kind="$1" -v target="$windows" '$1 == kind && $2 == target { print $3 }' "$next/MANIFEST")
  [ -n "$file" ] || fail "the next release's MANIFEST lists no $1 file for $windows"
  echo "$next/$file"
}
scoop=$release/$(release_file scoop "$windows")

case $check in
  scoop-checkver)
    serve_releases "$work/site" "$version=$release" "$next_version=$next"
    found=$(scoop_checkver "$scoop")
    [ "$found" = "$next_version" ] ||
      fail "$scoop: checkver finds version '$found' on the address holding $version and $next_version, not $next_version"
    ok "checkver finds $next_version on the address holding $version and $next_version"
    ;;
  scoop-autoupdate)
    serve_releases "$work/site" "$version=$release" "$next_version=$next"
    found=$(scoop_checkver "$scoop")
    scoop_autoupdate "$scoop" "$found" >"$work/updated.json"
    expected=$(next_file scoop)
    cmp -s "$work/updated.json" "$expected" || fail "autoupdate of $scoop for version $found does not give $expected:"$'\n'"$(
      in_c_locale diff "$expected" "$work/updated.json" | tr -d '\r' || true)"
    zip=$(next_file zip)
    [ "$(jq -r '.architecture."64bit".hash' "$work/updated.json")" = "$(sha256sum <"$zip" | cut -d' ' -f1)" ] ||
      fail "autoupdate finds a hash in the next release's SHA256SUMS that is not $(basename "$zip")'s"
    ok "autoupdate of this release's manifest for $found gives the next release's, byte for byte, with $(basename "$zip")'s SHA-256"
    ;;
  winget)
    mkdir "$work/old" "$work/new"
    for kind in winget winget-installer winget-locale; do
      file=$(release_file "$kind" "$windows")
      [ "$(basename "$(next_file "$kind")")" = "$file" ] || fail "the next release's $kind manifest is not named $file"
      cp "$release/$file" "$work/old/"
      cp "$next/$file" "$work/new/"
    done
    msi=$(next_file msi)
    zip=$(next_file zip)
    capture "$work/property" in_c_locale msiinfo export "$msi" Property
    next_msi_property() { tr -d '\r' <"$work/property" | awk -F '\t' -v name="$1" '$1 == name { print $2 }'; }
    product_code=$(next_msi_property ProductCode)
    [ "$(next_msi_property ProductVersion)" = "$next_version" ] ||
      fail "the next release's .msi is of version '$(next_msi_property ProductVersion)', not $next_version"
    sha256() { sha256sum <"$1" | cut -d' ' -f1 | tr a-f A-F; }
    address=$(fact base_url)/$next_version
    expected=$(jq -n --arg version "$next_version" --arg date "$(jq -e -r .release_date "$record")" \
      --arg msi_url "$address/$(basename "$msi")" --arg msi_sha256 "$(sha256 "$msi")" --arg code "$product_code" \
      --arg zip_url "$address/$(basename "$zip")" --arg zip_sha256 "$(sha256 "$zip")" '
      {PackageVersion: $version, DisplayVersion: $version, ReleaseDate: $date,
       installers: {msi: {InstallerUrl: $msi_url, InstallerSha256: $msi_sha256, ProductCode: $code},
                    zip: {InstallerUrl: $zip_url, InstallerSha256: $zip_sha256}}}')
    echo "what the next version's fields must be: $expected"
    managers winget-next "$work/old" "$work/new" "$expected"
    ok "the next release's manifests differ from this one's only in the version's fields, each the next release's files' own"
    ;;
  *) fail "no check $check" ;;
esac
