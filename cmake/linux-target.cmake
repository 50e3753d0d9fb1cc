# linux_target(<triplet>): reads that target's line of cmake/linux-targets into
# TARGET_TRIPLET, TARGET_PROCESSOR, TARGET_DEBIAN_ARCH, TARGET_RPM_ARCH, TARGET_QEMU,
# TARGET_ARCHIVE_NAME, TARGET_ELF_MACHINE, TARGET_ELF_CLASS and TARGET_RELRO, and
# TARGET_FOUND.
function(linux_target triplet)
  file(STRINGS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/linux-targets lines REGEX "^${triplet} ")
  set(TARGET_FOUND OFF PARENT_SCOPE)
  if(NOT lines)
    return()
  endif()
  set(TARGET_FOUND ON PARENT_SCOPE)
  string(REGEX REPLACE " *\\| *" ";" fields "${lines}")
  set(names TRIPLET PROCESSOR DEBIAN_ARCH RPM_ARCH QEMU ARCHIVE_NAME ELF_MACHINE ELF_CLASS RELRO)
  foreach(name value IN ZIP_LISTS names fields)
    string(STRIP "${value}" value)
    set(TARGET_${name} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()
