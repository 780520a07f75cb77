/*
 * Checks the grid and its analyses in two ways: small grids whose results can be worked out by
 * hand, and larger ones compared with a Python script that is run as a separate process. MakeGrid
 * and RandomTerrain build the inputs, and Reference passes a grid to the script and reads the
 * results back through files in a temporary folder. In-place analyses change their grid, so tests
 * that compare with the script pass it the unchanged input.
 */
#include <ZR/Extensions/CVGrid.h>

#include <ZrTesting/CaseFile.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

using ZR::Extensions::CVGrid;

// Fills the grid from a function of (column, row). The extent is derived from origin, size and
// cell width, so that positions and cells agree; the z cell size stays 1.
CVGrid MakeGrid(std::int32_t width, std::int32_t height, const std::function<double(int, int)>& value,
                double cell = 1.0, double originX = 0, double originY = 0) {
    CVGrid grid(width, height, {{originX, originY}, {originX + width * cell, originY + height * cell}},
                {cell, cell, 1.0});
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            grid.At(c, r) = value(c, r);
    return grid;
}

// Runs the reference script on the grid; returns the doubles it wrote.
std::vector<double> Reference(const CVGrid& grid, const std::string& kind, const std::vector<std::string>& args = {}) {
    ZrTesting::TempFolder folder;
    const auto input = folder.Path() / "grid.bin";
    const auto output = folder.Path() / "out.bin";
    {
        // The layout is width and height as 4-byte integers, then the cells row by row as 8-byte
        // doubles. The enclosing block closes the file, and so flushes it, before the script
        // starts.
        std::ofstream file(input, std::ios::binary);
        file.write(reinterpret_cast<const char*>(&grid.width), 4);
        file.write(reinterpret_cast<const char*>(&grid.height), 4);
        for (int r = 0; r < grid.height; ++r)
            for (int c = 0; c < grid.width; ++c) {
                const double v = grid.At(c, r);
                file.write(reinterpret_cast<const char*>(&v), 8);
            }
    }
    // The script receives the kind of analysis, the input and the output path, followed by the
    // extra arguments of that kind.
    std::vector<std::string> command = {"/usr/bin/python3",
                                        (ZrTesting::CaseFolder("Extensions") / "grid_reference.py").string(), kind,
                                        input.string(), output.string()};
    command.insert(command.end(), args.begin(), args.end());
    const auto result = ZrTesting::RunCommand(command, true);
    // A fatal assertion cannot be used in a function that returns a value, so a failed run is
    // recorded here and the callers stop at their check of the result size.
    EXPECT_EQ(result.status, 0) << result.output;
    std::ifstream file(output, std::ios::binary);
    std::vector<double> values;
    double v;
    while (file.read(reinterpret_cast<char*>(&v), 8))
        values.push_back(v);
    return values;
}

// Smooth waves and a twisted slope plus noise, so that neighbouring cells differ. The fixed seed
// makes a run repeatable, and no expected numbers are stored because the script computes them from
// the same grid.
CVGrid RandomTerrain(int width, int height, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-0.4, 0.4);
    return MakeGrid(width, height, [&](int c, int r) {
        return 100 + 3 * std::sin(c * 0.3) + 2 * std::cos(r * 0.25) + 0.05 * c * r / 4 + noise(random);
    });
}

TEST(CVGrid, GeometryAndCellAccess) {
    CVGrid grid = MakeGrid(
        4, 3, [](int c, int r) { return c + 10 * r; }, 2.0, 100, 200);
    EXPECT_EQ(grid.matrix.rows, 3);
    EXPECT_EQ(grid.matrix.cols, 4);
    // Cell (3, 2) starts at 100 + 3 * 2 = 106 and 200 + 2 * 2 = 204, and holds 3 + 10 * 2 = 23.
    const auto p = grid.ToCoordinates(3, 2);
    EXPECT_DOUBLE_EQ(p.x, 106);
    EXPECT_DOUBLE_EQ(p.y, 204);
    EXPECT_DOUBLE_EQ(p.z, 23);
    EXPECT_DOUBLE_EQ(grid.ToCoordinates(4, 0).z, 0) << "outside the grid z is 0";
    // (105.9 - 100) / 2 = 2.95 and (203.9 - 200) / 2 = 1.95 truncate to cell (2, 1).
    grid.SetValue(105.9, 203.9, -7);
    EXPECT_DOUBLE_EQ(grid.At(2, 1), -7);
    grid.SetValue(108.0, 200, 1); // on the far edge: outside
    EXPECT_DOUBLE_EQ(grid.At(3, 0), 3);
    grid.SetValue(99.0, 200, 1); // between -1 and 0 cells: truncates to column 0
    EXPECT_DOUBLE_EQ(grid.At(0, 0), 1);
    // (97 - 100) / 2 = -1.5 truncates to -1, which is outside, so the 1 written before must still
    // be there.
    grid.SetValue(97.0, 200, 2);
    EXPECT_DOUBLE_EQ(grid.At(0, 0), 1);
    grid.At(0, 0) = 0;
    const CVGrid zero = grid.ZeroLike(CVGrid::Vec3d);
    EXPECT_EQ(zero.matrix.type(), CV_64FC3);
    EXPECT_EQ(zero.width, 4);
    CVGrid copy = grid.Clone();
    // If the clone shared its cells, this write would show up in the source grid, which holds 0
    // here.
    copy.At(0, 0) = 99;
    EXPECT_DOUBLE_EQ(grid.At(0, 0), 0);
    CVGrid empty;
    EXPECT_EQ(empty.height, 0);
    EXPECT_EQ(empty.width, 0);
}

TEST(CVGrid, AnalysesRefuseOtherTypes) {
    const CVGrid grid = MakeGrid(3, 3, [](int, int) { return 1.0; }).ZeroLike(CVGrid::Vec2d);
    // Hill shading and closing change their grid and cannot be called on a const one, so they get
    // this copy.
    CVGrid target = grid;
    CVGrid out;
    // The cell and row indices and the radii are valid, which leaves the type as the reason to
    // fail.
    const std::vector<std::function<void()>> calls = {
        [&] { (void)grid.ToCvPoint2f(0); },        [&] { (void)grid.ToCoordinates(0, 0); },
        [&] { target.ApplyHillShade(45, 315); },   [&] { grid.TransformDistances(out, grid); },
        [&] { (void)grid.GetStatistics2(); },      [&] { (void)grid.GetRowStatistics(0); },
        [&] { target.ClosingByReconstruction(); }, [&] { (void)grid.LofsNormals(1, 0); }};
    for (const auto& call : calls) {
        // The error is caught by hand because EXPECT_THROW would check its type but not its
        // message.
        try {
            call();
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "This method can only be called on Vec1d type");
        }
    }
}

TEST(CVGrid, StatisticsAgainstNumpy) {
    struct Case {
        int width, height;
        std::vector<double> values;
        double median;
    };
    // Covers an odd count, the smallest even count and unsorted values: 4, 1, 3, 2 has the middle
    // values 2 and 3, so its median is 2.5.
    const std::vector<Case> cases = {{1, 1, {5}, 5}, {2, 1, {3, 8}, 5.5}, {2, 2, {4, 1, 3, 2}, 2.5}};
    for (const auto& test : cases) {
        const CVGrid grid =
            MakeGrid(test.width, test.height, [&](int c, int r) { return test.values[r * test.width + c]; });
        const auto s = grid.GetStatistics2();
        EXPECT_DOUBLE_EQ(s.median, test.median);
        EXPECT_EQ(s.count, test.width * test.height);
    }
    const auto one = MakeGrid(1, 1, [](int, int) { return 5.0; }).GetStatistics2();
    EXPECT_EQ(one.min, 5);
    EXPECT_EQ(one.max, 5);
    EXPECT_EQ(one.mean, 5);
    // With one value the divisor count - 1 is 0, and 0 / 0 gives NaN.
    EXPECT_TRUE(std::isnan(one.stdDev));

    const CVGrid grid = RandomTerrain(37, 23, 7);
    const auto s = grid.GetStatistics2();
    const auto ref = Reference(grid, "stats");
    // The script returns minimum, maximum, mean, median and standard deviation in this order. The
    // check is fatal because the lines below index into the result.
    ASSERT_EQ(ref.size(), 5u);
    EXPECT_DOUBLE_EQ(s.min, ref[0]);
    EXPECT_DOUBLE_EQ(s.max, ref[1]);
    EXPECT_NEAR(s.mean, ref[2], 1e-9);
    // 37 * 23 = 851 is odd, so the median is one of the stored values and can be compared as
    // strictly as the extremes. Mean and deviation depend on the order of summation and get a
    // tolerance.
    EXPECT_DOUBLE_EQ(s.median, ref[3]);
    EXPECT_NEAR(s.stdDev, ref[4], 1e-9);
    EXPECT_EQ(s.count, 37 * 23);

    const auto rows = grid.GetRowsStatistics();
    ASSERT_EQ(rows.size(), 23u);
    EXPECT_EQ(rows[4].count, 37);
    // Row statistics report a median of 0 instead of computing it, and this pins that behaviour.
    EXPECT_EQ(rows[4].median, 0);
    double minimum = 1e300;
    for (int c = 0; c < 37; ++c)
        minimum = std::min(minimum, grid.At(c, 4));
    EXPECT_EQ(rows[4].min, minimum);
    EXPECT_THROW((void)grid.GetRowStatistics(23), std::out_of_range);
    EXPECT_THROW((void)grid.GetRowStatistics(-1), std::out_of_range);
}

TEST(CVGrid, EmptyGridStatisticsAreNotANumber) {
    // No cells at all: the statistics must come back as NaN without indexing into an empty list
    // for the median.
    const CVGrid grid(0, 0, {{0, 0}, {0, 0}}, {1, 1, 1});
    const auto s = grid.GetStatistics2();
    EXPECT_EQ(s.count, 0);
    EXPECT_TRUE(std::isnan(s.min) && std::isnan(s.max) && std::isnan(s.mean) && std::isnan(s.median) &&
                std::isnan(s.stdDev));
    EXPECT_TRUE(grid.GetRowsStatistics().empty());
}

TEST(CVGrid, ToCvPoint2fListsCellsBeyondTheThreshold) {
    // The rows are 0, 2, -3 and 1, 0, 0.5, which gives positive, negative and zero cells as well
    // as one equal to the later threshold of 1.
    const CVGrid grid =
        MakeGrid(3, 2, [](int c, int r) { return std::vector<double>{0, 2, -3, 1, 0, 0.5}[r * 3 + c]; });
    const auto points = grid.ToCvPoint2f(0);
    // The expected order runs down each column before moving to the next; the negative cell (2, 0)
    // is listed since its magnitude counts.
    const std::vector<cv::Point2f> expected = {{0, 1}, {1, 0}, {2, 0}, {2, 1}};
    EXPECT_EQ(points, expected);
    EXPECT_EQ(grid.ToCvPoint2f(1).size(), 2u) << "values equal to the threshold are not listed";
}

TEST(CVGrid, TransformDistances) {
    const CVGrid grid = MakeGrid(4, 3, [](int, int) { return 0.5; });
    // One marked cell at (0, 0) makes each distance simply the length of (column, row).
    const CVGrid other = MakeGrid(4, 3, [](int c, int r) { return c == 0 && r == 0 ? 1.0 : 0.0; });
    CVGrid out;
    grid.TransformDistances(out, other);
    EXPECT_DOUBLE_EQ(out.At(0, 0), 1.0) << "min(1, (0.5 * 1 + 0.5) * 1)";
    // Away from the marked cell the product term is 0, so only 0.5 divided by the distance 3
    // remains.
    EXPECT_DOUBLE_EQ(out.At(3, 0), 0.5 / 3);
    EXPECT_NEAR(out.At(3, 2), 0.5 / std::hypot(3, 2), 1e-7); // distances in float cell indices
    // Without a marked cell the distance keeps its start value, the largest 32-bit integer.
    const CVGrid none = grid.ZeroLike();
    grid.TransformDistances(out, none);
    EXPECT_NEAR(out.At(1, 1), 0.5 / 2147483647.0, 1e-15);
    // Leaves a value behind in the output, so that the zero check below proves that it is reset
    // even when the sizes differ.
    out.At(0, 0) = 9;
    grid.TransformDistances(out, MakeGrid(3, 3, [](int, int) { return 1.0; }));
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(cv::countNonZero(out.matrix), 0) << "grids of other sizes give a zero output";
}

// A flat cell has slope 0, which leaves only the cosine of the zenith, whatever the azimuth.
TEST(CVGridHillShade, FlatGridsAndOneRow) {
    for (double zenith : {0.0, 35.0, 45.0}) {
        CVGrid flat = MakeGrid(5, 4, [](int, int) { return 12.5; });
        flat.ApplyHillShade(zenith, 315);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 5; ++c)
                EXPECT_DOUBLE_EQ(flat.At(c, r), std::cos(zenith * 0.017453292519943295));
    }
    // One row: only the column difference q is left (the rows outside take the centre value, so q is a quarter
    // of the difference of the two neighbours); the aspect follows its sign.
    CVGrid rising = MakeGrid(6, 1, [](int c, int) { return 2.0 * c; });
    rising.ApplyHillShade(45, 90);
    // The neighbours of an inner cell differ by 4, a quarter of which is 1, hence a slope of 45
    // degrees. Rising columns have aspect 90 and falling ones 270; each is lit from its own
    // aspect, so both share one expected value.
    const double slope = std::atan(1.0);
    const double z = -45 * 0.017453292519943295;
    const double expected = std::cos(slope) * std::cos(z) + std::sin(slope) * std::sin(z) * std::cos(0.0);
    EXPECT_NEAR(rising.At(2, 0), expected, 1e-12);
    CVGrid falling = MakeGrid(6, 1, [](int c, int) { return -2.0 * c; });
    falling.ApplyHillShade(45, 270);
    EXPECT_NEAR(falling.At(2, 0), expected, 1e-12);

    // The window of (1, 1) contains the NaN at (2, 2), while the one of (4, 4) reaches back only
    // to column and row 3.
    CVGrid withNan = MakeGrid(5, 5, [](int c, int r) { return c == 2 && r == 2 ? NAN : 1.0; });
    withNan.ApplyHillShade(45, 315);
    EXPECT_TRUE(std::isnan(withNan.At(1, 1)));
    EXPECT_FALSE(std::isnan(withNan.At(4, 4)));
}

// gdaldem's shade is 1 + 254 * max(0, cos of the incidence) as a byte. The grid goes to gdaldem north-up (our row
// 0 is its last); its light from azimuth 180 - A is ours from A. Altitude 55 is zenith 35.
TEST(CVGridHillShade, MatchesGdaldem) {
    const CVGrid terrain = RandomTerrain(40, 30, 3);
    for (double azimuth : {0.0, 90.0, 135.0, 270.0}) {
        CVGrid grid = terrain.Clone();
        grid.ApplyHillShade(35, azimuth);
        // Equals 180 - azimuth wrapped into the range from 0 to 360; starting from 540 keeps the
        // operand of fmod positive, so 270 gives 270 and 0 gives 180.
        const double gdalAzimuth = std::fmod(540 - azimuth, 360);
        const auto ref = Reference(terrain, "hillshade", {"55", std::to_string(gdalAzimuth)});
        ASSERT_EQ(ref.size(), 40u * 30u);
        int compared = 0;
        // The outermost cells are left out because their windows reach beyond the grid, where the
        // two programs need not agree.
        for (int r = 1; r < 29; ++r)
            for (int c = 1; c < 39; ++c) {
                const double ours = 1 + 254 * std::max(0.0, grid.At(c, r));
                const double theirs = ref[r * 40 + c];
                if (theirs == 0)
                    continue; // gdaldem's no-data
                // gdaldem rounds its single-precision result to the byte.
                EXPECT_NEAR(ours, theirs, 0.501) << "azimuth " << azimuth << " cell " << c << "," << r;
                ++compared;
            }
        // Of the 38 * 28 = 1064 inner cells fewer than ten may be skipped, so the loop cannot pass
        // by comparing next to nothing.
        EXPECT_GT(compared, 38 * 28 - 10);
    }
}

TEST(CVGridClosing, FillsSmallPitsAndKeepsLargeOnes) {
    CVGrid constant = MakeGrid(9, 7, [](int, int) { return 4.0; });
    constant.ClosingByReconstruction();
    EXPECT_EQ(cv::countNonZero(constant.matrix != 4.0), 0);

    // One pit in the middle, one in a corner and one on an edge, so clipped windows are covered as
    // well.
    for (const auto& pit : std::vector<std::pair<int, int>>{{4, 3}, {0, 0}, {8, 3}}) {
        CVGrid grid = MakeGrid(9, 7, [&](int c, int r) { return c == pit.first && r == pit.second ? 1.0 : 4.0; });
        grid.ClosingByReconstruction();
        EXPECT_EQ(cv::countNonZero(grid.matrix != 4.0), 0) << pit.first << "," << pit.second;
    }
    // A lower block 7 cells from every border: kept when it holds a 15 x 15 square, filled when not.
    for (int side : {15, 14}) {
        const int size = side + 14;
        CVGrid grid = MakeGrid(
            size, size, [&](int c, int r) { return c >= 7 && c < 7 + side && r >= 7 && r < 7 + side ? 1.0 : 5.0; });
        const CVGrid before = grid.Clone();
        grid.ClosingByReconstruction();
        if (side == 15)
            EXPECT_EQ(cv::countNonZero(grid.matrix != before.matrix), 0);
        else
            EXPECT_EQ(cv::countNonZero(grid.matrix != 5.0), 0);
    }
    // With one column the erosion takes its special branch, and with one row the cells stand in
    // for their missing neighbours above and below.
    CVGrid column = MakeGrid(1, 5, [](int, int r) { return r == 2 ? 0.0 : 3.0; });
    column.ClosingByReconstruction();
    EXPECT_EQ(cv::countNonZero(column.matrix != 3.0), 0) << "one column";
    CVGrid row = MakeGrid(5, 1, [](int c, int) { return c == 2 ? 0.0 : 3.0; });
    row.ClosingByReconstruction();
    EXPECT_EQ(cv::countNonZero(row.matrix != 3.0), 0) << "one row";
}

TEST(CVGridClosing, MatchesScikitImage) {
    CVGrid grid = RandomTerrain(45, 33, 11);
    // Sinks a patch of 3 columns by 4 rows well below the terrain, whose values stay above 94, so
    // there is a definite pit to fill besides the noise.
    for (int r = 10; r < 14; ++r)
        for (int c = 20; c < 23; ++c)
            grid.At(c, r) = 80;
    // The script has to get the grid first, because the closing overwrites it.
    const auto ref = Reference(grid, "closing");
    grid.ClosingByReconstruction();
    ASSERT_EQ(ref.size(), 45u * 33u);
    for (int r = 0; r < 33; ++r)
        for (int c = 0; c < 45; ++c)
            ASSERT_DOUBLE_EQ(grid.At(c, r), ref[r * 45 + c]) << c << "," << r;
}

TEST(CVGridPlanes, PlaneGivesItsNormalAndConstant) {
    // The plane z = a * x + b * y + c0 can be written as (-a, -b, 1) * (x, y, z) = c0. Dividing by
    // the length of that vector, about 1.063 here, gives the expected unit normal and constant.
    // Origin 0 and cell size 1 make column and row equal to x and y.
    const double a = 0.3, b = -0.2, c0 = 5;
    const CVGrid grid = MakeGrid(8, 6, [&](int c, int r) { return a * c + b * r + c0; });
    for (int refinement : {0, 2}) {
        const auto [normals, constants, errors] = grid.LofsNormals(2, refinement);
        const double length = std::sqrt(a * a + b * b + 1);
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c) {
                const auto n = normals.matrix.at<cv::Vec3d>(r, c);
                EXPECT_NEAR(n[0], -a / length, 1e-5);
                EXPECT_NEAR(n[1], -b / length, 1e-5);
                EXPECT_NEAR(n[2], 1 / length, 1e-5);
                EXPECT_NEAR(constants.At(c, r), c0 / length, 1e-4);
                EXPECT_NEAR(errors.At(c, r), 0, 1e-5);
            }
    }
    // Radius 0 leaves one point per window, so the normal is the default one and the constant is
    // the cell value after its passage through single precision, which is why the expected value
    // is cast the same way.
    const auto [normals, constants, errors] = grid.LofsNormals(0, 0);
    for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 8; ++c) {
            EXPECT_EQ(normals.matrix.at<cv::Vec3d>(r, c), cv::Vec3d(0, 0, 1));
            EXPECT_EQ(constants.At(c, r), static_cast<double>(static_cast<float>(grid.At(c, r))));
            EXPECT_EQ(errors.At(c, r), 0);
        }
    EXPECT_THROW((void)grid.LofsNormals(-1, 0), std::invalid_argument);
}

TEST(CVGridPlanes, MatchesNumpyAndRefinementOnlyLowersErrors) {
    // Two differently sloped parts meet at column 7, so windows there do not fit one plane and
    // have real errors. The large origin also tests the fit far from zero.
    const CVGrid grid = MakeGrid(
        14, 11, [](int c, int r) { return c < 7 ? 0.2 * c + 0.1 * r : 3.0 - 0.4 * (c - 7) + std::sin(r); }, 0.5, 1000,
        2000);
    // The arguments are the fit radius, the origin and the two cell sizes; five numbers come back
    // per cell, namely the normal, the constant and the error.
    const auto ref = Reference(grid, "planes", {"2", "1000", "2000", "0.5", "0.5"});
    ASSERT_EQ(ref.size(), 14u * 11u * 5u);
    const auto [normals, constants, errors] = grid.LofsNormals(2, 0);
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 14; ++c) {
            const double* expected = &ref[(r * 14 + c) * 5];
            const auto n = normals.matrix.at<cv::Vec3d>(r, c);
            EXPECT_NEAR(n[0], expected[0], 1e-6);
            EXPECT_NEAR(n[1], expected[1], 1e-6);
            EXPECT_NEAR(n[2], expected[2], 1e-6);
            // The constant multiplies the normal by coordinates in the thousands, which magnifies
            // small differences, so it gets a wider tolerance.
            EXPECT_NEAR(constants.At(c, r), expected[3], 1e-3);
            EXPECT_NEAR(errors.At(c, r), expected[4], 1e-6);
        }
    const auto [refinedNormals, refinedConstants, refinedErrors] = grid.LofsNormals(2, 2);
    for (int r = 0; r < 11; ++r)
        for (int c = 0; c < 14; ++c) {
            // Refinement replaces a plane only for a lower error, so equality is allowed but an
            // increase is not.
            EXPECT_LE(refinedErrors.At(c, r), errors.At(c, r));
            EXPECT_GE(refinedNormals.matrix.at<cv::Vec3d>(r, c)[2], 0);
        }
}

TEST(CVGridPlanes, NotFiniteWindowsEndCleanly) {
    const CVGrid grid = MakeGrid(6, 6, [](int c, int r) {
        if (c == 1 && r == 1)
            return std::numeric_limits<double>::quiet_NaN();
        if (c == 4 && r == 4)
            return std::numeric_limits<double>::infinity();
        return 0.1 * c;
    });
    // With fit radius 1 the windows of (0, 0) and (5, 5) contain the NaN and the infinity.
    // Refinement must leave their errors NaN although some neighbours have valid planes.
    const auto [normals, constants, errors] = grid.LofsNormals(1, 1);
    EXPECT_TRUE(std::isnan(errors.At(0, 0)));
    EXPECT_TRUE(std::isnan(errors.At(5, 5)));
    // Neither this cell's window nor those of its neighbours touch a special value, and all of
    // them lie on the plane z = 0.1 * column, so the error stays near 0.
    EXPECT_FALSE(std::isnan(errors.At(5, 0)));
    EXPECT_NEAR(errors.At(5, 0), 0, 1e-6);
}

} // namespace
