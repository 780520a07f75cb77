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
    ZRSpatialShapeOperations_TriangulateLayer
    ZRSpatialShapeOperations_GenerateVoronoiDiagram
    # Web feature services
    ZRSpatialShape_GetLayersFromWfsCapabilities
    ZRSpatialShape_OpenArcGisMapServer
    ZRSpatialShape_CreateArcGisFeatureLayer
    ZRSpatialShape_GetArcGisMapServerInfo
    ZRSpatialShape_GetArcGisFeatureLayers
    ZRSpatialShape_LoadArcGisFeatureLayerInformation
    ZRSpatialShape_LoadShapeLayerMetadataFromArcGisLayer
    ZRSpatialShape_LoadShapeLayerFromArcGisLayer
    # layer operations, rounding and routing topology
    ZRSpatialShapeOperations_IntersectLayers
    ZRSpatialShapeOperations_IntersectWithLayer
    ZRSpatialShapeOperations_Union
    ZRSpatialShapeOperations_DifferenceLayers
    ZRSpatialShapeOperations_FilterLayer
    ZRSpatialShapeOperations_CleanLayer
    ZRSpatialShapeOperations_BufferLayer
    ZRSpatialShapeOperations_FixOverlaps
    ZRSpatialShapeOperations_TransferAttributes
    ZRSpatialShapeOperations_EvaluateExpressions
    ZRSpatialShapeOperations_RoundCoordinates
    ZRSpatialShapeOperations_CreateRoutingTopology
    # object-wise intersection and area overlap
    ZRSpatialShapeOperations_Intersect
    ZRSpatialShapeOperations_EvaluateAreaIntersect
    ZRSpatialShapeOperations_EvaluateAreaIntersect1
    # cached layer
    ZRSpatialShape_LoadCachedShapeLayerFromGeopackage
    ZRSpatialShape_LoadCachedShapeLayerFromShapefile
)

set(function_pattern "^ZRSpatialShape(Operations)?_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|2ZR10Interfaces)")
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
