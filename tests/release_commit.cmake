# Which commit a tree is taken to hold, and when: a checkout reached through a
# symbolic link is still the checkout; a checkout that git will not read stops the
# build with git's reason; an unpacked source archive names the commit it was made
# from; any other tree is dated by its changelog. With -DCASE=other-owner, only
# that a checkout another user owns is refused, which needs root, and a user to
# give it to: so it is a test of its own, which a user namespace that maps only
# root (unshare --user --map-root-user, a rootless container) skips.
# Usage: cmake -DGIT=<git or empty> -DCOMMIT_CMAKE=<packaging/lib/commit.cmake> -DWORK_DIR=<folder>
#              [-DCASE=other-owner] -P release_commit.cmake
if(NOT GIT)
  # The test's SKIP_REGULAR_EXPRESSION turns this line into a skip.
  message("skipped: git is not installed")
  return()
endif()
set(ENV{LC_ALL} C)  # git's messages are read below
unset(ENV{LANGUAGE})
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

# commit_of(<dir>): runs the script alone on dir; sets answer (its line) and error.
function(commit_of dir)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -Dsource_dir=${dir} -Dout=${WORK_DIR}/answer -P ${COMMIT_CMAKE}
    RESULT_VARIABLE rc ERROR_VARIABLE err)
  set(answer "" PARENT_SCOPE)
  if(rc EQUAL 0)
    file(READ ${WORK_DIR}/answer line)
    string(STRIP "${line}" line)
    set(answer "${line}" PARENT_SCOPE)
  endif()
  string(REGEX REPLACE "[ \n]+" " " err "${err}")  # CMake wraps its messages
  set(error "${err}" PARENT_SCOPE)
  file(REMOVE ${WORK_DIR}/answer)
endfunction()
include(${CMAKE_CURRENT_LIST_DIR}/expect.cmake)

set(repo ${WORK_DIR}/repo)
set(git ${GIT} -C ${repo} -c user.name=Test -c user.email=test@example.invalid)
file(MAKE_DIRECTORY ${repo})
file(WRITE ${repo}/CHANGELOG.md "## 1.0 (2026-12-18)\n\nFirst.\n")
set(ENV{GIT_COMMITTER_DATE} "@1797600000 +0000")
execute_process(COMMAND ${GIT} init -q ${repo} COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} add CHANGELOG.md COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} commit -q -m first COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${git} rev-parse HEAD OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
if(CASE STREQUAL "other-owner")
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    message("skipped: only root can give a checkout to another user")
    return()
  endif()
  execute_process(COMMAND chown -R nobody ${repo} RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    string(STRIP "${err}" err)
    message("skipped: no other user to give the checkout to (a user namespace that maps only root?): ${err}")
    return()
  endif()
  commit_of(${repo})
  # Given back, so that a run under a user namespace can remove it later.
  execute_process(COMMAND chown -R 0 ${repo} COMMAND_ERROR_IS_FATAL ANY)
  if(NOT answer STREQUAL "" OR NOT error MATCHES "git cannot read it: fatal: detected dubious ownership")
    message(FATAL_ERROR "a checkout of another owner was not refused with git's reason: '${answer}' '${error}'")
  endif()
  message(STATUS "a checkout of another owner is refused: ${error}")
  return()
endif()

file(CREATE_LINK ${repo} ${WORK_DIR}/link SYMBOLIC)
commit_of(${WORK_DIR}/link)
expect("a checkout through a symbolic link" "${answer}" "{\"commit\": \"${head}\", \"epoch\": \"1797600000\", \"kind\": \"checkout\"}")

set(tree ${WORK_DIR}/archive)
file(MAKE_DIRECTORY ${tree}/packaging/data)
file(WRITE ${tree}/CHANGELOG.md "## 1.0 (2026-12-18)\n")
file(WRITE ${tree}/packaging/data/source-commit "# comment\n0123abcd 1797600001\n")
commit_of(${tree})
expect("an unpacked source archive" "${answer}" "{\"commit\": \"0123abcd\", \"epoch\": \"1797600001\", \"kind\": \"archive\"}")

file(WRITE ${tree}/packaging/data/source-commit "# comment\n$Format:%H %ct$\n")
commit_of(${tree})
expect("a plain tree" "${answer}" "{\"commit\": \"-\", \"epoch\": \"1797552000\", \"kind\": \"tree\"}")

# A .git that git will not read: one that points at nothing (and, in the
# other-owner case, a checkout another user owns, as a container's bind mount
# often is).
file(WRITE ${tree}/.git "gitdir: ${WORK_DIR}/nowhere\n")
commit_of(${tree})
if(NOT answer STREQUAL "" OR NOT error MATCHES "git cannot read it: fatal: not a git repository")
  message(FATAL_ERROR "a broken .git was not refused with git's reason: '${answer}' '${error}'")
endif()
message(STATUS "a broken .git is refused: ${error}")
