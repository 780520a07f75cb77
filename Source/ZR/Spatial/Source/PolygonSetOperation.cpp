#include "PolygonSetOperation.h"

#include "ClipperScale.h"
#include "NewVertexHeights.h"
#include "OutputVertexMap.h"

#include <Core/StringFormat.h>

#include <polyclipping/clipper.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace ZR::Spatial::impl {

namespace {

using Point = Geometry::Point3<double>;

struct RingView {
    const Point* points;
    std::size_t count;
};

using RingViews = std::vector<RingView>;

unsigned long long AsNumber(std::size_t value) { return static_cast<unsigned long long>(value); }

RingViews ReadRingSet(const RingSet& set, int number) {
    RingViews views;
    if (set.count == 0)
        return views;
    if (set.rings == nullptr)
        throw std::runtime_error(Core::StringFormat("Ring set %d is null but its count is %llu", number,
                                                    static_cast<unsigned long long>(set.count)));
    views.reserve(set.count);
    for (std::uint64_t i = 0; i < set.count; ++i) {
        const Core::SizedPointer& ring = set.rings[i];
        if (ring.Data == nullptr && ring.Size != 0)
            throw std::runtime_error(Core::StringFormat("Ring %llu of ring set %d is null but has a size of %llu bytes",
                                                        AsNumber(i), number, AsNumber(ring.Size)));
        if (ring.Size % sizeof(Point) != 0)
            throw std::runtime_error(
                Core::StringFormat("Ring %llu of ring set %d has a size of %llu bytes, not a multiple of %llu",
                                   AsNumber(i), number, AsNumber(ring.Size), AsNumber(sizeof(Point))));
        views.push_back({static_cast<const Point*>(ring.Data), ring.Size / sizeof(Point)});
    }
    return views;
}

// The clip rings of an intersection must be closed polygons.
void CheckClosedRings(const RingViews& rings) {
    for (const RingView& ring : rings) {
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

[[noreturn, gnu::cold, gnu::noinline]] void ThrowOutOfRange() {
    // Clipper's own text for the same failure.
    throw std::runtime_error("Coordinate outside allowed range");
}

// Integer copy of one ring, checked on the way: at least 3 points, finite coordinates
// that Clipper takes after scaling. Outer rings are turned clockwise and holes
// counter-clockwise (y up), so that with the non-zero rule a hole cancels the ring
// around it. Tells whether the copy runs backwards.
bool ToClipperPath(const RingView& ring, std::size_t r, int number, bool hole, ClipperLib::Path& path) {
    if (ring.count < 3)
        throw std::runtime_error("Expected at least 3 points");
    path.resize(ring.count);
    // Twice the signed area, negated: negative for a counter-clockwise ring. The closing
    // edge counts, so a ring that does not repeat its first point turns like its closed form.
    double orientation = 0.0;
    for (std::size_t i = 0; i < ring.count; ++i) {
        const Point& a = ring.points[i];
        if (!std::isfinite(a.x) || !std::isfinite(a.y) || !std::isfinite(a.z))
            ThrowNotFinite(i, r, number);
        if (!IsWithinClipperRange(a.x) || !IsWithinClipperRange(a.y))
            ThrowOutOfRange();
        const Point& b = ring.points[i + 1 == ring.count ? 0 : i + 1];
        orientation += (b.x - a.x) * (b.y + a.y);
        path[i].X = ToClipper(a.x);
        path[i].Y = ToClipper(a.y);
    }
    bool reverse = hole ? orientation > 0.0 : orientation < 0.0;
    if (reverse)
        std::reverse(path.begin(), path.end());
    return reverse;
}

// Exact comparison; a NaN counts as different.
bool Differs(const Point& a, const Point& b) { return !(a.x == b.x && a.y == b.y && a.z == b.z); }

ClipperLib::ClipType ClipTypeOf(SetOperation operation) {
    switch (operation) {
    case SetOperation::Union:
        return ClipperLib::ctUnion;
    case SetOperation::Difference:
        return ClipperLib::ctDifference;
    case SetOperation::Intersection:
        break;
    }
    return ClipperLib::ctIntersection;
}

} // namespace

std::vector<Ring> RunSetOperation(SetOperation operation, const std::array<RingSet, 4>& sets) {
    std::array<RingViews, 4> rings;
    for (std::size_t s = 0; s < sets.size(); ++s)
        rings[s] = ReadRingSet(sets[s], static_cast<int>(s + 1));
    if (operation == SetOperation::Intersection)
        CheckClosedRings(rings[2]);

    // Integer copies of the rings, handed to Clipper: sets 1 and 2 are the subject, 3 and 4 the clip.
    struct ClipperSet {
        ClipperLib::Paths paths;
        std::vector<const Point*> points; // the input points of each path
        std::vector<bool> reversed;       // whether the path runs backwards
    };
    std::array<ClipperSet, 4> inputs;
    ClipperLib::Paths solution;
    {
        // Clipper's own structures go before the result is built.
        ClipperLib::Clipper clipper;
        for (std::size_t s = 0; s < rings.size(); ++s) {
            ClipperSet& input = inputs[s];
            input.paths.reserve(rings[s].size());
            for (std::size_t r = 0; r < rings[s].size(); ++r) {
                const RingView& ring = rings[s][r];
                if (ring.count == 0)
                    continue;
                input.reversed.push_back(
                    ToClipperPath(ring, r, static_cast<int>(s + 1), s % 2 == 1, input.paths.emplace_back()));
                input.points.push_back(ring.points);
            }
            if (!input.paths.empty())
                clipper.AddPaths(input.paths, s < 2 ? ClipperLib::ptSubject : ClipperLib::ptClip, true);
        }
        clipper.Execute(ClipTypeOf(operation), solution, ClipperLib::pftNonZero, ClipperLib::pftNonZero);
    }

    // The result's keys; then every input point, set by set, ring by ring, point by point.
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
    for (const ClipperSet& input : inputs)
        for (std::size_t k = 0; k < input.paths.size(); ++k) {
            const ClipperLib::Path& path = input.paths[k];
            const Point* points = input.points[k];
            const std::size_t count = path.size();
            if (input.reversed[k]) {
                for (std::size_t i = 0; i < count; ++i)
                    vertices.Offer(path[count - 1 - i].X, path[count - 1 - i].Y, &points[i]);
            } else {
                for (std::size_t i = 0; i < count; ++i)
                    vertices.Offer(path[i].X, path[i].Y, &points[i]);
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
        Ring& ring = result.emplace_back();
        ring.reserve(path.size() + 1);
        for (const ClipperLib::IntPoint& vertex : path) {
            if (const Point* input = vertices.PointOf(keys[next++])) {
                ring.push_back(*input);
            } else {
                heights.Add(vertex.X, vertex.Y);
                created.push_back({result.size() - 1, ring.size()});
                ring.push_back({FromClipper(vertex.X), FromClipper(vertex.Y), 0.0});
            }
        }
    }
    if (!created.empty()) {
        heights.Prepare();
        for (const ClipperSet& input : inputs)
            for (std::size_t k = 0; k < input.paths.size(); ++k)
                heights.AddRing(input.paths[k], input.points[k], input.reversed[k]);
        for (std::size_t k = 0; k < created.size(); ++k)
            result[created[k].ring][created[k].index].z = heights.GetZ(k);
    }

    // Closed like the input rings.
    for (Ring& ring : result)
        if (ring.size() >= 2 && Differs(ring.back(), ring.front())) {
            Point first = ring.front();
            ring.push_back(first);
        }
    return result;
}

} // namespace ZR::Spatial::impl
