#!/usr/bin/env bash
# The build record: record.sh CHECK, CHECK one of
#   fields   its Source and Binary are the package, its Version the version, its
#            Architecture every .deb's and source, and Git-Commit this checkout's
#   depends  Installed-Build-Depends names each package once, at the version dpkg
#            has installed, among them the tools, libraries and emulators of
#            every target and Node.js; Npm-Packages names each package that
#            packaging/sbom/package-lock.json pins, at its version and hash
# Each file's line is that file's own check (file.sh summed).
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1
record=$release/$(release_file record)
field() { sed -n "s/^$1: //p" "$record"; }
case $check in
  fields)
    for pair in Source:$package Binary:$package Version:$version Git-Commit:$(git rev-parse HEAD); do
      [ "$(field "${pair%%:*}")" = "${pair#*:}" ] ||
        fail "$(basename "$record"): ${pair%%:*} is '$(field "${pair%%:*}")', not ${pair#*:}"
    done
    architectures=$( (echo source && awk '$1 == "deb" { print $2 }' "$release/MANIFEST") | c sort | paste -sd' ')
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
    arch=$(c dpkg --print-architecture)
    # shellcheck disable=SC2016 # dpkg-query's own ${fields}
    while read -r entry_name _ entry_version; do
      entry_version=${entry_version%)}
      # Unqualified, it is this machine's architecture's copy, or one for all architectures.
      query=$entry_name
      [[ $query == *:* ]] || query="$entry_name:$arch"
      installed=$(c dpkg-query -W -f='${Version}' "$query" 2>/dev/null ||
        c dpkg-query -W -f='${Version}' "$entry_name:all" 2>/dev/null) || installed=
      [ "$installed" = "$entry_version" ] || fail "$record: $entry_name is installed at '$installed', not $entry_version"
    done <<<"$depends"
    wanted=(cmake g++-12 binutils libc6-dev libstdc++-12-dev g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
      libgtest-dev tar gzip zip liblzma5 dpkg rpm git qemu-user wine64 nodejs buildah)
    for target in $(linux_targets); do
      [ "$target" != "$arch" ] || continue
      # The toolchain's packages are named by its triplet and by its own architecture.
      compiler=$(column "$target" compiler)
      compiler_arch=$(table_column debian_arch | while read -r other; do
        [ "$(column "$other" triplet)" != "$compiler" ] || echo "$other"; done)
      wanted+=("g++-12-$compiler" "binutils-$compiler" "libc6-dev-$compiler_arch-cross"
        "libstdc++-12-dev-$compiler_arch-cross")
    done
    for dependency in "${wanted[@]}"; do
      grep -q "^$dependency (= " <<<"$depends" || fail "$record does not name $dependency"
    done
    npm=$(sed -n '/^Npm-Packages:$/,/^[^ ]/s/^ \(.*\)$/\1/p' "$record")
    # shellcheck disable=SC2016 # JavaScript's own ${}
    c node -e '
      const lock = JSON.parse(require("fs").readFileSync("packaging/sbom/package-lock.json", "utf8"))
      for (const [path, entry] of Object.entries(lock.packages)) {
        if (path.startsWith("node_modules/")) console.log(`${path.slice(13)} (= ${entry.version}) ${entry.integrity}`)
      }' | c sort >"$work/npm.expected"
    c diff "$work/npm.expected" - <<<"$npm" >"$work/npm.diff" ||
      fail "$record: Npm-Packages is not what package-lock.json pins:"$'\n'"$(cat "$work/npm.diff")"
    ok "$(basename "$record") names, each once and as installed, the $(wc -l <<<"$depends") packages the build used," \
      "and the $(wc -l <<<"$npm") npm packages as the lock pins them"
    ;;
  *) fail "no check $check" ;;
esac
