/*
 * Computes which columns and rows of a tile matrix a box touches, with rows counted downwards from
 * the matrix's top edge.
 */
#include <Wmts/WmtsTypes.h>

#include <cmath>
#include <limits>

namespace MapServices::Wmts {

namespace {

std::int64_t ToInt64(double value) {
    // 2^63 is the first double beyond the range; not-a-number fails both tests.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return std::numeric_limits<std::int64_t>::lowest();
    return static_cast<std::int64_t>(value);
}

} // namespace

TileRange TileRangeOfBox(const TileMatrix& matrix, const LonLatBox& box, double metresPerUnit) {
    // Size of one pixel in CRS units; the scale denominator is defined in metres.
    const double r = matrix.ScaleDenominator * StandardPixelSize / metresPerUnit;
    const double width = static_cast<double>(matrix.TileWidth) * r;
    const double height = static_cast<double>(matrix.TileHeight) * r;
    // With tiles 100 units wide and high, top left at (0, 1000), a box of x 100 to 250 and y 700
    // to 900 gives columns 1 to 2 and rows 1 to 2. The ceil minus 1 keeps a box that ends exactly
    // on a tile edge out of the next tile.
    const std::int64_t firstColumn = ToInt64(std::floor((box.min.x - matrix.TopLeftX) / width));
    const std::int64_t firstRow = ToInt64(std::floor((box.max.y - matrix.TopLeftY) / -height));
    const std::int64_t lastColumn = ToInt64(std::ceil((box.max.x - matrix.TopLeftX) / width) - 1);
    const std::int64_t lastRow = ToInt64(std::ceil((box.min.y - matrix.TopLeftY) / -height) - 1);
    TileRange range = TileRange::Empty();
    range.Extend({firstColumn, firstRow});
    range.Extend({lastColumn, lastRow});
    return range;
}

} // namespace MapServices::Wmts
