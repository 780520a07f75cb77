#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <Data/Array.h>
#include <MapServices/TileCoordinates.h>
#include <Platform/Interfaces/IHttpClient.h>
#include <Platform/Interfaces/IHttpRequest.h>

#include <cstdint>
#include <functional>
#include <string>

namespace Pixmill {
struct IImage;
}

namespace MapServices {

// Progress of a map download: done, total, zoom, x, y and a flag the callee sets to stop.
using DownloadProgress = std::function<void(std::uint64_t, std::uint64_t, int, std::int64_t, std::int64_t, bool&)>;
using TileDataCallback = std::function<void(Data::Array const&)>;
using TileImageCallback = std::function<void(Pixmill::IImage*)>;

namespace Interfaces {

// One asynchronous tile request.
struct ZR_INTERFACE ITileRequest : Core::IObject {
    virtual int GetZoom() = 0;
    virtual int GetX() = 0;
    virtual int GetY() = 0;
    virtual bool IsCancelled() = 0;
    // On the fetcher's thread: the callback is never called afterwards.
    virtual void Cancel() = 0;
    // Waits for the request to finish, running the calling thread's posted work meanwhile.
    virtual void Wait() = 0;
};

// A whole-map request of an OGC service (GetMap, GetCoverage).
struct ZR_INTERFACE IServiceRequest : Core::IObject {
    virtual const LonLatBox& GetBoundingBox() const = 0;
    virtual std::uint64_t GetHash() const = 0;
};

} // namespace Interfaces

// What a fetch returns: the request, or nothing when no request was started.
class TileRequest {
public:
    TileRequest() = default;
    explicit TileRequest(Core::Ptr<Interfaces::ITileRequest> request) noexcept : m_request(std::move(request)) {}

    bool IsEmpty() const noexcept { return m_request.IsEmpty(); }
    explicit operator bool() const noexcept { return !m_request.IsEmpty(); }
    const Core::Ptr<Interfaces::ITileRequest>& GetInterface() const noexcept { return m_request; }
    Interfaces::ITileRequest* operator->() const { return m_request.Get(); }

    int GetZoom() const { return m_request->GetZoom(); }
    int GetX() const { return m_request->GetX(); }
    int GetY() const { return m_request->GetY(); }
    bool IsCancelled() const { return m_request->IsCancelled(); }
    void Cancel() const { m_request->Cancel(); }
    void Wait() const { m_request->Wait(); }

private:
    Core::Ptr<Interfaces::ITileRequest> m_request;
};

namespace Interfaces {

// A map service's tile source: tiles by (zoom, x, y), their disk cache, map downloads.
// Slots 0-5 are the object operations and the destructor.
struct ZR_INTERFACE ITileFetcher : Core::IObject {
    virtual TileRequest FetchTileAsync(int zoom, int x, int y, TileImageCallback callback) = 0;    // 6
    virtual TileRequest FetchTileDataAsync(int zoom, int x, int y, TileDataCallback callback) = 0; // 7
    // The HTTP request of one tile, not yet sent; empty to refuse the tile.
    virtual Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int zoom, int x, int y) = 0; // 8
    virtual LonLatBox GetTileBounds(int x, int y, int zoom) = 0;                                         // 9
    virtual TileRange GetTileRange(const LonLatBox& box, int zoom) = 0;                                  // 10
    virtual bool IsTileInRange(int x, int y, int zoom) = 0;                                              // 11
    virtual void DownloadMap(const LonLatBox& box, int lastZoom, std::string folder,
                             DownloadProgress progress) = 0; // 12
    virtual void DownloadMap(int zoom, int x, int y, int lastZoom, std::string folder,
                             DownloadProgress progress) = 0;                  // 13
    virtual void ClearQueue() = 0;                                            // 14
    virtual std::uint64_t GetCacheHash() = 0;                                 // 15
    virtual const std::string& GetBaseUrl() = 0;                              // 16
    virtual const std::string& GetDisplayName() = 0;                          // 17
    virtual const std::string& GetAuxiliaryText() = 0;                        // 18
    virtual const std::string& GetCacheRoot() = 0;                            // 19
    virtual std::string GetServiceCacheDirPath() = 0;                         // 20
    virtual int GetMinZoom() = 0;                                             // 21
    virtual int GetMaxZoom() = 0;                                             // 22
    virtual int GetTileSize() = 0;                                            // 23
    virtual int GetTileType() = 0;                                            // 24
    virtual void SetDisplayName(std::string name) = 0;                        // 25
    virtual void SetAuxiliaryText(std::string text) = 0;                      // 26
    virtual void SetCacheRoot(std::string root) = 0;                          // 27
    virtual void SetMinZoom(int zoom) = 0;                                    // 28
    virtual void SetMaxZoom(int zoom) = 0;                                    // 29
    virtual void SetTileType(int type) = 0;                                   // 30
    virtual void SetCacheEnabled(bool enabled) = 0;                           // 31
    virtual bool IsCacheEnabled() = 0;                                        // 32
    virtual Core::Ptr<Platform::Interfaces::IHttpClient> GetHttpClient() = 0; // 33
    virtual void SetProxyKind(int kind) = 0;                                  // 34
    virtual int GetProxyKind() = 0;                                           // 35
    virtual bool IsTileCached(int zoom, int x, int y) = 0;                    // 36
    virtual std::string GetTileCacheFilePath(int zoom, int x, int y) = 0;     // 37
};

} // namespace Interfaces

} // namespace MapServices
