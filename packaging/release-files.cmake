# Run by cpack after it has made a package. Completes the release in the packages
# folder: the .deb's own fields, the source archive (from the commit, in the
# project's git checkout), a record of what made each file, the build record
# <name>-<version>.buildinfo and SHA256SUMS, which list exactly this version's
# release files there, whichever workflows made them.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/dpkg.cmake)
set(name ${CPACK_PACKAGE_NAME})
set(version ${CPACK_PACKAGE_VERSION})
set(package ${CPACK_DEBIAN_PACKAGE_NAME})
set(source_dir ${CPACK_RELEASE_SOURCE_DIR})
set(packages_dir ${CPACK_PACKAGE_DIRECTORY})
set(records ${packages_dir}/_records)  # what made each file: its Debian packages
file(MAKE_DIRECTORY ${records})

# Libraries that cmake and dpkg-deb compress and archive with.
find_program(DPKG_DEB dpkg-deb)
set(archivers ${CPACK_ARCHIVER} ${DPKG_DEB})
set(archiver_libraries "")
foreach(archiver IN LISTS archivers)
  execute_process(COMMAND ldd ${archiver} OUTPUT_VARIABLE linked RESULT_VARIABLE rc ERROR_QUIET)
  string(REGEX MATCHALL "=> [^ ]*/lib(archive|lzma|z|zstd|bz2)\\.so[^ ]*" found "${linked}")
  string(REPLACE "=> " "" found "${found}")
  list(APPEND archiver_libraries ${found})
endforeach()

file(READ ${CPACK_NOTICES_DIR}/built-using built_using)
string(STRIP "${built_using}" built_using)
file(STRINGS ${CPACK_NOTICES_DIR}/link-packages link_packages)
find_program(GZIP gzip)
foreach(file IN LISTS CPACK_PACKAGE_FILES)
  set(tools ${CPACK_BUILD_TOOLS} ${archiver_libraries})
  if(file MATCHES "\\.deb$")
    set(deb ${file})
    set(work ${CPACK_TOPLEVEL_DIRECTORY}/deb-fields)
    include(${CMAKE_CURRENT_LIST_DIR}/deb-fields.cmake)
    list(APPEND tools ${DPKG_DEB} ${GZIP})  # gzip: the Debian layout's documents
  endif()
  dpkg_packages_of(made_with ${tools})
  list(APPEND made_with ${link_packages})
  list(REMOVE_DUPLICATES made_with)
  list(SORT made_with)
  list(JOIN made_with "\n" made_with)
  get_filename_component(file_name ${file} NAME)
  file(WRITE ${records}/${file_name} "${made_with}\n")
  # cpack copies it there only after this script; the lists below need it now.
  file(COPY_FILE ${file} ${packages_dir}/${file_name})
endforeach()

# The source archive, from the commit alone, where there is one: git archive gives
# one top folder, sorted, with the commit's time, and gzip -n adds no name or time.
if(release_from_checkout)  # and release_commit, from cpack-options.cmake
  execute_process(
    COMMAND git -C ${source_dir} status --porcelain
    OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
  if(NOT changes STREQUAL "")
    message(WARNING "The work tree has uncommitted changes: the source archive holds the commit, "
                    "not what was built")
  endif()
  find_program(GIT git)
  set(source_archive ${packages_dir}/${name}-${version}.tar.gz)
  execute_process(
    COMMAND ${GIT} -C ${source_dir} archive --format=tar --prefix=${name}-${version}/ ${release_commit}
    COMMAND ${GZIP} -9n
    OUTPUT_FILE ${source_archive} COMMAND_ERROR_IS_FATAL ANY)
  dpkg_packages_of(made_with ${GIT} ${GZIP})
  list(JOIN made_with "\n" made_with)
  file(WRITE ${records}/${name}-${version}.tar.gz "${made_with}\n")
else()
  message(STATUS "Not the project's own git checkout: no source archive is made")
endif()

# This version's release files in the folder, and what made them.
string(REPLACE "." "\\." version_pattern ${version})
file(GLOB candidates RELATIVE ${packages_dir} ${packages_dir}/*)
set(released "")
foreach(candidate IN LISTS candidates)
  if(candidate MATCHES "^${name}-${version_pattern}(-[^/]+)?\\.(tar\\.gz|zip)$"
     OR candidate MATCHES "^${package}_${version_pattern}_[a-z0-9]+\\.deb$")
    list(APPEND released ${candidate})
  endif()
endforeach()
list(SORT released)

set(architectures "")
set(checksums "")
set(build_depends "")
foreach(file IN LISTS released)
  if(file MATCHES "_([a-z0-9]+)\\.deb$")
    list(APPEND architectures ${CMAKE_MATCH_1})
  elseif(file STREQUAL "${name}-${version}.tar.gz")
    list(APPEND architectures source)
  endif()
  file(SHA256 ${packages_dir}/${file} sha256_${file})
  file(SIZE ${packages_dir}/${file} size)
  string(APPEND checksums "\n ${sha256_${file}} ${size} ${file}")
  if(NOT EXISTS ${records}/${file})
    message(FATAL_ERROR "${packages_dir}/${file} has no record of what made it: package it again")
  endif()
  file(STRINGS ${records}/${file} made_with)
  list(APPEND build_depends ${made_with})
endforeach()
list(SORT architectures)
list(JOIN architectures " " architectures)
list(REMOVE_DUPLICATES build_depends)
list(SORT build_depends)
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
string(APPEND text "Environment:\n SOURCE_DATE_EPOCH=\"$ENV{SOURCE_DATE_EPOCH}\"\n")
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
