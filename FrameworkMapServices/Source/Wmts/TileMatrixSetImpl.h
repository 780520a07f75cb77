#pragma once

#include <Core/ObjectImpl.h>
#include <Core/Ptr.h>
#include <Wmts/WmtsTypes.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace MapServices::Wmts::impl {

class TileMatrixSetImpl final : public Core::impl::ObjectImpl<Core::IObject> {
public:
    // Throws unless the CRS is an EPSG URN ("urn:ogc:def:crs:EPSG:...").
    static Core::Ptr<TileMatrixSetImpl> Create(std::string title, std::string abstract, std::string identifier,
                                               std::string crs);

    void SetTileMatrix(const TileMatrix& matrix);
    bool HasTileMatrix(const std::string& identifier) const;
    // Coarsest first: the position is the zoom level.
    std::vector<TileMatrix> GetTileMatrices() const;

    std::unordered_map<std::string, TileMatrix> TileMatrices;
    std::string Title;
    std::string Abstract;
    std::string Identifier;
    std::string Crs;
    std::int32_t EpsgCode = 0;

private:
    TileMatrixSetImpl() = default;
    ~TileMatrixSetImpl() override = default;
};

} // namespace MapServices::Wmts::impl
