# Checks that EXE is a 64-bit x86-64 Windows console program that needs no DLL beyond
# Windows' own, so that it runs from any folder, that Windows may load it anywhere and
# never runs its data (ASLR with a .reloc section and 64-bit entropy, DEP), and that
# it carries a version resource naming VERSION.
# Usage: cmake -DOBJDUMP=<objdump for the target> -DEXE=<program> -DNAME=<name> -DVERSION=<version>
#              -P windows_executable.cmake
# objdump's words are read below, so they must be in its own language.
set(ENV{LC_ALL} C)
unset(ENV{LANGUAGE})
execute_process(COMMAND ${OBJDUMP} -p -h ${EXE} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} cannot read ${EXE}")
endif()

if(NOT dump MATCHES "file format pei-x86-64" OR NOT dump MATCHES "Magic[ \t]+020b")
  message(FATAL_ERROR "${EXE} is not a PE32+ x86-64 executable")
endif()
if(NOT dump MATCHES "Subsystem[ \t]+00000003")
  message(FATAL_ERROR "${EXE} is not a console program")
endif()

if(NOT dump MATCHES "\nDllCharacteristics[ \t]+[0-9a-f]+\n(([ \t]+[A-Z_]+\n)*)")
  message(FATAL_ERROR "${OBJDUMP} shows no DllCharacteristics for ${EXE}")
endif()
set(characteristics "${CMAKE_MATCH_1}")
foreach(flag DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT)
  if(NOT characteristics MATCHES "[ \t]${flag}\n")
    message(FATAL_ERROR "${EXE} does not have ${flag}")
  endif()
endforeach()
if(NOT dump MATCHES "\n +[0-9]+ [.]reloc ")
  message(FATAL_ERROR "${EXE} has no .reloc section, so Windows cannot move it")
endif()
message(STATUS "DYNAMIC_BASE, HIGH_ENTROPY_VA and NX_COMPAT, with a .reloc section")

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
set(foreign "")
foreach(import IN LISTS imports)
  string(REPLACE "DLL Name: " "" dll "${import}")
  string(TOLOWER "${dll}" dll_lower)
  message(STATUS "imports ${dll}")
  if(NOT dll_lower MATCHES "^(kernel32|advapi32|msvcrt|ucrtbase)\\.dll$|^api-ms-win-")
    list(APPEND foreign ${dll})
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "${EXE} imports nothing: the import table was not read")
endif()
if(foreign)
  message(FATAL_ERROR "${EXE} needs DLLs that Windows does not ship: ${foreign}")
endif()

# In the version resource each key is followed by its value, both UTF-16 with a
# terminating zero, with up to one more zero to align the value.
file(READ ${EXE} hex HEX)
set(keys ProductName ProductVersion FileVersion OriginalFilename)
set(values ${NAME} ${VERSION} ${VERSION} ${NAME}.exe)
foreach(key value IN ZIP_LISTS keys values)
  string(HEX "${key}" key_hex)
  string(HEX "${value}" value_hex)
  string(REGEX REPLACE "(..)" "\\100" key_hex ${key_hex})
  string(REGEX REPLACE "(..)" "\\100" value_hex ${value_hex})
  if(NOT hex MATCHES "${key_hex}0000(0000)?${value_hex}0000")
    message(FATAL_ERROR "${EXE}: no version resource with ${key} ${value}")
  endif()
  message(STATUS "${key}: ${value}")
endforeach()
