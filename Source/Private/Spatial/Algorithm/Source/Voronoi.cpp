// Voronoi cells and Delaunay triangles of point sets over Boost.Polygon's Voronoi
// builder (point sites only, never segments), kept to this file.
#include <ZR/Spatial/Algorithm/GeometryUtility.h>

#include <boost/polygon/voronoi.hpp>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numeric>
#include <optional>
#include <stdexcept>

namespace boost::polygon {

template <>
struct geometry_concept<Geometry::Point2<int>> {
    using type = point_concept;
};

template <>
struct point_traits<Geometry::Point2<int>> {
    using coordinate_type = int;
    static coordinate_type get(const Geometry::Point2<int>& point, orientation_2d orientation) {
        return orientation == HORIZONTAL ? point.x : point.y;
    }
};

} // namespace boost::polygon

namespace Geometry {

namespace {

using Diagram = boost::polygon::voronoi_diagram<double>;
using Edge = Diagram::edge_type;
using Corner = Point3<double>;

constexpr double MaxCoordinate = 2147483647.0;

// The distinct sites, each the first of its equals in input order, with its input
// position, sorted by x, then y (the builder's cell order).
struct DistinctSites {
    std::vector<Point2<int>> sites;
    std::vector<std::size_t> positions;
};

DistinctSites Distinct(const std::vector<Point2<int>>& sites) {
    std::vector<std::size_t> order(sites.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (sites[a].x != sites[b].x)
            return sites[a].x < sites[b].x;
        if (sites[a].y != sites[b].y)
            return sites[a].y < sites[b].y;
        return a < b;
    });
    DistinctSites distinct;
    distinct.sites.reserve(order.size());
    distinct.positions.reserve(order.size());
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k > 0 && sites[order[k]] == sites[order[k - 1]])
            continue;
        distinct.sites.push_back(sites[order[k]]);
        distinct.positions.push_back(order[k]);
    }
    return distinct;
}

// ---- point-set triangulation

// Sites on the grid that lie less than one grid step from the line through the two
// farthest apart of them: points on a line in the input, moved by rounding onto the grid.
bool NearlyCollinear(const std::vector<Point2<int>>& sites, Point2<int>* ends = nullptr) {
    if (sites.empty())
        return true;
    // The ends: the site farthest from the first, and the site farthest from that one.
    auto farthest = [&](const Point2<int>& from) {
        const Point2<int>* best = &from;
        __int128 most = 0;
        for (const Point2<int>& p : sites) {
            const __int128 x = static_cast<__int128>(p.x) - from.x, y = static_cast<__int128>(p.y) - from.y;
            if (x * x + y * y > most) {
                most = x * x + y * y;
                best = &p;
            }
        }
        return *best;
    };
    const Point2<int> b = farthest(sites.front());
    const Point2<int> a = farthest(b);
    if (ends != nullptr) {
        ends[0] = a;
        ends[1] = b;
    }
    const __int128 dx = static_cast<__int128>(b.x) - a.x, dy = static_cast<__int128>(b.y) - a.y;
    const __int128 length2 = dx * dx + dy * dy;
    for (const Point2<int>& p : sites) {
        const __int128 cross = dx * (static_cast<__int128>(p.y) - a.y) - dy * (static_cast<__int128>(p.x) - a.x);
        if (cross * cross >= length2)
            return false;
    }
    return true;
}

// The Delaunay triangles as the dual of the Voronoi diagram: one triangle fan per
// diagram vertex over the sites around it, counter-clockwise. Sites come from next()
// until it gives nothing; corner(site, index) makes a triangle corner of a site.
template <class Next, class MakeCorner>
std::vector<Triangle<Corner>> TriangulateSites(Next&& next, MakeCorner&& corner,
                                               const Utility::TriangleFilter& filter) {
    std::vector<Point2<int>> sites;
    while (std::optional<Point2<int>> site = next())
        sites.push_back(*site);
    std::vector<Triangle<Corner>> result;
    const DistinctSites distinct = Distinct(sites);
    // Points on a line have no triangles (rounding onto the grid would make slivers).
    if (distinct.sites.size() < 3 || NearlyCollinear(distinct.sites))
        return result;
    Diagram diagram;
    boost::polygon::construct_voronoi(distinct.sites.begin(), distinct.sites.end(), &diagram);
    result.reserve(diagram.vertices().size());
    std::vector<Corner> around;
    for (const auto& vertex : diagram.vertices()) {
        const Edge* start = vertex.incident_edge();
        if (start == nullptr)
            continue;
        around.clear();
        const Edge* edge = start;
        do {
            const std::size_t index = edge->cell()->source_index();
            around.push_back(corner(distinct.sites[index], distinct.positions[index]));
            edge = edge->rot_next();
        } while (edge != start);
        // Four or more sites on one circle: a fan from the first, so that the
        // triangles do not overlap.
        for (std::size_t k = 1; k + 1 < around.size(); ++k) {
            Triangle<Corner> triangle{around[0], around[k], around[k + 1]};
            if (!filter(triangle))
                result.push_back(triangle);
        }
    }
    return result;
}

// ---- Voronoi cells

// The box the cells are cut to, and the walk along its outline counter-clockwise:
// side 0 bottom, 1 right, 2 top, 3 left, each starting at its corner.
struct Frame {
    double minX = 0.0;
    double minY = 0.0;
    double maxX = 0.0;
    double maxY = 0.0;

    Point2<double> CornerOf(int side) const {
        switch (side) {
        case 0: return {minX, minY};
        case 1: return {maxX, minY};
        case 2: return {maxX, maxY};
        default: return {minX, maxY};
        }
    }
    // Distance along the side from its starting corner.
    double Along(int side, const Point2<double>& p) const {
        switch (side) {
        case 0: return p.x - minX;
        case 1: return p.y - minY;
        case 2: return maxX - p.x;
        default: return maxY - p.y;
        }
    }
};

enum class Kind { Vertex, Entry, Exit };

struct RingPoint {
    Point2<double> point;
    Kind kind = Kind::Vertex;
    int side = 0;
};

// Where the line through the origin leaves the frame in the direction. The origin lies
// inside the frame; both sides of an edge compute the same point bit for bit.
RingPoint LeaveFrame(const Frame& frame, const Point2<double>& origin, double dx, double dy, Kind kind) {
    double tx = std::numeric_limits<double>::infinity();
    double ty = tx;
    if (dx > 0.0)
        tx = (frame.maxX - origin.x) / dx;
    else if (dx < 0.0)
        tx = (frame.minX - origin.x) / dx;
    if (dy > 0.0)
        ty = (frame.maxY - origin.y) / dy;
    else if (dy < 0.0)
        ty = (frame.minY - origin.y) / dy;
    RingPoint out;
    out.kind = kind;
    if (tx <= ty) {
        out.side = dx > 0.0 ? 1 : 3;
        out.point = {dx > 0.0 ? frame.maxX : frame.minX, std::clamp(origin.y + dy * tx, frame.minY, frame.maxY)};
    } else {
        out.side = dy > 0.0 ? 2 : 0;
        out.point = {std::clamp(origin.x + dx * ty, frame.minX, frame.maxX), dy > 0.0 ? frame.maxY : frame.minY};
    }
    return out;
}

// Keeps the part of the ring (closed, counter-clockwise) where keep(point) >= 0.
template <class Keep>
std::vector<Point2<double>> CutRing(const std::vector<Point2<double>>& ring, Keep&& keep) {
    std::vector<Point2<double>> out;
    if (ring.empty())
        return out;
    for (std::size_t i = 0; i + 1 < ring.size(); ++i) {
        const Point2<double>& p = ring[i];
        const Point2<double>& q = ring[i + 1];
        const double fp = keep(p), fq = keep(q);
        if (fp >= 0.0)
            out.push_back(p);
        if ((fp >= 0.0) != (fq >= 0.0)) {
            const double t = fp / (fp - fq);
            out.push_back({p.x + t * (q.x - p.x), p.y + t * (q.y - p.y)});
        }
    }
    if (!out.empty())
        out.push_back(out.front());
    return out;
}

// The cells of sites on one line: strips between the perpendicular bisectors of
// neighbouring sites across the frame, in the order of the sites.
std::vector<Utility::VoronoiCell> StripCells(const DistinctSites& distinct, const Frame& frame, const Point2<int>& from,
                                             const Point2<int>& to) {
    const double ax = from.x, ay = from.y;
    const double dx = static_cast<double>(to.x) - ax, dy = static_cast<double>(to.y) - ay;
    auto along = [&](double x, double y) { return (x - ax) * dx + (y - ay) * dy; };
    const std::size_t n = distinct.sites.size();
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::vector<double> position(n);
    for (std::size_t i = 0; i < n; ++i)
        position[i] = along(distinct.sites[i].x, distinct.sites[i].y);
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return position[a] < position[b]; });
    const std::vector<Point2<double>> box{frame.CornerOf(0), frame.CornerOf(1), frame.CornerOf(2), frame.CornerOf(3),
                                          frame.CornerOf(0)};
    std::vector<Utility::VoronoiCell> cells(n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = order[k];
        std::vector<Point2<double>> ring = box;
        if (k > 0) {
            const double low = (position[order[k - 1]] + position[i]) / 2.0;
            ring = CutRing(ring, [&](const Point2<double>& p) { return along(p.x, p.y) - low; });
        }
        if (k + 1 < n) {
            const double high = (position[i] + position[order[k + 1]]) / 2.0;
            ring = CutRing(ring, [&](const Point2<double>& p) { return high - along(p.x, p.y); });
        }
        cells[i].site = static_cast<std::int32_t>(distinct.positions[i]);
        for (const Point2<double>& p : ring)
            if (cells[i].ring.empty() || cells[i].ring.back().x != p.x || cells[i].ring.back().y != p.y)
                cells[i].ring.push_back(p);
    }
    return cells;
}

Point2<double> SiteOf(const Diagram::cell_type& cell, const DistinctSites& distinct) {
    if (!cell.contains_point())
        throw std::runtime_error("Input segment expected. Segments are not used.");
    const Point2<int>& site = distinct.sites[cell.source_index()];
    return {static_cast<double>(site.x), static_cast<double>(site.y)};
}

} // namespace

std::vector<Triangle<Point3<double>>> Utility::Triangulate(const PointList& points, const TriangleFilter& filter) {
    if (points.empty())
        return {};
    double minX = std::numeric_limits<double>::max();
    double minY = minX;
    double maxX = std::numeric_limits<double>::lowest();
    double maxY = maxX;
    bool finite = true;
    for (const Point& p : points) {
        finite = finite && std::isfinite(p.x) && std::isfinite(p.y);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    const double width = maxX - minX;
    const double height = maxY - minY;
    if (!finite || !(width < MaxCoordinate && height < MaxCoordinate))
        throw std::runtime_error("Points cannot be triangulated: coordinates must be finite and the extent below "
                                 "2147483647 units!");
    // One scale for both axes keeps the angles and so the Delaunay triangles; a set
    // of one distinct point has none.
    const double extent = std::max(width, height);
    if (extent == 0.0)
        return {};
    const double scale = MaxCoordinate / extent;
    auto toGrid = [](double value) { return static_cast<int>(std::clamp(std::round(value), 0.0, MaxCoordinate)); };

    std::vector<double> heights;
    heights.reserve(points.size());
    std::size_t position = 0;
    auto next = [&]() -> std::optional<Point2<int>> {
        if (position == points.size())
            return std::nullopt;
        const Point& p = points[position++];
        heights.push_back(p.z);
        return Point2<int>{toGrid((p.x - minX) * scale), toGrid((p.y - minY) * scale)};
    };
    auto corner = [&](const Point2<int>& site, std::size_t index) {
        return Corner{site.x / scale + minX, site.y / scale + minY, heights[index]};
    };
    return TriangulateSites(next, corner, filter);
}

std::vector<Triangle<Point3<double>>> Utility::Triangulate(const PointList& points) {
    return Triangulate(points, [](const Triangle<Point>&) { return false; });
}

std::vector<Utility::VoronoiCell> Utility::GenerateVoronoiCells(const std::vector<Point2<int>>& sites) {
    // Equal sites give one cell, which belongs to the first of them.
    const DistinctSites distinct = Distinct(sites);
    Diagram diagram;
    boost::polygon::construct_voronoi(distinct.sites.begin(), distinct.sites.end(), &diagram);
    if (diagram.edges().empty())
        throw std::runtime_error("Container is empty!");

    // Sites on a line (within a grid step): strips across a frame of the sites with their
    // extent as margin, without the far-off vertices that rounding would give.
    Point2<int> ends[2];
    if (NearlyCollinear(distinct.sites, ends)) {
        Frame frame{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                    std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
        for (const Point2<int>& site : distinct.sites) {
            frame.minX = std::min<double>(frame.minX, site.x);
            frame.minY = std::min<double>(frame.minY, site.y);
            frame.maxX = std::max<double>(frame.maxX, site.x);
            frame.maxY = std::max<double>(frame.maxY, site.y);
        }
        const double margin = std::max(frame.maxX - frame.minX, frame.maxY - frame.minY);
        frame.minX -= margin;
        frame.minY -= margin;
        frame.maxX += margin;
        frame.maxY += margin;
        return StripCells(distinct, frame, ends[0], ends[1]);
    }

    // The frame holds the sites and the vertices with a margin of the larger of the
    // sites' extent and 1.1 times the longest finite edge, so that every cell near the
    // sites is whole and the unbounded ones are cut only far out.
    double longest = 0.0;
    for (const Edge& edge : diagram.edges())
        if (edge.vertex0() != nullptr && edge.vertex1() != nullptr)
            longest = std::max(longest, std::hypot(edge.vertex1()->x() - edge.vertex0()->x(),
                                                   edge.vertex1()->y() - edge.vertex0()->y()));
    Frame frame{std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    auto widen = [&](double x, double y) {
        frame.minX = std::min(frame.minX, x);
        frame.minY = std::min(frame.minY, y);
        frame.maxX = std::max(frame.maxX, x);
        frame.maxY = std::max(frame.maxY, y);
    };
    for (const Point2<int>& site : distinct.sites)
        widen(site.x, site.y);
    const double margin = std::max(1.1 * longest, std::max(frame.maxX - frame.minX, frame.maxY - frame.minY));
    for (const auto& vertex : diagram.vertices())
        widen(vertex.x(), vertex.y());
    frame.minX -= margin;
    frame.minY -= margin;
    frame.maxX += margin;
    frame.maxY += margin;

    std::vector<VoronoiCell> cells;
    cells.reserve(diagram.cells().size());
    std::vector<RingPoint> walk;
    for (const auto& cell : diagram.cells()) {
        const Edge* start = cell.incident_edge();
        if (start == nullptr)
            throw std::runtime_error("Degenerate cell!");
        walk.clear();
        const Edge* edge = start;
        do {
            if (edge->is_curved())
                throw std::runtime_error("Edges should not be curved!");
            if (edge->is_primary()) {
                if (edge->vertex0() != nullptr && edge->vertex1() != nullptr) {
                    walk.push_back({{edge->vertex1()->x(), edge->vertex1()->y()}, Kind::Vertex, 0});
                } else {
                    const Point2<double> p1 = SiteOf(*edge->cell(), distinct);
                    const Point2<double> p2 = SiteOf(*edge->twin()->cell(), distinct);
                    const Point2<double> origin{(p1.x + p2.x) * 0.5, (p1.y + p2.y) * 0.5};
                    const double dx = p1.y - p2.y;
                    const double dy = p2.x - p1.x;
                    if (edge->vertex0() == nullptr)
                        walk.push_back(LeaveFrame(frame, origin, -dx, -dy, Kind::Entry));
                    if (edge->vertex1() != nullptr)
                        walk.push_back({{edge->vertex1()->x(), edge->vertex1()->y()}, Kind::Vertex, 0});
                    else
                        walk.push_back(LeaveFrame(frame, origin, dx, dy, Kind::Exit));
                }
            }
            edge = edge->next();
        } while (edge != start);

        VoronoiCell& out = cells.emplace_back();
        out.site = static_cast<std::int32_t>(distinct.positions[cell.source_index()]);
        auto add = [&](const Point2<double>& p) {
            if (out.ring.empty() || out.ring.back().x != p.x || out.ring.back().y != p.y)
                out.ring.push_back(p);
        };
        for (std::size_t i = 0; i < walk.size(); ++i) {
            add(walk[i].point);
            const RingPoint& following = walk[(i + 1) % walk.size()];
            if (walk[i].kind != Kind::Exit || following.kind != Kind::Entry)
                continue;
            // From where the cell leaves the frame to where it comes back in: the
            // frame's corners in between, counter-clockwise.
            const int from = walk[i].side;
            const int to = following.side;
            if (from == to && frame.Along(to, following.point) >= frame.Along(from, walk[i].point))
                continue;
            int side = from;
            do {
                side = (side + 1) % 4;
                add(frame.CornerOf(side));
            } while (side != to);
        }
        if (!out.ring.empty()) {
            const Point2<double>& first = out.ring.front();
            const Point2<double>& last = out.ring.back();
            if (!(first.x == last.x) || !(first.y == last.y))
                out.ring.push_back(first);
        }
    }
    return cells;
}

} // namespace Geometry
