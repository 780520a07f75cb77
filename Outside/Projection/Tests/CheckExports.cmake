# Checks the dynamic symbol table of libZR.Spatial.Projection.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRSpatialProjection_CreateDefaultEpsg
    ZRSpatialProjection_CreateCrsFromOgcWkt
    ZRSpatialProjection_CreateCrsTransformation
    ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform
    ZRSpatialProjection_CreateCrsNoOpTransformation
)

if(NOT NM OR NOT LIBRARY OR NOT EXISTS "${LIBRARY}")
  message(FATAL_ERROR "CheckExports.cmake needs -DNM=<nm> and an existing -DLIBRARY=<library>")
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
  if(NOT line MATCHES "^[0-9a-fA-F]* *([A-Za-z]) ([^ @]+)")
    list(APPEND unexpected "${line}")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  if(name MATCHES "^ZRSpatialProjection_[A-Za-z0-9_]+$" AND kind STREQUAL "T")
    list(APPEND functions "${name}")
  elseif(name MATCHES "^_ZT[IS]N(4Core|2ZR10Interfaces)" AND kind MATCHES "^[VRD]$")
  else()
    list(APPEND unexpected "${kind} ${name}")
  endif()
endforeach()

set(missing "")
foreach(name IN LISTS expected_exports)
  if(NOT name IN_LIST functions)
    list(APPEND missing "${name}")
  endif()
endforeach()
foreach(name IN LISTS functions)
  if(NOT name IN_LIST expected_exports)
    list(APPEND unexpected "T ${name}")
  endif()
endforeach()

if(unexpected OR missing)
  list(JOIN unexpected "\n  " unexpectedText)
  list(JOIN missing "\n  " missingText)
  message(FATAL_ERROR "Export surface of ${LIBRARY}:\nunexpected:\n  ${unexpectedText}\nmissing:\n  ${missingText}")
endif()
message(STATUS "Exports as expected")
