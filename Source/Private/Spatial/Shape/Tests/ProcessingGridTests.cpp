// Processing grids: cell placement with and without snapping, filtering by triangles,
// the cell attributes and names, and the refused arguments.
#include <ZR/Spatial/Projection/EpsgCrs.h>
#include <ZR/Spatial/Shape/ProcessingGrid.h>
#include <ZR/Spatial/Shape/Wkt.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/Errors.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

using namespace ZR::Spatial::Shape::impl;

namespace {

// Left, top, right, bottom of every cell, in layer order.
using ZrTesting::ErrorOf;
using Cell = std::tuple<double, double, double, double>;

// Takes points 0 and 2 of each ring as its opposite corners, so a cell is expected to start at the
// top left and reach the bottom right at its third point. The first and last points must coincide,
// which makes five points for a rectangle.
std::vector<Cell> Cells(ShapeLayerImpl& layer) {
    std::vector<Cell> cells;
    for (std::int32_t i = 0; i < layer.GetShapeObjectCount(); ++i) {
        const auto& points = layer.GetShapeObjectAt(static_cast<std::uint64_t>(i))->Parts.at(0).Points;
        EXPECT_EQ(points.size(), 5u);
        EXPECT_EQ(points.front().x, points.back().x);
        EXPECT_EQ(points.front().y, points.back().y);
        cells.emplace_back(points[0].x, points[0].y, points[2].x, points[2].y);
    }
    return cells;
}

GridTriangle Triangle(double ax, double ay, double bx, double by, double cx, double cy) {
    return {{{ax, ay, 0.0}, {bx, by, 0.0}, {cx, cy, 0.0}}};
}

} // namespace

TEST(ProcessingGrid, CellsWithoutSnapAreClippedToTheRectangle) {
    // Rows run from the top down: 150 to 50, then 50 to 0. In x the third column would reach 300
    // and is cut at 250, and the lower row is cut to a height of 50.
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGrid(250, 150, 0, 0, 100, 1, false);
    const std::vector<Cell> expected{{0, 150, 100, 50}, {100, 150, 200, 50}, {200, 150, 250, 50},
                                     {0, 50, 100, 0},   {100, 50, 200, 0},   {200, 50, 250, 0}};
    EXPECT_EQ(Cells(*grid), expected);
    EXPECT_EQ(grid->GetGeometryType(), 0x1003);
    EXPECT_EQ(grid->GetSourceCrs(), nullptr);
    EXPECT_TRUE(grid->IsReadOnly());
    EXPECT_TRUE(grid->IsModificationLocked());
    EXPECT_FALSE(grid->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Fill].Show);
    EXPECT_FALSE(grid->GetStyleRecord()->Symbols[ZR::Structures::_STYLE::Point].Show);
    // The corners may come in any order.
    EXPECT_EQ(Cells(*CreateProcessingGrid(0, 150, 250, 0, 100, 1, false)), expected);
}

TEST(ProcessingGrid, WholeMultiplesMakeNoDegenerateCells) {
    // Here 200 / 100 and 100 / 100 are whole, so a border that falls on the rectangle's edge must
    // not open a further column or row of zero width.
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGrid(0, 0, 200, 100, 100, 1, false);
    const std::vector<Cell> expected{{0, 100, 100, 0}, {100, 100, 200, 0}};
    EXPECT_EQ(Cells(*grid), expected);
}

TEST(ProcessingGrid, SnappedCellsAreWholeSquaresOnMultiples) {
    // Snapping widens the rectangle to multiples of 100: x from 130.7..370.1 to 100..400 and y
    // from 40.2..260.9 to 0..300, which gives 3 by 3 cells.
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGrid(130.7, 40.2, 370.1, 260.9, 100, 1, true);
    const std::vector<Cell> cells = Cells(*grid);
    ASSERT_EQ(cells.size(), 9u);
    std::set<std::string> names;
    for (std::int32_t i = 0; i < grid->GetShapeObjectCount(); ++i) {
        ShapeObjectImpl* shape = grid->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        const auto [left, top, right, bottom] = cells[static_cast<std::size_t>(i)];
        EXPECT_EQ(right - left, 100.0);
        EXPECT_EQ(top - bottom, 100.0);
        // X and Y number a cell by its left and top borders in units of the cell size. The first
        // cell has left 100 and top 300, so X is 1, Y is 3 and the name is "1_3".
        EXPECT_EQ(shape->GetAttributeValue("X").Value.ToInt64(), static_cast<std::int64_t>(left / 100));
        EXPECT_EQ(shape->GetAttributeValue("Y").Value.ToInt64(), static_cast<std::int64_t>(top / 100));
        names.insert(shape->GetName());
    }
    EXPECT_EQ(cells.front(), Cell(100, 300, 200, 200));
    EXPECT_EQ(cells.back(), Cell(300, 100, 400, 0));
    EXPECT_EQ(grid->GetShapeObjectAt(std::uint64_t{0})->GetName(), "1_3");
    EXPECT_EQ(names.size(), 9u);
}

// Rounding toward zero would start the grid at -100 and leave x from -130 to -100 uncovered;
// floor(-1.3) = -2 starts it at -200. The names use the same signed numbers, so left -200 and top
// 100 give "-2_1".
TEST(ProcessingGrid, SnappedNegativeCoordinatesAreCovered) {
    // Cells start at floor(v / c) * c, so the rectangle lies inside the grid.
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGrid(-130, -40, -20, 60, 100, 1, true);
    const std::vector<Cell> expected{
        {-200, 100, -100, 0}, {-100, 100, 0, 0}, {-200, 0, -100, -100}, {-100, 0, 0, -100}};
    EXPECT_EQ(Cells(*grid), expected);
    EXPECT_EQ(grid->GetShapeObjectAt(std::uint64_t{0})->GetName(), "-2_1");
    EXPECT_EQ(grid->GetShapeObjectAt(std::uint64_t{3})->GetName(), "-1_0");
}

TEST(ProcessingGrid, AttributesAndName) {
    // The size of 1000 is divided by the resolution of 2, so cells are 500 wide and the rectangle
    // holds 2 by 2 of them. The name shows the divided size as 0.5km.
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGrid(0, 0, 1000, 1000, 1000, 2, false);
    EXPECT_STREQ(grid->GetName(), "(Res(0.50 pts m2)) 0.5km");
    ASSERT_EQ(grid->GetAttributeCount(), 4);
    ASSERT_EQ(grid->GetShapeObjectCount(), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        ShapeObjectImpl* shape = grid->GetShapeObjectAt(static_cast<std::uint64_t>(i));
        EXPECT_EQ(shape->GetAttributeValue("cellsize").Value.ToDouble(), 500.0);
        EXPECT_EQ(shape->GetAttributeValue("resolution").Value.ToDouble(), 2.0);
    }
}

TEST(ProcessingGrid, TrianglesFilterTheCells) {
    const GridBox box{{0, 0}, {300, 300}};
    auto crs = ZR::Spatial::Projection::CrsFromEpsg(3794);
    struct Case {
        const char* Label;
        std::vector<GridTriangle> Triangles;
        std::vector<Cell> Kept;
    };
    // Meeting a cell's border is enough to keep it, as the triangle that touches x = 300 from
    // outside shows. In the last case the cell from 200 to 300 holds no corner of the triangle and
    // is found by the edges passing through it.
    const std::vector<Case> cases{
        {"inside one cell", {Triangle(110, 110, 150, 110, 130, 150)}, {{100, 200, 200, 100}}},
        {"touching a border from outside", {Triangle(300, 150, 350, 120, 350, 180)}, {{200, 200, 300, 100}}},
        {"cell inside a large triangle",
         {Triangle(-1000, -1000, 2000, -1000, 150, 2000)},
         {{0, 300, 100, 200},
          {100, 300, 200, 200},
          {200, 300, 300, 200},
          {0, 200, 100, 100},
          {100, 200, 200, 100},
          {200, 200, 300, 100},
          {0, 100, 100, 0},
          {100, 100, 200, 0},
          {200, 100, 300, 0}}},
        {"edges crossing only", {Triangle(150, 90, 350, 90, 350, 60)}, {{100, 100, 200, 0}, {200, 100, 300, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Label);
        Core::Ptr<ShapeLayerImpl> grid = CreateVectorGrid(box, c.Triangles, crs.GetRaw(), 100, 1, false);
        EXPECT_EQ(Cells(*grid), c.Kept);
        EXPECT_EQ(grid->GetSourceCrs(), crs.GetRaw());
    }
}

TEST(ProcessingGrid, RefusedArguments) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // NaN is listed beside zero and negative values because ordering comparisons with it are
    // false, so a check such as size <= 0 would let it pass.
    for (const auto& [size, resolution] :
         std::vector<std::pair<double, double>>{{0, 1}, {-5, 1}, {100, 0}, {100, -1}, {inf, 1}, {nan, 1}, {100, nan}}) {
        // rfind with position 0 asks whether the message starts with this text; what follows it is
        // left open.
        EXPECT_EQ(ErrorOf([&] {
                      CreateProcessingGrid(0, 0, 10, 10, size, resolution, false);
                  }).rfind("Grid cell size must be a positive finite number!", 0),
                  0u)
            << size << " " << resolution;
    }
    EXPECT_EQ(ErrorOf([] { CreateProcessingGrid(0, 0, 10, 10, 0.5, 1, true); }),
              "Snapped grid cell size must be at least 1! Size: 0.5");
    // This rectangle would also break the limit on the number of cells, but the range is reported
    // first.
    EXPECT_EQ(ErrorOf([] { CreateProcessingGrid(0, 0, 1e10, 1e10, 1, 1, true); }),
              "Grid rectangle is beyond the range of snapped grids!");
    // The count is 1000001 squared: one column and one row are added to the 1000000 that fit
    // before the limit is applied.
    EXPECT_EQ(ErrorOf([] { CreateProcessingGrid(0, 0, 1e6, 1e6, 1, 1, false); }),
              "Grid would have 1000002000001 cells, more than 4000000!");
    EXPECT_EQ(ErrorOf([] { CreateProcessingGrid(0, 0, std::numeric_limits<double>::infinity(), 1, 1, 1, false); }),
              "Grid rectangle must be finite and not empty!");
    EXPECT_NE(ErrorOf([] { CreateProcessingGridFromPolygonLayer(nullptr, 1, 1, false); }), ZrTesting::NoException);
}

// GDAL serves as the reference: the unfiltered grid over the same extent gives the candidate
// cells, a script tells which of them intersect the polygon, and the filtered grid must hold those
// cells in the same order.
TEST(ProcessingGrid, PolygonLayerCellsAreTheCellsGdalFindsIntersecting) {
    const char* wkt = "POLYGON ((13.7 8.2,91.3 21.9,77.7 93.1,31.4 71.6,5.2 44.4,13.7 8.2),"
                      "(35.5 35.5,62.5 38.5,55.5 61.5,35.5 35.5))";
    Core::Ptr<ShapeLayerImpl> polygons = CreateShapeLayer(3);
    polygons->SetSourceCrs(ZR::Spatial::Projection::CrsFromEpsg(3794).GetRaw());
    polygons->BeginShapeInsertion();
    polygons->InsertShapeObject(std::string_view(wkt));
    polygons->EndShapeInsertion();
    Core::Ptr<ShapeLayerImpl> grid = CreateProcessingGridFromPolygonLayer(polygons.GetRaw(), 7, 1, false);
    Core::Ptr<ShapeLayerImpl> all = CreateVectorGrid(polygons->GetExtent(), nullptr, 7, 1, false);
    EXPECT_EQ(grid->GetSourceCrs(), polygons->GetSourceCrs());

    ZrTesting::TempFolder folder;
    const std::string cellsFile = folder / "cells.txt";
    {
        std::ofstream out(cellsFile);
        // 17 significant digits let a double be read back unchanged, so GDAL sees the very same
        // corners. The enclosing block closes the stream, which writes the buffer out before the
        // script opens the file.
        out.precision(17);
        for (const auto& [left, top, right, bottom] : Cells(*all))
            out << "POLYGON ((" << left << ' ' << top << ',' << right << ' ' << top << ',' << right << ' ' << bottom
                << ',' << left << ' ' << bottom << ',' << left << ' ' << top << "))\n";
    }
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(
        {"/usr/bin/python3", ZrTesting::CaseFolder("Tables").string() + "/ogr_intersects.py", wkt, cellsFile});
    ASSERT_EQ(result.status, 0);
    std::vector<Cell> expected;
    std::istringstream answers(result.output);
    for (const Cell& cell : Cells(*all)) {
        // The start value 0 makes an absent answer count as no intersection.
        int meets = 0;
        answers >> meets;
        if (meets == 1)
            expected.push_back(cell);
    }
    // If no cell were refused, a grid that ignored the polygon would pass the comparison below.
    EXPECT_LT(expected.size(), Cells(*all).size());
    EXPECT_EQ(Cells(*grid), expected);
}
