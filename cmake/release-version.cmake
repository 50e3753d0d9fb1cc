# release_version_error(<var> <version>): why Windows Installer could not order
# the version, or nothing. It compares only the first three fields, the first two
# up to 255 and the third up to 65535, so a fourth would install beside the last
# release rather than over it.
function(release_version_error var version)
  set(error "")
  if(NOT version MATCHES "^([0-9]+)\\.([0-9]+)(\\.([0-9]+))?$")
    set(error "not two or three numbers joined by dots")
  elseif(CMAKE_MATCH_1 GREATER 255 OR CMAKE_MATCH_2 GREATER 255)
    set(error "its first two fields must be at most 255")
  elseif(NOT "${CMAKE_MATCH_4}" STREQUAL "" AND CMAKE_MATCH_4 GREATER 65535)
    set(error "its third field must be at most 65535")
  endif()
  set(${var} "${error}" PARENT_SCOPE)
endfunction()
