#pragma once

#include <Common/TileRequestImpl.h>
#include <Core/Ptr.h>
#include <MapServices/ITileFetcher.h>
#include <Platform/Threading/ThreadDispatcher.h>
#include <Platform/Threading/ThreadWorker.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace MapServices::impl {

inline constexpr const char* TileUserAgent = "DEZuvIzudur/2.0";
inline constexpr const char* TileResponseWorkerName = "Tile Response Worker";

// Whether the bytes start like an image file: PNG, JPEG, GIF, TIFF, BMP or WebP. A tile
// body is stored only when they do (an error page sent as image/png is never cached).
bool HasImageSignature(const unsigned char* body, std::uint64_t size);

// The content type and the first bytes of an answer that is no image, as the log and the
// refused-answer handler tell it: printable ASCII as it is, other bytes as \xNN.
std::string DescribeAnswer(const char* contentType, const unsigned char* body, std::uint64_t size);

// Everything of a tile fetcher that does not depend on the kind of service.
class TileFetcherBase : public Interfaces::ITileFetcher {
public:
    TileRequest FetchTileAsync(int zoom, int x, int y, TileImageCallback callback) override;
    TileRequest FetchTileDataAsync(int zoom, int x, int y, TileDataCallback callback) override;
    LonLatBox GetTileBounds(int x, int y, int zoom) override;
    TileRange GetTileRange(const LonLatBox& box, int zoom) override;
    bool IsTileInRange(int x, int y, int zoom) override { return IsTileValid(zoom, x, y); }
    void DownloadMap(const LonLatBox& box, int lastZoom, std::string folder, DownloadProgress progress) override;
    void DownloadMap(int zoom, int x, int y, int lastZoom, std::string folder, DownloadProgress progress) override;
    void ClearQueue() override;
    const std::string& GetBaseUrl() override { return m_baseUrl; }
    const std::string& GetDisplayName() override { return m_displayName; }
    const std::string& GetAuxiliaryText() override { return m_auxiliaryText; }
    const std::string& GetCacheRoot() override { return m_cacheRoot; }
    std::string GetServiceCacheDirPath() override;
    int GetMinZoom() override { return m_minZoom; }
    int GetMaxZoom() override { return m_maxZoom; }
    int GetTileSize() override { return m_tileSize; }
    int GetTileType() override { return m_tileType; }
    void SetDisplayName(std::string name) override { m_displayName = std::move(name); }
    void SetAuxiliaryText(std::string text) override { m_auxiliaryText = std::move(text); }
    void SetCacheRoot(std::string root) override;
    void SetMinZoom(int zoom) override { m_minZoom = zoom; }
    void SetMaxZoom(int zoom) override { m_maxZoom = zoom; }
    void SetTileType(int type) override { m_tileType = type; }
    void SetCacheEnabled(bool enabled) override { m_cacheEnabled = enabled; }
    bool IsCacheEnabled() override { return m_cacheEnabled; }
    Core::Ptr<Platform::Interfaces::IHttpClient> GetHttpClient() override;
    void SetProxyKind(int kind) override;
    int GetProxyKind() override { return m_proxyKind; }
    bool IsTileCached(int zoom, int x, int y) override;
    std::string GetTileCacheFilePath(int zoom, int x, int y) override;
    virtual bool IsTileValid(int zoom, int x, int y); // 38

    // The zoom folder of the cache, made when missing.
    std::string GetMapTileDirPath(int zoom);
    // A downloaded tile's path under a caller's folder; the zoom folder is made when missing.
    std::string GetCachedTileFilePath(const std::string& folder, int zoom, int x, int y);
    std::string GetTileFileName(int zoom, int x, int y) const;
    void ParseServiceUrl(const std::string& url);
    void UpdateBaseUrl();

    // The folder the cache lives under: the cache root, or the user's cache folder when empty.
    std::filesystem::path GetEffectiveCacheRoot() const;
    const std::string& GetHost() const noexcept { return m_host; }
    const std::string& GetPath() const noexcept { return m_path; }
    int GetPort() const noexcept { return m_port; }
    bool IsSecure() const noexcept { return m_secure; }
    const std::string& GetTileExtension() const noexcept { return m_tileExtension; }
    const std::string& GetCacheFolderName() const noexcept { return m_cacheFolderName; }
    // Whether the service's cache folder may be used: it was made for this service's key,
    // or it does not exist yet (create: make it now, with the key).
    bool PrepareServiceCache(bool create);

protected:
    TileFetcherBase();
    ~TileFetcherBase() override;

    // The text the cache hash is computed from; kept in the cache folder to tell services apart.
    void SetCacheKeyText(std::string text);

    // Makes the cache root's folder `relative` (the service's cache prepared first) and returns
    // its path; logs under the function's name and throws "Error path not found: ..." when it cannot.
    std::string CreateCacheFolder(const std::filesystem::path& relative, const char* function);

    // Body handling of a tile response, on the response worker.
    void StoreTileResponse(const Core::Ptr<TileRequestImpl>& request,
                           const Core::Ptr<Platform::Interfaces::IHttpResponse>& response);
    void PostDelivery(const Core::Ptr<TileRequestImpl>& request);
    void PostFailure(const Core::Ptr<TileRequestImpl>& request, Data::Array value);
    // Sends a tile's request when fewer than MaxTileRequestsInFlight are out, else queues it;
    // each answer sends the next queued one not cancelled meanwhile (from the response worker).
    void SendTileRequest(const Core::Ptr<TileRequestImpl>& request,
                         const Core::Ptr<Platform::Interfaces::IHttpRequest>& http,
                         std::function<void(Platform::Interfaces::IHttpResponse*)> handler);
    // A status-200 answer that is no image: logged and told to the refused-answer handler once
    // until a good answer comes (any thread). A good answer arms it again.
    void ReportRefusedAnswer(Platform::Interfaces::IHttpResponse* response);
    void ReportGoodAnswer() noexcept { m_refusalReported.store(false); }
    std::atomic<bool> m_refusalReported{false};

    Core::Ptr<Platform::Threading::impl::ThreadDispatcher> m_dispatcher;
    Platform::Threading::ThreadWorker m_responseWorker;
    Core::Ptr<Platform::Interfaces::IHttpClient> m_httpClient;
    std::string m_serverText;
    std::string m_displayName = "Tiles";
    std::string m_auxiliaryText;
    std::string m_cacheRoot;
    std::string m_cacheFolderName = "Tiles";
    std::string m_tileExtension = ".png";
    std::int32_t m_proxyKind = 0;
    std::string m_host;
    std::string m_baseUrl;
    std::string m_path;
    std::int32_t m_port = 80;
    bool m_secure = false;
    std::int32_t m_minZoom = 0;
    std::int32_t m_maxZoom = 20;
    std::int32_t m_downloadZoomLimit = 20;
    std::int32_t m_tileSize = 256;
    bool m_cacheEnabled = true;
    std::int32_t m_tileType = 0;

private:
    struct QueuedTile {
        Core::Ptr<TileRequestImpl> Request;
        Core::Ptr<Platform::Interfaces::IHttpRequest> Http;
        std::function<void(Platform::Interfaces::IHttpResponse*)> Handler;
    };
    void SendCounted(QueuedTile tile);
    void SendNextQueued();
    std::mutex m_sendMutex;
    std::uint32_t m_tilesInFlight = 0;
    std::deque<QueuedTile> m_tilesQueued;

    enum : int { CacheKeyUnknown = 0, CacheKeyUsable = 1, CacheKeyRefused = 2 };
    std::string m_cacheKeyText;
    std::atomic<int> m_cacheKeyState{CacheKeyUnknown};
};

// The process's one response worker, shared by all fetchers.
Platform::Threading::ThreadWorker GetTileResponseWorker();

} // namespace MapServices::impl
