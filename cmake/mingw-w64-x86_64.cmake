# Cross-build for 64-bit Windows with the MinGW-w64 toolchain (POSIX threads flavour)
# of the Windows target's compiler in packaging/release.json.
include(${CMAKE_CURRENT_LIST_DIR}/linux-target.cmake)
if(NOT RELEASE_WINDOWS_TARGET)
  message(FATAL_ERROR "packaging/release.json has no target of system windows")
endif()
set(toolchain ${RELEASE_TARGET_${RELEASE_WINDOWS_TARGET}_compiler})
set(CMAKE_SYSTEM_PROCESSOR ${RELEASE_TARGET_${RELEASE_WINDOWS_TARGET}_processor})
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_CXX_COMPILER ${toolchain}-g++-posix)
set(CMAKE_RC_COMPILER ${toolchain}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${toolchain})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the .exe under Wine where it is installed.
find_program(WINE NAMES wine64 wine PATHS /usr/lib/wine)
if(WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${WINE})
endif()
