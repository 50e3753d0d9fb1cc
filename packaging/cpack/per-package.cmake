# Read by cpack for each package it makes, before it stages the files.

# A release is for any system of its kind, which only a static program runs on.
if(NOT CPACK_PROGRAM_LINKED_STATICALLY)
  message(FATAL_ERROR "The program is linked dynamically, as no static C and C++ libraries were "
                      "found, and a release must run with no library beside it: install them "
                      "(libc6-dev and libstdc++-12-dev on Debian, glibc-static and libstdc++-static "
                      "on Fedora) and configure again")
endif()

# A package holds a program its tests ran, whatever processor it is for.
if(NOT CPACK_PROGRAM_RUN_BY_TESTS)
  message(FATAL_ERROR "Nothing here runs ${CPACK_SYSTEM_NAME} programs, so the tests did not run the program, "
                      "and a release package must hold a tested one: install the emulator (qemu-user, or "
                      "wine64 for Windows) and configure again")
endif()

# What ends up in a package must not depend on who packs it, or where, or when.
set(ENV{TZ} UTC0)  # a .zip stores local times

# The commit and its time, which dates every file unless SOURCE_DATE_EPOCH is set.
set(source_dir "${CPACK_RELEASE_SOURCE_DIR}")
set(commit_record "${CPACK_RELEASE_COMMIT_RECORD}")
include(${CMAKE_CURRENT_LIST_DIR}/../lib/commit.cmake)
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# The notices of the libraries linked in, installed with the documents; made in
# a function's scope, so that nothing notices.cmake sets reaches cpack's.
function(make_notices map build_dir out_dir title source_archive)
  file(MAKE_DIRECTORY ${out_dir})
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/notices.cmake)
endfunction()
make_notices("${CPACK_LINK_MAP}" "${CPACK_BUILD_DIR}" "${CPACK_NOTICES_DIR}"
             "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION} for ${CPACK_SYSTEM_NAME}"
             "${CPACK_RELEASE_SOURCE_ARCHIVE}")

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_CUSTOM_INSTALL_VARIABLES DEBIAN_LAYOUT=ON)
elseif(CPACK_GENERATOR STREQUAL "RPM")
  set(CPACK_CUSTOM_INSTALL_VARIABLES RPM_LAYOUT=ON)
  # cpack refuses to run rpmbuild in a folder whose path has a blank; it works in
  # the same folder reached through a link without one, in a folder of our own.
  if(CPACK_PACKAGE_DIRECTORY MATCHES " ")
    execute_process(COMMAND mktemp -d OUTPUT_VARIABLE link_dir OUTPUT_STRIP_TRAILING_WHITESPACE
                    COMMAND_ERROR_IS_FATAL ANY)
    file(CREATE_LINK "${CPACK_PACKAGE_DIRECTORY}" ${link_dir}/packages SYMBOLIC)
    set(CPACK_PACKAGE_DIRECTORY ${link_dir}/packages)
  endif()
  # Everything the program holds, as the notices found it.
  file(STRINGS ${CPACK_NOTICES_DIR}/licence CPACK_RPM_PACKAGE_LICENSE)
  set(CPACK_RPM_CHANGELOG_FILE ${CPACK_BUILD_DIR}/rpm-changelog)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -Dmarkdown=${CPACK_RELEASE_SOURCE_DIR}/CHANGELOG.md
            -Dchangelog=${CPACK_RPM_CHANGELOG_FILE} -Dformat=rpm -Drelease=${CPACK_RPM_PACKAGE_RELEASE}
            -Dmaintainer=${CPACK_RELEASE_MAINTAINER} -P ${CMAKE_CURRENT_LIST_DIR}/../lib/changelog.cmake
    COMMAND_ERROR_IS_FATAL ANY)
endif()
