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
// The library writes its log through this Platform::Interfaces::IAppLogger of the caller
// from now on (one reference kept for the rest of the process); null is ignored, and
// without a call the library keeps its own logger, which writes nowhere unless set up.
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

// Triangles of a layer (polygon layers shape by shape, point layers as one point set;
// no layer for a line layer) and the Voronoi cells of a point layer's points.
ZR_EXPORT bool ZRSpatialShapeOperations_TriangulateLayer(ZR::Interfaces::IShapeLayer* layer,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShapeOperations_GenerateVoronoiDiagram(ZR::Interfaces::IShapeLayer* layer,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error);
// Web feature services: the layers of a WFS capabilities document (xmlSize bytes, as
// ZR::Interfaces::IWfsLayer objects), and ArcGIS REST map and feature servers.
#include <Data/Interfaces/IProperties.h>
#include <Data/Interfaces/ISecureString.h>
#include <ZR/Interfaces/IArcGisFeatureLayer.h>
#include <ZR/Interfaces/IArcGisMapServer.h>
#include <ZR/Interfaces/IEpsg.h>
#include <ZR/Interfaces/IWfsLayer.h>

ZR_EXPORT bool ZRSpatialShape_GetLayersFromWfsCapabilities(const char* document, std::uint64_t xmlSize,
                                                           Data::Interfaces::IObjectList** out,
                                                           Core::IErrorCode** error);
// Opens a server and reads its item information; a token goes only over https or to the
// loopback address.
ZR_EXPORT bool ZRSpatialShape_OpenArcGisMapServer(const char* url, Data::Interfaces::ISecureString* token,
                                                  ZR::Interfaces::IArcGisMapServer** out, Core::IErrorCode** error);
// A layer object from its parts; nothing is asked from the server.
ZR_EXPORT bool ZRSpatialShape_CreateArcGisFeatureLayer(std::int64_t id, std::int64_t parentId, const char* url,
                                                       const char* name, const char* type, const char* geometryType,
                                                       Data::Interfaces::IProperties* properties,
                                                       ZR::Interfaces::IArcGisFeatureLayer** out,
                                                       Core::IErrorCode** error);
// The item information read again.
ZR_EXPORT bool ZRSpatialShape_GetArcGisMapServerInfo(ZR::Interfaces::IArcGisMapServer* server,
                                                     Data::Interfaces::IProperties** out, Core::IErrorCode** error);
// The feature layers of the catalogue (ZR::Interfaces::IArcGisFeatureLayer), in its order.
ZR_EXPORT bool ZRSpatialShape_GetArcGisFeatureLayers(ZR::Interfaces::IArcGisMapServer* server,
                                                     Data::Interfaces::IObjectList** out, Core::IErrorCode** error);
// Reads the layer's resource into its property set.
ZR_EXPORT bool ZRSpatialShape_LoadArcGisFeatureLayerInformation(ZR::Interfaces::IArcGisMapServer* server,
                                                                ZR::Interfaces::IArcGisFeatureLayer* layer,
                                                                Core::IErrorCode** error);
// Name, geometry type, extent, CRS and feature count of a layer whose information is loaded.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerMetadataFromArcGisLayer(ZR::Interfaces::IEpsg* epsg,
                                                                    ZR::Interfaces::IArcGisMapServer* server,
                                                                    ZR::Interfaces::IArcGisFeatureLayer* layer,
                                                                    ZR::Interfaces::IShapeLayerMetadata** out,
                                                                    Core::IErrorCode** error);
// Downloads a window of the layer (offset 0 and count 0: an empty layer; count -1: all
// from the offset), only inside the union of the boxes when given, only the shapes
// passing the filter when given.
ZR_EXPORT bool ZRSpatialShape_LoadShapeLayerFromArcGisLayer(
    ZR::Interfaces::IEpsg* epsg, ZR::Interfaces::IArcGisMapServer* server, ZR::Interfaces::IArcGisFeatureLayer* layer,
    std::int64_t offset, std::int64_t count, Data::Interfaces::IObjectList* boxes, ZR::Interfaces::IFilter* filter,
    ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// ---- layer operations (ZRSpatialShapeOperations_*). An operation that yields no layer
// leaves the out-parameter null and still succeeds.

// The pieces of the polygon shapes inside shapes of all the layers at once.
ZR_EXPORT bool ZRSpatialShapeOperations_IntersectLayers(Data::Interfaces::IObjectList* shapes,
                                                        Data::Interfaces::IObjectList* layers,
                                                        ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// The rectangle of two corners (in any order) clipped by the shapes of a polygon layer.
ZR_EXPORT bool ZRSpatialShapeOperations_IntersectWithLayer(double x1, double y1, double x2, double y2,
                                                           ZR::Interfaces::IShapeLayer* layer,
                                                           ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShapeOperations_Union(Data::Interfaces::IObjectList* shapes, ZR::Interfaces::IShapeLayer** out,
                                              Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShapeOperations_DifferenceLayers(ZR::Interfaces::IShapeLayer* first,
                                                         ZR::Interfaces::IShapeLayer* second,
                                                         ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// The layer buffered by the distance and the result buffered back by its negative.
ZR_EXPORT bool ZRSpatialShapeOperations_FilterLayer(ZR::Interfaces::IShapeLayer* layer, double distance,
                                                    std::int32_t joinType, std::int32_t endType,
                                                    ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// Checks the out-parameter before the layer.
ZR_EXPORT bool ZRSpatialShapeOperations_CleanLayer(ZR::Interfaces::IShapeLayer* layer, double distance,
                                                   ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// The whole layer buffered and merged, or (perShape) each shape on its own.
ZR_EXPORT bool ZRSpatialShapeOperations_BufferLayer(ZR::Interfaces::IShapeLayer* layer, double distance,
                                                    std::int32_t joinType, std::int32_t endType, bool perShape,
                                                    ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShapeOperations_FixOverlaps(ZR::Interfaces::IShapeLayer* layer,
                                                    ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// The first named attribute carried from the source onto the target by largest overlap;
// the target changes in place.
ZR_EXPORT bool ZRSpatialShapeOperations_TransferAttributes(ZR::Interfaces::IShapeLayer* source,
                                                           ZR::Interfaces::IShapeLayer* target,
                                                           Data::Interfaces::IObjectList* names,
                                                           Core::IErrorCode** error);
// A copy of the layer with "name = expression" assignments applied; the out-parameter
// is checked when the result is handed out, after the work.
ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateExpressions(ZR::Interfaces::IShapeLayer* layer,
                                                            Data::Interfaces::IObjectList* expressions,
                                                            ZR::Interfaces::IShapeLayer** out,
                                                            Core::IErrorCode** error);
// Every x, y and z rounded in place to the digits (negative digits round to tens,
// hundreds ...); geographic layers are refused, and nothing changes unless every value
// can be rounded.
ZR_EXPORT bool ZRSpatialShapeOperations_RoundCoordinates(ZR::Interfaces::IShapeLayer* layer, std::int32_t digits,
                                                         Core::IErrorCode** error);
// The vertices and edges of the routing graph of line layers; both out-parameters are
// checked when handed out, after the work.
ZR_EXPORT bool ZRSpatialShapeOperations_CreateRoutingTopology(Data::Interfaces::IObjectList* layers,
                                                              std::int32_t threshold, bool removeUnreferenced,
                                                              ZR::Interfaces::IShapeLayer** vertices,
                                                              ZR::Interfaces::IShapeLayer** edges,
                                                              Core::IErrorCode** error);
// ---- object-wise intersection and area overlap
// One shape per shape of the first layer that meets the second layer's polygons, covering
// its part inside them; newLayer gives a bare multipolygon layer, link a reference to the
// source shape in "__SOURCESHAPEOBJECT". The out-parameter is checked after the work.
ZR_EXPORT bool ZRSpatialShapeOperations_Intersect(ZR::Interfaces::IShapeLayer* layerA,
                                                  ZR::Interfaces::IShapeLayer* layerB, bool newLayer, bool link,
                                                  ZR::Interfaces::IShapeLayer** out, Core::IErrorCode** error);
// Writes "<cover title or name>.AreaOverlapRatio" on each listed shape.
ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateAreaIntersect(Data::Interfaces::IObjectList* shapes,
                                                              ZR::Interfaces::IShapeLayer* cover,
                                                              Core::IErrorCode** error);
// Writes an attribute named after C on A's shapes (the share of each shape's part inside
// B, or of the whole shape without B, that C covers) and hands out a layer of copies of
// A. The out-parameter is checked after the work.
ZR_EXPORT bool ZRSpatialShapeOperations_EvaluateAreaIntersect1(ZR::Interfaces::IShapeLayer* layerA,
                                                               ZR::Interfaces::IShapeLayer* layerB,
                                                               ZR::Interfaces::IShapeLayer* layerC,
                                                               ZR::Interfaces::IShapeLayer** out,
                                                               Core::IErrorCode** error);

// ---- cached layer
// Read-only layers that page their shapes from a GeoPackage table or a shapefile,
// cacheSize shapes at a time (at least 1); queries read the file directly.
ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromGeopackage(const char* path, const char* table,
                                                                 std::uint64_t cacheSize,
                                                                 ZR::Interfaces::IShapeLayer** out,
                                                                 Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialShape_LoadCachedShapeLayerFromShapefile(const char* path, std::uint64_t cacheSize,
                                                                ZR::Interfaces::IShapeLayer** out,
                                                                Core::IErrorCode** error);
