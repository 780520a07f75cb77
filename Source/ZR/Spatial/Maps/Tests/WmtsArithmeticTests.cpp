/*
 * Pins the tile-matrix arithmetic with hand-worked numbers: a tile range to its extent, an extent
 * to its range, and the metres in a degree.
 */
#include "WmtsTileMatrix.h"

#include <gtest/gtest.h>

namespace {

using ZR::Spatial::Maps::impl::Extent;

TEST(WmtsTileMatrix, ExtentOfARangeAndRangeOfAnExtent) {
    MapServices::Wmts::TileMatrix matrix;
    matrix.ScaleDenominator = 10000; // r = 2.8
    matrix.TopLeftX = 0;
    matrix.TopLeftY = 0;
    matrix.TileWidth = 256;
    matrix.TileHeight = 256;
    // One tile spans 256 * 2.8 = 716.8 units, and rows count downwards from the top, so row 1
    // covers y from -716.8 to -1433.6.
    const Extent tile = ZR::Spatial::Maps::impl::WmtsRangeExtent(matrix, MapServices::TileRange{{1, 1}, {2, 2}}, 1.0);
    EXPECT_NEAR(tile.min.x, 716.8, 1e-9);
    EXPECT_NEAR(tile.min.y, -1433.6, 1e-9);
    EXPECT_NEAR(tile.max.x, 1433.6, 1e-9);
    EXPECT_NEAR(tile.max.y, -716.8, 1e-9);
    const MapServices::TileRange range =
        ZR::Spatial::Maps::impl::WmtsExtentRange(matrix, Extent{{700, -1500}, {1500, -700}}, 1.0);
    EXPECT_EQ(range, (MapServices::TileRange{{0, 0}, {2, 2}}));
}

TEST(WmtsTileMatrix, DegreesUseTheSphereOfWebMercator) {
    // One degree on the sphere is pi * 6378137 / 180 metres.
    EXPECT_NEAR(ZR::Spatial::Maps::impl::WmtsMetresPerDegree, 111319.49079327357, 1e-8);
    EXPECT_DOUBLE_EQ(ZR::Spatial::Maps::impl::WmtsUnitsPerMetre(3857), 1.0);
    EXPECT_DOUBLE_EQ(ZR::Spatial::Maps::impl::WmtsUnitsPerMetre(4326), 1.0 / 111319.49079327357);
}

} // namespace
