// The road grid of the Roads Extraction command: cell size from the point density,
// the highest point of every cell and the white quad overlay.
#include "LasTestSupport.h"

#include <Terrain/CRoadGrid.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <fstream>

using DalvoTesting::MakeLas;
using ZrTesting::ErrorOf;

namespace {

// A format-0 LAS 1.2 file of points given as Python expressions of (x, y, z).
std::string PointFile(const ZrTesting::TempFolder& folder, const std::string& name, const std::string& points,
                      const std::string& overrides = "None") {
    const std::string path = folder / name;
    MakeLas(path, "pts = [dict(x=x, y=y, z=z) for (x, y, z) in " + points +
                      "]\nlw.write_las(out, pts, version=(1, 2), point_format=0, scale=(0.01, 0.01, 0.01), "
                      "header_overrides=" +
                      overrides + ")");
    return path;
}

} // namespace

// A million points over 1000 x 1000: cell size 1, 1001 x 1001 cells, each with the
// highest of its points, as numpy bins them in single precision.
TEST(RoadGrid, MillionPointsGiveUnitCells) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "million.las";
    MakeLas(path, "import numpy as np\n"
                  "n = 1000000\n"
                  "rng = np.random.default_rng(4)\n"
                  "X = rng.integers(0, 100001, n, dtype=np.int32)\n"
                  "Y = rng.integers(0, 100001, n, dtype=np.int32)\n"
                  "Z = rng.integers(0, 5000, n, dtype=np.int32)\n"
                  "X[0], Y[0], X[1], Y[1] = 0, 0, 100000, 100000\n"
                  "rec = np.zeros(n, dtype=[('X', '<i4'), ('Y', '<i4'), ('Z', '<i4'), ('rest', 'V8')])\n"
                  "rec['X'], rec['Y'], rec['Z'] = X, Y, Z\n"
                  "head = lw.build_las([], version=(1, 2), point_format=0, scale=(0.01, 0.01, 0.01), check=False,\n"
                  "    header_overrides=dict(legacy_point_count=n, point_count=n, max_x=1000.0, min_x=0.0,\n"
                  "                          max_y=1000.0, min_y=0.0, max_z=50.0, min_z=0.0))\n"
                  "open(out, 'wb').write(head + rec.tobytes())\n"
                  "f = np.float32\n"
                  "x, y, z = (X * 0.01).astype(f), (Y * 0.01).astype(f), (Z * 0.01).astype(f)\n"
                  "c, r = np.trunc(x / f(1)).astype(np.int64), np.trunc(y / f(1)).astype(np.int64)\n"
                  "top = np.full(1001 * 1001, -1.0)\n"
                  "np.maximum.at(top, c * 1001 + r, z.astype(np.float64))\n"
                  "filled = top >= 0\n"
                  "open(out + '.expected', 'w').write('%d %.6f %.6f' % (filled.sum(), top[filled].sum(), top[500 * "
                  "1001 + 7]))\n");
    CRoadGrid grid(path);
    EXPECT_EQ(grid.m_columns, 0);
    grid.Create(0.5f);
    EXPECT_EQ(grid.m_cellSize, 1.0f);
    EXPECT_EQ(grid.m_columns, 1001);
    EXPECT_EQ(grid.m_rows, 1001);
    EXPECT_EQ(grid.m_min, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(grid.m_max, (std::array<float, 3>{1000, 1000, 50}));
    std::size_t filled = 0;
    double sum = 0;
    for (std::int32_t c = 0; c < grid.m_columns; ++c)
        for (std::int32_t r = 0; r < grid.m_rows; ++r)
            if (!grid.Cell(c, r).empty) {
                ++filled;
                sum += grid.Cell(c, r).highest[2];
            }
    std::ifstream expected(path + ".expected");
    std::size_t expectedFilled = 0;
    double expectedSum = 0, expectedCell = 0;
    expected >> expectedFilled >> expectedSum >> expectedCell;
    EXPECT_EQ(filled, expectedFilled);
    EXPECT_NEAR(sum, expectedSum, 1e-3 * expectedFilled * 1e-4);
    EXPECT_NEAR(grid.Cell(500, 7).highest[2], expectedCell, 1e-5);
    grid.BuildOverlay();
    EXPECT_EQ(grid.m_pBuffer->VertexCount(), 4 * filled);
}

TEST(RoadGrid, CellSizeFollowsTheDensity) {
    ZrTesting::TempFolder folder;
    // 100 points over 1000 x 1000: spacing 100, 11 x 11 cells.
    CRoadGrid sparse(
        PointFile(folder, "sparse.las", "[(a * 1000 / 9, b * 1000 / 9, 1) for a in range(10) for b in range(10)]"));
    sparse.Create(0.5f);
    EXPECT_EQ(sparse.m_cellSize, 100.0f);
    EXPECT_EQ(sparse.m_columns, 11);
    EXPECT_EQ(sparse.m_rows, 11);
    // 1600 points over 10 x 10: spacing 0.25, held at the minimum 0.5.
    CRoadGrid dense(PointFile(folder, "dense.las", "[(a / 4, b / 4, 1) for a in range(41) for b in range(39)]"));
    dense.Create(0.5f);
    EXPECT_EQ(dense.m_cellSize, 0.5f);
    EXPECT_EQ(dense.m_columns, 21);
    EXPECT_EQ(dense.m_rows, 20);
    // All points on one line: an infinite density gives the minimum size.
    CRoadGrid line(PointFile(folder, "line.las", "[(5, b, 1) for b in range(11)]"));
    line.Create(0.5f);
    EXPECT_EQ(line.m_cellSize, 0.5f);
    EXPECT_EQ(line.m_columns, 1);
    EXPECT_EQ(line.m_rows, 21);
    EXPECT_EQ(ErrorOf([&] { line.Create(0); }), "Create - the grid size is undefined");
}

TEST(RoadGrid, CellsKeepTheirHighestPointAndBecomeWhiteQuads) {
    ZrTesting::TempFolder folder;
    // Cell (0, 0) gets 1, 5 then 7; cell (1, 1) two points of height 3 (the first
    // stays); the last point lies beyond the header's box. The density gives a spacing
    // of 0.76, so the minimum size 1 holds.
    CRoadGrid grid(PointFile(folder, "two.las",
                             "[(0, 0, 1), (0.2, 0.1, 5), (0.3, 0.3, 7), (1.2, 1.7, 3), (1.9, 1.8, 3), (2, 2, 0), "
                             "(3, 3, 9)]",
                             "dict(max_x=2.0, max_y=2.0)"));
    grid.Create(1.0f);
    ASSERT_EQ(grid.m_cellSize, 1.0f);
    ASSERT_EQ(grid.m_columns, 3);
    ASSERT_EQ(grid.m_rows, 3);
    EXPECT_EQ(grid.Cell(0, 0).highest, (std::array<float, 3>{0.3f, 0.3f, 7}));
    EXPECT_EQ(grid.Cell(1, 1).highest, (std::array<float, 3>{1.2f, 1.7f, 3}));
    EXPECT_FALSE(grid.Cell(2, 2).empty);
    EXPECT_TRUE(grid.Cell(0, 1).empty);
    EXPECT_EQ(grid.Cell(0, 1).highest, (std::array<float, 3>{0, 0, 0}));

    grid.BuildOverlay();
    const VertexArrays& overlay = *grid.m_pBuffer;
    ASSERT_EQ(overlay.VertexCount(), 12u);
    EXPECT_EQ(overlay.positions, (std::vector<float>{0, 0, 7, 1, 0, 7, 1, 1, 7, 0, 1, 7, //
                                                     1, 1, 3, 2, 1, 3, 2, 2, 3, 1, 2, 3, //
                                                     2, 2, 0, 3, 2, 0, 3, 3, 0, 2, 3, 0}));
    EXPECT_EQ(overlay.colours, std::vector<float>(36, 1.0f));
    EXPECT_TRUE(overlay.normals.empty());
    for (std::uint32_t k = 0; k < 12; ++k)
        EXPECT_EQ(overlay.indices[k], k);
}

TEST(RoadGrid, Failures) {
    ZrTesting::TempFolder folder;
    const std::string one = PointFile(folder, "one.las", "[(0, 0, 1), (4, 4, 1)]");
    CRoadGrid grid(one);
    EXPECT_EQ(ErrorOf([&] { grid.BuildOverlay(); }), "Grid is not created!");
    EXPECT_FALSE(grid.m_pBuffer);

    CRoadGrid empty(PointFile(folder, "empty.las", "[]"));
    EXPECT_EQ(ErrorOf([&] { empty.Create(0.5f); }), "Create - the file holds no points");

    // The size is checked before the points are loaded.
    // A billion points over 1000 km x 1000 km (their records a hole in a sparse file).
    const std::string sparse = folder / "huge.las";
    MakeLas(sparse,
            "import os\n"
            "open(out, 'wb').write(lw.build_las([], version=(1, 2), point_format=0, check=False,\n"
            "    header_overrides=dict(legacy_point_count=10**9, max_x=1e6, min_x=0.0, max_y=1e6, min_y=0.0)))\n"
            "os.truncate(out, 227 + 20 * 10**9)\n");
    CRoadGrid huge(sparse);
    EXPECT_EQ(ErrorOf([&] { huge.Create(0.5f); }),
              "Create - a grid of 31623 x 31623 cells exceeds the limit of 67108864 cells");
    EXPECT_EQ(ErrorOf([&] { huge.BuildOverlay(); }), "Grid is not created!");

    const std::string text = folder / "text.las";
    DalvoTesting::WriteBytes(text, {'n', 'o', 't', ' ', 'l', 'a', 's'});
    EXPECT_EQ(ErrorOf([&] { CRoadGrid{text}; }), "ReadHeader - Wrong file signature on file " + text);
}
