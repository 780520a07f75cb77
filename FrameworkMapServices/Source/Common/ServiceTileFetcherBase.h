#pragma once

#include <Common/TileFetcherBase.h>

namespace MapServices::impl {

// Common base of the OGC service fetchers (WMS, WCS): two operations after the tile fetcher's.
class ServiceTileFetcherBase : public TileFetcherBase {
public:
    // The HTTP request of a whole map, created through GetHttpClient and not yet sent.
    virtual Core::Ptr<Platform::Interfaces::IHttpRequest>
    CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 39
    // Whether the request's box lies inside the layer's extent.
    virtual bool IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) = 0; // 40
};

} // namespace MapServices::impl
