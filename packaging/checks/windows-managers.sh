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

# serve_releases DIR VERSION=FOLDER...: the release's address as a web server
# on 127.0.0.1 has it, each release in a folder named by its version
# (DIR/VERSION, a copy of FOLDER, which the server lists as the folder it is),
# served until the check ends; sets releases_url, the server's address
# standing for the description's base_url.
serve_releases() {
  local dir=$1 pair
  shift
  mkdir -p "$dir"
  for pair in "$@"; do cp -R "${pair#*=}" "$dir/${pair%%=*}"; done
  serve_folder "$dir" "$work/server.log"
  releases_url=http://127.0.0.1:$(served_port "$work/server.log")
}
# scoop_checkver MANIFEST: the version that the manifest's checkver finds on
# the served releases' address (serve_releases), as Scoop takes it.
scoop_checkver() {
  local url base_url
  url=$(jq -e -r '.checkver.url' "$1") || fail "$1 has no checkver url"
  base_url=$(fact base_url)
  [[ $url == "$base_url"* ]] || fail "$1: checkver reads $url, which is not under the release's address $base_url"
  capture "$work/listing.html" curl -fsS "$releases_url${url#"$base_url"}"
  managers checkver "$1" "$work/listing.html"
}
# scoop_autoupdate MANIFEST VERSION: the manifest that Scoop's autoupdate makes
# of MANIFEST for VERSION, downloading from the served releases.
scoop_autoupdate() { managers autoupdate "$1" "$2" "$(fact base_url)" "$releases_url"; }
