#!/usr/bin/env bash
# winget's manifests (the version, installer and default locale manifests, of
# kinds winget, winget-installer and winget-locale): winget.sh CHECK, CHECK one of
#   schema    each passes winget's JSON schema of its type and version, kept in
#             packaging/formats/winget/schema, read as YAML that refuses a key
#             given twice (a number where a string belongs fails the schema)
#   rules     winget's own rules (windows-managers.py): every value a quoted
#             string, the schema header, field names' case, no unknown field,
#             the three agreeing, https addresses of the release's own, each
#             installer's fields and the portable installer's limits; the
#             ProductCode and UpgradeCode the .msi's Property table's, the
#             portable file one of the .zip's, each address naming its file,
#             each Architecture the .msi's platform and the portable .exe's
#             machine, and the Scope the .msi's ALLUSERS
#   sums      every InstallerSha256 is the SHA-256 of the file at its address,
#             as SHA256SUMS lists it, and so is Scoop's hash; and so again in a
#             copy signed with Authenticode, whose .msi and .zip changed
#   install   under Wine, msiexec /i writes the uninstall entry, under the
#             ProductCode, that AppsAndFeaturesEntries describe, puts the
#             folder on PATH, where Commands runs by name; msiexec /x removes it
#   portable  the .zip unpacked as winget's portable install, its
#             PortableCommandAlias run by name writes the report
#   facts     the manifests, Scoop's, the .msi, the SBOM's addresses and this
#             machine's .deb and .rpm agree with the description on every fact
#             they share, the release date (CHANGELOG.md's) among them
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
# shellcheck source=windows-managers.sh
source "$(dirname "$0")/windows-managers.sh"
check=$1
schemas=packaging/formats/winget/schema
version_file=$release/$(release_file winget "$windows")
installer_file=$release/$(release_file winget-installer "$windows")
locale_file=$release/$(release_file winget-locale "$windows")
msi=$release/$(release_file msi "$windows")
zip=$release/$(release_file zip "$windows")
scoop=$release/$(release_file scoop "$windows")
python_modules

# installer TYPE FIELD: that field of the installer of that InstallerType.
installer() {
  managers installers "$installer_file" >"$work/installers"
  local answer
  answer=$(jq -r --arg type "$1" "select(.InstallerType == \$type) | $2 | strings" "$work/installers")
  [ -n "$answer" ] || fail "the installer manifest has no $1 installer's $2"
  echo "$answer"
}
# value FILE FIELD: a top-level field of a manifest.
value() {
  in_c_locale /usr/bin/python3 -c 'import sys, yaml; print(yaml.safe_load(open(sys.argv[1]))[sys.argv[2]])' "$1" "$2" ||
    fail "$1 has no $2"
}
msi_property() {
  capture "$work/property" in_c_locale msiinfo export "$msi" Property
  tr -d '\r' <"$work/property" | awk -F '\t' -v name="$1" '$1 == name { print $2 }'
}
# expect_sums DIR: the manifests' SHA-256s in DIR are its files', as its SHA256SUMS lists them.
expect_sums() {
  local dir=$1 file listed actual type field url
  managers installers "$dir/$(basename "$installer_file")" >"$work/installers"
  for type in msi zip; do
    url=$(jq -r --arg type "$type" 'select(.InstallerType == $type) | .InstallerUrl' "$work/installers")
    file=${url##*/}
    [ -f "$dir/$file" ] || fail "$dir has no $file, which the $type installer's address names"
    actual=$(sha256sum <"$dir/$file" | cut -d' ' -f1)
    field=$(jq -r --arg type "$type" 'select(.InstallerType == $type) | .InstallerSha256' "$work/installers")
    [ "${field,,}" = "$actual" ] || fail "$dir: the $type installer's InstallerSha256 is $field, not $file's $actual"
    listed=$(awk -v file="$file" '$2 == file { print $1 }' "$dir/SHA256SUMS")
    [ "$listed" = "$actual" ] || fail "$dir: SHA256SUMS lists $file as '$listed', not $actual"
  done
  field=$(jq -r '.architecture."64bit".hash' "$dir/$(basename "$scoop")")
  [ "$field" = "$(sha256sum <"$dir/$(basename "$zip")" | cut -d' ' -f1)" ] ||
    fail "$dir: Scoop's hash is $field, not $(basename "$zip")'s"
  ok "$dir: the winget installers' and Scoop's SHA-256s are those of the files and of SHA256SUMS"
}

case $check in
  schema)
    for pair in "version:$version_file" "installer:$installer_file" "defaultLocale:$locale_file"; do
      file=${pair#*:}
      manifest_version=$(value "$file" ManifestVersion)
      managers schema "$file" "$schemas/manifest.${pair%%:*}.$manifest_version.json"
    done
    ok "the three manifests pass winget's $manifest_version schemas"
    ;;
  rules)
    managers winget "$version_file" "$installer_file" "$locale_file" "$schemas" "$(fact base_url)"
    ok "the three manifests keep winget's rules"
    code=$(installer msi .ProductCode)
    [ "$code" = "$(msi_property ProductCode)" ] || fail "the ProductCode is $code, not the .msi's $(msi_property ProductCode)"
    for field in ProductCode UpgradeCode; do
      entry=$(installer msi ".AppsAndFeaturesEntries[0].$field")
      [ "$entry" = "$(msi_property "$field")" ] ||
        fail "AppsAndFeaturesEntries' $field is $entry, not the .msi's $(msi_property "$field")"
    done
    ok "the ProductCode and UpgradeCode are the .msi's"
    nested=$(installer zip '.NestedInstallerFiles[].RelativeFilePath')
    while read -r path; do managers zip-has "$zip" "$path"; done <<<"$nested"
    ok "the portable files $nested are in $(basename "$zip")"
    # What the files themselves decide: each installer's file, type,
    # architecture and scope.
    for type in msi zip; do
      file=$(basename "$(installer "$type" .InstallerUrl)")
      [ "$file" = "$(basename "$(release_file "$type" "$windows")")" ] ||
        fail "the $type installer's address names $file, not the release's $(release_file "$type" "$windows")"
    done
    capture "$work/suminfo" in_c_locale msiinfo suminfo "$msi"
    platform=$(tr -d '\r' <"$work/suminfo" | sed -n 's/^Template: \([^;]*\);.*/\1/p')
    declare -A winget_architectures=([x64]=x64 [Intel]=x86 [Arm64]=arm64)
    [ "$(installer msi .Architecture)" = "${winget_architectures[$platform]-}" ] ||
      fail "the msi installer's Architecture is '$(installer msi .Architecture)', but the .msi's platform is '$platform'"
    unzip -p "$zip" "$(head -1 <<<"$nested")" >"$work/portable.exe"
    machine=$(in_c_locale "$mingw-objdump" -f "$work/portable.exe" | sed -n 's/^architecture: \([^,]*\),.*/\1/p')
    declare -A pe_architectures=([i386:x86-64]=x64 [i386]=x86 [aarch64]=arm64)
    [ "$(installer zip .Architecture)" = "${pe_architectures[$machine]-}" ] ||
      fail "the zip installer's Architecture is '$(installer zip .Architecture)', but its $(head -1 <<<"$nested") is for '$machine'"
    # ALLUSERS=1 installs for every user (machine scope); 2, or none, may
    # install for the user alone.
    scope=user
    [ "$(msi_property ALLUSERS)" != 1 ] || scope=machine
    [ "$(installer msi .Scope)" = "$scope" ] ||
      fail "the msi installer's Scope is '$(installer msi .Scope)', but the .msi's ALLUSERS '$(msi_property ALLUSERS)' makes it $scope"
    ok "each installer's address names its file, and its Architecture and Scope are the file's own ($platform, $machine, ALLUSERS $(msi_property ALLUSERS))"
    ;;
  sums)
    expect_sums "$release"
    if signed_release; then
      ok "the release is signed: its sums are the signed files'"
      exit 0
    fi
    # A release of the Windows files and their manifests alone, signed with
    # throwaway keys, whose .msi and .zip change.
    mkdir "$work/release"
    awk '$1 ~ /^(zip|msi|winget|winget-installer|winget-locale|scoop|sums|record)$/' "$release/MANIFEST" \
      >"$work/release/MANIFEST"
    mapfile -t files < <(awk '$1 != "sums" { print $3 }' "$work/release/MANIFEST")
    for file in "${files[@]}"; do
      cp "$release/$file" "$work/release/"
      grep -E "  $file\$" "$release/SHA256SUMS"
    done >"$work/release/SHA256SUMS"
    key=$(packaging/checks/throwaway-keys "$work/keys")
    gpg_home "$work/keys/gnupg"
    run_logged packaging/sign --dir "$work/release" --trial --authenticode "$work/keys/authenticode" \
      --ssh-key "$work/keys/ssh-key" --minisign-key "$work/keys/minisign.key" \
      --provenance-key "$work/keys/provenance.key" "$key"
    for file in "$msi" "$zip"; do
      ! cmp -s "$file" "$work/release/$(basename "$file")" || fail "signing left $(basename "$file") as it was"
    done
    expect_sums "$work/release"
    ok "signed with Authenticode, the manifests carry the signed files' SHA-256s"
    ;;
  install)
    wine_prefix "$work/wine"
    wine=$(wine_loader)
    wine_work=$(wine_link work)
    wine_release=$(wine_link release)
    wine_msi=$wine_release/$(basename "$msi")
    in_wine() { (cd "$wine_work" && in_c_locale "$wine" "$@" </dev/null); }
    code=$(installer msi .ProductCode)
    key="HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$code"
    run_logged in_wine msiexec /i "$wine_msi" /qn
    capture "$work/entry.crlf" in_wine reg query "$key"
    tr -d '\r' <"$work/entry.crlf" >"$work/entry"
    for field in DisplayName DisplayVersion Publisher; do
      written=$(awk -v field="$field" '$1 == field { sub(/^ *[A-Za-z]+ +REG_SZ +/, ""); print }' "$work/entry")
      expected=$(installer msi ".AppsAndFeaturesEntries[0].$field")
      [ "$written" = "$expected" ] || fail "msiexec writes $field '$written' under $code, not the manifest's '$expected'"
    done
    ok "msiexec /i writes the uninstall entry $code with the manifest's DisplayName, DisplayVersion and Publisher"
    path=$(in_wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH | tr -d '\r')
    [[ $path == *"C:\\Program Files\\$name\\"* ]] || fail "the installed folder is not on PATH: $path"
    by_name=$(installer msi '.Commands[0]')
    sed 's/$/\r/' "$report" >"$work/report-crlf"
    (cd "$wine_work" && expect_report "$work/report-crlf" "$wine" cmd /c "$by_name")
    run_logged in_wine msiexec /x "$wine_msi" /qn
    listing=$(in_wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' | tr -d '\r')
    ! grep -qiF "\\Uninstall\\$code" <<<"$listing" || fail "msiexec /x leaves the uninstall entry $code"
    [ ! -e "$WINEPREFIX/drive_c/Program Files/$name" ] || fail "msiexec /x leaves the installed folder"
    ok "msiexec /x removes the entry and the folder"
    ;;
  portable)
    wine_prefix "$work/wine"
    wine=$(wine_loader)
    wine_work=$(wine_link work)
    wine_release=$(wine_link release)
    file=$(installer zip '.NestedInstallerFiles[0].RelativeFilePath')
    alias=$(installer zip '.NestedInstallerFiles[0].PortableCommandAlias')
    portable_install "users\\Public\\WinGet\\Packages\\$(fact winget_identifier)" "$file" "$alias"
    ;;
  facts)
    native=$(in_c_locale dpkg --print-architecture)
    deb=$release/$(release_file deb "$native")
    rpm=$release/$(release_file rpm "$native")
    sbom=$release/$(release_file sbom)
    capture "$work/changelog" sh -c "dpkg-deb --fsys-tarfile '$deb' | tar -xO ./usr/share/doc/$package/changelog.gz | gzip -d"
    deb_date=$(sed -n '0,/^ -- /s/^ -- .*  //p' "$work/changelog")
    rpm_time=$(in_c_locale rpm -qp --qf '%{CHANGELOGTIME}' "$rpm" 2>/dev/null)
    changelog_date=$(sed -n "s/^## ${version//./\\.} (\([0-9-]*\))\$/\1/p" CHANGELOG.md)
    scoop_json() { jq -e -r "$1" "$scoop" || fail "$scoop has no $1"; }
    # distribution FILE: the SBOM's address of that release file.
    distribution() {
      jq -r --arg file "/$1" '[.. | objects | select(.type? == "distribution") | .url | select(endswith($file))] | unique[]' \
        "$sbom"
    }
    # agree WHAT VALUE...: every value is the first, the description's.
    agree() {
      local what=$1 expected=$2 each
      shift 2
      for each in "$@"; do
        [ "$each" = "$expected" ] || fail "the $what is '$expected' in the description but '$each' elsewhere (of: $*)"
      done
      ok "the $what agrees: $expected"
    }
    agree version "$version" "$(value "$version_file" PackageVersion)" "$(value "$installer_file" PackageVersion)" \
      "$(value "$locale_file" PackageVersion)" "$(installer msi '.AppsAndFeaturesEntries[0].DisplayVersion')" \
      "$(scoop_json .version)" "$(msi_property ProductVersion)"
    agree name "$name" "$(value "$locale_file" PackageName)" "$(installer msi '.AppsAndFeaturesEntries[0].DisplayName')" \
      "$(msi_property ProductName)" "$(installer msi '.Commands[0]')" "$(installer zip '.Commands[0]')" \
      "$(installer zip '.NestedInstallerFiles[0].PortableCommandAlias')" "$(basename "$(scoop_json '.architecture."64bit".bin')" .exe)"
    agree publisher "$(fact publisher)" "$(value "$locale_file" Publisher)" \
      "$(installer msi '.AppsAndFeaturesEntries[0].Publisher')" "$(msi_property Manufacturer)"
    agree licence "$(fact licence)" "$(value "$locale_file" License)" "$(scoop_json .license)"
    agree summary "$(fact summary_capitalised)" "$(value "$locale_file" ShortDescription)" "$(scoop_json .description)"
    agree "home page" "$(fact homepage)" "$(value "$locale_file" PackageUrl)" "$(scoop_json .homepage)" \
      "$(msi_property ARPURLINFOABOUT)"
    agree "upgrade code" "{$(fact msi_upgrade_code)}" "$(installer msi '.AppsAndFeaturesEntries[0].UpgradeCode')"
    agree "identifier" "$(fact winget_identifier)" "$(value "$version_file" PackageIdentifier)"
    agree "address of the .msi" "$(distribution "$(basename "$msi")")" "$(installer msi .InstallerUrl)"
    agree "address of the .zip" "$(distribution "$(basename "$zip")")" "$(installer zip .InstallerUrl)" \
      "$(scoop_json '.architecture."64bit".url')"
    agree "release date" "$(fact release_date)" "$(value "$installer_file" ReleaseDate)" "$changelog_date" \
      "$(in_c_locale date -u -d "$deb_date" +%F)" "$(in_c_locale date -u -d "@$rpm_time" +%F)"
    ;;
  *) fail "no check $check" ;;
esac
