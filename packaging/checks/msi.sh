#!/usr/bin/env bash
# The Windows installer: msi.sh CHECK, CHECK one of
#   tables   no empty table, the PATH row, its name, version, per-machine install,
#            link and publisher, and the message that refuses a downgrade
#   install  under Wine, in a fresh 64-bit prefix: msiexec /i puts the .zip's files
#            in Program Files and the folder once on PATH, with an uninstall entry,
#            and cmd runs the program by name; an older version refuses to install
#            over it; msiexec /x leaves nothing
#   upgrade  an older version, installed first, upgrades to this one in place
#   ice      Windows Installer's rules that its tables show: every value as
#            its _Validation row says (ICE03, with msi-tables.awk), a
#            _Validation table (ICE79), one root folder, a versioned file's
#            language (ICE60), component identities (ICE08), key paths (ICE18:
#            each component's key is one of its own files), every component in
#            a feature (ICE21), and the upgrade rows' properties (ICE61)
#   identities  its upgrade code is the release description's, and each
#            component's GUID the one packaging/formats/msi/identities lists for
#            its file: Windows knows an installed version by these, so one that
#            moves (a file renamed, the project renamed) is named, for a change
#            made on purpose
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
msi=$release/$(release_file msi win64)

# property MSI NAME: a row of the Property table (msiinfo writes CR LF lines).
property() { c msiinfo export "$1" Property | tr -d '\r' | awk -F '\t' -v name="$2" '$1 == name { print $2 }'; }

if [ "$check" = tables ]; then
  for table in $(c msiinfo tables "$msi"); do
    [[ $table != _* ]] || continue
    [ "$(c msiinfo export "$msi" "$table" | wc -l)" -gt 3 ] || fail "$msi has an empty table $table"
  done
  grep -qF $'=-*PATH\t[~];[INSTALLDIR]' <<<"$(c msiinfo export "$msi" Environment)" ||
    fail "$msi does not append its folder to the system PATH"
  for pair in ProductName:$name ProductVersion:$version ALLUSERS:1 ARPNOMODIFY:1 ARPNOREPAIR:1; do
    [ "$(property "$msi" "${pair%%:*}")" = "${pair#*:}" ] || fail "$msi: ${pair%%:*} is not ${pair#*:}"
  done
  [[ $(property "$msi" ARPURLINFOABOUT) == https://* ]] || fail "$msi has no about link"
  grep -q "A newer version of $name is already installed" <<<"$(c msiinfo export "$msi" LaunchCondition)" ||
    fail "$msi does not refuse to replace a newer version"
  ok "$msi has no empty table, appends to PATH, names its version, link and publisher, and refuses to downgrade"
  exit 0
fi
if [ "$check" = identities ]; then
  upgrade_code=$(property "$msi" UpgradeCode)
  [ "$upgrade_code" = "{$(fact msi_upgrade_code)}" ] ||
    fail "$msi's upgrade code is $upgrade_code, not the description's {$(fact msi_upgrade_code)}"
  # File (key path) and GUID of each component, from the File and Component tables.
  c msiinfo export "$msi" File >"$work/File"
  c msiinfo export "$msi" Component >"$work/Component"
  tr -d '\r' <"$work/File" | awk -F '\t' 'NR > 3 { split($3, names, "|"); print $1 "\t" names[length(names)] }' \
    >"$work/files"
  tr -d '\r' <"$work/Component" | awk -F '\t' 'NR > 3 { print $6 "\t" $2 }' >"$work/keys"
  awk -F '\t' 'NR == FNR { file[$1] = $2; next } { print "component " file[$1] " " $2 }' "$work/files" "$work/keys" |
    c sort >"$work/shipped"
  grep -v '^#' packaging/formats/msi/identities | c sort >"$work/listed"
  c diff "$work/listed" "$work/shipped" >"$work/identities.diff" ||
    fail "these identities of $msi moved (< listed in packaging/formats/msi/identities, > shipped); a version with them would not replace an installed one, so change the list only on purpose:"$'\n'"$(cat "$work/identities.diff")"
  ok "$msi keeps the description's upgrade code and the $(wc -l <"$work/shipped") component GUIDs listed"
  exit 0
fi
# table MSI NAME: the table's rows without its three header lines, the fields
# separated by US (\037), which unlike a tab read does not merge when empty.
table() { c msiinfo export "$1" "$2" | tr -d '\r' | tail -n +4 | tr '\t' '\037'; }

if [ "$check" = ice ]; then
  # Every value against _Validation (ICE03), then what no column's rule says.
  mapfile -t problems < <(for each in $(c msiinfo tables "$msi"); do
    c msiinfo export "$msi" "$each" | tr -d '\r' | awk -v table="$each" '{ print table "\037" NR "\037" $0 }'
  done | awk -f packaging/checks/msi-tables.awk)
  [ -n "$(table "$msi" _Validation)" ] || problems+=("ICE79: no _Validation table")
  while IFS=$'\037' read -r file _ _ _ file_version language _; do
    [ -z "$file_version" ] || [ -n "$language" ] || problems+=("ICE60: File $file has a version and no language")
  done < <(table "$msi" File)
  [ "$(table "$msi" Directory | awk -F '\037' '$2 == "" { print $1 }')" = TARGETDIR ] ||
    problems+=("ICE03: the one folder with no parent is not TARGETDIR")
  guids=$(table "$msi" Component | cut -d $'\037' -f2)
  [ -z "$(sort <<<"$guids" | uniq -d)" ] || problems+=("ICE08: components share a ComponentId")
  while IFS=$'\037' read -r component guid _ _ _ key_path; do
    [[ $guid =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] || problems+=("ICE08: $component: ComponentId '$guid'")
    table "$msi" File | awk -F '\037' -v file="$key_path" -v component="$component" \
      '$1 == file && $2 == component { found = 1 } END { exit !found }' ||
      problems+=("ICE18: component $component's key path '$key_path' is not a file of its own")
    grep -qxF "$component" <<<"$(table "$msi" FeatureComponents | cut -d $'\037' -f2)" ||
      problems+=("ICE21: component $component is in no feature")
  done < <(table "$msi" Component)
  secure=";$(property "$msi" SecureCustomProperties);"
  while IFS=$'\037' read -r code _ _ _ _ _ action_property; do
    [ "$code" = "$(property "$msi" UpgradeCode)" ] || problems+=("Upgrade: $code is not the UpgradeCode")
    [[ $action_property =~ ^[A-Z_][A-Z0-9_.]*$ ]] || problems+=("ICE61: $action_property is not upper case")
    [[ $secure == *";$action_property;"* ]] || problems+=("ICE61: $action_property is not in SecureCustomProperties")
  done < <(table "$msi" Upgrade)
  [ "${#problems[@]}" -eq 0 ] || fail "$msi breaks Windows Installer's rules:$(printf '\n  %s' "${problems[@]}")"
  ok "$msi keeps ICE03, ICE08, ICE18, ICE21, ICE60, ICE61 and ICE79"
  exit 0
fi
[ "$check" = install ] || [ "$check" = upgrade ] || fail "no check $check"

unpack_zip "$work/zip"
sed 's/$/\r/' "$report" >"$work/report-crlf"
# An older version, from the same files, to upgrade from.
older=$work/$name-0.0.1-win64.msi
run_logged cmake -Dfiles_dir="$work/zip" -Dmsi="$older" -Ddescription="$DESCRIPTION" -Dversion=0.0.1 -Depoch=1 \
  -P packaging/formats/msi/make.cmake
wine_prefix "$work/wine"
# in_wine COMMAND...: a Windows command in the Wine prefix.
in_wine() { c "$wine" "$@" </dev/null; }
folder="$WINEPREFIX/drive_c/Program Files/$name"
system_path() {
  in_wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    tr -d '\r' | sed -n 's/^ *PATH *REG_EXPAND_SZ *//p'
}
# entry MSI: its uninstall entry's version and publisher, or nothing.
entry() {
  in_wine reg query "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\$(property "$1" ProductCode)" \
    2>/dev/null | tr -d '\r' |
    awk '$1 == "DisplayVersion" { version = $3 } $1 == "Publisher" { sub(/^ *Publisher *REG_SZ */, ""); publisher = $0 }
         END { if (version != "") print version ", " publisher }'
}
path_before=$(system_path)
# expect_installed WHAT: the release is installed, once, on PATH, and runs by name.
expect_installed() {
  local file
  for file in "$name.exe" README.md LICENSE CHANGELOG.md THIRD-PARTY-NOTICES; do
    cmp -s "$work/zip/$file" "$folder/$file" || fail "$1: $folder/$file is not the release's"
  done
  [ "$(system_path)" = "$path_before;C:\\Program Files\\$name\\" ] ||
    fail "$1: the system PATH is '$(system_path)', not the one before with the folder appended once"
  [ "$(entry "$msi")" = "$version, $(property "$msi" Manufacturer)" ] ||
    fail "$1: the uninstall entry says '$(entry "$msi")'"
  (cd "$work" && in_wine cmd /c "$name" >"$work/by-name")
  cmp -s "$work/by-name" "$work/report-crlf" || fail "$1: cmd /c $name does not write the report"
  ok "$1: the files are in Program Files, the folder once on PATH, the entry $version, and cmd runs $name by name"
}
# expect_removed WHAT: nothing is left but, under Wine, a ";" at the end of PATH.
expect_removed() {
  local path_after
  [ ! -e "$folder" ] || fail "$1 leaves $folder"
  [ -z "$(entry "$msi")$(entry "$older")" ] || fail "$1 leaves an uninstall entry"
  path_after=$(system_path)
  [ "${path_after%;}" = "$path_before" ] || fail "$1 leaves the system PATH as '$path_after'"
  ok "$1 removes the files, the folder, the entry and the PATH part"
}

if [ "$check" = install ]; then
  run_logged in_wine msiexec /i "$msi" /qn
  expect_installed "msiexec /i $msi"
  status=0
  in_wine msiexec /i "$older" /qn >>"$work/log" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || [ -n "$(entry "$older")" ]; then fail "an older version installs over $msi"; fi
  ok "an older version refuses to install over it (status $status)"
  run_logged in_wine msiexec /x "$msi" /qn
  expect_removed "msiexec /x $msi"
else
  run_logged in_wine msiexec /i "$older" /qn
  [ -n "$(entry "$older")" ] || fail "the older version does not install"
  run_logged in_wine msiexec /i "$msi" /qn
  [ -z "$(entry "$older")" ] || fail "$msi leaves the older version installed beside it"
  expect_installed "$msi over version 0.0.1"
  run_logged in_wine msiexec /x "$msi" /qn
  expect_removed "msiexec /x $msi after the upgrade"
fi
