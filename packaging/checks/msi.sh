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
#   records  the File table gives each file of the cabinet, as msiextract takes
#            it out, by its long name and size, and no other; its
#            THIRD-PARTY-NOTICES lists, by source package, each file the link
#            map names (expect_notices)
#   identities  its upgrade code is the release description's, and each
#            component's GUID the one packaging/formats/msi/identities lists for
#            its file: Windows knows an installed version by these, so one that
#            moves (a file renamed, the project renamed) is named, for a change
#            made on purpose
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
msi=$release/$(release_file msi "$windows")

# export MSI TABLE: the table as msiinfo exports it, with its three header lines,
# fields separated by tabs, LF lines (msiinfo writes CR LF), in the work folder's
# "MSI-TABLE", which it names; msiinfo's failure fails the check.
export_table() {
  local file
  file=$work/$(basename "$1")-$2
  capture "$file.crlf" in_c_locale msiinfo export "$1" "$2"
  tr -d '\r' <"$file.crlf" >"$file"
  echo "$file"
}
# property MSI NAME: a row of the Property table.
property() {
  local file
  file=$(export_table "$1" Property)
  awk -F '\t' -v name="$2" '$1 == name { print $2 }' "$file"
}
# tables MSI: its tables' names, one a line.
tables() {
  capture "$work/tables" in_c_locale msiinfo tables "$1"
  cat "$work/tables"
}

if [ "$check" = tables ]; then
  names=$(tables "$msi")
  [ -n "$names" ] || fail "msiinfo finds no table in $msi"
  for table in $names; do
    [[ $table != _* ]] || continue
    rows=$(export_table "$msi" "$table")
    [ "$(wc -l <"$rows")" -gt 3 ] || fail "$msi has an empty table $table"
  done
  path_rows=$(export_table "$msi" Environment)
  grep -qF $'=-*PATH\t[~];[INSTALLDIR]' "$path_rows" ||
    fail "$msi does not append its folder to the system PATH"
  for pair in ProductName:$name ProductVersion:$version ALLUSERS:1 ARPNOMODIFY:1 ARPNOREPAIR:1; do
    value=$(property "$msi" "${pair%%:*}")
    [ "$value" = "${pair#*:}" ] || fail "$msi: ${pair%%:*} is '$value', not ${pair#*:}"
  done
  about=$(property "$msi" ARPURLINFOABOUT)
  [[ $about == https://* ]] || fail "$msi has no about link"
  conditions=$(export_table "$msi" LaunchCondition)
  grep -q "A newer version of $name is already installed" "$conditions" ||
    fail "$msi does not refuse to replace a newer version"
  ok "$msi has no empty table, appends to PATH, names its version, link and publisher, and refuses to downgrade"
  exit 0
fi
if [ "$check" = records ]; then
  awk -F '\t' 'NR > 3 { n = split($3, names, "|"); print names[n], $4 }' "$(export_table "$msi" File)" | in_c_locale sort >"$work/recorded"
  mkdir "$work/files"
  run_logged in_c_locale msiextract -C "$work/files" "$msi"
  (cd "$work/files" && find . -type f -printf '%f %s\n') | in_c_locale sort >"$work/extracted"
  in_c_locale diff "$work/recorded" "$work/extracted" >"$work/records.diff" ||
    fail "$msi's File table does not record its files as they are (< the File table, > msiextract's files):"$'\n'"$(cat "$work/records.diff")"
  ok "$msi's File table gives each of its $(wc -l <"$work/extracted") files' size as it is, and names no other"
  notices=$(find "$work/files" -type f -name THIRD-PARTY-NOTICES)
  [ -n "$notices" ] || fail "$msi holds no THIRD-PARTY-NOTICES"
  expect_notices "$notices" "$windows"
  exit 0
fi
if [ "$check" = identities ]; then
  upgrade_code=$(property "$msi" UpgradeCode)
  [ "$upgrade_code" = "{$(fact msi_upgrade_code)}" ] ||
    fail "$msi's upgrade code is $upgrade_code, not the description's {$(fact msi_upgrade_code)}"
  # File (key path) and GUID of each component, from the File and Component tables.
  awk -F '\t' 'NR > 3 { split($3, names, "|"); print $1 "\t" names[length(names)] }' "$(export_table "$msi" File)" \
    >"$work/files"
  awk -F '\t' 'NR > 3 { print $6 "\t" $2 }' "$(export_table "$msi" Component)" >"$work/keys"
  awk -F '\t' 'NR == FNR { file[$1] = $2; next } { print "component " file[$1] " " $2 }' "$work/files" "$work/keys" |
    in_c_locale sort >"$work/shipped"
  grep -v '^#' packaging/formats/msi/identities | in_c_locale sort >"$work/listed"
  in_c_locale diff "$work/listed" "$work/shipped" >"$work/identities.diff" ||
    fail "these identities of $msi moved (< listed in packaging/formats/msi/identities, > shipped); a version with them would not replace an installed one, so change the list only on purpose:"$'\n'"$(cat "$work/identities.diff")"
  ok "$msi keeps the description's upgrade code and the $(wc -l <"$work/shipped") component GUIDs listed"
  exit 0
fi
# table MSI NAME: the table's rows without its three header lines, the fields
# separated by US (\037), which unlike a tab read does not merge when empty, in
# a file of the work folder, which it names.
table() {
  local file
  file=$(export_table "$1" "$2")
  tail -n +4 "$file" | tr '\t' '\037' >"$file.rows"
  echo "$file.rows"
}

if [ "$check" = ice ]; then
  # Every value against _Validation (ICE03), then what no column's rule says.
  names=$(tables "$msi")
  [ -n "$names" ] || fail "msiinfo finds no table in $msi"
  for each in $names; do
    rows=$(export_table "$msi" "$each")
    awk -v table="$each" '{ print table "\037" NR "\037" $0 }' "$rows"
  done >"$work/all-tables"
  capture "$work/problems" awk -f packaging/checks/msi-tables.awk "$work/all-tables"
  mapfile -t problems <"$work/problems"
  validation=$(table "$msi" _Validation)
  [ -s "$validation" ] || problems+=("ICE79: no _Validation table")
  files=$(table "$msi" File)
  while IFS=$'\037' read -r file _ _ _ file_version language _; do
    [ -z "$file_version" ] || [ -n "$language" ] || problems+=("ICE60: File $file has a version and no language")
  done <"$files"
  directories=$(table "$msi" Directory)
  roots=$(awk -F '\037' '$2 == "" { print $1 }' "$directories")
  [ "$roots" = TARGETDIR ] || problems+=("ICE03: the one folder with no parent is not TARGETDIR")
  components=$(table "$msi" Component)
  features=$(table "$msi" FeatureComponents)
  guids=$(cut -d $'\037' -f2 "$components")
  [ -z "$(sort <<<"$guids" | uniq -d)" ] || problems+=("ICE08: components share a ComponentId")
  while IFS=$'\037' read -r component guid _ _ _ key_path; do
    [[ $guid =~ ^\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\}$ ]] || problems+=("ICE08: $component: ComponentId '$guid'")
    awk -F '\037' -v file="$key_path" -v component="$component" \
      '$1 == file && $2 == component { found = 1 } END { exit !found }' "$files" ||
      problems+=("ICE18: component $component's key path '$key_path' is not a file of its own")
    cut -d $'\037' -f2 "$features" | grep -xF "$component" >/dev/null ||
      problems+=("ICE21: component $component is in no feature")
  done <"$components"
  secure=";$(property "$msi" SecureCustomProperties);"
  code=$(property "$msi" UpgradeCode)
  upgrades=$(table "$msi" Upgrade)
  while IFS=$'\037' read -r upgrade_code _ _ _ _ _ action_property; do
    [ "$upgrade_code" = "$code" ] || problems+=("Upgrade: $upgrade_code is not the UpgradeCode")
    [[ $action_property =~ ^[A-Z_][A-Z0-9_.]*$ ]] || problems+=("ICE61: $action_property is not upper case")
    [[ $secure == *";$action_property;"* ]] || problems+=("ICE61: $action_property is not in SecureCustomProperties")
  done <"$upgrades"
  [ "${#problems[@]}" -eq 0 ] || fail "$msi breaks Windows Installer's rules:$(printf '\n  %s' "${problems[@]}")"
  ok "$msi keeps ICE03, ICE08, ICE18, ICE21, ICE60, ICE61 and ICE79"
  exit 0
fi
[ "$check" = install ] || [ "$check" = upgrade ] || fail "no check $check"

unpack_zip "$work/zip"
sed 's/$/\r/' "$report" >"$work/report-crlf"
# An older version, from the same files, to upgrade from.
older=$work/$name-0.0.1-$windows.msi
run_logged cmake -Dfiles_dir="$work/zip" -Dmsi="$older" -Ddescription="$DESCRIPTION" -Dversion=0.0.1 -Depoch=1 \
  -P packaging/formats/msi/make.cmake
wine_prefix "$work/wine"
wine=$(wine_loader)
wine_work=$(wine_link work)
wine_release=$(wine_link release)
# The .msi files as Windows programs are given them, by short paths.
wine_msi=$wine_release/$(basename "$msi")
wine_older=$wine_work/$(basename "$older")
# in_wine COMMAND...: a Windows command in the Wine prefix, in the work folder by
# its short path (a current folder beyond 260 characters stops msiexec).
in_wine() { (cd "$wine_work" && in_c_locale "$wine" "$@" </dev/null); }
folder="$WINEPREFIX/drive_c/Program Files/$name"
system_path() {
  in_wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager\Environment' /v PATH |
    tr -d '\r' | sed -n 's/^ *PATH *REG_EXPAND_SZ *//p'
}
# entry MSI: its uninstall entry's version and publisher, or nothing where the
# list of uninstall entries has none for its product code.
entry() {
  local key=HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall code listing values
  code=$(property "$1" ProductCode)
  listing=$(in_wine reg query "$key" | tr -d '\r')
  grep -qiF "\\Uninstall\\$code" <<<"$listing" || return 0
  values=$(in_wine reg query "$key\\$code" | tr -d '\r')
  awk '$1 == "DisplayVersion" { version = $3 } $1 == "Publisher" { sub(/^ *Publisher *REG_SZ */, ""); publisher = $0 }
       END { if (version != "") print version ", " publisher }' <<<"$values"
}
path_before=$(system_path)
# expect_installed WHAT: the release is installed, once, on PATH, and runs by name.
expect_installed() {
  local file installed publisher path_now
  for file in "$name.exe" README.md LICENSE CHANGELOG.md THIRD-PARTY-NOTICES; do
    cmp -s "$work/zip/$file" "$folder/$file" || fail "$1: $folder/$file is not the release's"
  done
  path_now=$(system_path)
  [ "$path_now" = "$path_before;C:\\Program Files\\$name\\" ] ||
    fail "$1: the system PATH is '$path_now', not the one before with the folder appended once"
  installed=$(entry "$msi")
  publisher=$(property "$msi" Manufacturer)
  [ "$installed" = "$version, $publisher" ] || fail "$1: the uninstall entry says '$installed'"
  (cd "$wine_work" && in_wine cmd /c "$name" >"$work/by-name")
  cmp -s "$work/by-name" "$work/report-crlf" || fail "$1: cmd /c $name does not write the report"
  ok "$1: the files are in Program Files, the folder once on PATH, the entry $version, and cmd runs $name by name"
}
# expect_removed WHAT: nothing is left but, under Wine, a ";" at the end of PATH.
expect_removed() {
  local path_after left
  [ ! -e "$folder" ] || fail "$1 leaves $folder"
  left=$(entry "$msi")$(entry "$older")
  [ -z "$left" ] || fail "$1 leaves an uninstall entry: $left"
  path_after=$(system_path)
  [ "${path_after%;}" = "$path_before" ] || fail "$1 leaves the system PATH as '$path_after'"
  ok "$1 removes the files, the folder, the entry and the PATH part"
}

if [ "$check" = install ]; then
  run_logged in_wine msiexec /i "$wine_msi" /qn
  expect_installed "msiexec /i $msi"
  status=0
  in_wine msiexec /i "$wine_older" /qn >>"$work/log" 2>&1 || status=$?
  over=$(entry "$older")
  if [ "$status" -eq 0 ] || [ -n "$over" ]; then fail "an older version installs over $msi"; fi
  ok "an older version refuses to install over it (status $status)"
  run_logged in_wine msiexec /x "$wine_msi" /qn
  expect_removed "msiexec /x $msi"
else
  run_logged in_wine msiexec /i "$wine_older" /qn
  installed=$(entry "$older")
  [ -n "$installed" ] || fail "the older version does not install"
  run_logged in_wine msiexec /i "$wine_msi" /qn
  beside=$(entry "$older")
  [ -z "$beside" ] || fail "$msi leaves the older version installed beside it"
  expect_installed "$msi over version 0.0.1"
  run_logged in_wine msiexec /x "$wine_msi" /qn
  expect_removed "msiexec /x $msi after the upgrade"
fi
