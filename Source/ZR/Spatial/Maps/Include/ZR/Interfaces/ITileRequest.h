#pragma once

#include <Core/IErrorCode.h>
#include <Core/IObject.h>
#include <Pixmill/Interfaces.h>
#include <Platform/Interfaces/IAsyncTask.h>
#include <Platform/Interfaces/IHttpResponse.h>
#include <ZR/Interfaces/IBoundingBox.h>

#include <cstdint>

namespace ZR::Interfaces {

struct ITileResponse;

// One tile of a map service: served from the disk cache, or downloading since the request
// was made. Operations in slot order after those of Core::IObject.
struct ZR_INTERFACE ITileRequest : Core::IObject {
    virtual std::int32_t GetZoom() = 0;
    virtual std::int64_t GetX() = 0;
    virtual std::int64_t GetY() = 0;
    virtual bool IsCancelled() = 0;
    virtual bool IsCompleted() = 0;
    virtual void Cancel() = 0;
    // Waits for the response, running this thread's posted work meanwhile.
    virtual bool _abi_GetResponse(ITileResponse** response, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetExtent(IBoundingBox2d** extent, Core::IErrorCode** error) = 0;
    // A task whose result is the response (an ITileResponse).
    virtual bool _abi_GetResponseAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) = 0;
};

// The encoded bytes of one tile, decoded on demand. Immutable.
struct ZR_INTERFACE ITileResponse : Core::IObject {
    virtual std::int32_t GetZoom() = 0;
    virtual std::int64_t GetX() = 0;
    virtual std::int64_t GetY() = 0;
    virtual bool _abi_GetTileImage(Pixmill::IImage** image, Core::IErrorCode** error) = 0;
    // Pixel to world transformation of the decoded image; its origin is the tile's upper-left corner.
    virtual bool _abi_GetTransform(Pixmill::ITransform** transform, Core::IErrorCode** error) = 0;
    virtual bool _abi_GetExtent(IBoundingBox2d** extent, Core::IErrorCode** error) = 0;
    // The response of a downloaded tile (no reference added); null for a tile from the cache.
    virtual Platform::Interfaces::IHttpResponse* GetHttpResponse() = 0;
    virtual std::int32_t GetEpsg() = 0;
};

struct ZR_INTERFACE ITileResponse1 : ITileResponse {
    // The encoded tile; valid while the response lives. Null (or 0) on failure.
    virtual const std::uint8_t* _abi_GetTileData(Core::IErrorCode** error) = 0;
    virtual std::uint64_t _abi_GetTileDataSize(Core::IErrorCode** error) = 0;
};

} // namespace ZR::Interfaces
