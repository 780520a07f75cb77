#pragma once

#include <Common/ServiceTileFetcherBase.h>
#include <Core/ObjectImpl.h>
#include <Data/DateTime.h>
#include <MapServices/IWcsFetcher.h>
#include <Wcs/WcsLayerImpl.h>

#include <optional>
#include <string>

namespace MapServices::Wcs::impl {

// One coverage of a WCS 1.0.0 service as GeoTIFF tiles and whole images.
class WcsFetcher final
    : public Core::impl::ObjectImpl<MapServices::impl::ServiceTileFetcherBase, Interfaces::IWcsFetcher> {
public:
    explicit WcsFetcher(const Core::Ptr<WcsLayerImpl>& coverage);

    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int zoom, int x, int y) override;
    std::uint64_t GetCacheHash() override;
    Core::Ptr<Platform::Interfaces::IHttpRequest>
    CreateServiceHttpRequest(const Core::Ptr<Interfaces::IServiceRequest>& request) override;
    bool IsWithinLayerExtent(const Core::Ptr<Interfaces::IServiceRequest>& request) override;
    std::string GetCoverageName() override { return m_coverage->Name; }
    std::optional<Data::DateTime> GetSelectedTime() override { return SelectedTime; }
    void SelectTime(std::optional<Data::DateTime> time) override { SelectedTime = std::move(time); }

    // The GetCoverage request of a tile: in EPSG:3857 with the tile's metre box when the
    // coverage offers it, else in EPSG:4326 with its longitude/latitude box.
    Core::Ptr<Interfaces::IServiceRequest> CreateTileCoverageRequest(int zoom, int x, int y) const;
    // The request path (address and query) of a GetCoverage request.
    std::string GetRequestPath(const Core::Ptr<Interfaces::IServiceRequest>& request) const;
    std::string GetCacheHashText() const;

    const std::string& GetCrs() const noexcept { return m_crs; }
    const Core::Ptr<WcsLayerImpl>& GetCoverage() const noexcept { return m_coverage; }
    std::optional<Data::DateTime> SelectedTime;

private:
    ~WcsFetcher() override = default;

    std::string m_crs = "EPSG:4326";
    Core::Ptr<WcsLayerImpl> m_coverage;
};

} // namespace MapServices::Wcs::impl
