# Run by cpack after it has made a package: records the package's SHA-256 in
# SHA256SUMS beside it, in sha256sum's format, keeping the lines of the other
# packages already there (the Linux and Windows packages share one folder).
set(sums_file ${CPACK_PACKAGE_DIRECTORY}/SHA256SUMS)
set(lines "")
if(EXISTS ${sums_file})
  file(STRINGS ${sums_file} lines)
endif()
foreach(package_file IN LISTS CPACK_PACKAGE_FILES)
  get_filename_component(name ${package_file} NAME)
  file(SHA256 ${package_file} sum)
  list(FILTER lines EXCLUDE REGEX "  ${name}$")
  list(APPEND lines "${sum}  ${name}")
endforeach()
list(SORT lines)
list(JOIN lines "\n" text)
file(WRITE ${sums_file} "${text}\n")
