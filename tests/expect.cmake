# expect(<what> <got> <expected>): for the test scripts; fails naming what differs.
function(expect what got expected)
  if(NOT got STREQUAL expected)
    message(FATAL_ERROR "${what}: '${got}', not '${expected}'")
  endif()
  message(STATUS "${what}: ${got}")
endfunction()
