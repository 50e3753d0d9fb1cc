# The release's description: every fact that a stage of the release reads,
# written once, here and in project(), with the targets of cmake/linux-targets
# and the files of cmake/release-files. Included by CMakeLists.txt right after
# project(); every configure writes it to <build folder>/release.json, JSON that
# CMake (string(JSON)), sh (jq), Node.js and Python read as it is, and sets the
# RELEASE_* variables below for the build's own use. packaging/lib/description.sh
# makes it for the scripts, without a compiler:
#   cmake -S . -B build/description -DRELEASE_DESCRIPTION_ONLY=ON
#
# The name, version, summary and home page are project()'s; the rest is here.

# What the packages say the program does, beyond the summary.
set(RELEASE_DESCRIPTION "\
${PROJECT_NAME} works out z = x*x + 2*x*y - x/y for x = 2 and y = 1,
adds the digit 5, and, because that sum (11) is odd, writes the ID
QX480317625 eleven times, each under a numbered iteration line: the same
25 lines in every run. It reads no arguments, environment or input. If
the report cannot be written, it says so on standard error and exits
with status 1.")
# The program's own licence (LICENSE); a package's names what it links in too.
set(RELEASE_LICENCE MIT)
# Who makes the packages, "Name <address>": it is part of the packages' bytes.
set(RELEASE_MAINTAINER "${PROJECT_NAME} authors <ass-1-qx480317625@users.noreply.invalid>")
set(RELEASE_PUBLISHER "the ${PROJECT_NAME} authors")
# The packages' own release of this version (the .rpm's Release).
set(RELEASE_PACKAGE_RELEASE 1)
# Where users download the releases, each in <base_url>/<version>/.
set(RELEASE_BASE_URL ${PROJECT_HOMEPAGE_URL}releases)
# The Windows installer's identity, which every later version must keep to
# replace this one: its upgrade code, of which the GUIDs of its components are
# derived, each from its file's place (packaging/formats/msi/identities lists
# them, so that a change that moves one is seen).
set(RELEASE_MSI_UPGRADE_CODE F6AEC902-676F-4341-BBCF-BC92DFF366A1)
# Who signs SHA256SUMS with OpenSSH: the identity of the release's
# allowed_signers line, which users name to ssh-keygen -Y verify.
set(RELEASE_SIGNER_IDENTITY release@ass-1-qx480317625.invalid)
# The build provenance's build type, which packaging/README.md documents, and
# the builder that packaging/release is, as the statement names them.
set(RELEASE_BUILD_TYPE ${PROJECT_HOMEPAGE_URL}provenance/release/v1)
set(RELEASE_BUILDER_ID ${PROJECT_HOMEPAGE_URL}provenance/builder/packaging-release/v1)
# Windows' one target, with the columns that cmake/linux-targets gives each Linux one.
set(RELEASE_WINDOWS_TARGET win64)
set(RELEASE_WINDOWS_COLUMNS triplet processor)
set(RELEASE_WINDOWS_triplet x86_64-w64-mingw32)
set(RELEASE_WINDOWS_processor x86_64)
# Its Python wheel's platform tag.
list(APPEND RELEASE_WINDOWS_COLUMNS wheel_platform)
set(RELEASE_WINDOWS_wheel_platform win_amd64)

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
  message(FATAL_ERROR "RELEASE_MAINTAINER is not 'Name <address>': ${RELEASE_MAINTAINER}")
endif()

include(${CMAKE_CURRENT_LIST_DIR}/linux-target.cmake)
read_linux_targets()

# _json_string(<var> <text>): <text> as a JSON string.
function(_json_string var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  string(REPLACE "\r" "\\r" text "${text}")
  set(${var} "\"${text}\"" PARENT_SCOPE)
endfunction()
# _json_object(<var> <key> <value>...): an object of those strings.
function(_json_object var)
  set(json "{}")
  while(ARGN)
    list(POP_FRONT ARGN key value)
    _json_string(value "${value}")
    string(JSON json SET "${json}" "${key}" "${value}")
  endwhile()
  set(${var} "${json}" PARENT_SCOPE)
endfunction()

# The facts, in the order the JSON gives them; a file's name may use any of them.
set(_facts name "${PROJECT_NAME}" package "${RELEASE_PACKAGE}" version "${PROJECT_VERSION}"
    package_release "${RELEASE_PACKAGE_RELEASE}" summary "${PROJECT_DESCRIPTION}"
    summary_capitalised "${RELEASE_SUMMARY_CAPITALISED}" description "${RELEASE_DESCRIPTION}"
    homepage "${PROJECT_HOMEPAGE_URL}" base_url "${RELEASE_BASE_URL}" licence "${RELEASE_LICENCE}"
    maintainer "${RELEASE_MAINTAINER}" publisher "${RELEASE_PUBLISHER}"
    msi_upgrade_code "${RELEASE_MSI_UPGRADE_CODE}")
list(APPEND _facts wheel_dist "${RELEASE_WHEEL_DIST}")
list(APPEND _facts signer_identity "${RELEASE_SIGNER_IDENTITY}" build_type "${RELEASE_BUILD_TYPE}"
     builder_id "${RELEASE_BUILDER_ID}")
_json_object(_description ${_facts})

# The targets: each Linux one's columns, and Windows', with its name and system.
set(_targets "[]")
set(RELEASE_TARGETS ${LINUX_TARGETS} ${RELEASE_WINDOWS_TARGET})
foreach(_target IN LISTS RELEASE_TARGETS)
  if(_target STREQUAL RELEASE_WINDOWS_TARGET)
    set(RELEASE_TARGET_${_target}_system windows)
    set(_columns ${RELEASE_WINDOWS_COLUMNS})
    set(_prefix RELEASE_WINDOWS_)
  else()
    set(RELEASE_TARGET_${_target}_system linux)
    set(_columns ${LINUX_TARGET_COLUMNS})
    set(_prefix LINUX_TARGET_${_target}_)
  endif()
  set(_pairs target ${_target} system ${RELEASE_TARGET_${_target}_system})
  foreach(_column IN LISTS _columns)
    list(APPEND _pairs ${_column} "${${_prefix}${_column}}")
    set(RELEASE_TARGET_${_target}_${_column} "${${_prefix}${_column}}")
  endforeach()
  _json_object(_object ${_pairs})
  string(JSON _index LENGTH "${_targets}")
  string(JSON _targets SET "${_targets}" ${_index} "${_object}")
endforeach()
string(JSON _description SET "${_description}" targets "${_targets}")

# The files: each line of cmake/release-files, once or for each target it is for.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/release-files)
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/release-files _rows REGEX "^[^#]")
list(POP_FRONT _rows _header)
string(STRIP "${_header}" _header)
if(NOT _header MATCHES "^kind +\\| +made_by +\\| +per +\\| +name$")
  message(FATAL_ERROR "cmake/release-files: its header is not 'kind | made_by | per | name': ${_header}")
endif()
# _expand(<var> <pattern> <target>): the name, or "-" where a word it needs is "-".
function(_expand var pattern target)
  while(_facts)
    list(POP_FRONT _facts key value)
    set(${key} "${value}")
  endwhile()
  if(target)
    set(target ${target})
    foreach(column IN LISTS LINUX_TARGET_COLUMNS RELEASE_WINDOWS_COLUMNS)
      set(${column} "${RELEASE_TARGET_${target}_${column}}")
    endforeach()
  endif()
  string(REGEX MATCHALL "@[a-z_]+@" words "${pattern}")
  foreach(word IN LISTS words)
    string(REPLACE "@" "" word "${word}")
    if(NOT DEFINED ${word} OR "${${word}}" STREQUAL "")
      message(FATAL_ERROR "cmake/release-files: no fact or column '${word}' for ${target}: ${pattern}")
    elseif("${${word}}" STREQUAL "-")
      set(${var} "-" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  string(CONFIGURE "${pattern}" name @ONLY)
  if(NOT name MATCHES "^[A-Za-z0-9][A-Za-z0-9._+-]*$")
    message(FATAL_ERROR "cmake/release-files: '${name}' (${pattern}) is no plain file name")
  endif()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()
set(_files "[]")
set(RELEASE_KINDS "")
foreach(_row IN LISTS _rows)
  string(STRIP "${_row}" _row)
  string(REGEX REPLACE " *\\| *" ";" _fields "${_row}")
  list(LENGTH _fields _count)
  if(NOT _count EQUAL 4)
    message(FATAL_ERROR "cmake/release-files: not four columns: ${_row}")
  endif()
  list(GET _fields 0 _kind)
  list(GET _fields 1 _made_by)
  list(GET _fields 2 _per)
  list(GET _fields 3 _pattern)
  if(NOT _made_by MATCHES "^(cpack|release|sign)$" OR NOT _per MATCHES "^(linux|windows|all|-)$")
    message(FATAL_ERROR "cmake/release-files: made_by is not cpack, release or sign, or per not linux, windows, all or -: ${_row}")
  endif()
  if(_kind IN_LIST RELEASE_KINDS)
    message(FATAL_ERROR "cmake/release-files: two lines of kind ${_kind}")
  endif()
  list(APPEND RELEASE_KINDS ${_kind})
  if(_per STREQUAL "linux")
    set(_for ${LINUX_TARGETS})
  elseif(_per STREQUAL "windows")
    set(_for ${RELEASE_WINDOWS_TARGET})
  elseif(_per STREQUAL "all")
    set(_for ${RELEASE_TARGETS})
  else()
    set(_for "")
  endif()
  if(_per STREQUAL "-")
    _expand(_name "${_pattern}" "")
    set(RELEASE_FILE_${_kind} ${_name})
    _json_object(_object kind ${_kind} target - name ${_name} made_by ${_made_by})
    string(JSON _index LENGTH "${_files}")
    string(JSON _files SET "${_files}" ${_index} "${_object}")
  endif()
  foreach(_target IN LISTS _for)
    _expand(_name "${_pattern}" ${_target})
    if(_name STREQUAL "-")
      continue()
    endif()
    set(RELEASE_FILE_${_kind}_${_target} ${_name})
    _json_object(_object kind ${_kind} target ${_target} name ${_name} made_by ${_made_by})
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
