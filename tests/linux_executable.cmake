# Checks that EXE is a Linux program for PROCESSOR and, when STATIC is set, that it
# needs no dynamic loader, so that it runs on any Linux for that processor.
# Usage: cmake -DREADELF=<readelf> -DEXE=<program> -DPROCESSOR=<aarch64, ...> -DSTATIC=<ON|OFF>
#              -P linux_executable.cmake
# readelf's words are read below, so they must be in its own language.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
execute_process(COMMAND ${READELF} -h -l ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} cannot read ${EXE}")
endif()

if(NOT dump MATCHES "Class:[ \t]+ELF64" OR NOT dump MATCHES "Type:[ \t]+EXEC")
  message(FATAL_ERROR "${EXE} is not a 64-bit ELF executable")
endif()
if(NOT dump MATCHES "Machine:[ \t]+([^\n]+)")
  message(FATAL_ERROR "${READELF} names no machine for ${EXE}")
endif()
string(TOLOWER "${CMAKE_MATCH_1}" machine)
message(STATUS "machine: ${CMAKE_MATCH_1}")
if(NOT machine STREQUAL PROCESSOR)
  message(FATAL_ERROR "${EXE} is for ${CMAKE_MATCH_1}, not ${PROCESSOR}")
endif()
if(STATIC AND dump MATCHES "INTERP")
  message(FATAL_ERROR "${EXE} asks for a dynamic loader, though it was to be linked statically")
endif()
