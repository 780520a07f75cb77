// The terrain grid: its three readers and their failures, normals, hill shade
// (against gdaldem) and quad indices.
#include "LasTestSupport.h"

#include <Las/IProgressBar.h>
#include <Terrain/CDtmGrid.h>
#include <Terrain/GridOperations.h>
#include <ZrTesting/RunCommand.h>
#include <ZrTesting/TempFolder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

using ZrTesting::ErrorOf;

namespace {

// Both values are whole numbers below 2^24, so a float holds them exactly and the offsets of whole
// metres in these tests can be compared with EXPECT_EQ.
constexpr std::array<float, 3> ViewTarget{438125, 139875, 0};

// Binary mode keeps the \r and \n of the text as given. The temporary stream closes at the end of
// the statement, so the contents are on disk before a reader opens the path. An existing file is
// replaced, which lets loops reuse one name.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Starts at 10 instead of 0 so that a test can tell a reader that advances the bar from its
// current position from one that restarts it: six steps must end at 16.
class CountingBar : public IProgressBar {
public:
    int GetPos() const override { return m_position; }
    void SetPos(int position) override {
        m_position = position;
        ++m_calls;
    }
    int m_position = 10;
    int m_calls = 0;
};

// Ten significant digits carry a value such as 438125.25 unchanged; the stream's default of six
// would write 438125.
std::string AscPoints(const std::vector<std::array<double, 3>>& points) {
    std::ostringstream out;
    out.precision(10);
    for (const auto& p : points)
        out << p[0] << ';' << p[1] << ';' << p[2] << '\n';
    return out.str();
}

// Rows run along x and columns along y, both at spacing 1. With slopeX 0.5 and slopeY 0, row 3 has
// height 10 + 0.5 * 3 = 11.5. The base is kept away from 0 because a height of 0 marks a cell
// without data.
CellGrid Plane(std::size_t rows, std::size_t columns, double slopeX, double slopeY, float base = 10) {
    CellGrid cells(rows, std::vector<CellPoint>(columns));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < columns; ++j)
            cells[i][j] = CellPoint{static_cast<float>(i), static_cast<float>(j),
                                    static_cast<float>(base + slopeX * i + slopeY * j)};
    return cells;
}

// Vertices lie row by row with three floats each: in a grid of 5 columns, cell (2, 2) is vertex 12
// and its normal starts at float 36.
std::array<float, 3> NormalAt(const CDtmGrid& grid, std::size_t r, std::size_t c) {
    const std::vector<float>& n = grid.m_pBuffer->normals;
    const std::size_t at = (r * grid.GetColumnCount() + c) * 3;
    return {n[at], n[at + 1], n[at + 2]};
}

} // namespace

TEST(DtmGrid, AscFourPointsGiveOneQuadInViewCoordinates) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "four.asc";
    // The points come with x changing fastest, the empty line must be skipped and the \r before a
    // line end ignored.
    WriteText(path, "438125;139875;1\n438126;139875;1\n\n438125;139876;1\r\n438126;139876;1\n");
    CDtmGrid grid(path, ViewTarget);
    grid.LoadFile(nullptr);
    ASSERT_EQ(grid.m_cells.size(), 2u);
    ASSERT_EQ(grid.GetColumnCount(), 2u);
    EXPECT_EQ(grid.GetVertexCount(), 4u);
    // Indexed by row, column, then x or y. The row follows x and the column y, so the second point
    // of the file, one unit further in x, belongs in cell (1, 0): cells are chosen by coordinates,
    // not by file order.
    const float expected[2][2][2] = {{{0, 0}, {0, 1}}, {{1, 0}, {1, 1}}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            EXPECT_EQ(grid.m_cells[i][j].x, expected[i][j][0]);
            EXPECT_EQ(grid.m_cells[i][j].y, expected[i][j][1]);
            EXPECT_EQ(grid.m_cells[i][j].z, 1);
        }
    EXPECT_EQ(grid.m_origin, ViewTarget);
    EXPECT_EQ(grid.m_box.minX, 0);
    EXPECT_EQ(grid.m_box.maxY, 1);
    EXPECT_EQ(grid.m_box.centerX, 0.5f);
    EXPECT_EQ(grid.m_box.centerZ, 1);
    ASSERT_TRUE(grid.m_pBuffer);
    // Vertex numbers are row * 2 + column, and the order 0, 1, 3, 2 walks round the outline of the
    // cell. The order 0, 1, 2, 3 would cross over itself.
    EXPECT_EQ(grid.m_pBuffer->indices, (std::vector<std::uint32_t>{0, 1, 3, 2}));
    EXPECT_EQ(grid.m_pBuffer->positions, (std::vector<float>{0, 0, 1, 0, 1, 1, 1, 0, 1, 1, 1, 1}));
    EXPECT_EQ(grid.m_pBuffer->colours.size(), 12u);
    EXPECT_EQ(grid.m_pBuffer->normals.size(), 12u);
}

TEST(DtmGrid, AscKeepsTheLastPartialRowAndTheLaterPointOfACell) {
    ZrTesting::TempFolder folder;
    // The upper-case ending must select the same reader as ".asc".
    const std::string path = folder / "half.ASC";
    // Spacing 0.5 along y, x from 0 to 100.2: the largest x lies in row 200 of 201.
    std::vector<std::array<double, 3>> points;
    for (double x : {0.0, 50.0, 100.2})
        for (double y : {0.0, 0.5, 1.0})
            points.push_back({1000 + x, 2000 + y, 5});
    // 50.1 / 0.5 = 100.2 puts it in row 100, and 0.1 / 0.5 = 0.2 in column 0.
    points.push_back({1050.1, 2000.1, 7}); // the cell of (50, 0): replaces its point
    WriteText(path, AscPoints(points));
    CDtmGrid grid(path, {1000, 2000, 0});
    grid.LoadFile(nullptr);
    // 100.2 / 0.5 = 200.4, so the last row has index 200 and the grid needs 201 rows, although
    // points reach only rows 0, 100 and 200.
    ASSERT_EQ(grid.m_cells.size(), 201u);
    ASSERT_EQ(grid.GetColumnCount(), 3u);
    EXPECT_NEAR(grid.m_cells[200][2].x, 100.2, 1e-3);
    EXPECT_EQ(grid.m_cells[200][2].z, 5);
    EXPECT_EQ(grid.m_cells[100][1].z, 5);
    EXPECT_EQ(grid.m_cells[100][0].z, 7);
    EXPECT_NEAR(grid.m_cells[100][0].x, 50.1, 1e-3);
    EXPECT_EQ(grid.m_cells[0][0].z, 5);
    // No point falls in row 1, and its cells keep height 0, the mark for no data.
    EXPECT_EQ(grid.m_cells[1][0].z, 0);
    // Four indices for each of the 200 x 2 quads: cells without data do not remove their quads
    // from the index list.
    EXPECT_EQ(grid.m_pBuffer->indices.size(), 200u * 2 * 4);
}

TEST(DtmGrid, AscFailuresLeaveTheGridEmpty) {
    ZrTesting::TempFolder folder;
    // An empty line is skipped, but a line with only a space, a missing field or a trailing
    // separator is an error, as is 1e99, which exceeds the float range. In the last case a spacing
    // of 0.5 over 40000 units gives 40000 / 0.5 + 1 = 80001 cells a side.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"1;2;3\n1;2;3;\n", "Error reading file!"},
        {"1;2;3\n1;2\n", "Error reading file!"},
        {"1;2;3\n \n", "Error reading file!"},
        {"1;2;nan\n2;2;3\n", "Error reading file!"},
        {"1;2;1e99\n2;2;3\n", "Error reading file!"},
        {"", "LoadAsc - the file holds no points"},
        {"\n\n", "LoadAsc - the file holds no points"},
        {"5;5;1\n5;5;2\n", "LoadAsc - the points give no cell size"},
        {"0;0;1\n0.5;0;1\n40000;40000;1\n",
         "LoadAsc - a grid of 80001 x 80001 cells exceeds the limit of 67108864 cells"},
    };
    for (const auto& c : cases) {
        const std::string path = folder / "bad.asc";
        WriteText(path, c.text);
        CDtmGrid grid(path);
        EXPECT_EQ(ErrorOf([&] { grid.LoadFile(nullptr); }), c.error) << c.text;
        // A caller that catches the error must find neither cells nor a vertex buffer from the
        // points read before it.
        EXPECT_TRUE(grid.m_cells.empty());
        EXPECT_FALSE(grid.m_pBuffer);
    }
    // Values that do not start with a number read as 0; reading stops at the first
    // character that cannot continue a number.
    const std::string path = folder / "lenient.asc";
    // The first line reads as (0, 0, 1) and the second as (1, 0, 1), which gives two rows one unit
    // apart.
    WriteText(path, "  0x;abc;1m\n1;+0;1\n");
    CDtmGrid grid(path);
    ASSERT_TRUE(grid.LoadAsc(nullptr));
    EXPECT_EQ(grid.m_cells.size(), 2u);
    EXPECT_EQ(grid.m_cells[1][0].x, 1);

    const std::string missing = folder / "missing.asc";
    CDtmGrid absent(missing);
    // Through LoadFile, a missing .asc file is an exception that names the path.
    EXPECT_EQ(ErrorOf([&] { absent.LoadFile(nullptr); }), "Cannot open file: " + missing);
}

TEST(DtmGrid, DtmReadsRowsAndReportsAShortFile) {
    ZrTesting::TempFolder folder;
    const std::string path = folder / "grid.dtm";
    // The header gives the points per row first and the number of rows second. The doubled
    // separator in "2;;11;9" must not count as an empty field: the point is (2, 11, 9), or (1, 1,
    // 9) once the origin is taken off.
    WriteText(path, "3 2\n1;10;5\n1;11;6\n1;12;7\n2;10;8\n2;;11;9\n2;12;10\n");
    CountingBar bar;
    std::vector<std::string> messages;
    CDtmGrid grid(path, {1, 10, 0});
    grid.LoadFile(
        &bar, [&](const std::string& text, const std::string& caption) { messages.push_back(text + "|" + caption); });
    EXPECT_TRUE(messages.empty());
    ASSERT_EQ(grid.m_cells.size(), 2u);
    ASSERT_EQ(grid.GetColumnCount(), 3u);
    EXPECT_EQ(grid.m_cells[1][1].x, 1);
    EXPECT_EQ(grid.m_cells[1][1].y, 1);
    EXPECT_EQ(grid.m_cells[1][1].z, 9);
    EXPECT_EQ(grid.m_cells[1][2].z, 10);
    // The box runs from the first point read to the last.
    EXPECT_EQ(grid.m_box.minX, 0);
    EXPECT_EQ(grid.m_box.minZ, 5);
    EXPECT_EQ(grid.m_box.maxX, 1);
    EXPECT_EQ(grid.m_box.maxY, 2);
    // Halfway between the first height, 5, and the last, 10.
    EXPECT_EQ(grid.m_box.centerZ, 7.5f);
    // One call for each of the six points, and each moves the bar by one.
    EXPECT_EQ(bar.m_calls, 6);
    EXPECT_EQ(bar.m_position, 16);

    // Cut short at a row's end: the message, then the complete rows.
    const std::string shortRows = folder / "rows.dtm";
    // The header promises 3 rows of 2 points, but only four points follow, which fill exactly two
    // rows.
    WriteText(shortRows, "2 3\n0;0;1\n0;1;1\n1;0;1\n1;1;1\n");
    CDtmGrid cut(shortRows);
    ASSERT_TRUE(cut.LoadDtm(nullptr, [&](const std::string& text, const std::string& caption) {
        messages.push_back(text + "|" + caption);
    }));
    // The list was empty before this load, so this also checks that the message is sent once and
    // not for each missing point.
    EXPECT_EQ(messages, std::vector<std::string>{"Napaka|NAPAKA"});
    EXPECT_EQ(cut.m_cells.size(), 2u);
    EXPECT_TRUE(cut.m_pBuffer);

    // Cut short inside a row: the message, then the ragged grid is refused.
    const std::string ragged = folder / "ragged.dtm";
    // Four of six points: the second row holds one point where the first holds three.
    WriteText(ragged, "3 2\n1;10;5\n1;11;6\n1;12;7\n2;10;8\n");
    CDtmGrid partial(ragged);
    messages.clear();
    EXPECT_EQ(ErrorOf([&] {
                  partial.LoadDtm(nullptr, [&](const std::string& text, const std::string& caption) {
                      messages.push_back(text + "|" + caption);
                  });
              }),
              "LoadDtm - the rows of the terrain model differ in length");
    // The message still arrives before the exception, so a caller has to expect both for one file.
    EXPECT_EQ(messages, std::vector<std::string>{"Napaka|NAPAKA"});
    EXPECT_TRUE(partial.m_cells.empty());

    // Called directly, LoadDtm answers a missing file with false and does not throw.
    CDtmGrid missing(folder / "missing.dtm");
    EXPECT_FALSE(missing.LoadDtm(nullptr));
}

TEST(DtmGrid, DtmRefusesUnusableFiles) {
    ZrTesting::TempFolder folder;
    // The size 99999999999999999999 does not fit in 64 bits and fails as a header, while 100000 x
    // 100000 parses and fails on the cell limit. "3 1" is a single row of three points. A line of
    // separators alone yields no point. The number in the message about inf counts points from 1.
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "LoadDtm - the first line gives no grid size"},
        {"x 2\n", "LoadDtm - the first line gives no grid size"},
        {"3 -2\n", "LoadDtm - the first line gives no grid size"},
        {"99999999999999999999 2\n", "LoadDtm - the first line gives no grid size"},
        {"100000 100000\n", "LoadDtm - a grid of 1e+05 x 1e+05 cells exceeds the limit of 67108864 cells"},
        {"3 1\n0;0;1\n0;1;1\n0;2;1\n", "LoadDtm - a terrain model needs at least 2 rows of points"},
        {"1 2\n0;0;inf\n1;0;1\n", "LoadDtm - point 1 has a value that is not a finite number"},
        {"1 2\n;;\n", "LoadDtm - the file holds no points"},
    };
    for (const auto& c : cases) {
        const std::string path = folder / "bad.dtm";
        WriteText(path, c.text);
        CDtmGrid grid(path);
        EXPECT_EQ(ErrorOf([&] { grid.LoadDtm(nullptr); }), c.error) << c.text;
        EXPECT_TRUE(grid.m_cells.empty());
    }
    // A line longer than 254 characters is read as two lines.
    const std::string path = folder / "long.dtm";
    // "0;0;1" and 249 spaces make exactly 254 characters, so "5;6;7" starts the second piece and
    // becomes a point of its own.
    WriteText(path, "1 3\n0;0;1" + std::string(249, ' ') + "5;6;7\n1;0;2\n");
    CDtmGrid grid(path);
    bool told = false;
    ASSERT_TRUE(grid.LoadDtm(nullptr, [&](const std::string&, const std::string&) { told = true; }));
    // With the split line the file supplies all three points the header asks for, so no message
    // about a short file is due.
    EXPECT_FALSE(told);
    ASSERT_EQ(grid.m_cells.size(), 3u);
    EXPECT_EQ(grid.m_cells[0][0].z, 1);
    EXPECT_EQ(grid.m_cells[1][0].z, 7);
    EXPECT_EQ(grid.m_cells[2][0].z, 2);
}

TEST(DtmGrid, ShapefileWrittenByGdalIsRead) {
    ZrTesting::TempFolder folder;
    // Writes the points row by row: j is the row and moves x by 2, i is the position in the row
    // and moves y by 2. The height 100 + i + 10 * j shows which cell a point came from. In "hole"
    // mode the feature (1, 1) is written without geometry.
    const std::string script = "import sys\n"
                               "from osgeo import ogr\n"
                               "ds = ogr.GetDriverByName('ESRI Shapefile').CreateDataSource(sys.argv[1])\n"
                               "layer = ds.CreateLayer('grid', geom_type=ogr.wkbPoint25D)\n"
                               "layer.CreateField(ogr.FieldDefn('i', ogr.OFTInteger))\n"
                               "layer.CreateField(ogr.FieldDefn('j', ogr.OFTInteger))\n"
                               "rows, n = int(sys.argv[2]), int(sys.argv[3])\n"
                               "for j in range(rows):\n"
                               "    for i in range(n):\n"
                               "        f = ogr.Feature(layer.GetLayerDefn())\n"
                               "        f.SetField('i', i)\n"
                               "        f.SetField('j', j)\n"
                               "        if sys.argv[4] != 'hole' or (i, j) != (1, 1):\n"
                               "            p = ogr.Geometry(ogr.wkbPoint25D)\n"
                               "            p.AddPoint(438125 + j * 2.0, 139875 + i * 2.0, 100 + i + 10 * j)\n"
                               "            f.SetGeometry(p)\n"
                               "        layer.CreateFeature(f)\n";
    // A failed ASSERT_EQ in here leaves only the lambda, and the test goes on with its next
    // statement.
    auto make = [&](const std::string& name, int rows, int n, const std::string& mode) {
        const ZrTesting::CommandResult result =
            ZrTesting::RunPython(script, {folder / name, std::to_string(rows), std::to_string(n), mode});
        ASSERT_EQ(result.status, 0) << result.output;
    };
    make("grid", 3, 4, "");
    // The upper-case path reads its table from the same name ending in "dbf".
    std::filesystem::rename(folder / "grid/grid.shp", folder / "grid/grid.SHP");
    std::filesystem::rename(folder / "grid/grid.shx", folder / "grid/grid.SHX");
    CountingBar bar;
    CDtmGrid grid(folder / "grid/grid.SHP", ViewTarget);
    grid.LoadFile(&bar);
    ASSERT_EQ(grid.m_cells.size(), 3u);
    ASSERT_EQ(grid.GetColumnCount(), 4u);
    // Row 2 and column 3 at spacing 2 give (4, 6) from the view target, with height 100 + 3 + 10 *
    // 2 = 123.
    EXPECT_EQ(grid.m_cells[2][3].x, 4);
    EXPECT_EQ(grid.m_cells[2][3].y, 6);
    EXPECT_EQ(grid.m_cells[2][3].z, 123);
    EXPECT_EQ(grid.m_box.minX, 0);
    EXPECT_EQ(grid.m_box.maxY, 6);
    EXPECT_EQ(grid.m_box.maxZ, 123);
    // The heights run from 100 to 123, and (100 + 123) / 2 = 111.5.
    EXPECT_EQ(grid.m_box.centerZ, 111.5f);
    EXPECT_EQ(bar.m_calls, 12);
    EXPECT_EQ(grid.m_pBuffer->indices.size(), 2u * 3 * 4);

    make("hole", 3, 4, "hole");
    CDtmGrid hole(folder / "hole/grid.shp");
    // Shapes are counted from 0: the one at i = 1, j = 1 in rows of four is 1 * 4 + 1 = 5.
    EXPECT_EQ(ErrorOf([&] { hole.LoadFile(nullptr); }), "LoadShp - shape 5 has no vertex");
    EXPECT_TRUE(hole.m_cells.empty());

    make("one", 1, 4, "");
    CDtmGrid one(folder / "one/grid.shp");
    EXPECT_EQ(ErrorOf([&] { one.LoadFile(nullptr); }), "LoadShp - a terrain model needs at least 2 rows of points");

    // Without the table the row length is unknown.
    std::filesystem::remove(folder / "one/grid.dbf");
    CDtmGrid table(folder / "one/grid.shp");
    EXPECT_EQ(ErrorOf([&] { table.LoadFile(nullptr); }),
              "LoadShp - the attribute table of " + folder / "one/grid.shp" + " cannot be opened");

    CDtmGrid missing(folder / "missing.shp");
    // Called directly, LoadShp returns false for a missing shapefile, whereas a missing attribute
    // table throws.
    EXPECT_FALSE(missing.LoadShp(nullptr));
    EXPECT_TRUE(missing.m_cells.empty());
}

TEST(DtmGrid, OtherEndingsLoadNothing) {
    ZrTesting::TempFolder folder;
    WriteText(folder / "four.txt", "0;0;1\n1;0;1\n0;1;1\n1;1;1\n");
    // The text file holds four well-formed points, so only its ending keeps it from loading. "asc"
    // without a dot and the empty path must match no reader either, and none of the three may
    // throw.
    for (const std::string& path : {folder / "four.txt", std::string("asc"), std::string("")}) {
        CDtmGrid grid(path);
        EXPECT_EQ(ErrorOf([&] { grid.LoadFile(nullptr); }), ZrTesting::NoException);
        EXPECT_TRUE(grid.m_cells.empty());
        EXPECT_FALSE(grid.m_pBuffer);
    }
}

TEST(DtmGrid, GridFromCellsTakesTheOriginAndRefusesBadShapes) {
    CellGrid cells = Plane(3, 4, 0, 0);
    // The only cell near the origin in x; the others lie at 0 to 2 and end up near -1000.
    cells[0][0].x = 1000;
    CDtmGrid grid(cells, {1000, 2, 0});
    EXPECT_EQ(grid.m_cells[0][0].x, 0);
    // The origin is subtracted even where the result turns negative: 1 - 2 = -1.
    EXPECT_EQ(grid.m_cells[0][1].y, -1);
    EXPECT_EQ(grid.m_cells[0][1].z, 10);
    EXPECT_FALSE(grid.m_path);
    // The largest x belongs to the first cell here, so the box has to come from a search over all
    // cells and not from the last one.
    EXPECT_EQ(grid.m_box.maxX, 0);
    EXPECT_EQ(grid.m_pBuffer->indices.size(), 2u * 3 * 4);

    EXPECT_EQ(ErrorOf([&] { CDtmGrid(Plane(1, 4, 0, 0)); }),
              "CDtmGrid - a terrain model needs at least 2 rows of points");
    EXPECT_EQ(ErrorOf([&] { CDtmGrid(CellGrid{}); }), "CDtmGrid - a terrain model needs at least 2 rows of points");
    CellGrid ragged = Plane(3, 4, 0, 0);
    // Shortens just the last row, so comparing the first two rows would not be enough to refuse
    // the grid.
    ragged[2].pop_back();
    EXPECT_EQ(ErrorOf([&] { CDtmGrid{ragged}; }), "CDtmGrid - the rows of the terrain model differ in length");
}

TEST(DtmGrid, NormalsOfPlanesEdgesAndHoles) {
    // A plane z = 0.5 x: every normal is (-0.5, 0, 1) normalised, border cells too.
    CDtmGrid plane(Plane(4, 5, 0.5, 0));
    // The length of (-0.5, 0, 1) is sqrt(0.25 + 1).
    const float length = std::sqrt(1.25f);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 5; ++c) {
            const auto n = NormalAt(plane, r, c);
            EXPECT_NEAR(n[0], -0.5f / length, 1e-6) << r << ',' << c;
            EXPECT_NEAR(n[1], 0, 1e-6);
            EXPECT_NEAR(n[2], 1 / length, 1e-6);
        }
    // One column: no triangle, so (0, 0, 1).
    CDtmGrid column(Plane(4, 1, 3, 0));
    for (std::size_t r = 0; r < 4; ++r)
        EXPECT_EQ(NormalAt(column, r, 0), (std::array<float, 3>{0, 0, 1}));
    EXPECT_TRUE(column.m_pBuffer->indices.empty());
    // A cell without data: it and its neighbours get (0, 0, 0), the others keep theirs.
    CellGrid cells = Plane(5, 5, 0, 0);
    cells[2][2].z = 0;
    CDtmGrid hole(cells);
    for (std::size_t r = 0; r < 5; ++r)
        for (std::size_t c = 0; c < 5; ++c) {
            // The hole at (2, 2) spoils the 3 x 3 block around it, rows and columns 1 to 3.
            const bool near = r >= 1 && r <= 3 && c >= 1 && c <= 3;
            EXPECT_EQ(NormalAt(hole, r, c), (near ? std::array<float, 3>{0, 0, 0} : std::array<float, 3>{0, 0, 1}))
                << r << ',' << c;
        }
    // The vertex of the empty cell stays in the buffer with its x of 2; dropping it would shift
    // the vertex numbers that the quad indices rely on.
    EXPECT_EQ(hole.m_pBuffer->positions[(2 * 5 + 2) * 3], 2);
}

TEST(DtmGrid, FlatGridShadesInOneGrey) {
    DoubleGrid flat(4, std::vector<double>(4, 7.0));
    CHillShade shade;
    DoubleGrid aspect;
    // SlopeAspect reads the heights from its first argument and overwrites them with the slope,
    // hence the copy.
    DoubleGrid slope = flat;
    shade.SlopeAspect(slope, aspect);
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 4; ++c) {
            EXPECT_EQ(slope[r][c], 0);
            EXPECT_EQ(aspect[r][c], 0);
        }
    // With equal shades there is no range to stretch, and every cell must get the upper grey
    // instead of the result of a division by zero.
    for (const auto& row : shade.Compute(flat, 1, 15, 85))
        for (double s : row)
            EXPECT_EQ(s, 0.784313);

    DoubleGrid ramp{{0, 1}, {2, 3}};
    // Stretches the values linearly in place: the smallest, 0, goes to 0, the largest, 3, to
    // 0.784313, and 1 to a third of that.
    NormalizeGrid(ramp, 0, 0.784313);
    EXPECT_EQ(ramp, (DoubleGrid{{0, 0.784313 / 3}, {0.784313 * 2 / 3, 0.784313}}));
}

// gdaldem's Horn hill shade with the light at azimuth 270 - 85 and altitude 90 - 15
// (rows run south, columns east) agrees in every cell whose 3 x 3 window lies inside
// the grid; at the border gdaldem extrapolates where the grid takes the centre value.
TEST(DtmGrid, HillShadeMatchesGdaldem) {
    ZrTesting::TempFolder folder;
    const std::size_t R = 60, C = 50;
    const double cell = 2.0;
    // A plane that faces the light (shade 1), hills, and a cliff in shadow (shade 0),
    // so that the shade fills the whole grey range.
    const double pi = 3.14159265358979323846;
    // Height gained per cell on a slope of 15 degrees, about 0.536 for a cell of 2. That matches
    // the light's 15 degrees from the vertical, so the light meets the plane head-on.
    const double tilt = std::tan(15 * pi / 180) * cell;
    const double east = std::sin(185 * pi / 180), north = std::cos(185 * pi / 180);
    // The fixed seed repeats the same noise in each run. Both programs shade the same heights, so
    // its exact values do not matter.
    std::mt19937 random(5);
    std::uniform_real_distribution<double> noise(0, 0.6);
    CellGrid cells(R, std::vector<CellPoint>(C));
    for (std::size_t i = 0; i < R; ++i)
        for (std::size_t j = 0; j < C; ++j) {
            // The rows from 40 on rise 16 per row of 2 units towards the south, where the light
            // comes from. This steep face, about 83 degrees, is turned away and stays dark.
            double z;
            if (i < 20)
                z = 60 + tilt * (-east * static_cast<double>(j) + north * static_cast<double>(i));
            else if (i < 40)
                z = 40 + 4 * std::sin(static_cast<double>(i) / 4) + 3 * std::cos(static_cast<double>(j) / 3) +
                    noise(random);
            else
                z = 40 + 8 * cell * static_cast<double>(i - 40);
            cells[i][j] = CellPoint{static_cast<float>(i * cell), static_cast<float>(j * cell), static_cast<float>(z)};
        }
    CDtmGrid grid(cells);

    {
        // The enclosing block closes the stream, so the whole file is written before gdaldem reads
        // it.
        std::ofstream out(folder / "heights.asc");
        out << "ncols " << C << "\nnrows " << R << "\nxllcorner 0\nyllcorner 0\ncellsize " << cell << '\n';
        // Enough digits for each float to read back as the same value, so that both programs start
        // from identical heights.
        out.precision(std::numeric_limits<float>::max_digits10);
        for (const auto& row : cells) {
            for (const auto& p : row)
                out << p.z << ' ';
            out << '\n';
        }
    }
    const ZrTesting::CommandResult shade =
        ZrTesting::RunCommand({"gdaldem", "hillshade", "-q", "-az", "185", "-alt", "75", "-of", "AAIGrid",
                               folder / "heights.asc", folder / "shade.asc"},
                              true);
    ASSERT_EQ(shade.status, 0) << shade.output;
    std::ifstream in(folder / "shade.asc");
    std::string key, value;
    // Takes six pairs of key and value off the header. With a shorter header this would swallow
    // greys, and the size check below would fail.
    for (int k = 0; k < 6 && in >> key; ++k) {
        in >> value;
        if (key == "NODATA_value" || key == "nodata_value")
            continue;
    }
    std::vector<double> grey;
    for (double v; in >> v;)
        grey.push_back(v);
    ASSERT_EQ(grey.size(), R * C);

    const std::vector<float>& colours = grid.m_pBuffer->colours;
    int compared = 0;
    for (std::size_t i = 1; i + 1 < R; ++i)
        for (std::size_t j = 1; j + 1 < C; ++j) {
            // Brings the colour to gdaldem's scale: 0 becomes 1 and 0.784313 becomes 255. This
            // holds only because the scene contains both a shade of 0 and a shade of 1. The
            // tolerance of 1 covers gdaldem's whole-number greys.
            const double ours = colours[(i * C + j) * 3] / 0.784313 * 254 + 1;
            EXPECT_NEAR(ours, grey[i * C + j], 1.0) << i << ',' << j;
            EXPECT_EQ(colours[(i * C + j) * 3 + 1], colours[(i * C + j) * 3]);
            ++compared;
        }
    // Proves that the loops visited all inner cells: 60 - 2 rows by 50 - 2 columns.
    EXPECT_EQ(compared, 58 * 48);
}

// The shading's cell size comes from the first column whose first two cells hold data,
// so a grid read from a file with an empty first cell still shades in finite greys.
TEST(DtmGrid, ShadingSkipsCellsWithoutData) {
    CellGrid cells = Plane(5, 5, 0.3, 0.1);
    // Doubles the spacing to 2 and leaves the heights alone, so a cell size wrongly taken as 1
    // would change the shades.
    for (auto& row : cells)
        for (auto& cell : row)
            cell.x *= 2, cell.y *= 2;
    // With the first two cells of column 0 empty, the size has to come from column 1, whose x
    // values 0 and 2 give 2. Column 0 would give 0, and dividing by it would spoil the greys.
    cells[0][0] = CellPoint{};
    cells[1][0] = CellPoint{};
    CDtmGrid grid(cells);
    const std::vector<float>& colours = grid.m_pBuffer->colours;
    for (float c : colours)
        ASSERT_TRUE(std::isfinite(c) && c >= 0 && c <= 0.784313f) << c;
    // The same heights at cell size 2 shade alike where the empty cells do not reach.
    DoubleGrid heights;
    // The empty cells go in as height 0 as well, so both computations stretch the same range of
    // shades to grey.
    CellsToHeights(grid.m_cells, heights);
    CHillShade shade;
    const DoubleGrid expected = shade.Compute(heights, 2, 15, 85);
    // The window round the corner cell (4, 4) stays within rows and columns 3 and 4, far from the
    // empty cells. The cast rounds the double as the float buffer does, which allows an exact
    // comparison.
    EXPECT_EQ(colours[(4 * 5 + 4) * 3], static_cast<float>(expected[4][4]));
}
