# Run by cpack between staging and packing: gives every staged file and folder the
# time SOURCE_DATE_EPOCH and every folder, the top one too, mode 755, so that a
# package does not depend on when, or under which umask, it was made. (Files
# already have the modes their install rules give them.)
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)  # SOURCE_DATE_EPOCH, set in per-package.cmake
string(REPLACE "[" "[[]" glob_dir "${CPACK_TEMPORARY_DIRECTORY}")  # a path, not a pattern
file(GLOB_RECURSE entries LIST_DIRECTORIES true "${glob_dir}/*")
foreach(entry IN LISTS entries ITEMS "${CPACK_TEMPORARY_DIRECTORY}")
  if(IS_DIRECTORY "${entry}")
    file(CHMOD "${entry}" PERMISSIONS
         OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  endif()
endforeach()
execute_process(
  COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 touch -c -t ${stamp} "${CPACK_TEMPORARY_DIRECTORY}" ${entries}
  COMMAND_ERROR_IS_FATAL ANY)
