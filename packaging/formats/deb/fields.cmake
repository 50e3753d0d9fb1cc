# Rebuilds a .deb that cpack made with the fields cpack cannot give: Built-Using, and
# an Installed-Size that does not depend on the file system (cpack adds up folder
# sizes, which differ between ext4 and tmpfs). dpkg-deb also stores the files in
# sorted order, owned by root, with fixed modes for its own members.
# Expects: deb (the package), built_using, work (an empty folder to use).
find_program(DPKG_DEB dpkg-deb)
if(NOT DPKG_DEB)
  message(FATAL_ERROR "dpkg-deb is not installed: the .deb's Built-Using field is written with it")
endif()
# Under any umask, the control files and folders keep the modes given below.
set(umask_022 sh -c "umask 022 && exec \"$0\" \"$@\"")
file(REMOVE_RECURSE ${work})
execute_process(COMMAND ${umask_022} ${DPKG_DEB} --raw-extract ${deb} ${work} COMMAND_ERROR_IS_FATAL ANY)

# As dpkg-gencontrol counts: each file in KiB, rounded up, and 1 for anything else.
string(REPLACE "[" "[[]" glob_dir "${work}")  # a path, not a pattern
file(GLOB_RECURSE entries LIST_DIRECTORIES true RELATIVE ${work} "${glob_dir}/*")
set(kib 0)
set(programs 0)
foreach(entry IN LISTS entries)
  if(entry MATCHES "^DEBIAN(/|$)")
    continue()
  elseif(entry MATCHES "^usr/bin/[^/]+$")
    math(EXPR programs "${programs} + 1")
  endif()
  if(IS_DIRECTORY ${work}/${entry} OR IS_SYMLINK ${work}/${entry})
    math(EXPR kib "${kib} + 1")
  else()
    file(SIZE ${work}/${entry} bytes)
    math(EXPR kib "${kib} + (${bytes} + 1023) / 1024")
  endif()
endforeach()

# CPack 3.25's DEB generator globs its staging folder, so a "[" in the build
# folder's path leaves it with no files, and it makes an empty package.
if(programs EQUAL 0)
  message(FATAL_ERROR "cpack made ${deb} without the program: a build folder whose path "
                      "holds \"[\" or \"]\" is one cause")
endif()

file(READ ${work}/DEBIAN/control control)
string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kib}\n" control "${control}")
string(REPLACE "\nDescription: " "\nBuilt-Using: ${built_using}\nDescription: " control "${control}")
file(WRITE ${work}/DEBIAN/control "${control}")
file(GLOB control_files "${glob_dir}/DEBIAN/*")
file(CHMOD ${control_files} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(CHMOD ${work}/DEBIAN DIRECTORY_PERMISSIONS
     OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# SOURCE_DATE_EPOCH dates the members and caps the files' times.
execute_process(
  COMMAND ${umask_022} ${DPKG_DEB} --root-owner-group -Zxz --build ${work} ${deb}
  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${work})
