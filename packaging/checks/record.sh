#!/usr/bin/env bash
# The build record: record.sh CHECK, CHECK one of
#   fields   its Source and Binary are the package, its Version the version, its
#            Architecture every .deb's and source, and Git-Commit this checkout's
#   depends  Installed-Build-Depends names each package once, at the version dpkg
#            has installed, among them the package of every tool of the plan,
#            and each target's compiler, linker and C and C++ libraries, as that
#            target's build found them; Npm-Packages names each package that
#            packaging/sbom/package-lock.json pins, at its version and hash
# Each file's line is that file's own check (file.sh summed).
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
record=$release/$(release_file record)
field() { sed -n "s/^$1: //p" "$record"; }

# build_packages TARGET: the Debian packages of the C++ compiler that TARGET's
# build used (as CMake found it), of the linker that compiler runs, and of the C
# and C++ libraries it links, each unqualified if of this machine's
# architecture. The compiler is the file its alternatives and links lead to
# (c++ is no package's); the linker is the path the compiler runs it by, which is
# what the build opened (dpkg owns /usr/bin/ld, binutils', a link to another
# package's file).
build_packages() {
  local found compiler query file files owner
  found=$(sed -n 's/^set(CMAKE_CXX_COMPILER "\(.*\)")$/\1/p' "$(build_dir "$1")"/CMakeFiles/*/CMakeCXXCompiler.cmake)
  [ -n "$found" ] || fail "$(build_dir "$1")/CMakeFiles names no C++ compiler: $1's build is not here"
  compiler=$(realpath "$found")
  file=$(in_c_locale "$compiler" -print-prog-name=ld)
  [[ $file == /* ]] || file=$(command -v "$file")
  files=("$compiler" "$(realpath -s "$file")")
  for query in libstdc++.a libc.a libmsvcrt.a; do
    file=$(in_c_locale "$compiler" -print-file-name="$query")
    # A library the toolchain has none of (MinGW's C library is msvcrt) it names bare.
    [[ $file != /* ]] || files+=("$(realpath "$file")")
  done
  for file in "${files[@]}"; do
    owner=$(in_c_locale dpkg-query -S "$file")
    owner=$(sed -n '$s/: .*//p' <<<"$owner")  # "package[:arch]: file", after any diversion
    [ -n "$owner" ] || fail "dpkg names no package of $file"
    echo "${owner%:"$(in_c_locale dpkg --print-architecture)"}"
  done
}

case $check in
  fields)
    for pair in Source:$package Binary:$package Version:$version Git-Commit:$(git rev-parse HEAD); do
      [ "$(field "${pair%%:*}")" = "${pair#*:}" ] ||
        fail "$(basename "$record"): ${pair%%:*} is '$(field "${pair%%:*}")', not ${pair#*:}"
    done
    architectures=$( (echo source && awk '$1 == "deb" { print $2 }' "$release/MANIFEST") | in_c_locale sort | paste -sd' ')
    [ "$(field Architecture)" = "$architectures" ] ||
      fail "$(basename "$record"): Architecture is '$(field Architecture)', not '$architectures'"
    ok "$(basename "$record") names $package $version of commit $(git rev-parse HEAD), for $architectures"
    ;;
  depends)
    # One "name[:arch] (= version)" a line.
    depends=$(sed -n '/^Installed-Build-Depends:$/,/^[^ ]/s/^ \(.*[^,]\),\?$/\1/p' "$record")
    [ -n "$depends" ] || fail "$record lists no Installed-Build-Depends"
    duplicates=$(cut -d' ' -f1 <<<"$depends" | uniq -d)
    [ -z "$duplicates" ] || fail "$record names packages more than once: $duplicates"
    arch=$(in_c_locale dpkg --print-architecture)
    # What dpkg has installed, once: "package:architecture version" a line.
    # shellcheck disable=SC2016 # dpkg-query's own ${fields}
    capture "$work/dpkg" in_c_locale dpkg-query -W -f='${db:Status-Status} ${Package}:${Architecture} ${Version}\n'
    while read -r entry_name _ entry_version; do
      entry_version=${entry_version%)}
      # Unqualified, it is this machine's architecture's copy, or one for all architectures.
      installed=$(awk -v name="$entry_name" -v arch="$arch" '$1 == "installed" &&
        ($2 == name || (name !~ /:/ && ($2 == name ":" arch || $2 == name ":all"))) { print $3 }' "$work/dpkg")
      [ "$installed" = "$entry_version" ] || fail "$record: $entry_name is installed at '$installed', not $entry_version"
    done <<<"$depends"
    # The package of every tool of the release, as the plan names them (the
    # compilers, cmake, dpkg, rpm, python3-wheel, Node.js, ...), xz's library,
    # which compresses the packages, GoogleTest, and each target's compiler,
    # linker and C and C++ libraries, as its build found them.
    mapfile -t wanted < <(plan_query '.packages[]')
    wanted+=(liblzma5 libgtest-dev)
    for target in $all_targets $windows; do
      packages=$(build_packages "$target")
      mapfile -t -O "${#wanted[@]}" wanted <<<"$packages"
    done
    for dependency in "${wanted[@]}"; do
      grep -q "^$dependency (= " <<<"$depends" || fail "$record does not name $dependency"
    done
    npm=$(sed -n '/^Npm-Packages:$/,/^[^ ]/s/^ \(.*\)$/\1/p' "$record")
    # shellcheck disable=SC2016 # JavaScript's own ${}
    in_c_locale node -e '
      const lock = JSON.parse(require("fs").readFileSync("packaging/sbom/package-lock.json", "utf8"))
      for (const [path, entry] of Object.entries(lock.packages)) {
        if (path.startsWith("node_modules/")) console.log(`${path.slice(13)} (= ${entry.version}) ${entry.integrity}`)
      }' | in_c_locale sort >"$work/npm.expected"
    in_c_locale diff "$work/npm.expected" - <<<"$npm" >"$work/npm.diff" ||
      fail "$record: Npm-Packages is not what package-lock.json pins:"$'\n'"$(cat "$work/npm.diff")"
    ok "$(basename "$record") names, each once and as installed, the $(wc -l <<<"$depends") packages the build used," \
      "and the $(wc -l <<<"$npm") npm packages as the lock pins them"
    ;;
  *) fail "no check $check" ;;
esac
