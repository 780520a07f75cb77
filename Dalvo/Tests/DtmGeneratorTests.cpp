#include "LasTestSupport.h"

#include <Terrain/CDtmGenerator.h>
#include <Terrain/CMaxTree.h>
#include <Terrain/GridOperations.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using DalvoTesting::MakeLas;

namespace {

// A LAS 1.3 file (format 1, millimetre scale) of the tuples (x, y, z) or (x, y, z,
// number of returns) that the Python code puts in pts, loaded whole.
CDtmGenerator Generator(const std::string& code, const std::string& overrides = "None") {
    static int count = 0;
    const std::string path = "dtm" + std::to_string(++count) + ".las";
    MakeLas(path, code +
                      "\npts = [dict(x=p[0], y=p[1], z=p[2], number_of_returns=(p[3] if len(p) > 3 else 1), "
                      "return_number=1) for p in pts]\n"
                      "lw.write_las(out, pts, version=(1, 3), point_format=1, scale=0.001, header_overrides=" +
                      overrides + ")\n");
    CDtmGenerator generator;
    generator.Load(path, nullptr);
    return generator;
}

// An n x n lattice from (1000, 2000) at the spacing, with the height and the number of
// returns as Python expressions of i and j.
std::string Lattice(int n, const std::string& spacing, const std::string& z, const std::string& returns = "1") {
    return "pts = [(1000 + i * " + spacing + ", 2000 + j * " + spacing + ", " + z + ", " + returns +
           ") for i in range(" + std::to_string(n) + ") for j in range(" + std::to_string(n) + ")]";
}

} // namespace

TEST(DtmGenerator, RasterisesTheLowestPointOfEveryCell) {
    // Cell size 5 over a 10 x 10 extent: 3 x 3 cells.
    CDtmGenerator generator =
        Generator("pts = [(0, 0, 10), (10, 10, 10), (6, 6, 7), (7, 8, 5), (9, 9, 5), (12, -3, 1)]",
                  "dict(min_x=0, max_x=10, min_y=0, max_y=10)");
    generator.GenerateLowest(5, 2);
    EXPECT_EQ(generator.GetResolution(), 5);
    const CellGrid& cells = generator.GetCells();
    ASSERT_EQ(cells.size(), 3u);
    ASSERT_EQ(cells[0].size(), 3u);
    // The first point sets x and y, a strictly lower one only z.
    EXPECT_EQ(cells[1][1].x, 6);
    EXPECT_EQ(cells[1][1].y, 6);
    EXPECT_EQ(cells[1][1].z, 5);
    // A point outside the header's bounds lands in the nearest edge cell.
    EXPECT_EQ(cells[2][0].x, 12);
    EXPECT_EQ(cells[2][0].z, 1);
    EXPECT_EQ(cells[0][0].z, 10);
    EXPECT_EQ(generator.GetGeneratedPoints().size(), 6u);
    EXPECT_EQ(generator.GetMask(), IntGrid(3, std::vector<std::int32_t>(3, 0)));
    EXPECT_EQ(generator.GetHeights()[1][1], 5);

    generator.GenerateHighest(5, 2);
    EXPECT_EQ(generator.GetCells()[1][1].z, 7);
    EXPECT_EQ(generator.GetCells()[1][1].x, 6);
}

TEST(DtmGenerator, CellSizeAndGridSize) {
    // Requested 0: the mean point spacing, 1 / sqrt(25 / 16).
    CDtmGenerator lattice = Generator(Lattice(5, "1", "100"));
    lattice.GenerateLowest(0, 2);
    EXPECT_DOUBLE_EQ(lattice.GetResolution(), 0.8);
    EXPECT_EQ(lattice.GetCells().size(), static_cast<std::size_t>(4 / lattice.GetResolution() + 1));

    // No extent in X: the density is infinite and the requested size is used.
    CDtmGenerator line = Generator("pts = [(5, j, 1) for j in range(10)]");
    line.GenerateLowest(0.5, 2);
    EXPECT_EQ(line.GetResolution(), 0.5);
    EXPECT_EQ(line.GetCells().size(), 1u);
    EXPECT_EQ(line.GetCells()[0].size(), 19u);

    // No points: one cell that no data reaches.
    CDtmGenerator empty = Generator("pts = []", "dict(min_x=0, max_x=10, min_y=0, max_y=10)");
    empty.GenerateLowest(0.5, 2);
    ASSERT_EQ(empty.GetCells().size(), 1u);
    ASSERT_EQ(empty.GetCells()[0].size(), 1u);
    EXPECT_EQ(empty.GetCells()[0][0].z, 0);

    // Resolution 0 over no extent, and an extent too thin for its density.
    CDtmGenerator point = Generator("pts = [(3, 4, 5)]");
    DALVO_EXPECT_THROW_MESSAGE(point.GenerateLowest(0, 2),
                               "CDtmGenerator::GenerateLowest - the grid size is undefined");
    CDtmGenerator thin = Generator("pts = [(0, 0, 1)]", "dict(min_x=0, max_x=1e9, min_y=0, max_y=1e-9)");
    DALVO_EXPECT_THROW_MESSAGE(thin.GenerateHighest(0, 2), "CDtmGenerator::GenerateHighest - a grid of 1000000001 x 1 "
                                                           "cells exceeds the limit of 67108864 cells");
    EXPECT_TRUE(thin.GetCells().empty());
}

TEST(DtmGenerator, FillsVoidsFlatOrByInverseDistance) {
    // A 30 x 30 m lattice at 0.5 m, each point twice, heights rising along X, with a
    // 10 x 10 m hole (cells 20..39 x 20..39) and a strip three cells wide (50..52).
    CDtmGenerator generator =
        Generator(Lattice(60, "0.5", "100 + 0.01 * i") +
                  "\npts = [p for p in pts if not (10 <= p[0] - 1000 < 20 and 10 <= p[1] - 2000 < 20)"
                  " and not 25 <= p[0] - 1000 < 26.5] * 2");
    generator.GenerateLowest(0.5, 2.0);
    const CellGrid& cells = generator.GetCells();
    ASSERT_EQ(cells.size(), 60u);
    // The hole's interior is flat at its lowest border height, placed at cell centres.
    const auto lowestBorder = static_cast<float>(100 + 0.01 * 19);
    EXPECT_FLOAT_EQ(cells[30][30].z, lowestBorder);
    EXPECT_FLOAT_EQ(cells[22][37].z, lowestBorder);
    EXPECT_FLOAT_EQ(cells[30][30].x, 1000 + 30 * 0.5f + 0.25f);
    EXPECT_FLOAT_EQ(cells[30][30].y, 2000 + 30 * 0.5f + 0.25f);
    // Its edge and the narrow strip are interpolated between their sides.
    EXPECT_GT(cells[39][30].z, lowestBorder);
    EXPECT_LT(cells[39][30].z, 100.40f);
    EXPECT_GT(cells[51][5].z, 100.495f);
    EXPECT_LT(cells[51][5].z, 100.53f);
    for (const auto& row : cells)
        for (const CellPoint& cell : row)
            ASSERT_GT(cell.z, 99.0f);
}

TEST(DtmGenerator, LowOutlierMargins) {
    struct Case {
        const char* spacing;
        double depth;
        bool candidate;
    };
    // Margin 2 x resolution, clamped into [1, 5].
    const Case cases[] = {{"0.25", 0.9, false}, {"0.25", 1.1, true}, {"1.5", 2.9, false},
                          {"1.5", 3.1, true},   {"3", 4.9, false},   {"3", 5.1, true}};
    for (const Case& c : cases) {
        CDtmGenerator generator =
            Generator(Lattice(12, c.spacing, "(-" + std::to_string(c.depth) + " if (i, j) == (6, 5) else 0.0)"));
        generator.GenerateLowest(std::stod(c.spacing), 2);
        DoubleGrid s = generator.GetHeights();
        IntGrid f;
        generator.MarkLowOutlierCandidates(10, s, f);
        EXPECT_EQ(f[6][5], c.candidate ? 1 : 0) << c.spacing << ' ' << c.depth;
        EXPECT_EQ(s[6][5], c.candidate ? 0.0 : -static_cast<float>(c.depth)) << c.spacing << ' ' << c.depth;
    }
}

TEST(DtmGenerator, ConfirmsOrReleasesLowOutliers) {
    // A pit 3 m deep at resolution 0.5: confirmed, closed to the ground, flagged.
    CDtmGenerator pit = Generator(Lattice(20, "0.5", "(-3.0 if (i, j) == (5, 5) else 0.0)"));
    pit.GenerateLowest(0.5, 2);
    pit.CheckLowOutliers(10);
    EXPECT_EQ(pit.GetHeights()[5][5], 0);
    EXPECT_EQ(pit.GetCells()[5][5].z, 0);
    EXPECT_EQ(pit.GetMask()[5][5], 1);
    EXPECT_EQ(pit.GetMask()[5][6], 0);

    // The same pit with a wide ditch lower than it inside the window: released.
    CDtmGenerator ditch =
        Generator(Lattice(20, "0.5", "(-3.0 if (i, j) == (5, 5) else -5.0 if 12 <= i < 18 else 0.0)"));
    ditch.GenerateLowest(0.5, 2);
    ditch.CheckLowOutliers(10);
    EXPECT_EQ(ditch.GetHeights()[5][5], -3);
    EXPECT_EQ(ditch.GetMask()[5][5], 0);
    EXPECT_EQ(ditch.GetHeights()[12][3], -5);
    EXPECT_EQ(ditch.GetMask()[12][3], 0);
}

TEST(DtmGenerator, SmoothingReinterpolatesRaisedCells) {
    CDtmGenerator raised = Generator(Lattice(16, "0.5", "(1.0 if (i, j) == (7, 8) else 0.0)"));
    raised.GenerateLowest(0.5, 2);
    const CellGrid before = raised.GetCells();
    raised.Smooth(4.0, 0.5, 0.25);
    EXPECT_EQ(raised.GetCells()[7][8].z, 0);
    EXPECT_EQ(raised.GetCells()[7][8].x, before[7][8].x);
    EXPECT_EQ(raised.GetHeights()[7][8], 0);
    EXPECT_EQ(raised.GetMask(), IntGrid(16, std::vector<std::int32_t>(16, 0)));

    CDtmGenerator flat = Generator(Lattice(16, "0.5", "4.0 + 0.001 * j"));
    flat.GenerateLowest(0.5, 2);
    const CellGrid flatBefore = flat.GetCells();
    flat.Smooth(4.0, 0.5, 0.25);
    for (std::size_t i = 0; i < 16; ++i)
        for (std::size_t j = 0; j < 16; ++j)
            ASSERT_EQ(flat.GetCells()[i][j].z, flatBefore[i][j].z) << i << ' ' << j;
}

TEST(DtmGenerator, AttributeFilterFlattensBuildingsWithFewReturns) {
    // 100 x 100 m of flat ground at resolution 0.5 with a 20 x 20 m roof 8 m up.
    const std::string roof = "(30 <= i < 70 and 30 <= j < 70)";
    for (int returns : {1, 2}) {
        CDtmGenerator generator = Generator(Lattice(200, "0.5", "(108.0 if " + roof + " else 100.0)",
                                                    "(" + std::to_string(returns) + " if " + roof + " else 1)"));
        generator.GenerateLowest(0.5, 2);
        DoubleGrid A = generator.GetHeights(), B = generator.GetHeights();
        FillDoubleGrid(A, 0);
        FillDoubleGrid(B, 0);
        const double c = generator.GetResolution();
        const double zone = 50 / (c * c);
        const auto count = static_cast<std::int64_t>(20000 / (c * c) / zone);
        EXPECT_EQ(zone, 200);
        EXPECT_EQ(count, 400);
        generator.RunAttributeFilter(generator.GetHeights(), 0.75, A, B, zone, count, 0.25, 1000, generator, c);
        // 1600 roof cells hold 1600 extra returns when every roof point has two.
        EXPECT_EQ(A[50][50], returns == 1 ? 100.0 : 108.0) << returns;
        EXPECT_EQ(A[10][10], 100.0);
        EXPECT_EQ(B[50][50], 9);
        EXPECT_EQ(B[10][10], 400);
    }

    CDtmGenerator small = Generator(Lattice(40, "0.5", "(103.0 if 10 <= i < 20 and 10 <= j < 20 else 100.0)"));
    small.GenerateLowest(0.5, 2);
    DoubleGrid A, B;
    small.RunAttributeFilter(small.GetHeights(), 0.75, A, B, 200, 0, 0.25, 1000, small, 0.5);
    EXPECT_EQ(A, small.GetHeights());
    EXPECT_EQ(B, DoubleGrid(40, std::vector<double>(40, 0.0)));
}

TEST(DtmGenerator, ExtraReturnsOfPointsWithoutReturnCountAreZero) {
    CDtmGenerator generator = Generator(Lattice(4, "1", "(5.0 if (i, j) == (1, 1) else 0.0)", "(0 if i == 1 else 1)"));
    generator.GenerateLowest(1, 2);
    CMaxTree tree(generator.GetHeights(), generator.GetHeights(), 2001);
    generator.CountExtraReturns(tree, generator.GetHeights(), generator, 1);
    EXPECT_EQ(tree.Node(0).extraReturns, 0);
}

namespace {

// The scene of terrain_scene.py: its ground and its buildings.
double SceneGround(double x, double y) { return 100.0 + 2.0 * std::sin(x / 9.0) + 1.5 * std::cos(y / 7.0); }

struct SceneBuilding {
    double x, y, side;
    bool Covers(double u, double v, double margin) const {
        return u >= x - margin && u <= x + side + margin && v >= y - margin && v <= y + side + margin;
    }
};
constexpr SceneBuilding SceneBuildings[] = {{8, 10, 12}, {36, 30, 14}};

struct Errors {
    double median = 0, p95 = 0, worst = 0;
};

// Height errors of the cells outside the buildings and the 1.5 m around them, where
// empty cells take some of the roof height from the interpolation.
Errors GroundErrors(const CellGrid& cells) {
    std::vector<double> errors;
    for (const auto& row : cells)
        for (const CellPoint& cell : row) {
            const double x = cell.x - 1000, y = cell.y - 2000;
            if (std::none_of(std::begin(SceneBuildings), std::end(SceneBuildings),
                             [&](const SceneBuilding& b) { return b.Covers(x, y, 1.5); }))
                errors.push_back(std::abs(cell.z - SceneGround(x, y)));
        }
    std::sort(errors.begin(), errors.end());
    return {errors[errors.size() / 2], errors[errors.size() * 95 / 100], errors.back()};
}

} // namespace

TEST(DtmGenerator, TerrainModelFollowsTheGround) {
    ASSERT_EQ(
        ZrTesting::RunCommand({"/usr/bin/python3", DalvoTesting::TestingData("Terrain/terrain_scene.py"), "scene.las"})
            .status,
        0);
    CDtmGenerator generator;
    generator.Load("scene.las", nullptr);
    // The dialog's defaults: Smooth ...
    generator.GenerateLowest(0.5, 2.0);
    generator.CheckLowOutliers(10.0);
    generator.Smooth(4.0, 0.5, 0.25);
    // Tree crowns are gone, roofs still stand.
    const Errors smoothed = GroundErrors(generator.GetCells());
    EXPECT_LT(smoothed.median, 0.02);
    EXPECT_LT(smoothed.p95, 0.15);
    EXPECT_LT(smoothed.worst, 0.6);

    // ... then Run.
    const double c = generator.GetResolution();
    DoubleGrid A = generator.GetHeights(), B = A;
    const double zone = 50 / (c * c);
    generator.RunAttributeFilter(generator.GetHeights(), 0.75, A, B, zone,
                                 static_cast<std::int64_t>(20000 / (c * c) / zone), 0.25, 1000, generator, c);
    HeightsToCells(A, generator.GetCells());
    for (const auto& row : generator.GetCells())
        for (const CellPoint& cell : row) {
            const double x = cell.x - 1000, y = cell.y - 2000;
            for (const SceneBuilding& b : SceneBuildings) {
                if (!b.Covers(x, y, 0))
                    continue;
                // A removed building takes one height of the ground near it: that of the
                // node below its zone.
                double low = 1e9, high = -1e9;
                for (double u = b.x - 8; u <= b.x + b.side + 8; u += 0.25)
                    for (double v = b.y - 8; v <= b.y + b.side + 8; v += 0.25) {
                        low = std::min(low, SceneGround(u, v));
                        high = std::max(high, SceneGround(u, v));
                    }
                ASSERT_GE(cell.z, low - 0.25) << x << ' ' << y;
                ASSERT_LE(cell.z, high + 0.25) << x << ' ' << y;
            }
        }
    // The filter also lowers small natural rises (a corner of the scene) to their base.
    const Errors run = GroundErrors(generator.GetCells());
    EXPECT_LT(run.median, 0.02);
    EXPECT_LT(run.p95, 0.6);
    EXPECT_LT(run.worst, 3.0);
}

TEST(DtmGenerator, OddParametersEndCleanly) {
    CDtmGenerator generator =
        Generator("import random\nr = random.Random(3)\n"
                  "pts = [(r.uniform(0, 40), r.uniform(0, 30), r.uniform(90, 110), r.randint(0, 5))"
                  " for _ in range(3000)]");
    struct Case {
        double resolution, interpolation, outliers, size, threshold, factor, zoneSize, maxZone;
    };
    const Case cases[] = {{0, 0, 0, 0, 0, 0, 0, 0},
                          {-1, -2, -10, -4, -0.5, -0.25, -50, -20000},
                          {0.5, 1e9, 1e9, 1e9, 1e9, 1e9, 1e-9, 1e9},
                          {1e9, 2, 10, 4, 0.5, 0.25, 50, 20000},
                          {0.5, 2, 10, 4, 0.5, 0.25, 50, 20000}};
    for (const Case& c : cases) {
        generator.GenerateLowest(c.resolution, c.interpolation);
        generator.CheckLowOutliers(c.outliers);
        generator.Smooth(c.size, c.threshold, c.factor);
        const double cell = generator.GetResolution();
        const double zone = c.zoneSize / (cell * cell);
        const double zones = std::trunc(c.maxZone / (cell * cell) / zone);
        DoubleGrid A, B;
        if (!(zones >= 0 && zones <= 1048576)) {
            EXPECT_THROW(
                generator.RunAttributeFilter(generator.GetHeights(), 0.75, A, B, zone, -1, 0.25, 1000, generator, cell),
                std::runtime_error);
            continue;
        }
        generator.RunAttributeFilter(generator.GetHeights(), 0.75, A, B, zone, static_cast<std::int64_t>(zones), 0.25,
                                     1000, generator, cell);
        GridShape::RequireSameShape(A, generator.GetHeights());
        for (const auto& row : A)
            for (double v : row)
                ASSERT_TRUE(std::isfinite(v));
    }
}
