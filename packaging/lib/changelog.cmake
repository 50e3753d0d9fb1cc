# Turns CHANGELOG.md into a package's changelog: each "## <version> (<yyyy-mm-dd>)"
# section becomes an entry, and each of its paragraphs and "- " items one item, with
# its further lines indented under it. In Debian's format (deb-changelog(5)) an item
# is "  * ", in rpm's (a package's %changelog section) "- ", under a heading
# "* <day> <month> <dd> <yyyy> <maintainer> - <version>-<release>".
# Expects: markdown and changelog (the input and output files), format (debian or rpm),
# package (debian), release (rpm), maintainer.
# Usage, alone: cmake -Dmarkdown=... -Dchangelog=... -Dformat=debian -Dpackage=... -Dmaintainer=... -P changelog.cmake
if(format STREQUAL "debian")
  set(bullet "  * ")
  set(indent "    ")
elseif(format STREQUAL "rpm")
  set(bullet "- ")
  set(indent "  ")
else()
  message(FATAL_ERROR "changelog.cmake: format is '${format}', not debian or rpm")
endif()
file(READ ${markdown} text)
# Kept out of CMake's list syntax until the end: ";" separates, "[" "]" group,
# and "\" escapes what follows, so that a line ending in one would swallow the next.
string(ASCII 1 semicolon)
string(ASCII 2 open_bracket)
string(ASCII 3 close_bracket)
string(ASCII 4 backslash)
string(REPLACE "\\" "${backslash}" text "${text}")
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
    if(format STREQUAL "debian")
      set(date_format -R)
    else()
      set(date_format "+%a %b %d %Y")
    endif()
    execute_process(
      COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C --unset=LANGUAGE date -u ${date_format} -d ${date}
      OUTPUT_VARIABLE entry_date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    if(format STREQUAL "debian")
      string(APPEND out "${package} (${version}) unstable; urgency=medium\n\n${entry}\n -- ${maintainer}  ${entry_date}\n\n")
    else()
      string(APPEND out "* ${entry_date} ${maintainer} - ${version}-${release}\n${entry}\n")
    endif()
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
    string(APPEND entry "${bullet}${CMAKE_MATCH_1}\n")
    set(in_item ON)
  else()
    string(STRIP "${line}" line)
    if(in_item)
      string(APPEND entry "${indent}${line}\n")
    else()
      string(APPEND entry "${bullet}${line}\n")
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
string(REPLACE "${backslash}" "\\" out "${out}")
if(format STREQUAL "rpm")
  string(REPLACE "%" "%%" out "${out}")  # rpm expands macros in a changelog
endif()
file(WRITE ${changelog} "${out}\n")
