/*
 * Declares the flat function surface through which callers create raster layers, mosaics and
 * satellite or NetCDF containers and then run reprojection, tiling, fills and arithmetic on them.
 * Objects cross the boundary as raw interface pointers: inputs stay the caller's, and a created
 * object arrives in an out pointer with a reference the caller has to release. A typical path
 * creates or opens a source, passes it with a target raster object to a fill, and then generates
 * tiles from the target. The layer and container creators take no error parameter, so their
 * failures show only as false.
 */
#pragma once

#include <Core/Export.h>
#include <Core/IErrorCode.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IVariantPairList.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ICrsTransformation.h>
#include <ZR/Interfaces/IImageMosaic.h>
#include <ZR/Interfaces/INetCdf.h>
#include <ZR/Interfaces/INetCdfContainer.h>
#include <ZR/Interfaces/IRasterLayer.h>
#include <ZR/Interfaces/IRasterObject.h>
#include <ZR/Interfaces/ISafe.h>
#include <ZR/Interfaces/ISafeContainer.h>
#include <ZR/Interfaces/ISentinel5Container.h>
#include <ZR/Spatial/Raster/Sentinel/BandFeatures.h>

#include <cstdint>

// Raster layers, reprojection, interpolation, tiles, mosaics, fills, arithmetic and the
// raster-source objects. Out pointers must point to null; failures return false (0 for the
// point interpolations) and store an error into an empty error out-parameter.
ZR_EXPORT bool ZRSpatialRaster_CreateRasterLayerFromBoundingBox(ZR::Interfaces::IRasterLayer** out,
                                                                ZR::Interfaces::IBoundingBox2d* extent);
// The path has to exist before loading starts. A missing path and a file that cannot be loaded
// both come back as a plain false, so a caller who needs the difference must test the path first.
ZR_EXPORT bool ZRSpatialRaster_CreateRasterLayerFromImageFile(ZR::Interfaces::IRasterLayer** out, const char* path);
ZR_EXPORT bool ZRSpatialRaster_CreateRasterLayerFromFolder(ZR::Interfaces::IRasterLayer** out, const char* folder);
// Here the out pointer comes last, unlike the path-based creators above. Both image and name must
// be non-null.
ZR_EXPORT bool ZRSpatialRaster_CreateRasterLayerFromTiffImage(Pixmill::ITiffImage* image, const char* name,
                                                              ZR::Interfaces::IRasterLayer** out);
ZR_EXPORT bool ZRSpatialRaster_CreateRasterLayerFromRsx(const char* path, ZR::Interfaces::IRasterLayer** out);
// The resolution must be greater than zero; 0, negative values and NaN are refused before a mosaic
// is made.
ZR_EXPORT bool ZRSpatialRaster_CreateImageMosaic(const char* name, double resolution, ZR::Interfaces::ICrs* crs,
                                                 ZR::Interfaces::IImageMosaic** out, Core::IErrorCode** error);
// Takes the path of an existing mosaic, while the creator above starts one from a name, a
// resolution and a reference system.
ZR_EXPORT bool ZRSpatialRaster_OpenImageMosaic(const char* path, ZR::Interfaces::IImageMosaic** out,
                                               Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_OpenSafe(const char* path, ZR::Interfaces::ISafe** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_CreateSafeContainer(ZR::Interfaces::ISafeContainer** out);
ZR_EXPORT bool ZRSpatialRaster_CreateNetCdfContainer(ZR::Interfaces::INetCdfContainer** out);
ZR_EXPORT bool ZRSpatialRaster_CreateSentinel5Container(std::int32_t kind, ZR::Interfaces::ISentinel5Container** out);
ZR_EXPORT bool ZRSpatialRaster_ReprojectRasterObject(ZR::Interfaces::IRasterObject* object, std::int32_t epsg,
                                                     Pixmill::ITiffImage** out, Core::IErrorCode** error);
// Returns the result as a new image through out; the target system comes from the transformation,
// not from a code as in the raster object variant.
ZR_EXPORT bool ZRSpatialRaster_ReprojectImage(Pixmill::ITiffImage* image,
                                              ZR::Interfaces::ICrsTransformation* transformation,
                                              Pixmill::ITiffImage** out, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_InterpolateImage(Pixmill::ITiffImage* image, Pixmill::ITiffImage** out,
                                                Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_GenerateTilesFromRasterObject(ZR::Interfaces::IRasterObject* object, bool visualise,
                                                             const char* folder, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_GenerateTilesFromRasterLayer(ZR::Interfaces::IRasterLayer* layer, const char* folder,
                                                            Core::IErrorCode** error);
// The suffix is optional: null means that none was given, which is kept apart from an empty
// string. The name and the two folders are required.
ZR_EXPORT bool ZRSpatialRaster_CreateMosaicPluginStructure(const char* name, const char* pyramidFolder,
                                                           const char* outputFolder, const char* suffix,
                                                           Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_CreateMosaicShapeFile(const char* name, const char* outputFolder, bool timeEnabled,
                                                     Core::IErrorCode** error);
// A return of 0 can be a real pixel value as well as a failure, so pass an error pointer and look
// at it to tell the two apart. The same holds for the bicubic variant.
ZR_EXPORT float ZRSpatialRaster_BilinearInterpolate(Pixmill::ITiffImage* image, double x, double y,
                                                    Core::IErrorCode** error);
ZR_EXPORT float ZRSpatialRaster_BicubicInterpolate(Pixmill::ITiffImage* image, double x, double y,
                                                   Core::IErrorCode** error);
// The list must hold shape layers, and the object is the target of the fill. The type is handed to
// the fill as a plain number, without a range check at this boundary.
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithGeometry(ZR::Interfaces::IRasterObject* object,
                                                            Data::Interfaces::IObjectList* shapeLayers,
                                                            std::int32_t type, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithAttributes(ZR::Interfaces::IRasterObject* object,
                                                              Data::Interfaces::IObjectList* shapeLayers,
                                                              const char* attribute, std::int32_t type,
                                                              Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithRaster(ZR::Interfaces::IRasterObject* object,
                                                          Data::Interfaces::IObjectList* rasterObjects,
                                                          std::int32_t type, Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithImage(ZR::Interfaces::IRasterObject* object,
                                                         Data::Interfaces::IObjectList* images, std::int32_t type,
                                                         Core::IErrorCode** error);
// Same as the variant below with flag set to false. The container is checked together with the
// object, date and band, while params may be null as far as this boundary is concerned.
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithSentinel(
    ZR::Interfaces::ISafeContainer* container, ZR::Interfaces::IRasterObject* object, const char* date,
    const char* band, std::int32_t type, ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
    Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithSentinel1(
    ZR::Interfaces::ISafeContainer* container, ZR::Interfaces::IRasterObject* object, const char* date,
    const char* band, std::int32_t type, bool flag, ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
    Core::IErrorCode** error);
// Takes a list of targets for one date in a single call. There is no band argument, unlike the two
// single-object variants.
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectsWithSentinel(
    ZR::Interfaces::ISafeContainer* container, Data::Interfaces::IObjectList* rasterObjects, const char* date,
    std::int32_t type, bool flag, ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams* params,
    Core::IErrorCode** error);
// The variable path is required. The from and to times are passed on without a null check at this
// boundary.
ZR_EXPORT bool ZRSpatialRaster_FillRasterObjectWithNetCdf(ZR::Interfaces::IRasterObject* object,
                                                          ZR::Interfaces::INetCdfContainer* container,
                                                          const char* variablePath, Data::Interfaces::IDateTime* from,
                                                          Data::Interfaces::IDateTime* to, std::int32_t type,
                                                          Core::IErrorCode** error);
// The target is separate from the operand list, and the factor goes to the arithmetic together
// with the operation number.
ZR_EXPORT bool ZRSpatialRaster_PerformImageArithmeticOnRasterObjects(ZR::Interfaces::IRasterObject* target,
                                                                     Data::Interfaces::IObjectList* operands,
                                                                     std::int32_t operation, double factor,
                                                                     Core::IErrorCode** error);
ZR_EXPORT bool ZRSpatialRaster_PerformImageArithmeticOnSelf(ZR::Interfaces::IRasterObject* object,
                                                            std::int32_t operation, double value,
                                                            Core::IErrorCode** error);
ZR_EXPORT void ZRSpatialRaster_SetLogger(void* logger);
ZR_EXPORT bool ZRSpatialRaster_OpenNetCdf(const char* path, ZR::Interfaces::INetCdf** out, Core::IErrorCode** error);
// On success out receives a list of pairs, with the plane name as key and the plane's image object
// as value.
ZR_EXPORT bool ZRSpatialRaster_ExtractPlanesF32(Pixmill::IImage* image, Data::Interfaces::IVariantPairList** out,
                                                Core::IErrorCode** error);
