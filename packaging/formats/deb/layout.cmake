# Run at install time for the .deb only: turns the installed tree into Debian's
# layout. Debian wants the documents and manual page compressed (gzip -9n: no
# name or time stamp inside), the changelog in its own format, the licence named
# copyright, and lintian's overrides where lintian reads them.
# Expects: name (the program's), package, maintainer, prefix (the installed prefix, without DESTDIR),
# doc_dir and man_dir (relative to it), notices (those of the libraries linked in,
# which Debian wants in the copyright file too), licence (the program's, by its
# SPDX identifier), copyright (its copyright line) and licences_table
# (packaging/data/trove-classifiers).
set(root $ENV{DESTDIR}${prefix})
set(doc ${root}/${doc_dir})

set(markdown ${doc}/CHANGELOG.md)
set(changelog ${doc}/changelog)
set(format debian)
include(${CMAKE_CURRENT_LIST_DIR}/../../lib/changelog.cmake)
file(REMOVE ${doc}/CHANGELOG.md)
# The program's licence: LICENSE whole, or, for one whose text Debian keeps in
# its common licences, the copyright and where that text is, as Debian's
# policy asks (12.5).
file(STRINGS ${licences_table} licence_line REGEX "^${licence} [|]")
if(NOT licence_line MATCHES "^[^|]+[|][^|]+[|] *([^ ]+) *$")
  message(FATAL_ERROR "${licences_table} has no line for the licence ${licence}")
endif()
set(common_licence ${CMAKE_MATCH_1})
if(common_licence STREQUAL "-")
  file(READ ${doc}/LICENSE licence_text)
else()
  set(licence_text "${copyright}\n\nLicensed under ${licence}. On Debian systems, its full text is in\n${common_licence}.\n")
endif()
file(READ ${notices} notices_text)
file(WRITE ${doc}/copyright "${licence_text}\n${notices_text}")
file(REMOVE ${doc}/LICENSE ${doc}/THIRD-PARTY-NOTICES)
file(CHMOD ${doc}/changelog ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(
  COMMAND gzip -9n ${doc}/changelog ${doc}/README.md ${root}/${man_dir}/man1/${name}.1
  COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${prefix}/share/lintian/overrides
     RENAME ${package}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
