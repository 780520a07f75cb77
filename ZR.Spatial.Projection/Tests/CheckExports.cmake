# Checks the dynamic symbol table of libZR.Spatial.Projection.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRSpatialProjection_CreateDefaultEpsg
    ZRSpatialProjection_CreateCrsFromOgcWkt
    ZRSpatialProjection_CreateCrsFromWkt
    ZRSpatialProjection_CreateCrsTransformation
    ZRSpatialProjection_CreateCrsTransformationWithIntermediateWgs84Transform
    ZRSpatialProjection_CreateCrsNoOpTransformation
    ZRSpatialProjection_CreateCrsFromEpsg
    ZRSpatialProjection_GetEpsgAxisOrder
)

set(function_pattern "^ZRSpatialProjection_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|2ZR10Interfaces)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../cmake/CheckExportSurface.cmake")
