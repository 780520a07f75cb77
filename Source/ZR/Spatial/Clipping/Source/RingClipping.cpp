/*
 * Clips rings of double coordinates with ClipperLib, which works on integers, and gives back
 * closed rings in which input vertices keep their exact original values. Each ring goes through
 * the grid into an integer path, outer rings turned clockwise and holes counterclockwise (y
 * pointing up), and is clipped under the non-zero rule. The restorer then matches the integer
 * vertices of the result to the input points. It holds pointers to paths and caller points, so
 * both must stay alive and unchanged until Restore returns. The splitting of self-touching rings
 * is a separate step on integer paths.
 */
#include <ZR/Spatial/Clipping/RingClipping.h>

#include "NewVertexHeights.h"
#include "OutputVertexMap.h"

#include <ZR/Spatial/Clipping/ClipperScale.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <unordered_map>

namespace ZR::Spatial::Clipping {

namespace {

// Exact comparison; a NaN counts as different.
bool Differs(const Point& a, const Point& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

ClipperLib::ClipType ClipTypeOf(Operation operation) {
    switch (operation) {
    case Operation::Union: return ClipperLib::ctUnion;
    case Operation::Difference: return ClipperLib::ctDifference;
    // Leaving the switch here gives a value outside the enumerators the intersection too.
    case Operation::Intersection: break;
    }
    return ClipperLib::ctIntersection;
}

} // namespace

// Sums (b.x - a.x) * (b.y + a.y), which is minus twice the signed area. With y up, (0,0), (1,0),
// (1,1) sums to 0 + 0 - 1 and returns 2, counterclockwise; 1 is clockwise, 0 is no area or no
// points.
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

// Returns whether the path runs opposite to points; callers must keep that flag, as it is the sole
// link from a path index back to its point. A ring without area keeps its order.
bool ToClipperPath(const Point* points, std::size_t count, bool hole, ClipperLib::Path& path, const Grid& grid) {
    path.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Point& a = points[i];
        // Checked before the range and the conversion, since casting a NaN or infinity to an
        // integer is undefined.
        if (!std::isfinite(a.x) || !std::isfinite(a.y))
            throw std::runtime_error("Coordinate is not finite");
        if (!grid.IsWithinRange(a.x) || !grid.IsWithinRange(a.y))
            throw std::runtime_error("Coordinate outside allowed range"); // Clipper's own text
        path[i].X = grid.ToInteger(a.x);
        path[i].Y = grid.ToInteger(a.y);
    }
    const int code = RingOrientation(points, count);
    // Opposite turns make a hole's winding cancel that of the ring around it, which the non-zero
    // rule needs to leave it empty.
    const bool reverse = hole ? code == 1 : code == 2;
    if (reverse)
        std::reverse(path.begin(), path.end());
    return reverse;
}

void VertexRestorer::AddInput(const ClipperLib::Path& path, const Point* points, bool reversed) {
    m_inputs.push_back({&path, points, reversed});
}

std::size_t VertexRestorer::AddRing(const Point* points, std::size_t count, bool hole) {
    // The path lives on the heap, so the address kept in m_inputs holds when m_owned grows.
    auto& path = m_owned.emplace_back(std::make_unique<ClipperLib::Path>());
    const bool reversed = ToClipperPath(points, count, hole, *path, m_grid);
    m_inputs.push_back({path.get(), points, reversed});
    return m_inputs.size() - 1;
}

std::vector<Ring> VertexRestorer::Restore(const ClipperLib::Paths& solution, bool interpolate) const {
    // The result's keys; then every input point in registration order.
    std::size_t vertexCount = 0;
    for (const ClipperLib::Path& path : solution)
        vertexCount += path.size();
    // Keys are added for short paths too, so keys lines up with the vertices of the whole
    // solution.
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
            // Undoes the reversal: with four points, points[0] sits at path[3].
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
            // Skips the keys of the dropped path; otherwise the following rings would read the
            // wrong vertices.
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
                    // heights and created grow in step, so GetZ(k) below belongs to created[k].
                    // Without interpolation the height stays 0.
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

// Cuts a path at repeated points. A B C D B E becomes A B E in place, and B C D is appended as a
// new path.
void SplitTouchingRings(ClipperLib::Paths& paths) {
    // Fixed before loops are appended. Those need no scan of their own, as the points in kept are
    // distinct.
    const std::size_t count = paths.size();
    for (std::size_t p = 0; p < count; ++p) {
        // A loop closes where a point comes again: it leaves the path as a ring of its own.
        ClipperLib::Path kept;
        ClipperLib::Path& path = paths[p];
        // A loop needs three points and the repeat that closes it.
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
            // Two points can share a key, so the stored index is bounded and the point itself
            // compared.
            if (found != where.end() && found->second < kept.size() && kept[found->second] == v) {
                const std::size_t start = found->second;
                ClipperLib::Path loop(kept.begin() + static_cast<std::ptrdiff_t>(start), kept.end());
                // The loop's points leave kept, so their indices must go too; the shared point
                // stays at start.
                for (std::size_t k = start + 1; k < kept.size(); ++k)
                    where.erase(key(kept[k]));
                kept.resize(start + 1);
                // A spike such as A B A gives a loop of two points, which is cut from kept but not
                // stored.
                if (loop.size() >= 3)
                    loops.push_back(std::move(loop));
                continue;
            }
            where[key(v)] = kept.size();
            kept.push_back(v);
        }
        // Without a stored loop the path keeps its original points, spikes included.
        if (loops.empty())
            continue;
        // Must come before the push_back calls, which may reallocate paths and leave the reference
        // dangling. What remains can be under three points: A B C A leaves just A.
        path = std::move(kept);
        for (ClipperLib::Path& loop : loops)
            paths.push_back(std::move(loop));
    }
}

// The points behind rings are read again during Restore, so they must outlive the whole call.
std::vector<Ring> ClipRings(Operation operation, const std::vector<InputRing>& rings, const Grid& grid) {
    VertexRestorer restorer(grid);
    ClipperLib::Paths solution;
    {
        // Clipper's own structures go before the result is built.
        ClipperLib::Clipper clipper;
        for (const InputRing& ring : rings) {
            if (ring.count < 3)
                continue;
            std::size_t index = restorer.AddRing(ring.points, ring.count, ring.hole);
            clipper.AddPath(restorer.PathAt(index), ring.clip ? ClipperLib::ptClip : ClipperLib::ptSubject, true);
        }
        clipper.Execute(ClipTypeOf(operation), solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }
    return restorer.Restore(solution);
}

} // namespace ZR::Spatial::Clipping
