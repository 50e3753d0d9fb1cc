# Checks from its ELF headers that EXE is a Linux program for MACHINE of CLASS and,
# when STATIC is set, that it needs no dynamic loader, so that it runs on any Linux
# for that processor. When HARDENED is set, also that its stack is not executable
# and every GOT section lies in the GNU_RELRO segment, which is made read-only
# before main (with BIND_NOW, too, if it has a dynamic section), or, with RELRO
# partial, that there is such a segment at all; and when CANARY is
# set (an unstripped program), that main checks the stack canary.
# Usage: cmake -DREADELF=<readelf> -DOBJDUMP=<objdump> -DEXE=<program>
#              -DMACHINE=<readelf's name, such as AArch64> -DCLASS=<ELF32|ELF64>
#              -DSTATIC=<ON|OFF> -DHARDENED=<ON|OFF> -DRELRO=<full|partial> -DCANARY=<ON|OFF>
#              -P linux_executable.cmake
# readelf's and objdump's words are read below, so they must be in their own language.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
execute_process(COMMAND ${READELF} -h -l -S -d -W ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${READELF} cannot read ${EXE}")
endif()

if(NOT dump MATCHES "Class:[ \t]+${CLASS}\n" OR NOT dump MATCHES "Type:[ \t]+(EXEC|DYN)")
  message(FATAL_ERROR "${EXE} is not an ${CLASS} executable")
endif()
if(NOT dump MATCHES "Machine:[ \t]+([^\n]+)")
  message(FATAL_ERROR "${READELF} names no machine for ${EXE}")
endif()
message(STATUS "machine: ${CMAKE_MATCH_1}, ${CLASS}")
if(NOT CMAKE_MATCH_1 STREQUAL MACHINE)
  message(FATAL_ERROR "${EXE} is for ${CMAKE_MATCH_1}, not ${MACHINE}")
endif()
if(STATIC AND dump MATCHES "INTERP")
  message(FATAL_ERROR "${EXE} asks for a dynamic loader, though it was to be linked statically")
endif()

if(HARDENED)
  if(NOT dump MATCHES "\n +GNU_STACK +[^\n]* RW +0x[0-9a-f]+\n")
    message(FATAL_ERROR "${EXE}: the stack is executable, or has no GNU_STACK header")
  endif()
  set(hex "0x[0-9a-f]+")
  if(NOT dump MATCHES "\n +GNU_RELRO +${hex} +(${hex}) +${hex} +${hex} +(${hex})")
    message(FATAL_ERROR "${EXE} has no GNU_RELRO segment: nothing is made read-only after start-up")
  endif()
  set(relro_start ${CMAKE_MATCH_1})
  math(EXPR relro_end "${CMAKE_MATCH_1} + ${CMAKE_MATCH_2}")
  string(REGEX MATCHALL "\n +\\[ *[0-9]+\\] +\\.got(\\.plt)? +[A-Z_]+ +[0-9a-f]+ +[0-9a-f]+ +[0-9a-f]+" gots "${dump}")
  if(NOT gots)
    message(FATAL_ERROR "${EXE} has no .got section: its section headers were not read")
  endif()
  if(RELRO STREQUAL "partial")
    set(gots "")  # the linker cannot do more for this target
    message(STATUS "partial RELRO: the GOT is not checked")
  endif()
  foreach(got IN LISTS gots)
    string(REGEX MATCH "(\\.got[.a-z]*) +[A-Z_]+ +([0-9a-f]+) +[0-9a-f]+ +([0-9a-f]+)$" got "${got}")
    set(section ${CMAKE_MATCH_1})
    math(EXPR start "0x${CMAKE_MATCH_2}")
    math(EXPR end "0x${CMAKE_MATCH_2} + 0x${CMAKE_MATCH_3}")
    if(start LESS relro_start OR end GREATER relro_end)
      message(FATAL_ERROR "${EXE}: ${section} lies outside GNU_RELRO, so it stays writable (no full RELRO)")
    endif()
    message(STATUS "${section} is read-only after start-up")
  endforeach()
  if(dump MATCHES "Dynamic section" AND NOT dump MATCHES "\\((BIND_NOW|FLAGS)\\)[^\n]*(BIND_NOW|NOW)")
    message(FATAL_ERROR "${EXE} has a dynamic section without BIND_NOW")
  endif()
  message(STATUS "${RELRO} RELRO, and a stack that is not executable")
endif()

if(CANARY)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${EXE} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} cannot disassemble ${EXE}")
  endif()
  # main's code runs from its label to the blank line after it.
  string(FIND "${code}" " <main>:\n" start)
  if(start EQUAL -1)
    message(FATAL_ERROR "${EXE} has no main in its symbols: is it stripped?")
  endif()
  string(SUBSTRING "${code}" ${start} -1 main_code)
  string(FIND "${main_code}" "\n\n" end)
  string(SUBSTRING "${main_code}" 0 ${end} main_code)
  # The canary itself is in libc.a anyway; what counts is that main checks it.
  if(NOT main_code MATCHES "<__stack_chk_fail(_local)?(@[^>]*)?(\\+0x[0-9a-f]+)?>")
    message(FATAL_ERROR "${EXE}: main does not check the stack canary (no call of __stack_chk_fail)")
  endif()
  message(STATUS "main checks the stack canary")
endif()
