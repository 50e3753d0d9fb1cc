# pack_zip(<folder> <zip>): packs every file under the folder into the .zip with
# Info-ZIP, sorted by path in the C locale, with no owner, Unix times or folder
# entries, and local times in UTC; so the bytes depend on the files alone.
function(pack_zip folder zip)
  string(REPLACE "[" "[[]" glob_dir "${folder}")  # a path, not a pattern
  file(GLOB_RECURSE entries RELATIVE ${folder} "${glob_dir}/*")
  list(SORT entries)  # by code point, as in the C locale
  file(REMOVE ${zip})
  # -X: no uid, gid or Unix times; -D: no folder entries, as cpack's has none.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 --unset=LANGUAGE zip -X -D -9 -q ${zip} ${entries}
    WORKING_DIRECTORY ${folder} COMMAND_ERROR_IS_FATAL ANY)
endfunction()
