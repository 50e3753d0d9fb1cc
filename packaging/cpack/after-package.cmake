# Run by cpack after it has made a package, before it copies it into the package
# folder: gives each package what cpack cannot, and notes what it was made from.
#   .deb     Built-Using and a fixed Installed-Size (formats/deb/fields.cmake);
#   .tar.gz  packed again with GNU tar, sorted by name, owned by root, gzip -9n;
#   .zip     packed again with Info-ZIP, sorted by name, with no owner or extra times;
#            and beside it, from the same files, the Windows installer (formats/msi/make.cmake).
# cpack stores an archive's entries in the order the file system lists them, and
# the builder as their owner; these depend on neither. Beside each package goes
# <file>.info: the commit, time stamp and version it was made from, which the
# release step (packaging/release) checks before it takes the file. Every name is
# the release description's.
cmake_policy(VERSION 3.25)
file(READ ${CPACK_NOTICES_DIR}/built-using built_using)
string(STRIP "${built_using}" built_using)
set(source_dir "${CPACK_RELEASE_SOURCE_DIR}")
set(commit_record "${CPACK_RELEASE_COMMIT_RECORD}")
include(${CMAKE_CURRENT_LIST_DIR}/../lib/commit.cmake)
set(epoch $ENV{SOURCE_DATE_EPOCH})  # set in per-package.cmake
release_info(info ${CPACK_PACKAGE_VERSION} ${epoch})
# The staged files: one folder named as the package, inside cpack's work folder.
set(staged ${CPACK_TOPLEVEL_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME})
set(c_env ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 --unset=LANGUAGE)

include(${CMAKE_CURRENT_LIST_DIR}/../formats/zip/pack.cmake)

# deb_fields(<deb> <built_using> <work>): formats/deb/fields.cmake, in a scope of
# its own, so that nothing it sets reaches this script.
function(deb_fields deb built_using work)
  include(${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../formats/deb/fields.cmake)
endfunction()

# For the release's SBOM (packaging/sbom/write.mjs): what was linked in, the
# program's licence, and the program as shipped.
file(MAKE_DIRECTORY ${CPACK_PACKAGE_DIRECTORY}/sbom)
file(COPY_FILE ${CPACK_NOTICES_DIR}/linked.json ${CPACK_PACKAGE_DIRECTORY}/sbom/linked.json)
file(COPY_FILE ${CPACK_NOTICES_DIR}/licence ${CPACK_PACKAGE_DIRECTORY}/sbom/licence)
if(CPACK_RELEASE_SYSTEM STREQUAL "windows")
  set(shipped_program ${CPACK_PACKAGE_NAME}.exe)
else()
  set(shipped_program bin/${CPACK_PACKAGE_NAME})
endif()
if(EXISTS ${staged}/${shipped_program})
  file(SHA256 ${staged}/${shipped_program} program_sha256)
  file(SHA512 ${staged}/${shipped_program} program_sha512)
  include(${CMAKE_CURRENT_LIST_DIR}/../lib/json.cmake)
  json_object(program sha256 ${program_sha256} sha512 ${program_sha512} target "${CPACK_RELEASE_TARGET}"
              processor "${CPACK_RELEASE_PROCESSOR}" system "${CPACK_RELEASE_SYSTEM}" path "${shipped_program}")
  file(WRITE ${CPACK_PACKAGE_DIRECTORY}/sbom/program.json "${program}\n")
endif()

foreach(file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(file_name ${file} NAME)
  if(file_name MATCHES "\\.(tar\\.gz|zip)$" AND NOT IS_DIRECTORY ${staged})
    message(FATAL_ERROR "no staged folder ${staged} to pack ${file_name} from")
  endif()
  if(file_name MATCHES "\\.deb$")
    deb_fields(${file} "${built_using}" ${CPACK_TOPLEVEL_DIRECTORY}/deb-fields)
  elseif(file_name MATCHES "\\.tar\\.gz$")
    execute_process(
      COMMAND ${c_env} tar --create --sort=name --format=gnu --owner=0 --group=0 --numeric-owner
              --mtime=@${epoch} -C ${CPACK_TOPLEVEL_DIRECTORY} ${CPACK_PACKAGE_FILE_NAME}
      COMMAND gzip -9n
      OUTPUT_FILE ${file} COMMAND_ERROR_IS_FATAL ANY)
  elseif(file_name MATCHES "\\.zip$")
    pack_zip(${staged} ${file})
    set(msi_name ${CPACK_RELEASE_MSI_NAME})
    execute_process(
      COMMAND ${CMAKE_COMMAND} -Dfiles_dir=${staged} -Dmsi=${CPACK_PACKAGE_DIRECTORY}/${msi_name}
              -Ddescription=${CPACK_RELEASE_DESCRIPTION_FILE} -Depoch=${epoch}
              -P ${CMAKE_CURRENT_LIST_DIR}/../formats/msi/make.cmake
      COMMAND_ERROR_IS_FATAL ANY)
    file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${msi_name}.info "${info}")
  endif()
  file(WRITE ${CPACK_PACKAGE_DIRECTORY}/${file_name}.info "${info}")
endforeach()
