# Run by cpack before it stages a package: works out from the linker's map which
# libraries went into the program and which Debian packages they came from, and
# writes, into out_dir:
#   THIRD-PARTY-NOTICES  each library's source package and version, the files
#                        linked in, its copyright file, and the licence texts that
#                        file refers to (for the .tar.gz and .zip);
#   debian-notices       the same without the licence texts, which Debian keeps
#                        in /usr/share/common-licenses (for the .deb's copyright);
#   built-using          the source packages, for the .deb's Built-Using field;
#   linked.json          for the release's SBOM, an array of each file linked in:
#                        {package, architecture, version, source,
#                        source_version, sha256, sha512, file, licence,
#                        maintainer, built_using}, the licence from
#                        packaging/data/licences, the last two the package's
#                        Maintainer and Built-Using fields;
#   licence              the SPDX expression of the program's licence and those of
#                        the libraries linked in, from packaging/data/licences
#                        (for the .rpm's License).
# Expects: map, build_dir (the program's own objects are under it or relative),
# out_dir, title (what the program is), source_archive (the program's source).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/dpkg.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/json.cmake)
find_program(DPKG_QUERY dpkg-query)
if(NOT DPKG_QUERY)
  message(FATAL_ERROR "dpkg-query is not installed: the release's notices name the Debian packages "
                      "the program was linked from, so release packages are made on Debian or Ubuntu")
endif()
if(NOT EXISTS "${map}")
  message(FATAL_ERROR "no linker map (${map}): the notices of the libraries linked in are made from it")
endif()

# Archives that gave the program a member, and object files loaded whole.
file(STRINGS ${map} lines)
set(inputs "")
foreach(line IN LISTS lines)
  set(file "")
  if(line MATCHES "^([^ (]+\\.a)\\(")
    set(file ${CMAKE_MATCH_1})
  elseif(line MATCHES "^LOAD ([^ ]+\\.o)$")
    set(file ${CMAKE_MATCH_1})
  endif()
  if(NOT file STREQUAL "")
    string(FIND "${file}" "${build_dir}/" in_build_dir)
    if(IS_ABSOLUTE ${file} AND NOT in_build_dir EQUAL 0)
      get_filename_component(file ${file} REALPATH)
      list(APPEND inputs ${file})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES inputs)
list(SORT inputs)
if(inputs STREQUAL "")
  message(FATAL_ERROR "${map} names no library")
endif()

# licence_of(<var> <package>): the SPDX expression of packaging/data/licences for
# the package (its name without the architecture), by the table's one reader.
function(licence_of var package)
  string(REGEX REPLACE ":.*" "" package "${package}")
  execute_process(
    COMMAND /usr/bin/python3 -S ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../lib/licences.py
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../data/licences ${package}
    OUTPUT_VARIABLE expression OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${err}")
  endif()
  set(${var} "${expression}" PARENT_SCOPE)
endfunction()

# Grouped by source package, as Debian publishes the source.
set(sources "")
set(spdx_licences "")
set(linked "")
foreach(file IN LISTS inputs)
  dpkg_package(package ${file})
  dpkg_field(fields ${package}
             "\${source:Package}|\${source:Version}|\${Version}|\${Package}|\${Architecture}|\${Maintainer}|\${Built-Using}")
  string(REPLACE "|" ";" fields "${fields}")
  list(GET fields 0 source)
  list(GET fields 1 source_version)
  list(GET fields 2 version)
  list(GET fields 3 plain_name)
  list(GET fields 4 architecture)
  list(GET fields 5 maintainer)
  list(LENGTH fields count)
  set(package_built_using "")
  if(count GREATER 6)
    list(GET fields 6 package_built_using)
  endif()
  string(MAKE_C_IDENTIFIER ${source} id)
  if(NOT source IN_LIST sources)
    list(APPEND sources ${source})
    set(source_version_${id} ${source_version})
  endif()
  get_filename_component(basename ${file} NAME)
  dpkg_name(shown ${package})
  list(APPEND files_${id} "${basename} (${shown} ${version})")
  dpkg_copyright(copyright ${package})
  list(APPEND copyrights_${id} ${copyright})
  licence_of(expression ${package})
  string(REPLACE " AND " ";" spdx "${expression}")
  list(APPEND spdx_licences ${spdx})
  file(SHA256 ${file} sha256)
  file(SHA512 ${file} sha512)
  json_object(entry package "${plain_name}" architecture "${architecture}" version "${version}" source "${source}"
              source_version "${source_version}" sha256 "${sha256}" sha512 "${sha512}" file "${file}"
              licence "${expression}" maintainer "${maintainer}" built_using "${package_built_using}")
  list(APPEND linked "${entry}")
endforeach()
list(SORT sources)

set(rule "================================================================================")
set(notices "\
${title}: libraries linked into the program

The program is linked statically, so it carries code of the libraries below,
from the Debian packages named. Each comes with its copyright file, which names
its licence and its notices, and each one's source is the Debian source package
of the version given (apt-get source <package>=<version> fetches it). The source
of the program itself is ${source_archive}, released beside this package.
")
set(built_using "")
set(licences "")
foreach(source IN LISTS sources)
  string(MAKE_C_IDENTIFIER ${source} id)
  list(APPEND built_using "${source} (= ${source_version_${id}})")
  list(REMOVE_DUPLICATES files_${id})
  list(REMOVE_DUPLICATES copyrights_${id})
  list(JOIN files_${id} "\n  " files)
  string(APPEND notices "\n${rule}\nSource package ${source} ${source_version_${id}}, linked in:\n  ${files}\n")
  foreach(copyright IN LISTS copyrights_${id})
    file(READ ${copyright} text)
    string(APPEND notices "\n--- ${copyright}\n\n${text}")
    dpkg_common_licences(named "${text}")
    list(APPEND licences ${named})
  endforeach()
endforeach()

# Where the text exists only as /usr/share/common-licenses on Debian, it travels along.
set(texts "")
set(licence_files "")
foreach(licence IN LISTS licences)
  get_filename_component(real ${licence} REALPATH)
  if(EXISTS ${real} AND NOT real IN_LIST licence_files)
    list(APPEND licence_files ${real})
  endif()
endforeach()
list(SORT licence_files)
foreach(licence IN LISTS licence_files)
  file(READ ${licence} text)
  string(APPEND texts "\n${rule}\n${licence}\n\n${text}")
endforeach()

list(JOIN built_using ", " built_using)
file(WRITE ${out_dir}/THIRD-PARTY-NOTICES "${notices}${texts}")
file(WRITE ${out_dir}/debian-notices "${notices}")
file(WRITE ${out_dir}/built-using "${built_using}\n")
list(SORT linked)
list(JOIN linked ",\n" linked)
file(WRITE ${out_dir}/linked.json "[\n${linked}\n]\n")
# The program's own licence first, then each other one once.
list(REMOVE_DUPLICATES spdx_licences)
list(REMOVE_ITEM spdx_licences ${CPACK_RELEASE_LICENCE})
list(SORT spdx_licences)
list(PREPEND spdx_licences ${CPACK_RELEASE_LICENCE})
list(JOIN spdx_licences " AND " spdx_licences)
file(WRITE ${out_dir}/licence "${spdx_licences}\n")
