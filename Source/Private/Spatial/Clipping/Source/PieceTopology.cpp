#include "PieceTopology.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace ZR::Spatial::Clipping {

using detail::EdgeGrid;
using detail::HoleInside;
using detail::HoleSide;
using detail::InsertTouchingVertices;
using detail::NeedsSimplifying;

namespace {

// A hash of a point: distinct points may share one (the corners (a, a) and (-a, -a) do), so
// it buckets points and never stands for one.
std::uint64_t PointKey(const ClipperLib::IntPoint& v) {
    return static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
}

struct PointHash {
    std::size_t operator()(const ClipperLib::IntPoint& v) const noexcept { return PointKey(v); }
};

bool PointLess(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    return a.X < b.X || (a.X == b.X && a.Y < b.Y);
}

bool GridNeighbours(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    return a != b && std::abs(a.X - b.X) <= 1 && std::abs(a.Y - b.Y) <= 1;
}

// Whether adding vertex i of the path to the edge a-b of another piece, beside which it lies
// on the side away from that piece's area (every edge has its area on its left), would make
// an edge both pieces have between neighbouring grid points: the path runs from the vertex
// to an end of the edge next to it, so the pieces touch there and part within a step.
bool MakesStepContact(const ClipperLib::Path& path, std::size_t i, const ClipperLib::IntPoint& a,
                      const ClipperLib::IntPoint& b) {
    if (Cross(a, b, path[i]) >= 0)
        return false;
    const std::size_t n = path.size();
    for (const ClipperLib::IntPoint& next : {path[(i + 1) % n], path[(i + n - 1) % n]})
        if ((next == a || next == b) && GridNeighbours(next, path[i]))
            return true;
    return false;
}

// The path with vertices added inside its edges: `added(i)` gives those of edge i (or
// null), which are put in order along the edge.
template <class Added>
ClipperLib::Path WithVerticesOnEdges(const ClipperLib::Path& path, Added&& added) {
    ClipperLib::Path grown;
    grown.reserve(path.size());
    for (std::size_t i = 0, n = path.size(); i < n; ++i) {
        grown.push_back(path[i]);
        std::vector<ClipperLib::IntPoint>* on = added(i);
        if (on == nullptr)
            continue;
        const ClipperLib::IntPoint a = path[i], b = path[(i + 1) % n];
        auto along = [&](const ClipperLib::IntPoint& u) {
            return static_cast<__int128>(u.X - a.X) * (b.X - a.X) + static_cast<__int128>(u.Y - a.Y) * (b.Y - a.Y);
        };
        std::sort(on->begin(), on->end(),
                  [&](const ClipperLib::IntPoint& u, const ClipperLib::IntPoint& w) { return along(u) < along(w); });
        grown.insert(grown.end(), on->begin(), on->end());
    }
    return grown;
}

// Moving vertices onto their neighbours moves the edges through them by up to a step: a
// vertex on or beside such an edge can end up on its other side, and the edges would
// cross. A vertex that lay on the edge (a touch: an island's corner on its hole's edge)
// is added to it, so that the edge still passes through it; merges that would move an
// edge across a vertex beside it are undone (their points stay where Clipper put them).
// In rounds until none is left. `points` are the sorted distinct points, `target` the
// point each moves to. Whether any point still moves.
bool KeepSides(std::vector<ClipperLib::Paths>& pieces, const std::vector<ClipperLib::IntPoint>& points,
               std::vector<std::uint32_t>& target) {
    constexpr int InsertingRounds = 4;
    auto indexOf = [&](const ClipperLib::IntPoint& v) {
        return static_cast<std::size_t>(std::lower_bound(points.begin(), points.end(), v, PointLess) - points.begin());
    };
    auto side = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& p) {
        const __int128 cross = Cross(a, b, p);
        return cross > 0 ? 1 : cross < 0 ? -1 : 0;
    };
    std::vector<ClipperLib::Path*> rings;
    for (ClipperLib::Paths& piece : pieces)
        for (ClipperLib::Path& path : piece)
            rings.push_back(&path);
    for (int round = 0;; ++round) {
        const bool inserting = round < InsertingRounds;
        // A vertex that moves lies at most a step from where it was in x and in y.
        const EdgeGrid grid({rings.begin(), rings.end()}, 2);
        std::vector<std::uint32_t> undo;
        // Per ring, per edge: the vertices lying on it that it must keep passing through.
        std::unordered_map<std::uint64_t, std::vector<ClipperLib::IntPoint>> keep;
        for (std::size_t k = 0; k < points.size(); ++k) {
            const ClipperLib::IntPoint& p = points[k];
            for (const EdgeGrid::Edge& edge : grid.At(p)) {
                if (p == edge.a || p == edge.b || !NearBox(p, edge.a, edge.b, 2) ||
                    SpanDistance(p, edge.a, edge.b) >= 2.0)
                    continue;
                // The vertex before or after the edge on its ring only turns the corner there.
                const ClipperLib::Path& ring = *rings[edge.path];
                const std::size_t n = ring.size();
                if (p == ring[(edge.index + n - 1) % n] || p == ring[(edge.index + 2) % n])
                    continue;
                const std::size_t a = indexOf(edge.a), b = indexOf(edge.b);
                if (target[a] == a && target[b] == b && target[k] == k)
                    continue;
                const ClipperLib::IntPoint& movedP = points[target[k]];
                const ClipperLib::IntPoint& movedA = points[target[a]];
                const ClipperLib::IntPoint& movedB = points[target[b]];
                if (movedP == movedA || movedP == movedB)
                    continue;
                const int before = side(edge.a, edge.b, p), after = side(movedA, movedB, movedP);
                if (before == 0 && after != 0 && inserting) {
                    std::vector<ClipperLib::IntPoint>& on = keep[std::uint64_t{edge.path} << 32 | edge.index];
                    if (std::find(on.begin(), on.end(), p) == on.end())
                        on.push_back(p);
                } else if (before * after < 0 || (before == 0 && after != 0)) {
                    for (const std::size_t moved : {a, b, k})
                        if (target[moved] != moved)
                            undo.push_back(target[moved]);
                }
            }
        }
        if (undo.empty() && keep.empty())
            break;
        std::sort(undo.begin(), undo.end());
        for (std::size_t i = 0; i < target.size(); ++i)
            if (std::binary_search(undo.begin(), undo.end(), target[i]))
                target[i] = static_cast<std::uint32_t>(i);
        for (std::size_t r = 0; r < rings.size() && !keep.empty(); ++r)
            *rings[r] = WithVerticesOnEdges(*rings[r], [&](std::size_t i) {
                auto found = keep.find(std::uint64_t{r} << 32 | i);
                return found == keep.end() ? nullptr : &found->second;
            });
    }
    for (std::size_t i = 0; i < target.size(); ++i)
        if (target[i] != i)
            return true;
    return false;
}

// Cuts a closed loop that passes a point twice into loops that pass it once.
void AppendSimpleLoops(const ClipperLib::Path& loop, ClipperLib::Paths& out) {
    ClipperLib::Paths split{loop};
    SplitTouchingRings(split);
    for (ClipperLib::Path& path : split)
        if (path.size() >= 3)
            out.push_back(std::move(path));
}

} // namespace

int detail::HoleSide(const ClipperLib::Path& hole, const ClipperLib::Path& outer) {
    return RingLocator(outer).HoleSide(hole);
}

detail::RingLocator::RingLocator(const ClipperLib::Path& ring) : m_ring(ring) {
    const std::size_t n = ring.size();
    if (n == 0)
        return;
    ClipperLib::cInt low = ring[0].Y * 2, high = low;
    for (const ClipperLib::IntPoint& v : ring) {
        low = std::min(low, v.Y * 2);
        high = std::max(high, v.Y * 2);
    }
    // Every edge in each slab within two (doubled) units of it, for the step test.
    m_minY2 = low - 2;
    m_height = static_cast<double>(high - low + 5);
    m_slabs = std::clamp<std::size_t>(n / 4, 1, 1u << 16);
    std::vector<std::uint32_t> counts(m_slabs + 1, 0);
    auto span = [&](std::size_t i) {
        const ClipperLib::cInt a = ring[i].Y * 2, b = ring[(i + 1) % n].Y * 2;
        return std::pair{SlabOf(std::min(a, b) - 2), SlabOf(std::max(a, b) + 2)};
    };
    for (std::size_t i = 0; i < n; ++i) {
        const auto [from, to] = span(i);
        for (std::size_t s = from; s <= to; ++s)
            ++counts[s + 1];
    }
    for (std::size_t s = 0; s < m_slabs; ++s)
        counts[s + 1] += counts[s];
    m_first = counts;
    m_edges.resize(counts[m_slabs]);
    for (std::size_t i = 0; i < n; ++i) {
        const auto [from, to] = span(i);
        for (std::size_t s = from; s <= to; ++s)
            m_edges[counts[s]++] = static_cast<std::uint32_t>(i);
    }
}

std::size_t detail::RingLocator::SlabOf(ClipperLib::cInt y2) const {
    const double at = static_cast<double>(y2 - m_minY2) / m_height * static_cast<double>(m_slabs);
    return at <= 0.0 ? 0 : std::min(m_slabs - 1, static_cast<std::size_t>(at));
}

// Where the point lies against the ring, exactly: 1 inside, 0 on its outline, -1 outside;
// `near` tells whether it lies less than a grid step from the outline. The point's
// coordinates are doubled, as the ring's are taken doubled. Only the edges of the point's
// slab can cross its row or come that near.
int detail::RingLocator::LocateDoubled(const ClipperLib::IntPoint& p2, bool& near) const {
    bool inside = false;
    near = false;
    const std::size_t n = m_ring.size();
    if (n == 0 || m_first.empty())
        return -1;
    const std::size_t slab = SlabOf(p2.Y);
    for (std::uint32_t e = m_first[slab]; e < m_first[slab + 1]; ++e) {
        const std::size_t i = m_edges[e];
        const ClipperLib::IntPoint a{m_ring[i].X * 2, m_ring[i].Y * 2};
        const ClipperLib::IntPoint b{m_ring[(i + 1) % n].X * 2, m_ring[(i + 1) % n].Y * 2};
        const __int128 cross = Cross(a, b, p2);
        if (cross == 0 && p2.X >= std::min(a.X, b.X) && p2.X <= std::max(a.X, b.X) && p2.Y >= std::min(a.Y, b.Y) &&
            p2.Y <= std::max(a.Y, b.Y))
            return 0;
        if ((a.Y > p2.Y) != (b.Y > p2.Y) && ((b.Y > a.Y) ? cross > 0 : cross < 0))
            inside = !inside;
        if (!near && NearBox(p2, a, b, 2))
            near = p2 == a || p2 == b || SpanDistance(p2, a, b) < 2.0 ||
                   std::hypot(static_cast<double>(p2.X - a.X), static_cast<double>(p2.Y - a.Y)) < 2.0 ||
                   std::hypot(static_cast<double>(p2.X - b.X), static_cast<double>(p2.Y - b.Y)) < 2.0;
    }
    return inside ? 1 : -1;
}

int detail::RingLocator::HoleSide(const ClipperLib::Path& hole) const {
    int beside = 0; // where the first midpoint off the outline but within a step of it lies
    for (std::size_t i = 0, n = hole.size(); i < n; ++i) {
        const ClipperLib::IntPoint middle{hole[i].X + hole[(i + 1) % n].X, hole[i].Y + hole[(i + 1) % n].Y};
        bool near = false;
        const int where = LocateDoubled(middle, near);
        if (where != 0 && !near)
            return where;
        if (beside == 0)
            beside = where;
    }
    return beside;
}

detail::EdgeGrid::EdgeGrid(const std::vector<const ClipperLib::Path*>& rings, ClipperLib::cInt reach) {
    std::size_t count = 0;
    ClipperLib::cInt maxX = std::numeric_limits<ClipperLib::cInt>::min(), maxY = maxX;
    m_minX = m_minY = std::numeric_limits<ClipperLib::cInt>::max();
    double extents = 0.0; // of the edges, the larger side of each
    for (const ClipperLib::Path* path : rings) {
        for (std::size_t i = 0, n = path->size(); i < n; ++i) {
            const ClipperLib::IntPoint& v = (*path)[i];
            const ClipperLib::IntPoint& w = (*path)[i + 1 == n ? 0 : i + 1];
            extents += std::max(std::fabs(static_cast<double>(w.X) - static_cast<double>(v.X)),
                                std::fabs(static_cast<double>(w.Y) - static_cast<double>(v.Y)));
            m_minX = std::min(m_minX, v.X);
            maxX = std::max(maxX, v.X);
            m_minY = std::min(m_minY, v.Y);
            maxY = std::max(maxY, v.Y);
        }
        count += path->size();
    }
    if (count == 0)
        return;
    m_width = static_cast<double>(maxX - m_minX) + 1.0;
    m_height = static_cast<double>(maxY - m_minY) + 1.0;
    const double root = std::sqrt(static_cast<double>(count));
    const double fine = std::max(m_width, m_height) / std::max(2.0 * extents / static_cast<double>(count), 1.0);
    m_side = static_cast<std::size_t>(std::clamp(std::min(fine, 2.0 * root), std::min(root, 1024.0), 4096.0));
    m_start.assign(m_side * m_side + 1, 0);
    // An edge is in every cell within reach of it, so that a vertex beside it finds it.
    auto forEachCell = [&](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, auto&& visit) {
        const std::size_t lowY = CellY(std::max(std::min(a.Y, b.Y) - reach, m_minY));
        const std::size_t lowX = CellX(std::max(std::min(a.X, b.X) - reach, m_minX));
        for (std::size_t y = lowY; y <= CellY(std::max(a.Y, b.Y) + reach); ++y)
            for (std::size_t x = lowX; x <= CellX(std::max(a.X, b.X) + reach); ++x)
                visit(y * m_side + x);
    };
    for (const ClipperLib::Path* path : rings)
        for (std::size_t i = 0, n = path->size(); i < n; ++i)
            forEachCell((*path)[i], (*path)[i + 1 == n ? 0 : i + 1], [&](std::size_t c) { ++m_start[c + 1]; });
    for (std::size_t c = 0; c + 1 < m_start.size(); ++c)
        m_start[c + 1] += m_start[c];
    m_edges.resize(m_start.back());
    std::vector<std::uint32_t> fill(m_start.begin(), m_start.end() - 1);
    for (std::size_t p = 0; p < rings.size(); ++p) {
        const ClipperLib::Path& path = *rings[p];
        for (std::size_t i = 0, n = path.size(); i < n; ++i) {
            const Edge edge{path[i], path[i + 1 == n ? 0 : i + 1], static_cast<std::uint32_t>(p),
                            static_cast<std::uint32_t>(i)};
            forEachCell(edge.a, edge.b, [&](std::size_t c) { m_edges[fill[c]++] = edge; });
        }
    }
}

namespace {

// InsertNearVertices; with `othersOnly`, only vertices beside edges of other pieces.
bool InsertVerticesNearEdges(ClipperLib::Paths& rings, std::span<const std::uint32_t> pieceOf, bool othersOnly) {
    std::vector<const ClipperLib::Path*> paths;
    paths.reserve(rings.size());
    for (const ClipperLib::Path& path : rings)
        paths.push_back(&path);
    const EdgeGrid grid(paths);
    // Per ring, per edge: the vertices on or beside it.
    std::vector<std::unordered_map<std::uint32_t, std::vector<ClipperLib::IntPoint>>> inside(rings.size());
    bool any = false;
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (std::size_t i = 0, n = rings[r].size(); i < n; ++i) {
            const ClipperLib::IntPoint& v = rings[r][i];
            for (const EdgeGrid::Edge& edge : grid.At(v))
                if ((!othersOnly || pieceOf[edge.path] != pieceOf[r]) && NearSegment(v, edge.a, edge.b)) {
                    if (!pieceOf.empty() && pieceOf[edge.path] != pieceOf[r] &&
                        MakesStepContact(rings[r], i, edge.a, edge.b))
                        continue;
                    std::vector<ClipperLib::IntPoint>& added = inside[edge.path][edge.index];
                    if (std::find(added.begin(), added.end(), v) == added.end())
                        added.push_back(v);
                    any = true;
                }
        }
    if (!any)
        return false;
    for (std::size_t p = 0; p < rings.size(); ++p)
        if (!inside[p].empty())
            rings[p] = WithVerticesOnEdges(rings[p], [&](std::size_t i) {
                auto found = inside[p].find(static_cast<std::uint32_t>(i));
                return found == inside[p].end() ? nullptr : &found->second;
            });
    return true;
}

} // namespace

// Every vertex of the rings that lies on or beside an edge of one of them (NearSegment) is
// added to that edge; the edges this makes are looked at again, a few rounds at most.
void detail::InsertTouchingVertices(ClipperLib::Paths& rings, std::span<const std::uint32_t> pieceOf) {
    constexpr int Rounds = 4;
    for (int round = 0; round < Rounds; ++round)
        if (!InsertNearVertices(rings, pieceOf))
            return;
}

bool detail::InsertNearVertices(ClipperLib::Paths& rings, std::span<const std::uint32_t> pieceOf) {
    return InsertVerticesNearEdges(rings, pieceOf, false);
}

void detail::InsertContactVertices(std::vector<ClipperLib::Paths>& pieces) {
    constexpr int Rounds = 4;
    if (pieces.size() < 2)
        return;
    ClipperLib::Paths rings;
    std::vector<std::uint32_t> pieceOf;
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (ClipperLib::Path& path : pieces[p]) {
            rings.push_back(std::move(path));
            pieceOf.push_back(static_cast<std::uint32_t>(p));
        }
    for (int round = 0; round < Rounds; ++round)
        if (!InsertVerticesNearEdges(rings, pieceOf, true))
            break;
    std::size_t next = 0;
    for (ClipperLib::Paths& piece : pieces)
        for (ClipperLib::Path& path : piece)
            path = std::move(rings[next++]);
}

// A piece whose rings touch at vertices, cut there into loops that pass each point once:
// loops with the area on their left are outer rings, the others holes of the smallest
// outer ring around them (or outer rings turned round, where none holds them); loops
// without area are left out. False (nothing written) where no loop has area on its left;
// the piece then takes Clipper's strictly simple union.
bool detail::SplitAtRepeatedVertices(const std::vector<const ClipperLib::Path*>& piece,
                                     std::vector<ClipperLib::Paths>& out) {
    ClipperLib::Paths loops;
    for (const ClipperLib::Path* path : piece)
        AppendSimpleLoops(*path, loops);
    struct Outer {
        ClipperLib::Path* path;
        ClipperLib::cInt minX, minY, maxX, maxY;
        __int128 area;
    };
    std::vector<Outer> outers;
    auto addOuter = [&](ClipperLib::Path& loop, __int128 area) {
        Outer box{&loop, loop[0].X, loop[0].Y, loop[0].X, loop[0].Y, area};
        for (const ClipperLib::IntPoint& v : loop) {
            box.minX = std::min(box.minX, v.X);
            box.maxX = std::max(box.maxX, v.X);
            box.minY = std::min(box.minY, v.Y);
            box.maxY = std::max(box.maxY, v.Y);
        }
        outers.push_back(box);
    };
    std::vector<ClipperLib::Path*> holes;
    for (ClipperLib::Path& loop : loops) {
        const __int128 area = DoubleArea(loop);
        if (area == 0)
            continue; // a spike or a bridge without width
        if (area < 0)
            holes.push_back(&loop);
        else
            addOuter(loop, area);
    }
    if (outers.empty())
        return false;
    auto bySize = [](const Outer& a, const Outer& b) { return a.area < b.area; };
    std::stable_sort(outers.begin(), outers.end(), bySize);
    // The smallest outer ring around the hole (or with the whole hole on its outline);
    // outers.size() where every outer ring has it outside.
    std::vector<std::size_t> holder(holes.size());
    auto findHolders = [&] {
        for (std::size_t h = 0; h < holes.size(); ++h) {
            const ClipperLib::IntPoint& v = holes[h]->front();
            holder[h] = outers.size();
            for (std::size_t o = 0; o < outers.size(); ++o) {
                if (v.X < outers[o].minX || v.X > outers[o].maxX || v.Y < outers[o].minY || v.Y > outers[o].maxY)
                    continue;
                const int side = HoleSide(*holes[h], *outers[o].path);
                if (side == 0 && holder[h] == outers.size())
                    holder[h] = o;
                if (side > 0) {
                    holder[h] = o;
                    break;
                }
            }
        }
    };
    findHolders();
    // A loop turned as a hole that no outer ring holds bounds area that Clipper, joining
    // its output rings along an edge they share, wound the wrong way round (non-zero, the
    // rule of the clipping, takes it as area): turned round, it is an outer ring. One
    // without width holds nothing.
    bool turned = false;
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (holder[h] == outers.size() && !WithoutWidth(*holes[h])) {
            std::reverse(holes[h]->begin(), holes[h]->end());
            addOuter(*holes[h], DoubleArea(*holes[h]));
            holes[h] = nullptr;
            turned = true;
        }
    if (turned) {
        std::erase(holes, nullptr);
        holder.resize(holes.size());
        std::stable_sort(outers.begin(), outers.end(), bySize);
        findHolders();
    }
    std::vector<std::vector<ClipperLib::Path*>> holesOf(outers.size());
    for (std::size_t h = 0; h < holes.size(); ++h)
        if (holder[h] < outers.size())
            holesOf[holder[h]].push_back(holes[h]);
    for (std::size_t o = 0; o < outers.size(); ++o) {
        ClipperLib::Paths& part = out.emplace_back();
        part.reserve(holesOf[o].size() + 1);
        part.push_back(std::move(*outers[o].path));
        for (ClipperLib::Path* hole : holesOf[o])
            part.push_back(std::move(*hole));
    }
    return true;
}

// A strictly simple piece whose rings touch each other in a cycle (a hole touching the
// outer ring twice, holes in a chain from one side to the other) has an interior in
// several parts, which GEOS calls invalid. Its rings are traced again face by face:
// every edge has the area on its left, and at a shared vertex the walk turns as far left
// as it can, so each face closes on itself; loops that pass a vertex twice are cut there.
// Loops with the area on their left are outer rings, the others holes of the smallest
// outer ring around them. Edges two rings run along in opposite directions are dropped
// first. Other pieces come back as they are, unless they were joined from several pieces:
// then their rings are sorted into outer rings and holes the same way.
std::vector<ClipperLib::Paths> detail::SplitDisconnectedInterior(const std::vector<const ClipperLib::Path*>& given,
                                                                 bool joined, std::span<const std::uint32_t> pieceOf) {
    // A vertex inside another edge of the piece becomes a vertex of that edge too, so that
    // every touch is a shared vertex.
    ClipperLib::Paths copies;
    std::vector<const ClipperLib::Path*> piece = given;
    if (NeedsSimplifying(given)) {
        copies.reserve(given.size());
        for (const ClipperLib::Path* path : given)
            copies.push_back(*path);
        InsertTouchingVertices(copies, pieceOf);
        for (std::size_t r = 0; r < copies.size(); ++r)
            piece[r] = &copies[r];
    }
    const std::size_t ringCount = piece.size();
    // Every vertex's key with its ring, sorted by key: a run of one key is a point the
    // rings pass more than once.
    std::vector<std::pair<ClipperLib::IntPoint, std::uint32_t>> at;
    for (std::size_t r = 0; r < ringCount; ++r)
        for (const ClipperLib::IntPoint& v : *piece[r])
            at.emplace_back(v, static_cast<std::uint32_t>(r));
    std::sort(at.begin(), at.end(), [](const auto& a, const auto& b) {
        return PointLess(a.first, b.first) || (a.first == b.first && a.second < b.second);
    });
    std::unordered_set<ClipperLib::IntPoint, PointHash> shared; // points passed more than once
    std::vector<std::uint32_t> parent(ringCount);
    for (std::size_t r = 0; r < ringCount; ++r)
        parent[r] = static_cast<std::uint32_t>(r);
    auto find = [&](std::uint32_t r) {
        while (parent[r] != r)
            r = parent[r] = parent[parent[r]];
        return r;
    };
    std::vector<bool> cyclic(ringCount, false);
    bool any = false;
    for (std::size_t first = 0, end = 0; first < at.size(); first = end) {
        for (end = first + 1; end < at.size() && at[end].first == at[first].first;)
            ++end;
        if (end - first < 2)
            continue;
        shared.insert(at[first].first);
        for (std::size_t k = first + 1; k < end; ++k) {
            const std::uint32_t a = find(at[first].second), b = find(at[k].second);
            if (a == b) {
                cyclic[a] = true;
                any = true;
            } else {
                parent[b] = a;
                cyclic[a] = cyclic[a] || cyclic[b];
            }
        }
    }
    std::vector<ClipperLib::Paths> result;
    if (!any && !joined) {
        ClipperLib::Paths same;
        for (const ClipperLib::Path* path : piece)
            same.push_back(*path);
        result.push_back(std::move(same));
        return result;
    }

    // Directed edges of the rings in cyclic groups; the rest stays.
    struct Edge {
        ClipperLib::IntPoint from, to;
        std::uint32_t next; // the next edge of its ring
        bool used = false;
    };
    std::vector<Edge> edges;
    std::unordered_map<ClipperLib::IntPoint, std::vector<std::uint32_t>, PointHash> outgoing; // at shared vertices
    ClipperLib::Paths outers, holes;
    for (std::size_t r = 0; r < ringCount; ++r) {
        const ClipperLib::Path& path = *piece[r];
        if (!cyclic[find(static_cast<std::uint32_t>(r))]) {
            (DoubleArea(path) > 0 ? outers : holes).push_back(path);
            continue;
        }
        const auto first = static_cast<std::uint32_t>(edges.size());
        for (std::size_t i = 0, n = path.size(); i < n; ++i) {
            const auto index = static_cast<std::uint32_t>(edges.size());
            edges.push_back({path[i], path[(i + 1) % n], i + 1 == n ? first : index + 1});
            if (shared.contains(path[i]))
                outgoing[path[i]].push_back(index);
        }
    }
    // Two edges along one segment in opposite directions have the area on both sides (an
    // island lying against its hole): both go, and the walk joins the rings around them.
    {
        std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> byEnds;
        auto endsKey = [](const ClipperLib::IntPoint& from, const ClipperLib::IntPoint& to) {
            return PointKey(from) * 0x100000001B3ull ^ PointKey(to);
        };
        for (std::size_t i = 0; i < edges.size(); ++i)
            byEnds[endsKey(edges[i].from, edges[i].to)].push_back(static_cast<std::uint32_t>(i));
        for (Edge& edge : edges) {
            if (edge.used)
                continue;
            auto found = byEnds.find(endsKey(edge.to, edge.from));
            if (found == byEnds.end())
                continue;
            for (const std::uint32_t other : found->second)
                if (!edges[other].used && edges[other].from == edge.to && edges[other].to == edge.from) {
                    edges[other].used = true;
                    edge.used = true;
                    break;
                }
        }
    }
    // Of the edges leaving v, the first met turning clockwise from the way back along the
    // incoming edge: the sharpest left turn.
    auto rank = [](const ClipperLib::IntPoint& back, const ClipperLib::IntPoint& d) {
        const __int128 cross = static_cast<__int128>(back.X) * d.Y - static_cast<__int128>(back.Y) * d.X;
        const __int128 dot = static_cast<__int128>(back.X) * d.X + static_cast<__int128>(back.Y) * d.Y;
        if (cross < 0)
            return 0;
        if (cross == 0)
            return dot < 0 ? 1 : 3;
        return 2;
    };
    ClipperLib::Paths loops;
    for (std::size_t start = 0; start < edges.size(); ++start) {
        if (edges[start].used)
            continue;
        ClipperLib::Path loop;
        std::uint32_t e = static_cast<std::uint32_t>(start);
        while (!edges[e].used) {
            edges[e].used = true;
            loop.push_back(edges[e].from);
            const ClipperLib::IntPoint v = edges[e].to;
            auto found = outgoing.find(v);
            if (found == outgoing.end()) {
                e = edges[e].next;
                continue;
            }
            const ClipperLib::IntPoint back{edges[e].from.X - v.X, edges[e].from.Y - v.Y};
            std::uint32_t best = edges[e].next;
            int bestRank = 4;
            ClipperLib::IntPoint bestDirection{0, 0};
            for (const std::uint32_t candidate : found->second) {
                if (edges[candidate].used && candidate != static_cast<std::uint32_t>(start))
                    continue;
                const ClipperLib::IntPoint d{edges[candidate].to.X - v.X, edges[candidate].to.Y - v.Y};
                const int r = rank(back, d);
                const __int128 turn =
                    static_cast<__int128>(bestDirection.X) * d.Y - static_cast<__int128>(bestDirection.Y) * d.X;
                // Of two in one half, the one counter-clockwise of the other is nearer the way back.
                if (r < bestRank || (r == bestRank && turn > 0)) {
                    best = candidate;
                    bestRank = r;
                    bestDirection = d;
                }
            }
            e = best;
        }
        AppendSimpleLoops(loop, loops);
    }
    for (ClipperLib::Path& loop : loops) {
        const __int128 area = DoubleArea(loop);
        if (area > 0)
            outers.push_back(std::move(loop));
        else if (area < 0)
            holes.push_back(std::move(loop));
    }

    // Each hole to the smallest outer ring around it.
    struct Outer {
        ClipperLib::cInt minX, minY, maxX, maxY;
        __int128 area;
    };
    std::vector<Outer> boxes;
    for (const ClipperLib::Path& outer : outers) {
        Outer box{outer[0].X, outer[0].Y, outer[0].X, outer[0].Y, DoubleArea(outer)};
        for (const ClipperLib::IntPoint& v : outer) {
            box.minX = std::min(box.minX, v.X);
            box.maxX = std::max(box.maxX, v.X);
            box.minY = std::min(box.minY, v.Y);
            box.maxY = std::max(box.maxY, v.Y);
        }
        boxes.push_back(box);
    }
    result.resize(outers.size());
    for (std::size_t o = 0; o < outers.size(); ++o)
        result[o].push_back(std::move(outers[o]));
    for (ClipperLib::Path& hole : holes) {
        std::size_t chosen = result.size();
        for (std::size_t o = 0; o < result.size(); ++o) {
            const Outer& box = boxes[o];
            if (hole[0].X < box.minX || hole[0].X > box.maxX || hole[0].Y < box.minY || hole[0].Y > box.maxY)
                continue;
            if (chosen < result.size() && boxes[chosen].area <= box.area)
                continue;
            if (result.size() == 1 || HoleInside(hole, result[o].front()))
                chosen = o;
        }
        if (chosen < result.size())
            result[chosen].push_back(std::move(hole));
    }
    return result;
}

bool detail::MergeNeighbourVertices(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close) {
    auto less = [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
        return a.X < b.X || (a.X == b.X && a.Y < b.Y);
    };
    // Every point with the number of times the rings pass it.
    std::vector<ClipperLib::IntPoint> points;
    for (const ClipperLib::Paths& piece : pieces)
        for (const ClipperLib::Path& path : piece)
            points.insert(points.end(), path.begin(), path.end());
    std::sort(points.begin(), points.end(), less);
    std::vector<std::uint32_t> passes;
    std::size_t unique = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (unique > 0 && points[unique - 1] == points[i]) {
            ++passes[unique - 1];
            continue;
        }
        points[unique++] = points[i];
        passes.push_back(1);
    }
    points.resize(unique);
    auto indexOf = [&](const ClipperLib::IntPoint& v) {
        const auto found = std::lower_bound(points.begin(), points.end(), v, less);
        return found != points.end() && *found == v ? static_cast<std::size_t>(found - points.begin()) : unique;
    };
    // Neighbouring points: those after each in the sort (those before found it).
    std::vector<std::pair<std::uint32_t, std::uint32_t>> neighbours;
    for (std::size_t i = 0; i < unique; ++i) {
        const ClipperLib::IntPoint v = points[i];
        for (const ClipperLib::IntPoint w :
             {ClipperLib::IntPoint{v.X, v.Y + 1}, ClipperLib::IntPoint{v.X + 1, v.Y - 1},
              ClipperLib::IntPoint{v.X + 1, v.Y}, ClipperLib::IntPoint{v.X + 1, v.Y + 1}})
            if (const std::size_t k = indexOf(w); k < unique)
                neighbours.emplace_back(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k));
    }
    if (neighbours.empty())
        return false;
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> asked;
    asked.reserve(neighbours.size());
    for (const auto& [i, k] : neighbours)
        asked.emplace_back(points[i], points[k]);
    const std::vector<char> same = close(asked);
    std::vector<std::uint32_t> parent(unique);
    for (std::size_t i = 0; i < unique; ++i)
        parent[i] = static_cast<std::uint32_t>(i);
    auto find = [&](std::uint32_t i) {
        while (parent[i] != i)
            i = parent[i] = parent[parent[i]];
        return i;
    };
    bool any = false;
    for (std::size_t n = 0; n < neighbours.size(); ++n) {
        if (same[n] == 0)
            continue;
        const std::uint32_t a = find(neighbours[n].first), b = find(neighbours[n].second);
        if (a == b)
            continue;
        // The point more rings pass stays; of equals, the first in the sort.
        if (passes[b] > passes[a])
            parent[a] = b;
        else
            parent[b] = a;
        any = true;
    }
    if (!any)
        return false;
    std::vector<std::uint32_t> target(unique);
    for (std::size_t i = 0; i < unique; ++i)
        target[i] = find(static_cast<std::uint32_t>(i));
    if (!KeepSides(pieces, points, target))
        return false;
    for (ClipperLib::Paths& piece : pieces)
        for (ClipperLib::Path& path : piece) {
            std::size_t kept = 0;
            for (std::size_t i = 0; i < path.size(); ++i) {
                const ClipperLib::IntPoint v = points[target[indexOf(path[i])]];
                if (kept == 0 || path[kept - 1] != v)
                    path[kept++] = v;
            }
            while (kept > 1 && path[kept - 1] == path[0])
                --kept;
            path.resize(kept);
        }
    return true;
}

bool detail::MergeShortContacts(std::vector<ClipperLib::Paths>& pieces, const ClosePoints& close) {
    // Every edge between neighbouring grid points, with its piece and the vertices before
    // and after it on its ring.
    struct Step {
        ClipperLib::IntPoint before, from, to, after;
        std::uint32_t piece;
    };
    std::unordered_multimap<std::uint64_t, Step> steps;
    // The step is the end of a part of its piece no wider than two steps: the edges before
    // and after it run back alongside each other. Merging its ends would take the part away.
    auto sliverEnd = [](const Step& step) {
        const ClipperLib::IntPoint in{step.from.X - step.before.X, step.from.Y - step.before.Y};
        const ClipperLib::IntPoint out{step.after.X - step.to.X, step.after.Y - step.to.Y};
        if (static_cast<__int128>(in.X) * out.X + static_cast<__int128>(in.Y) * out.Y >= 0)
            return false;
        auto lineDistance = [](const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a,
                               const ClipperLib::IntPoint& b) {
            const double length = std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
            return length > 0.0 ? std::fabs(static_cast<double>(Cross(a, b, p))) / length : 0.0;
        };
        return lineDistance(step.before, step.to, step.after) <= 2.0 ||
               lineDistance(step.after, step.before, step.from) <= 2.0;
    };
    auto edgeKey = [](const ClipperLib::IntPoint& from, const ClipperLib::IntPoint& to) {
        return PointKey(from) * 0x100000001B3ull ^ PointKey(to);
    };
    for (std::size_t p = 0; p < pieces.size(); ++p)
        for (const ClipperLib::Path& path : pieces[p])
            for (std::size_t i = 0, n = path.size(); n >= 3 && i < n; ++i)
                if (GridNeighbours(path[i], path[(i + 1) % n]))
                    steps.emplace(edgeKey(path[i], path[(i + 1) % n]),
                                  Step{path[(i + n - 1) % n], path[i], path[(i + 1) % n], path[(i + 2) % n],
                                       static_cast<std::uint32_t>(p)});
    // Edges run the other way by another piece, where neither the edge before nor the one
    // after is shared too.
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> contacts;
    for (const auto& [key, step] : steps) {
        const auto [first, last] = steps.equal_range(edgeKey(step.to, step.from));
        for (auto it = first; it != last; ++it) {
            const Step& other = it->second;
            if (other.piece <= step.piece || other.from != step.to || other.to != step.from)
                continue;
            if (other.after == step.before || other.before == step.after || sliverEnd(step) || sliverEnd(other))
                continue;
            contacts.emplace_back(std::min(step.from, step.to, PointLess), std::max(step.from, step.to, PointLess));
        }
    }
    if (contacts.empty())
        return false;
    auto pairLess = [](const auto& a, const auto& b) {
        return PointLess(a.first, b.first) || (a.first == b.first && PointLess(a.second, b.second));
    };
    std::sort(contacts.begin(), contacts.end(), pairLess);
    contacts.erase(std::unique(contacts.begin(), contacts.end()), contacts.end());
    const std::vector<char> one = close(contacts);
    std::vector<std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint>> touches;
    for (std::size_t k = 0; k < contacts.size(); ++k)
        if (one[k] != 0)
            touches.push_back(contacts[k]);
    if (touches.empty())
        return false;
    return MergeNeighbourVertices(pieces, [&](const auto& pairs) {
        std::vector<char> merged(pairs.size(), 0);
        for (std::size_t k = 0; k < pairs.size(); ++k) {
            const std::pair<ClipperLib::IntPoint, ClipperLib::IntPoint> pair{
                std::min(pairs[k].first, pairs[k].second, PointLess),
                std::max(pairs[k].first, pairs[k].second, PointLess)};
            merged[k] = std::binary_search(touches.begin(), touches.end(), pair, pairLess) ? 1 : 0;
        }
        return merged;
    });
}

// Groups of pieces that are one area: pieces that meet at two points or more (an island
// lying against the hole it sits in, outer rings along one edge) where Clipper's tree
// keeps them apart. Each group lists its pieces in order; a lone piece is a group of one.
std::vector<std::vector<std::size_t>> detail::TouchingGroups(const std::vector<ClipperLib::Paths>& pieces) {
    std::vector<std::size_t> parent(pieces.size());
    for (std::size_t p = 0; p < pieces.size(); ++p)
        parent[p] = p;
    auto find = [&](std::size_t p) {
        while (parent[p] != p)
            p = parent[p] = parent[parent[p]];
        return p;
    };
    std::size_t count = 0;
    ClipperLib::cInt minX = std::numeric_limits<ClipperLib::cInt>::max(), minY = minX;
    ClipperLib::cInt maxX = std::numeric_limits<ClipperLib::cInt>::min(), maxY = maxX;
    for (const ClipperLib::Paths& piece : pieces)
        for (const ClipperLib::Path& path : piece) {
            for (const ClipperLib::IntPoint& v : path) {
                minX = std::min(minX, v.X);
                maxX = std::max(maxX, v.X);
                minY = std::min(minY, v.Y);
                maxY = std::max(maxY, v.Y);
            }
            count += path.size();
        }
    if (pieces.size() > 1 && count > 0) {
        const auto side = static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(count)), 1.0, 1024.0));
        const double width = static_cast<double>(maxX - minX) + 1.0, height = static_cast<double>(maxY - minY) + 1.0;
        auto cellX = [&](ClipperLib::cInt x) {
            return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(x - minX) / width * side));
        };
        auto cellY = [&](ClipperLib::cInt y) {
            return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(y - minY) / height * side));
        };
        struct EdgeRef {
            std::uint32_t piece, path, index;
        };
        std::vector<std::vector<EdgeRef>> cells(side * side);
        for (std::size_t p = 0; p < pieces.size(); ++p)
            for (std::size_t r = 0; r < pieces[p].size(); ++r) {
                const ClipperLib::Path& path = pieces[p][r];
                for (std::size_t i = 0, n = path.size(); i < n; ++i) {
                    const ClipperLib::IntPoint& a = path[i];
                    const ClipperLib::IntPoint& b = path[(i + 1) % n];
                    for (std::size_t y = cellY(std::min(a.Y, b.Y)); y <= cellY(std::max(a.Y, b.Y)); ++y)
                        for (std::size_t x = cellX(std::min(a.X, b.X)); x <= cellX(std::max(a.X, b.X)); ++x)
                            cells[y * side + x].push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(r),
                                                           static_cast<std::uint32_t>(i)});
                }
            }
        // Per pair of pieces, the first two points where they meet.
        std::unordered_map<std::uint64_t, std::vector<ClipperLib::IntPoint>> met;
        for (std::size_t p = 0; p < pieces.size(); ++p)
            for (const ClipperLib::Path& path : pieces[p])
                for (const ClipperLib::IntPoint& v : path)
                    for (const EdgeRef& edge : cells[cellY(v.Y) * side + cellX(v.X)]) {
                        if (edge.piece == p || find(edge.piece) == find(p))
                            continue;
                        const ClipperLib::Path& other = pieces[edge.piece][edge.path];
                        const ClipperLib::IntPoint& a = other[edge.index];
                        const ClipperLib::IntPoint& b = other[(edge.index + 1) % other.size()];
                        // Within the grid's snapping tolerance: restored vertices may put
                        // it on the edge.
                        if (v != a && !InsideSegment(v, a, b) && !NearSegment(v, a, b))
                            continue;
                        const std::uint64_t low = std::min<std::uint64_t>(p, edge.piece);
                        const std::uint64_t high = std::max<std::uint64_t>(p, edge.piece);
                        std::vector<ClipperLib::IntPoint>& points = met[low << 32 | high];
                        if (std::find(points.begin(), points.end(), v) == points.end())
                            points.push_back(v);
                        if (points.size() >= 2)
                            parent[find(high)] = find(low);
                    }
    }
    std::vector<std::vector<std::size_t>> groups;
    std::unordered_map<std::size_t, std::size_t> groupOf;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        auto [it, added] = groupOf.emplace(find(p), groups.size());
        if (added)
            groups.emplace_back();
        groups[it->second].push_back(p);
    }
    return groups;
}

} // namespace ZR::Spatial::Clipping

namespace ZR::Spatial::Clipping {

bool detail::EdgesCross(const EdgeGrid& grid) {
    for (std::size_t c = 0; c < grid.CellCount(); ++c) {
        const auto edges = grid.Cell(c);
        for (std::size_t m = 0; m < edges.size(); ++m)
            for (std::size_t k = m + 1; k < edges.size(); ++k)
                if (SegmentsCross(edges[m].a, edges[m].b, edges[k].a, edges[k].b))
                    return true;
    }
    return false;
}

namespace {

// How far from an edge, in grid steps, a vertex within a step of it in the input can land:
// truncation moves the vertex and the edge's ends by up to a step in x and in y each.
constexpr ClipperLib::cInt PinchReach = 3;

// Twice the signed area and the length of the ring's edges from vertex `from` to vertex `to`
// (the ring's edges `from` to `to` - 1, round the end), from the ring's running sums.
struct RunningSums {
    std::vector<__int128> area;
    std::vector<double> length;

    explicit RunningSums(const ClipperLib::Path& path) : area(path.size() + 1, 0), length(path.size() + 1, 0.0) {
        for (std::size_t i = 0, n = path.size(); i < n; ++i) {
            const ClipperLib::IntPoint& a = path[i];
            const ClipperLib::IntPoint& b = path[(i + 1) % n];
            area[i + 1] = area[i] + (static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y);
            length[i + 1] = length[i] + std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
        }
    }
    std::pair<__int128, double> Between(std::size_t from, std::size_t to) const {
        if (from <= to)
            return {area[to] - area[from], length[to] - length[from]};
        return {area.back() - area[from] + area[to], length.back() - length[from] + length[to]};
    }
};

// Twice the signed area and the length of the closing edge a-b.
std::pair<__int128, double> Closing(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    return {static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y,
            std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y))};
}

// A loop of the given twice-area and length that turns as the ring does and has width.
bool AreaLike(__int128 area, double length, __int128 ring) {
    if ((area > 0) != (ring > 0) || area == 0)
        return false;
    return static_cast<double>(area < 0 ? -area : area) >= length;
}

// Whether adding vertex i of the ring to its edge k cuts two loops with width that turn as
// the ring does: the loop i .. k back to i and the loop k + 1 .. i.
bool CutsTwoAreas(const ClipperLib::Path& path, const RunningSums& sums, std::size_t i, std::size_t k) {
    const std::size_t n = path.size();
    const std::size_t after = (k + 1) % n;
    const __int128 ring = sums.area.back();
    auto [area, length] = sums.Between(i, k);
    auto [closingArea, closingLength] = Closing(path[k], path[i]);
    if (!AreaLike(area + closingArea, length + closingLength, ring))
        return false;
    std::tie(area, length) = sums.Between(after, i);
    std::tie(closingArea, closingLength) = Closing(path[i], path[after]);
    return AreaLike(area + closingArea, length + closingLength, ring);
}

} // namespace

bool detail::PinchNearEdges(std::vector<ClipperLib::Paths>& pieces, const NearEdges& near) {
    struct Candidate {
        std::uint32_t piece, ring, vertex, edgeRing, edge;
    };
    std::vector<Candidate> candidates;
    std::vector<std::array<ClipperLib::IntPoint, 3>> asked;
    std::vector<const ClipperLib::Path*> rings;
    for (std::size_t p = 0; p < pieces.size(); ++p) {
        rings.clear();
        for (const ClipperLib::Path& path : pieces[p])
            rings.push_back(&path);
        const EdgeGrid grid(rings, PinchReach);
        for (std::size_t r = 0; r < rings.size(); ++r) {
            const ClipperLib::Path& path = *rings[r];
            for (std::size_t i = 0, n = path.size(); i < n; ++i) {
                const ClipperLib::IntPoint& v = path[i];
                for (const EdgeGrid::Edge& edge : grid.At(v)) {
                    if (v == edge.a || v == edge.b || !NearBox(v, edge.a, edge.b, PinchReach))
                        continue;
                    const double distance = SpanDistance(v, edge.a, edge.b);
                    if (distance < 1.0 || distance >= static_cast<double>(PinchReach))
                        continue;
                    candidates.push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(r),
                                          static_cast<std::uint32_t>(i), edge.path, edge.index});
                    asked.push_back({v, edge.a, edge.b});
                }
            }
        }
    }
    if (candidates.empty())
        return false;
    const std::vector<char> touching = near(asked);
    // Per piece, per ring and edge: the vertices to add.
    std::unordered_map<std::uint32_t, std::unordered_map<std::uint64_t, std::vector<ClipperLib::IntPoint>>> added;
    std::unordered_map<std::uint64_t, RunningSums> sums;
    for (std::size_t c = 0; c < candidates.size(); ++c) {
        if (touching[c] == 0)
            continue;
        const Candidate& candidate = candidates[c];
        const ClipperLib::Path& path = pieces[candidate.piece][candidate.ring];
        if (candidate.ring == candidate.edgeRing) {
            const std::uint64_t ringKey = static_cast<std::uint64_t>(candidate.piece) << 32 | candidate.ring;
            const RunningSums& ringSums = sums.try_emplace(ringKey, path).first->second;
            if (!CutsTwoAreas(path, ringSums, candidate.vertex, candidate.edge))
                continue;
        }
        std::vector<ClipperLib::IntPoint>& onEdge =
            added[candidate.piece][static_cast<std::uint64_t>(candidate.edgeRing) << 32 | candidate.edge];
        if (std::find(onEdge.begin(), onEdge.end(), path[candidate.vertex]) == onEdge.end())
            onEdge.push_back(path[candidate.vertex]);
    }
    bool any = false;
    for (auto& [p, edges] : added) {
        ClipperLib::Paths pinched = pieces[p];
        for (std::size_t r = 0; r < pinched.size(); ++r) {
            const ClipperLib::Path& path = pieces[p][r];
            ClipperLib::Path grown;
            for (std::size_t i = 0, n = path.size(); i < n; ++i) {
                grown.push_back(path[i]);
                auto found = edges.find(static_cast<std::uint64_t>(r) << 32 | i);
                if (found == edges.end())
                    continue;
                const ClipperLib::IntPoint a = path[i];
                const ClipperLib::IntPoint b = path[(i + 1) % n];
                auto along = [&](const ClipperLib::IntPoint& u) {
                    return static_cast<__int128>(u.X - a.X) * (b.X - a.X) +
                           static_cast<__int128>(u.Y - a.Y) * (b.Y - a.Y);
                };
                std::vector<ClipperLib::IntPoint>& onEdge = found->second;
                std::sort(
                    onEdge.begin(), onEdge.end(),
                    [&](const ClipperLib::IntPoint& u, const ClipperLib::IntPoint& w) { return along(u) < along(w); });
                grown.insert(grown.end(), onEdge.begin(), onEdge.end());
            }
            pinched[r] = std::move(grown);
        }
        rings.clear();
        for (const ClipperLib::Path& path : pinched)
            rings.push_back(&path);
        if (EdgesCross(EdgeGrid(rings)))
            continue;
        pieces[p] = std::move(pinched);
        any = true;
    }
    return any;
}

} // namespace ZR::Spatial::Clipping
