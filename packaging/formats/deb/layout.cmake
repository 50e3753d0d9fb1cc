# Run at install time for the .deb only: turns the installed tree into Debian's
# layout. Debian wants the documents and manual page compressed (gzip -9n: no
# name or time stamp inside), the changelog in its own format, the licence named
# copyright, and lintian's overrides where lintian reads them.
# Expects: name (the program's), package, maintainer, prefix (the installed prefix, without DESTDIR),
# doc_dir and man_dir (relative to it), notices (those of the libraries linked in,
# which Debian wants in the copyright file too).
set(root $ENV{DESTDIR}${prefix})
set(doc ${root}/${doc_dir})

set(markdown ${doc}/CHANGELOG.md)
set(changelog ${doc}/changelog)
set(format debian)
include(${CMAKE_CURRENT_LIST_DIR}/../../lib/changelog.cmake)
file(REMOVE ${doc}/CHANGELOG.md)
file(READ ${doc}/LICENSE licence)
file(READ ${notices} notices_text)
file(WRITE ${doc}/copyright "${licence}\n${notices_text}")
file(REMOVE ${doc}/LICENSE ${doc}/THIRD-PARTY-NOTICES)
file(CHMOD ${doc}/changelog ${doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
execute_process(
  COMMAND gzip -9n ${doc}/changelog ${doc}/README.md ${root}/${man_dir}/man1/${name}.1
  COMMAND_ERROR_IS_FATAL ANY)

file(INSTALL ${CMAKE_CURRENT_LIST_DIR}/lintian-overrides
     DESTINATION ${prefix}/share/lintian/overrides
     RENAME ${package}
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
