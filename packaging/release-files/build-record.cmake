# Writes the release's build record, in the form of Debian's .buildinfo
# (deb-buildinfo(5)) without the fields that change from build to build (date,
# path, kernel): the commit, each release file that MANIFEST lists (but for the
# record itself and SHA256SUMS) with its SHA-256 and size, every Debian
# package whose files the builds ran or read for their work (used-files.py),
# and the npm packages, as packaging/sbom/package-lock.json pins them, with
# which Node.js wrote the SBOM.
# Run by packaging/release, after the SBOM. Expects: source_dir, packages_dir,
# traced (the files the builds used, one a line), description (the
# release's, with its version and its Debian package's name).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/dpkg.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/manifest.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/commit.cmake)
set(epoch $ENV{SOURCE_DATE_EPOCH})  # exported by packaging/release
file(READ ${description} facts)
string(JSON version GET "${facts}" version)
string(JSON package GET "${facts}" package)
manifest_file(buildinfo ${packages_dir}/MANIFEST record)
manifest_file(sums ${packages_dir}/MANIFEST sums)
manifest_files(released ${packages_dir}/MANIFEST)
list(REMOVE_ITEM released ${buildinfo} ${sums})
list(SORT released)

# The architectures, as the .deb files' lines of MANIFEST name them.
file(STRINGS ${packages_dir}/MANIFEST debs REGEX "^deb ")
list(TRANSFORM debs REPLACE "^deb ([^ ]+) .*" "\\1")
set(architectures source ${debs})
set(checksums "")
foreach(file IN LISTS released)
  file(SHA256 ${packages_dir}/${file} sha256)
  file(SIZE ${packages_dir}/${file} size)
  string(APPEND checksums "\n ${sha256} ${size} ${file}")
endforeach()
list(SORT architectures)
list(JOIN architectures " " architectures)

# Every package whose files the builds ran or read, what makes the source
# archive from the commit, whether it was made here or is the rebuilder's input,
# and strace, whose traces of every step this list is made from.
file(STRINGS ${traced} files)
find_program(GIT git)
find_program(GZIP gzip)
find_program(STRACE strace)
if(NOT GIT OR NOT GZIP OR NOT STRACE)
  message(FATAL_ERROR "git and gzip, which make the source archive, and strace, which traces the steps, "
                      "must be installed for the build record to name them")
endif()
dpkg_packages_of(build_depends ${files} ${GIT} ${GZIP} ${STRACE})
list(JOIN build_depends ",\n " build_depends)
# "name (= version) integrity", as npm ci installs them.
file(READ ${source_dir}/packaging/sbom/package-lock.json lock)
string(JSON count LENGTH "${lock}" packages)
math(EXPR last "${count} - 1")
set(npm_packages "")
foreach(i RANGE ${last})
  string(JSON path MEMBER "${lock}" packages ${i})
  if(path MATCHES "^node_modules/(.+)$")
    set(npm_name ${CMAKE_MATCH_1})
    string(JSON npm_version GET "${lock}" packages ${path} version)
    string(JSON integrity GET "${lock}" packages ${path} integrity)
    list(APPEND npm_packages "${npm_name} (= ${npm_version}) ${integrity}")
  endif()
endforeach()
list(SORT npm_packages)
list(JOIN npm_packages "\n " npm_packages)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

set(text "Format: 1.0\nSource: ${package}\nBinary: ${package}\nArchitecture: ${architectures}\n")
string(APPEND text "Version: ${version}\n")
if(NOT release_commit STREQUAL "")
  string(APPEND text "Git-Commit: ${release_commit}\n")
endif()
string(APPEND text "Checksums-Sha256:${checksums}\nBuild-Architecture: ${build_architecture}\n")
string(APPEND text "Environment:\n SOURCE_DATE_EPOCH=\"${epoch}\"\n")
string(APPEND text "Installed-Build-Depends:\n ${build_depends}\n")
string(APPEND text "Npm-Packages:\n ${npm_packages}\n")
# What signing changes and adds, by kind as MANIFEST lists them, as the
# release file's kinds say.
file(READ ${source_dir}/packaging/release.json release)
string(JSON kind_count LENGTH "${release}" kinds)
math(EXPR last_kind "${kind_count} - 1")
foreach(does IN ITEMS in-place remade added)
  set(signing_${does} "")
endforeach()
foreach(index RANGE ${last_kind})
  string(JSON kind GET "${release}" kinds ${index} kind)
  string(JSON does GET "${release}" kinds ${index} signing does)
  string(JSON system ERROR_VARIABLE no_system GET "${release}" kinds ${index} signing system)
  if(NOT no_system)
    string(APPEND kind " (${system})")
  endif()
  if(NOT does STREQUAL "nothing")
    list(APPEND signing_${does} "${kind}")
  endif()
endforeach()
foreach(does IN ITEMS in-place remade added)
  list(JOIN signing_${does} ", " signing_${does})
endforeach()
string(APPEND text "Signing: packaging/sign, after this record was made, which holds the unsigned files' sums,\n"
                   " changes and adds files, by kind as MANIFEST lists them:\n"
                   " signed in place: ${signing_in-place}\n"
                   " made again: ${signing_remade}\n"
                   " added: ${signing_added}\n"
                   " packaging/signing/compare-signed SIGNED REBUILT shows that a signed file is the rebuilt one\n"
                   " with signatures added, and nothing else changed.\n")
file(WRITE ${packages_dir}/${buildinfo} "${text}")
