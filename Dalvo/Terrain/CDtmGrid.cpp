/*
 * Loads a terrain grid from a point list, a shape file or a grid text file, or takes it from given
 * cells, and turns it into arrays for drawing. The loaders shift coordinates by the origin into a
 * local grid and hand it to one installation step, which checks its shape, takes it over and
 * builds positions, normals, colours and quad indices in the same row by row order. The loaders
 * set the bounding box after that. A height of exactly 0 counts as a missing point for the normals
 * and the shading cell size. The hill shade turns slope and aspect into the grey colours.
 */
#include "CDtmGrid.h"

#include "GridOperations.h"
#include "Limits.h"

#include <Common/DebugOutput.h>
#include <Las/IProgressBar.h>

#include "ShapelibHandles.h"

#include <shapefil.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <string_view>

namespace {

using Terrain::ShapeFiles;
using Terrain::ShapeObject;

constexpr float FloatMax = std::numeric_limits<float>::max();

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// A decimal number at the start of text, leading blanks skipped; reading stops at the
// first character that cannot continue it, and text that does not start with a
// number reads as 0. Non-finite values are reported as not finite.
struct Number {
    double value = 0;
    bool finite = true;
};
Number ReadNumber(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    // from_chars accepts a minus but not a plus, so a leading plus is skipped by hand. In "+-5" it
    // is left in place, which makes the text read as 0 instead of -5.
    if (at < text.size() && text[at] == '+' && (at + 1 == text.size() || text[at + 1] != '-'))
        ++at;
    double value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // A number outside the range of a double is reported as not finite, while text that is no
    // number gives a finite 0; the loaders refuse the first and accept the second.
    if (result.ec == std::errc::result_out_of_range)
        return {0, false};
    if (result.ec != std::errc())
        return {0, true};
    // from_chars also reads inf and nan, which are reported as not finite here.
    return {value, std::isfinite(value)};
}

// A whole number at the start of text (leading blanks skipped), advancing text past
// it; 0 without one or when it does not fit.
std::int64_t ReadWhole(std::string_view& text) {
    std::size_t at = 0;
    while (at < text.size() && IsBlank(text[at]))
        ++at;
    if (at < text.size() && text[at] == '+')
        ++at;
    std::int64_t value = 0;
    const auto result = std::from_chars(text.data() + at, text.data() + text.size(), value);
    // Moving to where parsing stopped lets calls be chained: "200 300" gives 200 and leaves " 300"
    // for the next call. In "200;300" the second call meets the separator and gives 0.
    text.remove_prefix(static_cast<std::size_t>(result.ptr - text.data()));
    return result.ec == std::errc() ? value : 0;
}

// Up to 254 characters of one line, its line end kept; false at the end of the file.
bool ReadDtmLine(std::istream& in, std::string& line) {
    line.clear();
    char c = 0;
    // The rest of a longer line comes back as the next line. Because the line end is kept, a blank
    // line is not empty here and can be told from the end of the file.
    while (line.size() < 254 && in.get(c)) {
        line += c;
        if (c == '\n')
            break;
    }
    return !line.empty();
}

// The last four characters, dot included; a shorter path has no ending and matches no format.
std::string EndingOf(const std::string& path) { return path.size() >= 4 ? path.substr(path.size() - 4) : ""; }

// Advances the bar by one from where it stood when reading began.
class Progress {
public:
    Progress(IProgressBar* bar, std::uint64_t total)
        : m_bar(bar), m_step(std::max<std::uint64_t>(1, total / 100)), m_position(bar ? bar->GetPos() : 0) {}
    // The bar moves at multiples of the step: 1000 items give step 10 and 100 moves, 250 items
    // give step 2 and 125 moves. The step is at least 1, so the modulo cannot divide by zero, and
    // a null bar is allowed.
    void At(std::uint64_t k) {
        if (m_bar != nullptr && k % m_step == 0)
            m_bar->SetPos(++m_position);
    }

private:
    IProgressBar* m_bar;
    std::uint64_t m_step;
    int m_position;
};

// The x distance between two rows' cells that both hold data, for the hill shade's
// cell size: the first two rows' first such column, else 1.
double ShadingCellSize(const CellGrid& cells) {
    if (cells.size() < 2)
        return 1.0;
    for (std::size_t c = 0; c < cells[0].size() && c < cells[1].size(); ++c) {
        const CellPoint& a = cells[0][c];
        const CellPoint& b = cells[1][c];
        if (a.z == 0 || b.z == 0)
            continue;
        // Rows follow each other along x, so the same column in two neighbouring rows differs in x
        // by one cell.
        const double size = std::fabs(static_cast<double>(a.x) - static_cast<double>(b.x));
        // Equal or non-finite x values give no usable size, and the next column is tried.
        if (size > 0 && std::isfinite(size))
            return size;
    }
    return 1.0;
}

} // namespace

// Stores the path but reads nothing; LoadFile does the reading.
CDtmGrid::CDtmGrid(const std::string& path, const std::array<float, 3>& origin) : m_origin(origin), m_path(path) {}

// Shifts x and y by the origin, leaves z as given and installs the cells at once. No path is set,
// so LoadFile does nothing for such a grid.
CDtmGrid::CDtmGrid(const CellGrid& cells, const std::array<float, 3>& origin) : m_origin(origin) {
    CellGrid copy = cells;
    for (auto& row : copy)
        for (auto& cell : row) {
            cell.x -= origin[0];
            cell.y -= origin[1];
        }
    Install(std::move(copy), "CDtmGrid");
}

// Common last step of the constructor from cells and of the three loaders. The checks come before
// the move, so a refused grid does not replace m_cells. Equal row lengths are what lets vertex r *
// C + c stand for cell (r, c) in the buffers.
void CDtmGrid::Install(CellGrid cells, const char* operation) {
    const std::size_t columns = cells.empty() ? 0 : cells.front().size();
    for (const auto& row : cells)
        if (row.size() != columns)
            throw std::runtime_error(std::string(operation) + " - the rows of the terrain model differ in length");
    if (cells.size() < 2 || columns == 0)
        throw std::runtime_error(std::string(operation) + " - a terrain model needs at least 2 rows of points");
    TerrainLimits::CheckGridSize(static_cast<double>(cells.size()), static_cast<double>(columns), operation);
    m_cells = std::move(cells);
    // The buffers are computed from m_cells, so the move must come first.
    BuildBuffers();
}

void CDtmGrid::LoadFile(IProgressBar* progress, const MessageCallback& message) {
    if (!m_path)
        return;
    const std::string ending = EndingOf(*m_path);
    // Endings are matched in all lower or all upper case; with another ending nothing is loaded.
    if (ending == ".shp" || ending == ".SHP")
        LoadShp(progress);
    else if (ending == ".dtm" || ending == ".DTM")
        LoadDtm(progress, message);
    else if (ending == ".asc" || ending == ".ASC")
        LoadAsc(progress);
}

// Reads lines of x;y;z in any order. The points are collected first, because extent and cell size
// must be known before a point can be put into its cell.
bool CDtmGrid::LoadAsc(IProgressBar*) {
    const std::string path = m_path.value_or("");
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open())
        throw std::runtime_error("Cannot open file: " + path);
    std::vector<float> points;
    for (std::string line; std::getline(in, line);) {
        // Binary mode leaves the carriage return of a Windows line end in place.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty())
            continue;
        std::size_t parts = 0;
        float values[3] = {0, 0, 0};
        std::size_t begin = 0;
        // Parts beyond the third are counted but not read, so "1;2;3;4" and also "1;2;3;" with its
        // closing separator come to 4 parts and are refused. A part without a number reads as 0.
        while (true) {
            const std::size_t end = line.find(';', begin);
            const std::string_view part =
                std::string_view(line).substr(begin, end == std::string::npos ? std::string::npos : end - begin);
            if (parts < 3) {
                const Number number = ReadNumber(part);
                const float value = static_cast<float>(number.value);
                // 1e300 is finite as a double but does not fit a float, so the converted value is
                // tested too.
                if (!number.finite || !std::isfinite(value))
                    throw std::runtime_error("Error reading file!");
                values[parts] = value;
            }
            ++parts;
            if (end == std::string::npos)
                break;
            begin = end + 1;
        }
        if (parts != 3)
            throw std::runtime_error("Error reading file!");
        points.insert(points.end(), values, values + 3);
    }
    if (points.empty())
        throw std::runtime_error("LoadAsc - the file holds no points");

    // Extent, and the cell size from the point nearest to the first one.
    const float x0 = points[0], y0 = points[1];
    // Starting from the opposite extremes lets the first point set both bounds.
    float minimum[3] = {FloatMax, FloatMax, FloatMax};
    float maximum[3] = {-FloatMax, -FloatMax, -FloatMax};
    float nearest = FloatMax;
    double cellSize = 0;
    for (std::size_t k = 0; k < points.size(); k += 3) {
        for (int a = 0; a < 3; ++a) {
            minimum[a] = std::min(minimum[a], points[k + a]);
            maximum[a] = std::max(maximum[a], points[k + a]);
        }
        const float dx = x0 - points[k], dy = y0 - points[k + 1];
        const float d = std::sqrt(dx * dx + dy * dy);
        // The first point and duplicates of its position have distance 0 and are skipped.
        if (d > 0 && d < nearest) {
            nearest = d;
            // The larger axis offset is used rather than the distance, so a nearest neighbour on
            // the diagonal, offset by (2, 2), gives 2 instead of 2.83.
            cellSize = std::max(std::fabs(dx), std::fabs(dy));
        }
    }
    // A single point, or points that all share one position, leave the size at 0.
    if (!(cellSize > 0))
        throw std::runtime_error("LoadAsc - the points give no cell size");

    // The grid reaches the cells of the largest x and y, so no point falls outside it.
    const float h = static_cast<float>(cellSize / 2);
    // The grid starts half a cell before the smallest coordinates, so regularly spaced points sit
    // at cell centres and small rounding errors do not move them to a neighbour. With minimum 100
    // and cell size 2 it starts at 99; a largest x of 104 gives 3 rows and falls into row trunc(5
    // / 2) = 2.
    const float gridX = minimum[0] - h, gridY = minimum[1] - h;
    const double rows = std::floor(static_cast<double>(maximum[0] - gridX) / cellSize) + 1;
    const double columns = std::floor(static_cast<double>(maximum[1] - gridY) / cellSize) + 1;
    TerrainLimits::CheckGridSize(rows, columns, "LoadAsc");
    const auto R = static_cast<std::size_t>(rows), C = static_cast<std::size_t>(columns);
    CellGrid cells(R, std::vector<CellPoint>(C));
    for (std::size_t k = 0; k < points.size(); k += 3) {
        const double row = std::trunc(static_cast<double>(points[k] - gridX) / cellSize);
        const double column = std::trunc(static_cast<double>(points[k + 1] - gridY) / cellSize);
        if (!(row >= 0 && column >= 0 && row < rows && column < columns))
            continue;
        // Of two points in one cell the later one stays; a cell without a point keeps the initial
        // CellPoint.
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            CellPoint{points[k] - m_origin[0], points[k + 1] - m_origin[1], points[k + 2]};
    }
    points.clear();
    // clear alone keeps the capacity; this asks for the memory back before the buffers are built.
    points.shrink_to_fit();

    CBoundingBox box;
    box.minX = minimum[0] - m_origin[0];
    box.minY = minimum[1] - m_origin[1];
    box.minZ = minimum[2] - m_origin[2];
    box.maxX = maximum[0] - m_origin[0];
    box.maxY = maximum[1] - m_origin[1];
    box.maxZ = maximum[2] - m_origin[2];
    box.centerX = (minimum[0] + maximum[0]) * 0.5f - m_origin[0];
    box.centerY = (minimum[1] + maximum[1]) * 0.5f - m_origin[1];
    box.centerZ = (minimum[2] + maximum[2]) * 0.5f - m_origin[2];
    Install(std::move(cells), "LoadAsc");
    // Set after Install, so a grid refused there leaves the old box in place.
    m_box = box;
    return true;
}

bool CDtmGrid::LoadShp(IProgressBar* progress) {
    const std::string path = m_path.value_or("");
    ShapeFiles files;
    files.shp = SHPOpen(path.c_str(), "rb");
    // The attribute table shares the path up to the last three characters: "hill.shp" leads to
    // "hill.dbf".
    if (path.size() >= 3)
        files.dbf = DBFOpen((path.substr(0, path.size() - 3) + "dbf").c_str(), "rb");
    m_cells.clear();
    if (files.shp == nullptr)
        return false;
    // A shape file that cannot be opened is answered with false, but a missing table throws,
    // because the row length can be found only there.
    if (files.dbf == nullptr)
        throw std::runtime_error("LoadShp - the attribute table of " + path + " cannot be opened");
    const int fieldI = DBFGetFieldIndex(files.dbf, "i");
    if (fieldI < 0)
        throw std::runtime_error("LoadShp - the attribute table has no field \"i\"");

    int records = 0;
    // The bounds have four entries because Shapelib returns x, y, z and m.
    double minimum[4] = {0, 0, 0, 0}, maximum[4] = {0, 0, 0, 0};
    SHPGetInfo(files.shp, &records, nullptr, minimum, maximum);
    if (records <= 0)
        throw std::runtime_error("LoadShp - the file holds no points");
    // The row length is read from table record records - 1, so the table must reach that far.
    if (DBFGetRecordCount(files.dbf) < records)
        throw std::runtime_error("LoadShp - the attribute table holds fewer records than the file");

    // Field "i" of the last record is taken as the last position within a row, so the row length
    // is one more: 12 records ending in i = 3 give 3 rows of 4. The range test keeps n between 1
    // and the record count.
    const std::int64_t lastI = DBFReadIntegerAttribute(files.dbf, records - 1, fieldI);
    if (lastI < 0 || lastI >= records)
        throw std::runtime_error("LoadShp - the last record gives no row length");
    const auto n = static_cast<std::size_t>(lastI + 1);
    TerrainLimits::CheckGridSize(static_cast<double>(records) / static_cast<double>(n), static_cast<double>(n),
                                 "LoadShp");

    CellGrid cells;
    std::vector<CellPoint> row;
    row.reserve(n);
    Progress bar(progress, static_cast<std::uint64_t>(records));
    for (int k = 0; k < records; ++k) {
        // A full row is pushed when the first point of the next one arrives; the last row has no
        // successor and is pushed after the loop.
        if (k > 0 && static_cast<std::size_t>(k) % n == 0) {
            cells.push_back(std::move(row));
            row = {};
            row.reserve(n);
        }
        ShapeObject shape{SHPReadObject(files.shp, k)};
        // Coordinates are read at index 0, so a null object or one without a vertex must be
        // refused first.
        if (shape.object == nullptr || shape.object->nVertices < 1)
            throw std::runtime_error("LoadShp - shape " + std::to_string(k) + " has no vertex");
        const float x = static_cast<float>(shape.object->padfX[0]);
        const float y = static_cast<float>(shape.object->padfY[0]);
        const float z = shape.object->padfZ ? static_cast<float>(shape.object->padfZ[0]) : 0.0f;
        if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z))
            throw std::runtime_error("LoadShp - shape " + std::to_string(k) + " has no finite position");
        row.push_back(CellPoint{x - m_origin[0], y - m_origin[1], z - m_origin[2]});
        bar.At(static_cast<std::uint64_t>(k));
    }
    // If the record count is no multiple of n, this row is shorter and Install refuses the grid:
    // 10 records with n = 4 give rows of 4, 4 and 2.
    cells.push_back(std::move(row));

    // The extent is the one Shapelib reports for the file, not one recomputed from the points, so
    // it needs the same origin shift as the cells.
    CBoundingBox box(static_cast<float>(minimum[0]), static_cast<float>(minimum[1]), static_cast<float>(minimum[2]),
                     static_cast<float>(maximum[0]), static_cast<float>(maximum[1]), static_cast<float>(maximum[2]));
    box.minX -= m_origin[0], box.maxX -= m_origin[0], box.centerX -= m_origin[0];
    box.minY -= m_origin[1], box.maxY -= m_origin[1], box.centerY -= m_origin[1];
    box.minZ -= m_origin[2], box.maxZ -= m_origin[2], box.centerZ -= m_origin[2];
    Install(std::move(cells), "LoadShp");
    m_box = box;
    return true;
}

// The first line gives the row length n and then the number of rows m; after it comes one point
// per line, row after row. A file that cannot be opened gives false.
bool CDtmGrid::LoadDtm(IProgressBar* progress, const MessageCallback& message) {
    std::ifstream in(m_path.value_or(""), std::ios::binary);
    if (!in.is_open())
        return false;
    std::string line;
    ReadDtmLine(in, line);
    std::string_view header = line;
    const std::int64_t n = ReadWhole(header);
    const std::int64_t m = ReadWhole(header);
    Dalvo::DebugOutput(std::to_string(n) + "\n");
    Dalvo::DebugOutput(std::to_string(m) + "\n");
    // ReadWhole gives 0 for a missing number, so this also catches a line that is no header.
    if (n <= 0 || m <= 0)
        throw std::runtime_error("LoadDtm - the first line gives no grid size");
    TerrainLimits::CheckGridSize(static_cast<double>(m), static_cast<double>(n), "LoadDtm");
    const auto total = static_cast<std::uint64_t>(n) * static_cast<std::uint64_t>(m);

    CellGrid cells;
    std::vector<CellPoint> row;
    Progress bar(progress, total);
    for (std::uint64_t k = 0; k < total; ++k) {
        if (k > 0 && k % static_cast<std::uint64_t>(n) == 0) {
            cells.push_back(std::move(row));
            row = {};
        }
        // x, y and z are the first three non-empty fields between the separators.
        double values[3] = {0, 0, 0};
        int fields = 0;
        if (ReadDtmLine(in, line)) {
            std::size_t begin = 0;
            // Empty fields are stepped over without being counted, so "1;;2;3" reads as 1, 2, 3.
            // When no separator is left, end is the line length and begin moves past it, which
            // ends the loop.
            while (fields < 3 && begin <= line.size()) {
                const std::size_t end = std::min(line.find(';', begin), line.size());
                if (end > begin) {
                    const Number number = ReadNumber(std::string_view(line).substr(begin, end - begin));
                    if (!number.finite || !std::isfinite(static_cast<float>(number.value)))
                        throw std::runtime_error("LoadDtm - point " + std::to_string(k + 1) +
                                                 " has a value that is not a finite number");
                    values[fields++] = number.value;
                }
                begin = end + 1;
            }
        }
        // A line with fewer than three fields, or the end of the file, stops the reading after a
        // message, and the points read so far are used. With n = 4, stopping after 8 points leaves
        // two full rows; stopping after 6 leaves rows of 4 and 2, which Install refuses.
        if (fields < 3) {
            if (message)
                message("Napaka", "NAPAKA");
            break;
        }
        row.push_back(CellPoint{static_cast<float>(values[0]) - m_origin[0],
                                static_cast<float>(values[1]) - m_origin[1], static_cast<float>(values[2])});
        bar.At(k);
    }
    if (!row.empty())
        cells.push_back(std::move(row));
    // The first and last cell are read next, so at least one point must exist.
    if (cells.empty())
        throw std::runtime_error("LoadDtm - the file holds no points");

    const CellPoint first = cells.front().front(), last = cells.back().back();
    CBoundingBox box;
    box.minX = first.x, box.minY = first.y, box.minZ = first.z;
    box.maxX = last.x, box.maxY = last.y, box.maxZ = last.z;
    box.centerX = (first.x + last.x) * 0.5f;
    box.centerY = (first.y + last.y) * 0.5f;
    box.centerZ = (first.z + last.z) * 0.5f;
    Install(std::move(cells), "LoadDtm");
    m_box = box;
    return true;
}

// The first row speaks for all, as Install accepts only rows of equal length.
std::size_t CDtmGrid::GetColumnCount() const { return m_cells.empty() ? 0 : m_cells.front().size(); }

std::size_t CDtmGrid::GetVertexCount() const { return m_cells.size() * GetColumnCount(); }

// Three floats per cell, row by row. Normals and colours follow the same order, and the quad
// indices refer to it.
std::vector<float> CDtmGrid::GetPositions() const {
    const std::size_t C = GetColumnCount();
    std::vector<float> positions;
    positions.reserve(GetVertexCount() * 3);
    for (const auto& row : m_cells)
        for (std::size_t c = 0; c < C; ++c)
            positions.insert(positions.end(), {row[c].x, row[c].y, row[c].z});
    return positions;
}

// Averages the normals of the triangles between a cell and its neighbours. In a grid of at least 2
// x 2 an interior cell has 8 of them, an edge cell 4 and a corner 2. A cell without data, or with
// a missing point in one of its triangles, keeps the normal 0, 0, 0.
std::vector<float> CDtmGrid::ComputeNormals() const {
    // The ring of neighbours W, NW, N, NE, E, SE, S, SW; consecutive pairs make the triangles.
    static constexpr int Ring[8][2] = {{0, -1}, {-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}};
    const auto R = static_cast<std::ptrdiff_t>(m_cells.size());
    const auto C = static_cast<std::ptrdiff_t>(GetColumnCount());
    std::vector<float> normals(static_cast<std::size_t>(R * C) * 3, 0.0f);
    auto inside = [&](std::ptrdiff_t r, std::ptrdiff_t c) { return r >= 0 && r < R && c >= 0 && c < C; };
    for (std::ptrdiff_t r = 0; r < R; ++r)
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            const CellPoint& P = m_cells[r][c];
            if (P.z == 0)
                continue;
            float sum[3] = {0, 0, 0};
            int k = 0;
            bool missing = false;
            for (int e = 0; e < 8 && !missing; ++e) {
                const int f = (e + 1) % 8;
                const std::ptrdiff_t ar = r + Ring[e][0], ac = c + Ring[e][1];
                const std::ptrdiff_t br = r + Ring[f][0], bc = c + Ring[f][1];
                if (!inside(ar, ac) || !inside(br, bc))
                    continue;
                const CellPoint& A = m_cells[ar][ac];
                const CellPoint& B = m_cells[br][bc];
                if (A.z == 0 || B.z == 0) {
                    missing = true;
                    break;
                }
                const float u[3] = {P.x - A.x, P.y - A.y, P.z - A.z};
                const float v[3] = {P.x - B.x, P.y - B.y, P.z - B.z};
                // The cross product is not normalised, so larger triangles weigh more in the
                // average.
                float n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
                // The sign depends on how x and y run across the grid; turning negative z upwards
                // makes the contributions agree. On a flat grid of cell size 1 with x and y
                // rising, W and NW give u = (0, 1, 0) and v = (1, 1, 0), so n = (0, 0, -1) becomes
                // (0, 0, 1).
                if (n[2] < 0)
                    n[0] = -n[0], n[1] = -n[1], n[2] = -n[2];
                for (int a = 0; a < 3; ++a)
                    sum[a] += n[a];
                ++k;
            }
            if (missing)
                continue;
            float* out = &normals[static_cast<std::size_t>(r * C + c) * 3];
            // No triangle fits, as in a grid with a single column, so the normal points straight
            // up.
            if (k == 0) {
                out[2] = 1.0f;
                continue;
            }
            for (float& s : sum)
                s /= static_cast<float>(k);
            const float length = std::sqrt(sum[0] * sum[0] + sum[1] * sum[1] + sum[2] * sum[2]);
            // A zero or overflowing sum cannot be normalised and leaves 0, 0, 0.
            if (length > 0 && std::isfinite(length))
                for (int a = 0; a < 3; ++a)
                    out[a] = sum[a] / length;
        }
    return normals;
}

std::vector<float> CDtmGrid::ComputeShading() const {
    DoubleGrid heights;
    CellsToHeights(m_cells, heights);
    CHillShade shade;
    // The light stands at zenith 15 and azimuth 85, in degrees.
    const DoubleGrid shades = shade.Compute(heights, ShadingCellSize(m_cells), 15, 85);
    std::vector<float> colours;
    colours.reserve(GetVertexCount() * 3);
    for (const auto& row : shades)
        for (double s : row) {
            const auto grey = static_cast<float>(s);
            colours.insert(colours.end(), {grey, grey, grey});
        }
    return colours;
}

// The old buffers are dropped first and the new set is stored once complete, so an exception on
// the way leaves no buffer rather than a partial one.
void CDtmGrid::BuildBuffers() {
    m_pBuffer.reset();
    m_gpuBuffer = {};
    const std::size_t R = m_cells.size(), C = GetColumnCount();
    GridShape::Entries(m_cells);
    auto buffer = std::make_unique<VertexArrays>();
    buffer->normals = ComputeNormals();
    buffer->positions = GetPositions();
    buffer->colours = ComputeShading();
    // A single column gives vertices but no quads, and the index list stays empty.
    if (R >= 2 && C >= 2) {
        buffer->indices.reserve((R - 1) * (C - 1) * 4);
        for (std::size_t r = 0; r + 1 < R; ++r)
            for (std::size_t c = 0; c + 1 < C; ++c) {
                const auto at = static_cast<std::uint32_t>(r * C + c);
                const auto below = static_cast<std::uint32_t>((r + 1) * C + c);
                // The four corners run round the quad's edge: with 3 columns the first quad is 0,
                // 1, 4, 3.
                buffer->indices.insert(buffer->indices.end(), {at, at + 1, below + 1, below});
            }
    }
    m_pBuffer = std::move(buffer);
}

DoubleGrid CHillShade::Compute(const DoubleGrid& heights, double cellSize, double zenith, double azimuth) {
    constexpr double Radians = 0.017453292519943295;
    // SlopeAspect reads m_cellSize, so it must be set before that call.
    m_cellSize = cellSize;
    // The minus sign on the zenith flips the sine term of the shade and leaves the cosine term
    // alone, which has the same effect as turning the azimuth by half a circle.
    const double Z = -zenith * Radians, A = azimuth * Radians;
    // slope goes in holding the heights and comes back holding slopes in radians.
    DoubleGrid slope = heights, aspect;
    SlopeAspect(slope, aspect);
    DoubleGrid shade = slope;
    for (std::size_t r = 0; r < shade.size(); ++r)
        for (std::size_t c = 0; c < shade[r].size(); ++c) {
            const double s =
                std::sin(Z) * std::sin(slope[r][c]) * std::cos(A - aspect[r][c]) + std::cos(Z) * std::cos(slope[r][c]);
            // A negative value is a surface turned away from the light and becomes black.
            shade[r][c] = s < 0 ? 0 : s;
        }
    // The stretch is relative to this grid: its darkest cell gets 0 and its brightest 0.784313. A
    // completely level grid has one value throughout and gets the upper bound.
    NormalizeGrid(shade, 0, 0.784313);
    return shade;
}

void CHillShade::SlopeAspect(DoubleGrid& heights, DoubleGrid& aspect) const {
    const auto R = static_cast<std::ptrdiff_t>(heights.size());
    const auto C = static_cast<std::ptrdiff_t>(GridShape::Entries(heights));
    // The heights are overwritten with slopes cell by cell while later cells still need the
    // original neighbours, hence the copy.
    const DoubleGrid z = heights;
    GridShape::Reshape(aspect, heights, 0.0);
    // A neighbour outside the grid takes the centre's height, so the surface counts as level
    // beyond the edge.
    auto at = [&](std::ptrdiff_t r, std::ptrdiff_t c, double centre) {
        return r >= 0 && r < R && c >= 0 && c < C ? z[r][c] : centre;
    };
    // The weights 1, 2, 1 add up to 4 on each side and the sides lie two cells apart, hence 8 cell
    // sizes. Heights rising by 1 per cell of size 1 towards E give (4 + 4) / 8 = 1, a slope of 45
    // degrees.
    const double scale = 8 * m_cellSize;
    for (std::ptrdiff_t r = 0; r < R; ++r)
        for (std::ptrdiff_t c = 0; c < C; ++c) {
            const double e = z[r][c];
            const double NW = at(r - 1, c - 1, e), N = at(r - 1, c, e), NE = at(r - 1, c + 1, e);
            const double W = at(r, c - 1, e), E = at(r, c + 1, e);
            const double SW = at(r + 1, c - 1, e), S = at(r + 1, c, e), SE = at(r + 1, c + 1, e);
            const double p = ((2 * E + NE + SE) - (2 * W + NW + SW)) / scale;
            const double q = ((2 * S + SW + SE) - (2 * N + NW + NE)) / scale;
            const double slope = std::max(0.0, std::atan(std::sqrt(p * p + q * q)));
            double direction = 0;
            if (slope > 0) {
                // atan2 answers between -pi and pi; negative angles are moved up by a full turn,
                // so directions run from 0 to 2 pi. Ground rising towards E has p = 1 and q = 0
                // and gets pi. A level cell has no direction and keeps 0.
                direction = std::atan2(q, -p);
                if (direction < 0)
                    direction += 2 * 3.14159265358979323846;
            }
            heights[r][c] = slope;
            aspect[r][c] = direction;
        }
}

// Maps the smallest value to low and the largest to high, linearly in between: 2, 4 and 6 with
// bounds 0 and 1 become 0, 0.5 and 1. An empty grid is left alone, as there is no first value to
// start from.
void NormalizeGrid(DoubleGrid& grid, double low, double high) {
    if (grid.empty() || grid.front().empty())
        return;
    double minimum = grid[0][0], maximum = grid[0][0];
    for (const auto& row : grid)
        for (double v : row) {
            minimum = std::min(minimum, v);
            maximum = std::max(maximum, v);
        }
    const double range = maximum - minimum;
    // Equal values leave a range of 0, which would divide by zero, so the cells take high instead.
    for (auto& row : grid)
        for (double& v : row)
            v = range > 0 ? (v - minimum) / range * (high - low) + low : high;
}
