# The export surface check shared by the libraries' CheckExports.cmake scripts, which set
#   expected_exports   the exported functions that must be there
#   function_pattern   the names exported functions may have
#   typeinfo_pattern   the mangled prefixes of type information that may be exported
#   exact_exports      (optional) TRUE: no exported function beyond expected_exports
# and are run as: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake

if(NOT NM OR NOT LIBRARY)
  message(FATAL_ERROR "CheckExports.cmake needs -DNM=<nm> and -DLIBRARY=<library>")
endif()
if(NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "Library not found: ${LIBRARY}")
endif()

execute_process(COMMAND "${NM}" -D --defined-only "${LIBRARY}"
                OUTPUT_VARIABLE listing ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}: ${errors}")
endif()

string(REPLACE "\n" ";" lines "${listing}")
set(functions "")
set(unexpected "")
foreach(line IN LISTS lines)
  if(line STREQUAL "")
    continue()
  endif()
  # "<address> <kind> <name>"; version suffixes (name@VERSION) are not part of the name.
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    list(APPEND unexpected "${line}")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "${function_pattern}" AND kind STREQUAL "T")
    list(APPEND functions "${name}")
  elseif(name MATCHES "${typeinfo_pattern}" AND kind MATCHES "^[VRD]$")
    # typeinfo and typeinfo name of a type that crosses the library's boundary
  else()
    list(APPEND unexpected "${kind} ${name}")
  endif()
endforeach()
if(exact_exports)
  foreach(name IN LISTS functions)
    if(NOT name IN_LIST expected_exports)
      list(APPEND unexpected "T ${name}")
    endif()
  endforeach()
endif()

set(missing "")
foreach(name IN LISTS expected_exports)
  if(NOT name IN_LIST functions)
    list(APPEND missing "${name}")
  endif()
endforeach()

set(failed FALSE)
if(unexpected)
  list(JOIN unexpected "\n  " text)
  message(SEND_ERROR "Unexpected dynamic symbols in ${LIBRARY}:\n  ${text}")
  set(failed TRUE)
endif()
if(missing)
  list(JOIN missing "\n  " text)
  message(SEND_ERROR "Missing exports in ${LIBRARY}:\n  ${text}")
  set(failed TRUE)
endif()
if(failed)
  message(FATAL_ERROR "Export surface check failed")
endif()
list(LENGTH functions count)
message(STATUS "${count} exported functions, no unexpected symbols")
