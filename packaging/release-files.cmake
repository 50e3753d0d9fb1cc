# The release-wide files, made once after every package: takes the packages that
# each package preset made from its folder into the release folder, checking that
# each was made from this commit, time stamp and version, then writes the SBOM
# <name>-<version>.cdx.json (sbom.cmake), the build record
# <name>-<version>.buildinfo and SHA256SUMS over exactly the files there.
# Run by packaging/release, after the packages and the source archive.
# Expects: source_dir, packages_dir (the release folder, holding only the source
# archive), cpack_dirs (the package presets' folders), traced (the files the builds
# ran and read, one a line), name, version, package (the Debian package's name).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
unset(ENV{RELEASE_COMMIT})  # what git says now, not what the builds were told
include(${CMAKE_CURRENT_LIST_DIR}/commit.cmake)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
release_info(expected ${version} ${epoch})

set(stale "")
set(released "")
set(index 0)
foreach(dir IN LISTS cpack_dirs)
  math(EXPR index "${index} + 1")
  set(released_${index} "")
  string(REPLACE "[" "[[]" glob_dir "${dir}")  # a path, not a pattern
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${dir} "${glob_dir}/*")
  foreach(file IN LISTS files)
    if(file MATCHES "\\.info$")
      continue()
    endif()
    set(info "")
    if(EXISTS ${dir}/${file}.info)
      file(READ ${dir}/${file}.info info)
    endif()
    if(NOT info STREQUAL expected)
      list(APPEND stale ${dir}/${file})
    elseif(file IN_LIST released)
      message(FATAL_ERROR "two package presets made ${file}")
    else()
      list(APPEND released ${file})
      list(APPEND released_${index} ${file})
      file(COPY_FILE ${dir}/${file} ${packages_dir}/${file})
    endif()
  endforeach()
endforeach()
if(stale)
  list(JOIN stale "\n  " stale)
  message(FATAL_ERROR "not made from commit ${shown_commit} at ${epoch} as version ${version}, "
                      "so not taken into the release:\n  ${stale}")
endif()
set(source_archive ${name}-${version}.tar.gz)
if(NOT EXISTS ${packages_dir}/${source_archive})
  message(FATAL_ERROR "${packages_dir}/${source_archive} is missing")
endif()
list(APPEND released ${source_archive})
include(${CMAKE_CURRENT_LIST_DIR}/sbom.cmake)
list(APPEND released ${sbom})
list(SORT released)

set(architectures source)
set(checksums "")
foreach(file IN LISTS released)
  if(file MATCHES "_([a-z0-9]+)\\.deb$")
    list(APPEND architectures ${CMAKE_MATCH_1})
  endif()
  file(SHA256 ${packages_dir}/${file} sha256_${file})
  file(SIZE ${packages_dir}/${file} size)
  string(APPEND checksums "\n ${sha256_${file}} ${size} ${file}")
endforeach()
list(SORT architectures)
list(JOIN architectures " " architectures)

# Every package whose files the builds ran or read, and what makes the source
# archive from the commit, whether it was made here or is the rebuilder's input.
file(STRINGS ${traced} files)
find_program(GIT git)
find_program(GZIP gzip)
if(NOT GIT OR NOT GZIP)
  message(FATAL_ERROR "git and gzip, which make the source archive, must be installed for the "
                      "build record to name them")
endif()
dpkg_packages_of(build_depends ${files} ${GIT} ${GZIP})
list(JOIN build_depends ",\n " build_depends)
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE build_architecture
                OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

# In the form of Debian's .buildinfo (deb-buildinfo(5)), without the fields that
# change from build to build (date, path, kernel).
set(buildinfo ${name}-${version}.buildinfo)
set(text "Format: 1.0\nSource: ${package}\nBinary: ${package}\nArchitecture: ${architectures}\n")
string(APPEND text "Version: ${version}\n")
if(NOT release_commit STREQUAL "")
  string(APPEND text "Git-Commit: ${release_commit}\n")
endif()
string(APPEND text "Checksums-Sha256:${checksums}\nBuild-Architecture: ${build_architecture}\n")
string(APPEND text "Environment:\n SOURCE_DATE_EPOCH=\"${epoch}\"\n")
string(APPEND text "Installed-Build-Depends:\n ${build_depends}\n")
file(WRITE ${packages_dir}/${buildinfo} "${text}")
file(SHA256 ${packages_dir}/${buildinfo} sha256_${buildinfo})
list(APPEND released ${buildinfo})
list(SORT released)

set(sums "")
foreach(file IN LISTS released)
  string(APPEND sums "${sha256_${file}}  ${file}\n")
endforeach()
file(WRITE ${packages_dir}/SHA256SUMS "${sums}")
list(LENGTH released count)
message(STATUS "${packages_dir}: ${count} release files and SHA256SUMS")
