#pragma once

#include <Common/ServiceTileFetcherBase.h>
#include <Core/ObjectImpl.h>
#include <MapServices/IWmsFetcher.h>
#include <Wms/WmsLayerImpl.h>

#include <mutex>
#include <string>

namespace MapServices::Wms::impl {

// One layer of a WMS 1.3.0 service as a tile pyramid and as whole maps.
class WmsFetcher final
    : public Core::impl::ObjectImpl<MapServices::impl::ServiceTileFetcherBase, Interfaces::IWmsFetcher> {
public:
    explicit WmsFetcher(const Core::Ptr<WmsLayerImpl>& layer);

    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int zoom, int x, int y) override;
    std::uint64_t GetCacheHash() override;
    Core::Ptr<Platform::Interfaces::IHttpRequest>
    CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) override;
    bool IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) override;
    std::optional<Dimension> FindTimeDimension() override;
    void SelectTime(const std::string& value) override;
    Core::Ptr<Interfaces::IServiceRequest> CreateMapRequest(const Wms::MapArea& area) override;

    // The GetMap request of a tile: in EPSG:3857 with the tile's metre box when the layer
    // offers it, else in CRS:84 with its longitude/latitude box.
    Core::Ptr<Interfaces::IServiceRequest> CreateTileMapRequest(int zoom, int x, int y);
    // The text the cache hash is computed from.
    std::string GetCacheHashText() const;
    // The request path (path and query) of a GetMap text on this fetcher's server.
    std::string ToRequestPath(const std::string& text) const;

    const std::string& GetCrs() const noexcept { return m_crs; }
    const Core::Ptr<WmsLayerImpl>& GetLayer() const noexcept { return m_layer; }

private:
    ~WmsFetcher() override = default;

    std::string m_crs = "CRS:84";
    Core::Ptr<WmsLayerImpl> m_layer;
    std::mutex m_keyMutex;
    std::string m_keyText;
};

} // namespace MapServices::Wms::impl
