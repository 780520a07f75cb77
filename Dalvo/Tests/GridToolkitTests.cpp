/*
 * Checks the grid functions and the two morphology classes, partly against fixed expected grids
 * and partly against scipy. For the scipy cases a seeded random grid goes to a text file, a Python
 * script computes the named operations on it, and the parsed result blocks are compared cell by
 * cell with what the C++ side gives. The morphology objects are used in a fixed order: set the
 * image, prepare, run one operation, then read the image back. Integer results are widened to
 * double so that one comparison type serves both sides.
 */
#include "LasTestSupport.h"

#include <Terrain/CBinaryMorphology.h>
#include <Terrain/CGreyMorphology.h>
#include <Terrain/GridOperations.h>
#include <ZrTesting/RunCommand.h>

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <random>
#include <sstream>

namespace {

// scipy.ndimage's results for a grid, by operation name.
template <class Grid>
std::map<std::string, DoubleGrid> Scipy(const Grid& grid, const std::vector<std::string>& operations) {
    {
        // The inner block closes the stream before Python starts; without it the script could read
        // a file whose last rows are still in the buffer. The name is relative and the file is
        // overwritten by each call.
        std::ofstream out("grid.txt");
        out << grid.size() << ' ' << grid.front().size() << '\n';
        // Seventeen significant digits bring a double back unchanged from text, so the later
        // comparisons can ask for equality. Floating values also keep their decimal point, for
        // example 100 as 100.00000000000000, which tells them apart from integers in the file.
        out.precision(17);
        for (const auto& row : grid) {
            for (auto v : row)
                out << (std::is_floating_point_v<std::decay_t<decltype(v)>> ? std::showpoint : std::noshowpoint) << v
                    << ' ';
            out << '\n';
        }
    }
    std::vector<std::string> command{"/usr/bin/python3", DalvoTesting::TestingData("Terrain/grid_scipy.py"),
                                     "grid.txt"};
    command.insert(command.end(), operations.begin(), operations.end());
    const ZrTesting::CommandResult result = ZrTesting::RunCommand(command, true);
    // A function that returns a value cannot use ASSERT, so a failed script is reported here and
    // the code goes on. A block that is absent from the output then makes the caller's at() throw.
    EXPECT_EQ(result.status, 0) << result.output;
    std::map<std::string, DoubleGrid> blocks;
    std::istringstream lines(result.output);
    std::string name;
    // The output is a sequence of blocks: a line with the operation's name, then as many value
    // lines as the input grid has rows. A result of another height would shift the reading, and
    // value lines would be taken for names.
    while (std::getline(lines, name)) {
        DoubleGrid& block = blocks[name];
        for (std::size_t i = 0; i < grid.size(); ++i) {
            std::string line;
            std::getline(lines, line);
            std::istringstream values(line);
            block.emplace_back();
            for (double v; values >> v;)
                block.back().push_back(v);
        }
    }
    return blocks;
}

// Each 32-bit integer has an exact double, so widening the C++ result loses nothing before it is
// compared with the parsed numbers.
template <class Grid>
DoubleGrid AsDouble(const Grid& grid) {
    DoubleGrid out;
    for (const auto& row : grid)
        out.emplace_back(row.begin(), row.end());
    return out;
}

// The fixed seed makes a failure repeatable. The share is the probability of a 1 in each cell, not
// an exact proportion of the grid.
IntGrid RandomMask(std::size_t rows, std::size_t entries, double share, unsigned seed) {
    std::mt19937 random(seed);
    std::bernoulli_distribution one(share);
    IntGrid grid(rows, std::vector<std::int32_t>(entries));
    for (auto& row : grid)
        for (auto& v : row)
            v = one(random) ? 1 : 0;
    return grid;
}

// Builds a new object for each call, so no image or element is carried over from an earlier
// operation. The radius is set before Prepare, and the member pointer lets one helper serve
// dilate, erode, open and close.
IntGrid Morph(const IntGrid& image, std::int32_t r, void (CBinaryMorphology::*operation)()) {
    CBinaryMorphology morphology;
    morphology.SetImage(image);
    morphology.SetStructuringElement(r);
    morphology.Prepare();
    (morphology.*operation)();
    return morphology.Image();
}

} // namespace

TEST(GridToolkit, LabelsComponentsInScanOrderOfTheirFirstCell) {
    IntGrid grid = {{0, 0, 1, 0, 1}, //
                    {1, 0, 1, 0, 0}, //
                    {1, 0, 0, 0, 1}, //
                    {0, 1, 0, 1, 1}};
    LabelStack stack;
    // The return value is one more than the number of components: four components give 5, and a
    // grid of zeros gives 1 further down.
    EXPECT_EQ(LabelComponents(stack, grid), 5);
    EXPECT_TRUE(stack.empty());
    // Cells that touch at a corner belong together: the 1 at row 3, column 1 gets label 3 through
    // its diagonal neighbour at row 2, column 0.
    const IntGrid expected = {{0, 0, 1, 0, 2}, //
                              {3, 0, 1, 0, 0}, //
                              {3, 0, 0, 0, 4}, //
                              {0, 3, 0, 4, 4}};
    EXPECT_EQ(grid, expected);

    IntGrid zeros(3, std::vector<std::int32_t>(4, 0));
    EXPECT_EQ(LabelComponents(zeros), 1);
    EXPECT_EQ(zeros, IntGrid(3, std::vector<std::int32_t>(4, 0)));

    // Other values never start a component; one that touches a component joins it.
    IntGrid mixed = {{5, 0, 0}, {0, 1, 7}};
    // The 5 meets the 1 at row 1, column 1 only diagonally, the 7 meets it sideways, and both take
    // its label.
    EXPECT_EQ(LabelComponents(mixed), 2);
    EXPECT_EQ(mixed, (IntGrid{{1, 0, 0}, {0, 1, 1}}));
    IntGrid alone = {{7, 0, 1}};
    EXPECT_EQ(LabelComponents(alone), 2);
    // The 7 touches no component and comes out as 6, one lower than it went in, while the 1 is
    // labelled 1. Such a leftover is therefore neither kept nor cleared.
    EXPECT_EQ(alone, (IntGrid{{6, 0, 1}}));
}

TEST(GridToolkit, LabellingMorphologyAndDistanceMatchScipy) {
    for (unsigned seed : {1u, 2u}) {
        const IntGrid grid = RandomMask(23, 31, seed == 1 ? 0.45 : 0.7, seed);
        const auto scipy =
            Scipy(grid, {"label", "dilate:1", "erode:1", "dilate:2", "erode:2", "open:2", "close:1", "cdt"});
        // Labelling overwrites its argument, so it works on a copy; the mask itself is needed
        // again by the operations below.
        IntGrid labels = grid;
        LabelComponents(labels);
        EXPECT_EQ(AsDouble(labels), scipy.at("label")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 1, &CBinaryMorphology::Dilate)), scipy.at("dilate:1")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 1, &CBinaryMorphology::Erode)), scipy.at("erode:1")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 2, &CBinaryMorphology::Dilate)), scipy.at("dilate:2")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 2, &CBinaryMorphology::Erode)), scipy.at("erode:2")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 2, &CBinaryMorphology::Open)), scipy.at("open:2")) << seed;
        EXPECT_EQ(AsDouble(Morph(grid, 1, &CBinaryMorphology::Close)), scipy.at("close:1")) << seed;
        CBinaryMorphology morphology;
        morphology.SetImage(grid);
        // The distance transform takes no radius, so no structuring element is set here.
        morphology.Prepare();
        IntGrid distance;
        morphology.DistanceTransform(distance);
        EXPECT_EQ(AsDouble(distance), scipy.at("cdt")) << seed;
    }
}

TEST(GridToolkit, GreyMorphologyMatchesScipy) {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> height(95.0, 130.0);
    DoubleGrid grid(19, std::vector<double>(26));
    for (auto& row : grid)
        for (auto& v : row)
            v = height(random);
    // The last radius, 20, is larger than the 19 rows of the grid, which covers a window that runs
    // past the borders from any row.
    const auto scipy = Scipy(grid, {"dilate:1", "erode:2", "open:1", "open:3", "erode:20"});
    // Unlike the binary class, the grey one takes its radius as an argument of the operation,
    // after Prepare. Minimum and maximum pick heights that already exist in the grid, so exact
    // equality with scipy is a fair demand.
    auto run = [&](auto operation, std::int32_t r) {
        CGreyMorphology morphology;
        morphology.SetImage(grid);
        morphology.Prepare();
        (morphology.*operation)(r);
        return morphology.Image();
    };
    EXPECT_EQ(run(&CGreyMorphology::Dilate, 1), scipy.at("dilate:1"));
    EXPECT_EQ(run(&CGreyMorphology::Erode, 2), scipy.at("erode:2"));
    EXPECT_EQ(run(&CGreyMorphology::Open, 1), scipy.at("open:1"));
    EXPECT_EQ(run(&CGreyMorphology::Open, 3), scipy.at("open:3"));
    EXPECT_EQ(run(&CGreyMorphology::Erode, 20), scipy.at("erode:20"));
}

TEST(GridToolkit, MorphologyEdgeCases) {
    // The border does not erode; an image without zero cells has no distances.
    const IntGrid ones(5, std::vector<std::int32_t>(6, 1));
    EXPECT_EQ(Morph(ones, 2, &CBinaryMorphology::Erode), ones);
    CBinaryMorphology morphology;
    morphology.SetImage(ones);
    morphology.Prepare();
    IntGrid distance;
    morphology.DistanceTransform(distance);
    EXPECT_EQ(distance, IntGrid(5, std::vector<std::int32_t>(6, 0)));

    // Components of fewer than n cells go.
    morphology.SetImage({{1, 1, 0, 1}, {1, 0, 0, 0}, {0, 0, 1, 1}});
    // A new image on the same object is followed by Prepare again. Of its components the one with
    // 3 cells stays, while those with 1 and 2 cells are removed.
    morphology.Prepare();
    morphology.RemoveSmallComponents(3);
    EXPECT_EQ(morphology.Image(), (IntGrid{{1, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 0}}));

    // The inner boundary keeps the cells next to background.
    IntGrid block(5, std::vector<std::int32_t>(5, 0));
    for (int i = 1; i < 5; ++i)
        for (int j = 1; j < 5; ++j)
            block[i][j] = 1;
    CBinaryMorphology boundary;
    EXPECT_EQ(boundary.InnerBoundary(block), 5u);
    // The block reaches the last row and column of the grid, and that edge does not count as
    // background: row 4 keeps its cell in column 1 alone, because that one has zeros to its left.
    EXPECT_EQ(block, (IntGrid{{0, 0, 0, 0, 0}, {0, 1, 1, 1, 1}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}, {0, 1, 0, 0, 0}}));

    // A single raised cell on flat ground opens away.
    DoubleGrid flat(6, std::vector<double>(6, 100.0));
    flat[3][2] = 104.5;
    CGreyMorphology grey;
    grey.SetImage(flat);
    grey.Prepare();
    // Erosion replaces the 104.5 by a neighbour's 100, and the dilation after it finds nothing
    // higher to bring back.
    grey.Open(1);
    EXPECT_EQ(grey.Image(), DoubleGrid(6, std::vector<double>(6, 100.0)));

    IntGrid ragged = {{1, 0}, {1}};
    // Rows of different length are refused with an exception rather than read past the end of the
    // shorter one.
    EXPECT_THROW(LabelComponents(ragged), std::invalid_argument);
}

TEST(GridToolkit, WholeGridOperations) {
    // The 3 becomes 0 like a 1 would: any nonzero cell counts as set, and the result holds just 0
    // and 1.
    IntGrid mask = {{0, 3}, {1, 0}};
    EXPECT_EQ(InvertMask(mask), 2u);
    EXPECT_EQ(mask, (IntGrid{{1, 0}, {0, 1}}));
    DoubleGrid heights = {{1.75, -2.5}, {3e12, 0}};
    IntGrid truncated;
    TruncateToIntGrid(heights, truncated);
    // Fractions are dropped towards zero, so -2.5 gives -2, and 3e12 is held at the largest 32-bit
    // value. A plain cast of such a number would be undefined behaviour in C++.
    EXPECT_EQ(truncated, (IntGrid{{1, -2}, {2147483647, 0}}));
    NegateGrid(heights);
    EXPECT_EQ(heights[0][1], 2.5);

    DoubleGrid levels;
    ScaleToLevels({{10, 12}, {14, 11}}, levels, 2000);
    // The lowest height maps to 0 and the highest to 2000: (12 - 10) / (14 - 10) * 2000 = 1000,
    // and 11 gives 500. With equal heights that divisor would be 0, which is why the flat grid is
    // tested next.
    EXPECT_EQ(levels, (DoubleGrid{{0, 1000}, {2000, 500}}));
    // A flat grid has one level.
    ScaleToLevels({{7, 7}, {7, 7}}, levels, 2000);
    EXPECT_EQ(levels, (DoubleGrid{{0, 0}, {0, 0}}));

    // The cells must already have the shape of the heights; a 1 by 1 grid is refused for these 2
    // by 2 cells. The sample heights are exact in single precision, so they survive the way there
    // and back.
    CellGrid cells(2, std::vector<CellPoint>(2));
    HeightsToCells({{1, 2}, {3, 4.5}}, cells);
    EXPECT_EQ(cells[1][1].z, 4.5f);
    DoubleGrid back;
    CellsToHeights(cells, back);
    EXPECT_EQ(back, (DoubleGrid{{1, 2}, {3, 4.5}}));
    EXPECT_THROW(HeightsToCells({{1}}, cells), std::invalid_argument);
}

TEST(GridToolkit, CompassFilter) {
    // A constant grid: responses 0, direction 2 in the interior, the border untouched.
    DoubleGrid constant(5, std::vector<double>(6, 3.0));
    // The -1 is a marker no kernel number can be confused with; it shows afterwards which
    // direction cells were written.
    IntGrid dir(5, std::vector<std::int32_t>(6, -1));
    CompassEdgeResponse(constant, dir, 10);
    EXPECT_EQ(constant, DoubleGrid(5, std::vector<double>(6, 0.0)));
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 6; ++j)
            EXPECT_EQ(dir[i][j], (i == 0 || i == 4 || j == 0 || j == 5) ? -1 : 2) << i << ' ' << j;

    // Heights rising by 2 a row: kernel 6 answers 16, clipped to maxValue.
    DoubleGrid ramp(5, std::vector<double>(5));
    for (std::size_t i = 0; i < 5; ++i)
        for (std::size_t j = 0; j < 5; ++j)
            ramp[i][j] = 2.0 * static_cast<double>(i);
    IntGrid rampDir(5, std::vector<std::int32_t>(5, 0));
    // The response replaces the heights in the same grid, and the directions go to the second one.
    CompassEdgeResponse(ramp, rampDir, 12);
    EXPECT_EQ(rampDir[2][1], 6);
    EXPECT_EQ(rampDir[3][3], 6);
    EXPECT_EQ(ramp[2][3], 12.0);
    // The border copies its neighbours.
    EXPECT_EQ(ramp[0], ramp[1]);
    EXPECT_EQ(ramp[4], ramp[3]);
    EXPECT_EQ(ramp[2][0], ramp[2][1]);
}
