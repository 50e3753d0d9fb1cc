#!/usr/bin/env bash
# A Python wheel: wheel.sh CHECK TARGET, CHECK one of
#   twine    twine check --strict passes it: its metadata, the README rendered
#   layout   the program alone in .data/scripts, mode 0755, the target's own; the
#            licence texts, the notices naming what its link took in, the
#            maintainer; WHEEL's tags are the target's wheel_platform column
#   entries  every entry, with its type and mode, is the layout's (layouts)
#   records  RECORD gives each other entry's SHA-256 and size as they are, and
#            names no other; unzip -t finds every CRC-32 right
#   pip      for each of those tags, pip --platform TAG --target picks this wheel
#            from the release folder, its program writes the report (under qemu
#            for another processor, under Wine for Windows), and pip show reads
#            the description's facts in its metadata, and the licence of what
#            the link map says went into the program
#   venv     (this machine's wheel) in a fresh virtual environment, pip with no
#            index but the release folder picks it, its program on PATH writes
#            the report, and pip uninstall removes it
#   pipx     (this machine's wheel) pipx installs the file, its program on PATH
#            writes the report, and pipx uninstall removes it
# pip, pipx and twine read nothing of the builder's: no PIP_* or PYTHON*
# variable, no configuration file, no cache, no index; HOME is in the work folder.
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file wheel "$target")
dist=$(fact wheel_dist)
# Debian's interpreter, pip and venv: a python3 found first on PATH may be pyenv's.
python=/usr/bin/python3
for variable in $(compgen -e); do
  case $variable in PIP_* | PIPX_* | PYTHON* | VIRTUAL_ENV | XDG_*) unset "$variable" ;; esac
done
export HOME=$work/home PIP_CONFIG_FILE=/dev/null PIP_NO_CACHE_DIR=1 PIP_NO_INDEX=1 PIP_NO_INPUT=1 \
  PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_ROOT_USER_ACTION=ignore PYTHONNOUSERSITE=1
mkdir -p "$HOME"
if [ "$(target_field "$target" system)" = windows ]; then
  program=$name.exe
else
  program=$name
fi
tags=$(tr . '\n' <<<"$(target_field "$target" wheel_platform)")

# expect_wheel DIST_INFO: the installed .dist-info folder is this target's wheel's.
expect_wheel() {
  [ -f "$1/WHEEL" ] || fail "no $1/WHEEL: pip installed no $dist"
  [ "$(sed -n 's/^Tag: py3-none-//p' "$1/WHEEL")" = "$tags" ] ||
    fail "pip installed another wheel than $file: its WHEEL says $(grep '^Tag:' "$1/WHEEL" | paste -sd' ')"
}

# licence_classifier: the trove classifier of the program's licence, as a
# pattern: packaging/data/trove-classifiers maps each licence to its own words.
licence_classifier() {
  local classifier
  # shellcheck disable=SC2016 # awk's own fields
  classifier=$(in_c_locale awk -F ' *[|] *' -v licence="$(fact licence)" '!/^#/ && $1 == licence { print $2 }' \
    packaging/data/trove-classifiers)
  [ -n "$classifier" ] || fail "packaging/data/trove-classifiers has no classifier for the licence $(fact licence)"
  in_c_locale sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$classifier"
}

# expect_runs PROGRAM: it writes the report, run here, under qemu or under Wine.
expect_runs() {
  if [ "$target" = "$windows" ]; then
    wine_prefix "$work/wine"
    wine=$(wine_loader)
    wine_work=$(wine_link work)
    sed 's/$/\r/' "$report" >"$work/report-crlf"
    expect_report "$work/report-crlf" "$wine" "$wine_work/${1#"$work"/}"
  else
    run_words=$(runner "$target")
    read -ra run <<<"$run_words"
    expect_report "$report" "${run[@]}" "$1"
  fi
}

case $check in
  twine)
    require_tool twine
    run_logged in_c_locale twine check --strict "$release/$file"
    ok "twine check --strict passes $file"
    ;;
  layout)
    listing=$(in_c_locale zipinfo "$release/$file" | awk '$2 ~ /^[0-9]+\.[0-9]+$/ { print $1, $NF }')
    expected="-rwxr-xr-x $dist-$version.data/scripts/$program
-rw-r--r-- $dist-$version.dist-info/LICENSE
-rw-r--r-- $dist-$version.dist-info/METADATA
-rw-r--r-- $dist-$version.dist-info/THIRD-PARTY-NOTICES
-rw-r--r-- $dist-$version.dist-info/WHEEL
?rw-rw-r-- $dist-$version.dist-info/RECORD"
    [ "$listing" = "$expected" ] ||
      fail "$file does not hold just the program (a regular file, 0755) and its metadata:"$'\n'"$(diff <(echo "$expected") <(echo "$listing") || true)"
    ok "$file holds the program, a regular file of mode 0755, in .data/scripts, and its metadata"
    mkdir -p "$work/root"
    unzip -q "$release/$file" -d "$work/root"
    if [ "$target" = "$windows" ]; then
      unpack_zip "$work/package"
      # The wheel holds the .zip's program, as the release step made it, and
      # signed where that is.
      packaged=$work/package/$program
    else
      tgz_root=$(unpack_tgz "$target" "$work/package")
      packaged=$tgz_root/bin/$program
    fi
    cmp "$work/root/$dist-$version.data/scripts/$program" "$packaged" ||
      fail "$file's program is not the one in $(basename "$(dirname "$packaged")")"
    ok "$file's program is the target's"
    metadata=$work/root/$dist-$version.dist-info/METADATA
    grep -qxF "Maintainer-email: $(fact maintainer)" "$metadata" || fail "$file's METADATA does not name the maintainer $(fact maintainer)"
    expect_notices "$work/root/$dist-$version.dist-info/THIRD-PARTY-NOTICES" "$target"
    expect_wheel "$work/root/$dist-$version.dist-info"
    grep -qx 'Root-Is-Purelib: false' "$work/root/$dist-$version.dist-info/WHEEL" ||
      fail "$file's WHEEL does not say Root-Is-Purelib: false"
    ok "$file's tags are $(paste -sd' ' <<<"$tags"), and its root is platlib"
    # pip names a Linux machine by what uname -m says there: each tag must name
    # one that the target's program is for (packaging/release.json' uname_m).
    if [ "$target" != "$windows" ]; then
      machines=" $(target_field "$target" uname_m | tr , ' ') "
      for tag in $tags; do
        [[ $tag =~ ^(manylinux_[0-9]+_[0-9]+|manylinux(1|2010|2014)|musllinux_[0-9]+_[0-9]+|linux)_([a-z0-9_]+)$ ]] ||
          fail "$file: $tag is no Linux platform tag"
        [[ $machines == *" ${BASH_REMATCH[3]} "* ]] ||
          fail "$file: $tag is for ${BASH_REMATCH[3]}, which is none of $target's machines:$machines"
      done
      ok "each tag of $file names a machine that $target's program is for:$machines"
    fi
    ;;
  entries)
    zip_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" wheel
    ;;
  records)
    expect_zip_crcs "$release/$file"
    in_c_locale "$python" - "$release/$file" "$dist-$version.dist-info/RECORD" >"$work/records" 2>&1 <<'PYTHON' ||
import base64, csv, hashlib, io, sys, zipfile
wheel, record = sys.argv[1:]
with zipfile.ZipFile(wheel) as archive:
    members = [info.filename for info in archive.infolist() if not info.is_dir()]
    rows = list(csv.reader(io.TextIOWrapper(archive.open(record), encoding="utf-8", newline="")))
    named = [row[0] for row in rows]
    wrong = [f"named {named.count(path)} times: {path}" for path in sorted(set(named)) if named.count(path) > 1]
    wrong += [f"not in RECORD: {path}" for path in members if path not in named]
    wrong += [f"in RECORD, not in the wheel: {path}" for path in named if path not in members]
    for row in rows:
        if len(row) != 3:
            wrong.append(f"not path,hash,size: {row}")
        elif row[0] == record:
            if row[1:] != ["", ""]:
                wrong.append(f"RECORD gives itself a hash or size: {row}")
        elif row[0] in members:
            data = archive.read(row[0])
            digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
            if row[1] != f"sha256={digest}" or row[2] != str(len(data)):
                wrong.append(f"{row[0]}: RECORD says {row[1]},{row[2]}; it is sha256={digest},{len(data)}")
print("\n".join(wrong))
sys.exit(1 if wrong else 0)
PYTHON
      fail "$file's RECORD does not record its entries as they are:"$'\n'"$(cat "$work/records")"
    ok "$file's RECORD gives the SHA-256 and size of each of its entries as they are, and names no other"
    ;;
  pip)
    # A wheel of every target is in the release folder: each tag must pick this one.
    for tag in $tags; do
      rm -rf "$work/target"
      run_logged in_c_locale "$python" -m pip install --no-index --find-links "$release" --only-binary=:all: \
        --platform "$tag" --target "$work/target" "$name"
      expect_wheel "$work/target/$dist-$version.dist-info"
      ok "pip --platform $tag picks $file"
      [ -x "$work/target/bin/$program" ] || fail "pip --platform $tag installed no program $program that runs"
      expect_runs "$work/target/bin/$program"
    done
    in_c_locale env PYTHONPATH="$work/target" "$python" -m pip show --verbose "$name" >"$work/show"
    if [ "$target" = "$windows" ]; then system='Microsoft :: Windows'; else system='POSIX :: Linux'; fi
    nl=$'\n'
    expect_text "$work/show" "the description's facts" "^Name: $name$nl" "${nl}Version: $version$nl" \
      "${nl}Summary: $(fact summary)$nl" "${nl}Home-page: $(fact homepage)$nl" "${nl}License: $(linked_licence "$target")$nl" \
      "${nl}Metadata-Version: 2\.[12]$nl" "$nl  $(licence_classifier)$nl" \
      "$nl  Operating System :: $system$nl" "${nl}Project-URLs:$nl  Homepage, $(fact homepage)$nl  Download, $(fact base_url)/$version/"
    ;;
  venv)
    run_logged in_c_locale "$python" -m venv "$work/venv"
    run_logged in_c_locale "$work/venv/bin/pip" install --no-index --find-links "$release" "$name"
    expect_wheel "$work/venv/lib/python3"*/site-packages/"$dist-$version.dist-info"
    ok "pip picks $file for this machine"
    PATH=$work/venv/bin:$PATH expect_runs "$program"
    run_logged in_c_locale "$work/venv/bin/pip" uninstall --yes "$name"
    [ ! -e "$work/venv/bin/$program" ] || fail "pip uninstall left $work/venv/bin/$program"
    ! in_c_locale "$work/venv/bin/pip" show --quiet "$name" 2>/dev/null || fail "pip still shows $name after pip uninstall"
    ok "pip uninstall removes the program and $name"
    ;;
  pipx)
    require_tool pipx
    # In a short folder of its own: its environments' scripts name their Python
    # on the #! line, which a deep clone's path would make too long.
    pipx_dir=$(mktemp -d "$short_tmp/pipx.XXXXXX")
    at_exit rm -rf "$pipx_dir"
    export PIPX_HOME=$pipx_dir/home PIPX_BIN_DIR=$pipx_dir/bin
    # pipx first tries to update its own pip from the index, which there is not
    # here: it says so, and goes on with Debian's.
    run_logged in_c_locale pipx install "$release/$file"
    PATH=$PIPX_BIN_DIR:$PATH expect_runs "$program"
    run_logged in_c_locale pipx uninstall "$package"
    if [ -e "$PIPX_BIN_DIR/$program" ] || [ -e "$PIPX_HOME/venvs/$package" ]; then
      fail "pipx uninstall left $PIPX_BIN_DIR/$program or $PIPX_HOME/venvs/$package"
    fi
    ok "pipx uninstall removes the program and its environment"
    ;;
  *) fail "no check $check" ;;
esac
