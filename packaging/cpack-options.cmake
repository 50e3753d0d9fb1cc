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
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  # Every time stamp is the commit's: from git in the project's own checkout; in a
  # tree made by git archive, from the line git wrote into source-commit; else the
  # newest CHANGELOG.md entry's date, which every copy of the tree agrees on.
  execute_process(
    COMMAND git -C "${CPACK_RELEASE_SOURCE_DIR}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_QUIET)
  file(STRINGS "${CPACK_RELEASE_SOURCE_DIR}/packaging/source-commit" exported REGEX "^[0-9a-f]+ [0-9]+$")
  if(rc EQUAL 0 AND top STREQUAL CPACK_RELEASE_SOURCE_DIR)
    execute_process(
      COMMAND git -C "${CPACK_RELEASE_SOURCE_DIR}" log -1 --format=%ct
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  elseif(exported MATCHES "^[0-9a-f]+ ([0-9]+)$")
    set(epoch ${CMAKE_MATCH_1})
  else()
    file(STRINGS "${CPACK_RELEASE_SOURCE_DIR}/CHANGELOG.md" newest REGEX "^## " LIMIT_COUNT 1)
    if(NOT newest MATCHES "\\(([0-9-]+)\\)$")
      message(FATAL_ERROR "CHANGELOG.md: no '## <version> (<yyyy-mm-dd>)' heading to date the release by")
    endif()
    execute_process(
      COMMAND date -u -d ${CMAKE_MATCH_1} +%s
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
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
