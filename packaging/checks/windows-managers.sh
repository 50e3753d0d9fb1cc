# shellcheck shell=bash
# What winget.sh and scoop.sh share, sourced after lib.sh: the manifests'
# helper (windows-managers.py, with Debian's python3-yaml and
# python3-jsonschema), and a portable install of the .zip under Wine.
# shellcheck disable=SC2154 # work, release and report are lib.sh's, wine and wine_work its caller's

# managers COMMAND ARGUMENT...: windows-managers.py's check; its problems fail
# the check, named.
managers() {
  local status=0
  in_c_locale /usr/bin/python3 packaging/checks/windows-managers.py "$@" >"$work/managers.out" 2>"$work/managers.err" ||
    status=$?
  [ "$status" -eq 0 ] || fail "$(cat "$work/managers.err")"
  cat "$work/managers.out"
}
python_modules() {
  /usr/bin/python3 -c 'import yaml, jsonschema' 2>/dev/null ||
    skip "python3-yaml or python3-jsonschema is not installed (Debian: python3-yaml python3-jsonschema)"
}

# portable_install FOLDER FILE COMMAND: the release's .zip unpacked in the
# Wine prefix's FOLDER (a Windows path under C:\), as a portable install
# unpacks it, and COMMAND, run by name by cmd with only the Links folder
# beside it on PATH, being FILE of the .zip (the link that winget makes, a
# copy here; the shim that Scoop makes), writes the CR LF report.
portable_install() {
  local folder=$WINEPREFIX/drive_c/${1//\\//} links
  mkdir -p "$folder"
  unzip -q "$release/$(release_file zip "$windows")" -d "$folder"
  [ -f "$folder/$2" ] || fail "the .zip holds no $2, which the manifest installs"
  links=$WINEPREFIX/drive_c/links
  mkdir -p "$links"
  cp "$folder/$2" "$links/$3.exe"
  sed 's/$/\r/' "$report" >"$work/report-crlf"
  (cd "$wine_work" && expect_report "$work/report-crlf" "$wine" cmd /c "set PATH=C:\\links;%PATH%&& $3")
}
