/*
 * Turns the points of a loaded LAS file into a raster terrain model and then corrects that raster
 * step by step. Generation bins the points into cells, fills large voids from their borders, grows
 * the remaining gaps from neighbouring data and derives the height grid from the cells. Outlier
 * replacement and smoothing then work on the member grids that generation left, and return early
 * while those are empty. The mask changes meaning on the way: during generation 1 is a cell with
 * data, afterwards 1 is a flagged cell. The attribute filter works on grids passed in and leaves
 * the members alone.
 */
#include "CDtmGenerator.h"

#include "CBinaryMorphology.h"
#include "CGreyMorphology.h"
#include "CMaxTree.h"
#include "GridOperations.h"
#include "Limits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

namespace {

// The generator's grids hold single-precision world coordinates: no origin is taken off.
constexpr float WorldOrigin[3] = {0, 0, 0};

// memcpy is used because a header field can start at an offset that is not aligned for a double.
// The caller must keep offset + sizeof value within the header.
double HeaderDouble(const std::uint8_t* header, std::size_t offset) {
    double value;
    std::memcpy(&value, header + offset, sizeof value);
    return value;
}

std::uint32_t HeaderCount(const std::uint8_t* header) {
    std::uint32_t value;
    std::memcpy(&value, header + CLasFile::NumberOfPointRecords, sizeof value);
    return value;
}

// trunc(value) clamped into 0 .. count - 1 (NaN gives 0).
std::size_t CellIndex(double value, std::size_t count) {
    // The negated test sends NaN to 0 together with negative values. count must be at least 1,
    // because count - 1 is unsigned.
    if (!(value > 0))
        return 0;
    const double cell = std::trunc(value);
    // The comparison is made in double before the cast, since casting a double beyond the range of
    // size_t is undefined. With count 21, both 20.7 and 35 give 20.
    return cell >= static_cast<double>(count - 1) ? count - 1 : static_cast<std::size_t>(cell);
}

// A count in cells from a length ratio, saturated at the int range.
std::int32_t CellCount(double value) {
    // NaN would pass through clamp unchanged and cannot be cast to an integer, so it is taken out
    // first; an infinite ratio saturates.
    if (std::isnan(value))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                                                static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}

const std::uint8_t* LoadedHeader(const CLasFile& file, const char* operation) {
    if (file.GetHeader() == nullptr)
        throw std::runtime_error(std::string(operation) + " - no LAS file loaded");
    return file.GetHeader();
}

// The growth shared by void filling and re-interpolation: mask 1 = usable height,
// 0 = to fill, 2 = queued.
template <bool placeAtCentre>
void GrowFromData(CellGrid& cells, IntGrid& mask, float minX, float minY, double resolution, double exponent) {
    GridShape::RequireSameShape(cells, mask);
    const auto rows = static_cast<std::int32_t>(mask.size());
    const auto entries = static_cast<std::int32_t>(GridShape::Entries(mask));
    if (rows == 0 || entries == 0)
        return;
    IntGrid radius;
    // The distance transform needs the cells to fill as its foreground, so the mask is inverted
    // for it and inverted back before the queue is built. radius then tells how far an empty cell
    // lies from data, which later sets the width of its search window.
    InvertMask(mask);
    CBinaryMorphology morphology;
    morphology.SetImage(mask);
    morphology.Prepare();
    morphology.DistanceTransform(radius);
    InvertMask(mask);

    std::deque<std::pair<std::int32_t, std::int32_t>> queue;
    for (std::int32_t g = 0; g < rows; ++g)
        for (std::int32_t e = 0; e < entries; ++e) {
            if (mask[g][e] != 0)
                continue;
            // A cell enters the queue when one of its up to eight neighbours holds data. The value
            // 2 keeps it from being queued again and, as the test asks for exactly 1, from seeding
            // the empty cell beside it in the same scan. Without a data cell the queue stays empty
            // and the grid is left as it is.
            bool seeded = false;
            for (std::int32_t u = std::max(g - 1, 0); u <= std::min(g + 1, rows - 1) && !seeded; ++u)
                for (std::int32_t v = std::max(e - 1, 0); v <= std::min(e + 1, entries - 1); ++v)
                    if (mask[u][v] == 1) {
                        mask[g][e] = 2;
                        queue.emplace_back(g, e);
                        seeded = true;
                        break;
                    }
        }
    while (!queue.empty()) {
        const auto [r, c] = queue.front();
        queue.pop_front();
        // The position has to be set before the height, because InverseDistanceHeight measures
        // distances from it. Row 2 at cell size 0.5 and minX 100 gets x = 101.25.
        if (placeAtCentre) {
            cells[r][c].x = static_cast<float>(r * resolution + minX + resolution / 2);
            cells[r][c].y = static_cast<float>(c * resolution + minY + resolution / 2);
        }
        InverseDistanceHeight(r, c, radius[r][c], cells, mask, exponent);
        // From now on the cell counts as data. The queue is first in, first out, so filling
        // advances ring by ring from the data outwards, and later cells also lean on the heights
        // computed here.
        mask[r][c] = 1;
        for (std::int32_t u = std::max(r - 1, 0); u <= std::min(r + 1, rows - 1); ++u)
            for (std::int32_t v = std::max(c - 1, 0); v <= std::min(c + 1, entries - 1); ++v)
                if (mask[u][v] == 0) {
                    mask[u][v] = 2;
                    queue.emplace_back(u, v);
                }
    }
}

} // namespace

void InverseDistanceHeight(std::int32_t row, std::int32_t entry, std::int32_t radius, CellGrid& cells,
                           const IntGrid& mask, double exponent) {
    const auto rows = static_cast<std::int32_t>(cells.size());
    const auto entries = static_cast<std::int32_t>(cells.empty() ? 0 : cells.front().size());
    if (row < 0 || row >= rows || entry < 0 || entry >= entries)
        return;
    // A negative radius shrinks the window to the target cell alone.
    radius = std::max(radius, 0);
    CellPoint& target = cells[row][entry];
    double sum = 0, total = 0;
    // The radius is capped at the grid size before it is added, so a huge radius cannot overflow
    // the integer sum.
    const std::int32_t lastRow = std::min(rows - 1, row + std::min(radius, rows));
    const std::int32_t lastEntry = std::min(entries - 1, entry + std::min(radius, entries));
    for (std::int32_t u = std::max(0, row - radius); u <= lastRow; ++u)
        for (std::int32_t v = std::max(0, entry - radius); v <= lastEntry; ++v) {
            if (mask[u][v] != 1)
                continue;
            const CellPoint& q = cells[u][v];
            const float dx = target.x - q.x;
            const float dy = target.y - q.y;
            // The base is the squared distance, so the weight is 1 / distance^(2 * exponent). With
            // exponent 0.25 a cell 4 units away has 16^0.25 = 2 and weight 0.5; with exponent 1
            // its weight is 1/16.
            double t = std::pow(static_cast<double>(dx * dx + dy * dy), exponent);
            // A contributing cell at the same position would divide by zero; the tiny value gives
            // it a weight so large that its height practically decides the result.
            if (t == 0)
                t = 0.00000000001;
            const double w = 1 / t;
            sum += w * q.z;
            total += w;
        }
    // No contributing cell: the height stays.
    if (total > 0)
        target.z = static_cast<float>(sum / total);
}

void FillVoidsByInverseDistance(CellGrid& cells, IntGrid& mask, float minX, float minY, double resolution,
                                double exponent) {
    GrowFromData<true>(cells, mask, minX, minY, resolution, exponent);
}

void ReinterpolateMarked(CellGrid& cells, IntGrid& keep, double exponent) {
    // The cells keep their own x and y here, so the extent and cell size go unused and are passed
    // as 0. If keep holds no 1 at all, nothing is recomputed.
    GrowFromData<false>(cells, keep, 0, 0, 0, exponent);
    FillIntGrid(keep, 0);
}

template <bool highest>
void CDtmGenerator::Generate(double requested, double interpolationResolution, const char* operation) {
    const std::uint8_t* header = LoadedHeader(*this, operation);
    const double N = HeaderCount(header);
    const double maxX = HeaderDouble(header, MaxX), minX = HeaderDouble(header, MinX);
    const double maxY = HeaderDouble(header, MaxY), minY = HeaderDouble(header, MinY);

    // Average point spacing, the square root of the area per point: 40000 points on 100 x 100 give
    // 0.5, so a requested 0.25 is raised to 0.5 while a requested 2 stays 2. An extent without
    // area gives 0 or NaN, and the comparison then picks a positive requested size.
    const double spacing = 1 / std::sqrt(N / ((maxY - minY) * (maxX - minX)));
    const double resolution = spacing > requested ? spacing : requested;
    // The extra cell holds points lying exactly on the upper bound: an extent of 10 at cell size
    // 0.5 gives 21 cells, and the largest coordinate falls into cell 20. The counts stay double
    // until they are checked, because the cast to size_t needs a value in range.
    const double nxd = std::trunc((maxX - minX) / resolution + 1);
    const double nyd = std::trunc((maxY - minY) / resolution + 1);
    if (!(resolution > 0))
        throw std::runtime_error(std::string(operation) + " - the grid size is undefined");
    TerrainLimits::CheckGridSize(nxd, nyd, operation);
    const auto nx = static_cast<std::size_t>(nxd);
    const auto ny = static_cast<std::size_t>(nyd);

    // Members are changed from here on, so a request refused by the checks above leaves the
    // previous model as it was.
    m_resolution = resolution;
    m_cells.assign(nx, std::vector<CellPoint>(ny));
    m_mask.assign(nx, std::vector<std::int32_t>(ny, 0));
    m_heights.clear();
    const std::vector<LASPoint*>& records = GetPoints();
    m_points.assign(records.size(), {0, 0, 0});

    for (std::size_t k = 0; k < records.size(); ++k) {
        const std::array<float, 3> p = GetPointCoordinates(*records[k], WorldOrigin);
        m_points[k] = p;
        // A coordinate outside the header's extent is pulled into the nearest edge cell instead of
        // being dropped.
        const std::size_t i = CellIndex((p[0] - minX) / resolution, nx);
        const std::size_t j = CellIndex((p[1] - minY) / resolution, ny);
        CellPoint& cell = m_cells[i][j];
        // The first point of a cell supplies its x and y as well; later points can replace z but
        // not the position.
        if (m_mask[i][j] == 0) {
            m_mask[i][j] = 1;
            cell = {p[0], p[1], p[2]};
        } else if (highest ? p[2] > cell.z : p[2] < cell.z) {
            cell.z = p[2];
        }
    }

    const auto minXf = static_cast<float>(minX);
    const auto minYf = static_cast<float>(minY);
    IntGrid empty = m_mask;
    InvertMask(empty);
    // Large voids go first. The cells filled there carry mask 1 and serve as data for the inverse
    // distance pass, which would otherwise fill these regions itself from their distant borders.
    FillLargeVoids(std::move(empty), interpolationResolution, minXf, minYf);
    FillVoidsByInverseDistance(m_cells, m_mask, minXf, minYf, m_resolution, 0.25);
    CellsToHeights(m_cells, m_heights);
    // With the voids filled, the mask is cleared to hold flags: CheckLowOutliers and Smooth use 1
    // for a cell that was or will be replaced.
    FillIntGrid(m_mask, 0);

    // Spike clip: a height more than 30 above its 3 x 3 opening takes the opening.
    CGreyMorphology morphology;
    morphology.SetImage(m_heights);
    morphology.Prepare();
    morphology.Open(1);
    const DoubleGrid& opened = morphology.Image();
    for (std::size_t i = 0; i < nx; ++i)
        for (std::size_t j = 0; j < ny; ++j)
            if (m_heights[i][j] - opened[i][j] > 30)
                m_heights[i][j] = opened[i][j];
}

void CDtmGenerator::GenerateLowest(double resolution, double interpolationResolution) {
    Generate<false>(resolution, interpolationResolution, "CDtmGenerator::GenerateLowest");
}

void CDtmGenerator::GenerateHighest(double resolution, double interpolationResolution) {
    Generate<true>(resolution, interpolationResolution, "CDtmGenerator::GenerateHighest");
}

// Works in three stages: the empty mask is opened and split into labelled regions, the data cells
// along each rim give a lowest height and a spread, and the deep cells of regions that pass the
// tests are filled. Shallow cells keep mask 0 for a later fill. m_resolution must already belong
// to m_cells.
void CDtmGenerator::FillLargeVoids(IntGrid emptyMask, double interpolationResolution, float minX, float minY) {
    if (m_cells.empty())
        return;
    GridShape::RequireSameShape(emptyMask, m_cells);
    const std::size_t rows = m_cells.size();
    const std::size_t entries = m_cells.front().size();
    // The required depth in cells: an interpolation resolution of 50 at cell size 2 gives 25.
    const std::int32_t n = CellCount(interpolationResolution / m_resolution);

    CBinaryMorphology morphology;
    morphology.SetImage(emptyMask);
    // The opening removes narrow gaps from the empty mask, so scattered empty cells form no
    // region. Distances and labels are both taken from the opened image.
    morphology.SetStructuringElement(2);
    morphology.Prepare();
    morphology.Open();
    IntGrid distance;
    morphology.Prepare();
    morphology.DistanceTransform(distance);
    IntGrid labels = morphology.Image();
    const std::int32_t count = LabelComponents(labels);

    const auto regions = static_cast<std::size_t>(std::max(count, 1));
    std::vector<std::int32_t> largest(regions, 0);
    std::vector<float> mean(regions, 0.0f), deviation(regions, 0.0f);
    std::vector<std::vector<float>> borders(regions);
    // Marks data cells already taken into a border. The marks are shared by all regions, so a cell
    // between two voids counts for the region whose rim reaches it first.
    std::vector<std::vector<std::uint8_t>> counted(rows, std::vector<std::uint8_t>(entries, 0));
    // Labels outside 0 to count - 1 become -1, which keeps the indexing below in range.
    auto regionOf = [&](std::size_t i, std::size_t j) -> std::ptrdiff_t {
        const std::int32_t label = labels[i][j];
        return label >= 0 && label < count ? label : -1;
    };

    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j) {
            const std::ptrdiff_t L = regionOf(i, j);
            if (L < 0)
                continue;
            largest[L] = std::max(largest[L], distance[i][j]);
            // Distance 1 marks the rim of a region. Label 0 collects no border and is not filled
            // later either.
            if (distance[i][j] != 1 || L == 0)
                continue;
            for (std::size_t u = i > 0 ? i - 1 : 0; u <= std::min(i + 1, rows - 1); ++u)
                for (std::size_t v = j > 0 ? j - 1 : 0; v <= std::min(j + 1, entries - 1); ++v) {
                    // Border samples must hold data and lie outside the opened voids; an empty
                    // cell that the opening removed has mask 0 and is passed over.
                    if (m_mask[u][v] == 0 || distance[u][v] != 0 || counted[u][v])
                        continue;
                    counted[u][v] = 1;
                    const float z = m_cells[u][v].z;
                    const auto size = static_cast<float>(borders[L].size());
                    // Running mean, updated before the push so that size is the old count: mean 10
                    // over 2 heights and a new 16 give (2 * 10 + 16) / 3 = 12.
                    mean[L] = (size * mean[L] + z) / (size + 1);
                    borders[L].push_back(z);
                }
        }
    std::vector<float> lowest(regions, 0.0f);
    for (std::size_t L = 0; L < regions; ++L) {
        if (borders[L].empty())
            continue;
        lowest[L] = *std::min_element(borders[L].begin(), borders[L].end());
        float sum = 0;
        for (float z : borders[L])
            sum += (z - mean[L]) * (z - mean[L]);
        deviation[L] = std::sqrt(sum / static_cast<float>(borders[L].size()));
    }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j) {
            const std::ptrdiff_t L = regionOf(i, j);
            if (L < 1 || borders[L].empty())
                continue;
            // A region qualifies when its deepest cell reaches depth n and its border heights have
            // a standard deviation of at most 10; within it, cells at depth n / 2 or more are
            // filled. For n = 25 that starts at depth 12, and the belt outside is left for
            // interpolation between border and interior.
            if (largest[L] >= n && distance[i][j] >= n / 2 && deviation[L] <= 10) {
                m_cells[i][j] = {static_cast<float>(minX + i * m_resolution + m_resolution / 2),
                                 static_cast<float>(minY + j * m_resolution + m_resolution / 2), lowest[L]};
                m_mask[i][j] = 1;
            }
        }
}

// s comes in as a copy of the heights and leaves with closed heights at the candidates and the
// original ones elsewhere. Negating turns pits into peaks, so the area filter of a max-tree, which
// cuts small peaks, fills small pits; the second negation restores the sign.
void CDtmGenerator::MarkLowOutlierCandidates(double lowOutliersSize, DoubleGrid& s, IntGrid& f) const {
    GridShape::RequireSameShape(s, m_heights);
    GridShape::Reshape(f, s, 0);
    NegateGrid(s);
    DoubleGrid levels;
    ScaleToLevels(s, levels, 2000);
    CMaxTree tree(levels, s, 2001);
    // The area limit is the squared size, but at least 25: size 3 gives 25, size 10 gives 100.
    tree.AreaFilter(std::trunc(std::max(lowOutliersSize * lowOutliersSize, 25.0)), 0);
    tree.Reconstruct(s);
    NegateGrid(s);
    // The rise a candidate needs follows the cell size within 1 to 5: cell size 0.25 gives 1, 1.5
    // gives 3 and 4 gives 5.
    const double margin = std::clamp(2 * m_resolution, 1.0, 5.0);
    for (std::size_t i = 0; i < s.size(); ++i)
        for (std::size_t j = 0; j < s[i].size(); ++j) {
            if (s[i][j] - m_heights[i][j] > margin)
                f[i][j] = 1;
            else
                s[i][j] = m_heights[i][j];
        }
}

// A candidate stands when no value in its window lies below its original height; otherwise it gets
// that height back. A candidate at 100 with a closed height of 108 is rejected if the window holds
// a 97, and stays at 108 if the lowest value is 104.
void CDtmGenerator::CheckLowOutliers(double lowOutliersSize) {
    if (m_cells.empty() || m_heights.empty())
        return;
    DoubleGrid s = m_heights;
    IntGrid f;
    MarkLowOutlierCandidates(lowOutliersSize, s, f);
    const std::size_t rows = s.size();
    const std::size_t entries = s.front().size();
    // The window never needs to reach past the grid.
    const auto w = static_cast<std::size_t>(
        std::clamp(std::trunc(lowOutliersSize / m_resolution), 0.0, static_cast<double>(std::max(rows, entries))));
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j) {
            if (f[i][j] != 1)
                continue;
            double b = std::numeric_limits<double>::infinity();
            // The search reads s, where candidates show their raised heights, so a deeper cell of
            // the same pit does not reject this one while it is still a candidate itself. Rejected
            // cells are restored in s at once and seen that way by later windows.
            for (std::size_t u = i > w ? i - w : 0; u <= std::min(rows - 1, i + w); ++u)
                for (std::size_t v = j > w ? j - w : 0; v <= std::min(entries - 1, j + w); ++v)
                    b = std::min(b, s[u][v]);
            if (b < m_heights[i][j]) {
                s[i][j] = m_heights[i][j];
                f[i][j] = 0;
            }
        }
    // The mask is replaced, not merged, and the cells are brought in line with the heights because
    // Smooth interpolates from the cells.
    m_mask = f;
    m_heights = s;
    HeightsToCells(m_heights, m_cells);
}

// Opens the surface with growing radius and records for each cell the largest height lost in one
// step and the step where it happened. The mask is set to 1 here but not cleared, so flags already
// in it survive.
void CDtmGenerator::MarkByProgressiveOpening(const DoubleGrid& heights, IntGrid& mask, double resolution, double factor,
                                             double size, double threshold) const {
    GridShape::RequireSameShape(heights, mask);
    if (heights.empty())
        return;
    const std::size_t rows = heights.size();
    const std::size_t entries = heights.front().size();
    // Past the grid's size every further opening gives the same surface.
    double steps = std::trunc(size / resolution + 0.5);
    // The negated test also catches NaN, so at least one opening is made. Size 10 at cell size 2
    // gives trunc(5.5) = 5 steps.
    if (!(steps >= 2))
        steps = 1;
    const auto n = static_cast<std::int32_t>(std::min(steps, static_cast<double>(std::max(rows, entries) + 1)));
    DoubleGrid current = heights;
    DoubleGrid drop(rows, std::vector<double>(entries, 0.0));
    IntGrid scale(rows, std::vector<std::int32_t>(entries, 0));
    CGreyMorphology morphology;
    for (std::int32_t k = 1; k <= n; ++k) {
        morphology.SetImage(current);
        morphology.Prepare();
        morphology.Open(k);
        const DoubleGrid& opened = morphology.Image();
        for (std::size_t i = 0; i < rows; ++i)
            for (std::size_t j = 0; j < entries; ++j) {
                // The drop is measured against the previous step's result, not the input surface,
                // because current is replaced after each opening.
                const double d = current[i][j] - opened[i][j];
                if (d > drop[i][j]) {
                    drop[i][j] = d;
                    scale[i][j] = k;
                }
            }
        current = opened;
    }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j) {
            // With cell size 1 and factor 0.3, a largest drop at step 4 has the limit 1.2; at step
            // 20 the product 6 is cut to a threshold of 3.
            const double limit = std::min(threshold, resolution * factor * scale[i][j]);
            if (drop[i][j] > limit)
                mask[i][j] = 1;
        }
}

void CDtmGenerator::Smooth(double size, double threshold, double factor) {
    if (m_cells.empty() || m_heights.empty())
        return;
    // Flags left by CheckLowOutliers are still in m_mask, so those cells are interpolated anew
    // together with the ones marked now.
    MarkByProgressiveOpening(m_heights, m_mask, m_resolution, factor, size, threshold);
    IntGrid keep = m_mask;
    InvertMask(keep);
    ReinterpolateMarked(m_cells, keep, 1.0);
    // keep comes back all 0, so the flags are used up and a second call starts from a clear mask.
    m_mask = keep;
    CellsToHeights(m_cells, m_heights);
}

// The points come from the file passed in, which need not be this object, and are binned from that
// file's own minimum; heights supplies just the grid shape. Shape and resolution must match the
// grid the tree was built from, because the same i and j are used to look up its nodes.
void CDtmGenerator::CountExtraReturns(CMaxTree& tree, const DoubleGrid& heights, const CLasFile& generator,
                                      double resolution) const {
    const std::uint8_t* header = LoadedHeader(generator, "CDtmGenerator::CountExtraReturns");
    const double minX = HeaderDouble(header, MinX), minY = HeaderDouble(header, MinY);
    const std::size_t rows = heights.size();
    const std::size_t entries = GridShape::Entries(heights);
    if (rows == 0 || entries == 0)
        return;
    std::vector<std::vector<std::uint32_t>> count(rows, std::vector<std::uint32_t>(entries, 0));
    for (const LASPoint* point : generator.GetPoints()) {
        const std::array<float, 3> p = generator.GetPointCoordinates(*point, WorldOrigin);
        const std::size_t i = CellIndex((p[0] - minX) / resolution, rows);
        const std::size_t j = CellIndex((p[1] - minY) / resolution, entries);
        // A point without a number of returns (outside the standard) adds nothing.
        const std::uint8_t returns = point->GetNumberOfReturns();
        count[i][j] += returns > 0 ? returns - 1u : 0u;
    }
    for (std::size_t i = 0; i < rows; ++i)
        for (std::size_t j = 0; j < entries; ++j)
            tree.Node(tree.NodeOfPixel(i, j)).extraReturns += count[i][j];
    // The subtree sums can be formed only after the loop has given the nodes their own counts.
    tree.SumSubtreeReturns();
}

void CDtmGenerator::RunAttributeFilter(const DoubleGrid& heights, double contrastValue, DoubleGrid& A, DoubleGrid& B,
                                       double zoneCells, std::int64_t zoneCount, double responseThreshold,
                                       double maxReflections, const CLasFile& generator, double resolution) const {
    if (zoneCount < 0 || zoneCount > TerrainLimits::MaxAttributeZones)
        throw std::runtime_error("CDtmGenerator::RunAttributeFilter - a zone count of " + std::to_string(zoneCount) +
                                 " is outside 0 to " + std::to_string(TerrainLimits::MaxAttributeZones));
    if (heights.empty())
        return;
    DoubleGrid levels;
    ScaleToLevels(heights, levels, 2000);
    CMaxTree tree(levels, heights, 2001);
    // Extra returns and zone areas are written into the tree before the filter runs on it, and
    // both reconstructions read the filtered tree.
    CountExtraReturns(tree, heights, generator, resolution);
    tree.CopyAreaToZoneArea();
    std::vector<double> thresholds(static_cast<std::size_t>(zoneCount));
    // Thresholds are evenly spaced from 0: 4 zones with zoneCells 50 give 0, 50, 100 and 150.
    for (std::size_t k = 0; k < thresholds.size(); ++k)
        thresholds[k] = static_cast<double>(k) * zoneCells;
    tree.FilterByAttributeZones(contrastValue, responseThreshold, maxReflections, thresholds);
    tree.ReconstructZoneClass(B);
    tree.Reconstruct(A);
}
