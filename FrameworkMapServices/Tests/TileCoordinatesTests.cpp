/*
 * Checks the conversions between tile numbers and boxes in degrees or Web-Mercator metres, first
 * against fixed numbers and then against the external gdaltransform tool. For the comparison,
 * MercatorTile computes a tile's box in metres independently of the tested functions, and
 * GdalTransform carries points between the two coordinate systems. Tiles go from degrees to metres
 * and are compared with MercatorTile; points inside them then go back to degrees and must land in
 * the same tile.
 */
#include <MapServices/TileCoordinates.h>

#include <ZrTesting/MapTileServer.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

namespace {

using MapServices::LonLatBox;
using MapServices::TileRange;

constexpr double HalfWorld = 20037508.342789244; // pi * 6378137

LonLatBox Box(double minX, double minY, double maxX, double maxY) { return {{minX, minY}, {maxX, maxY}}; }

TEST(TileCoordinates, BoxesOfTilesAndRanges) {
    // At zoom 0 a single tile covers the whole world, which ends at about 85.05 degrees north and
    // south because the mercator square is as high as it is wide.
    const LonLatBox world = MapServices::TileToLonLatBox(0, 0, 0);
    EXPECT_DOUBLE_EQ(world.min.x, -180.0);
    EXPECT_DOUBLE_EQ(world.max.x, 180.0);
    EXPECT_NEAR(world.min.y, -85.051129, 1e-6);
    EXPECT_NEAR(world.max.y, 85.051129, 1e-6);

    // Zoom 3 has 8 columns of 45 degrees, so column 5 starts at -180 + 5 * 45 = 45. Rows count
    // from the north, so row 2 lies above the equator.
    const LonLatBox tile = MapServices::TileToLonLatBox(3, 5, 2);
    EXPECT_DOUBLE_EQ(tile.min.x, 45.0);
    EXPECT_DOUBLE_EQ(tile.max.x, 90.0);
    EXPECT_NEAR(tile.min.y, 40.979898, 1e-6);
    EXPECT_NEAR(tile.max.y, 66.513260, 1e-6);

    // A range reaches from the north-west corner of its first tile to that of its last.
    const LonLatBox corner = MapServices::TileRangeToLonLatBox(4, TileRange{{2, 3}, {2, 3}});
    const LonLatBox ofTile = MapServices::TileToLonLatBox(4, 2, 3);
    EXPECT_EQ(corner.min, corner.max);
    EXPECT_DOUBLE_EQ(corner.min.x, ofTile.min.x);
    EXPECT_DOUBLE_EQ(corner.min.y, ofTile.max.y);
}

TEST(TileCoordinates, RangesOfBoxes) {
    struct Case {
        int zoom;
        LonLatBox box;
        TileRange expected;
    };
    // In the last case columns are 90 degrees wide: 170 gives 350 / 90 = 3.9, column 3, and 190
    // gives 4.1, column 4. Latitude 89 lies at about row -1.02, and the expected -2 shows that
    // rows are rounded down, not towards zero.
    const Case cases[] = {
        // 180 falls into column 2, latitude 0 onto the boundary of row 1.
        {1, Box(0, 0, 180, 85), {{1, 0}, {2, 1}}},
        {5, Box(-180, -10, -179.9, 10), {{0, 15}, {0, 16}}},
        // Not clamped: beyond the mercator latitude and across 180 degrees.
        {2, Box(170, -89, 190, 89), {{3, -2}, {4, 5}}},
    };
    for (const Case& c : cases) {
        const TileRange range = MapServices::LonLatBoxToTileRange(c.zoom, c.box);
        EXPECT_EQ(range, c.expected) << "zoom " << c.zoom << " box " << c.box.min.x << " " << c.box.max.x;
    }
    // C++ leaves the conversion of NaN to an integer undefined, so this pins the fixed value that
    // has to come out.
    const TileRange nan = MapServices::LonLatBoxToTileRange(3, Box(NAN, 0, 10, 10));
    EXPECT_EQ(nan.min.x, std::numeric_limits<std::int64_t>::lowest());
}

// Web-Mercator metres of the tile scheme, as servers compute them.
LonLatBox MercatorTile(int zoom, std::int64_t x, std::int64_t y) {
    // Rows grow southwards while y grows northwards, so the lower edge of row y comes from y + 1.
    // For tile 4/3/5 the size is about 2504688.54, and the left edge is -20037508.34 + 3 *
    // 2504688.54 = -12523442.71.
    const double size = 2 * HalfWorld / std::pow(2.0, zoom);
    return Box(-HalfWorld + static_cast<double>(x) * size, HalfWorld - static_cast<double>(y + 1) * size,
               -HalfWorld + static_cast<double>(x + 1) * size, HalfWorld - static_cast<double>(y) * size);
}

// Points through gdaltransform between two CRSs.
std::vector<std::pair<double, double>> GdalTransform(const std::string& from, const std::string& to,
                                                     const std::vector<std::pair<double, double>>& points) {
    const std::filesystem::path folder = MapServicesTests::detail::MakeTemporaryFolder("zr-gdaltransform-");
    std::ostringstream input;
    // 17 significant digits let a double survive the trip through text unchanged.
    input.precision(17);
    for (const auto& [x, y] : points)
        input << x << " " << y << "\n";
    MapServicesTests::detail::WriteWholeFile(folder / "in.txt", input.str());
    // The small Python script feeds the file to the tool as standard input; check=True makes the
    // script fail when the tool does.
    const std::string script = "import subprocess,sys\n"
                               "sys.stdout.write(subprocess.run(['gdaltransform','-s_srs','" +
                               from + "','-t_srs','" + to +
                               "','-output_xy'],stdin=open(sys.argv[1]),capture_output=True,check=True,"
                               "text=True).stdout)\n";
    const std::string output =
        MapServicesTests::RunTool({"/usr/bin/python3", "-c", script, (folder / "in.txt").string()}, folder);
    std::filesystem::remove_all(folder);
    std::vector<std::pair<double, double>> result;
    std::istringstream in(output);
    double x = 0, y = 0;
    // Reading stops at the first text that is not a number, so the result can be shorter than the
    // input. Callers compare the sizes before they index it.
    while (in >> x >> y)
        result.emplace_back(x, y);
    return result;
}

TEST(TileCoordinates, AgreeWithGdalTransform) {
    // A missing tool fails the test instead of skipping it.
    if (access("/usr/bin/gdaltransform", X_OK) != 0)
        FAIL() << "gdaltransform (gdal-bin) is missing";
    struct Tile {
        int zoom;
        std::int64_t x, y;
    };
    const Tile tiles[] = {{0, 0, 0}, {3, 5, 2}, {4, 3, 5}, {12, 2200, 1400}, {18, 140000, 90000}};
    std::vector<std::pair<double, double>> corners;
    // Each tile adds its minimum corner and then its maximum, so tile i owns points 2 * i and 2 *
    // i + 1; tile 4/3/5, at index 2, owns points 4 and 5.
    for (const Tile& t : tiles) {
        const LonLatBox box = MapServices::TileToLonLatBox(t.zoom, t.x, t.y);
        corners.emplace_back(box.min.x, box.min.y);
        corners.emplace_back(box.max.x, box.max.y);
    }
    const auto metres = GdalTransform("EPSG:4326", "EPSG:3857", corners);
    ASSERT_EQ(metres.size(), corners.size());
    for (std::size_t i = 0; i < std::size(tiles); ++i) {
        const LonLatBox expected = MercatorTile(tiles[i].zoom, tiles[i].x, tiles[i].y);
        EXPECT_NEAR(metres[2 * i].first, expected.min.x, 1e-6) << i;
        EXPECT_NEAR(metres[2 * i].second, expected.min.y, 1e-6) << i;
        EXPECT_NEAR(metres[2 * i + 1].first, expected.max.x, 1e-6) << i;
        EXPECT_NEAR(metres[2 * i + 1].second, expected.max.y, 1e-6) << i;
    }
    // Tile 4/3/5 in metres.
    EXPECT_NEAR(metres[4].first, -12523442.714, 1e-3);
    EXPECT_NEAR(metres[5].first, -10018754.171, 1e-3);
    EXPECT_NEAR(metres[4].second, 5009377.086, 1e-3);
    EXPECT_NEAR(metres[5].second, 7514065.629, 1e-3);

    // Back: points just inside each tile, from metres to degrees, fall into that tile.
    std::vector<std::pair<double, double>> inside;
    for (const Tile& t : tiles) {
        const LonLatBox m = MercatorTile(t.zoom, t.x, t.y);
        // Tiles share their edges, so a corner exactly on one could round into the neighbour. A
        // millionth of the width keeps the points inside: about 0.15 mm at zoom 18, where a tile
        // is some 153 m wide.
        const double margin = (m.max.x - m.min.x) * 1e-6;
        inside.emplace_back(m.min.x + margin, m.min.y + margin);
        inside.emplace_back(m.max.x - margin, m.max.y - margin);
    }
    const auto degrees = GdalTransform("EPSG:3857", "EPSG:4326", inside);
    ASSERT_EQ(degrees.size(), inside.size());
    for (std::size_t i = 0; i < std::size(tiles); ++i) {
        // Both corners lie in one tile, so the range has equal ends.
        const TileRange expected{{tiles[i].x, tiles[i].y}, {tiles[i].x, tiles[i].y}};
        EXPECT_EQ(
            MapServices::LonLatBoxToTileRange(tiles[i].zoom, Box(degrees[2 * i].first, degrees[2 * i].second,
                                                                 degrees[2 * i + 1].first, degrees[2 * i + 1].second)),
            expected)
            << i;
        // The same points in metres need no trip through degrees and must give the same tile.
        EXPECT_EQ(MapServices::WebMercatorBoxToTileRange(tiles[i].zoom,
                                                         Box(inside[2 * i].first, inside[2 * i].second,
                                                             inside[2 * i + 1].first, inside[2 * i + 1].second)),
                  expected)
            << i;
    }
    // The western edge of the world belongs to column 0 and must not round down to -1.
    EXPECT_EQ(MapServices::LongitudeToTileColumn(-180.0, 7), 0);
}

} // namespace
