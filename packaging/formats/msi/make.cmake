# Makes the Windows installer, the .msi the description names, from a folder holding the
# .exe and its documents, with wixl and msibuild (msitools):
#   - per machine, x64, into Program Files\<name>\, with the folder appended to the
#     system PATH (and taken out again on removal);
#   - one component per file, each with an identity derived from its file name,
#     the same in every version, so that a newer version replaces an older one in
#     place; RemoveExistingProducts runs after InstallFinalize, and an older
#     version refuses to install over a newer one;
#   - the same bytes from the same files: the product code is derived from the
#     version, the package code from the content, and the times are SOURCE_DATE_EPOCH
#     (wixl and msibuild take them from the clock, so they run under faketime).
# Expects: files_dir, msi (the file to write), description (the release's, whose
# name, version, publisher, summary, home page and upgrade code it takes), epoch;
# and, to make another version of the same files, version. It signs nothing:
# packaging/sign does, with the keys it is given.
# Usage, alone: cmake -Dfiles_dir=... -Dmsi=... -Ddescription=... -Depoch=... -P make.cmake
cmake_policy(VERSION 3.25)
file(READ "${description}" facts)
foreach(fact name version publisher summary_capitalised homepage msi_upgrade_code licence)
  if(NOT DEFINED ${fact})
    string(JSON ${fact} GET "${facts}" ${fact})
  endif()
endforeach()
set(summary "${summary_capitalised}")
set(url "${homepage}")
# Windows knows the product's versions by it, so it is the release description's.
set(upgrade_code ${msi_upgrade_code})
# Name-based (SHA-1) identities in the product's own namespace.
function(derived_uuid var name)
  string(UUID uuid NAMESPACE ${upgrade_code} NAME "${name}" TYPE SHA1 UPPER)
  set(${var} ${uuid} PARENT_SCOPE)
endfunction()

foreach(tool IN ITEMS wixl msibuild msiinfo faketime)
  find_program(${tool}_program ${tool})
  if(NOT ${tool}_program)
    message(FATAL_ERROR "${tool} is not installed (Debian, Ubuntu: wixl, msitools, faketime): it makes the .msi")
  endif()
endforeach()
# A clock that stands still at the epoch ("@" would start it there and let it run,
# so a slow run would write a later second).
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP stopped_clock "%Y-%m-%d %H:%M:%S" UTC)
set(at_epoch ${CMAKE_COMMAND} -E env LC_ALL=C TZ=UTC0 --unset=LANGUAGE ${faketime_program} -f ${stopped_clock})

# XML's special characters in a path or text.
function(xml_escape var text)
  string(REPLACE "&" "&amp;" text "${text}")
  string(REPLACE "<" "&lt;" text "${text}")
  string(REPLACE ">" "&gt;" text "${text}")
  string(REPLACE "\"" "&quot;" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# msi_name(<var> <long> <taken>): a File or Directory table name for <long>:
# itself where it is a short (8.3) name, else "SHORT~N.EXT|<long>", as Windows
# Installer wants (ICE03), with N the first that no name in the list <taken>
# (in the same folder) has.
function(msi_name var long taken)
  set(bad "[][ \\?|><:/*\"+,;=]")
  if(long MATCHES "^[^][ \\?|><:/*\"+,;=.]+(\\.[^][ \\?|><:/*\"+,;=.]+)?$")
    string(REGEX MATCH "^[^.]*" base "${long}")
    string(REGEX MATCH "\\..*$" ext "${long}")
    string(LENGTH "${base}" base_length)
    string(LENGTH "${ext}" ext_length)
    if(base_length LESS_EQUAL 8 AND ext_length LESS_EQUAL 4)
      set(${var} "${long}" PARENT_SCOPE)
      return()
    endif()
  endif()
  string(REGEX MATCH "^[^.]*" base "${long}")
  string(REGEX MATCH "[^.]*$" ext "${long}")
  if(ext STREQUAL long)
    set(ext "")
  endif()
  string(TOUPPER "${base}" base)
  string(TOUPPER "${ext}" ext)
  string(REGEX REPLACE "${bad}" "_" base "${base}")
  string(REGEX REPLACE "${bad}" "_" ext "${ext}")
  string(SUBSTRING "${base}" 0 6 base)
  string(SUBSTRING "${ext}" 0 3 ext)
  if(NOT ext STREQUAL "")
    set(ext ".${ext}")
  endif()
  foreach(n RANGE 1 9)
    if(NOT "${base}~${n}${ext}" IN_LIST taken)
      set(${var} "${base}~${n}${ext}|${long}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no short name left for ${long}")
endfunction()

string(REPLACE "[" "[[]" glob_dir "${files_dir}")  # a path, not a pattern
file(GLOB files LIST_DIRECTORIES false RELATIVE ${files_dir} "${glob_dir}/*")
list(SORT files)
if(NOT "${name}.exe" IN_LIST files)
  message(FATAL_ERROR "${files_dir} has no ${name}.exe")
endif()
set(components "")
set(component_refs "")
set(program_component "")
foreach(file IN LISTS files)
  string(MAKE_C_IDENTIFIER "${file}" id)
  derived_uuid(guid "component ${file}")
  xml_escape(source "${file}")
  string(APPEND components
    "          <Component Id=\"${id}\" Guid=\"${guid}\" Win64=\"yes\">\n"
    "            <File Id=\"${id}\" Name=\"${file}\" Source=\"${source}\" KeyPath=\"yes\"/>\n"
    "          </Component>\n")
  string(APPEND component_refs "      <ComponentRef Id=\"${id}\"/>\n")
  if(file STREQUAL "${name}.exe")
    set(program_component ${id})
  endif()
endforeach()
string(STRIP "${components}" components)
string(STRIP "${component_refs}" component_refs)
derived_uuid(product_code "product ${version}")
xml_escape(publisher "${publisher}")
xml_escape(licence "${licence}")
xml_escape(summary "${summary}")
xml_escape(url "${url}")

set(wxs ${msi}.wxs)
configure_file(${CMAKE_CURRENT_LIST_DIR}/msi.wxs.in ${wxs} @ONLY)
file(REMOVE ${msi})
# wixl finds a file only by a path relative to the folder it runs in.
execute_process(COMMAND ${at_epoch} ${wixl_program} --arch x64 -o ${msi} ${wxs} WORKING_DIRECTORY ${files_dir}
                ERROR_VARIABLE wixl_errors RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "wixl could not make ${msi} from ${wxs}:\n${wixl_errors}")
endif()

# What wixl 0.101 cannot say: the PATH entry (it has no Environment element) and
# the actions that write and remove it; RemoveExistingProducts after
# InstallFinalize, since before it Wine leaves an empty ";;" entry in PATH after an
# upgrade. "=-*": set on install, removed on removal, the system's variable;
# "[~];": appended to what is there.
function(msi_query query)
  execute_process(COMMAND ${at_epoch} ${msibuild_program} ${msi} -q "${query}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()
msi_query("CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL, `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE, `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)")
msi_query("INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`) VALUES ('PATH', '=-*PATH', '[~];[INSTALLDIR]', '${program_component}')")
msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('RemoveEnvironmentStrings', 3300)")
msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('WriteEnvironmentStrings', 5200)")
msi_query("UPDATE `InstallExecuteSequence` SET `Sequence` = 6700 WHERE `Action` = 'RemoveExistingProducts'")
# Settings > Apps shows where it is installed.
msi_query("INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('SetInstallLocation', 51, 'ARPINSTALLLOCATION', '[INSTALLDIR]')")
msi_query("INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`) VALUES ('SetInstallLocation', 1001)")
# The program's version and language, as its version resource has them (US
# English), which wixl leaves out: Windows replaces a versioned file by version,
# and keeps hashes only of the others.
string(REPLACE "." ";" numbers "${version}.0.0.0")
list(SUBLIST numbers 0 4 numbers)
list(JOIN numbers "." file_version)
msi_query("UPDATE `File` SET `Version` = '${file_version}', `Language` = '1033' WHERE `File` = '${program_component}'")
# Short and long names, which wixl does not give (ICE03): the files', in the
# installation folder, and that folder's, in Program Files.
set(short_names "")
foreach(file IN LISTS files)
  string(MAKE_C_IDENTIFIER "${file}" id)
  msi_name(msi_file_name "${file}" "${short_names}")
  string(REGEX REPLACE "\\|.*" "" short "${msi_file_name}")
  list(APPEND short_names "${short}")
  if(NOT msi_file_name STREQUAL file)
    msi_query("UPDATE `File` SET `FileName` = '${msi_file_name}' WHERE `File` = '${id}'")
  endif()
endforeach()
msi_name(msi_dir_name "${name}" "")
msi_query("UPDATE `Directory` SET `DefaultDir` = '${msi_dir_name}' WHERE `Directory` = 'INSTALLDIR'")
msi_query("DELETE FROM `MsiFileHash` WHERE `File_` = '${program_component}'")
# Tables wixl makes whether or not they have rows.
execute_process(COMMAND ${at_epoch} ${msiinfo_program} tables ${msi}
                OUTPUT_VARIABLE tables COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" tables "${tables}")
set(kept _Validation)
foreach(table IN LISTS tables)
  if(table STREQUAL "" OR table MATCHES "^_")
    continue()
  endif()
  execute_process(COMMAND ${at_epoch} ${msiinfo_program} export ${msi} ${table}
                  OUTPUT_VARIABLE rows COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "\n" lines "${rows}")
  list(LENGTH lines count)
  if(count LESS_EQUAL 3)  # the column names, their types, the table's name and key
    msi_query("DROP TABLE `${table}`")
  else()
    list(APPEND kept ${table})
  endif()
endforeach()
# The rules of each column of the tables kept, which Windows Installer's
# validation (ICE03 and the other ICEs) reads, and wixl does not write; the
# rows of _Validation.idt are those of Microsoft's schema for these tables.
file(READ ${CMAKE_CURRENT_LIST_DIR}/_Validation.idt rules)
string(ASCII 1 semicolon)
string(REPLACE ";" "${semicolon}" rules "${rules}")  # sets and key tables hold ";", CMake's list separator
string(REPLACE "\n" ";" rules "${rules}")
set(validation "")
set(line 0)
foreach(rule IN LISTS rules)
  math(EXPR line "${line} + 1")
  string(REGEX MATCH "^[^\t]+" table "${rule}")
  if(line LESS_EQUAL 3 OR table IN_LIST kept)
    string(APPEND validation "${rule}\n")
  endif()
endforeach()
string(REPLACE "${semicolon}" ";" validation "${validation}")
file(WRITE ${msi}.validation/_Validation.idt "${validation}")
execute_process(COMMAND ${at_epoch} ${msibuild_program} ${msi} -i ${msi}.validation/_Validation.idt
                COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${msi}.validation)

# The package code, which wixl draws at random, from the content with a zero one.
set(subject "${name} ${version}")
set(template "x64;1033")
execute_process(COMMAND ${at_epoch} ${msibuild_program} ${msi} -s "${subject}" "${publisher}" "${template}"
                        "{00000000-0000-0000-0000-000000000000}" COMMAND_ERROR_IS_FATAL ANY)
file(SHA256 ${msi} content)
derived_uuid(package_code "package ${content}")
execute_process(COMMAND ${at_epoch} ${msibuild_program} ${msi} -s "${subject}" "${publisher}" "${template}"
                        "{${package_code}}" COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE ${wxs})
