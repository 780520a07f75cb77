/*
 * Copies a terrain grid's cells, finds its flat regions, tests or reshapes them one by one and
 * writes colours for the chosen ones into the grid's vertex colours. The four operations share one
 * path: Grid checks that the terrain is usable, FlatRegions labels the regions, and ColourRegions
 * paints a grid of labels. Three of them also cut a window around each region, so that masks,
 * closings and traces run on a small part of the grid. The closing radius is static, so a run of
 * MarkClosedRegions by one object affects the next run by another.
 */
#include "CRoadExtraction.h"

#include "CBinaryMorphology.h"
#include "CDtmGrid.h"
#include "GridOperations.h"

#include <Common/DebugOutput.h>
#include <Common/ProgramLog.h>
#include <Common/RuntimeRand.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <locale>
#include <sstream>
#include <string>

std::int32_t CRoadExtraction::s_closingRadius = 0;

namespace {

// Direction d of the boundary trace as (row offset, column offset).
constexpr int TraceSteps[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
// The neighbour a river boundary cell is compared with, by compass direction 1 to 8.
constexpr int RiverNeighbours[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};

// Callers pass float values, whose longest form has 45 characters (sign, 39 digits, point, four
// decimals), so 64 bytes suffice. The text does not depend on the locale.
std::string Fixed4(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, result.ptr);
}

// The sum is formed in 64 bits and then clamped, so a large label sum cannot wrap to a negative
// value, which ColourRegions would skip: 2147483647 + 5 stays 2147483647.
std::int32_t SaturatedAdd(std::int32_t a, std::int64_t b) {
    const std::int64_t sum = static_cast<std::int64_t>(a) + b;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

// The rows and columns a region's work needs: its bounding box widened by a margin
// and clipped to the grid. A closing of radius r changes nothing farther than r from
// the region and reads nothing farther than 2r, so a margin above 2r gives the same
// result on the window as on the whole grid.
struct Window {
    std::size_t row0 = 0, row1 = 0, column0 = 0, column1 = 0; // half-open
};

// The result is indexed by the label itself; entry 0 belongs to the background and stays empty.
// With a margin of 6 in a grid of 100 rows, a region on rows 10 to 12 gets row0 = 4 and row1 = 19.
std::vector<Window> RegionWindows(const IntGrid& labels, std::int32_t count, std::int64_t margin) {
    struct Box {
        // Starts inverted, with the minimum above the maximum, so that the first cell sets both
        // ends and a label without cells can be told apart below.
        std::size_t r0 = std::numeric_limits<std::size_t>::max(), r1 = 0, c0 = std::numeric_limits<std::size_t>::max(),
                    c1 = 0;
    };
    std::vector<Box> boxes(static_cast<std::size_t>(std::max(count, 1)));
    const std::size_t R = labels.size(), C = R ? labels.front().size() : 0;
    for (std::size_t r = 0; r < R; ++r)
        for (std::size_t c = 0; c < C; ++c) {
            const std::int32_t v = labels[r][c];
            if (v <= 0 || v >= count)
                continue;
            Box& b = boxes[static_cast<std::size_t>(v)];
            b.r0 = std::min(b.r0, r), b.r1 = std::max(b.r1, r);
            b.c0 = std::min(b.c0, c), b.c1 = std::max(b.c1, c);
        }
    // The cap keeps b.r1 + m + 1 from overflowing, yet lies well above the margin of the largest
    // closing radius, about 2^32. A negative margin would become a huge unsigned number, hence the
    // lower bound.
    const auto m = static_cast<std::size_t>(std::clamp<std::int64_t>(margin, 0, std::int64_t{1} << 40));
    std::vector<Window> windows(boxes.size());
    for (std::size_t v = 1; v < boxes.size(); ++v) {
        const Box& b = boxes[v];
        if (b.r0 > b.r1)
            continue;
        // The indices are unsigned, so the subtraction is guarded: row 3 with a margin of 6 starts
        // at 0 instead of wrapping.
        windows[v] = Window{b.r0 > m ? b.r0 - m : 0, std::min(R, b.r1 + m + 1), b.c0 > m ? b.c0 - m : 0,
                            std::min(C, b.c1 + m + 1)};
    }
    return windows;
}

IntGrid Crop(const IntGrid& grid, const Window& w) {
    IntGrid out;
    out.reserve(w.row1 - w.row0);
    for (std::size_t r = w.row0; r < w.row1; ++r)
        out.emplace_back(grid[r].begin() + static_cast<std::ptrdiff_t>(w.column0),
                         grid[r].begin() + static_cast<std::ptrdiff_t>(w.column1));
    return out;
}

// AddWeightedMask of a window's mask into the whole target.
void AddWeightedWindow(IntGrid& target, const IntGrid& mask, std::int32_t w, const Window& window) {
    for (std::size_t r = 0; r < mask.size(); ++r)
        for (std::size_t c = 0; c < mask[r].size(); ++c)
            if (mask[r][c] != 0) {
                std::int32_t& cell = target[window.row0 + r][window.column0 + c];
                cell = SaturatedAdd(cell, static_cast<std::int64_t>(w) * mask[r][c]);
            }
}

// The value falls as the boundary gets longer, because the divisor grows with the square of its
// length. An empty trace gives NaN, which fails the comparison in ExtractRoads, so that such a
// region is not painted.
float Elongation(std::int64_t area, std::size_t perimeter) {
    if (perimeter == 0)
        return std::numeric_limits<float>::quiet_NaN();
    const auto p = static_cast<float>(perimeter);
    return static_cast<float>(area) / (p * p);
}

} // namespace

// The shape check comes first because the loops run over the mask and index the target without a
// test.
void AddWeightedMask(IntGrid& target, const IntGrid& mask, std::int32_t w) {
    GridShape::RequireSameShape(target, mask);
    AddWeightedWindow(target, mask, w, Window{0, target.size(), 0, target.empty() ? 0 : target.front().size()});
}

void DebugPrintNumber(double value) {
    std::ostringstream out;
    // Keeps the decimal point and digit grouping independent of the global locale.
    out.imbue(std::locale::classic());
    out << value;
    Dalvo::DebugOutput(out.str());
}

// A null grid is accepted; the operations then return without work. The lifetime token is kept as
// a weak pointer, so it reports the end of the grid without delaying it.
CRoadExtraction::CRoadExtraction(CDtmGrid* grid) : m_pGrid(grid) {
    if (grid != nullptr)
        m_gridLifetime = grid->Lifetime();
    Dalvo::AppendToLog("CRoadExtraction\n");
}

void CRoadExtraction::Release() {
    m_pGrid = nullptr;
    m_gridLifetime.reset();
    m_cells.clear();
    m_cells.shrink_to_fit();
}

CDtmGrid* CRoadExtraction::Grid() {
    // Expiry is tested before the first dereference, since the raw pointer cannot show that the
    // grid is gone.
    if (m_pGrid != nullptr && m_gridLifetime.expired())
        Release();
    if (m_pGrid == nullptr || m_pGrid->m_cells.size() < 2 || m_pGrid->m_pBuffer == nullptr)
        return nullptr;
    // Later loops use one column count for all rows and three colour floats per vertex, so ragged
    // rows or a colour array of another length make the grid unusable.
    const std::size_t columns = m_pGrid->GetColumnCount();
    for (const auto& row : m_pGrid->m_cells)
        if (row.size() != columns)
            return nullptr;
    if (columns == 0 || m_pGrid->m_pBuffer->colours.size() != m_pGrid->GetVertexCount() * 3)
        return nullptr;
    return m_pGrid;
}

// The mask is inverted before the size filter, so that filter and labelling work on the flat
// cells. Labels are given after small regions are gone, so the result counts the survivors plus
// one for the background. The deviation flag adds a line of debugger output and does not affect
// the labels.
std::int32_t CRoadExtraction::FlatRegions(const CellGrid& cells, std::int64_t minimum, bool deviation, IntGrid& labels,
                                          IntGrid& directions) const {
    DoubleGrid H;
    CellsToHeights(cells, H);
    GridShape::Reshape(directions, H, 0);
    FillIntGrid(directions, 0);
    CompassEdgeResponse(H, directions, 10);
    if (deviation)
        LocalMeanDeviation(H);
    IntGrid M;
    TruncateToIntGrid(H, M);
    InvertMask(M);
    CBinaryMorphology morphology;
    morphology.SetImage(M);
    morphology.Prepare();
    morphology.RemoveSmallComponents(minimum);
    labels = morphology.Image();
    return LabelComponents(labels);
}

void CRoadExtraction::ExtractRoads() {
    CDtmGrid* grid = Grid();
    if (grid == nullptr)
        return;
    m_cells = grid->m_cells;
    IntGrid L, D;
    const std::int32_t u = FlatRegions(m_cells, 50, true, L, D);
    IntGrid O;
    GridShape::Reshape(O, L, 0);
    // The margin of 6 belongs to the radius 2 set below; if that radius grows, the margin must
    // grow too, to stay above twice the radius.
    const std::vector<Window> windows = RegionWindows(L, u, 2 * 2 + 2);
    for (std::int32_t v = 1; v < u; ++v) {
        const Window& window = windows[static_cast<std::size_t>(v)];
        IntGrid V = RegionMask(Crop(L, window), v);
        CBinaryMorphology morphology;
        morphology.SetImage(V);
        morphology.Prepare();
        morphology.SetStructuringElement(2);
        morphology.Close();
        // Taken before InnerBoundary, because the closed region is what gets painted, while the
        // boundary image E is used for measuring.
        V = morphology.Image();
        IntGrid boundary = V;
        morphology.InnerBoundary(boundary);
        const IntGrid& E = morphology.Image();
        const std::size_t P = TraceBoundary(E).size();
        // Counts boundary cells, not the area inside. A closed loop of 60 cells traced in 62
        // entries gives 60 / 3844 = 0.0156 and is refused; 80 cells in 82 entries give 80 / 6724 =
        // 0.0119 and are accepted.
        const std::int64_t A = CountPositive(E);
        const float e = Elongation(A, P);
        std::string trace = "\nRegion " + std::to_string(v) + "C\tMy Elongation: " + Fixed4(e);
        if (e < 0.015f) {
            AddWeightedWindow(O, V, v, window);
            trace += '@';
        }
        Dalvo::DebugOutput(trace);
    }
    // Closing can make regions overlap, and their labels then add up. Two labels below u sum to
    // less than 2 * u, so the doubled palette has an entry for that sum; the test keeps the
    // doubling within the int range.
    ColourRegions(O,
                  u > std::numeric_limits<std::int32_t>::max() / 2 ? std::numeric_limits<std::int32_t>::max() : 2 * u);
}

void CRoadExtraction::ExtractRivers() {
    CDtmGrid* grid = Grid();
    if (grid == nullptr)
        return;
    m_cells = grid->m_cells;
    IntGrid L, D;
    const std::int32_t u = FlatRegions(m_cells, 50, false, L, D);
    IntGrid O;
    GridShape::Reshape(O, L, 0);
    const std::vector<Window> windows = RegionWindows(L, u, 1);
    for (std::int32_t l = 1; l < u; ++l) {
        Dalvo::DebugOutput("\nRegion " + std::to_string(l) + "\n");
        const Window& window = windows[static_cast<std::size_t>(l)];
        // The region is not closed here, so regions cannot overlap and O receives plain labels,
        // for which a palette of u colours is enough.
        const IntGrid V = RegionMask(Crop(L, window), l);
        const std::vector<BoundaryPoint> B = TraceBoundary(V);
        float s = 0;
        std::string trace;
        for (std::size_t m = 0; m < B.size(); ++m) {
            // Trace positions count from the window's corner, while D and m_cells cover the whole
            // grid.
            const std::size_t o = window.row0 + static_cast<std::size_t>(B[m].row);
            const std::size_t t = window.column0 + static_cast<std::size_t>(B[m].column);
            trace += std::to_string(m);
            const std::int32_t k = D[o][t];
            if (k >= 1 && k <= 8) {
                // A step of -1 converts to the largest std::size_t, and unsigned addition wraps it
                // round to o - 1.
                const std::size_t no = o + static_cast<std::size_t>(RiverNeighbours[k][0]);
                const std::size_t nt = t + static_cast<std::size_t>(RiverNeighbours[k][1]);
                trace += "(" + std::to_string(no) + ",  " + std::to_string(nt) + ")\n";
                s += m_cells[o][t].z - m_cells[no][nt].z;
            }
        }
        if (!trace.empty())
            Dalvo::DebugOutput(trace);
        // Entries without a direction add nothing to the sum but still count in the divisor, and
        // cells visited twice weigh twice. Differences summing to -0.6 over 20 entries give -0.03,
        // which is below the limit, so the region is painted.
        s = B.empty() ? 0.0f : s / static_cast<float>(B.size());
        Dalvo::DebugOutput("\nDiff: " + Fixed4(s));
        if (s < -0.01f)
            AddWeightedWindow(O, V, l, window);
    }
    ColourRegions(O, u);
}

// Elongation here uses the whole closed area, unlike the boundary count in ExtractRoads, so the
// two printed values are not comparable. It is only reported; regions are painted whatever its
// value.
void CRoadExtraction::MarkClosedRegions() {
    CDtmGrid* grid = Grid();
    if (grid == nullptr)
        return;
    const CellGrid cells = grid->m_cells;
    IntGrid L, D;
    const std::int32_t u = FlatRegions(cells, 50, false, L, D);
    IntGrid O;
    GridShape::Reshape(O, L, 0);
    const std::int32_t r = s_closingRadius;
    // Computed in 64 bits because twice a large radius exceeds the int range.
    const std::vector<Window> windows = RegionWindows(L, u, 2 * static_cast<std::int64_t>(r) + 2);
    for (std::int32_t v = 1; v < u; ++v) {
        const Window& window = windows[static_cast<std::size_t>(v)];
        IntGrid V = RegionMask(Crop(L, window), v);
        CBinaryMorphology morphology;
        morphology.SetImage(V);
        morphology.Prepare();
        morphology.SetStructuringElement(r);
        morphology.Close();
        V = morphology.Image();
        const std::size_t P = TraceBoundary(V).size();
        const std::int64_t A = CountPositive(V);
        const float e = Elongation(A, P);
        AddWeightedWindow(O, V, v, window);
        Dalvo::DebugOutput("\nRegion " + std::to_string(v) + "\tMy Elongation: " + Fixed4(e) +
                           " \tWindowSize: " + std::to_string(r));
    }
    // Overlap sums can pass the palette here: with u = 10, labels 6 and 8 add up to 14 and take
    // entry 9.
    ColourRegions(O, u);
    if (s_closingRadius < std::numeric_limits<std::int32_t>::max())
        ++s_closingRadius;
}

void CRoadExtraction::MarkFlatRegions() {
    CDtmGrid* grid = Grid();
    if (grid == nullptr)
        return;
    m_cells = grid->m_cells;
    IntGrid L, D;
    const std::int32_t u = FlatRegions(m_cells, 10, false, L, D);
    ColourRegions(L, u);
}

// Other regions inside the same window become 0, so they cannot merge into the closing or divert
// the trace.
IntGrid CRoadExtraction::RegionMask(const IntGrid& labels, std::int32_t v) const {
    IntGrid mask;
    GridShape::Reshape(mask, labels, 0);
    for (std::size_t r = 0; r < labels.size(); ++r)
        for (std::size_t c = 0; c < mask[r].size(); ++c)
            mask[r][c] = labels[r][c] == v ? 1 : 0;
    return mask;
}

// A 2 x 2 block gives (0,0), (1,0), (1,1), (0,1), (0,0), (1,0): a simple loop of N cells has N + 2
// entries. An empty mask gives no entry and a single cell gives one.
std::vector<BoundaryPoint> CRoadExtraction::TraceBoundary(const IntGrid& mask) const {
    std::vector<BoundaryPoint> trace;
    const auto R = static_cast<std::int64_t>(mask.size());
    const auto C = static_cast<std::int64_t>(GridShape::Entries(mask));
    auto positive = [&](std::int64_t r, std::int64_t c) {
        return r >= 0 && r < R && c >= 0 && c < C && mask[r][c] > 0;
    };
    std::int64_t sr = -1, sc = -1;
    for (std::int64_t r = 0; r < R && sr < 0; ++r)
        for (std::int64_t c = 0; c < C; ++c)
            if (mask[r][c] > 0) {
                sr = r, sc = c;
                break;
            }
    if (sr < 0)
        return trace;
    trace.push_back({static_cast<std::int32_t>(sr), static_cast<std::int32_t>(sc), -1});
    std::int64_t cr = -1, cc = -1;
    int back = 0;
    // The start is the first positive cell in row order, so the row above and the cell to its left
    // hold none, and the search begins on background.
    for (int d = 0; d < 8; ++d)
        if (positive(sr + TraceSteps[d][0], sc + TraceSteps[d][1])) {
            cr = sr + TraceSteps[d][0], cc = sc + TraceSteps[d][1];
            // Opposite steps lie four apart in TraceSteps: after step 3, (1, 0), the way back is
            // step 7, (-1, 0).
            back = (d + 4) % 8;
            trace.push_back({static_cast<std::int32_t>(cr), static_cast<std::int32_t>(cc), static_cast<double>(back)});
            break;
        }
    if (cr < 0)
        return trace;
    // The second element as a cell entered from one direction: a line is walked there
    // and back before its second cell is entered the first way again.
    const std::int64_t secondRow = cr, secondColumn = cc;
    const int secondBack = back;
    // The trace returns to its start; the bound only guards against a mask it never leaves.
    const std::int64_t bound = 8 * R * C + 8;
    for (std::int64_t steps = 0; steps < bound; ++steps) {
        bool moved = false;
        // The search starts one step past the cell just left and reaches that cell last, at k = 8,
        // which lets the trace turn round at a dead end.
        for (int k = 1; k <= 8; ++k) {
            const int d = (back + k) % 8;
            const std::int64_t nr = cr + TraceSteps[d][0], nc = cc + TraceSteps[d][1];
            if (!positive(nr, nc))
                continue;
            const std::int64_t pr = cr, pc = cc;
            cr = nr, cc = nc;
            back = (d + 4) % 8;
            trace.push_back({static_cast<std::int32_t>(cr), static_cast<std::int32_t>(cc), static_cast<double>(back)});
            // The flag first tells whether the trace is complete, and is then reused to tell that
            // a step was taken.
            moved = (pr == sr && pc == sc) || (cr == secondRow && cc == secondColumn && back == secondBack);
            if (moved)
                return trace;
            moved = true;
            break;
        }
        if (!moved)
            break;
    }
    return trace;
}

std::int64_t CRoadExtraction::CountPositive(const IntGrid& grid) const {
    const std::size_t C = GridShape::Entries(grid);
    std::int64_t count = 0;
    for (const auto& row : grid)
        for (std::size_t c = 0; c < C; ++c)
            count += row[c] > 0 ? 1 : 0;
    return count;
}

// Border windows shrink instead of being padded, so in a grid of at least 3 x 3 a corner averages
// 4 cells and an edge cell 6. A single row 0, 3, 6 has the means 1.5, 3, 4.5 and prints 1.22474.
void CRoadExtraction::LocalMeanDeviation(const DoubleGrid& grid) const {
    const auto R = static_cast<std::int64_t>(grid.size());
    const auto C = static_cast<std::int64_t>(GridShape::Entries(grid));
    if (R == 0 || C == 0)
        return;
    DoubleGrid means(static_cast<std::size_t>(R), std::vector<double>(static_cast<std::size_t>(C)));
    double total = 0;
    for (std::int64_t r = 0; r < R; ++r)
        for (std::int64_t c = 0; c < C; ++c) {
            double sum = 0;
            int count = 0;
            for (std::int64_t i = std::max<std::int64_t>(0, r - 1); i <= std::min(R - 1, r + 1); ++i)
                for (std::int64_t j = std::max<std::int64_t>(0, c - 1); j <= std::min(C - 1, c + 1); ++j) {
                    sum += grid[i][j];
                    ++count;
                }
            means[r][c] = sum / count;
            total += means[r][c];
        }
    const double cells = static_cast<double>(R * C);
    const double mu = total / cells;
    double squares = 0;
    for (const auto& row : means)
        for (double m : row)
            squares += (m - mu) * (m - mu);
    DebugPrintNumber(std::sqrt(squares / cells));
}

void CRoadExtraction::ColourRegions(const IntGrid& labels, std::int32_t n) {
    CDtmGrid* grid = Grid();
    if (grid == nullptr || n < 1)
        return;
    GridShape::RequireSameShape(labels, grid->m_cells);
    // Every entry draws its two numbers, as the palette of n colours does; only the
    // entries that labels can reach are kept.
    std::int32_t highest = 0;
    for (const auto& row : labels)
        for (std::int32_t k : row)
            highest = std::max(highest, k);
    // With n = 10 and a highest label of 14 there are 10 entries; with a highest label of 3 there
    // are 4.
    std::vector<std::array<float, 3>> palette(static_cast<std::size_t>(std::min(n, std::max(highest, 0) + 1)));
    palette[0] = {1, 1, 1};
    for (std::int32_t k = 1; k < n; ++k) {
        const double h = Dalvo::rand() * (1.0 / 32768);
        const double s = Dalvo::rand() * (1.0 / 32768);
        if (static_cast<std::size_t>(k) >= palette.size())
            continue;
        const std::array<double, 3> colour = RegionColour(h, s, 0.5);
        palette[static_cast<std::size_t>(k)] = {static_cast<float>(colour[0]), static_cast<float>(colour[1]),
                                                static_cast<float>(colour[2])};
    }
    std::vector<float> colours = grid->m_pBuffer->ReadColours();
    const std::size_t C = grid->GetColumnCount();
    for (std::size_t r = 0; r < labels.size(); ++r)
        for (std::size_t c = 0; c < C; ++c) {
            const std::int32_t k = labels[r][c];
            // Such cells keep the colour they had, including paint from an earlier operation.
            if (k <= 0)
                continue;
            const std::array<float, 3>& colour =
                palette[std::min<std::size_t>(static_cast<std::size_t>(k), static_cast<std::size_t>(n) - 1)];
            // Vertices lie row by row: row 2, column 3 of a grid with 5 columns starts at float
            // 39.
            std::copy(colour.begin(), colour.end(), colours.begin() + static_cast<std::ptrdiff_t>((r * C + c) * 3));
        }
    grid->m_pBuffer->SetColours(grid->GetVertexCount(), colours);
}

std::array<double, 3> CRoadExtraction::RegionColour(double hue, double saturation, double lightness) {
    constexpr double Radians = 0.017453293005625408;
    auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
    const double H = 360 * hue;
    // Shifted, clamped cosines give the pure hue: hue 0 yields about (1, 0, 0).
    std::array<double, 3> x{clamp(std::cos(H * Radians) + 0.5), 1 - clamp(std::cos((H + 60) * Radians) + 0.5),
                            1 - clamp(std::cos((60 - H) * Radians) + 0.5)};
    for (double& channel : x) {
        // Saturation pulls the channel towards the lightness, then lightness shifts it towards
        // black or white. Red at saturation 0.5 and lightness 0.5 becomes (0.75, 0.25, 0.25); the
        // second term is 0 at lightness 0.5.
        const double x1 = (channel - lightness) * saturation + lightness;
        channel = x1 + 2 * (lightness - 0.5) * (lightness < 0.5 ? x1 : 1 - x1);
    }
    return x;
}
