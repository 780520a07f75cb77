#pragma once

#include <Core/Export.h>
#include <Core/IObject.h>
#include <Core/Ptr.h>
#include <MapServices/ITileFetcher.h>
#include <MapServices/TileCoordinates.h>

#include <cstdint>
#include <memory>
#include <optional>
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

// Standard pixel size of the tile matrices' scale denominators, in metres.
inline constexpr double StandardPixelSize = 0.00028;

// The tiles of a matrix that cover a box (first and last column and row, inclusive);
// metresPerUnit converts the scale's metres into the CRS's unit.
TileRange TileRangeOfBox(const TileMatrix& matrix, const LonLatBox& box, double metresPerUnit = 1.0);

// The layer of a capabilities record that a fetcher serves, and the style, tile format and
// tile matrix set it asks for (none: the ones the record chose).
struct LayerSelection {
    std::string Layer;
    std::optional<std::string> Style;
    std::optional<std::string> Format;
    std::optional<std::string> TileMatrixSet;
};

// A WMTS 1.0.0 capabilities document read into one record.
struct WmtsCapabilities;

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

namespace MapServices {

// Reads a capabilities document; throws on any error. sourceUrl: the address the document
// came from, when known; the addresses the document names are checked against it.
std::shared_ptr<const Wmts::WmtsCapabilities> ReadWmtsCapabilities(const std::string& document,
                                                                   const std::string& sourceUrl = {});

// A fetcher of the selected layer (it implements IWmtsFetcher); the selection becomes the
// layer's, which the fetchers of one record share. Throws "Layer <name> does not exists",
// "Style <name> does not exists", "Format <name> is not supported" or "TileMatrixSet <name>
// is not supported" when the layer lacks what is asked for.
Core::Ptr<Interfaces::ITileFetcher> CreateWmtsFetcher(const Wmts::WmtsCapabilities& capabilities,
                                                      const Wmts::LayerSelection& selection);

} // namespace MapServices
