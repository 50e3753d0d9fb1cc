# Takes the packages that each package preset made from its folder into the
# release folder, checking that each was made from this commit, time stamp and
# version, and writes the release's MANIFEST: one line per release file,
# "<kind> <target> <file>", sorted: each package taken, as the release
# description names it, and the files the release step makes next, once for
# the whole release ("-" for a target) or once for each target the packages
# are for. What packaging/sign adds is listed by it, once it is there. Every
# reader of the release takes the file names from MANIFEST.
# Run by packaging/release, after the packages and the source archive.
# Expects: source_dir, packages_dir (the release folder, holding only the source
# archive), cpack_dirs (the package presets' folders), description.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/commit.cmake)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(epoch $ENV{SOURCE_DATE_EPOCH})
endif()
file(READ ${description} facts)
string(JSON version GET "${facts}" version)
release_info(expected ${version} ${epoch})

# The description's files, by name: "<kind> <target> <made_by>".
string(JSON count LENGTH "${facts}" files)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${facts}" files ${i})
  foreach(field kind target name made_by)
    string(JSON ${field} GET "${file}" ${field})
  endforeach()
  set(described_${name} "${kind};${target};${made_by}")
endforeach()

set(stale "")
set(targets "")
set(released "")
set(lines "")
foreach(dir IN LISTS cpack_dirs)
  string(REPLACE "[" "[[]" glob_dir "${dir}")  # a path, not a pattern
  file(GLOB files LIST_DIRECTORIES false RELATIVE ${dir} "${glob_dir}/*")
  foreach(file IN LISTS files)
    if(file MATCHES "\\.info$")
      continue()
    endif()
    if(NOT DEFINED described_${file})
      message(FATAL_ERROR "${dir}/${file} is none of the release's files (packaging/release.json)")
    endif()
    set(info "")
    if(EXISTS ${dir}/${file}.info)
      file(READ ${dir}/${file}.info info)
    endif()
    list(GET described_${file} 2 made_by)
    if(NOT made_by STREQUAL "cpack")
      message(FATAL_ERROR "${dir}/${file} is made by ${made_by}, not by a target's build")
    endif()
    if(NOT info STREQUAL expected)
      list(APPEND stale ${dir}/${file})
    elseif(file IN_LIST released)
      message(FATAL_ERROR "two package presets made ${file}")
    else()
      list(APPEND released ${file})
      list(GET described_${file} 0 kind)
      list(GET described_${file} 1 target)
      list(APPEND lines "${kind} ${target} ${file}")
      list(APPEND targets ${target})
      file(COPY_FILE ${dir}/${file} ${packages_dir}/${file})
    endif()
  endforeach()
endforeach()
if(stale)
  list(JOIN stale "\n  " stale)
  message(FATAL_ERROR "not made from commit ${shown_commit} at ${epoch} as version ${version}, "
                      "so not taken into the release:\n  ${stale}")
endif()
# The release step's own files: the whole release's, and each target's of those it has.
foreach(i RANGE ${last})
  string(JSON file GET "${facts}" files ${i})
  foreach(field kind target name made_by)
    string(JSON ${field} GET "${file}" ${field})
  endforeach()
  if(made_by STREQUAL "release" AND (target STREQUAL "-" OR target IN_LIST targets))
    list(APPEND lines "${kind} ${target} ${name}")
    if(kind STREQUAL "source" AND NOT EXISTS ${packages_dir}/${name})
      message(FATAL_ERROR "${packages_dir}/${name}, the source archive, is missing")
    endif()
  endif()
endforeach()
list(SORT lines)
list(JOIN lines "\n" lines)
file(WRITE ${packages_dir}/MANIFEST "${lines}\n")
