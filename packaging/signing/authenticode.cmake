# Authenticode signing with osslsigncode, with the settings of a file that
# packaging/sign is given (--authenticode FILE), one NAME=VALUE a line:
#   certs          the certificate and its chain (PEM or DER);
#   key            its private key: a key file, or a PKCS#11 URI
#                  ("pkcs11:token=...;object=...") on a token;
#   pkcs11_module  the token's PKCS#11 module, for a pkcs11: key;
#   pass_file      a file that holds the key's passphrase or the token's PIN,
#                  if it has one (never on a command line);
#   timestamp_url  an RFC 3161 time-stamp server, optional.
# A relative path is the settings file's folder's. Nothing else is read: no
# setting of the environment signs anything.
# authenticode_sign(FILE DESCRIPTION URL SETTINGS): signs the .exe or .msi in place.
function(authenticode_sign file description url settings)
  if(NOT EXISTS "${settings}")
    message(FATAL_ERROR "no Authenticode settings file ${settings}")
  endif()
  get_filename_component(settings_dir "${settings}" DIRECTORY)
  file(STRINGS "${settings}" lines REGEX "^[a-z0-9_]+=")
  foreach(setting IN ITEMS certs key pkcs11_module pass_file timestamp_url)
    set(${setting} "")
  endforeach()
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([a-z0-9_]+)=(.*)$" line "${line}")
    set(name "${CMAKE_MATCH_1}")
    # A PKCS#11 URI has ";" in it, which a CMake list would take for a separator.
    string(REPLACE ";" "\\;" value "${CMAKE_MATCH_2}")
    if(NOT name MATCHES "^(certs|key|pkcs11_module|pass_file|timestamp_url)$")
      message(FATAL_ERROR "${settings}: no setting ${name}")
    endif()
    set(${name} "${value}")
  endforeach()
  foreach(setting IN ITEMS certs pass_file pkcs11_module)
    if(NOT "${${setting}}" STREQUAL "" AND NOT IS_ABSOLUTE "${${setting}}")
      set(${setting} "${settings_dir}/${${setting}}")
    endif()
  endforeach()
  if(NOT key STREQUAL "" AND NOT key MATCHES "^pkcs11:" AND NOT IS_ABSOLUTE "${key}")
    set(key "${settings_dir}/${key}")
  endif()
  if(certs STREQUAL "" OR key STREQUAL "")
    message(FATAL_ERROR "${settings} names no certs or no key to sign with")
  endif()
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode is not installed (Debian, Ubuntu: osslsigncode): it signs the Windows files")
  endif()
  set(options -h sha256 -n "${description}" -i "${url}" -certs "${certs}" -key "${key}")
  if(key MATCHES "^pkcs11:")
    if(pkcs11_module STREQUAL "")
      message(FATAL_ERROR "${settings}: the key is on a token: name its PKCS#11 module (pkcs11_module=)")
    endif()
    # The engine is libengine-pkcs11-openssl's, which osslsigncode finds itself.
    list(APPEND options -pkcs11module "${pkcs11_module}")
  endif()
  if(NOT pass_file STREQUAL "")
    list(APPEND options -readpass "${pass_file}")
  endif()
  if(NOT timestamp_url STREQUAL "")
    list(APPEND options -ts "${timestamp_url}")
  endif()
  file(REMOVE ${file}.signed)
  execute_process(COMMAND ${OSSLSIGNCODE} sign ${options} -in ${file} -out ${file}.signed
                  OUTPUT_VARIABLE output ERROR_VARIABLE output RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE ${file}.signed)
    message(FATAL_ERROR "osslsigncode could not sign ${file}:\n${output}")
  endif()
  file(RENAME ${file}.signed ${file})
  message(STATUS "signed ${file} (Authenticode)")
endfunction()
