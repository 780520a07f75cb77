#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include "ExactSegments.h"
#include "NewVertexHeights.h"
#include "OutputVertexMap.h"

#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <Core/StringFormat.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

namespace ZR::Spatial::Clipping {

namespace {

// Strictly simple unions a piece may go through before it is taken as it is.
constexpr int SimplifyingPasses = 4;

// Exact comparison; a NaN counts as different.
bool Differs(const Point& a, const Point& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

ClipperLib::ClipType ClipTypeOf(Operation operation) {
    switch (operation) {
    case Operation::Union: return ClipperLib::ctUnion;
    case Operation::Difference: return ClipperLib::ctDifference;
    case Operation::Intersection: break;
    }
    return ClipperLib::ctIntersection;
}

// Whether a ring of the piece passes a point twice, has a vertex inside one of the
// piece's edges (a hole lying against its outer ring's edge, a ring folding back on
// itself) or has an edge crossing another (Clipper rounds the points where edges meet
// to its grid, which can leave a rounded vertex on the far side of a nearby edge).
// Edges are sorted into a grid of cells, so each vertex and edge meets only the edges
// near it.
// A small piece: the same three checks over every vertex and edge pair, without the grid.
bool SmallPieceNeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece) {
    for (const ClipperLib::Path* path : piece)
        for (std::size_t i = 0; i < path->size(); ++i)
            for (std::size_t j = i + 1; j < path->size(); ++j)
                if ((*path)[i] == (*path)[j])
                    return true;
    for (const ClipperLib::Path* path : piece)
        for (const ClipperLib::IntPoint& v : *path)
            for (const ClipperLib::Path* other : piece)
                for (std::size_t i = 0; i < other->size(); ++i)
                    if (InsideSegment(v, (*other)[i], (*other)[(i + 1) % other->size()]))
                        return true;
    for (std::size_t p = 0; p < piece.size(); ++p) {
        const ClipperLib::Path& first = *piece[p];
        for (std::size_t i = 0; i < first.size(); ++i) {
            const ClipperLib::IntPoint& a = first[i];
            const ClipperLib::IntPoint& b = first[(i + 1) % first.size()];
            for (std::size_t q = p; q < piece.size(); ++q) {
                const ClipperLib::Path& second = *piece[q];
                for (std::size_t k = q == p ? i + 1 : 0; k < second.size(); ++k)
                    if (SegmentsCross(a, b, second[k], second[(k + 1) % second.size()]))
                        return true;
            }
        }
    }
    return false;
}

bool NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece) {
    // Up to this many vertices all pairs cost less than building the grid.
    constexpr std::size_t SmallPiece = 32;
    std::size_t count = 0;
    for (const ClipperLib::Path* path : piece)
        count += path->size();
    if (count <= SmallPiece)
        return SmallPieceNeedsSimplifying(piece);
    count = 0;
    ClipperLib::cInt minX = std::numeric_limits<ClipperLib::cInt>::max(), minY = minX;
    ClipperLib::cInt maxX = std::numeric_limits<ClipperLib::cInt>::min(), maxY = maxX;
    for (const ClipperLib::Path* path : piece) {
        std::unordered_set<std::uint64_t> seen;
        for (const ClipperLib::IntPoint& v : *path) {
            const std::uint64_t key =
                static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
            if (!seen.insert(key).second && std::count(path->begin(), path->end(), v) > 1)
                return true;
            minX = std::min(minX, v.X);
            maxX = std::max(maxX, v.X);
            minY = std::min(minY, v.Y);
            maxY = std::max(maxY, v.Y);
        }
        count += path->size();
    }
    if (count == 0)
        return false;
    const auto side = static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(count)), 1.0, 1024.0));
    const double width = static_cast<double>(maxX - minX) + 1.0, height = static_cast<double>(maxY - minY) + 1.0;
    auto cellX = [&](ClipperLib::cInt x) {
        return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(x - minX) / width * side));
    };
    auto cellY = [&](ClipperLib::cInt y) {
        return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(y - minY) / height * side));
    };
    struct EdgeRef {
        std::uint32_t path;
        std::uint32_t index;
    };
    std::vector<std::vector<EdgeRef>> cells(side * side);
    for (std::size_t p = 0; p < piece.size(); ++p) {
        const ClipperLib::Path& path = *piece[p];
        for (std::size_t i = 0; i < path.size(); ++i) {
            const ClipperLib::IntPoint& a = path[i];
            const ClipperLib::IntPoint& b = path[(i + 1) % path.size()];
            for (std::size_t y = cellY(std::min(a.Y, b.Y)); y <= cellY(std::max(a.Y, b.Y)); ++y)
                for (std::size_t x = cellX(std::min(a.X, b.X)); x <= cellX(std::max(a.X, b.X)); ++x)
                    cells[y * side + x].push_back({static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(i)});
        }
    }
    for (const ClipperLib::Path* path : piece)
        for (const ClipperLib::IntPoint& v : *path)
            for (const EdgeRef& edge : cells[cellY(v.Y) * side + cellX(v.X)]) {
                const ClipperLib::Path& other = *piece[edge.path];
                if (InsideSegment(v, other[edge.index], other[(edge.index + 1) % other.size()]))
                    return true;
            }
    for (const std::vector<EdgeRef>& edges : cells)
        for (std::size_t m = 0; m < edges.size(); ++m) {
            const ClipperLib::Path& first = *piece[edges[m].path];
            const ClipperLib::IntPoint& a = first[edges[m].index];
            const ClipperLib::IntPoint& b = first[(edges[m].index + 1) % first.size()];
            for (std::size_t k = m + 1; k < edges.size(); ++k) {
                const ClipperLib::Path& second = *piece[edges[k].path];
                if (SegmentsCross(a, b, second[edges[k].index], second[(edges[k].index + 1) % second.size()]))
                    return true;
            }
        }
    return false;
}

unsigned long long AsNumber(std::size_t value) { return static_cast<unsigned long long>(value); }

// The clip rings of an intersection must be closed polygons.
void CheckClosedRings(const std::vector<RingSpan>& rings) {
    for (const RingSpan& ring : rings) {
        if (ring.count < 3)
            throw std::runtime_error("Expected at least 3 points");
        const Point& first = ring.points[0];
        const Point& last = ring.points[ring.count - 1];
        if (!(first.x == last.x && first.y == last.y))
            throw std::runtime_error("First and last point need to have same coordinates!");
    }
}

[[noreturn, gnu::cold, gnu::noinline]] void ThrowNotFinite(std::size_t point, std::size_t ring, int number) {
    throw std::runtime_error(
        Core::StringFormat("Point %llu of ring %llu of ring set %d has a coordinate that is not finite",
                           AsNumber(point), AsNumber(ring), number));
}

// Checked before clipping, with the ring's place in the message: at least 3 points,
// finite coordinates that Clipper takes after scaling.
void CheckRing(const RingSpan& ring, std::size_t r, int number, const Grid& grid) {
    if (ring.count < 3)
        throw std::runtime_error("Expected at least 3 points");
    for (std::size_t i = 0; i < ring.count; ++i) {
        const Point& a = ring.points[i];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z))
            ThrowNotFinite(i, r, number);
        if (!grid.IsWithinRange(a.x) || !grid.IsWithinRange(a.y))
            throw std::runtime_error("Coordinate outside allowed range"); // Clipper's own text
    }
}

} // namespace

int RingOrientation(const Point* points, std::size_t count) noexcept {
    double sum = 0.0;
    // The closing edge counts, so a ring that does not repeat its first point turns like
    // its closed form; a closed ring's closing edge adds nothing.
    for (std::size_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        const Point& b = points[i + 1 == count ? 0 : i + 1];
        sum += (b.x - a.x) * (b.y + a.y);
    }
    if (sum < 0.0)
        return 2;
    if (sum == 0.0)
        return 0;
    return 1;
}

bool ToClipperPath(const Point* points, std::size_t count, bool hole, ClipperLib::Path& path, const Grid& grid) {
    path.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        if (!std::isfinite(a.x) || !std::isfinite(a.y))
            throw std::runtime_error("Coordinate is not finite");
        if (!grid.IsWithinRange(a.x) || !grid.IsWithinRange(a.y))
            throw std::runtime_error("Coordinate outside allowed range"); // Clipper's own text
        path[i].X = grid.ToInteger(a.x);
        path[i].Y = grid.ToInteger(a.y);
    }
    const int code = RingOrientation(points, count);
    const bool reverse = hole ? code == 1 : code == 2;
    if (reverse)
        std::reverse(path.begin(), path.end());
    return reverse;
}

void VertexRestorer::AddInput(const ClipperLib::Path& path, const Point* points, bool reversed) {
    m_inputs.push_back({&path, points, reversed});
}

std::size_t VertexRestorer::AddRing(const Point* points, std::size_t count, bool hole, bool heights) {
    auto& path = m_owned.emplace_back(std::make_unique<ClipperLib::Path>());
    const bool reversed = ToClipperPath(points, count, hole, *path, m_grid);
    m_inputs.push_back({path.get(), points, reversed, heights});
    return m_inputs.size() - 1;
}

std::vector<Ring> VertexRestorer::Restore(const ClipperLib::Paths& solution, bool interpolate) const {
    // The result's keys; then every input point in registration order.
    std::size_t vertexCount = 0;
    for (const ClipperLib::Path& path : solution)
        vertexCount += path.size();
    OutputVertexMap vertices(vertexCount);
    std::vector<std::uint32_t> keys;
    keys.reserve(vertexCount);
    for (const ClipperLib::Path& path : solution)
        for (const ClipperLib::IntPoint& vertex : path)
            keys.push_back(vertices.Add(vertex.X, vertex.Y));
    vertices.Seal();
    for (const Input& input : m_inputs) {
        const ClipperLib::Path& path = *input.path;
        const std::size_t count = path.size();
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t k = input.reversed ? count - 1 - i : i;
            vertices.Offer(path[k].X, path[k].Y, &input.points[i]);
        }
    }

    // Input vertices come back exactly; the others get their heights from the input edges.
    NewVertexHeights heights;
    struct Created {
        std::size_t ring;
        std::size_t index;
    };
    std::vector<Created> created;
    std::vector<Ring> result;
    result.reserve(solution.size());
    std::size_t next = 0;
    for (const ClipperLib::Path& path : solution) {
        if (path.size() < 3) {
            next += path.size();
            continue;
        }
        Ring& ring = result.emplace_back();
        ring.reserve(path.size() + 1);
        for (const ClipperLib::IntPoint& vertex : path) {
            if (const Point* input = vertices.PointOf(keys[next++])) {
                ring.push_back(*input);
            } else {
                if (interpolate) {
                    heights.Add(vertex.X, vertex.Y);
                    created.push_back({result.size() - 1, ring.size()});
                }
                ring.push_back({m_grid.FromInteger(vertex.X), m_grid.FromInteger(vertex.Y), 0.0});
            }
        }
    }
    if (!created.empty()) {
        heights.Prepare();
        for (const Input& input : m_inputs)
            if (input.heights)
                heights.AddRing(*input.path, input.points, input.reversed);
        for (std::size_t k = 0; k < created.size(); ++k)
            result[created[k].ring][created[k].index].z = heights.GetZ(k);
    }

    // Closed like the input rings.
    for (Ring& ring : result)
        if (Differs(ring.back(), ring.front())) {
            Point first = ring.front();
            ring.push_back(first);
        }
    return result;
}

void SplitTouchingRings(ClipperLib::Paths& paths) {
    const std::size_t count = paths.size();
    for (std::size_t p = 0; p < count; ++p) {
        // A loop closes where a point comes again: it leaves the path as a ring of its own.
        ClipperLib::Path kept;
        ClipperLib::Path& path = paths[p];
        if (path.size() < 4)
            continue;
        kept.reserve(path.size());
        std::unordered_map<std::uint64_t, std::size_t> where;
        auto key = [](const ClipperLib::IntPoint& v) {
            return static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
        };
        std::vector<ClipperLib::Path> loops;
        for (const ClipperLib::IntPoint& v : path) {
            auto found = where.find(key(v));
            if (found != where.end() && found->second < kept.size() && kept[found->second] == v) {
                const std::size_t start = found->second;
                ClipperLib::Path loop(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
                for (std::size_t k = start + 1; k < kept.size(); ++k)
                    where.erase(key(kept[k]));
                kept.resize(start + 1);
                if (loop.size() >= 3)
                    loops.push_back(std::move(loop));
                continue;
            }
            where[key(v)] = kept.size();
            kept.push_back(v);
        }
        if (loops.empty())
            continue;
        path = std::move(kept);
        for (ClipperLib::Path& loop : loops)
            paths.push_back(std::move(loop));
    }
}

namespace {

std::uint64_t PointKey(const ClipperLib::IntPoint& v) {
    return static_cast<std::uint64_t>(v.X) * 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(v.Y);
}

// Twice the signed area (positive counter-clockwise with y up), exactly.
__int128 DoubleArea(const ClipperLib::Path& path) {
    __int128 sum = 0;
    for (std::size_t i = 0, n = path.size(); i < n; ++i) {
        const ClipperLib::IntPoint& a = path[i];
        const ClipperLib::IntPoint& b = path[(i + 1) % n];
        sum += static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y;
    }
    return sum;
}

// Where the point lies against the ring, exactly: 1 inside, 0 on its outline, -1 outside.
// The point's coordinates are doubled, as the ring's are taken doubled.
int LocateDoubled(const ClipperLib::IntPoint& p2, const ClipperLib::Path& ring) {
    bool inside = false;
    for (std::size_t i = 0, n = ring.size(); i < n; ++i) {
        const ClipperLib::IntPoint a{ring[i].X * 2, ring[i].Y * 2};
        const ClipperLib::IntPoint b{ring[(i + 1) % n].X * 2, ring[(i + 1) % n].Y * 2};
        const __int128 cross = Cross(a, b, p2);
        if (cross == 0 && p2.X >= std::min(a.X, b.X) && p2.X <= std::max(a.X, b.X) && p2.Y >= std::min(a.Y, b.Y) &&
            p2.Y <= std::max(a.Y, b.Y))
            return 0;
        if ((a.Y > p2.Y) != (b.Y > p2.Y) && ((b.Y > a.Y) ? cross > 0 : cross < 0))
            inside = !inside;
    }
    return inside ? 1 : -1;
}

// Whether the hole lies inside the outer ring: the midpoint of one of its edges that is
// not on the outer ring's outline decides.
bool HoleInside(const ClipperLib::Path& hole, const ClipperLib::Path& outer) {
    for (std::size_t i = 0, n = hole.size(); i < n; ++i) {
        const ClipperLib::IntPoint middle{hole[i].X + hole[(i + 1) % n].X, hole[i].Y + hole[(i + 1) % n].Y};
        const int where = LocateDoubled(middle, outer);
        if (where != 0)
            return where > 0;
    }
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

// A piece whose rings touch at vertices, cut there into loops that pass each point once:
// loops with the area on their left are outer rings, the others holes of the smallest
// outer ring around them. False (nothing written) where a loop has no area or a
// hole finds no outer ring; the piece then takes Clipper's strictly simple union.
bool SplitAtRepeatedVertices(const std::vector<const ClipperLib::Path*>& piece, std::vector<ClipperLib::Paths>& out) {
    ClipperLib::Paths loops;
    for (const ClipperLib::Path* path : piece)
        AppendSimpleLoops(*path, loops);
    struct Outer {
        ClipperLib::Path* path;
        ClipperLib::cInt minX, minY, maxX, maxY;
        __int128 area;
    };
    std::vector<Outer> outers;
    std::vector<ClipperLib::Path*> holes;
    for (ClipperLib::Path& loop : loops) {
        const __int128 area = DoubleArea(loop);
        if (area == 0)
            return false;
        if (area < 0) {
            holes.push_back(&loop);
            continue;
        }
        Outer box{&loop, loop[0].X, loop[0].Y, loop[0].X, loop[0].Y, area};
        for (const ClipperLib::IntPoint& v : loop) {
            box.minX = std::min(box.minX, v.X);
            box.maxX = std::max(box.maxX, v.X);
            box.minY = std::min(box.minY, v.Y);
            box.maxY = std::max(box.maxY, v.Y);
        }
        outers.push_back(box);
    }
    if (outers.empty())
        return false;
    std::stable_sort(outers.begin(), outers.end(), [](const Outer& a, const Outer& b) { return a.area < b.area; });
    // Every hole lies in one of the outer rings, so the last candidate needs no test.
    std::vector<std::vector<ClipperLib::Path*>> holesOf(outers.size());
    std::vector<std::size_t> candidates;
    for (ClipperLib::Path* hole : holes) {
        const ClipperLib::IntPoint& v = hole->front();
        candidates.clear();
        for (std::size_t o = 0; o < outers.size(); ++o)
            if (v.X >= outers[o].minX && v.X <= outers[o].maxX && v.Y >= outers[o].minY && v.Y <= outers[o].maxY)
                candidates.push_back(o);
        if (candidates.empty())
            return false;
        std::size_t chosen = candidates.back();
        for (std::size_t c = 0; c + 1 < candidates.size(); ++c)
            if (HoleInside(*hole, *outers[candidates[c]].path)) {
                chosen = candidates[c];
                break;
            }
        holesOf[chosen].push_back(hole);
    }
    for (std::size_t o = 0; o < outers.size(); ++o) {
        ClipperLib::Paths& part = out.emplace_back();
        part.reserve(holesOf[o].size() + 1);
        part.push_back(std::move(*outers[o].path));
        for (ClipperLib::Path* hole : holesOf[o])
            part.push_back(std::move(*hole));
    }
    return true;
}

void InsertTouchingVertices(ClipperLib::Paths& rings);

// Clipper's pieces, each outer ring followed by its holes (an island in a hole is a
// piece of its own), passed to emit as the piece's paths. A piece that needs it is first
// cut where its rings touch (Clipper's strictly simple pass takes time quadratic in the
// piece's points); a part that still needs it (edges crossing) goes once more through a
// strictly simple union, whose tree gives the part's rings again; that union rounds the
// points where it cuts crossing edges, so its pieces are looked at again, up to the
// given number of passes.
template <class Emit>
void SimplifyPiece(const std::vector<const ClipperLib::Path*>& piece, int passes, bool cut, Emit& emit);

template <class Emit>
void ForEachSimplePiece(const ClipperLib::PolyNode& root, int passes, Emit&& emit) {
    std::vector<const ClipperLib::PolyNode*> outers;
    for (const ClipperLib::PolyNode* node : root.Childs)
        outers.push_back(node);
    std::vector<const ClipperLib::Path*> piece;
    for (std::size_t k = 0; k < outers.size(); ++k) {
        const ClipperLib::PolyNode* outer = outers[k];
        if (outer->IsOpen())
            continue;
        piece.assign(1, &outer->Contour);
        for (const ClipperLib::PolyNode* hole : outer->Childs) {
            piece.push_back(&hole->Contour);
            for (const ClipperLib::PolyNode* island : hole->Childs)
                outers.push_back(island);
        }
        SimplifyPiece(piece, passes, false, emit);
    }
}

// A vertex inside an edge becomes a vertex of that edge too, and rings are cut where they
// pass a point twice; the parts keep their edges, so what still needs it is crossing edges.
template <class Emit>
void SimplifyPiece(const std::vector<const ClipperLib::Path*>& piece, int passes, bool cut, Emit& emit) {
    if (passes == 0 || !NeedsSimplifying(piece)) {
        emit(piece);
        return;
    }
    if (!cut) {
        ClipperLib::Paths copies;
        copies.reserve(piece.size());
        for (const ClipperLib::Path* path : piece)
            copies.push_back(*path);
        InsertTouchingVertices(copies);
        std::vector<const ClipperLib::Path*> touching;
        for (const ClipperLib::Path& path : copies)
            touching.push_back(&path);
        std::vector<ClipperLib::Paths> parts;
        if (SplitAtRepeatedVertices(touching, parts)) {
            std::vector<const ClipperLib::Path*> part;
            for (const ClipperLib::Paths& paths : parts) {
                part.clear();
                for (const ClipperLib::Path& path : paths)
                    part.push_back(&path);
                SimplifyPiece(part, passes, true, emit);
            }
            return;
        }
    }
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    for (const ClipperLib::Path* path : piece)
        clipper.AddPath(*path, ClipperLib::ptSubject, true);
    // Outer rings run counter-clockwise and holes clockwise: a loop a crossing turns the
    // other way round is not area.
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
    ForEachSimplePiece(tree, passes - 1, emit);
}

// Every vertex of the rings that lies inside an edge of one of them is added to that edge.
// Edges are sorted into a grid of cells, as NeedsSimplifying sorts them.
void InsertTouchingVertices(ClipperLib::Paths& rings) {
    std::size_t count = 0;
    ClipperLib::cInt minX = std::numeric_limits<ClipperLib::cInt>::max(), minY = minX;
    ClipperLib::cInt maxX = std::numeric_limits<ClipperLib::cInt>::min(), maxY = maxX;
    for (const ClipperLib::Path& path : rings) {
        for (const ClipperLib::IntPoint& v : path) {
            minX = std::min(minX, v.X);
            maxX = std::max(maxX, v.X);
            minY = std::min(minY, v.Y);
            maxY = std::max(maxY, v.Y);
        }
        count += path.size();
    }
    if (count == 0)
        return;
    const auto side = static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(count)), 1.0, 1024.0));
    const double width = static_cast<double>(maxX - minX) + 1.0, height = static_cast<double>(maxY - minY) + 1.0;
    auto cellX = [&](ClipperLib::cInt x) {
        return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(x - minX) / width * side));
    };
    auto cellY = [&](ClipperLib::cInt y) {
        return std::min(side - 1, static_cast<std::size_t>(static_cast<double>(y - minY) / height * side));
    };
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> cells(side * side);
    for (std::size_t p = 0; p < rings.size(); ++p)
        for (std::size_t i = 0, n = rings[p].size(); i < n; ++i) {
            const ClipperLib::IntPoint& a = rings[p][i];
            const ClipperLib::IntPoint& b = rings[p][(i + 1) % n];
            for (std::size_t y = cellY(std::min(a.Y, b.Y)); y <= cellY(std::max(a.Y, b.Y)); ++y)
                for (std::size_t x = cellX(std::min(a.X, b.X)); x <= cellX(std::max(a.X, b.X)); ++x)
                    cells[y * side + x].emplace_back(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(i));
        }
    // Per ring, per edge: the vertices inside it.
    std::vector<std::unordered_map<std::uint32_t, std::vector<ClipperLib::IntPoint>>> inside(rings.size());
    for (const ClipperLib::Path& path : rings)
        for (const ClipperLib::IntPoint& v : path)
            for (const auto& [p, i] : cells[cellY(v.Y) * side + cellX(v.X)]) {
                const ClipperLib::Path& other = rings[p];
                if (InsideSegment(v, other[i], other[(i + 1) % other.size()])) {
                    std::vector<ClipperLib::IntPoint>& added = inside[p][i];
                    if (std::find(added.begin(), added.end(), v) == added.end())
                        added.push_back(v);
                }
            }
    for (std::size_t p = 0; p < rings.size(); ++p) {
        if (inside[p].empty())
            continue;
        const ClipperLib::Path& path = rings[p];
        ClipperLib::Path grown;
        grown.reserve(path.size() + inside[p].size());
        for (std::size_t i = 0, n = path.size(); i < n; ++i) {
            grown.push_back(path[i]);
            auto found = inside[p].find(static_cast<std::uint32_t>(i));
            if (found == inside[p].end())
                continue;
            const ClipperLib::IntPoint a = path[i];
            std::vector<ClipperLib::IntPoint>& added = found->second;
            std::sort(added.begin(), added.end(), [&](const ClipperLib::IntPoint& u, const ClipperLib::IntPoint& w) {
                return std::abs(u.X - a.X) + std::abs(u.Y - a.Y) < std::abs(w.X - a.X) + std::abs(w.Y - a.Y);
            });
            grown.insert(grown.end(), added.begin(), added.end());
        }
        rings[p] = std::move(grown);
    }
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
std::vector<ClipperLib::Paths> SplitDisconnectedInterior(const std::vector<const ClipperLib::Path*>& given,
                                                         bool joined) {
    // A vertex inside another edge of the piece becomes a vertex of that edge too, so that
    // every touch is a shared vertex.
    ClipperLib::Paths copies;
    std::vector<const ClipperLib::Path*> piece = given;
    if (NeedsSimplifying(given)) {
        copies.reserve(given.size());
        for (const ClipperLib::Path* path : given)
            copies.push_back(*path);
        InsertTouchingVertices(copies);
        for (std::size_t r = 0; r < copies.size(); ++r)
            piece[r] = &copies[r];
    }
    const std::size_t ringCount = piece.size();
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> at; // key to rings
    std::unordered_map<std::uint64_t, ClipperLib::IntPoint> points;
    for (std::size_t r = 0; r < ringCount; ++r)
        for (const ClipperLib::IntPoint& v : *piece[r]) {
            auto& rings = at[PointKey(v)];
            rings.push_back(static_cast<std::uint32_t>(r));
            points.emplace(PointKey(v), v);
        }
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
    for (const auto& [key, rings] : at) {
        if (rings.size() < 2)
            continue;
        for (std::size_t k = 1; k < rings.size(); ++k) {
            const std::uint32_t a = find(rings[0]), b = find(rings[k]);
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
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> outgoing; // at shared vertices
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
            if (at[PointKey(path[i])].size() > 1)
                outgoing[PointKey(path[i])].push_back(index);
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
            auto found = outgoing.find(PointKey(v));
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

// Groups of pieces that are one area: pieces that meet at two points or more (an island
// lying against the hole it sits in, outer rings along one edge) where Clipper's tree
// keeps them apart. Each group lists its pieces in order; a lone piece is a group of one.
std::vector<std::vector<std::size_t>> TouchingGroups(const std::vector<ClipperLib::Paths>& pieces) {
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
                        if (v != a && !InsideSegment(v, a, b))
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

// The pieces' paths in order, with the number of rings of each piece; rings of fewer than
// 3 vertices are left out (a piece whose outer ring has fewer is left out whole).
void CollectPieces(const ClipperLib::PolyTree& tree, ClipperLib::Paths& paths, std::vector<std::size_t>& sizes) {
    std::vector<ClipperLib::Paths> pieces;
    ForEachSimplePiece(tree, SimplifyingPasses, [&](const std::vector<const ClipperLib::Path*>& piece) {
        if (piece.front()->size() < 3)
            return;
        ClipperLib::Paths& copy = pieces.emplace_back();
        copy.reserve(piece.size());
        for (const ClipperLib::Path* path : piece)
            copy.push_back(*path);
    });
    std::vector<const ClipperLib::Path*> group;
    for (const std::vector<std::size_t>& members : TouchingGroups(pieces)) {
        group.clear();
        for (const std::size_t p : members)
            for (const ClipperLib::Path& path : pieces[p])
                group.push_back(&path);
        for (const ClipperLib::Paths& part : SplitDisconnectedInterior(group, members.size() > 1)) {
            std::size_t size = 0;
            for (const ClipperLib::Path& path : part)
                if (path.size() >= 3) {
                    paths.push_back(path);
                    ++size;
                }
            if (size > 0)
                sizes.push_back(size);
        }
    }
}

double Turn(const Point& a, const Point& b, const Point& c) {
    return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}

bool Within(const Point& p, const Point& a, const Point& b) {
    return p.x >= std::min(a.x, b.x) && p.x <= std::max(a.x, b.x) && p.y >= std::min(a.y, b.y) &&
           p.y <= std::max(a.y, b.y);
}

bool SamePlace(const Point& a, const Point& b) { return a.x == b.x && a.y == b.y; }

// Whether the segments a-b and c-d meet anywhere but at an end they share.
bool SegmentsMeet(const Point& a, const Point& b, const Point& c, const Point& d) {
    const double d1 = Turn(c, d, a), d2 = Turn(c, d, b), d3 = Turn(a, b, c), d4 = Turn(a, b, d);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0)))
        return true;
    // An end on the other segment, other than an end both share.
    auto touches = [&](const Point& p, double turn, const Point& s, const Point& t) {
        return turn == 0 && Within(p, s, t) && !SamePlace(p, s) && !SamePlace(p, t);
    };
    return touches(a, d1, c, d) || touches(b, d2, c, d) || touches(c, d3, a, b) || touches(d, d4, a, b);
}

// Whether two edges of the polygon's closed rings meet other than at the vertex two
// neighbouring edges share (or at a vertex rings share). Edges are sorted into cells.
bool EdgesMeet(const PolygonRings& polygon) {
    std::vector<const Ring*> rings{&polygon.outer};
    for (const Ring& hole : polygon.holes)
        rings.push_back(&hole);
    double minX = std::numeric_limits<double>::max(), minY = minX;
    double maxX = std::numeric_limits<double>::lowest(), maxY = maxX;
    std::size_t count = 0;
    for (const Ring* ring : rings) {
        for (const Point& p : *ring) {
            minX = std::min(minX, p.x);
            maxX = std::max(maxX, p.x);
            minY = std::min(minY, p.y);
            maxY = std::max(maxY, p.y);
        }
        count += ring->size();
    }
    if (count < 4)
        return false;
    const auto side = static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(count)), 1.0, 1024.0));
    const double width = maxX - minX, height = maxY - minY;
    auto cell = [&](double v, double low, double span) {
        return span > 0 ? std::min(side - 1, static_cast<std::size_t>((v - low) / span * static_cast<double>(side)))
                        : std::size_t{0};
    };
    std::vector<std::vector<std::pair<std::uint32_t, std::uint32_t>>> cells(side * side);
    for (std::size_t r = 0; r < rings.size(); ++r)
        for (std::size_t i = 0; i + 1 < rings[r]->size(); ++i) {
            const Point& a = (*rings[r])[i];
            const Point& b = (*rings[r])[i + 1];
            for (std::size_t y = cell(std::min(a.y, b.y), minY, height); y <= cell(std::max(a.y, b.y), minY, height);
                 ++y)
                for (std::size_t x = cell(std::min(a.x, b.x), minX, width); x <= cell(std::max(a.x, b.x), minX, width);
                     ++x)
                    cells[y * side + x].emplace_back(static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(i));
        }
    for (const auto& edges : cells)
        for (std::size_t m = 0; m < edges.size(); ++m)
            for (std::size_t k = m + 1; k < edges.size(); ++k) {
                const auto [r1, i1] = edges[m];
                const auto [r2, i2] = edges[k];
                const Ring& first = *rings[r1];
                const Ring& second = *rings[r2];
                if (SegmentsMeet(first[i1], first[i1 + 1], second[i2], second[i2 + 1]))
                    return true;
            }
    return false;
}

// Rings grouped as the pieces were. A polygon whose restored input vertices make edges
// meet (an input vertex lies up to a grid step from where Clipper had it) keeps Clipper's
// grid coordinates, which are strictly simple, with the restored heights.
std::vector<PolygonRings> GroupPolygons(std::vector<Ring> rings, const std::vector<std::size_t>& sizes,
                                        const ClipperLib::Paths& paths, const Grid& grid) {
    std::vector<PolygonRings> polygons;
    polygons.reserve(sizes.size());
    std::size_t next = 0;
    for (const std::size_t size : sizes) {
        const std::size_t first = next;
        PolygonRings& polygon = polygons.emplace_back();
        polygon.outer = std::move(rings[next++]);
        for (std::size_t h = 1; h < size; ++h)
            polygon.holes.push_back(std::move(rings[next++]));
        if (!EdgesMeet(polygon))
            continue;
        auto snap = [&](Ring& ring, const ClipperLib::Path& path) {
            for (std::size_t i = 0; i < path.size() && i < ring.size(); ++i) {
                ring[i].x = grid.FromInteger(path[i].X);
                ring[i].y = grid.FromInteger(path[i].Y);
            }
            ring.back() = ring.front();
        };
        snap(polygon.outer, paths[first]);
        for (std::size_t h = 0; h < polygon.holes.size(); ++h)
            snap(polygon.holes[h], paths[first + 1 + h]);
    }
    return polygons;
}

} // namespace

ClipperLib::Paths SimplePieces(const ClipperLib::PolyTree& tree) {
    ClipperLib::Paths result;
    ForEachSimplePiece(tree, SimplifyingPasses, [&](const std::vector<const ClipperLib::Path*>& piece) {
        for (const ClipperLib::Path* path : piece)
            result.push_back(*path);
    });
    return result;
}

std::vector<PolygonRings> RestorePolygons(const ClipperLib::PolyTree& tree, const VertexRestorer& restorer,
                                          bool interpolate) {
    ClipperLib::Paths paths;
    std::vector<std::size_t> sizes;
    CollectPieces(tree, paths, sizes);
    return GroupPolygons(restorer.Restore(paths, interpolate), sizes, paths, restorer.GetGrid());
}

std::vector<PolygonRings> PolygonsOfPaths(const ClipperLib::Paths& paths, const Grid& grid) {
    ClipperLib::PolyTree tree;
    {
        ClipperLib::Clipper clipper;
        clipper.AddPaths(paths, ClipperLib::ptSubject, true);
        clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    return RestorePolygons(tree, VertexRestorer(grid), false);
}

std::vector<Ring> ClipRings(Operation operation, const std::vector<InputRing>& rings, const Grid& grid) {
    VertexRestorer restorer(grid);
    ClipperLib::Paths solution;
    {
        // Clipper's own structures go before the result is built.
        ClipperLib::Clipper clipper;
        for (const InputRing& ring : rings) {
            if (ring.count < 3)
                continue;
            std::size_t index = restorer.AddRing(ring.points, ring.count, ring.hole, ring.heights);
            clipper.AddPath(restorer.PathAt(index), ring.clip ? ClipperLib::ptClip : ClipperLib::ptSubject, true);
        }
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipTypeOf(operation), tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        solution = SimplePieces(tree);
    }
    return restorer.Restore(solution);
}

std::vector<PolygonRings> ClipPolygons(Operation operation, const std::vector<InputRing>& rings, const Grid& grid) {
    VertexRestorer restorer(grid);
    ClipperLib::Paths solution;
    std::vector<std::size_t> sizes;
    {
        ClipperLib::Clipper clipper;
        for (const InputRing& ring : rings) {
            if (ring.count < 3)
                continue;
            std::size_t index = restorer.AddRing(ring.points, ring.count, ring.hole, ring.heights);
            clipper.AddPath(restorer.PathAt(index), ring.clip ? ClipperLib::ptClip : ClipperLib::ptSubject, true);
        }
        ClipperLib::PolyTree tree;
        clipper.Execute(ClipTypeOf(operation), tree, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        CollectPieces(tree, solution, sizes);
    }
    return GroupPolygons(restorer.Restore(solution), sizes, solution, grid);
}

std::vector<Ring> ClipRingSets(Operation operation, const RingSets& sets, const Grid& grid) {
    if (operation == Operation::Intersection)
        CheckClosedRings(sets[2]);
    // Sets 1 and 2 are the subject, 3 and 4 the clip; holes are sets 2 and 4.
    std::vector<InputRing> inputs;
    for (std::size_t s = 0; s < sets.size(); ++s)
        for (std::size_t r = 0; r < sets[s].size(); ++r) {
            const RingSpan& ring = sets[s][r];
            if (ring.count == 0)
                continue;
            CheckRing(ring, r, static_cast<int>(s + 1), grid);
            inputs.push_back({ring.points, ring.count, s % 2 == 1, s >= 2});
        }
    return ClipRings(operation, inputs, grid);
}

} // namespace ZR::Spatial::Clipping
