# Authenticode signing with osslsigncode, when the releaser gives a code-signing
# certificate in the environment of the package step:
#   AUTHENTICODE_CERTS          the certificate and its chain (PEM or DER);
#   AUTHENTICODE_KEY            its private key: a key file, or a PKCS#11 URI
#                               ("pkcs11:token=...;object=...") on a token;
#   AUTHENTICODE_PKCS11_MODULE  the token's PKCS#11 module, for a pkcs11: key;
#   AUTHENTICODE_PASS_FILE      a file that holds the key's passphrase or the
#                               token's PIN, if it has one (never on a command line);
#   AUTHENTICODE_TIMESTAMP_URL  an RFC 3161 time-stamp server, optional.
# Without AUTHENTICODE_CERTS nothing is signed.
# authenticode_sign(FILE DESCRIPTION URL): signs the .exe or .msi in place.
function(authenticode_sign file description url)
  if("$ENV{AUTHENTICODE_CERTS}" STREQUAL "")
    return()
  endif()
  if("$ENV{AUTHENTICODE_KEY}" STREQUAL "")
    message(FATAL_ERROR "AUTHENTICODE_CERTS is set, but not AUTHENTICODE_KEY, the key to sign with")
  endif()
  find_program(OSSLSIGNCODE osslsigncode)
  if(NOT OSSLSIGNCODE)
    message(FATAL_ERROR "osslsigncode is not installed (Debian, Ubuntu: osslsigncode): it signs the Windows files")
  endif()
  # A PKCS#11 URI has ";" in it, which a CMake list would take for a separator.
  foreach(setting IN ITEMS CERTS KEY PKCS11_MODULE PASS_FILE TIMESTAMP_URL)
    string(REPLACE ";" "\\;" ${setting} "$ENV{AUTHENTICODE_${setting}}")
  endforeach()
  set(options -h sha256 -n "${description}" -i "${url}" -certs "${CERTS}" -key "${KEY}")
  if(KEY MATCHES "^pkcs11:")
    if(PKCS11_MODULE STREQUAL "")
      message(FATAL_ERROR "AUTHENTICODE_KEY is on a token: set AUTHENTICODE_PKCS11_MODULE to its PKCS#11 module")
    endif()
    # The engine is libengine-pkcs11-openssl's, which osslsigncode finds itself.
    list(APPEND options -pkcs11module "${PKCS11_MODULE}")
  endif()
  if(NOT PASS_FILE STREQUAL "")
    list(APPEND options -readpass "${PASS_FILE}")
  endif()
  if(NOT TIMESTAMP_URL STREQUAL "")
    list(APPEND options -ts "${TIMESTAMP_URL}")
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
