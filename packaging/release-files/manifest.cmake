# manifest_file(<var> <manifest> <kind>): the file name of the one release file of
# that kind ("source", "record", ...) that MANIFEST lists.
function(manifest_file var manifest kind)
  file(STRINGS ${manifest} lines REGEX "^${kind} ")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${manifest} lists ${count} files of kind ${kind}, not one")
  endif()
  string(REGEX REPLACE "^[^ ]+ [^ ]+ " "" file "${lines}")
  set(${var} ${file} PARENT_SCOPE)
endfunction()

# manifest_files(<var> <manifest>): every file name that MANIFEST lists. Its
# readers are steps of the release, which all come before signing adds its own.
function(manifest_files var manifest)
  file(STRINGS ${manifest} lines REGEX "^[^ ]+ ")
  list(TRANSFORM lines REPLACE "^[^ ]+ [^ ]+ " "")
  set(${var} ${lines} PARENT_SCOPE)
endfunction()
