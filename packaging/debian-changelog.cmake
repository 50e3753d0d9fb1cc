# Turns CHANGELOG.md into a Debian changelog: each "## <version> (<yyyy-mm-dd>)" section
# becomes an entry, and each of its paragraphs and "- " items one "  * " item, with
# its further lines indented under it.
# Expects: markdown and debian (the input and output files), package, maintainer.
# Usage, alone: cmake -Dmarkdown=... -Ddebian=... -Dpackage=... -Dmaintainer=... -P debian-changelog.cmake
file(READ ${markdown} text)
# Kept out of CMake's list syntax until the end: ";" separates, and "[" "]" group.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(REPLACE ";" "${semicolon}" text "${text}")
string(REPLACE "[" "${open_bracket}" text "${text}")
string(REPLACE "]" "${close_bracket}" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(out "")
set(version "")   # of the entry being read; empty before the first
set(entry "")     # its items so far
set(in_item OFF)  # whether the line before continues an item

macro(finish_entry)
  if(NOT version STREQUAL "")
    if(entry STREQUAL "")
      message(FATAL_ERROR "${markdown}: the entry for ${version} says nothing")
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C --unset=LANGUAGE date -u -R -d ${date}
      OUTPUT_VARIABLE rfc_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(APPEND out "${package} (${version}) unstable; urgency=medium\n\n${entry}\n -- ${maintainer}  ${rfc_date}\n\n")
  endif()
endmacro()

foreach(line IN LISTS lines)
  if(line MATCHES "^#")
    if(NOT line MATCHES "^## ")
      if(version STREQUAL "")
        continue()  # the title, above the first entry
      endif()
      message(FATAL_ERROR "${markdown}: a heading inside the entry for ${version}: ${line}")
    endif()
    if(NOT line MATCHES "^## ([^ ]+) \\(([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9])\\)$")
      message(FATAL_ERROR "${markdown}: a heading is not '## <version> (<yyyy-mm-dd>)': ${line}")
    endif()
    finish_entry()
    set(version ${CMAKE_MATCH_1})
    set(date ${CMAKE_MATCH_2})
    set(entry "")
    set(in_item OFF)
  elseif(version STREQUAL "")
    continue()  # text above the first entry
  elseif(line MATCHES "^[ \t]*$")
    set(in_item OFF)
  elseif(line MATCHES "^- (.*)$")
    string(APPEND entry "  * ${CMAKE_MATCH_1}\n")
    set(in_item ON)
  else()
    string(STRIP "${line}" line)
    if(in_item)
      string(APPEND entry "    ${line}\n")
    else()
      string(APPEND entry "  * ${line}\n")
      set(in_item ON)
    endif()
  endif()
endforeach()
finish_entry()
if(out STREQUAL "")
  message(FATAL_ERROR "${markdown}: no '## <version> (<yyyy-mm-dd>)' entry")
endif()

string(STRIP "${out}" out)
string(REPLACE "${semicolon}" ";" out "${out}")
string(REPLACE "${open_bracket}" "[" out "${out}")
string(REPLACE "${close_bracket}" "]" out "${out}")
file(WRITE ${debian} "${out}\n")
