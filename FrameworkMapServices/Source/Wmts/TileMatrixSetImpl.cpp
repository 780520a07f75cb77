/*
 * Builds a tile matrix set from its capabilities texts and lists its matrices by zoom level.
 * Create accepts or rejects the CRS before the set exists, then matrices are added under their
 * identifiers. The hash map has no useful order, so the list is sorted anew on each call.
 */
#include <Wmts/TileMatrixSetImpl.h>

#include <Data/Xml/XmlNode.h>

#include <algorithm>
#include <stdexcept>

namespace MapServices::Wmts::impl {

namespace {

// std::stoi of the last piece, with the original platform's messages.
std::int32_t ToInt32(const std::string& text) {
    long long value = 0;
    try {
        value = Data::Xml::ToInt64(text);
    } catch (const std::invalid_argument&) {
        throw std::invalid_argument("invalid stoi argument");
    } catch (const std::out_of_range&) {
        throw std::out_of_range("stoi argument out of range");
    }
    // The text is read as 64 bits, so 3000000000 parses and has to be refused here before the
    // cast.
    if (value < INT32_MIN || value > INT32_MAX)
        throw std::out_of_range("stoi argument out of range");
    return static_cast<std::int32_t>(value);
}

} // namespace

Core::Ptr<TileMatrixSetImpl> TileMatrixSetImpl::Create(std::string title, std::string abstract, std::string identifier,
                                                       std::string crs) {
    // A prefix test: rfind from position 0 can match only at the start.
    if (crs.rfind("urn:ogc:def:crs:EPSG", 0) != 0)
        throw std::runtime_error("Unsupported format! Following format is supported: urn:ogc:def:crs:EPSG::4326");
    auto set = Core::Ptr<TileMatrixSetImpl>::Adopt(new TileMatrixSetImpl());
    set->Title = std::move(title);
    set->Abstract = std::move(abstract);
    set->Identifier = std::move(identifier);
    // The code is the last piece, so "urn:ogc:def:crs:EPSG::4326" gives 4326. It must be read
    // before crs is moved away below.
    set->EpsgCode = ToInt32(Data::Xml::SplitText(crs, ":").back());
    set->Crs = std::move(crs);
    return set;
}

// A second matrix with the same identifier replaces the first.
void TileMatrixSetImpl::SetTileMatrix(const TileMatrix& matrix) { TileMatrices[matrix.Identifier] = matrix; }

bool TileMatrixSetImpl::HasTileMatrix(const std::string& identifier) const {
    return TileMatrices.find(identifier) != TileMatrices.end();
}

std::vector<TileMatrix> TileMatrixSetImpl::GetTileMatrices() const {
    std::vector<TileMatrix> matrices;
    matrices.reserve(TileMatrices.size());
    for (const auto& [identifier, matrix] : TileMatrices)
        matrices.push_back(matrix);
    // Equal scales: by identifier, so the order does not depend on the hash map.
    std::sort(matrices.begin(), matrices.end(), [](const TileMatrix& a, const TileMatrix& b) {
        // Scale denominators 500, 1000 and 250 come out as 1000, 500, 250, so zoom 0 is the matrix
        // of 1000.
        if (a.ScaleDenominator != b.ScaleDenominator)
            return a.ScaleDenominator > b.ScaleDenominator;
        return a.Identifier < b.Identifier;
    });
    return matrices;
}

} // namespace MapServices::Wmts::impl
