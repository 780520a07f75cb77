#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Data/Interfaces/IString.h>
#include <Geometry/Point.h>
#include <Pixmill/Interfaces.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Spatial/Raster/Sentinel/BandFeatures.h>

#include <cstddef>
#include <cstdint>

namespace ZR::Interfaces {

// One Sentinel-2 product folder (SAFE layout). Operations ending in an error out-parameter
// return false (or 0) and leave an error object instead of throwing; images and lists are
// handed out with one reference. Texts returned as const char* live as long as the product.
// The order of the operations is part of the interface, reserved slots included.
struct ZR_INTERFACE ISafe : Core::IObject {
    using IndexParams = ZR::Api::Spatial::Raster::Sentinel::Sentinel2::IndexParams;

    virtual bool GetBandImage(const char* key, Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetIndexImage(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetBandImageByName(const char* name, Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetResampledBandImage(const char* name, std::int32_t resamplingMethod, double resolution,
                                       IBoundingBox2d* box, Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetBandOrIndexImage(const char* name, IBoundingBox2d* box, const IndexParams* params,
                                     Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetImage(const char* name, IBoundingBox2d* box, std::int32_t resamplingMethod, double resolution,
                          const IndexParams* params, Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
    virtual bool GetBandTransform(const char* key, Pixmill::ITransform** out, Core::IErrorCode** error) = 0;
    virtual bool HasBandFile(const char* key) = 0;
    virtual bool ContainsBand(const char* name) = 0;
    virtual bool HasIndexFile(const char* name) = 0;
    virtual bool ResolveBandName(const char* name, Data::Interfaces::IString** out) = 0;
    virtual bool GetBandKeys(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual float GetIndexResolution(const char* name, Core::IErrorCode** error) = 0;
    virtual bool GetIndexNames(Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual bool GetGranuleFolderPath(Data::Interfaces::IString** out, Core::IErrorCode** error) = 0;
    virtual const char* GetMetadataFilePath() = 0;
    // Always an empty text.
    virtual const char* GetMetadataText() = 0;
    virtual const char* GetIdentifier() = 0;
    virtual const char* GetProcessingLevel() = 0;
    virtual const char* GetProductType() = 0;
    virtual const char* GetGenerationTime() = 0;
    virtual bool GetSensingDate(Data::Interfaces::IDateTime** out, Core::IErrorCode** error) = 0;
    virtual const char* GetSpacecraftName() = 0;
    virtual const char* GetTileId() = 0;
    virtual std::size_t GetFootprintPointCount() = 0;
    // x = longitude, y = latitude, z = 0; null when there are none.
    virtual const Geometry::Point3<double>* GetFootprintPoints() = 0;
    // Without an added reference; null when none.
    virtual ICrs* GetCrs() = 0;
    virtual bool IsMetadataLoaded() = 0;
    // Reserved: 0 in every case.
    virtual std::int64_t ReservedOperation() = 0;
    virtual void GetProcessingBaseline(std::int32_t* major, std::int32_t* minor) = 0;
    virtual bool IsHarmonized() = 0;
    virtual void SetHarmonized(bool value) = 0;
    virtual bool HarmonizeImage(const char* name, Pixmill::ITiffImage* image, Pixmill::ITiffImage** out,
                                Core::IErrorCode** error) = 0;
    virtual bool GetImages(Data::Interfaces::IObjectList* names, IBoundingBox2d* box, std::int32_t resamplingMethod,
                           double resolution, bool harmonize, const IndexParams* params,
                           Data::Interfaces::IObjectList** out, Core::IErrorCode** error) = 0;
    virtual bool GetImageWithOptions(const char* name, IBoundingBox2d* box, std::int32_t resamplingMethod,
                                     double resolution, bool harmonize, const IndexParams* params,
                                     Pixmill::ITiffImage** out, Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
