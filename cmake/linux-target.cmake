# The release's targets, for CMakeLists.txt and the toolchain files, which run
# before project() and again in every try_compile: packaging/lib/plan.py writes
# them from packaging/release.json (each field described in
# packaging/release.schema.json) as CMake variables, once a build folder, and
# try_compile's projects are handed that file's path. Included, it sets:
# RELEASE_TARGETS (every target's name), RELEASE_TARGET_COLUMNS (the fields,
# with debian_arch: a Linux target's name, "-" for Windows') and
# RELEASE_TARGET_<target>_<column> for each, a list field joined with commas;
# LINUX_TARGETS and LINUX_TARGET_COLUMNS, the Linux ones, and
# LINUX_TARGET_<arch>_<column> for each; RELEASE_WINDOWS_TARGET.
# linux_target(<triplet>): that target's fields as TARGET_<COLUMN> for each column
# (TARGET_TRIPLET, TARGET_DEBIAN_ARCH, TARGET_QEMU, ...), and TARGET_FOUND.
get_filename_component(RELEASE_FILE ${CMAKE_CURRENT_LIST_DIR}/../packaging/release.json REALPATH)
# plan.py's own interpreter, as packaging/data/plan-tools names it; another
# system's builder may name its own.
set(RELEASE_PYTHON /usr/bin/python3 CACHE FILEPATH "The Python 3 that reads packaging/release.json")
if(NOT RELEASE_TARGETS_FILE)
  set(RELEASE_TARGETS_FILE ${CMAKE_BINARY_DIR}/release-targets.cmake)
  execute_process(
    COMMAND ${RELEASE_PYTHON} ${CMAKE_CURRENT_LIST_DIR}/../packaging/lib/plan.py describe-targets ${RELEASE_FILE} ${RELEASE_TARGETS_FILE}
    RESULT_VARIABLE _described ERROR_VARIABLE _why)
  if(NOT _described EQUAL 0)
    message(FATAL_ERROR "cannot read the release's targets: ${_why}")
  endif()
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES RELEASE_TARGETS_FILE)
include(${RELEASE_TARGETS_FILE})

function(linux_target triplet)
  set(TARGET_FOUND OFF PARENT_SCOPE)
  foreach(arch IN LISTS LINUX_TARGETS)
    if(LINUX_TARGET_${arch}_triplet STREQUAL triplet)
      set(TARGET_FOUND ON PARENT_SCOPE)
      foreach(column IN LISTS LINUX_TARGET_COLUMNS)
        string(TOUPPER "${column}" name)
        set(TARGET_${name} "${LINUX_TARGET_${arch}_${column}}" PARENT_SCOPE)
      endforeach()
    endif()
  endforeach()
endfunction()
