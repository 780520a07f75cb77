#pragma once

#include <Common/TileFetcherBase.h>
#include <MapServices/IServiceFetcher.h>

#include <functional>
#include <string>

namespace Platform::Interfaces {
struct IHttpResponse;
}

namespace MapServices::impl {

// Common base of the OGC service fetchers (WMS, WCS): tiles as every fetcher serves them,
// and whole maps of any box, from a cache of whole-map images or from the network.
class ServiceTileFetcherBase : public TileFetcherBase, public Interfaces::IServiceFetcher {
public:
    // One object behind both interfaces: the object operations, declared once for both
    // (the implementation class defines them).
    void AddReference() override = 0;
    void Release() override = 0;
    void Lock() override = 0;
    bool TryLock() override = 0;
    void Unlock() override = 0;

    // The HTTP request of a whole map, created through GetHttpClient and not yet sent.
    virtual Core::Ptr<Platform::Interfaces::IHttpRequest>
    CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 39
    // Whether the request's box lies inside the layer's extent.
    virtual bool IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 40

    // The callback runs exactly once: on this fetcher's thread, or at once when starting fails.
    void GetMapAsync(const ServiceImageRequestHandler& handler) override;
    void GetDataAsync(const ServiceDataRequestHandler& handler) override;

    // The whole-map cache folder (the service's cache folder), made when missing.
    std::string GetDirPath();
    std::string GetMapFileName(const Core::Ptr<Interfaces::IServiceRequest>& request);
    std::string GetCachedMapFilePath(const Core::Ptr<Interfaces::IServiceRequest>& request);
    // Writes the body to the path, or to the request's cache file when the path is empty.
    void SaveMapResponse(Platform::Interfaces::IHttpResponse* response,
                         const Core::Ptr<Interfaces::IServiceRequest>& request, const std::string& path);

    const std::string& GetFormat() const noexcept { return m_format; }
    void SetFormat(std::string format) { m_format = std::move(format); }
    const std::string& GetCrsText() const noexcept { return m_crsText; }

protected:
    ServiceTileFetcherBase() = default;

    std::string m_format = "image/png";
    std::string m_crsText = "CRS:84";
};

} // namespace MapServices::impl
