# Compiles the program's one source file alone, as a user does by hand
# (`c++ -std=c++NN file.cpp`), with warnings as errors, then runs it and compares
# its output and exit status with the expected report.
# Usage: cmake -DCXX=<compiler or empty> -DNAME=<its name> -DSTANDARD=<11|14|17|20|23>
#              -DFLAGS=<warning flags> -DSOURCE=<file> -DEXPECTED=<file> -DWORK_DIR=<folder>
#              -P compile_alone.cmake
if(NOT CXX)
  # The test's SKIP_REGULAR_EXPRESSION turns this line into a skip.
  message("skipped: ${NAME} is not installed")
  return()
endif()

# The compiler's messages are read below, so they must be in its own language.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})  # which GNU gettext reads before LC_ALL

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
separate_arguments(flags UNIX_COMMAND "${FLAGS}")
set(program ${WORK_DIR}/program)

# Older compilers know a standard only by its draft name (Clang 14 has c++2b, not c++23).
set(draft_11 c++0x)
set(draft_14 c++1y)
set(draft_17 c++1z)
set(draft_20 c++2a)
set(draft_23 c++2b)
foreach(std c++${STANDARD} ${draft_${STANDARD}})
  execute_process(
    COMMAND ${CXX} -std=${std} -pedantic-errors ${flags} -Werror -o ${program} ${SOURCE}
    RESULT_VARIABLE rc ERROR_VARIABLE diagnostics)
  set(used ${std})
  string(REPLACE "+" "[+]" std_pattern ${std})
  if(rc EQUAL 0 OR NOT diagnostics MATCHES "(unrecognized|invalid)[^\n]*std=${std_pattern}")
    break()
  endif()
  message(STATUS "${NAME} does not know -std=${std}")
endforeach()
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${NAME} -std=${used} failed (${rc}):\n${diagnostics}")
endif()
if(diagnostics)
  message(FATAL_ERROR "${NAME} -std=${used} warned:\n${diagnostics}")
endif()
message(STATUS "built with ${NAME} -std=${used}")

execute_process(
  COMMAND ${program}
  INPUT_FILE /dev/null
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE status
  TIMEOUT 30)
file(READ ${EXPECTED} expected)
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "exit status ${status}, expected 0")
endif()
if(NOT out STREQUAL expected)
  message(FATAL_ERROR "standard output differs from ${EXPECTED}:\n${out}")
endif()
if(NOT err STREQUAL "")
  message(FATAL_ERROR "standard error is not empty:\n${err}")
endif()
