#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>

#include <cstdint>
#include <string>
#include <vector>

namespace MapServices::Wmts {

// One tile matrix; the top-left corner is easting (or longitude) first whatever the CRS's
// own axis order.
struct TileMatrix {
    std::string Identifier;
    double ScaleDenominator = 0;
    double TopLeftX = 0;
    double TopLeftY = 0;
    std::int64_t TileWidth = 256;
    std::int64_t TileHeight = 256;
    std::int64_t MatrixWidth = 1;
    std::int64_t MatrixHeight = 1;
};

} // namespace MapServices::Wmts

namespace MapServices::Interfaces {

// The tile matrix set of a WMTS fetcher, beside its ITileFetcher (a dynamic_cast reaches it).
// Both calls throw "Interface is not accessible" when the layer has no current set.
struct ZR_INTERFACE IWmtsFetcher : Core::IObject {
    // The EPSG code of the current set's CRS.
    virtual std::int32_t GetTileMatrixSetEpsgCode() = 0;
    // The current set's matrices, coarsest first: zoom z is the z-th.
    virtual std::vector<Wmts::TileMatrix> GetTileMatrices() = 0;
};

} // namespace MapServices::Interfaces
