/*
 * Prepares plain data for the viewer: height image checks, randomly placed vegetation, and map
 * points and lines converted to scene vertices. Vegetation is scattered block by block over the
 * terrain grid, and points that pass a height threshold are sorted into two runs of one vertex
 * list. Points and lines are moved to an origin at the centre of the area, with map height
 * becoming scene y and map north becoming scene z. Points outside the area are dropped, while
 * conductor segments are cut at its edge.
 */
#include <Arb/Components/Viewer3D/SceneData.h>

#include <Arb/Components/Viewer3D/ViewerMath.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace Arb::Components::impl {

float FloatImage::Clamped(int column, int row) const {
    // Needed before the clamp, whose upper bound would be -1 for an empty image, below the lower
    // one.
    if (Empty())
        return 0.0f;
    return At(std::clamp(column, 0, width - 1), std::clamp(row, 0, height - 1));
}

// A height of exactly 0 counts as missing, just like NaN, so an empty or all-zero image has no
// data.
bool HasHeightData(const FloatImage& image) {
    return std::any_of(image.pixels.begin(), image.pixels.end(), [](float v) { return !std::isnan(v) && v != 0.0f; });
}

// Averages only finite, non-zero pixels: {0, NaN, 200, 300} gives 250. The sum is kept in double
// so that many pixels do not wear away its precision. Without a usable pixel the result is 0.
float MeanHeight(const FloatImage& image) {
    double sum = 0;
    std::size_t count = 0;
    for (float v : image.pixels)
        if (std::isfinite(v) && v != 0.0f) {
            sum += v;
            ++count;
        }
    return count > 0 ? static_cast<float>(sum / static_cast<double>(count)) : 0.0f;
}

// Infinite values stay. HasHeightData gives the same answer before and after, since it treats NaN
// and 0 alike.
void ReplaceNoDataWithZero(FloatImage& image) {
    for (float& v : image.pixels)
        if (std::isnan(v))
            v = 0.0f;
}

// A density below 1 is raised to 1, which keeps the block step positive and the range of m_cell
// valid; that range includes both ends.
VegetationPlacer::VegetationPlacer(const FloatImage& terrain, float halfWidth, float halfDepth, int density,
                                   std::mt19937& random)
    : m_terrain(terrain), m_halfWidth(halfWidth), m_halfDepth(halfDepth), m_density(std::max(density, 1)),
      m_random(random), m_cell(0, std::max(density, 1) - 1) {}

// Starts stay strictly below size - density, so each block fits completely: size 10 with density 4
// gives 0 and 4, size 8 gives only 0, and a size not above the density gives none.
std::vector<int> VegetationPlacer::BlockStarts(int size) const {
    std::vector<int> starts;
    for (int c = 0; c < size - m_density; c += m_density)
        starts.push_back(c);
    return starts;
}

// Each of the four attempts that passes adds a vertex, so one call yields between none and four.
// Rejected attempts draw fewer random numbers, so changing an image or a threshold also shifts all
// later positions of a seeded run.
void VegetationPlacer::PlaceInBlock(int c, int r, const FloatImage& vegetation, float threshold,
                                    std::vector<VegetationVertex>& out) {
    const float w = static_cast<float>(m_terrain.width);
    const float h = static_cast<float>(m_terrain.height);
    for (int attempt = 0; attempt < 4; ++attempt) {
        const int col = c + m_cell(m_random);
        const int row = r + m_cell(m_random);
        // An image of another size than the terrain is read at its nearest pixel.
        const float ground = m_terrain.Clamped(col, row);
        const float f = vegetation.Clamped(col, row);
        const float g = ground + f + 1.0f;
        // NaN in either image carries through the sum, so a single test covers both.
        if (std::isnan(g) || f < threshold)
            continue;
        // Vegetation height as a share of 30: 15 gives 0.5, and 45 is held at 1.
        const float index = std::clamp(InverseLerp(0.0f, 30.0f, f), 0.0f, 1.0f);
        // The fraction moves the point off the pixel corner. With 100 columns and half width 50,
        // column 25 plus 0.5 lands at x = -24.5.
        const float x = Remap(0.0f, w, -m_halfWidth, m_halfWidth, static_cast<float>(col) + m_fraction(m_random));
        // The range is reversed because row 0 is the northern edge, where z is largest.
        const float z = Remap(0.0f, h, m_halfDepth, -m_halfDepth, static_cast<float>(row) + m_fraction(m_random));
        out.push_back({x, g, z, index});
    }
}

namespace {

// One image to scatter: the lowest height accepted and how often PlaceInBlock runs per block. The
// pointer is only used during the call to Place.
struct Pass {
    const FloatImage* image;
    float threshold;
    int times;
    bool first; // into the first run
};

VegetationPoints Place(const FloatImage& terrain, std::initializer_list<Pass> passes, float halfWidth, float halfDepth,
                       int density, std::mt19937& random) {
    VegetationPoints result;
    if (terrain.Empty())
        return result;
    VegetationPlacer placer(terrain, halfWidth, halfDepth, density, random);
    std::vector<VegetationVertex> first;
    std::vector<VegetationVertex> second;
    const std::vector<int> rows = placer.BlockStarts(terrain.height);
    for (int c : placer.BlockStarts(terrain.width))
        for (int r : rows)
            for (const Pass& pass : passes) {
                // A missing image skips just its own pass; the other passes still run.
                if (pass.image->Empty())
                    continue;
                for (int i = 0; i < pass.times; ++i)
                    placer.PlaceInBlock(c, r, *pass.image, pass.threshold, pass.first ? first : second);
            }
    // The counts are taken before the move, which leaves the size of first unspecified. They mark
    // where the second run starts in the joined list.
    result.firstCount = static_cast<int>(first.size());
    result.secondCount = static_cast<int>(second.size());
    result.vertices = std::move(first);
    result.vertices.insert(result.vertices.end(), second.begin(), second.end());
    return result;
}

} // namespace

VegetationPoints PlaceVegetation(const FloatImage& terrain, const FloatImage& low, const FloatImage& medium,
                                 const FloatImage& high, float halfWidth, float halfDepth, int density,
                                 std::mt19937& random) {
    // Three calls of four attempts allow up to 12 high points per block in the first run; medium
    // (12) and low (8) share the second.
    return Place(terrain, {{&high, 1.3f, 3, true}, {&medium, 0.4f, 3, false}, {&low, 0.15f, 2, false}}, halfWidth,
                 halfDepth, density, random);
}

VegetationPoints PlacePrediction(const FloatImage& terrain, const FloatImage& medium, const FloatImage& high,
                                 float halfWidth, float halfDepth, int density, std::mt19937& random) {
    // One call per image, so at most four points of each kind per block.
    return Place(terrain, {{&high, 2.0f, 1, true}, {&medium, 0.5f, 1, false}}, halfWidth, halfDepth, density, random);
}

std::vector<PositionVertex> ScenePoints(std::span<const MapPoint> points, double originX, double originY,
                                        float halfWidth, float halfDepth) {
    std::vector<PositionVertex> vertices;
    vertices.reserve(points.size());
    for (const MapPoint& p : points) {
        // The subtraction is done in double before narrowing: a float near 500000 has steps of
        // 1/32, which would show as jitter in the scene. Points exactly on the edge are kept.
        const float x = static_cast<float>(p.x - originX);
        const float z = static_cast<float>(p.y - originY);
        if (x < -halfWidth || x > halfWidth || z < -halfDepth || z > halfDepth)
            continue;
        vertices.push_back({x, static_cast<float>(p.height), z});
    }
    return vertices;
}

// Throws when the image holds nothing but zeros and NaN, or is empty; the box only serves the
// message.
void RequireHeightData(const FloatImage& terrain, float minX, float minY, float maxX, float maxY) {
    if (HasHeightData(terrain))
        return;
    char text[256];
    std::snprintf(text, sizeof text, "Height map is not available for bounding box [%f %f, %f %f]", minX, minY, maxX,
                  maxY);
    throw std::runtime_error(text);
}

namespace {

// The part of the segment a-b inside the box, as parameters 0 <= t0 <= t1 <= 1 along it
// (Liang and Barsky); false when none of it lies inside.
bool ClipToBox(const MapPoint3& a, const MapPoint3& b, double minX, double minY, double maxX, double maxY, double& t0,
               double& t1) {
    t0 = 0;
    t1 = 1;
    const double dx = b.x - a.x, dy = b.y - a.y;
    // One entry per side: min x, max x, min y, max y. Negative p means the segment enters across
    // that side and raises t0, positive p means it leaves and lowers t1. From x = -50 to 150 with
    // a box of 0 to 100, the results are 0.25 and 0.75.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {a.x - minX, maxX - a.x, a.y - minY, maxY - a.y};
    for (int k = 0; k < 4; ++k) {
        // Parallel to this side: either wholly outside it, or not limited by it.
        if (p[k] == 0) {
            if (q[k] < 0)
                return false;
            continue;
        }
        const double t = q[k] / p[k];
        if (p[k] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
    }
    return t0 <= t1;
}

// The height is interpolated along with the position, so a cut conductor keeps its slope.
MapPoint3 Along(const MapPoint3& a, const MapPoint3& b, double t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

} // namespace

// Returns vertices in pairs, two per segment, so neighbouring segments repeat their shared point.
// A part with fewer than two points adds nothing.
std::vector<PositionVertex> ConductorSegments(std::span<const LineObject> objects, double minX, double minY,
                                              double maxX, double maxY, int terrainWidth, int terrainHeight,
                                              float halfWidth, float halfDepth) {
    std::vector<PositionVertex> segments;
    const float wc = static_cast<float>(terrainWidth - 1);
    const float hc = static_cast<float>(terrainHeight - 1);
    // Truncating towards zero also accepts points less than one pixel outside: with 101 columns
    // over 0 to 1000, x = -5 gives -0.5, which becomes 0. Such points are used uncut.
    const auto onGrid = [&](const MapPoint3& p) {
        const float col =
            std::trunc(Remap(static_cast<float>(minX), static_cast<float>(maxX), 0.0f, wc, static_cast<float>(p.x)));
        const float row =
            std::trunc(Remap(static_cast<float>(minY), static_cast<float>(maxY), 0.0f, hc, static_cast<float>(p.y)));
        return col >= 0 && col <= wc && row >= 0 && row <= hc;
    };
    const auto scene = [&](const MapPoint3& p) {
        return PositionVertex{
            Remap(static_cast<float>(minX), static_cast<float>(maxX), -halfWidth, halfWidth, static_cast<float>(p.x)),
            static_cast<float>(p.z),
            Remap(static_cast<float>(minY), static_cast<float>(maxY), -halfDepth, halfDepth, static_cast<float>(p.y))};
    };
    if (terrainWidth <= 0 || terrainHeight <= 0)
        return segments;
    // A conductor runs on from span to span far beyond the area: a segment that leaves the grid
    // is cut at the area's edge, its height taken along it, so the span's conductors reach the
    // edge instead of being dropped with the whole line.
    for (const LineObject& object : objects)
        for (const auto& part : object.parts)
            for (size_t k = 0; k + 1 < part.size(); ++k) {
                const MapPoint3& a = part[k];
                const MapPoint3& b = part[k + 1];
                const bool aOn = onGrid(a), bOn = onGrid(b);
                if (aOn && bOn) {
                    segments.push_back(scene(a));
                    segments.push_back(scene(b));
                    continue;
                }
                double t0 = 0, t1 = 1;
                // The second test drops segments that only touch the box in a single point and
                // would have no length.
                if (!ClipToBox(a, b, minX, minY, maxX, maxY, t0, t1) || !(t0 < t1))
                    continue;
                // An end on the grid is kept exactly; only an end off the grid is replaced by the
                // cut point.
                segments.push_back(scene(aOn ? a : Along(a, b, t0)));
                segments.push_back(scene(bOn ? b : Along(a, b, t1)));
            }
    return segments;
}

// Joins the points of all parts in input order. The result holds scene coordinates, so its y is
// the height and its z points north. With minX 1000 and half width 50, an x of 1030 becomes -20.
std::vector<MapPoint3> AxisPoints(std::span<const LineObject> objects, double minX, double minY, float halfWidth,
                                  float halfDepth) {
    std::vector<MapPoint3> points;
    for (const LineObject& object : objects)
        for (const auto& part : object.parts)
            for (const MapPoint3& v : part) {
                const MapPoint3 p{v.x - minX - halfWidth, v.z, v.y - minY - halfDepth};
                if (p.x >= -halfWidth && p.x <= halfWidth && p.z >= -halfDepth && p.z <= halfDepth)
                    points.push_back(p);
            }
    return points;
}

// Counts ten loading steps: 3 gives 30 %, and 10 or more gives the finished text. to_chars writes
// the shortest form, so whole values have no decimals.
std::wstring ProgressText(int loadedCount) {
    const float p = 100.0f * static_cast<float>(loadedCount) / 10.0f;
    if (p >= 100.0f)
        return L"Naloženo";
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, p).ptr;
    return L"Naloženih " + std::wstring(digits, end) + L"%";
}

} // namespace Arb::Components::impl
