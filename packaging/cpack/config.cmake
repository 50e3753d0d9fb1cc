# Release packages with CPack: a .tar.gz, a .deb and an .rpm on Linux, a .zip and an
# .msi for Windows, made reproducible.
# Every fact and file name is the release description's (cmake/release-description.cmake).
set(CPACK_PACKAGE_NAME ${PROJECT_NAME})
set(CPACK_PACKAGE_VENDOR "${RELEASE_PUBLISHER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_DESCRIPTION "${RELEASE_DESCRIPTION}")
set(CPACK_RELEASE_SUMMARY "${RELEASE_SUMMARY_CAPITALISED}")
set(CPACK_STRIP_FILES ON)
set(CPACK_VERBATIM_VARIABLES ON)
# xz's output depends on how many threads compress; one gives the same bytes on any machine.
set(CPACK_THREADS 1)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME ${RELEASE_WINDOWS_TARGET})
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
  set(CPACK_GENERATOR TGZ DEB)
  # Without rpmbuild cpack makes no .rpm, and configuring says nothing of it: a
  # source build asks for no package. packaging/release refuses to start
  # without it, naming it.
  find_program(RPMBUILD rpmbuild)
  if(RPMBUILD)
    list(APPEND CPACK_GENERATOR RPM)
  endif()
  set(CPACK_SYSTEM_NAME ${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR})
endif()

# The file names are the description's: cpack would ask dpkg for the
# architecture, which is the build machine's, not a cross build's (and rpm's
# machine would be uname's); and the archive's name must tell armel from armhf,
# both "arm". The staged folder, and so the archive's top folder, is named as
# the archive.
set(PACKAGE_MAINTAINER "${RELEASE_MAINTAINER}")
if(TARGET_FOUND)
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${TARGET_DEBIAN_ARCH})
  set(CPACK_RPM_PACKAGE_ARCHITECTURE ${TARGET_RPM_ARCH})
  set(CPACK_DEBIAN_FILE_NAME ${RELEASE_FILE_deb_${TARGET_DEBIAN_ARCH}})
  set(CPACK_RPM_FILE_NAME ${RELEASE_FILE_rpm_${TARGET_DEBIAN_ARCH}})
  string(REGEX REPLACE "\\.tar\\.gz$" "" CPACK_PACKAGE_FILE_NAME ${RELEASE_FILE_tgz_${TARGET_DEBIAN_ARCH}})
  set(CPACK_SYSTEM_NAME Linux-${TARGET_ARCHIVE_NAME})
elseif(WIN32)
  string(REGEX REPLACE "\\.zip$" "" CPACK_PACKAGE_FILE_NAME ${RELEASE_FILE_zip_${RELEASE_WINDOWS_TARGET}})
  set(CPACK_RELEASE_MSI_NAME ${RELEASE_FILE_msi_${RELEASE_WINDOWS_TARGET}})
else()
  message(WARNING "packaging/release.json has no target for ${CMAKE_SYSTEM_PROCESSOR}: packages take cpack's names")
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
endif()
set(CPACK_DEBIAN_PACKAGE_NAME ${RELEASE_PACKAGE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)

# The .rpm: <package>-<version>-<release>.<machine>.rpm, with the files of the .deb
# in the layout of Fedora and openSUSE, and rpm's build steps off: its strip would
# run this machine's strip on another processor's program (cpack has stripped it
# with the target's), and Debian's brp-compress needs bash but runs under sh, so
# the install step compresses the manual page itself. The standard folders are the
# filesystem package's, not ours.
set(CPACK_RPM_PACKAGE_NAME ${RELEASE_PACKAGE})
set(CPACK_RPM_PACKAGE_RELEASE ${RELEASE_PACKAGE_RELEASE})
# CPACK_RPM_PACKAGE_LICENSE: the program's and the linked libraries', set at
# packaging time from the notices (per-package.cmake).
set(CPACK_RPM_PACKAGE_URL ${PROJECT_HOMEPAGE_URL})
set(CPACK_PACKAGE_RELOCATABLE OFF)  # else cpack makes the .rpm relocatable
set(CPACK_RPM_PACKAGE_GROUP Applications/Text)  # else cpack writes "unknown"
set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
set(CPACK_RPM_PACKAGE_SUMMARY ${CPACK_RELEASE_SUMMARY})
set(CPACK_RPM_COMPRESSION_TYPE xz)
list(APPEND CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION
     /usr/${CMAKE_INSTALL_MANDIR} /usr/${CMAKE_INSTALL_MANDIR}/man1 /usr/${CMAKE_INSTALL_DATAROOTDIR}/licenses)
# The licence and the notices are %license, in /usr/share/licenses/<package>, so
# that an installation without documents (tsflags=nodocs) still has them.
set(rpm_doc /usr/${CMAKE_INSTALL_DOCDIR})
set(rpm_licenses_dir ${CMAKE_INSTALL_DATAROOTDIR}/licenses/${RELEASE_PACKAGE})
set(CPACK_RPM_USER_FILELIST "%license /usr/${rpm_licenses_dir}/LICENSE"
    "%license /usr/${rpm_licenses_dir}/THIRD-PARTY-NOTICES" "%doc ${rpm_doc}/README.md" "%doc ${rpm_doc}/CHANGELOG.md")
# Same bytes from any builder: the host's name, the build time and every file's
# time are fixed (rpm takes them from SOURCE_DATE_EPOCH, exported at packaging).
string(JOIN "\n" CPACK_RPM_SPEC_MORE_DEFINE
  "%define _buildhost reproducible"
  "%define use_source_date_epoch_as_buildtime 1"
  "%define clamp_mtime_to_source_date_epoch 1"
  "%define __os_install_post %{nil}"
  "%define debug_package %{nil}"
  "%define _build_id_links none"
  "%define packager ${PACKAGE_MAINTAINER}")

# At packaging time cpack reads per-package.cmake (a static program or nothing,
# the time stamp, the notices of the libraries linked in, the Debian layout for the
# .deb, the .rpm's), runs fix-staged-times.cmake on the staged files and,
# once a package is made, after-package.cmake (the .deb's own fields, archives in a
# fixed order, the .msi). The release-wide files are made once, after every
# package, by packaging/release.
set(CPACK_RELEASE_SOURCE_DIR ${PROJECT_SOURCE_DIR})
# The commit record packaging/release hands the build by its path (lib/commit.cmake);
# without one, packaging asks git.
set(RELEASE_COMMIT_RECORD "" CACHE FILEPATH "The commit record of the release being made")
set(CPACK_RELEASE_COMMIT_RECORD "${RELEASE_COMMIT_RECORD}")
set(CPACK_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_RELEASE_MAINTAINER ${PACKAGE_MAINTAINER})
# The program's own licence, first in every package's licence and the SBOM's.
set(CPACK_RELEASE_LICENCE ${RELEASE_LICENCE})
# What the program runs on, for the release's SBOM.
if(TARGET_FOUND)
  set(CPACK_RELEASE_TARGET ${TARGET_TRIPLET})
elseif(MINGW)
  set(CPACK_RELEASE_TARGET ${RELEASE_TARGET_${RELEASE_WINDOWS_TARGET}_triplet})
else()
  set(CPACK_RELEASE_TARGET ${CMAKE_SYSTEM_PROCESSOR}-${CMAKE_SYSTEM_NAME})
endif()
set(CPACK_RELEASE_PROCESSOR ${CMAKE_SYSTEM_PROCESSOR})
# The description, whose files the package hooks name, and the MSI's identity.
set(CPACK_RELEASE_DESCRIPTION_FILE ${RELEASE_DESCRIPTION_FILE})
set(CPACK_RELEASE_SOURCE_ARCHIVE ${RELEASE_FILE_source})
string(TOLOWER ${CMAKE_SYSTEM_NAME} CPACK_RELEASE_SYSTEM)
set(CPACK_PROGRAM_LINKED_STATICALLY ${PROGRAM_LINKED_STATICALLY})
# Whether the tests can run the program here: a cross-built one only through the
# emulator its toolchain found (qemu, Wine).
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CPACK_PROGRAM_RUN_BY_TESTS OFF)
else()
  set(CPACK_PROGRAM_RUN_BY_TESTS ON)
endif()
set(CPACK_LINK_MAP "${LINK_MAP}")
set(CPACK_NOTICES_DIR ${PROJECT_BINARY_DIR}/notices)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack/per-package.cmake)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/fix-staged-times.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/cpack/after-package.cmake)
install(FILES ${CPACK_NOTICES_DIR}/THIRD-PARTY-NOTICES DESTINATION ${doc_dir} OPTIONAL)

# For the .deb and the .rpm, the install step lays the files out as Debian wants
# them, or rpm.
if(NOT WIN32)
  # Bracket arguments: the paths go into the script as they are, whatever they hold.
  install(CODE "
    if(RPM_LAYOUT)
      set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
      set(man_page [==[${CMAKE_INSTALL_MANDIR}/man1/${PROJECT_NAME}.1]==])
      execute_process(COMMAND gzip -9n \"\${root}/\${man_page}\" COMMAND_ERROR_IS_FATAL ANY)
      file(MAKE_DIRECTORY \"\${root}/${rpm_licenses_dir}\")
      foreach(file LICENSE THIRD-PARTY-NOTICES)
        file(RENAME \"\${root}/${CMAKE_INSTALL_DOCDIR}/\${file}\" \"\${root}/${rpm_licenses_dir}/\${file}\")
      endforeach()
    endif()
    if(DEBIAN_LAYOUT)
      set(package ${RELEASE_PACKAGE})
      set(maintainer [==[${PACKAGE_MAINTAINER}]==])
      set(prefix \"\${CMAKE_INSTALL_PREFIX}\")
      set(doc_dir [==[${CMAKE_INSTALL_DOCDIR}]==])
      set(man_dir [==[${CMAKE_INSTALL_MANDIR}]==])
      set(name ${PROJECT_NAME})
      set(notices [==[${CPACK_NOTICES_DIR}/debian-notices]==])
      set(licence [==[${RELEASE_LICENCE}]==])
      set(copyright [==[${RELEASE_COPYRIGHT}]==])
      set(licences_table [==[${PROJECT_SOURCE_DIR}/packaging/data/trove-classifiers]==])
      include([==[${PROJECT_SOURCE_DIR}/packaging/formats/deb/layout.cmake]==])
    endif()")
endif()

include(CPack)
