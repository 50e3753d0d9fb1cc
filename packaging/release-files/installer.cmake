# Writes the release's installer, install.sh (formats/installer/install.sh.in),
# with this release's version, the address its releases are published under
# (<HOMEPAGE_URL>releases, the same for every release) and, from
# cmake/linux-targets, the uname -m names of each Linux target's machines.
# Run by packaging/release, after take-packages.cmake. Expects: source_dir,
# packages_dir (holding MANIFEST, which names the file), name, package, version,
# homepage.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/manifest.cmake)
manifest_file(installer ${packages_dir}/MANIFEST installer)

file(STRINGS ${source_dir}/cmake/linux-targets rows REGEX "^[^#]")
list(POP_FRONT rows header)
string(REGEX REPLACE " *\\| *" ";" header "${header}")
list(FIND header debian_arch arch_column)
list(FIND header uname_m uname_column)
if(arch_column LESS 0 OR uname_column LESS 0)
  message(FATAL_ERROR "cmake/linux-targets names no debian_arch or uname_m column")
endif()
set(machines "")
foreach(row IN LISTS rows)
  string(REGEX REPLACE " *\\| *" ";" row "${row}")
  list(GET row ${arch_column} target)
  list(GET row ${uname_column} names)
  string(REPLACE "," " | " names "${names}")
  string(APPEND machines "  ${names}) target=${target} ;;\n")
endforeach()
string(STRIP "${machines}" machines)
set(MACHINES "  ${machines}")
set(NAME ${name})
set(PACKAGE ${package})
set(VERSION ${version})
set(BASE_URL ${homepage}releases)
configure_file(${source_dir}/packaging/formats/installer/install.sh.in ${packages_dir}/${installer} @ONLY)
