# Checks the dynamic symbol table of libZR.Spatial.Maps.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRSpatialMaps_SetLogger
    ZRSpatialMaps_CreateMapServiceFromTmsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromTmsUrl
    ZRSpatialMaps_CreateMapServiceFromWmsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWmsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWmsCapabilities
    ZRSpatialMaps_CreateMapServiceFromWcsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWcsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWcsCapabilities
    ZRSpatialMaps_CreateMapServiceFromWmtsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWmtsUrl
    ZRSpatialMaps_CreateCachedMapServiceFromWmtsCapabilities
)

set(function_pattern "^ZRSpatialMaps_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|2ZR10Interfaces)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
