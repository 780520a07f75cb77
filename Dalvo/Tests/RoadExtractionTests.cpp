// Road and river extraction on the terrain grid: flat regions, the boundary trace,
// elongation and river tests, the region colours and the runtime's random numbers.
#include "LasTestSupport.h"

#include <Common/DebugOutput.h>
#include <Common/RuntimeRand.h>
#include <Terrain/CBinaryMorphology.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/CRoadExtraction.h>
#include <Terrain/GridOperations.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

// Collects the debugger output while it lives.
class DebugCapture {
public:
    // Installing the sink returns the one before it, kept for the destructor. The lambda holds
    // this object's address, so a capture must not be copied or moved. m_text is declared before
    // m_previous and therefore exists before the sink can be called.
    DebugCapture() : m_previous(Dalvo::SetDebugOutputSink([this](const std::string& text) { m_text += text; })) {}
    // Runs before the members are destroyed, so the sink cannot write to a dead string. Nested
    // captures have to end in reverse order.
    ~DebugCapture() { Dalvo::SetDebugOutputSink(std::move(m_previous)); }
    const std::string& Text() const { return m_text; }
    void Clear() { m_text.clear(); }

private:
    std::string m_text;
    Dalvo::DebugSink m_previous;
};

// A steep plane, nowhere flat.
CellGrid Rough(std::size_t rows, std::size_t columns) {
    CellGrid cells(rows, std::vector<CellPoint>(columns));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < columns; ++j)
            cells[i][j] =
                CellPoint{static_cast<float>(i), static_cast<float>(j), static_cast<float>(50 + 5 * i + 3 * j)};
    return cells;
}

// A flat region of rows x columns cells at (row, column): the floor reaches one cell
// further, so that the compass filter sees only floor around the region's cells.
void Floor(CellGrid& cells, std::size_t row, std::size_t column, std::size_t rows, std::size_t columns,
           double tilt = 0) {
    // The loops cover rows + 2 by columns + 2 cells, so the region needs a free cell on each side:
    // row and column start at 1 or more. With a tilt, the height changes by that amount per row or
    // column step.
    for (std::size_t i = row - 1; i <= row + rows; ++i)
        for (std::size_t j = column - 1; j <= column + columns; ++j)
            cells[i][j].z = static_cast<float>(10 + tilt * static_cast<double>(i + j));
}

std::array<float, 3> ColourAt(const CDtmGrid& grid, std::size_t r, std::size_t c) {
    const std::vector<float>& colours = grid.m_pBuffer->colours;
    // Colours lie row by row, three floats per cell: in a grid of 130 columns, cell (2, 3) starts
    // at (2 * 130 + 3) * 3 = 789.
    const std::size_t at = (r * grid.GetColumnCount() + c) * 3;
    return {colours[at], colours[at + 1], colours[at + 2]};
}

// The palette entries 1 .. count - 1 that a palette drawn after srand(seed) holds.
std::vector<std::array<float, 3>> Palette(std::uint32_t seed, std::int32_t count) {
    Dalvo::RuntimeRand random(seed);
    // Entry 0 only fills its place, so that a region's label can serve directly as the index.
    std::vector<std::array<float, 3>> palette{{1, 1, 1}};
    for (std::int32_t k = 1; k < count; ++k) {
        // Hue is drawn before saturation, and the order matters: swapping the two draws would give
        // other colours for the same seed. Dividing by 32768 keeps both below 1.
        const double h = random.Next() / 32768.0;
        const double s = random.Next() / 32768.0;
        const auto c = CRoadExtraction::RegionColour(h, s, 0.5);
        palette.push_back({static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])});
    }
    return palette;
}

// Every cell of the rectangle has the colour.
void ExpectColour(const CDtmGrid& grid, std::size_t row, std::size_t column, std::size_t rows, std::size_t columns,
                  const std::array<float, 3>& colour, const char* what) {
    for (std::size_t i = row; i < row + rows; ++i)
        for (std::size_t j = column; j < column + columns; ++j)
            ASSERT_EQ(ColourAt(grid, i, j), colour) << what << " at " << i << ',' << j;
}

// A strip 3 x 100 (label 1), a 20 x 20 block (label 2) and a region of 30 cells (label 3).
CellGrid RoadScene() {
    // Labels follow the scan from the top row, left to right: the strip begins at row 5, and of
    // the two regions at row 15 the one at column 20 comes first. Their sizes are 300, 400 and 30
    // cells.
    CellGrid cells = Rough(40, 130);
    Floor(cells, 5, 10, 3, 100);
    Floor(cells, 15, 20, 20, 20);
    Floor(cells, 15, 60, 5, 6);
    return cells;
}

} // namespace

TEST(RoadExtraction, RuntimeRandFollowsThePlatformSequence) {
    // A generator without a seed behaves as if seeded with 1, as the repeated 41 below shows.
    Dalvo::RuntimeRand random;
    EXPECT_EQ(random.Next(), 41);
    EXPECT_EQ(random.Next(), 18467);
    EXPECT_EQ(random.Next(), 6334);
    EXPECT_EQ(random.Next(), 26500);
    random.Seed(1);
    EXPECT_EQ(random.Next(), 41);
    // These free functions share one generator across the program, so tests that compare colours
    // seed it just before the call that draws them.
    Dalvo::srand(1);
    EXPECT_EQ(Dalvo::rand(), 41);
    EXPECT_EQ(Dalvo::rand(), 18467);
    for (int k = 0; k < 1000; ++k) {
        const std::int32_t v = Dalvo::rand();
        ASSERT_TRUE(v >= 0 && v <= Dalvo::RuntimeRand::RuntimeRandMax);
    }
}

TEST(RoadExtraction, RegionColour) {
    // Hue is a fraction of a full turn. The largest channel is l * (1 + s) up to l = 0.5 and l + s
    // - l * s above; the smallest is 2 * l minus that. For l = 0.75 and s = 1 this gives 1 and
    // 0.5. With s = 0 the hue has no effect.
    const struct {
        double h, s, l;
        std::array<double, 3> rgb;
    } cases[] = {
        {0, 1, 0.5, {1, 0, 0}},
        {1.0 / 3, 1, 0.5, {0, 1, 0}},
        {2.0 / 3, 1, 0.5, {0, 0, 1}},
        {0.3, 0, 0.5, {0.5, 0.5, 0.5}},
        {0, 1, 0.25, {0.5, 0, 0}},
        {0, 1, 0.75, {1, 0.5, 0.5}},
        {0, 0.5, 0.5, {0.75, 0.25, 0.25}},
    };
    for (const auto& c : cases) {
        const auto rgb = CRoadExtraction::RegionColour(c.h, c.s, c.l);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(rgb[k], c.rgb[k], 1e-6) << c.h << ' ' << c.s << ' ' << c.l << " channel " << k;
    }
}

TEST(RoadExtraction, BoundaryTrace) {
    // The mask functions work on their arguments alone, so no grid is needed.
    CRoadExtraction extraction(nullptr);
    // A trace is the closed walk round the region plus its first two cells again, which is how it
    // knows it has come round. The 2 x 2 block gives 4 + 2 = 6, and the 3 x 5 block 12 + 2 = 14,
    // though it fills the mask to its border. A lone cell gives 1 and an empty mask 0.
    const struct {
        std::vector<std::string> mask;
        std::size_t elements;
    } cases[] = {
        {{"000", "000"}, 0},
        {{"000", "010"}, 1},
        {{"011", "000"}, 4},
        {{"0000", "0110", "0110", "0000"}, 6},
        {{"11111", "11111", "11111"}, 14},
        {{"0100", "0010", "0100"}, 6},
    };
    for (const auto& c : cases) {
        IntGrid mask;
        for (const std::string& row : c.mask) {
            mask.emplace_back();
            for (char v : row)
                mask.back().push_back(v - '0');
        }
        EXPECT_EQ(extraction.TraceBoundary(mask).size(), c.elements) << c.mask.size() << 'x' << c.mask[0];
    }
    // A line of 98 cells: there and back.
    IntGrid line(3, std::vector<std::int32_t>(100, 0));
    for (std::size_t j = 1; j < 99; ++j)
        line[1][j] = 1;
    // The walk out and back over 98 cells takes 2 * 98 - 2 = 194 steps, and the two repeated cells
    // make 196. Element 97 is the far end, and element 195 is the second cell once more.
    const std::vector<BoundaryPoint> trace = extraction.TraceBoundary(line);
    ASSERT_EQ(trace.size(), 196u);
    EXPECT_EQ(trace[0].row, 1);
    EXPECT_EQ(trace[0].column, 1);
    // The first cell was not reached from another one, so it has no direction; the two directions
    // along the row give 1 and 5.
    EXPECT_EQ(trace[0].back, -1);
    EXPECT_EQ(trace[1].column, 2);
    EXPECT_EQ(trace[1].back, 1);
    EXPECT_EQ(trace[97].column, 98);
    EXPECT_EQ(trace[98].column, 97);
    EXPECT_EQ(trace[98].back, 5);
    EXPECT_EQ(trace[195].column, 2);
    EXPECT_EQ(extraction.CountPositive(line), 98);
    const IntGrid mask = extraction.RegionMask(IntGrid{{0, 2, 1}, {2, 2, 3}}, 2);
    EXPECT_EQ(mask, (IntGrid{{0, 1, 0}, {1, 1, 0}}));
    IntGrid target{{1, 2}, {3, 2147483000}};
    // The weight is multiplied by the mask value, so 3 + 2 * 1000 = 2003. The last sum would pass
    // the 32-bit limit and is held at 2147483647.
    AddWeightedMask(target, IntGrid{{1, 0}, {2, 1}}, 1000);
    EXPECT_EQ(target, (IntGrid{{1001, 2}, {2003, 2147483647}}));
}

TEST(RoadExtraction, RoadsMarkTheStripAndNotTheBlock) {
    CDtmGrid grid(RoadScene());
    // Copied first, because the extraction writes its colours over the shading in the same buffer.
    const std::vector<float> shading = grid.m_pBuffer->colours;
    CRoadExtraction roads(&grid);
    EXPECT_NE(DalvoTesting::LogText().find("CRoadExtraction\n \n"), std::string::npos);
    DebugCapture trace;
    Dalvo::srand(7);
    roads.ExtractRoads();
    // The elongation is the cell count over the square of the trace length, measured once the
    // outer layer of cells is gone. The 3 x 100 strip becomes a line of 98 cells with a trace of
    // 196: 98 / 196^2 = 0.0026. The @ marks a region accepted as a road.
    EXPECT_NE(trace.Text().find("\nRegion 1C\tMy Elongation: 0.0026@"), std::string::npos) << trace.Text();
    // The block shrinks to 18 x 18 cells with a trace of 68 + 2 = 70, so 324 / 70^2 = 0.0661, far
    // more compact than the strip.
    EXPECT_NE(trace.Text().find("\nRegion 2C\tMy Elongation: 0.0661"), std::string::npos);
    // The region of 30 cells is too small for the road search, though MarkFlatRegions below still
    // colours it.
    EXPECT_EQ(trace.Text().find("Region 3"), std::string::npos);
    EXPECT_EQ(roads.m_cells.size(), 40u);

    const auto palette = Palette(7, 6);
    ExpectColour(grid, 5, 10, 3, 100, palette[1], "strip");
    // Everything else keeps its shade.
    for (std::size_t i = 0; i < 40; ++i)
        for (std::size_t j = 0; j < 130; ++j) {
            if (i >= 5 && i < 8 && j >= 10 && j < 110)
                continue;
            const std::size_t at = (i * 130 + j) * 3;
            ASSERT_EQ(ColourAt(grid, i, j), (std::array<float, 3>{shading[at], shading[at + 1], shading[at + 2]}));
        }
    // The palette drew 5 pairs of numbers.
    Dalvo::RuntimeRand after(7);
    for (int k = 0; k < 10; ++k)
        after.Next();
    // Equal next values show that exactly ten numbers were drawn, no more and no fewer.
    EXPECT_EQ(Dalvo::rand(), after.Next());

    // "---" then colours every flat region of at least 10 cells in its own colour.
    Dalvo::srand(3);
    roads.MarkFlatRegions();
    const auto flat = Palette(3, 4);
    ExpectColour(grid, 5, 10, 3, 100, flat[1], "strip");
    ExpectColour(grid, 15, 20, 20, 20, flat[2], "block");
    ExpectColour(grid, 15, 60, 5, 6, flat[3], "small region");
}

TEST(RoadExtraction, ClosingWindowGrowsWithEveryUse) {
    CDtmGrid grid(RoadScene());
    CRoadExtraction extraction(&grid);
    // The radius is static and outlives the object, so it is reset here; otherwise earlier uses
    // would shift the window sizes expected below.
    CRoadExtraction::s_closingRadius = 0;
    DebugCapture trace;
    for (int press = 0; press < 3; ++press)
        extraction.MarkClosedRegions();
    EXPECT_EQ(CRoadExtraction::s_closingRadius, 3);
    const std::string& text = trace.Text();
    // Here the outer layer stays on: the strip has 300 cells and a trace of 202 + 2 = 204, so 300
    // / 204^2 = 0.0072. The block gives 400 / 78^2 = 0.0657.
    EXPECT_NE(text.find("\nRegion 1\tMy Elongation: 0.0072 \tWindowSize: 0"), std::string::npos) << text;
    EXPECT_NE(text.find("\nRegion 2\tMy Elongation: 0.0657 \tWindowSize: 0"), std::string::npos);
    EXPECT_NE(text.find("\tWindowSize: 1"), std::string::npos);
    // Closing a solid rectangle adds nothing to it, so the larger window leaves the block's value
    // as it was.
    EXPECT_NE(text.find("\nRegion 2\tMy Elongation: 0.0657 \tWindowSize: 2"), std::string::npos);
    EXPECT_EQ(text.find("Region 3"), std::string::npos);
    EXPECT_TRUE(extraction.m_cells.empty());
}

TEST(RoadExtraction, RiverMarksATiltedFloorAndNotAFlatOne) {
    CellGrid cells = Rough(40, 80);
    Floor(cells, 5, 5, 10, 20, 0.01);
    Floor(cells, 22, 40, 10, 20);
    CDtmGrid grid(cells);
    // Taken before the extraction, from inside the second floor, as the shade that has to survive.
    const std::array<float, 3> flatShade = ColourAt(grid, 25, 45);
    CRoadExtraction river(&grid);
    DebugCapture trace;
    Dalvo::srand(11);
    river.ExtractRivers();
    const std::string& text = trace.Text();
    EXPECT_EQ(text.find("\nRegion 1\n0(6,  6)\n1(7,  6)\n"), 0u) << text.substr(0, 200);
    // The tilted floor changes by 0.01 per step, so this difference is worth two steps; the level
    // floor gives 0. That difference decides which one is coloured as a river.
    EXPECT_NE(text.find("\nDiff: -0.0200\nRegion 2\n"), std::string::npos);
    EXPECT_NE(text.find("\nRegion 2\n0(22,  39)\n"), std::string::npos);
    EXPECT_NE(text.find("\nDiff: 0.0000"), std::string::npos);
    const auto palette = Palette(11, 3);
    ExpectColour(grid, 5, 5, 10, 20, palette[1], "tilted floor");
    ExpectColour(grid, 22, 40, 10, 20, flatShade, "flat floor");
}

TEST(RoadExtraction, NothingFlatChangesNothing) {
    CDtmGrid grid(Rough(20, 20));
    const std::vector<float> before = grid.m_pBuffer->colours;
    CRoadExtraction extraction(&grid);
    // With no flat region found, each of the three operations has to leave the colours exactly as
    // they were.
    extraction.ExtractRoads();
    extraction.ExtractRivers();
    extraction.MarkFlatRegions();
    EXPECT_EQ(grid.m_pBuffer->colours, before);
}

TEST(RoadExtraction, LabelsBeyondThePaletteTakeItsLastColour) {
    CDtmGrid grid(Rough(3, 3));
    CRoadExtraction extraction(&grid);
    Dalvo::srand(5);
    // A palette of 3 has entries 0 to 2, so labels 5 and 99 are held at 2 and do not read past its
    // end.
    extraction.ColourRegions(IntGrid{{0, 1, 2}, {5, 99, 0}, {0, 0, 0}}, 3);
    const auto palette = Palette(5, 3);
    EXPECT_EQ(ColourAt(grid, 0, 1), palette[1]);
    EXPECT_EQ(ColourAt(grid, 0, 2), palette[2]);
    EXPECT_EQ(ColourAt(grid, 1, 0), palette[2]);
    EXPECT_EQ(ColourAt(grid, 1, 1), palette[2]);
}

TEST(RoadExtraction, GridGoneOrNotLoadedDoesNothing) {
    auto grid = std::make_unique<CDtmGrid>(RoadScene());
    CRoadExtraction extraction(grid.get());
    // The grid dies before the extraction that points to it. The pointer must become null by
    // itself, as the check after the four calls shows, or they would use freed memory.
    grid.reset();
    extraction.ExtractRoads();
    extraction.MarkClosedRegions();
    extraction.MarkFlatRegions();
    extraction.ExtractRivers();
    EXPECT_EQ(extraction.m_pGrid, nullptr);

    // A grid made from a path has no buffer until it is loaded, so the extraction has to test for
    // the buffer as well as for the grid.
    CDtmGrid empty(std::string("never-loaded.asc"));
    CRoadExtraction unloaded(&empty);
    unloaded.ExtractRoads();
    unloaded.ExtractRivers();
    EXPECT_FALSE(empty.m_pBuffer);

    CDtmGrid kept(RoadScene());
    CRoadExtraction released(&kept);
    const std::vector<float> before = kept.m_pBuffer->colours;
    // After Release the grid is still alive but no longer attached, so marking has nothing to
    // colour.
    released.Release();
    released.MarkFlatRegions();
    EXPECT_EQ(kept.m_pBuffer->colours, before);
}

TEST(RoadExtraction, LocalMeanDeviation) {
    CRoadExtraction extraction(nullptr);
    DebugCapture trace;
    // Each cell is averaged with its neighbours inside the grid, giving 1.5, 3 and 4. The standard
    // deviation of these about their mean 2.8333 is the root of 1.0556, which is 1.0274.
    extraction.LocalMeanDeviation(DoubleGrid{{1, 2, 6}});
    EXPECT_EQ(trace.Text(), "1.0274");
    trace.Clear();
    DebugPrintNumber(1234567.0);
    // Numbers are printed with six significant digits, so a large one changes to exponent form.
    EXPECT_EQ(trace.Text(), "1.23457e+06");
}

// The elongation of every region on terraces of irregular shape, some at the grid's
// border, as the whole-grid closing and trace give it.
TEST(RoadExtraction, RegionsAtTheBorderMeasureAsOnTheWholeGrid) {
    const std::size_t R = 60, C = 70;
    CellGrid cells(R, std::vector<CellPoint>(C));
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) {
            // Smooth waves cut to whole steps of 10 make level terraces with irregular outlines,
            // some of them running off the grid.
            const double f =
                3 + 1.6 * std::sin(i / 7.0) + 1.3 * std::cos(j / 5.0) + 0.8 * std::sin((i + 2.0 * j) / 11.0);
            cells[i][j] =
                CellPoint{static_cast<float>(i), static_cast<float>(j), static_cast<float>(10 * std::floor(f))};
        }
    CDtmGrid grid(cells);
    CRoadExtraction extraction(&grid);
    DebugCapture trace;
    extraction.ExtractRoads();

    // The same steps over the whole grid.
    DoubleGrid H;
    CellsToHeights(cells, H);
    IntGrid D(R, std::vector<std::int32_t>(C, 0)), L;
    // The truncation that follows reads H and not D, so the edge result is taken from H. Inverting
    // it then turns the cells without an edge into the regions.
    CompassEdgeResponse(H, D, 10);
    TruncateToIntGrid(H, L);
    InvertMask(L);
    CBinaryMorphology small;
    small.SetImage(L);
    small.Prepare();
    // 50 is the size limit that the road search must share, or the labels of the two runs would
    // not match.
    small.RemoveSmallComponents(50);
    L = small.Image();
    const std::int32_t u = LabelComponents(L);
    // The count is one more than the highest label, as the loop below shows, so 5 means at least
    // four regions.
    ASSERT_GE(u, 5);
    bool border = false;
    for (std::size_t j = 0; j < C; ++j)
        border = border || L[0][j] > 0 || L[R - 1][j] > 0;
    // Makes sure the terraces really reach the first or last row; without that the test would not
    // cover its own case.
    EXPECT_TRUE(border);
    std::string expected;
    for (std::int32_t v = 1; v < u; ++v) {
        CBinaryMorphology morphology;
        // Each region gets a mask and a morphology object of its own, so closing one cannot join
        // it to a neighbour.
        morphology.SetImage(extraction.RegionMask(L, v));
        morphology.Prepare();
        morphology.SetStructuringElement(2);
        morphology.Close();
        IntGrid V = morphology.Image();
        morphology.InnerBoundary(V);
        const std::size_t P = extraction.TraceBoundary(morphology.Image()).size();
        const std::int64_t A = extraction.CountPositive(morphology.Image());
        char text[64];
        // The division is done in float, so that rounding to four decimals agrees with the
        // extraction's text. A region with nothing left to trace has P = 0 and is written as 0.
        std::snprintf(text, sizeof text, "\nRegion %iC\tMy Elongation: %.4f", v,
                      P ? static_cast<double>(static_cast<float>(A) / (static_cast<float>(P) * P)) : 0.0);
        expected += text;
    }
    std::string got;
    // Each piece runs from one region heading to the next. Searching from at + 1 steps past the
    // heading just found.
    for (std::size_t at = trace.Text().find("\nRegion"); at != std::string::npos;
         at = trace.Text().find("\nRegion", at + 1)) {
        const std::size_t end = trace.Text().find("\nRegion", at + 1);
        std::string line = trace.Text().substr(at, end == std::string::npos ? std::string::npos : end - at);
        // The road mark is cut off, because the expected text holds only the measurements.
        if (!line.empty() && line.back() == '@')
            line.pop_back();
        // A region with an empty trace divides 0 by 0 and may print as nan; it is rewritten to the
        // 0.0000 used above. 15 is the length of the searched label, so the cut falls right after
        // it.
        if (line.find("nan") != std::string::npos)
            line = line.substr(0, line.find("My Elongation: ") + 15) + "0.0000";
        got += line;
    }
    EXPECT_EQ(got, expected);
}
