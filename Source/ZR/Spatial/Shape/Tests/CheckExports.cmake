# Checks the dynamic symbol table of libZR.Spatial.Shape.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
# Fails when the library exports anything other than ZRSpatialShape_* (and Operations) functions and the
# type information (typeinfo, typeinfo name) of Core::, Data:: and ZR::Interfaces::
# types, or when
# one of the expected exports below is missing.

cmake_minimum_required(VERSION 3.25)

# The exported functions of the library; every new export is added here.
set(expected_exports
    ZRSpatialShape_CreateShapeLayer
    ZRSpatialShape_CreateShapeLayerFromSchema
    ZRSpatialShape_CreateShapePart
    ZRSpatialShape_CreateStyle
    ZRSpatialShape_SetLogger
    ZRSpatialShape_LoadShapeLayerFromKml
    ZRSpatialShape_LoadShapeLayerFromGml
    ZRSpatialShape_SaveShapeLayerToKml
    ZRSpatialShape_SaveShapeLayerToGml
    ZRSpatialShape_LoadShapeLayerFromGeopackage
    ZRSpatialShape_LoadShapeLayerFromGeopackage2
    ZRSpatialShape_LoadShapeLayerFromShapefile
    ZRSpatialShape_LoadShapeLayerFromGeoJson
    ZRSpatialShape_LoadShapeLayerFromShapefile2
    ZRSpatialShape_LoadShapeLayerFromGeoJson2
    ZRSpatialShape_LoadShapeLayerFromGeoJsonContent
    ZRSpatialShape_ListGeopackageLayers
    ZRSpatialShape_SaveShapeLayerToGeopackage
    ZRSpatialShape_AppendShapeLayerToGeopackage
    ZRSpatialShape_SaveShapeLayerToShapefile
    ZRSpatialShape_SaveShapeLayerToGeoJson
    ZRSpatialShape_LoadShapeLayerFromGeopackageBlob
    ZRSpatialShape_SaveShapeLayerToGeopackageBlob
    ZRSpatialShape_SaveShapeLayerToGeoJsonDocument
    ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection
    ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage
    ZRSpatialShape_LoadShapeLayerMetadataFromShapefile
    ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson
    ZRSpatialShape_LoadShapeLayerMetadataFromGeoJsonContent
    ZRSpatialShape_IntersectShapeLayers
    ZRSpatialShape_FilterShapeLayerByEcql
    ZRSpatialShape_CreateFilterFromEcql
    ZRSpatialShape_CreateFilterFromExpression
    ZRSpatialShape_InsertStyleProperties
    ZRSpatialShape_ClearStyleProperties
    ZRSpatialShape_ApplyStyleProperties
    ZRSpatialShape_CreateProcessingGrid
    ZRSpatialShape_CreateProcessingGridFromPolygonLayer
    ZRSpatialShape_LoadShapeLayerFromXYTable
    ZRSpatialShape_LoadShapeLayerFromWktTable
    ZRSpatialShape_LoadShapeLayerFromWkbTable
    ZRSpatialShape_LoadShapeLayerFromGeopackageTable
    ZRSpatialShape_LoadShapeLayerFromShapeObjectTable
    ZRSpatialShape_LoadShapeLayerFromTableWithNoGeometry
    ZRSpatialShape_CreateIndexOnGeopackage
    ZRSpatialShape_CreateSpatialIndexOnGeopackage
)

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
  if(name MATCHES "^ZRSpatialShape(Operations)?_[A-Za-z0-9_]+$" AND kind STREQUAL "T")
    list(APPEND functions "${name}")
  elseif(name MATCHES "^_ZT[IS]N(4Core|4Data|2ZR10Interfaces)" AND kind MATCHES "^[VRD]$")
    # typeinfo and typeinfo name of a type in Core, Data or ZR::Interfaces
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
