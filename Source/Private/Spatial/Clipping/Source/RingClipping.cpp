#include <ZR/Spatial/Clipping/ClipperPaths.h>

#include "ExactSegments.h"
#include "NewVertexHeights.h"
#include "OutputVertexMap.h"
#include "PieceTopology.h"

#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <Core/StringFormat.h>

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>
#include <numbers>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Spatial::Clipping {

using detail::InsertTouchingVertices;
using detail::NeedsSimplifying;
using detail::SplitAtRepeatedVertices;
using detail::SplitDisconnectedInterior;
using detail::TouchingGroups;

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
                    if (NearSegment(v, (*other)[i], (*other)[(i + 1) % other->size()]))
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

} // namespace

bool detail::NeedsSimplifying(const std::vector<const ClipperLib::Path*>& piece) {
    // Up to this many vertices all pairs cost less than building the grid.
    constexpr std::size_t SmallPiece = 32;
    std::size_t count = 0;
    for (const ClipperLib::Path* path : piece)
        count += path->size();
    if (count <= SmallPiece)
        return SmallPieceNeedsSimplifying(piece);
    std::vector<ClipperLib::IntPoint> sorted;
    for (const ClipperLib::Path* path : piece) {
        sorted.assign(path->begin(), path->end());
        std::sort(sorted.begin(), sorted.end(), [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
            return a.X < b.X || (a.X == b.X && a.Y < b.Y);
        });
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            return true;
    }
    const detail::EdgeGrid grid(piece);
    for (const ClipperLib::Path* path : piece)
        for (const ClipperLib::IntPoint& v : *path)
            for (const detail::EdgeGrid::Edge& edge : grid.At(v))
                if (NearSegment(v, edge.a, edge.b))
                    return true;
    return detail::EdgesCross(grid);
}

namespace {

// The rings of a piece that pass a point twice, hold a vertex inside an edge, have one of
// their vertices inside another's edge or an edge crossing another's: NeedsSimplifying's
// checks over the whole piece, marking every ring they name.
std::vector<char> TroubledRings(const std::vector<const ClipperLib::Path*>& piece) {
    std::vector<char> troubled(piece.size(), 0);
    std::vector<ClipperLib::IntPoint> sorted;
    for (std::size_t r = 0; r < piece.size(); ++r) {
        sorted.assign(piece[r]->begin(), piece[r]->end());
        std::sort(sorted.begin(), sorted.end(), [](const ClipperLib::IntPoint& a, const ClipperLib::IntPoint& b) {
            return a.X < b.X || (a.X == b.X && a.Y < b.Y);
        });
        if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
            troubled[r] = 1;
    }
    const detail::EdgeGrid grid(piece);
    for (std::size_t r = 0; r < piece.size(); ++r)
        for (const ClipperLib::IntPoint& v : *piece[r])
            for (const detail::EdgeGrid::Edge& edge : grid.At(v))
                if (NearSegment(v, edge.a, edge.b))
                    troubled[r] = troubled[edge.path] = 1;
    for (std::size_t c = 0; c < grid.CellCount(); ++c) {
        const auto edges = grid.Cell(c);
        for (std::size_t m = 0; m < edges.size(); ++m)
            for (std::size_t k = m + 1; k < edges.size(); ++k)
                if (SegmentsCross(edges[m].a, edges[m].b, edges[k].a, edges[k].b))
                    troubled[edges[m].path] = troubled[edges[k].path] = 1;
    }
    return troubled;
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

    // Input vertices come back exactly; the others get their heights from the input edges
    // (none where no input ring gives heights).
    interpolate =
        interpolate && std::any_of(m_inputs.begin(), m_inputs.end(), [](const Input& input) { return input.heights; });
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

bool EnclosesArea(const ClipperLib::Path& path) { return DoubleArea(path) != 0; }

double ArcTolerance(double delta) {
    // The sagitta of an arc of a RoundSteps-th of the circle, a little under it so that
    // Clipper's rounding of the step count never gives fewer steps.
    const double sagitta = std::fabs(delta) * (1.0 - std::cos(std::numbers::pi / RoundSteps)) * 0.99;
    return std::max(0.25, sagitta);
}

ClipperLib::Paths ExecuteOffset(ClipperLib::ClipperOffset& offset, double delta) {
    offset.MiterLimit = 2.0;
    offset.ArcTolerance = ArcTolerance(delta);
    ClipperLib::Paths solution;
    offset.Execute(solution, delta);
    return solution;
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
        bool cut = false;
        for (const ClipperLib::IntPoint& v : path) {
            auto found = where.find(key(v));
            if (found != where.end() && found->second < kept.size() && kept[found->second] == v) {
                cut = true;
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
        // A path that only went back and forth along itself (loops of two points) is cut too.
        if (!cut)
            continue;
        path = std::move(kept);
        for (ClipperLib::Path& loop : loops)
            paths.push_back(std::move(loop));
    }
}

namespace {

// Clipper's pieces, each outer ring followed by its holes (an island in a hole is a
// piece of its own), passed to emit as the piece's paths. A piece that needs it is first
// cut where its rings touch (Clipper's strictly simple pass takes time quadratic in the
// piece's points); a part that still needs it (edges crossing) goes once more through a
// strictly simple union, whose tree gives the part's rings again; that union rounds the
// points where it cuts crossing edges, so its pieces are looked at again, up to the
// given number of passes.
template <class Emit>
void SimplifyPiece(const std::vector<const ClipperLib::Path*>& piece, int passes, bool cut, Emit& emit);

std::size_t PartHolding(const std::vector<ClipperLib::Paths>& parts, const ClipperLib::IntPoint& point);

// A piece whose outer ring is simple but some of whose holes are not: the strictly simple
// union of those holes alone (turned round) gives the area they take; its rings at odd
// depths are holes of the piece or of the islands, those at even depths the outer rings of
// islands between holes. The other holes go back into the part that holds them.
template <class Emit>
void SimplifyHoles(const ClipperLib::Path* outer, const std::vector<const ClipperLib::Path*>& holes,
                   const std::vector<const ClipperLib::Path*>& clean, int passes, Emit& emit) {
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    for (const ClipperLib::Path* hole : holes) {
        ClipperLib::Path turned(hole->rbegin(), hole->rend());
        clipper.AddPath(turned, ClipperLib::ptSubject, true);
    }
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
    std::vector<ClipperLib::Paths> parts(1, ClipperLib::Paths{*outer});
    // Each taken area's rings: the area's outer ring a hole of the given part, its holes islands.
    std::vector<std::pair<const ClipperLib::PolyNode*, std::size_t>> areas;
    for (const ClipperLib::PolyNode* node : tree.Childs)
        areas.emplace_back(node, 0);
    for (std::size_t a = 0; a < areas.size(); ++a) {
        const auto [area, part] = areas[a];
        if (area->IsOpen())
            continue;
        parts[part].emplace_back(area->Contour.rbegin(), area->Contour.rend());
        for (const ClipperLib::PolyNode* island : area->Childs) {
            const std::size_t made = parts.size();
            parts.emplace_back(1, ClipperLib::Path(island->Contour.rbegin(), island->Contour.rend()));
            for (const ClipperLib::PolyNode* inner : island->Childs)
                areas.emplace_back(inner, made);
        }
    }
    for (const ClipperLib::Path* hole : clean)
        parts[PartHolding(parts, hole->front())].push_back(*hole);
    std::vector<const ClipperLib::Path*> part;
    for (const ClipperLib::Paths& paths : parts) {
        part.clear();
        for (const ClipperLib::Path& path : paths)
            part.push_back(&path);
        SimplifyPiece(part, passes - 1, false, emit);
    }
}

// Copies the pieces it is given (one type for every depth of the repair).
struct PartCopier {
    std::vector<ClipperLib::Paths>* parts;
    void operator()(const std::vector<const ClipperLib::Path*>& part) const {
        ClipperLib::Paths& copy = parts->emplace_back();
        for (const ClipperLib::Path* path : part)
            copy.push_back(*path);
    }
};

// Pieces with more rings than this give the strictly simple pass only their rings that need it.
constexpr std::size_t ManyRings = 8;

// The part whose area holds the point (a vertex of a ring that touches none of theirs):
// inside its outer ring and none of its holes; the first part if none is found.
std::size_t PartHolding(const std::vector<ClipperLib::Paths>& parts, const ClipperLib::IntPoint& point) {
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (ClipperLib::PointInPolygon(point, parts[p].front()) != 1)
            continue;
        bool inHole = false;
        for (std::size_t h = 1; h < parts[p].size() && !inHole; ++h)
            inHole = ClipperLib::PointInPolygon(point, parts[p][h]) != 0;
        if (!inHole)
            return p;
    }
    return 0;
}

struct Box {
    ClipperLib::cInt minX, minY, maxX, maxY;
    bool Holds(const Box& other) const noexcept {
        return other.minX >= minX && other.maxX <= maxX && other.minY >= minY && other.maxY <= maxY;
    }
};

Box BoxOf(const ClipperLib::Path& path) {
    Box box{std::numeric_limits<ClipperLib::cInt>::max(), std::numeric_limits<ClipperLib::cInt>::max(),
            std::numeric_limits<ClipperLib::cInt>::min(), std::numeric_limits<ClipperLib::cInt>::min()};
    for (const ClipperLib::IntPoint& v : path) {
        box.minX = std::min(box.minX, v.X);
        box.minY = std::min(box.minY, v.Y);
        box.maxX = std::max(box.maxX, v.X);
        box.maxY = std::max(box.maxY, v.Y);
    }
    return box;
}

// Holes of the tree that Clipper filed away from the outer ring around them (it can lose a
// hole's parent, or give it another piece's, when it joins output rings): a ring at the top
// that runs as a hole, or a hole that reaches outside the box of its outer ring. Each goes
// to the smallest outer ring of the tree that holds it, given as (outer ring, hole) pairs
// sorted by outer ring. Outside every outer ring a hole holds nothing; turned round it is
// the area it bounds, as a union would take it, and it is put in `strays`.
using Adopted = std::vector<std::pair<const ClipperLib::Path*, const ClipperLib::Path*>>;
bool ByOuter(const Adopted::value_type& a, const Adopted::value_type& b) {
    return std::less<const ClipperLib::Path*>()(a.first, b.first);
}
Adopted AdoptMisfiledHoles(const std::vector<const ClipperLib::PolyNode*>& outers,
                           const std::vector<const ClipperLib::Path*>& holes, std::deque<ClipperLib::Path>& strays) {
    std::vector<Box> boxes;
    boxes.reserve(outers.size());
    for (const ClipperLib::PolyNode* outer : outers)
        boxes.push_back(BoxOf(outer->Contour));
    Adopted adopted;
    for (const ClipperLib::Path* hole : holes) {
        const Box box = BoxOf(*hole);
        const ClipperLib::Path* holder = nullptr;
        __int128 smallest = 0;
        for (std::size_t o = 0; o < outers.size(); ++o) {
            if (!boxes[o].Holds(box))
                continue;
            const __int128 area = DoubleArea(outers[o]->Contour);
            if ((holder == nullptr || area < smallest) && detail::HoleInside(*hole, outers[o]->Contour)) {
                holder = &outers[o]->Contour;
                smallest = area;
            }
        }
        if (holder != nullptr)
            adopted.emplace_back(holder, hole);
        else
            strays.emplace_back(hole->rbegin(), hole->rend());
    }
    std::stable_sort(adopted.begin(), adopted.end(), ByOuter);
    return adopted;
}

template <class Emit>
void ForEachSimplePiece(const ClipperLib::PolyNode& root, int passes, Emit&& emit) {
    // The outer rings at every depth (islands in holes too); rings at the top that run as
    // holes are misfiled, their islands outer rings.
    std::vector<const ClipperLib::PolyNode*> outers;
    std::vector<const ClipperLib::Path*> misfiled;
    for (const ClipperLib::PolyNode* node : root.Childs) {
        if (node->IsOpen())
            continue;
        if (DoubleArea(node->Contour) < 0) {
            misfiled.push_back(&node->Contour);
            outers.insert(outers.end(), node->Childs.begin(), node->Childs.end());
        } else {
            outers.push_back(node);
        }
    }
    std::vector<char> held; // per outer ring and hole in order, whether its box holds the hole's
    for (std::size_t k = 0; k < outers.size(); ++k) {
        const Box box = BoxOf(outers[k]->Contour);
        for (const ClipperLib::PolyNode* hole : outers[k]->Childs) {
            held.push_back(box.Holds(BoxOf(hole->Contour)));
            if (!held.back())
                misfiled.push_back(&hole->Contour);
            outers.insert(outers.end(), hole->Childs.begin(), hole->Childs.end());
        }
    }
    std::deque<ClipperLib::Path> strays;
    const Adopted adopted = misfiled.empty() ? Adopted() : AdoptMisfiledHoles(outers, misfiled, strays);
    std::vector<const ClipperLib::Path*> piece;
    std::size_t next = 0;
    for (const ClipperLib::PolyNode* outer : outers) {
        piece.assign(1, &outer->Contour);
        for (const ClipperLib::PolyNode* hole : outer->Childs)
            if (held[next++])
                piece.push_back(&hole->Contour);
        auto [first, last] =
            std::equal_range(adopted.begin(), adopted.end(), Adopted::value_type(&outer->Contour, nullptr), ByOuter);
        for (; first != last; ++first)
            piece.push_back(first->second);
        SimplifyPiece(piece, passes, false, emit);
    }
    for (const ClipperLib::Path& stray : strays) {
        piece.assign(1, &stray);
        SimplifyPiece(piece, passes, false, emit);
    }
}

// The same for Clipper's result as paths rather than its tree (whose hole links Clipper
// mends at every split of an output ring by testing all rings: time quadratic in the holes
// of a large result): outer rings run counter-clockwise, holes clockwise, and each hole goes
// to the smallest outer ring that holds it (HoleSide). The outer rings are found through a
// grid of their boxes and each large one is searched through its slabs (RingLocator), so a
// result with one hole per input polygon takes time near linear in its vertices. A hole that
// no outer ring holds is the area it bounds, turned round.
template <class Emit>
void ForEachSimplePiece(const ClipperLib::Paths& solution, int passes, Emit&& emit) {
    struct Outer {
        const ClipperLib::Path* path;
        Box box;
        __int128 area;
        std::vector<const ClipperLib::Path*> holes;
        std::unique_ptr<detail::RingLocator> locator;
        bool cancelled = false;
    };
    std::vector<Outer> outers;
    std::vector<const ClipperLib::Path*> holes;
    for (const ClipperLib::Path& path : solution) {
        if (path.size() < 3)
            continue;
        const __int128 area = DoubleArea(path);
        if (area > 0)
            outers.push_back({&path, BoxOf(path), area, {}, nullptr});
        else if (area < 0)
            holes.push_back(&path);
    }
    std::deque<ClipperLib::Path> strays;
    if (!holes.empty()) {
        // The smaller outer rings first, so that the first that holds a hole is its own.
        std::sort(outers.begin(), outers.end(), [](const Outer& a, const Outer& b) { return a.area < b.area; });
        Box all = outers.empty() ? Box{0, 0, 0, 0} : outers.front().box;
        for (const Outer& outer : outers)
            all = {std::min(all.minX, outer.box.minX), std::min(all.minY, outer.box.minY),
                   std::max(all.maxX, outer.box.maxX), std::max(all.maxY, outer.box.maxY)};
        const auto side =
            static_cast<std::size_t>(std::clamp(std::sqrt(static_cast<double>(outers.size())), 1.0, 256.0));
        const double width = static_cast<double>(all.maxX - all.minX) + 1.0;
        const double height = static_cast<double>(all.maxY - all.minY) + 1.0;
        auto cell = [&](ClipperLib::cInt v, ClipperLib::cInt low, double extent) {
            const double at = static_cast<double>(v - low) / extent * static_cast<double>(side);
            return at <= 0.0 ? std::size_t{0} : std::min(side - 1, static_cast<std::size_t>(at));
        };
        std::vector<std::vector<std::uint32_t>> cells(side * side);
        for (std::size_t o = 0; o < outers.size(); ++o)
            for (std::size_t y = cell(outers[o].box.minY, all.minY, height);
                 y <= cell(outers[o].box.maxY, all.minY, height); ++y)
                for (std::size_t x = cell(outers[o].box.minX, all.minX, width);
                     x <= cell(outers[o].box.maxX, all.minX, width); ++x)
                    cells[y * side + x].push_back(static_cast<std::uint32_t>(o));
        for (const ClipperLib::Path* hole : holes) {
            const Box box = BoxOf(*hole);
            Outer* holder = nullptr;
            bool cancelled = false;
            if (!outers.empty() && all.Holds(box))
                for (const std::uint32_t o :
                     cells[cell(box.minY, all.minY, height) * side + cell(box.minX, all.minX, width)]) {
                    Outer& outer = outers[o];
                    if (!outer.box.Holds(box))
                        continue;
                    if (!outer.locator)
                        outer.locator = std::make_unique<detail::RingLocator>(*outer.path);
                    const int side = outer.locator->HoleSide(*hole);
                    if (side > 0) {
                        holder = &outer;
                        break;
                    }
                    // A hole along the whole outline of an outer ring of its size is that
                    // ring run backwards: the two bound no area (copies, one taken away).
                    if (side == 0 && !outer.cancelled && outer.area == -DoubleArea(*hole)) {
                        outer.cancelled = true;
                        cancelled = true;
                        break;
                    }
                }
            if (cancelled)
                continue;
            if (holder != nullptr)
                holder->holes.push_back(hole);
            else
                strays.emplace_back(hole->rbegin(), hole->rend());
        }
    }
    // In Clipper's order of the outer rings, each with its holes in Clipper's order.
    std::sort(outers.begin(), outers.end(),
              [](const Outer& a, const Outer& b) { return std::less<const ClipperLib::Path*>()(a.path, b.path); });
    std::vector<const ClipperLib::Path*> piece;
    for (Outer& outer : outers) {
        if (outer.cancelled)
            continue;
        piece.assign(1, outer.path);
        std::sort(outer.holes.begin(), outer.holes.end(), std::less<const ClipperLib::Path*>());
        piece.insert(piece.end(), outer.holes.begin(), outer.holes.end());
        SimplifyPiece(piece, passes, false, emit);
    }
    for (const ClipperLib::Path& stray : strays) {
        piece.assign(1, &stray);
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
    // Clipper's strictly simple pass takes time quadratic in the rings it is given: holes
    // that touch nothing are left out of it and put back into the part that holds them.
    std::vector<const ClipperLib::Path*> given = piece, clean;
    if (piece.size() > ManyRings) {
        const std::vector<char> troubled = TroubledRings(piece);
        given.assign(1, piece.front());
        for (std::size_t r = 1; r < piece.size(); ++r)
            (troubled[r] ? given : clean).push_back(piece[r]);
        if (!troubled[0] && given.size() > 1) {
            SimplifyHoles(piece.front(), {given.begin() + 1, given.end()}, clean, passes, emit);
            return;
        }
    }
    ClipperLib::Clipper clipper;
    clipper.StrictlySimple(true);
    for (const ClipperLib::Path* path : given)
        clipper.AddPath(*path, ClipperLib::ptSubject, true);
    // Outer rings run counter-clockwise and holes clockwise: a loop a crossing turns the
    // other way round is not area.
    ClipperLib::PolyTree tree;
    clipper.Execute(ClipperLib::ctUnion, tree, ClipperLib::pftPositive, ClipperLib::pftPositive);
    if (clean.empty()) {
        ForEachSimplePiece(tree, passes - 1, emit);
        return;
    }
    std::vector<ClipperLib::Paths> parts;
    ForEachSimplePiece(tree, passes - 1, PartCopier{&parts});
    if (parts.empty())
        return;
    for (const ClipperLib::Path* hole : clean)
        parts[PartHolding(parts, hole->front())].push_back(*hole);
    std::vector<const ClipperLib::Path*> part;
    for (const ClipperLib::Paths& paths : parts) {
        part.clear();
        for (const ClipperLib::Path& path : paths)
            part.push_back(&path);
        emit(part);
    }
}

} // namespace

// Whether the ring is narrower than a grid step on average (twice its area less than its
// length): a needle or a loop the grid made where edges met at a point, which holds no
// area of the input.
bool WithoutWidth(const ClipperLib::Path& path) {
    if (path.size() < 3)
        return true;
    __int128 doubleArea = 0;
    double length = 0.0;
    for (std::size_t i = 0, n = path.size(); i < n; ++i) {
        const ClipperLib::IntPoint& a = path[i];
        const ClipperLib::IntPoint& b = path[(i + 1) % n];
        doubleArea += static_cast<__int128>(a.X) * b.Y - static_cast<__int128>(b.X) * a.Y;
        length += std::hypot(static_cast<double>(b.X - a.X), static_cast<double>(b.Y - a.Y));
    }
    const double area = static_cast<double>(doubleArea < 0 ? -doubleArea : doubleArea);
    return area < length;
}

namespace {

// The pieces' paths in order, with the number of rings of each piece; rings of fewer than
// 3 vertices or without width are left out (a piece whose outer ring is left out goes
// whole).
// Clipper's result as its tree or as paths.
template <class Result>
void CollectPieces(const Result& result, const VertexRestorer& restorer, ClipperLib::Paths& paths,
                   std::vector<std::size_t>& sizes) {
    std::vector<ClipperLib::Paths> pieces;
    ForEachSimplePiece(result, SimplifyingPasses, [&](const std::vector<const ClipperLib::Path*>& piece) {
        if (piece.front()->size() < 3)
            return;
        ClipperLib::Paths& copy = pieces.emplace_back();
        copy.reserve(piece.size());
        for (const ClipperLib::Path* path : piece)
            copy.push_back(*path);
    });
    const auto closeInInput = [&](const auto& pairs) { return restorer.CloseInInput(pairs); };
    detail::MergeNeighbourVertices(pieces, closeInInput);
    detail::PinchNearVertices(pieces, closeInInput);
    detail::PinchNearEdges(pieces, [&](const auto& triples) { return restorer.NearInInput(triples); });
    detail::MergeShortContacts(pieces, [&](const auto& pairs) {
        std::vector<char> close = restorer.StepApartInInput(pairs);
        for (char& c : close)
            c = c == 0 ? 1 : 0;
        return close;
    });
    detail::InsertContactVertices(pieces);
    std::vector<const ClipperLib::Path*> group;
    std::vector<std::uint32_t> pieceOf;
    for (const std::vector<std::size_t>& members : TouchingGroups(pieces)) {
        group.clear();
        pieceOf.clear();
        for (const std::size_t p : members)
            for (const ClipperLib::Path& path : pieces[p]) {
                group.push_back(&path);
                pieceOf.push_back(static_cast<std::uint32_t>(p));
            }
        for (const ClipperLib::Paths& part : SplitDisconnectedInterior(group, members.size() > 1, pieceOf)) {
            if (part.empty() || WithoutWidth(part.front()))
                continue;
            std::size_t size = 0;
            for (const ClipperLib::Path& path : part)
                if (path.size() >= 3 && !WithoutWidth(path)) {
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

std::vector<PolygonRings> RestorePolygons(const ClipperLib::PolyTree& tree, const VertexRestorer& restorer,
                                          bool interpolate) {
    ClipperLib::Paths paths;
    std::vector<std::size_t> sizes;
    CollectPieces(tree, restorer, paths, sizes);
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
    std::vector<Ring> result;
    for (PolygonRings& polygon : ClipPolygons(operation, rings, grid)) {
        result.push_back(std::move(polygon.outer));
        for (Ring& hole : polygon.holes)
            result.push_back(std::move(hole));
    }
    return result;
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
        ClipperLib::Paths result;
        clipper.Execute(ClipTypeOf(operation), result, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
        CollectPieces(result, restorer, solution, sizes);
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
