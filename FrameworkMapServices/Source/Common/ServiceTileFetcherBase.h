#pragma once

#include <Common/TileFetcherBase.h>

#include <functional>
#include <string>

namespace Platform::Interfaces {
struct IHttpResponse;
}

namespace MapServices {

// A whole-map request and the callback that receives its image (null on failure).
struct ServiceImageRequestHandler {
    Core::Ptr<Interfaces::IServiceRequest> Request;
    std::function<void(Pixmill::IImage*)> Callback;
};

// A whole-map request and the callback that receives its bytes (an array holding nothing on failure).
struct ServiceDataRequestHandler {
    Core::Ptr<Interfaces::IServiceRequest> Request;
    std::function<void(Data::Array const&)> Callback;
};

namespace impl {

// Common base of the OGC service fetchers (WMS, WCS): tiles as every fetcher serves them,
// and whole maps of any box, from a cache of whole-map images or from the network.
class ServiceTileFetcherBase : public TileFetcherBase {
public:
    // The HTTP request of a whole map, created through GetHttpClient and not yet sent.
    virtual Core::Ptr<Platform::Interfaces::IHttpRequest>
    CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 39
    // Whether the request's box lies inside the layer's extent.
    virtual bool IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 40

    // The callback runs exactly once: on this fetcher's thread, or at once when starting fails.
    void GetMapAsync(const ServiceImageRequestHandler& handler);
    void GetDataAsync(const ServiceDataRequestHandler& handler);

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

} // namespace impl

} // namespace MapServices
