#include <ZR/Spatial/Clipping/ClipperPaths.h>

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

// Twice the signed area of a, b, c, exactly.
__int128 Cross(const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b, const ClipperLib::IntPoint& c) {
    return static_cast<__int128>(b.X - a.X) * (c.Y - a.Y) - static_cast<__int128>(b.Y - a.Y) * (c.X - a.X);
}

// The point lies on the segment a-b and is neither end.
bool InsideSegment(const ClipperLib::IntPoint& p, const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
    if (p == a || p == b)
        return false;
    if (p.X < std::min(a.X, b.X) || p.X > std::max(a.X, b.X) || p.Y < std::min(a.Y, b.Y) || p.Y > std::max(a.Y, b.Y))
        return false;
    return Cross(a, b, p) == 0;
}

// Whether a ring of the piece passes a point twice or has a vertex inside one of the
// piece's edges (a hole lying against its outer ring's edge, a ring folding back on
// itself). Edges are sorted into a grid of cells, so each vertex meets only the edges
// near it.
bool NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece) {
    std::size_t count = 0;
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

ClipperLib::Paths SimplePieces(const ClipperLib::PolyTree& tree) {
    ClipperLib::Paths result;
    std::vector<const ClipperLib::PolyNode*> outers;
    for (const ClipperLib::PolyNode* node : tree.Childs)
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
        if (!NeedsSimplifying(piece)) {
            for (const ClipperLib::Path* path : piece)
                result.push_back(*path);
            continue;
        }
        ClipperLib::Clipper clipper;
        clipper.StrictlySimple(true);
        for (const ClipperLib::Path* path : piece)
            clipper.AddPath(*path, ClipperLib::ptSubject, true);
        ClipperLib::Paths simple;
        clipper.Execute(ClipperLib::ctUnion, simple, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        for (ClipperLib::Path& path : simple)
            result.push_back(std::move(path));
    }
    return result;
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
