# Which versions a release may have: those whose order Windows Installer sees.
# Usage: cmake -DRELEASE_VERSION_CMAKE=<cmake/release-version.cmake> -P release_version.cmake
include(${RELEASE_VERSION_CMAKE})
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)
# version, and "ok" or what the refusal says
set(cases
  "1.0|ok" "1.0.0|ok" "255.255.65535|ok" "0.0.1|ok"
  "1.0.0.1|not two or three numbers" "1|not two or three numbers" "1.0-rc1|not two or three numbers"
  "256.0|first two fields" "1.256.0|first two fields" "1.0.65536|third field")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 version)
  list(GET case 1 wanted)
  release_version_error(error ${version})
  if(wanted STREQUAL "ok")
    expect("version ${version}" "${error}" "")
  elseif(NOT error MATCHES "${wanted}")
    message(FATAL_ERROR "version ${version} is not refused for '${wanted}': '${error}'")
  else()
    message(STATUS "version ${version} is refused: ${error}")
  endif()
endforeach()
