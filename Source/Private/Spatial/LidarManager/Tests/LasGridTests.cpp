/*
 * Checks how LAS points are sorted into the cells of a regular grid, first for the bare grid built
 * from a box and a cell size, then for the builder that fills it from files. The builder tests set
 * public state first (query box, files, sometimes a target system) and then ask for a grid, so a
 * later call on the same builder meets what earlier ones left. Cells are addressed as row * width
 * + column, with row 0 at the lowest y.
 */
#include <ZR/Spatial/LidarManager/LasGrid.h>

#include "LidarManagerTestSupport.h"

#include <Core/Ptr.h>
#include <ZR/Spatial/Projection/Exports.h>
#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

using ZR::Spatial::Lidar::LasGridBuilder;
using Box = LasGridBuilder::Box;
using Grid = ZR::Spatial::Lidar::impl::LasGridImpl<int>;

using LidarManagerTesting::WriteLas;

// The expectation is non-fatal and the pointer is returned even after a failed lookup, so callers
// have to test it before use.
Core::Ptr<ZR::Interfaces::ICrs> Epsg(std::int32_t code) {
    Core::Ptr<ZR::Interfaces::ICrs> crs;
    EXPECT_TRUE(ZRSpatialProjection_CreateCrsFromEpsg(code, crs.GetAddressOf()));
    return crs;
}

// The box is flat at z 0, yet the tests below find points at z 10 to 20 with it: only x and y
// select points.
Box MakeBox(double minX, double minY, double maxX, double maxY) { return {{minX, minY, 0}, {maxX, maxY, 0}}; }

TEST(LasGrid, CellGeometry) {
    // 10 / 3 and 5 / 3 are rounded up to 4 columns and 2 rows, so the last column and row reach
    // past the box.
    const auto grid = Core::MakeObject<Grid>(MakeBox(100, 200, 110, 205), 3.0);
    EXPECT_EQ(grid->width, 4);
    EXPECT_EQ(grid->height, 2);
    EXPECT_EQ(grid->cells.size(), 8u);
    double px = 0, py = 0;
    // Column (109.5 - 100) / 3 = 3.17 and row (204 - 200) / 3 = 1.33 truncate to 3 and 1, which
    // gives index 1 * 4 + 3 = 7.
    grid->transform->WorldToPixel(109.5, 204.0, 0, &px, &py);
    EXPECT_EQ(static_cast<int>(py) * grid->width + static_cast<int>(px), 7) << "cell (3, 1)";

    // A box without width still gets one column; a plain 0 / 1 would leave a grid without cells.
    const auto flat = Core::MakeObject<Grid>(MakeBox(5, 5, 5, 9), 1.0);
    EXPECT_EQ(flat->width, 1);
    EXPECT_EQ(flat->height, 4);
}

TEST(LasGrid, RefusesBadCellSizesAndHugeGrids) {
    for (double size : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        EXPECT_THROW(Core::MakeObject<Grid>(MakeBox(0, 0, 10, 10), size), std::invalid_argument) << size;
    // Box and cell size are each valid here; their combination, 1e8 by 1e8 cells, is what gets
    // refused.
    EXPECT_THROW(Core::MakeObject<Grid>(MakeBox(0, 0, 1e6, 1e6), 0.01), std::invalid_argument);
    // One row only, but 1e12 columns, more than a 32-bit integer can hold.
    EXPECT_THROW(Core::MakeObject<Grid>(MakeBox(0, 0, 1e12, 1), 1.0), std::invalid_argument);
    EXPECT_THROW(Core::MakeObject<Grid>(MakeBox(0, 0, std::numeric_limits<double>::infinity(), 1), 1.0),
                 std::invalid_argument);
}

class LasGridBuilderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points in a 10 x 5 m box at (1000, 2000); the last lies on the grid's far x edge.
        WriteLas(m_first,
                 "[dict(x=1000.5, y=2000.5, z=10.0, classification=2), dict(x=1001.2, y=2000.7, z=11.0, "
                 "classification=6), dict(x=1009.5, y=2004.5, z=12.0, classification=5), dict(x=1012.0, y=2001.0, "
                 "z=13.0, classification=2)]",
                 "point_format=1, scale=0.01, offset=(1000, 2000, 0)");
        WriteLas(m_second, "[dict(x=1004.0, y=2003.0, z=20.0, classification=6)]",
                 "point_format=1, scale=0.01, offset=(1000, 2000, 0)");
        // 12 / 3 is exactly 4 columns, so the point at x = 1012 gets px = 4, one past the last
        // column.
        m_builder.queryBox = MakeBox(1000, 2000, 1012, 2005);
    }

    // Declaration order matters: the paths are initialised from the folder, and the builder,
    // declared last, is destroyed before the folder that holds its files.
    ZrTesting::TempFolder m_folder;
    std::string m_first = (m_folder.Path() / "first.las").string();
    std::string m_second = (m_folder.Path() / "second.las").string();
    LasGridBuilder m_builder;
};

TEST_F(LasGridBuilderTest, EmptyFileSetGivesEmptyCells) {
    // No files are set, so the 4 by 2 size can only come from the query box.
    const auto grid = m_builder.CreateClassificationGrid(3.0);
    EXPECT_EQ(grid->width, 4);
    EXPECT_EQ(grid->height, 2);
    for (const auto& cell : grid->cells)
        EXPECT_TRUE(cell.points.empty() && cell.values.empty());
}

TEST_F(LasGridBuilderTest, ClassificationGridKeepsEveryPointInArrivalOrder) {
    m_builder.SetFiles({m_first});
    const auto grid = m_builder.CreateClassificationGrid(3.0);
    ASSERT_EQ(grid->cells.size(), 8u);
    const auto& first = grid->cells[0];
    ASSERT_EQ(first.points.size(), 2u);
    // The two vectors run in parallel: values[i] belongs to points[i], here in the order of the
    // file.
    EXPECT_EQ(first.values, (std::vector<int>{2, 6}));
    EXPECT_DOUBLE_EQ(first.points[1].x, 1001.2);
    EXPECT_DOUBLE_EQ(first.points[1].z, 11.0);
    EXPECT_EQ(grid->cells[7].values, std::vector<int>{5}) << "cell (3, 1)";
    std::size_t total = 0;
    for (const auto& cell : grid->cells)
        total += cell.points.size();
    EXPECT_EQ(total, 3u) << "the point at px = width is dropped";
}

TEST_F(LasGridBuilderTest, ValueFunctionChoosesThePoints) {
    m_builder.SetFiles({m_first});
    // An empty function keeps the points and gives them the value 0.
    const auto zeros = m_builder.CreateGrid(3.0, {});
    EXPECT_EQ(zeros->cells[0].values, (std::vector<int>{0, 0}));
    // Returning nullopt leaves the point out altogether, so cell 7, whose one point has class 5,
    // ends up empty.
    const auto onlySix = m_builder.CreateGrid(3.0, [](const LAS::const_Point& p) {
        return p.GetClassification() == 6 ? std::optional<std::int32_t>(60) : std::nullopt;
    });
    EXPECT_EQ(onlySix->cells[0].values, std::vector<int>{60});
    EXPECT_TRUE(onlySix->cells[7].values.empty());
}

TEST_F(LasGridBuilderTest, SetFilesReleasesCachedObjects) {
    m_builder.keepObjectsOpen = true;
    m_builder.SetFiles({m_first, m_second});
    auto grid = m_builder.CreateClassificationGrid(3.0);
    EXPECT_EQ(m_builder.openObjects.size(), 2u);
    // (1004 - 1000) / 3 = 1.33 and (2003 - 2000) / 3 = 1 give column 1, row 1, so index 1 * 4 + 1
    // = 5.
    EXPECT_EQ(grid->cells[5].values, std::vector<int>{6}) << "the second file's point at (1004, 2003)";
    m_builder.SetFiles({m_first});
    // Checked before the next grid is built, so it is SetFiles itself that has to drop the entry
    // of the removed file.
    EXPECT_EQ(m_builder.openObjects.size(), 1u);
    EXPECT_TRUE(m_builder.openObjects.contains(m_first));
    grid = m_builder.CreateClassificationGrid(3.0);
    EXPECT_TRUE(grid->cells[5].values.empty());
}

TEST_F(LasGridBuilderTest, ReprojectsBoxAndPoints) {
    // The file in UTM 33N; the grid in web mercator, rotated and scaled against it.
    const auto utm = Epsg(32633);
    const auto mercator = Epsg(3857);
    ASSERT_TRUE(utm && mercator);
    const std::string path = (m_folder.Path() / "utm.las").string();
    WriteLas(path,
             "[dict(x=500000.0 + 40 * i, y=5000000.0 + 40 * j, z=1.0, classification=i + j) for i in range(11) "
             "for j in range(11)]",
             "point_format=1, scale=0.01, offset=(500000, 5000000, 0)");
    // The .prj beside the .las, with the same stem, tells the builder the file's system. The
    // temporary stream closes at the end of the statement, so the text is on disk before the file
    // is used.
    std::ofstream(m_folder.Path() / "utm.prj") << utm->GetWkt();
    auto forward = ZR::Spatial::Shape::CreateCrsTransformation(utm.GetRaw(), mercator.GetRaw());
    std::vector<Geometry::Point3<double>> points;
    for (int i = 0; i < 11; ++i)
        for (int j = 0; j < 11; ++j)
            points.push_back({500000.0 + 40 * i, 5000000.0 + 40 * j, 1.0});
    auto projected = points;
    forward.Transform(projected.data(), projected.data() + projected.size());
    Box box = Box::Empty();
    for (const auto& p : projected)
        box.Extend(p);
    // The margin keeps the outermost points off the far edges, where a point at px = width would
    // be dropped and the total would fall short.
    box.min.x -= 1;
    box.min.y -= 1;
    box.max.x += 1;
    box.max.y += 1;

    m_builder.targetCrs = mercator;
    m_builder.queryBox = box;
    m_builder.SetFiles({path});
    const auto grid = m_builder.CreateClassificationGrid(50.0);
    std::size_t total = 0;
    for (const auto& cell : grid->cells)
        for (const auto& p : cell.points) {
            ++total;
            const bool known = std::any_of(projected.begin(), projected.end(), [&](const auto& q) {
                return std::abs(q.x - p.x) < 1e-3 && std::abs(q.y - p.y) < 1e-3;
            });
            EXPECT_TRUE(known) << p.x << " " << p.y;
        }
    EXPECT_EQ(total, points.size()) << "all four corners of the box are transformed";
    EXPECT_EQ(m_builder.fileToTarget.count(path), 1u);

    // The same system on both sides keeps the coordinates.
    m_builder.targetCrs = utm;
    // The query box is given in the target system, so it has to change together with targetCrs.
    // With 50 m cells, cell 0 ends at x = 500040, and the next column of points, lying exactly
    // there, already belongs to column 1.
    m_builder.queryBox = MakeBox(499990, 4999990, 500410, 5000410);
    const auto same = m_builder.CreateClassificationGrid(50.0);
    EXPECT_DOUBLE_EQ(same->cells[0].points.at(0).x, 500000.0);
}

} // namespace
