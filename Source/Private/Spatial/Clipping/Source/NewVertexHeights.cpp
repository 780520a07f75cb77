/*
 * Works out a z for points that have none by averaging the heights of input edges passing close
 * by. Points are collected with Add, Prepare sorts them into a uniform grid, and AddRing then
 * breaks each ring into edges that AddEdge trims, cuts into pieces and hands to VisitCells.
 * Results build up inside the vertices themselves, so rings can come in turn and GetZ is read
 * after the last. The order matters: edges find vertices only through the grid, so a vertex added
 * after Prepare would be missed.
 */
#include "NewVertexHeights.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZR::Spatial::Clipping {

namespace {

// Clipper rounds a new vertex to the nearest integer point, so it lies within 0.71
// units of the edges it was computed from.
constexpr double Tolerance = 1.0;
// Edges are looked for this far; the nearest counts when none is within the tolerance.
constexpr double Reach = 2.0;

// Edge numbers count up from 1, so this marks a vertex that has not been tested against an edge
// yet.
constexpr std::size_t NoEdge = std::numeric_limits<std::size_t>::max();

} // namespace

// The returned number is an index into m_vertices and stays valid, because Prepare sorts indices
// into m_order and leaves the vertices where they are.
std::size_t NewVertexHeights::Add(std::int64_t x, std::int64_t y) {
    m_vertices.push_back({x, y, 0.0, 0, std::numeric_limits<double>::infinity(), 0.0, NoEdge});
    return m_vertices.size() - 1;
}

// Without vertices no grid is built; AddRing returns early in that case too, so the empty grid is
// not read.
void NewVertexHeights::Prepare() {
    if (m_vertices.empty())
        return;
    double minX = std::numeric_limits<double>::infinity();
    double minY = minX;
    double maxX = -minX;
    double maxY = -minX;
    for (const Vertex& v : m_vertices) {
        minX = std::min(minX, static_cast<double>(v.x));
        minY = std::min(minY, static_cast<double>(v.y));
        maxX = std::max(maxX, static_cast<double>(v.x));
        maxY = std::max(maxY, static_cast<double>(v.y));
    }
    // Mostly empty cells, so that most edges find nothing at once; cells wider than the
    // reach, so that a short piece of an edge touches few of them.
    double extent = std::max(maxX - minX, maxY - minY);
    // For example, 100 vertices over an extent of 8000 give 80 cells a side, each 100 wide. The
    // cap of 512 bounds the memory, and the minimum size below covers a zero extent.
    double side = std::min(8.0 * std::ceil(std::sqrt(static_cast<double>(m_vertices.size()))), 512.0);
    m_cellSize = std::max(4.0 * Reach, extent / side);
    m_inverseCellSize = 1.0 / m_cellSize;
    m_minX = minX;
    m_minY = minY;
    // The extra column takes in the vertices at the largest x: with an extent of 8000 and cells of
    // 100, x = 8000 falls in column 80, so 81 are needed.
    m_columns = static_cast<std::int64_t>((maxX - minX) / m_cellSize) + 1;
    m_rows = static_cast<std::int64_t>((maxY - minY) / m_cellSize) + 1;
    m_maxX = m_minX + static_cast<double>(m_columns) * m_cellSize;
    m_maxY = m_minY + static_cast<double>(m_rows) * m_cellSize;

    auto cellOf = [&](const Vertex& v) {
        auto i = static_cast<std::int64_t>((static_cast<double>(v.x) - m_minX) * m_inverseCellSize);
        auto j = static_cast<std::int64_t>((static_cast<double>(v.y) - m_minY) * m_inverseCellSize);
        return static_cast<std::size_t>(std::clamp<std::int64_t>(j, 0, m_rows - 1) * m_columns +
                                        std::clamp<std::int64_t>(i, 0, m_columns - 1));
    };
    // A counting sort. Counts are stored one place up, so the running sum turns them into start
    // positions: cells holding 2, 0 and 1 vertices give 0, 2, 2, 3.
    m_cellStart.assign(static_cast<std::size_t>(m_columns * m_rows) + 1, 0);
    for (const Vertex& v : m_vertices)
        ++m_cellStart[cellOf(v) + 1];
    for (std::size_t c = 1; c < m_cellStart.size(); ++c)
        m_cellStart[c] += m_cellStart[c - 1];
    m_order.resize(m_vertices.size());
    // Write positions are a copy, since m_cellStart must keep the starts for lookups.
    std::vector<std::size_t> next(m_cellStart.begin(), m_cellStart.end() - 1);
    for (std::size_t k = 0; k < m_vertices.size(); ++k)
        m_order[next[cellOf(m_vertices[k])]++] = k;

    // Cells with a vertex in them or next to them.
    m_near.assign(static_cast<std::size_t>(m_columns * m_rows), 0);
    for (std::int64_t j = 0; j < m_rows; ++j)
        for (std::int64_t i = 0; i < m_columns; ++i) {
            auto cell = static_cast<std::size_t>(j * m_columns + i);
            if (m_cellStart[cell] == m_cellStart[cell + 1])
                continue;
            for (std::int64_t nj = std::max<std::int64_t>(j - 1, 0); nj <= std::min(j + 1, m_rows - 1); ++nj)
                for (std::int64_t ni = std::max<std::int64_t>(i - 1, 0); ni <= std::min(i + 1, m_columns - 1); ++ni)
                    m_near[static_cast<std::size_t>(nj * m_columns + ni)] = 1;
        }
}

// Needs one point for each path entry; in a reversed path, entry i belongs to point count - 1 - i.
void NewVertexHeights::AddRing(const ClipperLib::Path& path, const Geometry::Point3<double>* points, bool reversed) {
    const std::size_t count = path.size();
    if (m_vertices.empty() || count < 2)
        return;
    auto z = [&](std::size_t i) { return points[reversed ? count - 1 - i : i].z; };
    for (std::size_t i = 0; i < count; ++i) {
        const ClipperLib::IntPoint& a = path[i];
        const ClipperLib::IntPoint& b = path[i + 1 == count ? 0 : i + 1];
        // An edge with equal ends has no direction, and VisitCells divides by the squared length.
        // The closing edge of a ring that repeats its first point is dropped here.
        if (a.X != b.X || a.Y != b.Y)
            AddEdge(a.X, a.Y, z(i), b.X, b.Y, z(i + 1 == count ? 0 : i + 1));
    }
}

void NewVertexHeights::AddEdge(std::int64_t ax, std::int64_t ay, double za, std::int64_t bx, std::int64_t by,
                               double zb) {
    // In doubles: differences of integers near 2^62 would overflow.
    const double x0 = static_cast<double>(ax);
    const double y0 = static_cast<double>(ay);
    const double x1 = static_cast<double>(bx);
    const double y1 = static_cast<double>(by);
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    const double length = std::max(std::fabs(dx), std::fabs(dy));
    // Pieces this long, widened by the reach, stay within the cells around their start.
    const double step = m_cellSize - Reach;

    // Most edges: short, starting in a cell with no vertex near.
    if (length <= step && x0 >= m_minX && y0 >= m_minY && x0 < m_maxX && y0 < m_maxY) {
        // Rounding in the multiplication could give m_columns for a start just below m_maxX, hence
        // the limit.
        auto i = std::min(static_cast<std::int64_t>((x0 - m_minX) * m_inverseCellSize), m_columns - 1);
        auto j = std::min(static_cast<std::int64_t>((y0 - m_minY) * m_inverseCellSize), m_rows - 1);
        if (m_near[static_cast<std::size_t>(j * m_columns + i)] == 0)
            return;
    }
    if (std::max(x0, x1) + Reach < m_minX || std::min(x0, x1) - Reach > m_maxX ||
        std::max(y0, y1) + Reach < m_minY || std::min(y0, y1) - Reach > m_maxY)
        return;
    // VisitCells stamps vertices with this number, so it must change for each edge that gets this
    // far.
    ++m_edgeNumber;

    // Only the part of a long edge over the grid (widened by the reach) matters.
    double t0 = 0.0;
    double t1 = 1.0;
    if (length > step) {
        // Each pair states t * p <= q for one side of the widened grid. With x0 = 0, dx = 1000 and
        // m_minX = 502, the first is -1000 t <= -500, so the edge enters at t = 0.5.
        const double bounds[4][2] = {{-dx, x0 - (m_minX - Reach)},
                                     {dx, m_maxX + Reach - x0},
                                     {-dy, y0 - (m_minY - Reach)},
                                     {dy, m_maxY + Reach - y0}};
        for (const auto& [p, q] : bounds) {
            // The edge runs parallel to this side: it is either outside for its whole length or
            // not limited by it.
            if (p == 0.0) {
                if (q < 0.0)
                    return;
                continue;
            }
            double r = q / p;
            if (p < 0.0)
                t0 = std::max(t0, r);
            else
                t1 = std::min(t1, r);
            if (t0 > t1)
                return;
        }
    }

    // Walked in pieces, each skipped when no vertex is near its start.
    auto pieces = static_cast<std::size_t>(length * (t1 - t0) / step) + 1;
    double px = x0 + dx * t0;
    double py = y0 + dy * t0;
    // Rounding the count down and adding one keeps a piece within the step: 1000 units at a step
    // of 98 make 11 pieces of about 91.
    for (std::size_t k = 1; k <= pieces; ++k) {
        double t = t0 + (t1 - t0) * static_cast<double>(k) / static_cast<double>(pieces);
        double qx = x0 + dx * t;
        double qy = y0 + dy * t;
        auto i = static_cast<std::int64_t>((px - m_minX) * m_inverseCellSize);
        auto j = static_cast<std::int64_t>((py - m_minY) * m_inverseCellSize);
        // The bounds are tested before the lookup, as a start in the margin around the grid has no
        // cell of its own; such a piece is always visited.
        bool nothingNear = px >= m_minX && py >= m_minY && i < m_columns && j < m_rows &&
                           m_near[static_cast<std::size_t>(j * m_columns + i)] == 0;
        // The piece only selects cells. The ends of the whole edge go along, so that distance and
        // height do not depend on where it was cut.
        if (!nothingNear)
            VisitCells(std::min(px, qx), std::min(py, qy), std::max(px, qx), std::max(py, qy), ax, ay, za, bx, by,
                       zb);
        px = qx;
        py = qy;
    }
}

// Positions below the grid truncate toward its first row or column, where the clamp puts them anyway.
void NewVertexHeights::VisitCells(double x0, double y0, double x1, double y1, std::int64_t ax, std::int64_t ay,
                                  double za, std::int64_t bx, std::int64_t by, double zb) {
    auto column = [&](double x) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>((x - m_minX) * m_inverseCellSize), 0,
                                        m_columns - 1);
    };
    auto row = [&](double y) {
        return std::clamp<std::int64_t>(static_cast<std::int64_t>((y - m_minY) * m_inverseCellSize), 0,
                                        m_rows - 1);
    };
    const double dx = static_cast<double>(bx) - static_cast<double>(ax);
    const double dy = static_cast<double>(by) - static_cast<double>(ay);
    const double length2 = dx * dx + dy * dy;
    for (std::int64_t j = row(y0 - Reach); j <= row(y1 + Reach); ++j)
        for (std::int64_t i = column(x0 - Reach); i <= column(x1 + Reach); ++i) {
            auto cell = static_cast<std::size_t>(j * m_columns + i);
            for (std::size_t k = m_cellStart[cell]; k < m_cellStart[cell + 1]; ++k) {
                Vertex& v = m_vertices[m_order[k]];
                // Neighbouring pieces visit overlapping cells; without this check one edge would
                // enter a vertex's mean several times.
                if (v.lastEdge == m_edgeNumber)
                    continue;
                v.lastEdge = m_edgeNumber;
                double px = static_cast<double>(v.x) - static_cast<double>(ax);
                double py = static_cast<double>(v.y) - static_cast<double>(ay);
                // The nearest position on the edge, held to its ends. For an edge from (0, 0) at z
                // 5 to (10, 0) at z 15, vertex (4, 1) gives t = 0.4, squared distance 1 and z 9,
                // which still counts toward the mean.
                double t = std::clamp((px * dx + py * dy) / length2, 0.0, 1.0);
                double ex = px - t * dx;
                double ey = py - t * dy;
                double distance = ex * ex + ey * ey;
                if (distance > Reach * Reach)
                    continue;
                double z = std::lerp(za, zb, t);
                if (distance <= Tolerance * Tolerance) {
                    v.sum += z;
                    ++v.count;
                }
                // Distances here are squared. On a tie the edge offered first stays.
                if (distance < v.nearest) {
                    v.nearest = distance;
                    v.nearestZ = z;
                }
            }
        }
}

double NewVertexHeights::GetZ(std::size_t vertex) const noexcept {
    const Vertex& v = m_vertices[vertex];
    // Edges at z 9 and 11 within the tolerance give 10. With none there, nearestZ is used, which
    // is still the 0 set by Add if no edge came within reach.
    return v.count > 0 ? v.sum / static_cast<double>(v.count) : v.nearestZ;
}

} // namespace ZR::Spatial::Clipping
