# Run at install time for the .deb only: turns the installed tree into Debian's
# layout. Debian wants the documents and manual page compressed (gzip -9n: no
# name or time stamp inside), the changelog in its own format, the licence named
# copyright, and lintian's overrides where lintian reads them.
# Expects: package, maintainer, prefix (the installed prefix, without DESTDIR),
# doc_dir and man_dir (relative to it).
set(root $ENV{DESTDIR}${prefix})
set(doc ${root}/${doc_dir})

# CHANGELOG.md's sections ("## <version> (<yyyy-mm-dd>)", then prose and "- "
# items) become Debian changelog entries.
file(READ ${doc}/CHANGELOG.md markdown)
string(ASCII 1 semicolon)  # kept out of CMake's list separator until the end
string(REPLACE ";" "${semicolon}" markdown "${markdown}")
string(REGEX MATCHALL "\n## [^\n]*\n([^#][^\n]*\n|\n)*" sections "${markdown}")
set(debian "")
foreach(section IN LISTS sections)
  if(NOT section MATCHES "^\n## ([^ ]+) \\(([0-9]+)-([0-9]+)-([0-9]+)\\)\n(.*)$")
    message(FATAL_ERROR "CHANGELOG.md: a heading is not '## <version> (<yyyy-mm-dd>)':${section}")
  endif()
  set(version ${CMAKE_MATCH_1})
  set(body "${CMAKE_MATCH_5}")
  execute_process(
    COMMAND date -u -R -d ${CMAKE_MATCH_2}-${CMAKE_MATCH_3}-${CMAKE_MATCH_4}
    OUTPUT_VARIABLE date OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)

  # Each paragraph and item becomes a "  * " item, its further lines indented under it.
  string(STRIP "${body}" body)
  string(REGEX REPLACE "\n\n+" "\n" body "\n${body}")
  string(REPLACE "\n- " "\n" body "${body}")
  string(REGEX REPLACE "\n([^ ])" "\n* \\1" body "${body}")
  string(REPLACE "\n" "\n  " body "${body}")
  string(APPEND debian "${package} (${version}) unstable; urgency=medium\n${body}\n\n -- ${maintainer}  ${date}\n\n")
endforeach()
string(STRIP "${debian}" debian)
string(REPLACE "${semicolon}" ";" debian "${debian}")
file(WRITE ${doc}/changelog "${debian}\n")
file(REMOVE ${doc}/CHANGELOG.md)
file(RENAME ${doc}/LICENSE ${doc}/copyright)
file(CHMOD ${doc}/changelog PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(
  COMMAND gzip -9n ${doc}/changelog ${doc}/README.md ${root}/${man_dir}/man1/Ass_1_QX480317625.1
  COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${prefix}/share/lintian/overrides
     RENAME ${package}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
