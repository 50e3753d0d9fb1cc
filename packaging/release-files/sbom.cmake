# Writes the release's software bill of materials, <name>-<version>.cdx.json, in
# CycloneDX 1.6 JSON, from what each package step recorded in its folder's sbom/:
#   linked   the files linked into its program, with their Debian packages
#            (notices.cmake, from the linker's map and dpkg);
#   program  the program as shipped: SHA-256, target, processor, system, path.
# The document has the release as its subject; one component for each program,
# with its hash, target and the release files that carry it; one for each Debian
# package linked in, with its version and architecture, its source package, the
# hashes of the files taken from it and its licences as its copyright file names
# them; and each program depends on exactly the packages of its own link.
# Everything is sorted and nothing depends on the clock: the time stamp is
# SOURCE_DATE_EPOCH, the serial number a name-based UUID of the content.
# Run by packaging/release, after take-packages.cmake. Expects: cpack_dirs,
# packages_dir (holding MANIFEST, which names the file), source_dir, name, version.
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../lib/dpkg.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/manifest.cmake)
set(epoch $ENV{SOURCE_DATE_EPOCH})  # exported by packaging/release
if(epoch STREQUAL "")
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set")
endif()
manifest_file(sbom ${packages_dir}/MANIFEST sbom)

# json(<var> <text>): TEXT as a JSON string, quoted.
function(json var text)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\n" "\\n" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${var} "\"${text}\"" PARENT_SCOPE)
endfunction()

# purl_part(<var> <text>): percent-encoded for a package URL's name or version.
function(purl_part var text)
  string(REPLACE "%" "%25" text "${text}")
  string(REPLACE "+" "%2B" text "${text}")
  string(REPLACE ":" "%3A" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# spdx(<var> <name>): the SPDX identifier of a Debian copyright file's short
# licence name, or nothing when it names no SPDX licence.
function(spdx var short)
  set(id "")
  if(short MATCHES "^(L?GPL|AGPL|GFDL)-([0-9]+)(\\.[0-9]+)?(\\+?)$")
    set(number ${CMAKE_MATCH_2}${CMAKE_MATCH_3})
    if("${CMAKE_MATCH_3}" STREQUAL "")
      set(number ${number}.0)
    endif()
    if("${CMAKE_MATCH_4}" STREQUAL "+")
      set(id ${CMAKE_MATCH_1}-${number}-or-later)
    else()
      set(id ${CMAKE_MATCH_1}-${number}-only)
    endif()
  elseif(short MATCHES "^[Ee]xpat$|^MIT$")
    set(id MIT)
  elseif(short MATCHES "^BSD-([234])-clause$")
    set(id BSD-${CMAKE_MATCH_1}-Clause)
  elseif(short MATCHES "^(ISC|Zlib|ZPL-2\\.1|Apache-2\\.0|Artistic-2\\.0)$")
    set(id ${short})
  endif()
  set(${var} "${id}" PARENT_SCOPE)
endfunction()

# licences(<var> <copyright file>): the licences a Debian copyright file names, as
# CycloneDX licence objects. A machine-readable one (copyright-format 1.0) names
# them in its License fields, whose short names say which versions (GPL-2 is
# version 2 only, GPL-2+ or later), so those with an SPDX identifier get it;
# another names them only by the texts in /usr/share/common-licenses it refers
# to, and GCC's runtime exception by its title, which say nothing of "or later":
# those stay names, as do all with no SPDX identifier.
function(licences var copyright)
  file(READ ${copyright} text)
  set(names "")
  set(machine_readable OFF)
  if(text MATCHES "^Format: [^\n]*copyright-format/1\\.0")
    set(machine_readable ON)
    string(REGEX MATCHALL "\nLicense: [^\n]+" fields "${text}")
    foreach(field IN LISTS fields)
      string(REGEX REPLACE "^\nLicense: *" "" field "${field}")
      string(REGEX REPLACE " +(and|or|,) +" ";" field "${field}")
      list(APPEND names ${field})
    endforeach()
  else()
    dpkg_common_licences(named "${text}")
    foreach(licence IN LISTS named)
      string(REPLACE "/usr/share/common-licenses/" "" licence "${licence}")
      list(APPEND names ${licence})
    endforeach()
    string(TOUPPER "${text}" upper)
    if(upper MATCHES "GCC RUNTIME LIBRARY EXCEPTION")
      list(APPEND names "GCC Runtime Library Exception")
    endif()
  endif()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(objects "")
  foreach(licence IN LISTS names)
    set(id "")
    if(machine_readable)
      spdx(id "${licence}")
    endif()
    if(id STREQUAL "")
      json(licence_name "${licence}")
      list(APPEND objects "{\"license\": {\"name\": ${licence_name}}}")
    else()
      list(APPEND objects "{\"license\": {\"id\": \"${id}\"}}")
    endif()
  endforeach()
  list(JOIN objects ", " objects)
  set(${var} "${objects}" PARENT_SCOPE)
endfunction()

file(STRINGS ${source_dir}/packaging/data/maintainer maintainer REGEX "^[^#]")
if(NOT maintainer MATCHES "^([^<>]+) <([^<>]+)>$")
  message(FATAL_ERROR "packaging/data/maintainer: not 'Name <address>': ${maintainer}")
endif()
json(author_name "${CMAKE_MATCH_1}")
json(author_email "${CMAKE_MATCH_2}")
purl_part(release_version ${version})
set(release_ref "pkg:generic/${name}@${release_version}")

# Programs, and the packages each linked.
set(programs "")
set(program_refs "")
set(packages "")
set(dependencies "")
foreach(dir IN LISTS cpack_dirs)
  if(NOT EXISTS ${dir}/sbom/program OR NOT EXISTS ${dir}/sbom/linked)
    message(FATAL_ERROR "${dir}/sbom/ does not say what the package step shipped and linked")
  endif()
  file(STRINGS ${dir}/sbom/program program)
  string(REPLACE "|" ";" program "${program}")
  list(GET program 0 program_sha256)
  list(GET program 1 target)
  list(GET program 2 processor)
  list(GET program 3 system)
  list(GET program 4 path)
  set(program_ref "${release_ref}#${target}")
  list(APPEND program_refs "\"${program_ref}\"")
  # The release files this package step made: their MANIFEST lines.
  string(REPLACE "[" "[[]" glob_dir "${dir}")  # a path, not a pattern
  file(GLOB entries "${glob_dir}/*.manifest")
  set(made "")
  foreach(entry IN LISTS entries)
    file(STRINGS ${entry} line)
    string(REGEX REPLACE "^[^ ]+ [^ ]+ " "" line "${line}")
    list(APPEND made ${line})
  endforeach()
  list(SORT made)
  set(carriers "")
  foreach(file IN LISTS made)
    list(APPEND carriers "{\"name\": \"release:file\", \"value\": \"${file}\"}")
  endforeach()
  list(JOIN carriers ",\n        " carriers)
  list(APPEND programs "${target}\n    {
      \"type\": \"application\",
      \"bom-ref\": \"${program_ref}\",
      \"name\": \"${name}\",
      \"version\": \"${version}\",
      \"description\": \"${path} in the release files named below, for ${target}\",
      \"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${program_sha256}\"}],
      \"properties\": [
        {\"name\": \"target:triplet\", \"value\": \"${target}\"},
        {\"name\": \"target:cpu\", \"value\": \"${processor}\"},
        {\"name\": \"target:os\", \"value\": \"${system}\"},
        ${carriers}
      ]
    }")

  file(STRINGS ${dir}/sbom/linked lines)
  set(depends "")
  foreach(line IN LISTS lines)
    string(REPLACE "|" ";" fields "${line}")
    list(GET fields 0 package)
    list(GET fields 1 architecture)
    list(GET fields 2 package_version)
    list(GET fields 3 source)
    list(GET fields 4 source_version)
    list(GET fields 5 file_sha256)
    list(GET fields 6 file)
    list(GET fields 7 copyright)
    purl_part(purl_name ${package})
    purl_part(purl_version ${package_version})
    set(purl "pkg:deb/debian/${purl_name}@${purl_version}?arch=${architecture}")
    string(SHA1 id "${purl}")
    if(NOT id IN_LIST packages)
      list(APPEND packages ${id})
      set(purl_${id} "${purl}")
      set(package_${id} ${package})
      set(version_${id} ${package_version})
      purl_part(source_purl_name ${source})
      purl_part(source_purl_version ${source_version})
      set(source_${id} "{\"type\": \"library\", \"name\": \"${source}\", \"version\": \"${source_version}\", \"purl\": \"pkg:deb/debian/${source_purl_name}@${source_purl_version}?arch=source\"}")
      licences(licences_${id} ${copyright})
      set(files_${id} "")
    endif()
    list(APPEND files_${id} "${file}|${file_sha256}")
    list(APPEND depends "\"${purl}\"")
  endforeach()
  list(REMOVE_DUPLICATES depends)
  list(SORT depends)
  list(JOIN depends ", " depends)
  list(APPEND dependencies "${program_ref}\n    {\"ref\": \"${program_ref}\", \"dependsOn\": [${depends}]}")
endforeach()

# Sorted by their first line (the target, the purl), which is then dropped.
function(sorted var)
  set(entries ${ARGN})
  list(SORT entries)
  set(items "")
  foreach(item IN LISTS entries)
    string(FIND "${item}" "\n" end)
    string(SUBSTRING "${item}" ${end} -1 item)
    list(APPEND items "${item}")
  endforeach()
  list(JOIN items "," items)
  set(${var} "${items}" PARENT_SCOPE)
endfunction()

set(library_components "")
foreach(id IN LISTS packages)
  list(REMOVE_DUPLICATES files_${id})
  list(SORT files_${id})
  set(file_components "")
  foreach(entry IN LISTS files_${id})
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 file)
    list(GET entry 1 file_sha256)
    list(APPEND file_components "{\"type\": \"file\", \"bom-ref\": \"${purl_${id}}#${file}\", \"name\": \"${file}\", \"hashes\": [{\"alg\": \"SHA-256\", \"content\": \"${file_sha256}\"}]}")
  endforeach()
  list(JOIN file_components ",\n        " file_components)
  list(APPEND library_components "${purl_${id}}\n    {
      \"type\": \"library\",
      \"bom-ref\": \"${purl_${id}}\",
      \"supplier\": {\"name\": \"Debian\", \"url\": [\"https://www.debian.org/\"]},
      \"name\": \"${package_${id}}\",
      \"version\": \"${version_${id}}\",
      \"licenses\": [${licences_${id}}],
      \"purl\": \"${purl_${id}}\",
      \"pedigree\": {\"ancestors\": [${source_${id}}]},
      \"components\": [
        ${file_components}
      ]
    }")
  list(APPEND dependencies "${purl_${id}}\n    {\"ref\": \"${purl_${id}}\", \"dependsOn\": []}")
endforeach()
list(SORT program_refs)
list(JOIN program_refs ", " program_refs)
list(APPEND dependencies "${release_ref}\n    {\"ref\": \"${release_ref}\", \"dependsOn\": [${program_refs}]}")
sorted(program_components ${programs})
sorted(library_components ${library_components})
sorted(dependencies ${dependencies})

set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP timestamp "%Y-%m-%dT%H:%M:%SZ" UTC)
set(body "
  \"version\": 1,
  \"metadata\": {
    \"timestamp\": \"${timestamp}\",
    \"tools\": {\"components\": [{\"type\": \"application\", \"name\": \"cmake\", \"version\": \"${CMAKE_VERSION}\", \"description\": \"running packaging/release-files/sbom.cmake\"}]},
    \"authors\": [{\"name\": ${author_name}, \"email\": ${author_email}}],
    \"component\": {
      \"type\": \"application\",
      \"bom-ref\": \"${release_ref}\",
      \"supplier\": {\"name\": ${author_name}},
      \"name\": \"${name}\",
      \"version\": \"${version}\",
      \"licenses\": [{\"license\": {\"id\": \"MIT\"}}],
      \"purl\": \"${release_ref}\"
    }
  },
  \"components\": [${program_components},${library_components}
  ],
  \"dependencies\": [${dependencies}
  ]
}
")
string(SHA256 content "${body}")
string(UUID serial NAMESPACE 6ba7b811-9dad-11d1-80b4-00c04fd430c8 NAME "${release_ref}?sha256=${content}" TYPE SHA1)
file(WRITE ${packages_dir}/${sbom} "{
  \"bomFormat\": \"CycloneDX\",
  \"specVersion\": \"1.6\",
  \"serialNumber\": \"urn:uuid:${serial}\",${body}")
