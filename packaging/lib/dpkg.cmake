# What dpkg knows of installed files: functions for the release's notices, its
# Built-Using field and its build record. A package is named as dpkg-query -S names
# it: "name:arch" where copies of several architectures may be installed side by
# side, so that each query is about the copy that holds the file.
# dpkg's words are read, so it runs in its own language.
set(dpkg_query ${CMAKE_COMMAND} -E env LC_ALL=C --unset=LANGUAGE dpkg-query)

# dpkg_candidates(<var> <file>): the names dpkg may know the file by. With /usr
# merged, dpkg may know a file by its /lib or its /usr/lib name.
function(dpkg_candidates var file)
  get_filename_component(real "${file}" REALPATH)
  set(candidates "${file}" "${real}")
  foreach(path "${file}" "${real}")
    if(path MATCHES "^/usr(/(bin|sbin|lib[^/]*)/.*)$")
      list(APPEND candidates "${CMAKE_MATCH_1}")
    elseif(path MATCHES "^/(bin|sbin|lib[^/]*)/")
      list(APPEND candidates "/usr${path}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES candidates)
  set(${var} "${candidates}" PARENT_SCOPE)
endfunction()

# dpkg_package(<var> <file>): the installed package that holds file; fails if none does.
function(dpkg_package var file)
  dpkg_candidates(candidates "${file}")
  foreach(path IN LISTS candidates)
    execute_process(COMMAND ${dpkg_query} -S "${path}" OUTPUT_VARIABLE owners RESULT_VARIABLE rc ERROR_QUIET)
    # "package[:arch][, package...]: path", after any "diversion by" lines.
    if(rc EQUAL 0 AND owners MATCHES "(^|\n)([^ ,\n]+)(, [^\n]*)?: ")
      set(${var} ${CMAKE_MATCH_2} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no installed Debian package holds ${file}")
endfunction()

# dpkg_field(<var> <package> <format>): dpkg-query's ${...} fields for an installed package.
function(dpkg_field var package format)
  execute_process(
    COMMAND ${dpkg_query} -W -f=${format} ${package}
    OUTPUT_VARIABLE value RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-query cannot tell of ${package}: ${err}")
  endif()
  set(${var} "${value}" PARENT_SCOPE)
endfunction()

# dpkg_name(<var> <package>): the name as Debian's .buildinfo gives it: qualified
# with its architecture only when that is neither this machine's nor "all".
function(dpkg_name var package)
  get_property(build_arch GLOBAL PROPERTY DPKG_BUILD_ARCHITECTURE)
  if(NOT build_arch)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C dpkg --print-architecture OUTPUT_VARIABLE build_arch
                    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set_property(GLOBAL PROPERTY DPKG_BUILD_ARCHITECTURE ${build_arch})
  endif()
  string(REGEX REPLACE ":(${build_arch}|all)$" "" package "${package}")
  set(${var} ${package} PARENT_SCOPE)
endfunction()

# dpkg_packages_of(<var> <file>...): the packages holding the files, each once, as
# "package (= version)", sorted; a file no package holds is left out. Two queries in
# all, however many files: a build touches thousands.
function(dpkg_packages_of var)
  set(all_candidates "")
  set(index 0)
  foreach(file IN LISTS ARGN)
    dpkg_candidates(candidates_${index} "${file}")
    list(APPEND all_candidates ${candidates_${index}})
    math(EXPR index "${index} + 1")
  endforeach()
  set(entries "")
  if(all_candidates STREQUAL "")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_DUPLICATES all_candidates)
  execute_process(COMMAND ${dpkg_query} -S ${all_candidates} OUTPUT_VARIABLE owners ERROR_QUIET)
  string(REPLACE ";" "\\;" owners "${owners}")
  string(REPLACE "\n" ";" owners "${owners}")
  foreach(line IN LISTS owners)
    # "package[:arch][, package...]: path"; "diversion by ..." lines say nothing of owners.
    if(NOT line MATCHES "^(local )?diversion " AND line MATCHES "^([^ ,]+)(, [^:]*)?: (/.*)$")
      string(MD5 key "${CMAKE_MATCH_3}")
      set(owner_${key} ${CMAKE_MATCH_1})
    endif()
  endforeach()
  set(packages "")
  math(EXPR last "${index} - 1")
  foreach(i RANGE ${last})
    foreach(path IN LISTS candidates_${i})
      string(MD5 key "${path}")
      if(DEFINED owner_${key})
        list(APPEND packages ${owner_${key}})
        break()
      endif()
    endforeach()
  endforeach()
  if(packages STREQUAL "")
    set(${var} "" PARENT_SCOPE)
    return()
  endif()
  list(REMOVE_DUPLICATES packages)
  execute_process(
    COMMAND ${dpkg_query} -W "-f=\${Package}:\${Architecture}=\${Version}\n" ${packages}
    OUTPUT_VARIABLE versions RESULT_VARIABLE rc ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "dpkg-query cannot tell of ${packages}: ${err}")
  endif()
  string(REPLACE "\n" ";" versions "${versions}")
  foreach(line IN LISTS versions)
    if(line MATCHES "^([^:]+):([^=]+)=(.+)$")
      set(version_${CMAKE_MATCH_1}:${CMAKE_MATCH_2} ${CMAKE_MATCH_3})
      list(APPEND instances_${CMAKE_MATCH_1} ${CMAKE_MATCH_1}:${CMAKE_MATCH_2})
    endif()
  endforeach()
  foreach(package IN LISTS packages)
    # Unqualified, dpkg knows one copy only; qualified, it names the copy that holds the file.
    if(NOT package MATCHES ":")
      list(LENGTH instances_${package} count)
      if(NOT count EQUAL 1)
        message(FATAL_ERROR "dpkg-query names ${count} copies of ${package}: ${instances_${package}}")
      endif()
      set(package ${instances_${package}})
    endif()
    if(NOT DEFINED version_${package})
      message(FATAL_ERROR "dpkg-query gives no version of ${package}")
    endif()
    dpkg_name(name ${package})
    list(APPEND entries "${name} (= ${version_${package}})")
  endforeach()
  list(REMOVE_DUPLICATES entries)
  list(SORT entries)
  set(${var} "${entries}" PARENT_SCOPE)
endfunction()

# dpkg_common_licences(<var> <text>): the licence texts under /usr/share/common-licenses
# that a copyright file's text refers to, each once, as paths.
function(dpkg_common_licences var text)
  string(REGEX MATCHALL "/usr/share/common-licenses/[A-Za-z0-9+-]+(\\.[0-9]+)*" named "${text}")
  list(REMOVE_DUPLICATES named)
  set(${var} "${named}" PARENT_SCOPE)
endfunction()

# dpkg_copyright(<var> <package>): the package's copyright file; a package without one
# (libc6-dev, say) is covered by that of a package of the same source it depends on.
function(dpkg_copyright var package)
  string(REGEX REPLACE ":.*" "" plain ${package})
  set(file /usr/share/doc/${plain}/copyright)
  if(NOT EXISTS ${file})
    dpkg_field(fields ${package} "\${source:Package}\n\${Depends}")
    string(REGEX MATCH "^[^\n]*" source "${fields}")
    string(REGEX REPLACE "^[^\n]*\n" "" depends "${fields}")
    string(REGEX REPLACE "\\([^)]*\\)|:[a-z0-9]+| " "" depends "${depends}")
    string(REGEX REPLACE "[,|]" ";" depends "${depends}")
    set(file "")
    foreach(dependency IN LISTS depends)
      execute_process(
        COMMAND ${dpkg_query} -W -f=\${source:Package}\n ${dependency}
        OUTPUT_VARIABLE dependency_source RESULT_VARIABLE rc ERROR_QUIET)
      string(REGEX REPLACE "\n.*" "" dependency_source "${dependency_source}")  # one copy suffices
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
