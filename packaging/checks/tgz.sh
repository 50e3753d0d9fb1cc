#!/usr/bin/env bash
# The .tar.gz for a Linux target: tgz.sh CHECK TARGET, CHECK one of
#   layout       one top folder, entries sorted and owned by root, the files a user needs
#   entries      every entry, with its type, mode and owner, is the layout's (layouts)
#   runs         the program writes the report (under qemu for another processor)
#   oldest-cpu   it does so under qemu's model of the oldest processor the README
#                names for the target
#   write-error  with standard output on /dev/full it fails loudly
#   manual       the manual page renders, naming this version
#   program      stripped, static, hardened, for the target's machine
#   notices      THIRD-PARTY-NOTICES names this version and, under each source
#                package that the link map says went into the program, exactly
#                the files taken from it, with their packages' versions
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1 target=$2
file=$(release_file tgz "$target")
tgz_root=$(unpack_tgz "$target" "$work/root")
run_words=$(runner "$target")
read -ra run <<<"$run_words"
docs=share/doc/$package
case $check in
  layout)
    expect_sorted "$file" "$(in_c_locale tar -tzf "$release/$file")"
    owners=$(in_c_locale tar --numeric-owner -tvzf "$release/$file" | awk '{ print $2 }' | in_c_locale sort -u)
    [ "$owners" = 0/0 ] || fail "$file has entries not owned by root: $owners"
    ok "$file's entries are owned by root"
    expect_files "$tgz_root" "bin/$name" "share/man/man1/$name.1" "$docs/README.md" "$docs/LICENSE" \
      "$docs/CHANGELOG.md" "$docs/THIRD-PARTY-NOTICES"
    cmp -s README.md "$tgz_root/$docs/README.md" || fail "$file: README.md is not the project's"
    ok "$file's README.md is the project's"
    ;;
  entries)
    tar_entries "$release/$file" >"$work/entries"
    expect_entries "$file" "$work/entries" tgz "${file%.tar.gz}"
    ;;
  runs) expect_report "$report" "${run[@]}" "$tgz_root/bin/$name" ;;
  oldest-cpu)
    run_words=$(oldest_runner "$target")
    read -ra oldest <<<"$run_words"
    expect_report "$report" "${oldest[@]}" "$tgz_root/bin/$name"
    ;;
  write-error) expect_write_error "${run[@]}" "$tgz_root/bin/$name" ;;
  manual) expect_manual "$tgz_root/share/man/man1/$name.1" ;;
  program) expect_program "$tgz_root/bin/$name" "$target" ;;
  notices)
    expect_text "$tgz_root/$docs/THIRD-PARTY-NOTICES" 'the libraries linked in' "${linux_notices[@]}"
    expect_notices "$tgz_root/$docs/THIRD-PARTY-NOTICES" "$target"
    ;;
  *) fail "no check $check" ;;
esac
