# Checks that a library needs only the image library Pixmill and the runtime (C, C++,
# maths, unwinder, and the sanitizers of an instrumented build).
# Usage: cmake -DREADELF=<readelf> -DLIBRARY=<path> -P CheckNeeded.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT READELF OR NOT LIBRARY)
  message(FATAL_ERROR "CheckNeeded.cmake needs -DREADELF=<readelf> and -DLIBRARY=<library>")
endif()

execute_process(COMMAND "${READELF}" -d "${LIBRARY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${READELF} failed on ${LIBRARY}: ${errors}")
endif()

set(allowed "^(libPixmill\\.so|libstdc\\+\\+\\.so\\.[0-9]+|libm\\.so\\.[0-9]+|libgcc_s\\.so\\.[0-9]+|libc\\.so\\.[0-9]+|libasan\\.so\\.[0-9]+|libubsan\\.so\\.[0-9]+)$")
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]+\\]" entries "${listing}")
set(needed "")
set(unexpected "")
foreach(entry IN LISTS entries)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" name "${entry}")
  list(APPEND needed "${name}")
  if(NOT name MATCHES "${allowed}")
    list(APPEND unexpected "${name}")
  endif()
endforeach()

if(unexpected)
  foreach(name IN LISTS unexpected)
    message(STATUS "${LIBRARY} needs ${name}")
  endforeach()
  message(FATAL_ERROR "Libraries beyond Pixmill and the runtime are needed")
endif()
if(NOT "libPixmill.so" IN_LIST needed)
  message(FATAL_ERROR "${LIBRARY} does not need libPixmill.so")
endif()
list(JOIN needed ", " text)
message(STATUS "Needed: ${text}")
