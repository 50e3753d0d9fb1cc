# The commit a tree holds, and its time, which dates every file of a release unless
# SOURCE_DATE_EPOCH says otherwise:
#   - in the project's own git checkout (source_dir holds .git), from git. Should git
#     refuse to answer there (a "dubious ownership", say), this stops with git's
#     message rather than take the checkout for a plain tree;
#   - in a tree made by git archive, from the line it wrote into packaging/data/source-commit;
#   - else there is no commit, and the newest CHANGELOG.md entry's date, which every
#     copy of the tree agrees on, dates the release.
# packaging/release asks once, before the builds, and hands the answer to them
# as a record, JSON written below, by its path (commit_record), so that they do
# not run git.
# Expects: source_dir, and commit_record where the record is given. Sets:
# release_commit (empty without one), shown_commit (the same, or "-"),
# release_from_checkout (ON or OFF) and epoch; defines release_info().
# Usage, alone: cmake -Dsource_dir=<dir> -Dout=<file> -P commit.cmake
# writes the record into out: {"commit": <commit or "-">, "epoch": <seconds>,
# "kind": "checkout", "archive" or "tree"}.
cmake_policy(VERSION 3.25)
get_filename_component(real_source "${source_dir}" REALPATH)
set(release_commit "")
set(release_from_checkout OFF)
if(commit_record)
  file(READ "${commit_record}" record)
  foreach(field commit epoch kind)
    string(JSON ${field} ERROR_VARIABLE error GET "${record}" ${field})
    if(error)
      message(FATAL_ERROR "${commit_record}: no ${field}: ${error}")
    endif()
  endforeach()
  if(NOT commit MATCHES "^([0-9a-f]+|-)$" OR NOT epoch MATCHES "^[0-9]+$" OR NOT kind MATCHES "^(checkout|archive|tree)$")
    message(FATAL_ERROR "${commit_record}: not a commit record: ${record}")
  endif()
  if(NOT commit STREQUAL "-")
    set(release_commit ${commit})
  endif()
  if(kind STREQUAL "checkout")
    set(release_from_checkout ON)
  endif()
elseif(EXISTS "${real_source}/.git")
  execute_process(
    COMMAND git -C "${real_source}" rev-parse --show-toplevel
    OUTPUT_VARIABLE top OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${source_dir} is a git checkout, but git cannot read it:\n${err}")
  endif()
  get_filename_component(real_top "${top}" REALPATH)
  if(NOT real_top STREQUAL real_source)
    message(FATAL_ERROR "${source_dir} holds .git, yet git says the checkout is ${top}")
  endif()
  set(release_from_checkout ON)
  execute_process(
    COMMAND git -C "${real_source}" log -1 --format=%H%n%ct
    OUTPUT_VARIABLE commit OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  string(REPLACE "\n" ";" commit "${commit}")
  list(GET commit 0 release_commit)
  list(GET commit 1 epoch)
else()
  file(STRINGS "${real_source}/packaging/data/source-commit" exported REGEX "^[0-9a-f]+ [0-9]+$")
  if(exported MATCHES "^([0-9a-f]+) ([0-9]+)$")
    set(release_commit ${CMAKE_MATCH_1})
    set(epoch ${CMAKE_MATCH_2})
  else()
    file(STRINGS "${real_source}/CHANGELOG.md" newest REGEX "^## " LIMIT_COUNT 1)
    if(NOT newest MATCHES "\\(([0-9-]+)\\)$")
      message(FATAL_ERROR "CHANGELOG.md: no '## <version> (<yyyy-mm-dd>)' heading to date the release by")
    endif()
    execute_process(
      COMMAND date -u -d ${CMAKE_MATCH_1} +%s
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  endif()
endif()

set(shown_commit "${release_commit}")
if(shown_commit STREQUAL "")
  set(shown_commit -)
endif()

# release_info(<var> <version> <epoch>): the .info beside each package, which says
# what it was made from; the release step takes only packages of its own.
function(release_info var version epoch)
  set(${var} "commit ${shown_commit}\nepoch ${epoch}\nversion ${version}\n" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  if(release_from_checkout)
    set(kind checkout)
  elseif(release_commit STREQUAL "")
    set(kind tree)
  else()
    set(kind archive)
  endif()
  file(WRITE "${out}" "{\"commit\": \"${shown_commit}\", \"epoch\": \"${epoch}\", \"kind\": \"${kind}\"}\n")
endif()
