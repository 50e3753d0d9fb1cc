#!/usr/bin/env bash
# The release step: release.sh CHECK, CHECK one of
#   changelog     CHANGELOG.md's newest entry is this version
#   alone         cpack run alone refreshes its own folder and never the release
#   other-commit  the release step refuses a package whose .info names another
#                 commit, naming it, and writes no MANIFEST
#   tree-changed  a release, of this machine's target alone in a clone, whose tree
#                 is edited while it builds, fails and leaves no release
#   hidden-emulator  with a foreign Linux target's emulator missing from PATH,
#                 packaging/release refuses to start, naming it, and that target's packages cannot be
#                 made, since their tests could not run the program
#   schema        a release file with a field missing, of a wrong value or of a
#                 wrong type stops the release before anything else, naming
#                 the field, or of a licence packaging/data/trove-classifiers
#                 lacks, naming it; one that gives two files one name stops it
#                 before the plan, naming both
#   preflight     a release without one tool of its plan (makepkg), or with a
#                 maker that cannot run, fails within a minute, before any
#                 build, naming the tool and its package, or the maker; and
#                 a check run alone without its tool (shellcheck) fails,
#                 naming the package the plan gives it
#   quiet-source-build  with no rpmbuild on PATH, configuring the default
#                 preset, as README's build from source does, gives no CMake
#                 warning, while packaging/release refuses to start, naming it
#   hostile-environment  two such releases of one commit, one of them under
#                 hostile compiler and linker flags, CMake, ccache and git
#                 settings, a compiler wrapper first on PATH, and
#                 RELEASE_ENVIRONMENT_FIXED=1, which once let them all
#                 through, and with the commit's time as SOURCE_DATE_EPOCH
#                 where the other has none, give the same bytes; and the
#                 release leaves the builder's temporary folder as it was
#   long-path     in a clone of this commit, with this machine's target alone,
#                 at a path of at least 195 characters with blanks and letters
#                 beyond ASCII, packaging/check makes the release and passes
#                 the checks that build or unpack in their work folders there:
#                 cpack alone, the build from source, the installer's
#                 refusals (in the plan's first shell) and lintian; and leaves
#                 its TMPDIR as it was
#   other-software PACKAGE  two such releases, one of them where the Debian
#                 package PACKAGE, which no step needs, is installed too (in
#                 an overlay of the machine's files, in a mount namespace of
#                 the check's own), give the same bytes, the build record
#                 among them
#   next          the fixture of the update checks (update.sh): the next
#                 release, made by packaging/release in a clone whose version
#                 is raised, with a CHANGELOG.md entry, and whose release file
#                 has the Windows target alone, in release/ of its work folder
# shellcheck source=lib.sh
source "$(dirname "$0")/lib.sh"
check=$1

# with_npm_packages DIR: the clone in DIR given the SBOM writer's npm packages,
# as installed here (a clone has none, and needs no network for them).
with_npm_packages() { cp -a packaging/sbom/node_modules "$1/packaging/sbom/"; }

# release_clone DIR: a clone of this commit in DIR, ready to release, so that
# a release that did start would touch nothing here.
release_clone() {
  git clone -q "$PWD" "$1"
  with_npm_packages "$1"
}

# release_refuses CLONE BIN TOOL PACKAGE: packaging/release, in CLONE with BIN
# for its PATH, which lacks TOOL, refuses to start, naming TOOL and its Debian
# PACKAGE.
release_refuses() {
  local status=0
  (cd "$1" && PATH=$2 packaging/release) >"$work/release.log" 2>&1 || status=$?
  cat "$work/release.log"
  if [ "$status" -eq 0 ] || ! grep -q "$3: not found; install the Debian package $4" "$work/release.log"; then
    fail "packaging/release did not refuse to start without $3"
  fi
  ok "packaging/release refuses to start without $3, naming it: $(tail -1 "$work/release.log")"
}

# one_workflow_clone DIR [TARGET]: a clone of this commit, with a commit on top
# whose release file has this machine's target (or TARGET) alone, which is
# quicker to release.
one_workflow_clone() {
  git clone -q "$PWD" "$1"
  with_npm_packages "$1"
  (
    cd "$1"
    in_c_locale node -e '
      const fs = require("fs")
      const release = JSON.parse(fs.readFileSync("packaging/release.json", "utf8"))
      release.targets = release.targets.filter((target) => target.target === process.argv[1])
      fs.writeFileSync("packaging/release.json", JSON.stringify(release, null, 2))' "${2:-$(in_c_locale dpkg --print-architecture)}"
    GIT_COMMITTER_DATE='@1797600000 +0000' git -c user.name=Check -c user.email=check@example.invalid \
      commit -q --date='@1797600000 +0000' -am 'Only the target of this machine'
  )
}
# long_path DIR: a path in DIR of at least 195 characters, whose folders hold
# blanks and letters beyond ASCII, as a builder's home may.
long_path() {
  local length letter letters=()
  # What the three runs of letters add to DIR, the other folders' 14 characters aside.
  length=$(((195 - ${#1} - 14 + 2) / 3))
  [ "$length" -ge 20 ] || length=20
  for letter in a b c; do letters+=("$(printf "%${length}s" "" | tr ' ' "$letter")"); done
  printf '%s\n' "$1/${letters[0]}/dé p ü/${letters[1]}/ç ñ/${letters[2]}"
}
# same_releases PLAIN OTHER: whether the release folders PLAIN and OTHER hold
# the same files, of the same bytes, naming each file (and, for the build
# record, its lines that differ).
same_releases() {
  local file base same=0
  [ "$(ls "$1")" = "$(ls "$2")" ] || { echo "the two releases hold other files"; return 1; }
  for file in "$1"/*; do
    base=$(basename "$file")
    if cmp -s "$file" "$2/$base"; then
      echo "identical: $base"
    else
      echo "DIFFERS: $base"
      [ "$base" != "$(release_file record)" ] || in_c_locale diff "$file" "$2/$base" || true
      same=1
    fi
  done
  return "$same"
}

# with_package_installed DEB FILES DPKG: DPKG, a copy of dpkg's database that
# has the package of DEB installed, its files unpacked in FILES, as dpkg would
# have it: its entry in status and the list of its files.
with_package_installed() {
  local deb=$1 files=$2 dpkg=$3 package
  package=$(in_c_locale dpkg-deb -f "$deb" Package)
  in_c_locale dpkg-deb -x "$deb" "$files"
  mkdir -p "$dpkg/info"
  cp /var/lib/dpkg/status "$dpkg/status"
  {
    printf 'Package: %s\nStatus: install ok installed\n' "$package"
    in_c_locale dpkg-deb -f "$deb" | grep -v '^Package: '
    echo
  } >>"$dpkg/status"
  (cd "$files" && find . | sed 's|^\.||; s|^$|/.|') >"$dpkg/info/$package.list"
}

# windows_kinds_only DIR: the clone in DIR, whose release file has the Windows
# target alone, keeps only the kinds of file such a release has: none of the
# Linux targets' (per linux), nor the installer, image and AUR recipe, which
# are made of their files; and its fault table only the rows of the checks
# left, as the plan requires; committed.
windows_kinds_only() {
  (
    cd "$1"
    in_c_locale node -e '
      const fs = require("fs")
      const release = JSON.parse(fs.readFileSync("packaging/release.json", "utf8"))
      const linux = (kind) => kind.per === "linux" || ["installer", "image", "aur"].includes(kind.kind)
      const dropped = release.kinds.filter(linux).map((kind) => kind.kind)
      release.kinds = release.kinds.filter((kind) => !linux(kind))
      fs.writeFileSync("packaging/release.json", JSON.stringify(release, null, 2))
      const rows = fs.readFileSync("packaging/checks/faults", "utf8").split("\n")
      fs.writeFileSync("packaging/checks/faults", rows.filter((row) =>
        !dropped.includes((row.split("|")[1] || "").trim().split("/")[0])).join("\n"))'
    GIT_COMMITTER_DATE='@1797600000 +0000' git -c user.name=Check -c user.email=check@example.invalid \
      commit -q --date='@1797600000 +0000' -am 'Only the kinds of file of the Windows target'
  )
}
case $check in
  changelog)
    newest=$(grep -m 1 '^## ' CHANGELOG.md)
    [ "$(cut -d' ' -f2 <<<"$newest")" = "$version" ] || fail "CHANGELOG.md's newest entry is not $version: $newest"
    ok "CHANGELOG.md's newest entry is $version"
    ;;
  alone)
    (cd "$release" && sha256sum -- *) >"$work/before"
    native=$(plan_query '.builds[] | select(.native) | .target')
    # rpmbuild takes no blank in its folder's path.
    packages=$(short_link cpack "$PWD/$(cpack_folder "$native")")
    run_logged cpack --config "$(build_dir "$native")/CPackConfig.cmake" -B "$packages"
    (cd "$release" && sha256sum -- *) >"$work/after"
    in_c_locale diff "$work/before" "$work/after" || fail "cpack run alone changed the release"
    ok "cpack run alone leaves $release as it was"
    ;;
  other-commit)
    # A copy of every package folder, one of whose packages names another commit.
    mkdir "$work/cpack" "$work/other-release"
    cp -R build/cpack/. "$work/cpack/"
    dirs=("$work"/cpack/*)
    windows_packages=$(plan_query '.builds[] | select(.system == "windows") | .packages')
    info=$work/cpack/$(basename "$windows_packages")/$(release_file zip "$windows").info
    [ -f "$info" ] || fail "no $info"
    sed -i '1s/.*/commit 0123456789abcdef0123456789abcdef01234567/' "$info"
    cp "$release/$(release_file source)" "$work/other-release/"
    status=0
    (
      IFS=';'
      in_c_locale cmake -Dsource_dir="$PWD" -Dpackages_dir="$work/other-release" -Dcpack_dirs="${dirs[*]}" \
        -Ddescription="$DESCRIPTION" -P packaging/release-files/take-packages.cmake
    ) >"$work/other.log" 2>&1 || status=$?
    cat "$work/other.log"
    [ "$status" -ne 0 ] || fail "the release step took a package of another commit"
    grep -qF "${info%.info}" <<<"$(tr -s ' \n' ' ' <"$work/other.log")" || fail "the release step does not name ${info%.info}"
    [ ! -e "$work/other-release/MANIFEST" ] || fail "the release step wrote MANIFEST over a package of another commit"
    ok "the release step refuses a package of another commit, naming it"
    ;;
  tree-changed)
    one_workflow_clone "$work/clone"
    cd "$work/clone"
    # The release packs in its TMPDIR, and rpmbuild takes no blank in its path.
    release_tmp=$(short_folder tmp)
    TMPDIR=$release_tmp packaging/release >"$work/release.log" 2>&1 &
    pid=$!
    # Once the release has found the tree clean and begun, the tree changes.
    for _ in $(seq 600); do
      ! grep -q '^== release ' "$work/release.log" || break
      sleep 0.1
    done
    echo 'A line added while the release builds.' >>README.md
    status=0
    wait "$pid" || status=$?
    cat "$work/release.log"
    [ "$status" -ne 0 ] || fail "the release passed, though README.md changed while it ran"
    grep -q 'the tree changed while the release was built' "$work/release.log" || fail "the release did not say why"
    grep -q 'README.md' "$work/release.log" || fail "the release did not name README.md"
    [ ! -e build/packages ] || fail "the release left build/packages"
    ok "a release whose tree changes while it builds fails, naming the change, and leaves no release"
    ;;
  quiet-source-build)
    # In a short folder, as for hidden-emulator.
    bin=$(short_folder bin)
    path_without "$bin" rpmbuild
    release_clone "$work/clone"
    cd "$work/clone"
    # find_program looks in the system's folders too, beyond PATH: the links
    # in bin stand for them, less rpmbuild.
    PATH=$bin cmake --preset default -DCMAKE_SYSTEM_IGNORE_PATH='/usr/local/bin;/usr/local/sbin;/usr/bin;/usr/sbin;/bin;/sbin' \
      >"$work/configure.log" 2>&1 || fail "configuring failed: $(cat "$work/configure.log")"
    cat "$work/configure.log"
    if grep -q 'CMake Warning' "$work/configure.log"; then
      fail "configuring without rpmbuild gives a CMake warning: $(grep -A3 'CMake Warning' "$work/configure.log")"
    fi
    ok "configuring the default preset without rpmbuild gives no CMake warning"
    release_refuses "$work/clone" "$bin" rpmbuild rpm
    ;;
  hidden-emulator)
    # A foreign Linux target of the plan's, built with a PATH of every program
    # but its emulator. In a short folder: make's recursive calls take its path unquoted.
    foreign=$(plan_query '[.builds[] | select(.system == "linux" and (.native | not))][0].target // empty')
    [ -n "$foreign" ] || skip "the plan has no Linux target that runs under an emulator"
    emulator=$(target_field "$foreign" qemu)
    bin=$(short_folder bin)
    path_without "$bin" "$emulator"
    release_clone "$work/clone"
    release_refuses "$work/clone" "$bin" "$emulator" qemu-user
    cd "$work/clone"
    PATH=$bin run_logged cmake --preset linux-cross -DCROSS_TRIPLET="$(target_field "$foreign" triplet)" -B "$work/build"
    PATH=$bin run_logged cmake --build "$work/build"
    status=0
    PATH=$bin cpack --config "$work/build/CPackConfig.cmake" -B "$work/packages" -G TGZ >"$work/cpack.log" 2>&1 ||
      status=$?
    cat "$work/cpack.log"
    if [ "$status" -eq 0 ] || ! grep -q 'did not run the program' <<<"$(tr -s ' \n' ' ' <"$work/cpack.log")"; then
      fail "the $foreign packages were made untested"
    fi
    if [ -d "$work/packages" ]; then
      untested=$(find "$work/packages" -maxdepth 1 -name '*.tar.gz')
      [ -z "$untested" ] || fail "an untested .tar.gz was left: $untested"
    fi
    ok "no $foreign package is made when nothing here runs its program"
    ;;
  schema)
    git clone -q "$PWD" "$work/clone"
    # Each case: a change of the release file (jq's), what the release must say,
    # and whether the schema or the plan refuses it, between tabs.
    cases=$'.targets[2].relro = "none"\t.targets[2].relro: \'none\' is not one of\tschema
del(.facts.licence)\t.facts: \'licence\' is a required property\tschema
.kinds[0].checks = "files"\t.kinds[0].checks: \'files\' is not of type \'array\'\tschema
.facts.licence = "0BSD"\tpackaging/data/trove-classifiers has no line for the licence 0BSD\tschema
(.kinds[] | select(.kind == "sbom") | .name) = "@name@-@version@.buildinfo"\t.buildinfo: the sbom file and the record file\tplan'
    while IFS=$'\t' read -r change words stage; do
      git -C "$work/clone" checkout -q -- packaging/release.json
      jq "$change" packaging/release.json >"$work/clone/packaging/release.json"
      rm -rf "$work/clone/build"
      status=0
      (cd "$work/clone" && packaging/release --plan) >"$work/plan.log" 2>&1 || status=$?
      cat "$work/plan.log"
      [ "$status" -ne 0 ] || fail "$change: the release took the release file"
      grep -qF -- "$words" "$work/plan.log" || fail "$change: the release did not say '$words'"
      # The schema's stops come before the description, the plan's before its file.
      if [ "$stage" = schema ]; then
        [ ! -e "$work/clone/build/description" ] || fail "$change: the release went on to describe the release"
      else
        [ ! -e "$work/clone/build/plan.json" ] || fail "$change: the release went on to write the plan"
      fi
      ok "$change: the release stops at once, saying '$words'"
    done <<<"$cases"
    ;;
  preflight)
    bin=$(short_folder bin)
    path_without "$bin" makepkg
    release_clone "$work/clone"
    # Each case: what is wrong, the words the release must say, and the change.
    cases=(
      "makepkg hidden|makepkg: not found; install the Debian package makepkg|PATH=$bin"
      "the pacman maker's run bit off|packaging/formats/pacman/make: the maker of pacman is not executable|"
    )
    for case in "${cases[@]}"; do
      IFS='|' read -r what words path <<<"$case"
      (
        cd "$work/clone"
        if [ -z "$path" ]; then
          chmod -x packaging/formats/pacman/make
          git -c user.name=Check -c user.email=check@example.invalid commit -q -am "$what"
        fi
        # In a process group of its own, ended with all it started the moment
        # it begins to build or has run a minute, so that no build outlives it.
        set -m
        env ${path:+"$path"} packaging/release >"$work/release.log" 2>&1 &
        pid=$!
        set +m
        start=$SECONDS
        outcome=
        while [ -z "$outcome" ]; do
          if ! kill -0 "$pid" 2>/dev/null; then
            outcome=ended
          elif [ -e build/targets ] || [ -e build/cpack ]; then
            outcome="began to build"
          elif [ $((SECONDS - start)) -ge 60 ]; then
            outcome="did not refuse within a minute"
          else
            sleep 0.1
          fi
        done
        [ "$outcome" = ended ] || kill -- -"$pid" 2>/dev/null || true
        status=0
        wait "$pid" || status=$?
        cat "$work/release.log"
        [ "$outcome" = ended ] || fail "$what: the release $outcome"
        [ "$status" -ne 0 ] || fail "$what: the release passed"
        grep -qF "$words" "$work/release.log" || fail "$what: the release did not say '$words'"
        ok "$what: the release fails in $((SECONDS - start)) s, before any build, saying '$words'"
      )
    done
    path_without "$work/bin" shellcheck
    status=0
    env PATH="$work/bin" CHECK_NAME=installer/lint CHECK_WORK="$work/lint" bash packaging/checks/installer.sh lint \
      >"$work/lint.log" 2>&1 || status=$?
    cat "$work/lint.log"
    if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
      fail "installer/lint without shellcheck: status $status, not a failure"
    fi
    words='shellcheck is not installed (Debian: shellcheck)'
    grep -qF "$words" "$work/lint.log" || fail "installer/lint without shellcheck did not say '$words'"
    ok "installer/lint without shellcheck fails, saying '$words'"
    ;;
  hostile-environment)
    one_workflow_clone "$work/plain"
    git clone -q "$work/plain" "$work/hostile"
    with_npm_packages "$work/hostile"
    # What a builder's machine may set, none of which may reach the release.
    printf '[tar]\n\tumask = user\n[core]\n\tautocrlf = true\n\tattributesFile = %s\n' "$work/attributes" \
      >"$work/gitconfig"
    printf '* text eol=crlf\n' >"$work/attributes"
    # A compiler wrapper first on PATH, as ccache's folder of links is: it runs the
    # compiler it stands for, which the release must not tell from the compiler.
    mkdir "$work/wrappers"
    for compiler in cc c++ gcc g++ x86_64-linux-gnu-gcc x86_64-linux-gnu-g++; do
      real=$(command -v "$compiler") || continue
      printf '#!/bin/sh\nexec %q "$@"\n' "$real" >"$work/wrappers/$compiler"
      chmod +x "$work/wrappers/$compiler"
    done
    # The builder's temporary folder, which the release must leave as it found
    # it, and the other release's. The release packs in its TMPDIR, and
    # rpmbuild takes no blank in its path.
    builder_tmp=$(short_folder builder-tmp)
    plain_tmp=$(short_folder plain-tmp)
    hostile=(RELEASE_ENVIRONMENT_FIXED=1 CFLAGS='-O0 -g' CXXFLAGS='-O0 -g -DNDEBUG=0' LDFLAGS='-s -Wl,--build-id=none'
      CPPFLAGS=-DHOSTILE
      CMAKE_BUILD_TYPE=Debug CMAKE_CXX_FLAGS=-O1 CMAKE_INSTALL_PREFIX=/opt/hostile MAKEFLAGS=-j1
      CMAKE_GENERATOR='Unix Makefiles' CMAKE_EXPORT_COMPILE_COMMANDS=ON CMAKE_TOOLCHAIN_FILE=/nonexistent.cmake
      CCACHE_DIR="$work/ccache" CCACHE_PREFIX=false CCACHE_SLOPPINESS=time_macros CCACHE_BASEDIR=/
      GIT_CONFIG_GLOBAL="$work/gitconfig" PATH="$work/wrappers:$PATH" TMPDIR="$builder_tmp")
    # SOURCE_DATE_EPOCH, which the release does take, unset in the one, and in
    # the other the commit's own time, which is what the release takes when it is unset.
    epoch=$(git -C "$work/plain" log -1 --format=%ct)
    (cd "$work/plain" && env -u SOURCE_DATE_EPOCH TMPDIR="$plain_tmp" packaging/release) >"$work/plain.log" 2>&1 &
    plain=$!
    (cd "$work/hostile" && env "${hostile[@]}" SOURCE_DATE_EPOCH="$epoch" packaging/release) >"$work/hostile.log" 2>&1 &
    hostile_pid=$!
    wait "$plain" || { cat "$work/plain.log"; fail "the plain release failed"; }
    wait "$hostile_pid" || { cat "$work/hostile.log"; fail "the release in the hostile environment failed"; }
    same_releases "$work/plain/build/packages" "$work/hostile/build/packages" ||
      fail "the hostile environment changed the release"
    left=$(cd "$builder_tmp" && find . -mindepth 1 | in_c_locale sort)
    [ -z "$left" ] || fail "the release left files in the builder's temporary folder:"$'\n'"$left"
    ok "compiler, linker, CMake and git settings of the builder's do not change the release"
    ;;
  long-path)
    clone=$(long_path "$work")
    one_workflow_clone "$clone"
    shell=$(jq -r '.suite.shells[0].shell' packaging/release.json)
    checks="^(release/(alone|quiet-source-build)|installer/$shell/refusals|deb/$(in_c_locale dpkg --print-architecture)/lintian)\$"
    # A builder's TMPDIR, which the run must leave as it was, and a UTF-8
    # locale, in which the path's letters are letters; nothing else of this
    # check's environment.
    tmp=$(short_folder tmp)
    ci=()
    [ -z "${CI-}" ] || ci=(CI="$CI")
    status=0
    (cd "$clone" && env -i PATH="$PATH" TMPDIR="$tmp" LC_ALL=C.UTF-8 "${ci[@]}" packaging/check -R "$checks") \
      >"$work/check.log" 2>&1 || status=$?
    cat "$work/check.log"
    [ "$status" -eq 0 ] || fail "packaging/check -R '$checks' fails in a clone at $clone:"$'\n'"$(grep '^FAILED: ' "$work/check.log" || tail -n 5 "$work/check.log")"
    left=$(cd "$tmp" && find . -mindepth 1 | in_c_locale sort)
    [ -z "$left" ] || fail "packaging/check in a clone at $clone left in its TMPDIR:"$'\n'"$left"
    ok "in a clone at a path of ${#clone} characters, $(tail -n 1 "$work/check.log"), and its TMPDIR is as it was"
    ;;
  other-software)
    extra=$2
    [ "$(id -u)" -eq 0 ] || skip "not root, so no overlay of the machine's files"
    unshare --mount --propagation private true 2>/dev/null || skip "no mount namespace can be made here"
    ! plan_query '.packages[], .check_packages[]' | grep -qx -- "$extra" || fail "the plan names $extra"
    # shellcheck disable=SC2016 # dpkg-query's own ${fields}
    ! in_c_locale dpkg-query -W -f='${db:Status-Status}\n' -- "$extra" 2>/dev/null | grep -qx installed ||
      fail "$extra is installed here already, so a release cannot be made with it and without it"
    (cd "$work" && in_c_locale apt-get download -- "$extra") >"$work/download.log" 2>&1 ||
      fail "apt-get download $extra: $(cat "$work/download.log")"
    deb=$(find "$work" -maxdepth 1 -name "*.deb")
    with_package_installed "$deb" "$work/files" "$work/dpkg"
    [ -d "$work/files/usr" ] || fail "$deb has no files under /usr"
    unshare --mount --propagation private mount -t overlay overlay -o "lowerdir=$work/files/usr:/usr" /usr \
      2>"$work/mount.log" || skip "no overlay of the machine's files can be mounted here: $(cat "$work/mount.log")"
    one_workflow_clone "$work/plain"
    git clone -q "$work/plain" "$work/other"
    with_npm_packages "$work/other"
    # The release packs in its TMPDIR, and rpmbuild takes no blank in its path.
    plain_tmp=$(short_folder plain-tmp)
    other_tmp=$(short_folder other-tmp)
    (cd "$work/plain" && TMPDIR="$plain_tmp" packaging/release) >"$work/plain.log" 2>&1 &
    plain=$!
    # Its files over /usr, and dpkg's database with it, for this release alone.
    # shellcheck disable=SC2016 # the inner shell's
    unshare --mount --propagation private bash -c '
      set -e
      mount -t overlay overlay -o "lowerdir=$1/files/usr:/usr" /usr
      mount -t overlay overlay -o "lowerdir=$1/dpkg:/var/lib/dpkg" /var/lib/dpkg
      dpkg-query -W "$2" >/dev/null
      cd "$1/other" && TMPDIR=$3 packaging/release' bash "$work" "$extra" "$other_tmp" >"$work/other.log" 2>&1 &
    other=$!
    wait "$plain" || { cat "$work/plain.log"; fail "the plain release failed"; }
    wait "$other" || { cat "$work/other.log"; fail "the release with $extra installed failed"; }
    same_releases "$work/plain/build/packages" "$work/other/build/packages" ||
      fail "$extra, installed, changed the release"
    ok "$extra, installed but used by no step, changes no file of the release, the build record among them"
    ;;
  next)
    next=$(next_version)
    # Kept across configures of the suite: with CHECK_REUSE_REBUILD=yes
    # (packaging/check --signed), the next release of this same commit, made
    # before signing, serves again, as the rebuild does; the same commit gives
    # the same bytes, so making it again would prove nothing more.
    kept=$PWD/build/next-release
    commit=$(git rev-parse HEAD)
    if [ "${CHECK_REUSE_REBUILD-}" = yes ] && [ -f "$kept/next.json" ] &&
      [ "$(jq -r .commit "$kept/next.json")" = "$commit" ]; then
      cp -R "$kept/release" "$work/release"
      jq --arg release "$work/release" '.release = $release' "$kept/next.json" >"$work/next.json"
      ok "the next release, $next, of this same commit, made before signing, taken as it is"
      exit 0
    fi
    one_workflow_clone "$work/clone" "$windows"
    windows_kinds_only "$work/clone"
    raise_version "$work/clone" "$next"
    start=$SECONDS
    (cd "$work/clone" && packaging/release) >"$work/release.log" 2>&1 || {
      cat "$work/release.log"
      fail "the next release, $next, failed"
    }
    mv "$work/clone/build/packages" "$work/release"
    # What the update checks read of it: its version and date, as its own
    # description has them, and its folder.
    jq -e --arg release "$work/release" '{version, release_date, release: $release}' \
      "$work/clone/build/description/release.json" >"$work/next.json" || fail "the next release has no description"
    # The builds are of no further use; the release, its record and the log stay.
    rm -rf "$work/clone"
    [ "$(jq -r .version "$work/next.json")" = "$next" ] || fail "the next release is not of version $next"
    rm -rf "$kept"
    mkdir -p "$kept"
    cp -R "$work/release" "$kept/release"
    jq --arg commit "$commit" --arg release "$kept/release" '. + {commit: $commit, release: $release}' \
      "$work/next.json" >"$kept/next.json"
    ok "the next release, $next, of $windows alone, in $work/release, in $((SECONDS - start)) s"
    ;;
  *) fail "no check $check" ;;
esac
