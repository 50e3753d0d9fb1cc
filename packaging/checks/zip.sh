#!/usr/bin/env bash
# The Windows .zip: zip.sh CHECK, CHECK one of
#   layout   entries sorted, no owners or extra times, the .exe and its documents
#   entries  every entry, with its type and mode, is the layout's (layouts)
#   records  unzip -t finds every entry's CRC-32 right
#   program  stripped, with ASLR and DEP, importing only Windows' own DLLs, and
#            naming this version
#   notices  THIRD-PARTY-NOTICES names this version and, under each source
#            package that the link map says went into the program, exactly the
#            files taken from it, with their packages' versions
#   runs     under Wine, in a fresh prefix, the .exe writes the CR LF report
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
file=$(release_file zip "$windows")
# Before unzip, which would stop at a bad CRC itself.
if [ "$check" = records ]; then
  expect_zip_crcs "$release/$file"
  exit 0
fi
unpack_zip "$work/root"
root=$work/root
case $check in
  layout)
    expect_sorted "$file" "$(in_c_locale zipinfo -1 "$release/$file")"
    # Info-ZIP's extra fields 0x7875 and 0x5455 hold the builder's uid and gid, and times.
    ! in_c_locale zipinfo -v "$release/$file" | grep -E '0x(7875|5455)' || fail "$file stores owners or extra times"
    ok "$file stores no owners or extra times"
    expect_files "$root" "$name.exe" README.md LICENSE CHANGELOG.md THIRD-PARTY-NOTICES
    ;;
  entries)
    zip_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" zip
    ;;
  program)
    symbols=$(in_c_locale "$mingw-nm" "$root/$name.exe" 2>&1) || true
    [[ $symbols == *'no symbols'* ]] || fail "$file: $name.exe is not stripped"
    run_logged cmake -DOBJDUMP="$mingw-objdump" -DEXE="$root/$name.exe" -DNAME="$name" -DVERSION="$version" \
      -DCOPYRIGHT="$(fact copyright)" -P tests/windows_executable.cmake
    ok "$name.exe is stripped, has ASLR and DEP, imports only Windows' own DLLs, and names version $version"
    ;;
  notices)
    expect_text "$root/THIRD-PARTY-NOTICES" 'the libraries linked in' "${windows_notices[@]}"
    expect_notices "$root/THIRD-PARTY-NOTICES" "$windows"
    ;;
  runs)
    wine_prefix "$work/wine"
    wine=$(wine_loader)
    wine_work=$(wine_link work)
    sed 's/$/\r/' "$report" >"$work/report-crlf"
    expect_report "$work/report-crlf" "$wine" "$wine_work/${root#"$work"/}/$name.exe"
    ;;
  *) fail "no check $check" ;;
esac
