# Writes SHA256SUMS over every release file that MANIFEST lists, taking each
# file's SHA-256 from the build record (which hashed them) and hashing the record,
# and refuses a release folder that holds a file MANIFEST does not list, or lacks
# one it lists.
# Run by packaging/release, last. Expects: packages_dir.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/manifest.cmake)
manifest_file(buildinfo ${packages_dir}/MANIFEST record)
manifest_file(sums ${packages_dir}/MANIFEST sums)
manifest_files(listed ${packages_dir}/MANIFEST)

file(STRINGS ${packages_dir}/${buildinfo} recorded REGEX "^ [0-9a-f]+ [0-9]+ [^ ]+$")
foreach(line IN LISTS recorded)
  string(REGEX MATCH "^ ([0-9a-f]+) [0-9]+ (.+)$" line "${line}")
  set(sha256_${CMAKE_MATCH_2} ${CMAKE_MATCH_1})
endforeach()
file(SHA256 ${packages_dir}/${buildinfo} sha256_${buildinfo})

string(REPLACE "[" "[[]" glob_dir "${packages_dir}")  # a path, not a pattern
file(GLOB present LIST_DIRECTORIES true RELATIVE ${packages_dir} "${glob_dir}/*")
list(REMOVE_ITEM present ${sums})
set(unlisted ${present})
list(REMOVE_ITEM unlisted ${listed})
if(unlisted)
  list(JOIN unlisted ", " unlisted)
  message(FATAL_ERROR "${packages_dir} holds files that MANIFEST does not list: ${unlisted}")
endif()

list(REMOVE_ITEM listed ${sums})
list(SORT listed)
set(text "")
foreach(file IN LISTS listed)
  if(NOT EXISTS ${packages_dir}/${file})
    message(FATAL_ERROR "${packages_dir}/${file}, which MANIFEST lists, is missing")
  elseif(NOT DEFINED sha256_${file})
    message(FATAL_ERROR "${packages_dir}/${buildinfo} does not record ${file}")
  endif()
  string(APPEND text "${sha256_${file}}  ${file}\n")
endforeach()
file(WRITE ${packages_dir}/${sums} "${text}")
list(LENGTH listed count)
message(STATUS "${packages_dir}: ${count} release files and ${sums}")
