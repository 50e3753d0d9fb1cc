# Run by cpack for Windows before fix-staged-times.cmake, between staging and packing:
# signs the staged .exe (authenticode.cmake), when a certificate is given, so
# that the .zip and the .msi, both made from these files, carry the same one.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../signing/authenticode.cmake)
set(program "${CPACK_TEMPORARY_DIRECTORY}/${CPACK_PACKAGE_NAME}.exe")
if(NOT EXISTS "${program}")
  message(FATAL_ERROR "no ${program} to sign")
endif()
# osslsigncode remove-signature gives back the unsigned bytes, for a rebuilder to
# compare, only when the length is a multiple of 8; the PE file alignment makes it.
file(SIZE "${program}" size)
math(EXPR rest "${size} % 8")
if(NOT rest EQUAL 0)
  message(FATAL_ERROR "${program} is ${size} bytes, not a multiple of 8")
endif()
authenticode_sign("${program}" "${CPACK_PACKAGE_NAME}" "${CPACK_PACKAGE_HOMEPAGE_URL}")
