# Checks the dynamic symbol table of libZR.Spatial.Raster.so.
# Usage: cmake -DNM=<nm> -DLIBRARY=<path> -P CheckExports.cmake
cmake_minimum_required(VERSION 3.25)

set(expected_exports
    ZRSpatialRaster_CreateRasterLayerFromBoundingBox
    ZRSpatialRaster_CreateRasterLayerFromImageFile
    ZRSpatialRaster_CreateRasterLayerFromFolder
    ZRSpatialRaster_CreateRasterLayerFromTiffImage
    ZRSpatialRaster_CreateRasterLayerFromRsx
    ZRSpatialRaster_CreateImageMosaic
    ZRSpatialRaster_OpenImageMosaic
    ZRSpatialRaster_OpenSafe
    ZRSpatialRaster_CreateSafeContainer
    ZRSpatialRaster_CreateNetCdfContainer
    ZRSpatialRaster_CreateSentinel5Container
    ZRSpatialRaster_ReprojectRasterObject
    ZRSpatialRaster_ReprojectImage
    ZRSpatialRaster_InterpolateImage
    ZRSpatialRaster_GenerateTilesFromRasterObject
    ZRSpatialRaster_GenerateTilesFromRasterLayer
    ZRSpatialRaster_CreateMosaicPluginStructure
    ZRSpatialRaster_CreateMosaicShapeFile
    ZRSpatialRaster_BilinearInterpolate
    ZRSpatialRaster_BicubicInterpolate
    ZRSpatialRaster_FillRasterObjectWithGeometry
    ZRSpatialRaster_FillRasterObjectWithAttributes
    ZRSpatialRaster_FillRasterObjectWithRaster
    ZRSpatialRaster_FillRasterObjectWithImage
    ZRSpatialRaster_FillRasterObjectWithSentinel
    ZRSpatialRaster_FillRasterObjectWithSentinel1
    ZRSpatialRaster_FillRasterObjectsWithSentinel
    ZRSpatialRaster_FillRasterObjectWithNetCdf
    ZRSpatialRaster_PerformImageArithmeticOnRasterObjects
    ZRSpatialRaster_PerformImageArithmeticOnSelf
    ZRSpatialRaster_SetLogger
    ZRSpatialRaster_OpenNetCdf
    ZRSpatialRaster_ExtractPlanesF32
)

set(function_pattern "^ZRSpatialRaster_[A-Za-z0-9_]+$")
set(typeinfo_pattern "^_ZT[IS]N(4Core|4Data|7Pixmill|2ZR10Interfaces)")
set(exact_exports TRUE)
include("${CMAKE_CURRENT_LIST_DIR}/../../../../../cmake/CheckExportSurface.cmake")
