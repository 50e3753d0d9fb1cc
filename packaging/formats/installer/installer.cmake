# Writes the release's installer, install.sh (formats/installer/install.sh.in),
# with the release description's name, package, version, download address, the
# fingerprint of the release key that the tree pins and,
# for each Linux target, the uname -m names of its machines.
# Run by its maker, make. Expects: source_dir,
# packages_dir (holding MANIFEST, which names the file), description.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../release-files/manifest.cmake)
manifest_file(installer ${packages_dir}/MANIFEST installer)

file(READ ${description} facts)
string(JSON NAME GET "${facts}" name)
string(JSON PACKAGE GET "${facts}" package)
string(JSON VERSION GET "${facts}" version)
string(JSON BASE_URL GET "${facts}" base_url)
# The pinned release key's fingerprint, from the file the description's
# release_keys names (none: a trial release, and none to carry), and the next
# release's where it is another key: a release that rotates accepts both.
string(JSON keys GET "${facts}" release_keys)
set(PINNED_FINGERPRINT "")
if(NOT keys STREQUAL "none")
  file(READ ${source_dir}/${keys} pinned)
  string(JSON PINNED_FINGERPRINT GET "${pinned}" keys openpgp fingerprint)
  string(JSON next_type TYPE "${pinned}" next)
  if(next_type STREQUAL "OBJECT")
    string(JSON next GET "${pinned}" next openpgp fingerprint)
    if(NOT next STREQUAL PINNED_FINGERPRINT)
      string(APPEND PINNED_FINGERPRINT " ${next}")
    endif()
  endif()
endif()
set(machines "")
string(JSON count LENGTH "${facts}" targets)
math(EXPR last "${count} - 1")
foreach(i RANGE ${last})
  string(JSON system GET "${facts}" targets ${i} system)
  if(system STREQUAL "linux")
    string(JSON target GET "${facts}" targets ${i} target)
    string(JSON names GET "${facts}" targets ${i} uname_m)
    string(REPLACE "," " | " names "${names}")
    string(APPEND machines "  ${names}) target=${target} ;;\n")
  endif()
endforeach()
string(STRIP "${machines}" machines)
set(MACHINES "  ${machines}")
configure_file(${source_dir}/packaging/formats/installer/install.sh.in ${packages_dir}/${installer} @ONLY)
