# The release's description: every fact that a stage of the release reads. The
# name, version, summary and home page are project()'s; the rest is
# packaging/release.json's, whose fields packaging/release.schema.json
# describes. Included by CMakeLists.txt right after project(); every configure
# writes the description to <build folder>/release.json: the facts, the targets
# and every release file by name, JSON that CMake (string(JSON)), sh (jq),
# Node.js and Python read as it is; and sets the RELEASE_* variables below for
# the build's own use. packaging/lib/description.sh makes it for the scripts,
# without a compiler:
#   cmake -S . -B build/description -DRELEASE_DESCRIPTION_ONLY=ON
include(${CMAKE_CURRENT_LIST_DIR}/linux-target.cmake)
get_filename_component(_release_file ${RELEASE_FILE} REALPATH)
file(READ ${_release_file} _release)

# _release_get(<var> <key>...): that member of the release file; fails naming it.
function(_release_get var)
  string(JSON value ERROR_VARIABLE error GET "${_release}" ${ARGN})
  if(error)
    list(JOIN ARGN "." where)
    message(FATAL_ERROR "packaging/release.json: no ${where}: ${error}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# The facts, every one the file holds (the schema names them), with @name@ as
# project()'s name and @homepage@ as its home page: RELEASE_<FACT> each, and
# _file_facts, their pairs.
set(name ${PROJECT_NAME})
set(homepage ${PROJECT_HOMEPAGE_URL})
set(_file_facts "")
string(JSON _count LENGTH "${_release}" facts)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
  string(JSON _fact MEMBER "${_release}" facts ${_i})
  _release_get(_value facts ${_fact})
  string(CONFIGURE "${_value}" _value @ONLY)
  string(TOUPPER ${_fact} _upper)
  set(RELEASE_${_upper} "${_value}")
  list(APPEND _file_facts ${_fact} "${_value}")
endforeach()
unset(name)
unset(homepage)
# The release date is the one CHANGELOG.md gives this version ("## <version>
# (<yyyy-mm-dd>)"), as the .deb's and .rpm's changelogs and the manual page
# give it; the files' times are the commit's, which is when they were built.
# Empty where the changelog has no entry for this version yet.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md)
string(REPLACE "." "\\." _version_pattern "${PROJECT_VERSION}")
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md _entry
     REGEX "^## ${_version_pattern} \\([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\\)$")
set(RELEASE_DATE "")
if(_entry MATCHES "\\(([0-9-]+)\\)$")
  set(RELEASE_DATE ${CMAKE_MATCH_1})
endif()
# The copyright, as the Windows program's version resource states it: the
# publisher's, from the year of the first release (CHANGELOG.md's last
# heading), whatever LICENSE's wording.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../CHANGELOG.md _releases REGEX "^## [^ ]+ \\([0-9][0-9][0-9][0-9]-")
list(POP_BACK _releases _first_release)
if(NOT _first_release MATCHES "\\(([0-9][0-9][0-9][0-9])-")
  message(FATAL_ERROR "CHANGELOG.md has no heading '## <version> (<yyyy-mm-dd>)' to date the copyright")
endif()
set(RELEASE_COPYRIGHT "Copyright (c) ${CMAKE_MATCH_1} ${RELEASE_PUBLISHER}")

# Derived: Debian's name for the package, lower case with hyphens; the summary
# capitalised, as rpm's summaries and Windows' comments are.
string(TOLOWER ${PROJECT_NAME} RELEASE_PACKAGE)
string(REPLACE "_" "-" RELEASE_PACKAGE ${RELEASE_PACKAGE})
string(SUBSTRING "${PROJECT_DESCRIPTION}" 0 1 _first)
string(SUBSTRING "${PROJECT_DESCRIPTION}" 1 -1 _rest)
string(TOUPPER "${_first}" _first)
set(RELEASE_SUMMARY_CAPITALISED "${_first}${_rest}")
# The name in a Python wheel's file and folder names: the project's name as pip
# compares names (lower case, each run of - _ . one), with _ for the separator.
string(TOLOWER ${PROJECT_NAME} RELEASE_WHEEL_DIST)
string(REGEX REPLACE "[-_.]+" "_" RELEASE_WHEEL_DIST ${RELEASE_WHEEL_DIST})
if(NOT RELEASE_MAINTAINER MATCHES "^[^<>;]+ <[^<>@ ]+@[^<> ]+>$")
  message(FATAL_ERROR "packaging/release.json: facts.maintainer is not 'Name <address>': ${RELEASE_MAINTAINER}")
endif()

read_release_targets()
read_linux_targets()
# Windows' one target, the one of system windows.
set(RELEASE_WINDOWS_TARGET "")
foreach(_target IN LISTS RELEASE_TARGETS)
  if(RELEASE_TARGET_${_target}_system STREQUAL "windows")
    set(RELEASE_WINDOWS_TARGET ${_target})
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../packaging/lib/json.cmake)

# The facts: project()'s, the file's, then the derived ones; a file's name may use any of them.
set(_facts name "${PROJECT_NAME}" package "${RELEASE_PACKAGE}" version "${PROJECT_VERSION}"
    summary "${PROJECT_DESCRIPTION}" homepage "${PROJECT_HOMEPAGE_URL}" ${_file_facts}
    summary_capitalised "${RELEASE_SUMMARY_CAPITALISED}" wheel_dist "${RELEASE_WHEEL_DIST}"
    release_date "${RELEASE_DATE}" copyright "${RELEASE_COPYRIGHT}")
json_object(_description ${_facts})

# The targets, each with every field.
set(_targets "[]")
foreach(_target IN LISTS RELEASE_TARGETS)
  set(_pairs "")
  foreach(_column IN LISTS RELEASE_TARGET_COLUMNS)
    list(APPEND _pairs ${_column} "${RELEASE_TARGET_${_target}_${_column}}")
  endforeach()
  json_object(_object ${_pairs})
  string(JSON _index LENGTH "${_targets}")
  string(JSON _targets SET "${_targets}" ${_index} "${_object}")
endforeach()
string(JSON _description SET "${_description}" targets "${_targets}")

# _expand(<var> <pattern> <target>): the name, or "-" where a word it needs is "-".
function(_expand var pattern target)
  while(_facts)
    list(POP_FRONT _facts key value)
    set(${key} "${value}")
  endwhile()
  if(target)
    foreach(column IN LISTS RELEASE_TARGET_COLUMNS)
      set(${column} "${RELEASE_TARGET_${target}_${column}}")
    endforeach()
  endif()
  string(REGEX MATCHALL "@[a-z_]+@" words "${pattern}")
  foreach(word IN LISTS words)
    string(REPLACE "@" "" word "${word}")
    if(NOT DEFINED ${word} OR "${${word}}" STREQUAL "")
      message(FATAL_ERROR "packaging/release.json: no fact or field '${word}' for ${target}: ${pattern}")
    elseif("${${word}}" STREQUAL "-")
      set(${var} "-" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(CONFIGURE "${pattern}" name @ONLY)
  if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9._+-]*$")
    message(FATAL_ERROR "packaging/release.json: '${name}' (${pattern}) is no plain file name")
  endif()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()
# The files: each kind's, once or for each target it is for.
set(_files "[]")
set(RELEASE_KINDS "")
string(JSON _count LENGTH "${_release}" kinds)
math(EXPR _last "${_count} - 1")
foreach(_i RANGE ${_last})
  foreach(_field kind made_by per name)
    _release_get(_${_field} kinds ${_i} ${_field})
  endforeach()
  if(_kind IN_LIST RELEASE_KINDS)
    message(FATAL_ERROR "packaging/release.json: two kinds ${_kind}")
  endif()
  list(APPEND RELEASE_KINDS ${_kind})
  set(_for "")
  foreach(_target IN LISTS RELEASE_TARGETS)
    if(_per STREQUAL "all" OR _per STREQUAL RELEASE_TARGET_${_target}_system)
      list(APPEND _for ${_target})
    endif()
  endforeach()
  if(_per STREQUAL "-")
    _expand(_file "${_name}" "")
    set(RELEASE_FILE_${_kind} ${_file})
    json_object(_object kind ${_kind} target - name ${_file} made_by ${_made_by})
    string(JSON _index LENGTH "${_files}")
    string(JSON _files SET "${_files}" ${_index} "${_object}")
  endif()
  foreach(_target IN LISTS _for)
    _expand(_file "${_name}" ${_target})
    if(_file STREQUAL "-")
      continue()
    endif()
    set(RELEASE_FILE_${_kind}_${_target} ${_file})
    json_object(_object kind ${_kind} target ${_target} name ${_file} made_by ${_made_by})
    string(JSON _index LENGTH "${_files}")
    string(JSON _files SET "${_files}" ${_index} "${_object}")
  endforeach()
endforeach()
string(JSON _description SET "${_description}" files "${_files}")

set(_old "")
if(EXISTS ${PROJECT_BINARY_DIR}/release.json)
  file(READ ${PROJECT_BINARY_DIR}/release.json _old)
endif()
if(NOT _old STREQUAL "${_description}\n")
  file(WRITE ${PROJECT_BINARY_DIR}/release.json "${_description}\n")
endif()
set(RELEASE_DESCRIPTION_FILE ${PROJECT_BINARY_DIR}/release.json)
