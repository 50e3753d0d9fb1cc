# Read by cpack for each package it makes, before it stages the files.

# A release is for any system of its kind, which only a static program runs on.
if(NOT CPACK_PROGRAM_LINKED_STATICALLY)
  message(FATAL_ERROR "The program is linked dynamically, as no static C and C++ libraries were "
                      "found, and a release must run with no library beside it: install them "
                      "(libc6-dev and libstdc++-12-dev on Debian, glibc-static and libstdc++-static "
                      "on Fedora) and configure again")
endif()

# What ends up in a package must not depend on who packs it, or where, or when.
set(ENV{TZ} UTC0)  # a .zip stores local times

# The commit, and its time, which every time stamp is unless SOURCE_DATE_EPOCH says
# otherwise: from git in the project's own checkout (not in another repository the
# tree sits in); in a tree made by git archive, from the line it wrote into
# source-commit; else there is no commit, and the newest CHANGELOG.md entry's date,
# which every copy of the tree agrees on, dates the release.
set(release_commit "")
set(release_from_checkout OFF)
execute_process(
  COMMAND git -C "${CPACK_RELEASE_SOURCE_DIR}" rev-parse --show-toplevel
  OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
file(STRINGS "${CPACK_RELEASE_SOURCE_DIR}/packaging/source-commit" exported REGEX "^[0-9a-f]+ [0-9]+$")
if(rc EQUAL 0 AND top STREQUAL CPACK_RELEASE_SOURCE_DIR)
  set(release_from_checkout ON)
  execute_process(
    COMMAND git -C "${CPACK_RELEASE_SOURCE_DIR}" log -1 --format=%H%n%ct
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" commit "${commit}")
  list(GET commit 0 release_commit)
  list(GET commit 1 epoch)
elseif(exported MATCHES "^([0-9a-f]+) ([0-9]+)$")
  set(release_commit ${CMAKE_MATCH_1})
  set(epoch ${CMAKE_MATCH_2})
else()
  file(STRINGS "${CPACK_RELEASE_SOURCE_DIR}/CHANGELOG.md" newest REGEX "^## " LIMIT_COUNT 1)
  if(NOT newest MATCHES "\\(([0-9-]+)\\)$")
    message(FATAL_ERROR "CHANGELOG.md: no '## <version> (<yyyy-mm-dd>)' heading to date the release by")
  endif()
  execute_process(
    COMMAND date -u -d ${CMAKE_MATCH_1} +%s
    OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
endif()
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()

# The notices of the libraries linked in, installed with the documents.
set(map "${CPACK_LINK_MAP}")
set(build_dir "${CPACK_BUILD_DIR}")
set(out_dir "${CPACK_NOTICES_DIR}")
set(title "${CPACK_PACKAGE_NAME} ${CPACK_PACKAGE_VERSION} for ${CPACK_SYSTEM_NAME}")
set(source_archive "${CPACK_PACKAGE_NAME}-${CPACK_PACKAGE_VERSION}.tar.gz")
file(MAKE_DIRECTORY ${out_dir})
include(${CMAKE_CURRENT_LIST_DIR}/notices.cmake)

if(CPACK_GENERATOR STREQUAL "DEB")
  set(CPACK_CUSTOM_INSTALL_VARIABLES DEBIAN_LAYOUT=ON)
endif()
