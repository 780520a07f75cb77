#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IArray.h>
#include <Data/Interfaces/IJsonDocument.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/ISchema.h>
#include <Data/Interfaces/ITable.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/IFilter.h>
#include <ZR/Interfaces/IShapeLayer.h>
#include <ZR/Interfaces/IShapeLayerMetadata.h>
#include <ZR/Interfaces/IShapePart.h>
#include <ZR/Interfaces/IShapeStyle.h>

#include <cstdint>

// The exported functions of ZR.Spatial.Shape. Each returns false on failure and
// reports it through the last parameter (only when it points to null); a result
// out-parameter must be non-null and empty.

// Objects made without reading data.
ZR_EXPORT bool ZRSpatialShape_CreateShapeLayer(std::int32_t geometryType, ZR::Interfaces::IShapeLayer** out,
                                               Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_CreateShapeLayerFromSchema(std::int32_t geometryType, Data::Interfaces::ISchema* schema,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_CreateShapePart(ZR::Interfaces::IShapePart** out, Core::IErrorCode** error);
// A style of a random opaque colour.
ZR_EXPORT bool ZRSpatialShape_CreateStyle(ZR::Interfaces::IShapeStyle** out, Core::IErrorCode** error);
// Does nothing: the library writes to the one application logger.
ZR_EXPORT void ZRSpatialShape_SetLogger(void* logger);

// KML and GML are not supported: these always fail with "Not implemented!".
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromKml(void* first, void* second, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGml(void* first, void* second, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToKml(void* first, void* second, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGml(void* first, void* second, Core::IErrorCode** error);

// Layer loads. Boxes is a list of ZR::Interfaces::IBoundingBox2d or null; null or
// empty selects nothing spatially. Offset and count window the shapes read.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackage(const char* path, const char* table, std::uint64_t offset,
                                                           std::uint64_t count, Data::Interfaces::IObjectList* boxes,
                                                           ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackage2(const char* path, const char* table, std::uint64_t offset,
                                                            std::uint64_t count, Data::Interfaces::IObjectList* boxes,
                                                            ZR::Interfaces::IFilter* filter,
                                                            ZR::Interfaces::IShapeLayer** out,
                                                            Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapefile(const char* path, std::uint64_t offset, std::uint64_t count,
                                                          Data::Interfaces::IObjectList* boxes,
                                                          ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJson(const char* path, std::uint64_t offset, std::uint64_t count,
                                                        Data::Interfaces::IObjectList* boxes,
                                                        ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// The same with an attribute filter (null: none).
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapefile2(const char* path, std::uint64_t offset, std::uint64_t count,
                                                           Data::Interfaces::IObjectList* boxes,
                                                           ZR::Interfaces::IFilter* filter,
                                                           ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJson2(const char* path, std::uint64_t offset, std::uint64_t count,
                                                         Data::Interfaces::IObjectList* boxes,
                                                         ZR::Interfaces::IFilter* filter,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeoJsonContent(const char* text, std::uint64_t offset,
                                                               std::uint64_t count,
                                                               Data::Interfaces::IObjectList* boxes,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error);
// Every table name of a GeoPackage's catalogue, as string objects.
ZR_EXPORT bool ZRSpatialShape_ListGeopackageLayers(const char* path, Data::Interfaces::IObjectList** out,
                                                   Core::IErrorCode** error);

// Layer saves.
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeopackage(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                         Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_AppendShapeLayerToGeopackage(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                           Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToShapefile(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                        Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeoJson(ZR::Interfaces::IShapeLayer* layer, const char* path,
                                                      Core::IErrorCode** error);

// A GeoPackage database image in memory, read in place (the first feature table), and
// written as a new image holding the layer.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackageBlob(Data::Interfaces::IArray* blob, void* reserved,
                                                               std::uint64_t offset, std::uint64_t count,
                                                               Data::Interfaces::IObjectList* boxes,
                                                               ZR::Interfaces::IFilter* filter,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeopackageBlob(ZR::Interfaces::IShapeLayer* layer,
                                                             Data::Interfaces::IArray** out, Core::IErrorCode** error);
// The layer as a GeoJSON FeatureCollection document.
ZR_EXPORT bool ZRSpatialShape_SaveShapeLayerToGeoJsonDocument(ZR::Interfaces::IShapeLayer* layer,
                                                              Data::Interfaces::IJsonDocument** out,
                                                              Core::IErrorCode** error);
// A FeatureCollection of a list of shape objects, with their common 2-D "bbox" when
// the list has shapes.
ZR_EXPORT bool ZRSpatialShape_SaveShapeObjectsToGeoJsonFeatureCollection(Data::Interfaces::IObjectList* shapes,
                                                                         Data::Interfaces::IJsonDocument** out,
                                                                         Core::IErrorCode** error);

// Layer headers: name, geometry type, feature count, extent, CRS and attributes.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeopackage(const char* path, const char* table,
                                                                   ZR::Interfaces::IShapeLayerMetadata** out,
                                                                   Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromShapefile(const char* path,
                                                                  ZR::Interfaces::IShapeLayerMetadata** out,
                                                                  Core::IErrorCode** error);
// The name is the file name without its last extension; an unreadable file fails with
// "Bad optional access".
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeoJson(const char* path,
                                                                ZR::Interfaces::IShapeLayerMetadata** out,
                                                                Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromGeoJsonContent(const char* text,
                                                                       ZR::Interfaces::IShapeLayerMetadata** out,
                                                                       Core::IErrorCode** error);

// The pieces of layer A's polygons inside layer B's, with the prefixed values of both.
ZR_EXPORT bool ZRSpatialShape_IntersectShapeLayers(ZR::Interfaces::IShapeLayer* layerA,
                                                   ZR::Interfaces::IShapeLayer* layerB,
                                                   ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);

// The layer's shapes that satisfy an ECQL text, in a list of shape objects.
ZR_EXPORT bool ZRSpatialShape_FilterShapeLayerByEcql(ZR::Interfaces::IShapeLayer* layer, const char* ecql,
                                                     Data::Interfaces::IObjectList** out, Core::IErrorCode** error);
// The filter tree of an ECQL text, the box of its BBOX conditions and their CRS; an
// empty filter or CRS leaves its out-parameter null.
ZR_EXPORT bool ZRSpatialShape_CreateFilterFromEcql(const char* ecql, ZR::Interfaces::IFilter** filter,
                                                   ZR::Interfaces::IBoundingBox2d** box, ZR::Interfaces::ICrs** crs,
                                                   Core::IErrorCode** error);
// A filter from a rule of the expression language.
ZR_EXPORT bool ZRSpatialShape_CreateFilterFromExpression(const char* expression, ZR::Interfaces::IFilter** out,
                                                         Core::IErrorCode** error);

// The style-property attributes of a layer, changed in place.
ZR_EXPORT bool ZRSpatialShape_InsertStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_ClearStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_ApplyStyleProperties(ZR::Interfaces::IShapeLayer* layer, Core::IErrorCode** error);

// Square cells of a size over the box of two corners, or over a polygon layer's extent
// keeping the cells that meet its polygons; snap aligns them to multiples of the size.
ZR_EXPORT bool ZRSpatialShape_CreateProcessingGrid(double x1, double y1, double x2, double y2, double size,
                                                   double resolution, bool snap, ZR::Interfaces::IShapeLayer** out,
                                                   Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_CreateProcessingGridFromPolygonLayer(ZR::Interfaces::IShapeLayer* layer, double size,
                                                                   double resolution, bool snap,
                                                                   ZR::Interfaces::IShapeLayer** out,
                                                                   Core::IErrorCode** error);

// Layers from in-memory tables: one shape per row, one attribute per other column.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromXYTable(Data::Interfaces::ITable* table, const char* xColumn,
                                                        const char* yColumn, std::int32_t epsg,
                                                        ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromWktTable(Data::Interfaces::ITable* table, const char* column,
                                                         std::int32_t epsg, ZR::Interfaces::IShapeLayer** out,
                                                         Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromWkbTable(Data::Interfaces::ITable* table, const char* column,
                                                         std::int32_t epsg, ZR::Interfaces::IShapeLayer** out,
                                                         Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromGeopackageTable(Data::Interfaces::ITable* table, const char* column,
                                                                ZR::Interfaces::IShapeLayer** out,
                                                                Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromShapeObjectTable(Data::Interfaces::ITable* table, const char* column,
                                                                 ZR::Interfaces::IShapeLayer** out,
                                                                 Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromTableWithNoGeometry(Data::Interfaces::ITable* table,
                                                                    ZR::Interfaces::IShapeLayer** out,
                                                                    Core::IErrorCode** error);

// An attribute index over named columns, and the R-tree spatial index of a table's
// geometry column (dropped and rebuilt when dropFirst is non-zero).
ZR_EXPORT bool ZRSpatialShape_CreateIndexOnGeopackage(const char* path, const char* table,
                                                      Data::Interfaces::IObjectList* attributes,
                                                      Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_CreateSpatialIndexOnGeopackage(const char* path, const char* table,
                                                             std::int32_t dropFirst, Core::IErrorCode** error);

// Read-only layers that page their shapes from a GeoPackage table or a shapefile,
// cacheSize shapes at a time (at least 1); queries read the file directly.
ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(const char* path, const char* table,
                                                                 std::uint64_t cacheSize,
                                                                 ZR::Interfaces::IShapeLayer** out,
                                                                 Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromShapefile(const char* path, std::uint64_t cacheSize,
                                                                ZR::Interfaces::IShapeLayer** out,
                                                                Core::IErrorCode** error);
