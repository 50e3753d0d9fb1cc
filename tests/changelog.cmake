# Converts the Markdown changelog fixtures into Debian's and rpm's changelogs, as the
# .deb and .rpm are made: a two-release fixture must give the expected files byte
# for byte, and the Debian one read back, with dpkg-parsechangelog, as two entries in
# order with one item per paragraph or "- " item; a fixture with a malformed heading
# must be refused.
# Usage: cmake -DCONVERT=<changelog.cmake> -DFIXTURES=<folder> -DWORK_DIR=<folder>
#              -DDPKG_PARSECHANGELOG=<program or empty> -P changelog.cmake
file(MAKE_DIRECTORY ${WORK_DIR})
set(ENV{LC_ALL} C)  # dpkg-parsechangelog's words are read below
unset(ENV{LANGUAGE})
function(convert markdown changelog format)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -Dmarkdown=${markdown} -Dchangelog=${changelog} -Dformat=${format}
            -Dpackage=pkg -Drelease=1 "-Dmaintainer=A Maintainer <maintainer@example.invalid>" -P ${CONVERT}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(rc ${rc} PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

foreach(format IN ITEMS debian rpm)
  convert(${FIXTURES}/two-releases.md ${WORK_DIR}/two-releases.${format} ${format})
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "two-releases.md was not converted to ${format}:\n${err}")
  endif()
  file(READ ${WORK_DIR}/two-releases.${format} got)
  file(READ ${FIXTURES}/two-releases.${format} expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "two-releases.md converts to ${format} as:\n${got}\nnot as:\n${expected}")
  endif()
  message(STATUS "two-releases.md converts to ${format} as expected")
endforeach()

convert(${FIXTURES}/bad-heading.md ${WORK_DIR}/bad-heading debian)
string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
if(rc EQUAL 0 OR NOT err MATCHES "a heading is not '## <version> \\(<yyyy-mm-dd>\\)': ## 1.1 - 2026-12-20")
  message(FATAL_ERROR "bad-heading.md was not refused with the heading named (status ${rc}):\n${err}")
endif()
message(STATUS "bad-heading.md is refused")

if(NOT DPKG_PARSECHANGELOG)
  # The test's SKIP_REGULAR_EXPRESSION turns this line into a skip.
  message("skipped: dpkg-parsechangelog (dpkg-dev) is not installed to read the result back")
  return()
endif()
execute_process(
  COMMAND ${DPKG_PARSECHANGELOG} -l ${WORK_DIR}/two-releases.debian --all --format rfc822
  OUTPUT_VARIABLE parsed RESULT_VARIABLE rc COMMAND_ECHO NONE)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-parsechangelog cannot read the result")
endif()
string(REGEX REPLACE "[][;]" "_" parsed_flat "${parsed}")  # no list syntax in what is split below
string(REGEX MATCHALL "\nVersion: [^\n]+" versions "\n${parsed_flat}")
string(REGEX MATCHALL "Changes:\n( [^\n]*\n?)+" changes "${parsed_flat}")
set(counts "")
foreach(change IN LISTS changes)
  string(REGEX MATCHALL "\n   \\* " items "${change}")
  list(LENGTH items count)
  list(APPEND counts ${count})
endforeach()
if(NOT versions STREQUAL "\nVersion: 1.1;\nVersion: 1.0" OR NOT counts STREQUAL "3;3")
  message(FATAL_ERROR "dpkg-parsechangelog reads versions '${versions}' with items '${counts}', "
                      "not 1.1 with 3 and 1.0 with 3:\n${parsed}")
endif()
message(STATUS "dpkg-parsechangelog reads 1.1 with 3 items, then 1.0 with 3")
