# Takes the packages that each package preset made from its folder into the
# release folder, checking that each was made from this commit, time stamp and
# version, and writes the release's MANIFEST: one line per release file,
# "<kind> <target> <file>", sorted, with the release-wide files (the source
# archive, the installer, the container image index, the SBOM, the build record,
# SHA256SUMS and MANIFEST itself) whose steps come next, and the two that signing adds (the release key and
# SHA256SUMS.asc), with "-" for a target. Every reader of the release takes the
# file names from it.
# Run by packaging/release, after the packages and the source archive.
# Expects: source_dir, packages_dir (the release folder, holding only the source
# archive), cpack_dirs (the package presets' folders), name, version.
cmake_policy(VERSION 3.25)
unset(ENV{RELEASE_COMMIT})  # what git says now, not what the builds were told
include(${CMAKE_CURRENT_LIST_DIR}/../lib/commit.cmake)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
release_info(expected ${version} ${epoch})

set(stale "")
set(released "")
set(lines "")
foreach(dir IN LISTS cpack_dirs)
  string(REPLACE "[" "[[]" glob_dir "${dir}")  # a path, not a pattern
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${dir} "${glob_dir}/*")
  foreach(file IN LISTS files)
    if(file MATCHES "\\.(info|manifest)$")
      continue()
    endif()
    set(info "")
    if(EXISTS ${dir}/${file}.info)
      file(READ ${dir}/${file}.info info)
    endif()
    if(NOT info STREQUAL expected OR NOT EXISTS ${dir}/${file}.manifest)
      list(APPEND stale ${dir}/${file})
    elseif(file IN_LIST released)
      message(FATAL_ERROR "two package presets made ${file}")
    else()
      list(APPEND released ${file})
      file(STRINGS ${dir}/${file}.manifest line)
      list(APPEND lines "${line}")
      file(COPY_FILE ${dir}/${file} ${packages_dir}/${file})
    endif()
  endforeach()
endforeach()
if(stale)
  list(JOIN stale "\n  " stale)
  message(FATAL_ERROR "not made from commit ${shown_commit} at ${epoch} as version ${version}, "
                      "so not taken into the release:\n  ${stale}")
endif()
if(NOT EXISTS ${packages_dir}/${name}-${version}.tar.gz)
  message(FATAL_ERROR "${packages_dir}/${name}-${version}.tar.gz, the source archive, is missing")
endif()
list(APPEND lines "source - ${name}-${version}.tar.gz" "sbom - ${name}-${version}.cdx.json"
     "installer - install.sh" "image - ${name}-${version}-oci.tar"
     "record - ${name}-${version}.buildinfo" "sums - SHA256SUMS" "manifest - MANIFEST"
     "key - release-key.asc" "signature - SHA256SUMS.asc")
list(SORT lines)
list(JOIN lines "\n" lines)
file(WRITE ${packages_dir}/MANIFEST "${lines}\n")
