# The release's description: every fact that a stage of the release reads. The
# name, version, summary and home page are project()'s; the rest is
# packaging/release.json's, whose fields packaging/release.schema.json
# describes. Included by CMakeLists.txt right after project(). packaging/lib/plan.py,
# the one reader of the release file (which the release checks against its
# schema before it configures anything), writes
# the description to <build folder>/release.json (the facts, the targets and
# every release file by name, JSON that CMake, sh (jq), Node.js and Python read
# as it is) and the same as CMake variables, included here: RELEASE_<FACT> for
# each fact (RELEASE_DATE for release_date), RELEASE_TARGETS,
# RELEASE_TARGET_<target>_<column>, LINUX_TARGETS, LINUX_TARGET_<target>_<column>,
# RELEASE_WINDOWS_TARGET, RELEASE_KINDS and RELEASE_FILE_<kind>[_<target>].
# packaging/lib/description.sh makes it for the scripts, without a compiler:
#   cmake -S . -B build/description -DRELEASE_DESCRIPTION_ONLY=ON
include(${CMAKE_CURRENT_LIST_DIR}/linux-target.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../packaging/lib/json.cmake)
get_filename_component(_release_source ${CMAKE_CURRENT_LIST_DIR}/.. REALPATH)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
  ${RELEASE_FILE} ${_release_source}/CHANGELOG.md
  ${_release_source}/packaging/lib/plan.py)

# project()'s facts go to plan.py as JSON, escaped, not as words of a command,
# which a ";" would split.
json_object(_project name "${PROJECT_NAME}" version "${PROJECT_VERSION}" summary "${PROJECT_DESCRIPTION}"
            homepage "${PROJECT_HOMEPAGE_URL}")
file(WRITE ${PROJECT_BINARY_DIR}/release-project.json "${_project}\n")
set(RELEASE_DESCRIPTION_FILE ${PROJECT_BINARY_DIR}/release.json)
execute_process(
  COMMAND ${RELEASE_PYTHON} ${_release_source}/packaging/lib/plan.py describe ${RELEASE_FILE} ${PROJECT_BINARY_DIR}/release-project.json
          ${_release_source}/CHANGELOG.md ${RELEASE_DESCRIPTION_FILE} ${PROJECT_BINARY_DIR}/release.cmake
  RESULT_VARIABLE _described ERROR_VARIABLE _why)
if(NOT _described EQUAL 0)
  message(FATAL_ERROR "cannot describe the release: ${_why}")
endif()
include(${PROJECT_BINARY_DIR}/release.cmake)
