# Cross-build for Linux with Debian's cross toolchain for the GNU triplet
# CROSS_TRIPLET (the presets and the release's plan set it; packaging/release.json lists the targets).
if(NOT CROSS_TRIPLET)
  message(FATAL_ERROR "Set CROSS_TRIPLET to a Linux target's triplet of packaging/release.json, such as aarch64-linux-gnu")
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CROSS_TRIPLET)
include(${CMAKE_CURRENT_LIST_DIR}/linux-target.cmake)
linux_target(${CROSS_TRIPLET})
if(NOT TARGET_FOUND)
  message(FATAL_ERROR "packaging/release.json has no Linux target of triplet ${CROSS_TRIPLET}")
endif()
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${TARGET_PROCESSOR})

# The toolchain is the table's: for most targets their own, for armhf armel's.
find_program(CMAKE_CXX_COMPILER ${TARGET_COMPILER}-g++)
if(NOT CMAKE_CXX_COMPILER)
  message(FATAL_ERROR "${TARGET_COMPILER}-g++ not found: install g++-${TARGET_COMPILER}")
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${TARGET_COMPILER})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Tests run the program under user-mode emulation where it is installed, called by
# name, so that no binfmt_misc registration is needed, on a model of the oldest
# processor the target's packages are for; -L finds the target's loader and
# libraries for a dynamically linked build.
find_program(CROSS_EMULATOR ${TARGET_QEMU})
if(CROSS_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CROSS_EMULATOR} -cpu ${TARGET_QEMU_CPU} -L ${CMAKE_FIND_ROOT_PATH})
endif()
