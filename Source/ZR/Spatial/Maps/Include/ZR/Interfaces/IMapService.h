#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Data/Interfaces/IDateTime.h>
#include <Data/Interfaces/IObjectList.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <ZR/Interfaces/IBoundingBox.h>
#include <ZR/Interfaces/ICrs.h>
#include <ZR/Interfaces/ITileRequest.h>

#include <cstdint>

namespace ZR::Interfaces {

// A tiled map source (TMS, WMS, WCS, WMTS) in its own CRS, with an optional target CRS of the
// extents that callers pass and of the images returned. Slot order after Core::IObject.
struct ZR_INTERFACE IMapService : Core::IObject {
    virtual bool _abi_GetTile(std::int32_t zoom, std::int64_t x, std::int64_t y, ITileRequest** request,
                              Core::IErrorCode** error) = 0;
    virtual bool _abi_GetTilesInExtent(std::int32_t zoom, IBoundingBox2d* extent,
                                       ::Data::Interfaces::IObjectList** requests, Core::IErrorCode** error) = 0;
    // Inclusive range; requests column by column.
    virtual bool _abi_GetTilesInRange(std::int32_t zoom, std::int64_t minX, std::int64_t minY, std::int64_t maxX,
                                      std::int64_t maxY, ::Data::Interfaces::IObjectList** requests,
                                      Core::IErrorCode** error) = 0;
    virtual bool _abi_GetImage(std::int32_t zoom, IBoundingBox2d* extent, Pixmill::ITiffImage** image,
                               Core::IErrorCode** error) = 0;
    virtual const char* GetUrl() = 0;
    virtual const char* GetName() = 0;
    // No reference added.
    virtual ICrs* GetCrs() = 0;
    virtual ICrs* GetTargetCrs() = 0;
    virtual void SetTargetCrs(ICrs* crs) = 0;
    virtual Platform::Interfaces::IHttpClient* GetHttpClient() = 0;
    virtual bool _abi_GetImageTwoPass(std::int32_t zoom, IBoundingBox2d* extent, Pixmill::ITiffImage** image,
                                      Core::IErrorCode** error) = 0;
};

// An OGC service (WMS, WCS; WMTS without capabilities): a replaceable CRS, a selected time and
// whole maps or data of any extent as tasks.
struct ZR_INTERFACE IOgcMapService : IMapService {
    virtual void SetCrs(ICrs* crs) = 0;
    virtual bool _abi_SetTime(::Data::Interfaces::IDateTime* time, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetTime(::Data::Interfaces::IDateTime** time, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetMapImage(std::int32_t width, std::int32_t height, IBoundingBox2d* extent,
                                  Pixmill::ITiffImage** image, Core::IErrorCode** error) = 0;
    // Task results: a Pixmill image for maps, a byte array for data.
    virtual bool _abi_GetMapAsync(const char* layer, std::int32_t width, std::int32_t height, IBoundingBox2d* extent,
                                  ::Data::Interfaces::IDateTime* time, Platform::Interfaces::IAsyncTask** task,
                                  Core::IErrorCode** error) = 0;
    virtual bool _abi_GetDefaultMapAsync(std::int32_t width, std::int32_t height, IBoundingBox2d* extent,
                                         Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetDataAsync(const char* layer, std::int32_t width, std::int32_t height, IBoundingBox2d* extent,
                                   ::Data::Interfaces::IDateTime* time, Platform::Interfaces::IAsyncTask** task,
                                   Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
