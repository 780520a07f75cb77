#pragma once

#include <Common/TileFetcherBase.h>
#include <Core/ObjectImpl.h>

#include <string>

namespace MapServices::Tms::impl {

// Tiles of a TMS/XYZ server addressed by a URL template with {z}, {x} and {y} (rows from the
// north, as XYZ servers count them) or {-y} (rows from the south, as TMS servers count them).
class TmsFetcherImpl final : public Core::impl::ObjectImpl<MapServices::impl::TileFetcherBase> {
public:
    // tileType: 0 raster images, 1 vector tiles ("pbf" anywhere in the URL also means vector tiles).
    TmsFetcherImpl(const std::string& url, int tileType);

    Core::Ptr<Platform::Interfaces::IHttpRequest> CreateTileRequest(int zoom, int x, int y) override;
    std::uint64_t GetCacheHash() override;

    const std::string& GetUrlTemplate() const noexcept { return m_urlTemplate; }

    // The request path of a tile (x, y in XYZ numbering): the template's path with the numbers put in.
    std::string GetTilePath(int zoom, int x, int y) const;

private:
    ~TmsFetcherImpl() override = default;

    std::string m_urlTemplate;
};

} // namespace MapServices::Tms::impl
