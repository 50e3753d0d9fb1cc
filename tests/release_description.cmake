# Describes a copy of the tree whose summary (project()'s) and description (the
# release file's) hold a ";", a non-ASCII letter and what would close a bracket
# argument or a JSON string, and whose changelog is headed by a later version
# than project()'s: the description and its CMake variables must state each
# fact whole, and the release's date must be this version's entry's.
# Usage: cmake -DSOURCE_DIR=<top of the tree> -DVERSION=<project()'s version> -DWORK_DIR=<folder> -P release_description.cmake
set(tree ${WORK_DIR}/tree)
file(REMOVE_RECURSE ${WORK_DIR})
foreach(file CMakeLists.txt CHANGELOG.md cmake/linux-target.cmake cmake/release-description.cmake
             packaging/lib/json.cmake packaging/lib/plan.py packaging/release.json packaging/release.schema.json)
  get_filename_component(folder ${tree}/${file} DIRECTORY)
  file(COPY ${SOURCE_DIR}/${file} DESTINATION ${folder})
endforeach()

set(summary [==[print a report; of a café ]] ]=] \ "quoted" @name@]==])
set(description_json [==["\n@name@ écrit; a=b;c ]]\n\\ \"quoted\" ]=]"]==])
set(description [==[

Ass_1_QX480317625 écrit; a=b;c ]]
\ "quoted" ]=]]==])

file(READ ${tree}/CMakeLists.txt lists)
string(REGEX MATCH "\n  DESCRIPTION \"[^\"\n]*\"\n" line "${lists}")
if(NOT line)
  message(FATAL_ERROR "CMakeLists.txt has no project() DESCRIPTION line to change")
endif()
string(REPLACE "${line}" "\n  DESCRIPTION [===[${summary}]===]\n" changed "${lists}")
file(WRITE ${tree}/CMakeLists.txt "${changed}")
file(READ ${tree}/packaging/release.json release)
string(JSON release SET "${release}" facts description "${description_json}")
file(WRITE ${tree}/packaging/release.json "${release}")
file(READ ${tree}/CHANGELOG.md changelog)
string(REGEX MATCH "\n## ([^ ]+) \\(([0-9-]+)\\)" newest "${changelog}")
set(version_date ${CMAKE_MATCH_2})
string(REPLACE "\n## " "\n## 99.0 (2099-01-01)\n\nA later version, not yet released.\n\n## " changelog "${changelog}")
file(WRITE ${tree}/CHANGELOG.md "${changelog}")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${WORK_DIR}/build -DRELEASE_DESCRIPTION_ONLY=ON
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tree was not described:\n${out}")
endif()

# What is expected of each fact, in the description and as a variable.
set(problems "")
function(expect fact variable expected)
  string(JSON stated ERROR_VARIABLE error GET "${described}" ${fact})
  if(NOT stated STREQUAL expected)
    string(APPEND problems "\n  the description's ${fact} is [[${stated}]], not [[${expected}]]")
  endif()
  if(NOT "${${variable}}" STREQUAL expected)
    string(APPEND problems "\n  ${variable} is [[${${variable}}]], not [[${expected}]]")
  endif()
  set(problems "${problems}" PARENT_SCOPE)
endfunction()
file(READ ${WORK_DIR}/build/release.json described)
include(${WORK_DIR}/build/release.cmake)
string(SUBSTRING "${summary}" 1 -1 rest)
expect(summary RELEASE_SUMMARY "${summary}")
expect(summary_capitalised RELEASE_SUMMARY_CAPITALISED "P${rest}")
expect(description RELEASE_DESCRIPTION "${description}")
expect(release_date RELEASE_DATE "${version_date}")
expect(version RELEASE_VERSION "${VERSION}")
if(problems)
  message(FATAL_ERROR "facts not stated whole:${problems}")
endif()
message(STATUS "every fact stated whole, and the release dated ${version_date}, its version's date")
