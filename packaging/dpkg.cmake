# What dpkg knows of installed files: functions for the release's notices, its
# Built-Using field and its build record.

# dpkg_package(<var> <file>): the installed Debian package that holds file; fails if none does.
function(dpkg_package var file)
  get_filename_component(real ${file} REALPATH)
  set(candidates ${file} ${real})
  foreach(path ${file} ${real})
    # With /usr merged, dpkg may know a file by its /lib or its /usr/lib name.
    if(path MATCHES "^/usr(/(bin|sbin|lib[^/]*)/.*)$")
      list(APPEND candidates ${CMAKE_MATCH_1})
    elseif(path MATCHES "^/(bin|sbin|lib[^/]*)/")
      list(APPEND candidates /usr${path})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  foreach(path IN LISTS candidates)
    execute_process(COMMAND dpkg-query -S ${path} OUTPUT_VARIABLE owners RESULT_VARIABLE rc ERROR_QUIET)
    # "package[:arch][, package...]: path", after any "diversion by" lines.
    if(rc EQUAL 0 AND owners MATCHES "(^|\n)([^ :,\n]+)[^ \n]*: ")
      set(${var} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no installed Debian package holds ${file}")
endfunction()

# dpkg_field(<var> <package> <format>): dpkg-query's ${...} fields for an installed package.
function(dpkg_field var package format)
  execute_process(
    COMMAND dpkg-query -W -f=${format} ${package}
    OUTPUT_VARIABLE value RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-query cannot tell of ${package}: ${err}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# dpkg_packages_of(<var> <file>...): the packages holding the files, as
# "package (= version)", sorted.
function(dpkg_packages_of var)
  set(packages "")
  foreach(file IN LISTS ARGN)
    dpkg_package(package ${file})
    dpkg_field(version ${package} "\${Version}")
    list(APPEND packages "${package} (= ${version})")
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(SORT packages)
  set(${var} "${packages}" PARENT_SCOPE)
endfunction()

# dpkg_copyright(<var> <package>): the package's copyright file; a package without one
# (libc6-dev, say) is covered by that of a package of the same source it depends on.
function(dpkg_copyright var package)
  set(file /usr/share/doc/${package}/copyright)
  if(NOT EXISTS ${file})
    dpkg_field(fields ${package} "\${source:Package}\n\${Depends}")
    string(REGEX MATCH "^[^\n]*" source "${fields}")
    string(REGEX REPLACE "^[^\n]*\n" "" depends "${fields}")
    string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+| " "" depends "${depends}")
    string(REGEX REPLACE "[,|]" ";" depends "${depends}")
    set(file "")
    foreach(dependency IN LISTS depends)
      execute_process(
        COMMAND dpkg-query -W -f=\${source:Package} ${dependency}
        OUTPUT_VARIABLE dependency_source RESULT_VARIABLE rc ERROR_QUIET)
      if(rc EQUAL 0 AND dependency_source STREQUAL source AND EXISTS /usr/share/doc/${dependency}/copyright)
        set(file /usr/share/doc/${dependency}/copyright)
        break()
      endif()
    endforeach()
    if(file STREQUAL "")
      message(FATAL_ERROR "neither ${package} nor a package of its source it depends on has a copyright file")
    endif()
  endif()
  get_filename_component(file ${file} REALPATH)
  set(${var} ${file} PARENT_SCOPE)
endfunction()
