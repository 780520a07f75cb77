#pragma once

#include "TileResponseImpl.h"

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Platform/Interfaces/IHttpRequest.h>
#include <ZR/Interfaces/ITileRequest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace ZR::Spatial::Maps::impl {

// Stores a downloaded tile at the cache path: makes the folder, writes only a good answer.
using TileCacheWriter = std::function<void(const std::string& path, Platform::Interfaces::IHttpResponse* response)>;

// One tile: read from its cache file, or downloading from the moment it was made.
class TileRequestImpl final : public Core::impl::ObjectImpl<ZR::Interfaces::ITileRequest> {
public:
    // A tile to download: sends the request at once. cachePath empty: the cache is off.
    TileRequestImpl(Core::Ptr<Platform::Interfaces::IHttpRequest> httpRequest, std::string cachePath,
                    TileCacheWriter cacheWriter, std::int32_t zoom, std::int64_t x, std::int64_t y,
                    const Extent& extent, std::int32_t epsg);
    // A tile in the cache.
    TileRequestImpl(std::string cachePath, std::int32_t zoom, std::int64_t x, std::int64_t y, const Extent& extent,
                    std::int32_t epsg);

    std::int32_t GetZoom() override { return m_zoom; }
    std::int64_t GetX() override { return m_x; }
    std::int64_t GetY() override { return m_y; }
    bool IsCancelled() override;
    bool IsCompleted() override;
    void Cancel() override;
    bool _abi_GetResponse(ZR::Interfaces::ITileResponse** response, Core::IErrorCode** error) override;
    bool _abi_GetExtent(ZR::Interfaces::IBoundingBox2d** extent, Core::IErrorCode** error) override;
    bool _abi_GetResponseAsync(Platform::Interfaces::IAsyncTask** task, Core::IErrorCode** error) override;

    Core::Ptr<Platform::Interfaces::IAsyncTask> GetResponseAsync();
    // Waits for the response; throws the failure's text.
    Core::Ptr<ZR::Interfaces::ITileResponse> GetResponse();

    const std::string& GetCachePath() const noexcept { return m_cachePath; }
    bool HasDownload() const noexcept { return !m_downloadTask.IsEmpty(); }

private:
    ~TileRequestImpl() override = default;

    Core::Ptr<Platform::Interfaces::IAsyncTask> ReadCachedTile() const;

    Core::Ptr<Platform::Interfaces::IAsyncTask> m_downloadTask;
    Core::Ptr<Platform::Interfaces::IHttpRequest> m_httpRequest;
    std::int32_t m_zoom;
    std::int64_t m_x;
    std::int64_t m_y;
    Extent m_extent;
    std::int32_t m_epsg;
    std::string m_cachePath;
    TileCacheWriter m_cacheWriter;
    std::atomic<bool> m_cancelled{false};
};

// A request's response with its failure thrown, or with the failure handed back.
Core::Ptr<ZR::Interfaces::ITileResponse> GetResponseChecked(ZR::Interfaces::ITileRequest* request);
Core::Ptr<ZR::Interfaces::ITileResponse> GetResponseOrError(ZR::Interfaces::ITileRequest* request,
                                                            Core::Ptr<Core::IErrorCode>& error);

} // namespace ZR::Spatial::Maps::impl
