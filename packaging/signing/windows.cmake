# Signs a release's Windows files with Authenticode (authenticode.cmake), after
# the release has been made and checked: the .exe inside the .zip, which is
# packed again around it, and the .msi, made again from those same files and
# then signed itself, so that both carry the one signed program. Made as the
# release step made them, they differ from its files only by the signatures,
# which packaging/signing/compare-signed shows.
# Run by packaging/sign, on its copy of the release. Expects: zip and msi (the
# copy's files, replaced here), work (an empty folder), description (the
# release's: the program's name, version and home page, and the .msi's facts),
# settings (the Authenticode settings file, authenticode.cmake) and epoch (as
# the build record gives it).
cmake_policy(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/authenticode.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/../formats/zip/pack.cmake)
file(READ "${description}" facts)
foreach(fact name version homepage)
  string(JSON ${fact} GET "${facts}" ${fact})
endforeach()

set(files ${work}/files)
file(MAKE_DIRECTORY ${files})
file(ARCHIVE_EXTRACT INPUT ${zip} DESTINATION ${files})
set(program ${files}/${name}.exe)
if(NOT EXISTS ${program})
  message(FATAL_ERROR "${zip} holds no ${name}.exe")
endif()
# osslsigncode remove-signature gives back the unsigned bytes, for a rebuilder to
# compare, only when the length is a multiple of 8; the PE file alignment makes it.
file(SIZE ${program} size)
math(EXPR rest "${size} % 8")
if(NOT rest EQUAL 0)
  message(FATAL_ERROR "${program} is ${size} bytes, not a multiple of 8")
endif()
authenticode_sign(${program} "${name} ${version}" "${homepage}" "${settings}")

# Every file with the mode the .zip gives it, whatever the umask, and dated
# SOURCE_DATE_EPOCH, as the release step made them: the .zip stores both.
execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=C --unset=LANGUAGE zipinfo ${zip}
                OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n-[rwx-]+ [^\n]+" lines "${listing}")
foreach(line IN LISTS lines)
  string(REGEX MATCH "^\n-(...)(...)(...) .* ([^ ]+)$" line "${line}")
  set(mode u=${CMAKE_MATCH_1},g=${CMAKE_MATCH_2},o=${CMAKE_MATCH_3})
  string(REPLACE "-" "" mode "${mode}")
  execute_process(COMMAND chmod ${mode} ${files}/${CMAKE_MATCH_4} COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(ENV{SOURCE_DATE_EPOCH} ${epoch})
string(TIMESTAMP stamp "%Y%m%d%H%M.%S" UTC)
file(GLOB entries ${files}/*)
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC0 touch -c -t ${stamp} ${entries} COMMAND_ERROR_IS_FATAL ANY)

pack_zip(${files} ${work}/signed.zip)
execute_process(
  COMMAND ${CMAKE_COMMAND} -Dfiles_dir=${files} -Dmsi=${work}/signed.msi -Ddescription=${description}
          -Depoch=${epoch} -P ${CMAKE_CURRENT_LIST_DIR}/../formats/msi/make.cmake
  COMMAND_ERROR_IS_FATAL ANY)
authenticode_sign(${work}/signed.msi "${name} ${version}" "${homepage}" "${settings}")
file(RENAME ${work}/signed.zip ${zip})
file(RENAME ${work}/signed.msi ${msi})
