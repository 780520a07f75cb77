#pragma once

#include <Common/TileFetcherBase.h>
#include <Core/ObjectImpl.h>
#include <MapServices/IWmtsFetcher.h>
#include <Platform/Interfaces/IAcceptTypes.h>
#include <Wmts/WmtsLayerImpl.h>

#include <string>

namespace MapServices::Wmts::impl {

// Tiles of one WMTS layer in its current tile matrix set, style and format; zoom z is the
// z-th matrix of the set, coarsest first.
class WmtsFetcherImpl final
    : public Core::impl::ObjectImpl<MapServices::impl::TileFetcherBase, Interfaces::IWmtsFetcher> {
public:
    explicit WmtsFetcherImpl(const Core::Ptr<WmtsLayerImpl>& layer);

    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int zoom, int x, int y) override;
    LonLatBox GetTileBounds(int x, int y, int zoom) override;
    TileRange GetTileRange(const LonLatBox& box, int zoom) override;
    std::uint64_t GetCacheHash() override;
    int GetMaxZoom() override;
    bool IsTileValid(int zoom, int x, int y) override;
    std::int32_t GetTileMatrixSetEpsgCode() override;
    std::vector<TileMatrix> GetTileMatrices() override;

    // The tile's URL: the template with the placeholders filled (values encoded); empty when
    // the set has no matrix for the zoom.
    std::string GetTileUrl(int zoom, int x, int y) const;
    std::string GetCacheHashText() const;
    // Units of the set's CRS per metre of the scale: 1, or 1 / metres per degree.
    double GetMetresPerUnit() const;
    const Core::Ptr<WmtsLayerImpl>& GetLayer() const noexcept { return m_layer; }

private:
    ~WmtsFetcherImpl() override = default;

    const WmtsLayerImpl& Layer() const;
    // The layer's current set; "Interface is not accessible" for none.
    const TileMatrixSetImpl& CurrentSet() const;

    Core::Ptr<Platform::Interfaces::IAcceptTypes> m_acceptTypes;
    Core::Ptr<WmtsLayerImpl> m_layer;
};

} // namespace MapServices::Wmts::impl
